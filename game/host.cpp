// The game host's loop. Per fixed step of 1/30 s: keys and mouse sampled
// (or read from a script), the input sent and predicted. Per frame: the
// connection's messages to the client world, cw_tick, the world drawn
// through the renderer, the HUD and the menu over it, the listener moved.
#include "game/host.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/audio.h"
#include "client/cworld.h"
#include "client/geo.h"
#include "client/hud.h"
#include "client/hudbar.h"
#include "client/icon.h"
#include "client/models.h"
#include "client/render.h"
#include "client/scene.h"
#include "client/settings.h"
#include "game/actions.h"
#include "game/camera.h"
#include "game/goals.h"
#include "game/headless.h"
#include "game/keys.h"
#include "game/menu.h"
#include "game/panels.h"
#include "game/replay.h"
#include "game/session.h"
#include "game/stats.h"
#include "game/trace.h"
#include "platform/gfx.h"
#include "platform/gfx3d.h"

namespace {

// Frames the quality choice looks at, after the first QUALITY_SETTLE frames
// of a world (models, vegetation and first lists being made), and its
// thresholds: slower than LOWER_MS at the median steps down a level, faster
// than RAISE_MS steps up (only while this run has never stepped down). The
// window is short so that a slow machine reaches a playable level within
// seconds, not minutes.
const int QUALITY_SETTLE = 20;
const int QUALITY_WINDOW = 24;
const float QUALITY_LOWER_MS = 55.0f;
const float QUALITY_RAISE_MS = 20.0f;
// A frame that took longer than this is taken as this long, so a stall does
// not make the game run many steps at once.
const float MAX_FRAME = 0.25f;
const int MAX_STEPS_PER_FRAME = 8;

struct HostState {
    GameArgs args;
    bool scripted;  // the clock is simulated: a script or a screenshot
    double now;     // host clock, seconds
    double acc;     // time not yet taken by fixed steps
    int64_t frame;
    int32_t step;   // script steps taken
    GameCamera cam;
    float sensitivity;
    Menu menu;
    bool help;
    bool ready;     // the world is drawn
    float last_ms;
    char nick[20];
    char notice[300];  // what the player should know about the connection
    // The quality choice over the last frames.
    float window_ms[QUALITY_WINDOW];
    int n_window;
    bool lowered;
    uint32_t keys;  // held this frame
    // Aiming with a spear or bow while the right button is held: seconds
    // held, the bow's draw 0..1 and seconds since the draw began.
    bool aiming;
    float aim_held, draw, draw_held;
};

HostState g_host;
Replay g_replay;
HudState g_hud;
RenderView g_view;

uint32_t live_keys(void) {
    static const int KEYS[GK_COUNT] = {KEY_W, KEY_A,   KEY_S, KEY_D,   KEY_LEFT_SHIFT, KEY_SPACE, 0,      0,
                                       KEY_E, KEY_Q,   KEY_I, KEY_B,   KEY_C,          KEY_F,     KEY_ONE, KEY_TWO,
                                       KEY_THREE, KEY_FOUR, KEY_Z, KEY_G, KEY_R,       KEY_H,     KEY_ESCAPE,
                                       KEY_FIVE, KEY_SIX, KEY_SEVEN, KEY_EIGHT, KEY_NINE};
    uint32_t k = 0;
    for (int i = 0; i < GK_COUNT; i++)
        if (KEYS[i] && IsKeyDown(KEYS[i])) k |= 1u << i;
    if (IsKeyDown(KEY_RIGHT_SHIFT)) k |= GK_SHIFT;
    if (IsMouseButtonDown(MOUSE_BUTTON_LEFT)) k |= GK_LMB;
    if (IsMouseButtonDown(MOUSE_BUTTON_RIGHT)) k |= GK_RMB;
    return k;
}

// The player's drawn position and the point the camera orbits.
Vector3 focus_point(void) {
    Vector3 p = cw_hero_pos();
    return Vector3{p.x, p.y + 1.55f, p.z};
}

void apply_volume(float v) {
    S.volume = v;
    audio_set_volume(v);
    settings_save();
}

void apply_fullscreen(bool on) {
    S.fullscreen = on;
    SetWindowFullscreen(on);
    settings_save();
}

void set_capture(bool on) {
    // A script never reads the pointer; live play captures it while no
    // menu is open.
    if (g_host.scripted) return;
    if (on && !IsCursorHidden()) DisableCursor();
    if (!on && IsCursorHidden()) EnableCursor();
}

// Keys that act once per press rather than while held.
void handle_presses(void) {
    if (g_host.menu.open) {
        int key;
        while ((key = GetKeyPressed()) != 0) {
            int act = menu_key(&g_host.menu, key);
            if (act == MENU_SET_VOLUME) apply_volume(g_host.menu.volume);
            if (act == MENU_SET_FULLSCREEN) apply_fullscreen(g_host.menu.fullscreen);
            if (act == MENU_EXIT) gfx_push_quit();
            if (act == MENU_CLOSE) set_capture(true);
        }
        if (IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) {
            Vector2 p = GetMousePosition();
            int act = menu_click(&g_host.menu, p.x, p.y, GetScreenWidth(), GetScreenHeight());
            if (act == MENU_SET_VOLUME) apply_volume(g_host.menu.volume);
            if (act == MENU_SET_FULLSCREEN) apply_fullscreen(g_host.menu.fullscreen);
            if (act == MENU_EXIT) gfx_push_quit();
            if (act == MENU_CLOSE) set_capture(true);
        }
        return;
    }
    // Esc leaves building mode or a panel before it opens the menu.
    if (IsKeyPressed(KEY_ESCAPE) && (g_actions.building || panels_any_open())) {
        g_actions.building = 0;
        panels_close();
    } else if (IsKeyPressed(KEY_ESCAPE)) {
        menu_open(&g_host.menu, S.volume, IsWindowFullscreen());
        set_capture(false);
        return;
    }
    if (IsKeyPressed(KEY_H)) g_host.help = !g_host.help;
    // A panel needs the pointer; a click into the window takes it back
    // after it was let go.
    if (panels_any_open()) {
        set_capture(false);
        if (IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) {
            Vector2 p = GetMousePosition();
            int recipe = panels_click(p.x, p.y, GetScreenWidth(), GetScreenHeight());
            if (recipe >= 0) actions_pick(recipe);
        }
    } else if (IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) {
        set_capture(true);
    }
}

// Builds what drawing the new world needs: icons, models.
void present_world(void) {
    ui_icons(&W.content);
    models_build(&W.world);
    scene_init();
    g_host.ready = true;
}

// The own hold in the newest snapshot (nothing before the first).
int own_hold(void) {
    const Snap *s = cw_latest();
    for (int i = 0; s && i < s->n_players && i < NET_PLAYERS; i++)
        if (s->players[i].id == W.me) return s->players[i].hold;
    return HOLD_NONE;
}

// The right button aims what is in hand (a spear or a bow); with the bow
// and arrows the left button draws it at the server's pace (full in a
// quarter second, slack again in a fifth once let go).
void update_aim(float dt) {
    int hold = own_hold();
    bool aiming = (g_host.keys & GK_RMB) && (hold == HOLD_SPEAR || hold == HOLD_BOW) && !g_host.menu.open;
    g_host.aiming = aiming;
    g_host.aim_held = aiming ? g_host.aim_held + dt : 0.0f;
    int arrow = W.content.ids.arrow;
    bool arrows = arrow >= 0 && arrow < CONTENT_MAX_ITEMS && W.totals[arrow] > 0;
    bool drawing = aiming && hold == HOLD_BOW && arrows && (g_host.keys & GK_LMB);
    float draw = drawing ? g_host.draw + 4.0f * dt : g_host.draw - dt / 0.2f;
    g_host.draw = draw < 0.0f ? 0.0f : (draw > 1.0f ? 1.0f : draw);
    g_host.draw_held = drawing ? g_host.draw_held + dt : 0.0f;
}

// What the scene needs from the host this frame: the camera and what the
// player does with the mouse. Nothing is highlighted or placed: the host
// has no picking or building yet.
void fill_scene(SceneIn *in) {
    memset(in, 0, sizeof *in);
    in->cam_yaw = g_host.cam.yaw;
    in->cam_pitch = g_host.cam.pitch;
    in->cam_dist = g_host.cam.dist;
    in->focus = focus_point();
    in->anim_time = (float)g_host.now;
    in->attack = (g_host.keys & GK_LMB) != 0;
    if (g_host.aiming) {
        in->aiming = 1;
        in->aim_weapon = own_hold() == HOLD_BOW ? 1 : 0;
        in->draw = g_host.draw;
        in->aim_held = g_host.aim_held;
    }
    in->hl_idx = -1;
    actions_scene(in);
}

void fill_hud(void) {
    memset(&g_hud, 0, sizeof g_hud);
    g_hud.food = -1.0f;
    g_hud.gauge = -1.0f;
    g_hud.home = -1;
    g_hud.goals = goals_bits();
    actions_hud(&g_hud);
    g_hud.time = g_host.now;
    g_hud.fps = GetFPS();
    g_hud.frame_ms = (unsigned)lroundf(g_host.last_ms);
    g_hud.show_fps = S.show_fps;
    g_hud.help = g_host.help;
    g_hud.help_block = g_host.menu.open || panels_any_open();
    g_hud.bow_draw = g_host.draw;
    g_hud.bow_hold = g_host.draw_held;
}

void draw_notice(int width, int height) {
    if (!g_host.notice[0]) return;
    float w = ui_width(0, g_host.notice) + 16;
    float x = 14, y = (float)height - 30;
    (void)width;
    DrawRectangleRounded(Rectangle{x, y, w, 20}, 0.4f, 4, Color{20, 24, 20, 150});
    ui_text(0, g_host.notice, x + 8, y + 3, Color{255, 233, 168, 230});
}

void draw_joining(int width, int height) {
    ClearBackground(Color{22, 30, 40, 255});
    const char *text = g_session.refused ? g_session.problem : "Joining the world...";
    ui_text_shadow(3, text, ((float)width - ui_width(3, text)) / 2, (float)height / 2 - 10, WHITE);
}

// Steps the level down when frames are slow, up when they are quick, and
// remembers the level for the next start.
void pick_quality(float ms) {
    if (g_host.scripted || !g_host.ready || g_host.args.quality >= 0) return;
    if (g_host.frame < QUALITY_SETTLE) return;
    g_host.window_ms[g_host.n_window++] = ms;
    if (g_host.n_window < QUALITY_WINDOW) return;
    g_host.n_window = 0;
    // The median of the window: sorted in a copy (the window is small).
    float sorted[QUALITY_WINDOW];
    for (int i = 0; i < QUALITY_WINDOW; i++) {
        int j = i;
        while (j > 0 && sorted[j - 1] > g_host.window_ms[i]) {
            sorted[j] = sorted[j - 1];
            j--;
        }
        sorted[j] = g_host.window_ms[i];
    }
    float median = sorted[QUALITY_WINDOW / 2];
    int level = render_quality().level;
    if (median > QUALITY_LOWER_MS && level < QUALITY_LEVELS - 1) {
        render_set_quality(level + 1);
        g_host.lowered = true;
        render_quality_save();
    } else if (median < QUALITY_RAISE_MS && level > QUALITY_HIGH && !g_host.lowered) {
        render_set_quality(level - 1);
        render_quality_save();
    }
}

// One frame of the game. Returns false when the run is over.
bool frame(void) {
    double t0 = GetTime();
    int64_t allocs0 = stats_allocs();
    float dt = g_host.scripted ? SESSION_STEP : fminf(GetFrameTime(), MAX_FRAME);
    if (g_host.frame == 0 && !g_host.scripted) dt = 0.0f;

    handle_presses();
    bool playing = !g_host.menu.open;

    // Fixed steps: a scripted run takes exactly one per frame.
    int steps = 0;
    if (g_host.scripted) {
        // Script lines count from the moment the session takes input, so
        // joining slower or faster never eats into the script.
        const ReplayStep *s = nullptr;
        if (g_host.args.replay[0] && session_live() && g_host.step < g_replay.count) {
            s = &g_replay.steps[g_host.step++];
            if (s->keys & GK_H) g_host.help = false;
        }
        g_host.keys = s ? s->keys : 0;
        g_host.now += SESSION_STEP;
        session_play(s, &g_host.cam, g_host.now);
        steps = 1;
    } else {
        if (playing && IsCursorHidden()) {
            Vector2 m = GetMouseMotion();
            cam_turn(&g_host.cam, m.x, m.y, g_host.sensitivity);
        }
        if (playing) cam_zoom(&g_host.cam, GetMouseWheelMove());
        uint32_t keys = playing ? live_keys() : 0;
        g_host.keys = keys;
        g_host.acc += dt;
        double base = g_host.now;
        while (g_host.acc >= SESSION_STEP && steps < MAX_STEPS_PER_FRAME) {
            g_host.acc -= SESSION_STEP;
            steps++;
            session_step(keys, &g_host.cam, base + SESSION_STEP * steps);
        }
        if (g_host.acc > SESSION_STEP) g_host.acc = SESSION_STEP;
        g_host.now += dt;
    }

    if (session_receive(g_host.now)) present_world();
    session_face(&g_host.cam);
    if (g_host.args.trace) trace_check(stdout, g_host.step);
    cw_set_alpha(g_host.scripted ? 1.0f : (float)(g_host.acc / SESSION_STEP));
    cw_tick(dt);
    // The server time drawn this frame; the HUD's labels read it too.
    cw_render_time(g_host.now);

    int width = GetScreenWidth(), height = GetScreenHeight();
    BeginDrawing();
    if (g_host.ready && cw_latest()) {
        SceneIn in;
        update_aim(dt);
        fill_scene(&in);
        scene_build(&in, g_host.now, dt, &g_view);
        render_frame(&g_view, width, height);
        fill_hud();
        hud_draw(&g_hud, width, height);
        panels_draw(width, height);
        draw_notice(width, height);
    } else {
        draw_joining(width, height);
    }
    menu_draw(&g_host.menu, width, height);
    EndDrawing();

    if (g_host.ready) {
        float yaw = g_host.cam.yaw + 3.14159265f;
        audio_listener(cw_hero_pos(), yaw);
    }

    g_host.frame++;
    float ms = (float)((GetTime() - t0) * 1000.0);
    g_host.last_ms = ms;
    stats_frame(ms, stats_allocs() - allocs0);
    pick_quality(ms);

    if (g_host.args.frames > 0 && g_host.frame >= g_host.args.frames) return false;
    if (g_host.args.replay[0] && !g_host.args.frames_set && g_host.step >= g_replay.count) return false;
    return !WindowShouldClose();
}

int write_shot(const char *path) {
    Image img = LoadImageFromScreen();
    bool ok = img.data && ExportImage(img, path);
    UnloadImage(img);
    if (!ok) fprintf(stderr, "virelda: the screenshot could not be written to %s\n", path);
    return ok ? 0 : 1;
}

}  // namespace

int host_run(const GameArgs *a) {
    memset(&g_host, 0, sizeof g_host);
    g_host.args = *a;
    g_host.scripted = a->replay[0] || a->shot[0];
    g_host.cam = cam_default();
    g_host.help = true;
    // The carried items go in the compact top strip: the bottom bar's
    // health and food meters would show values no server message carries.
    g_hudbar = 0;

    char err[300];
    if (a->replay[0] && !replay_load(a->replay, &g_replay, err, sizeof err)) {
        fprintf(stderr, "virelda: %s\n", err);
        return 2;
    }

    settings_load();
    // A script is played at sensitivity 1 so that it turns the camera the
    // same way on every machine, whatever the player set.
    g_host.sensitivity = g_host.scripted ? 1.0f : S.mouse;
    const char *nick = a->nick[0] ? a->nick : (S.nick[0] ? S.nick : "Player");
    snprintf(g_host.nick, sizeof g_host.nick, "%s", nick);
    if (a->host[0] && !a->offline)
        snprintf(g_host.notice, sizeof g_host.notice,
                 "Offline: this game has no connection to %s:%u yet; you play in a world of your own", a->host,
                 (unsigned)(a->port ? a->port : S.port));
    else
        snprintf(g_host.notice, sizeof g_host.notice, "Offline play");

    SetTraceLogLevel(LOG_WARNING);
    if (a->no_draw) return headless_run(a, &g_replay, g_host.nick);
    unsigned flags = FLAG_WINDOW_RESIZABLE;
    if (a->shot[0]) flags |= FLAG_WINDOW_HIDDEN;
    else if (S.fullscreen) flags |= FLAG_FULLSCREEN_MODE;
    if (!g_host.scripted) flags |= FLAG_VSYNC_HINT;
    SetConfigFlags(flags);
    InitWindow(960, 540, "Virelda");
    if (!IsWindowReady()) {
        fprintf(stderr, "virelda: the window cannot be opened\n");
        return 1;
    }
    if (!a->shot[0]) icon_set_window();
    SetExitKey(0);
    if (g_host.scripted) SetTargetFPS(a->realtime ? 30 : 0);
    ui_init();
    render_init();
    // Meshes are drawn from their GPU copies only: their vertex arrays go
    // once uploaded.
    geo_keep_arrays(false);
    HudHooks hooks = {scene_focus_mark, scene_bow_k};
    hud_hooks(&hooks);
    // A drawn bow shows where its arrow will fly.
    scene_bow_arc(true);
    audio_init();
    audio_set_volume(S.volume);
    // A scripted run draws at one fixed level so its pictures do not depend
    // on this machine; live play starts at the level it last settled on. A
    // level given on the command line holds for the whole run.
    int level = a->quality >= 0 ? a->quality : g_host.scripted ? QUALITY_HIGH : render_quality_load();
    render_set_quality(level);

    OfflineConfig oc;
    offline_config(a, &oc);
    int status = 0;
    trace_reset();
    if (!session_open_offline(&oc, g_host.nick, 0.0)) {
        fprintf(stderr, "virelda: the offline server takes no player\n");
        status = 1;
    }
    set_capture(true);
    while (status == 0 && frame()) {
    }
    if (status == 0 && a->shot[0]) status = write_shot(a->shot);

    float pos[3];
    session_position(pos);
    if (a->stats) {
        stats_print(stdout, pos[0], pos[1], pos[2]);
        if (a->trace) trace_final(stdout);
    }
    session_close();
    set_capture(false);
    audio_shutdown();
    CloseWindow();
    return status;
}

int game_main(int argc, char **argv) {
    GameArgs a;
    char err[300];
    if (!args_parse(argc, argv, &a, err, sizeof err)) {
        fprintf(stderr, "virelda: %s\n%s", err, args_usage());
        return 2;
    }
    if (a.help) {
        fputs(args_usage(), stdout);
        return 0;
    }
    return host_run(&a);
}
