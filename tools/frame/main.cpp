// virelda-frame: renders the fixture world into PNGs without a visible
// window. The world comes from the stand-in server (welcome, world message
// and a few seconds of snapshots) with its picture fixture: a half-built
// tent, logs, a felled tree and two scripted players beside the villagers,
// hares and sheep.
//
// virelda-frame --seed N --out DIR [--size WxH] [--views NAMES] [--day D]
//               [--quality high|medium|low]
//   --views  comma-separated: village, forest, camp, overview, player
//            (default all)
//   --day    one time of day 0..1 (0 and 1 midnight, 0.5 noon); without it
//            each view is drawn at dawn 0.26, noon 0.5, dusk 0.74 and night 0
// Files: DIR/<view>_<dawn|noon|dusk|night>.png, or DIR/<view>_day<D>.png.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/cworld.h"
#include "client/models.h"
#include "client/render.h"
#include "client/scene.h"
#include "platform/gfx.h"
#include "server/server.h"
#include "tools/frame/fixture.h"

struct Args {
    int seed;
    const char *out;
    int w, h;
    char views[256];
    float day;
    bool one_day;
    int quality;
};

static int usage(void)
{
    fprintf(stderr,
            "usage: virelda-frame --seed N --out DIR [--size WxH] [--views NAMES] [--day D] "
            "[--quality high|medium|low]\n");
    return 2;
}

static bool parse(int argc, char **argv, Args *a)
{
    *a = Args{};
    a->seed = -1;
    a->w = 960;
    a->h = 540;
    snprintf(a->views, sizeof a->views, "village,forest,camp,overview,player");
    for (int i = 1; i < argc; i++) {
        const char *k = argv[i], *v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!v) return false;
        if (strcmp(k, "--seed") == 0) a->seed = atoi(v);
        else if (strcmp(k, "--out") == 0) a->out = v;
        else if (strcmp(k, "--size") == 0) {
            if (sscanf(v, "%dx%d", &a->w, &a->h) != 2 || a->w < 16 || a->h < 16 || a->w > 8192 || a->h > 8192)
                return false;
        } else if (strcmp(k, "--views") == 0) snprintf(a->views, sizeof a->views, "%s", v);
        else if (strcmp(k, "--day") == 0) {
            char *end = nullptr;
            a->day = strtof(v, &end);
            if (!end || *end || !(a->day >= 0.0f && a->day <= 1.0f)) return false;
            a->one_day = true;
        } else if (strcmp(k, "--quality") == 0) {
            a->quality = render_quality_parse(v);
            if (a->quality < 0) return false;
        } else return false;
        i++;
    }
    return a->seed >= 0 && a->out;
}

int main(int argc, char **argv)
{
    Args a;
    if (!parse(argc, argv, &a)) return usage();
    mkdir(a.out, 0755);
    SetTraceLogLevel(LOG_WARNING);
    SetConfigFlags(FLAG_WINDOW_HIDDEN);
    InitWindow(a.w, a.h, "virelda-frame");
    if (!IsWindowReady()) {
        fprintf(stderr, "virelda-frame: no GL 3.3 window\n");
        return 1;
    }
    SetTargetFPS(0);
    if (!render_init()) fprintf(stderr, "virelda-frame: some shaders failed; drawing what works\n");
    render_set_quality(a.quality);

    float first_day = a.one_day ? a.day : 0.26f;
    if (!fixture_start(a.seed, first_day)) {
        fprintf(stderr, "virelda-frame: no welcome or snapshot from the server\n");
        return 1;
    }

    FrameView views[FRAME_VIEWS];
    fixture_views(views);
    static const struct {
        const char *name;
        float day;
    } TIMES[] = {{"dawn", 0.26f}, {"noon", 0.5f}, {"dusk", 0.74f}, {"night", 0.0f}};
    int ntimes = a.one_day ? 1 : 4;
    int written = 0;
    for (int t = 0; t < ntimes; t++) {
        float day = a.one_day ? a.day : TIMES[t].day;
        for (FrameView &v : views) {
            if (!strstr(a.views, v.name)) continue;
            fixture_place(&v, day);
            SceneIn in = camera_at(v.eye, v.at);
            in.anim_time = (float)g_now;
            RenderView view;
            BeginDrawing();
            ClearBackground(BLACK);
            scene_build(&in, g_now, 1.0f / 30.0f, &view);
            view.day = day;
            render_frame(&view, a.w, a.h);
            EndDrawing();
            Image im = LoadImageFromScreen();
            char path[1024];
            if (a.one_day) snprintf(path, sizeof path, "%s/%s_day%.2f.png", a.out, v.name, day);
            else snprintf(path, sizeof path, "%s/%s_%s.png", a.out, v.name, TIMES[t].name);
            if (ExportImage(im, path)) {
                printf("%s\n", path);
                written++;
            } else {
                fprintf(stderr, "virelda-frame: cannot write %s\n", path);
            }
            UnloadImage(im);
        }
    }
    CloseWindow();
    return written > 0 ? 0 : 1;
}
