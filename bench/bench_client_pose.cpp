// CPU cost of posing eight players who all chop at once (headless: no GPU
// upload): every frame pose_player runs for each of them, and each chopping
// figure is re-posed by the contact fit (the first contact, the held
// approach and the stand-off: some sixty posings). Beside it, in the same
// run, the same eight swings in the open, where nothing is fitted, and the
// skinning of the eight bodies that follows the posing in a frame. Times
// are the thread's CPU time (the machine is shared), measured over batches
// of frames and reported per frame: median and best batch.
//
// bench_client_pose [frames]   (default 600)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "client/cworld.h"
#include "client/models.h"
#include "client/pmodel.h"
#include "client/scene.h"
#include "platform/mesh.h"
#include "rules/sample_content.h"

static Welcome g_welcome;
static SnapPlayer g_rec[NET_PLAYERS];
static Vector3 g_at[NET_PLAYERS], g_open[NET_PLAYERS];
static float g_facing[NET_PLAYERS];

static double cpu_us(void)
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec * 1e6 + (double)ts.tv_nsec / 1e3;
}

typedef void (*Work)(int frame);

static double report(const char *what, Work fn, int frames)
{
    const int batch = 10;
    std::vector<double> us;
    for (int f = 0; f < 30; f++) fn(f);  // builds the figures, warms caches
    for (int b = 0; b < frames / batch; b++) {
        double t0 = cpu_us();
        for (int k = 0; k < batch; k++) fn(b * batch + k);
        us.push_back((cpu_us() - t0) / batch);
    }
    std::sort(us.begin(), us.end());
    double median = us[us.size() / 2];
    printf("%-44s median %8.1f us   best %8.1f us\n", what, median, us.front());
    return median;
}

static void pose_all(int frame, const Vector3 *where)
{
    float t = 10.0f + (float)frame / 60.0f;
    for (int k = 0; k < NET_PLAYERS; k++) {
        g_rec[k].progress = fmodf(t + 0.13f * (float)k, 1.0f);
        g_rec[k].elapsed = g_rec[k].progress;
        Vector3 pos = where[k];
        Gear gear;
        pose_player(k, &g_rec[k], &pos, g_facing[k], g_facing[k], 0.0f, 0.0f, true, nullptr, &gear, t);
    }
}

static void chopping_at_trees(int frame) { pose_all(frame, g_at); }
static void chopping_in_the_open(int frame) { pose_all(frame, g_open); }
static void skinning(int)
{
    for (int k = 0; k < NET_PLAYERS; k++) pmodel_update(&g_pm[k], &W.player_fig[k], 1.0f / 60.0f);
}

int main(int argc, char **argv)
{
    int frames = argc > 1 ? atoi(argv[1]) : 600;
    if (frames < 20) frames = 20;
    SetHeadlessMode(true);
    cw_reset();
    g_welcome.seed = 1;
    sample_content(&g_welcome.content);
    char msg[160];
    if (!content_resolve(&g_welcome.content, msg, sizeof msg)) {
        fprintf(stderr, "bench_client_pose: %s\n", msg);
        return 1;
    }
    cw_welcome(&g_welcome);
    models_trees();
    // Eight lone standing trees, each with a chopper 0.9 m away facing it,
    // alternating side and overhead chops, flint and iron axes.
    int found = 0;
    for (int i = 0; i < W.world.n_trees && found < NET_PLAYERS; i++) {
        const Tree *t = &W.world.trees[i];
        if (t->trunk < 0 || W.gone[i]) continue;
        float a = 0.8f * (float)found;
        g_at[found] = v3(t->x - 0.9f * sinf(a), 0, t->z - 0.9f * cosf(a));
        g_at[found].y = ground_y(g_at[found].x, g_at[found].z);
        g_facing[found] = a;
        SnapPlayer *r = &g_rec[found];
        r->id = (uint8_t)found;
        r->flags = PF_GROUNDED | PF_AXE | (found & 1 ? PF_IRON_AXE : 0);
        r->hold = HOLD_CUTTING;
        r->action = 1;
        r->arg = (uint8_t)(found & 2);
        r->target = 0xFFFF;
        found++;
        i += 40;  // spread them over the forest
    }
    if (found < NET_PLAYERS) {
        fprintf(stderr, "bench_client_pose: only %d trees to chop\n", found);
        return 1;
    }
    // The village square has no tree within reach.
    for (int k = 0; k < NET_PLAYERS; k++) {
        g_open[k] = v3(3.0f + 0.1f * (float)k, 0, 12.0f);
        g_open[k].y = ground_y(g_open[k].x, g_open[k].z);
    }
    ChopTarget t[CHOP_TARGETS];
    int targets = 0;
    for (int k = 0; k < NET_PLAYERS; k++) targets += chop_trunks(g_at[k], t, CHOP_TARGETS);
    printf("8 choppers, %d targets around them in all (%d frames)\n", targets, frames);
    double fit = report("pose_player, 8 chopping at trees", chopping_at_trees, frames);
    double open = report("pose_player, 8 chopping in the open", chopping_in_the_open, frames);
    report("pmodel_update, 8 bodies", skinning, frames);
    printf("fitting costs %.1fx the unfitted swing; goal: at most 2000 us per frame for all 8: %s\n",
           open > 0.0 ? fit / open : 0.0, fit <= 2000.0 ? "met" : "missed");
    return 0;
}
