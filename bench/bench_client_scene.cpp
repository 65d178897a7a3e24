// Frame cost of the fixture world (the one virelda-frame draws) per named
// view at 960x540 on this machine's GL: CPU time of scene_build, of
// render_frame (with --noop, Mesa's no-op driver, that is the submission
// up to the driver), and whole frames per second (GL finished), at each
// quality level.
//
// bench_client_scene [frames] [--noop] [--quality LEVEL] [--view NAME]
//   (default 10 timed frames per view, every level and view)
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "client/render.h"
#include "platform/gfx.h"
#include "tools/frame/fixture.h"

static double now_ms(void)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time of the whole process (every driver thread), ms.
static double cpu_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

// CPU time of this thread alone, ms: what the submission costs, whatever
// else the machine is busy with.
static double thread_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

static double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int main(int argc, char **argv)
{
    int frames = 10, only_level = -1;
    const char *only_view = nullptr;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--noop") == 0) setenv("GALLIUM_NOOP", "1", 1);
        else if (strcmp(argv[i], "--quality") == 0 && i + 1 < argc) only_level = render_quality_parse(argv[++i]);
        else if (strcmp(argv[i], "--view") == 0 && i + 1 < argc) only_view = argv[++i];
        else frames = std::max(1, atoi(argv[i]));
    }
    const int W_ = getenv("BW") ? atoi(getenv("BW")) : 960, H_ = W_ * 9 / 16;
    SetTraceLogLevel(LOG_WARNING);
    SetConfigFlags(FLAG_WINDOW_HIDDEN);
    InitWindow(W_, H_, "scene bench");
    if (!IsWindowReady() || !render_init()) {
        fprintf(stderr, "no GL window or renderer\n");
        return 1;
    }
    SetTargetFPS(0);
    if (!fixture_start(1, 0.5f)) {
        fprintf(stderr, "no fixture world\n");
        return 1;
    }
    FrameView views[FRAME_VIEWS];
    fixture_views(views);
    printf("triangles: terrain %d, village %d, far hill %d; trees near/far:", M.terrain.triangleCount,
           M.village.triangleCount, M.far_hill.triangleCount);
    for (int k = 0; k < TREE_SPECIES; k++)
        printf(" %d/%d", M.tree_models[0][k].triangleCount, M.tree_models[1][k].triangleCount);
    printf("; cover:");
    for (int k = 0; k < COVER_MODELS; k++) printf(" %d", M.cover[k].triangleCount);
    printf("; %d trees\n", W.world.n_trees);
    // build and submit: this thread's CPU time in scene_build and in
    // render_frame (with --noop, the submission up to the driver); rf wall:
    // render_frame's wall time; frame: whole frame, GL finished; cpu: the
    // process's CPU time per frame over all driver threads.
    printf("%-9s %-7s %8s %8s %8s %8s %7s %8s %8s %9s %6s %11s | %8s %8s %8s %8s %8s %8s\n", "view", "quality", "build",
           "submit", "rf wall", "frame", "fps", "best fps", "cpu", "triangles", "items", "drawn", "cover", "nearTree",
           "farTree", "batches", "items", "shadow");
    for (int level = 0; level < QUALITY_LEVELS; level++) {
        if (only_level >= 0 && level != only_level) continue;
        render_set_quality(level);
        for (FrameView &v : views) {
            if (only_view && strcmp(only_view, v.name) != 0) continue;
            fixture_place(&v, 0.5f);
            SceneIn in = camera_at(v.eye, v.at);
            std::vector<double> sb, rf, whole, cpu, sb_cpu, rf_cpu;
            long tris = 0;
            int items = 0, drawn = 0, casters = 0;
            // Triangles by kind: ground cover, near and far trees, other
            // batches, single items, and what the shadow pass draws.
            long kinds[6] = {0, 0, 0, 0, 0, 0};
            for (int f = 0; f < frames + 3; f++) {
                fixture_run(1.0f / 30.0f, 0.5f);
                in.anim_time = (float)g_now;
                RenderView view;
                double ca = cpu_ms();
                double a = now_ms(), ta = thread_ms();
                BeginDrawing();
                scene_build(&in, g_now, 1.0f / 30.0f, &view);
                double b = now_ms(), tb = thread_ms();
                render_frame(&view, W_, H_);
                double c = now_ms(), tc = thread_ms();
                EndDrawing();
                glFinish();
                double d = now_ms();
                double cd = cpu_ms();
                if (f < 3) continue;
                cpu.push_back(cd - ca);
                sb_cpu.push_back(tb - ta);
                rf_cpu.push_back(tc - tb);
                sb.push_back(b - a);
                rf.push_back(c - b);
                whole.push_back(d - a);
                if (f == 3) {
                    items = render_item_count();
                    render_last_draws(&drawn, &casters);
                    for (int i = 0; i < render_item_count(); i++) {
                        const RenderItem *it = &render_items()[i];
                        tris += it->mesh->triangleCount;
                        kinds[4] += it->mesh->triangleCount;
                        if (it->flags & RF_SHADOW) kinds[5] += it->mesh->triangleCount;
                    }
                    for (int i = 0; i < render_batch_count(); i++) {
                        const RenderBatch *bt = &render_batches()[i];
                        long n = (long)bt->mesh->triangleCount * bt->count;
                        tris += n;
                        bool far = false;
                        for (int k = 0; k < TREE_SPECIES; k++) far |= bt->mesh == &M.tree_models[1][k];
                        kinds[(bt->flags & RF_GRASS) ? 0 : (bt->flags & RF_FADE) ? 1 : far ? 2 : 3] += n;
                        if (bt->flags & RF_SHADOW) kinds[5] += n;
                    }
                }
            }
            double w = median(whole);
            printf("%-9s %-7s %8.3f %8.3f %8.1f %8.1f %7.1f %8.1f %8.1f %9ld %6d %5d/%-5d | %8ld %8ld %8ld %8ld %8ld %8ld\n",
                   v.name, render_quality_name(level), median(sb_cpu), median(rf_cpu), median(rf), w, 1000.0 / w,
                   1000.0 / *std::min_element(whole.begin(), whole.end()), median(cpu), tris, items, drawn, casters, kinds[0],
                   kinds[1], kinds[2], kinds[3], kinds[4], kinds[5]);
            fflush(stdout);
        }
    }
    CloseWindow();
    return 0;
}
