// virelda-frame: renders the fixture world into PNGs without a visible
// window. The world comes from the stand-in server (welcome, world message
// and a few seconds of snapshots) with its picture fixture: a half-built
// tent, logs, a felled tree and two scripted players beside the villagers,
// hares and sheep.
//
// virelda-frame --seed N --out DIR [--size WxH] [--views NAMES] [--day D]
//               [--quality high|medium|low|lowest]
//   --views  comma-separated: village, forest, camp, overview, player, bow
//            (the own player draws a bow, its aim line shown, from the
//            game's camera), fire (the campfire at night with its smoke and
//            embers, a torch planted beside it),
//            chop (a player side-chopping a tree: chop_side and
//            chop_front, mid-swing), chop_down (the same with overhead
//            chops) (default all)
//   --seq N  the fire view as N frames 0.25 s apart (fire_night_tNN.png);
//            the chop views as N frames through one swing
//            (chop_side_tNN.png)
//   --day    one time of day 0..1 (0 and 1 midnight, 0.5 noon); without it
//            each view is drawn at dawn 0.26, noon 0.5, dusk 0.74 and night 0
// Files: DIR/<view>_<dawn|noon|dusk|night>.png, or DIR/<view>_day<D>.png.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/cworld.h"
#include "client/hud.h"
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
    int seq;
};

static int usage(void)
{
    fprintf(stderr,
            "usage: virelda-frame --seed N --out DIR [--size WxH] [--views NAMES] [--day D] "
            "[--quality high|medium|low|lowest] [--seq N]\n");
    return 2;
}

static bool parse(int argc, char **argv, Args *a)
{
    *a = Args{};
    a->seed = -1;
    a->w = 960;
    a->h = 540;
    snprintf(a->views, sizeof a->views, "village,forest,camp,overview,player,bow,fire,chop,chop_down");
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
        } else if (strcmp(k, "--seq") == 0) {
            a->seq = atoi(v);
            if (a->seq < 1 || a->seq > 200) return false;
        } else if (strcmp(k, "--quality") == 0) {
            a->quality = render_quality_parse(v);
            if (a->quality < 0) return false;
        } else return false;
        i++;
    }
    return a->seed >= 0 && a->out;
}

// Draws the scene for the input at the clock and writes it; 1 when written.
// With sight, the HUD's bow sight and focus mark go over it as the game
// draws them.
static int write_frame(const Args *a, SceneIn *in, float day, const char *path, bool sight = false)
{
    in->anim_time = (float)g_now;
    RenderView view;
    BeginDrawing();
    ClearBackground(BLACK);
    scene_build(in, g_now, 1.0f / 30.0f, &view);
    view.day = day;
    render_frame(&view, a->w, a->h);
    if (sight) {
        HudHooks hooks = {scene_focus_mark, scene_bow_k};
        hud_hooks(&hooks);
        hud_focus_mark(a->w, a->h, g_now);
        hud_bow_sight(a->w, a->h, in->draw, in->aim_held, g_now);
        hud_hooks(nullptr);
    }
    EndDrawing();
    Image im = LoadImageFromScreen();
    bool ok = ExportImage(im, path);
    UnloadImage(im);
    if (!ok) {
        fprintf(stderr, "virelda-frame: cannot write %s\n", path);
        return 0;
    }
    printf("%s\n", path);
    return 1;
}

// Runs world and scene together for a while, frame by frame, so that the
// aim blends in and the effects emit as they do in the game.
static void settle(SceneIn *in, float clock, float seconds)
{
    RenderView view;
    for (float t = 0.0f; t < seconds; t += 1.0f / 30.0f) {
        fixture_run(1.0f / 30.0f, clock);
        in->anim_time = (float)g_now;
        scene_build(in, g_now, 1.0f / 30.0f, &view);
    }
}

// The game's camera behind the own player (the camera looks along its yaw
// + pi), orbiting 1.55 m above the feet.
static SceneIn behind_player(float dist, float pitch)
{
    SceneIn in = {};
    Vector3 me = cw_hero_pos();
    in.cam_yaw = cw_hero_drawn().yaw + 3.1415927f;
    in.cam_pitch = pitch;
    in.cam_dist = dist;
    in.focus = v3(me.x, me.y + 1.55f, me.z);
    return in;
}

static int shoot_bow(const Args *a, float day, const char *path)
{
    if (!fixture_arm_bow()) {
        fprintf(stderr, "virelda-frame: the catalogue has no bow and arrows\n");
        return 0;
    }
    srv_place(&g_srv, g_me, 3.0f, 12.0f);
    fixture_run(1.0f, day);
    scene_bow_arc(true);
    SceneIn in = behind_player(4.5f, 0.22f);
    in.aiming = 1;
    in.aim_weapon = 1;
    in.draw = 1.0f;
    in.aim_held = 1.0f;
    // The right and left buttons held, as the game sends them: the server
    // squares the archer up and draws the string.
    float turns = in.cam_yaw / 6.2831853f;
    turns -= floorf(turns);
    static uint32_t seq = 0;
    RenderView view;
    for (int i = 0; i < 24; i++) {
        Input inp = {};
        inp.seq = ++seq;
        inp.aim = (uint16_t)(lroundf(turns * 65536.0f) & 0xFFFF);
        inp.keys = INPUT_FOCUS | INPUT_USE;
        srv_input(&g_srv, g_me, &inp, g_now);
        cw_predict_input(&inp);
        fixture_run(1.0f / 30.0f, day);
        in.anim_time = (float)g_now;
        scene_build(&in, g_now, 1.0f / 30.0f, &view);
    }
    int n = write_frame(a, &in, day, path, true);
    scene_bow_arc(false);
    return n;
}

// The campfire of the fixture's camp at night with a torch planted beside
// it, seen from 4 m; with seq the frames follow 0.25 s apart.
static int shoot_fire(const Args *a, float day, const char *base)
{
    Vector3 fire = v3(-1.0f, ground_y(-1.0f, 35.0f), 35.0f);
    // A torch planted beside the camp first, then the viewer steps aside.
    srv_place(&g_srv, g_me, fire.x - 1.5f, fire.z + 1.8f);
    fixture_run(0.6f, day);
    if (!fixture_plant_torch(day)) fprintf(stderr, "virelda-frame: no torch to plant\n");
    srv_place(&g_srv, g_me, fire.x + 3.0f, fire.z - 3.5f);
    fixture_run(0.6f, day);
    SceneIn in = camera_at(v3(fire.x + 3.2f, fire.y + 1.7f, fire.z + 3.0f), v3(fire.x, fire.y + 1.1f, fire.z));
    settle(&in, day, 1.0f);
    int n = a->seq > 0 ? a->seq : 1, written = 0;
    for (int i = 0; i < n; i++) {
        char path[1100];
        if (a->seq > 0) snprintf(path, sizeof path, "%s_t%02d.png", base, i);
        else snprintf(path, sizeof path, "%s.png", base);
        written += write_frame(a, &in, day, path);
        settle(&in, day, 0.25f);
    }
    return written;
}

// Runs on until the player's swing is at the blow (the blade held in the
// wood), at most two swings.
static void settle_to_blow(SceneIn *in, float clock, int id)
{
    for (int i = 0; i < 60; i++) {
        SnapPlayer p;
        if (cw_player_at(id, cw_render_time(g_now), &p) && p.action == 1 && p.progress >= 0.6f && p.progress < 0.64f)
            return;
        settle(in, clock, 1.0f / 30.0f);
    }
}

// A player chopping the tree nearest the camp, from her left side and from
// in front (turned 57 degrees so the trunk does not hide her); with seq,
// N frames of the side view through one swing. The stand-off is the
// trunk's distance the fit starts from.
static int shoot_chop(const Args *a, float day, const char *dir, const char *name, int style)
{
    static int chopper = -1;
    if (chopper < 0) chopper = srv_fixture_chop(&g_srv, g_now, 1.25f, style);
    if (chopper < 0) {
        fprintf(stderr, "virelda-frame: no tree to chop near the camp\n");
        return 0;
    }
    srv_fixture_chop_style(&g_srv, style);
    const Hero *h = &g_srv.players[chopper].hero;
    Vector3 at = v3(h->x, h->y, h->z);
    Vector3 fwd = v3(sinf(h->yaw), 0, cosf(h->yaw)), left = v3(cosf(h->yaw), 0, -sinf(h->yaw));
    Vector3 mid = v3(at.x + 0.45f * fwd.x, at.y + 1.05f, at.z + 0.45f * fwd.z);
    Vector3 side = v3_add(mid, v3_add(v3_scale(left, 4.6f), v3(0, 0.35f, 0)));
    float c = cosf(1.0f), sn = sinf(1.0f);
    Vector3 turned = v3_add(v3_scale(fwd, c), v3_scale(left, -sn));
    Vector3 front = v3_add(at, v3_add(v3_scale(turned, 4.6f), v3(0, 1.5f, 0)));
    int written = 0;
    char path[1100];
    // The own player waits just behind the camera: trees between the
    // camera and the own player are drawn see-through, and none is.
    auto stand_behind = [&](Vector3 eye) {
        Vector3 back = v3_norm(v3_sub(eye, mid));
        srv_place(&g_srv, g_me, eye.x + 1.5f * back.x, eye.z + 1.5f * back.z);
        fixture_run(0.5f, day);
    };
    stand_behind(side);
    if (a->seq > 0) {
        // One blow lasts a second: frames 1/N s apart from the wind-up.
        SceneIn in = camera_at(side, mid);
        settle(&in, day, 0.2f);
        for (int i = 0; i < a->seq; i++) {
            snprintf(path, sizeof path, "%s/%s_side_t%02d.png", dir, name, i);
            written += write_frame(a, &in, day, path);
            settle(&in, day, 1.0f / (float)a->seq);
        }
        return written;
    }
    SceneIn in = camera_at(side, mid);
    settle(&in, day, 0.6f);
    settle_to_blow(&in, day, chopper);
    snprintf(path, sizeof path, "%s/%s_side.png", dir, name);
    written += write_frame(a, &in, day, path);
    stand_behind(front);
    in = camera_at(front, mid);
    settle(&in, day, 0.6f);
    settle_to_blow(&in, day, chopper);
    snprintf(path, sizeof path, "%s/%s_front.png", dir, name);
    written += write_frame(a, &in, day, path);
    return written;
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
    if (strstr(a.views, "bow")) {
        for (int t = 0; t < ntimes; t++) {
            float day = a.one_day ? a.day : TIMES[t].day;
            char path[1024];
            if (a.one_day) snprintf(path, sizeof path, "%s/bow_day%.2f.png", a.out, day);
            else snprintf(path, sizeof path, "%s/bow_%s.png", a.out, TIMES[t].name);
            written += shoot_bow(&a, day, path);
        }
    }
    if (strstr(a.views, "fire")) {
        float day = a.one_day ? a.day : 0.0f;
        char base[1024];
        if (a.one_day) snprintf(base, sizeof base, "%s/fire_day%.2f", a.out, day);
        else snprintf(base, sizeof base, "%s/fire_night", a.out);
        written += shoot_fire(&a, day, base);
    }
    static const struct {
        const char *name;
        int style;
    } CHOPS[] = {{"chop_down", 1}, {"chop", 0}};
    for (const auto &c : CHOPS) {
        // "chop" is a prefix of "chop_down": a view is asked for when its
        // name stands whole in the list.
        char want[80];
        snprintf(want, sizeof want, ",%s,", c.name);
        char list[300];
        snprintf(list, sizeof list, ",%s,", a.views);
        if (!strstr(list, want)) continue;
        written += shoot_chop(&a, a.one_day ? a.day : 0.5f, a.out, c.name, c.style);
    }
    CloseWindow();
    return written > 0 ? 0 : 1;
}
