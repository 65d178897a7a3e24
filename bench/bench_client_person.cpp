// CPU cost of posing characters (headless: no GPU upload): one full player
// frame (gait, chop pose, world matrices, blade roll, off-hand grip and
// skinning), the same split into posing and skinning, 32 villagers posed,
// and 62 re-poses of one chopping figure, the contact fit's worst case in
// one frame. Times are the thread's CPU time (the machine is shared, so
// wall time would count other programs), measured over batches of frames
// and reported per frame: median and best batch, in microseconds. Beside
// the skinning stands a baseline: the plain two-product loop over every
// vertex with per-triangle normals, without skipping the hidden range or
// taking the one-bone shortcut.
//
// bench_client_person [frames]   (default 2000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <cmath>
#include <ctime>

#include "client/person.h"
#include "client/pmodel.h"
#include "platform/mesh.h"
#include "rules/look.h"
#include "rules/rng.h"

static Person g_player, g_villagers[32];
static PlayerModel g_model;
static volatile float g_sink;

typedef void (*Work)(int frame);

static double cpu_us(void) {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec * 1e6 + (double)ts.tv_nsec / 1e3;
}

static void report(const char *what, Work fn, int frames) {
    const int batch = 10;
    std::vector<double> us;
    for (int f = 0; f < 50; f++) fn(f);  // warm caches
    for (int b = 0; b < frames / batch; b++) {
        double t0 = cpu_us();
        for (int k = 0; k < batch; k++) fn(b * batch + k);
        us.push_back((cpu_us() - t0) / batch);
    }
    std::sort(us.begin(), us.end());
    printf("%-46s median %8.2f us   best %8.2f us\n", what, us[us.size() / 2], us.front());
}

// The baseline skinning: what pmodel_update does per vertex, written
// plainly (bones from drive, every vertex through both bones, normals).
static void skin_baseline(int) {
    PlayerModel *m = &g_model;
    drive(&g_player, m->cloak_angle, m->cloak_twist, m->bone);
    M4 skin[PM_BONES];
    for (int i = 0; i < PM_BONES; i++) skin[i] = m4_mul(m->bone[i], m->inv_bind[i]);
    float *out = m->mesh.vertices, *nrm = m->mesh.normals;
    for (int v = 0; v < m->count; v++) {
        const float *r = m->rest + v * 3;
        Vector3 a = m4_point(skin[m->bone_pair[v * 2]], v3(r[0], r[1], r[2]));
        Vector3 b = m4_point(skin[m->bone_pair[v * 2 + 1]], v3(r[0], r[1], r[2]));
        Vector3 p = v3_lerp(b, a, m->weight[v]);
        out[v * 3] = p.x, out[v * 3 + 1] = p.y, out[v * 3 + 2] = p.z;
    }
    for (int t = 0; t < m->count; t += 3) {
        const float *q = out + t * 3;
        Vector3 n = v3_cross(v3(q[3] - q[0], q[4] - q[1], q[5] - q[2]), v3(q[6] - q[0], q[7] - q[1], q[8] - q[2]));
        float l = v3_len(n);
        if (l >= 1e-20f) n = v3_scale(n, 1.0f / l);
        for (int k = 0; k < 3; k++) nrm[(t + k) * 3] = n.x, nrm[(t + k) * 3 + 1] = n.y, nrm[(t + k) * 3 + 2] = n.z;
    }
    g_sink = out[0];
}

static void pose_player(int f) {
    float t = (float)f / 60.0f;
    Gait g = {};
    g.phase = 4 * t, g.speed = 0.3f, g.time = t, g.seed = 1;
    anim_person(&g_player, &g);
    int style = f % CHOP_STYLES;
    float ph = (float)(f % 90) / 90.0f;
    pose_chop_held(&g_player, ph, 1, false, style, 0.52f, 0.5f);
    Vector3 at = v3(10, 0, 5);
    person_world(&g_player, &at, 0.3f);
    chop_edge(&g_player, 1, style, ph, 0.52f, 0.5f);
    chop_grip(&g_player, cut_grip(style));
}

static void full_frame(int f) {
    pose_player(f);
    pmodel_update(&g_model, &g_player, 1.0f / 60.0f);
}

static void skin_only(int) { pmodel_update(&g_model, &g_player, 1.0f / 60.0f); }

static void villagers(int f) {
    float t = (float)f / 60.0f;
    for (int i = 0; i < 32; i++) {
        Person *p = &g_villagers[i];
        Gait g = {};
        g.phase = 3 * t + (float)i, g.speed = (float)(i % 3) * 0.4f, g.time = t, g.seed = (float)i;
        anim_person(p, &g);
        if (i % 4 == 1) pose_talk(p, (f / 30 + i) % 2 == 0, t, (float)i);
        if (i % 4 == 2) pose_hoe(p, 1, t, (float)i);
        Vector3 at = v3((float)i, 0, (float)(i * 2));
        person_world(p, &at, (float)i);
        g_sink = p->seg[SEG_HEAD].world.m[13];
    }
}

// The contact fit re-poses the chopping player at trial phases and reads
// the axe head from the tool frame each time.
static void refit(int f) {
    int style = f % CHOP_STYLES;
    for (int k = 0; k < 62; k++) {
        Gait g = {};
        g.phase = 1, g.time = (float)f / 60.0f, g.seed = 1;
        anim_person(&g_player, &g);
        pose_chop_held(&g_player, 0.3f + 0.005f * (float)k, 1, false, style, -1, 1);
        Vector3 at = v3(10, 0, 5);
        person_world(&g_player, &at, 0.3f);
        M4 tool = chop_tool_frame(&g_player, true);
        g_sink = tool.m[12] + 0.55f * tool.m[8];
    }
}

int main(int argc, char **argv) {
    int frames = argc > 1 ? atoi(argv[1]) : 2000;
    if (frames < 10) frames = 10;
    SetHeadlessMode(true);
    Look look;
    look_player(&look);
    person_build(&g_player, &look);
    pmodel_build(&g_model, &g_player);
    for (int s = 0; s < CHOP_STYLES; s++) chop_edge(&g_player, 1, s, 0.5f, -1, 1);
    for (int i = 0; i < 32; i++) {
        Rng r;
        rng_seed(&r, i);
        look_random(&look, &r, i % 3);
        person_build(&g_villagers[i], &look);
    }

    size_t per_vertex = 12 + 2 + 4 + 4 + 28;  // rest, bones, weight, slot; mesh positions, normals, colours
    printf("player body: %d vertices (%d triangles, %d distinct skinned), %zu KiB of arrays; Person %zu bytes\n",
           g_model.count, g_model.count / 3, g_model.unique_count,
           ((size_t)g_model.count * per_vertex + (size_t)g_model.unique_count * 16) / 1024, sizeof(Person));
    report("player pose + skin (one frame)", full_frame, frames);
    report("  of which posing (gait, chop, edge, grip)", pose_player, frames);
    report("  of which skinning (pmodel_update)", skin_only, frames);
    report("  baseline: plain skinning loop", skin_baseline, frames);
    report("32 villagers posed", villagers, frames / 4);
    report("62 re-poses of one chopping figure", refit, frames / 4);

    pmodel_free(&g_model);
    person_free(&g_player);
    for (Person &p : g_villagers) person_free(&p);
    return 0;
}
