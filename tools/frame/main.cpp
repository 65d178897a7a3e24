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

static Server g_srv;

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

static double g_now;
static int g_me = -1;
static bool g_models;

static void deliver(const SrvMsg &m)
{
    switch (m.kind) {
    case MSG_WELCOME:
        cw_welcome(m.welcome);
        break;
    case MSG_WORLD:
        cw_world(m.world);
        break;
    case MSG_SNAP:
        cw_snapshot(m.snap, g_now);
        break;
    case MSG_EVENT:
        cw_event(m.event);
        break;
    case MSG_INV:
        cw_inventory(m.inv);
        break;
    case MSG_INFO:
        cw_player_info(m.info);
        break;
    default:
        break;
    }
    if (m.kind == MSG_WELCOME && !g_models) {
        models_build(&W.world);
        scene_init();
        g_models = true;
    }
}

// Runs the server and the client world for `seconds` at the given clock.
static void run(float seconds, float clock)
{
    const double step = 1.0 / 30.0;
    for (double end = g_now + seconds; g_now < end;) {
        g_now += step;
        g_srv.clock = clock;
        srv_fixture_step(&g_srv, g_now);
        srv_advance(&g_srv, g_now);
        SrvMsg m;
        while (srv_poll(&g_srv, g_me, g_now, &m)) deliver(m);
        cw_tick((float)step);
    }
}

struct View {
    const char *name;
    Vector3 eye, at;
};

// The camera input that puts the eye at e looking at f.
static SceneIn camera_at(Vector3 e, Vector3 f)
{
    SceneIn in = {};
    Vector3 d = v3_sub(e, f);
    float len = v3_len(d);
    in.cam_dist = len;
    in.cam_pitch = asinf(d.y / (len > 1e-6f ? len : 1.0f));
    in.cam_yaw = atan2f(d.x, d.z);
    in.focus = f;
    return in;
}

// The densest forest spot within 120 m of the village, by the tree index.
static Vector3 forest_spot(void)
{
    Vector3 best = v3(60, 0, 60);
    float bd = -1.0f;
    for (int i = 0; i < 48; i++) {
        for (int r = 40; r <= 110; r += 14) {
            float a = 6.2831853f * (float)i / 48.0f, x = (float)r * sinf(a), z = (float)r * cosf(a);
            float near;
            float g = forest_at(x, z, &near);
            if (near < 2.0f || world_blocked_area(&W.world, x, z, 0.5f)) continue;
            if (g > bd) bd = g, best = v3(x, 0, z);
        }
    }
    best.y = ground_y(best.x, best.z);
    return best;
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

    cw_reset();
    SrvConfig cfg = {};
    cfg.seed = a.seed;
    cfg.villagers = 12;
    cfg.hares = 6;
    cfg.sheep = 5;
    srv_init(&g_srv, &cfg, 0.0);
    int scripted[2];
    srv_fixture(&g_srv, 0.0, scripted);
    g_me = srv_join(&g_srv, "Viewer", 0.0);
    if (g_me < 0) {
        fprintf(stderr, "virelda-frame: the server is full\n");
        return 1;
    }
    float first_day = a.one_day ? a.day : 0.26f;
    run(3.0f, first_day);
    if (!g_models || !cw_latest()) {
        fprintf(stderr, "virelda-frame: no welcome or snapshot from the server\n");
        return 1;
    }

    Vector3 me = cw_hero_pos();
    Hero h = cw_hero_drawn();
    Vector3 fire = v3(-1.0f, ground_y(-1.0f, 35.0f), 35.0f);
    Vector3 forest = forest_spot();
    float g0 = ground_y(0, 8);
    const View views[] = {
        {"village", v3(16, g0 + 16, 30), v3(0, g0 + 1, 6)},
        {"forest", v3(forest.x, forest.y + 1.7f, forest.z), v3(forest.x * 1.2f, forest.y + 1.4f, forest.z * 1.2f)},
        {"camp", v3(fire.x + 9, fire.y + 5, fire.z + 10), v3(fire.x, fire.y + 0.8f, fire.z)},
        {"overview", v3(0, g0 + 110, 95), v3(0, g0, 10)},
        {"player", v3(me.x - 6.0f * sinf(h.yaw), me.y + 3.2f, me.z - 6.0f * cosf(h.yaw)), v3(me.x, me.y + 1.4f, me.z)},
    };
    static const struct {
        const char *name;
        float day;
    } TIMES[] = {{"dawn", 0.26f}, {"noon", 0.5f}, {"dusk", 0.74f}, {"night", 0.0f}};
    int ntimes = a.one_day ? 1 : 4;
    int written = 0;
    for (int t = 0; t < ntimes; t++) {
        float day = a.one_day ? a.day : TIMES[t].day;
        run(0.5f, day);
        for (const View &v : views) {
            if (!strstr(a.views, v.name)) continue;
            SceneIn in = camera_at(v.eye, v.at);
            in.anim_time = (float)g_now;
            in.hl_kind = 0;
            RenderView view;
            BeginDrawing();
            ClearBackground(BLACK);
            scene_build(&in, g_now, 1.0f / 30.0f, &view);
            view.day = day;
            // Shadows and haze centre on what the picture shows; in the
            // forest a viewer stands 2 m ahead of the eye, as the player would.
            if (strcmp(v.name, "forest") == 0) {
                Vector3 ahead = v3_add(v.eye, v3_scale(v3_norm(v3_sub(v.at, v.eye)), 2.0f));
                view.focus = v3(ahead.x, ground_y(ahead.x, ahead.z), ahead.z);
            } else if (strcmp(v.name, "player") != 0) {
                view.focus = v.at;
            }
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
