// Frame cost of the fixture world (the one virelda-frame draws) per named
// view at 960x540 on this machine's GL: CPU time of scene_build, of
// render_frame (with --noop, Mesa's no-op driver, that is the submission
// up to the driver), and whole frames per second (GL finished), at each
// quality level.
//
// bench_client_scene [frames] [--noop]   (default 10 timed frames per view)
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/render.h"
#include "platform/gfx.h"
#include "tools/frame/fixture.h"

static double now_ms(void)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

static double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int main(int argc, char **argv)
{
    int frames = 10;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--noop") == 0) setenv("GALLIUM_NOOP", "1", 1);
        else frames = std::max(1, atoi(argv[i]));
    }
    const int W_ = 960, H_ = 540;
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
    printf("%-9s %-7s %12s %15s %9s %8s %9s %7s\n", "view", "quality", "scene_build", "render_frame ms", "frame ms",
           "fps", "triangles", "items");
    for (int level = 0; level < QUALITY_LEVELS; level++) {
        render_set_quality(level);
        for (FrameView &v : views) {
            fixture_place(&v, 0.5f);
            SceneIn in = camera_at(v.eye, v.at);
            std::vector<double> sb, rf, whole;
            long tris = 0;
            int items = 0;
            for (int f = 0; f < frames + 3; f++) {
                fixture_run(1.0f / 30.0f, 0.5f);
                in.anim_time = (float)g_now;
                RenderView view;
                double a = now_ms();
                BeginDrawing();
                scene_build(&in, g_now, 1.0f / 30.0f, &view);
                double b = now_ms();
                render_frame(&view, W_, H_);
                double c = now_ms();
                EndDrawing();
                glFinish();
                double d = now_ms();
                if (f < 3) continue;
                sb.push_back(b - a);
                rf.push_back(c - b);
                whole.push_back(d - a);
                if (f == 3) {
                    items = render_item_count();
                    for (int i = 0; i < render_item_count(); i++) tris += render_items()[i].mesh->triangleCount;
                    for (int i = 0; i < render_batch_count(); i++)
                        tris += (long)render_batches()[i].mesh->triangleCount * render_batches()[i].count;
                }
            }
            double w = median(whole);
            printf("%-9s %-7s %12.3f %15.3f %9.1f %8.1f %9ld %7d\n", v.name, render_quality_name(level), median(sb),
                   median(rf), w, 1000.0 / w, tris, items);
            fflush(stdout);
        }
    }
    CloseWindow();
    return 0;
}
