// Drawing the HUD allocates nothing: every heap allocation of this test
// binary goes through counters (the build links it with --wrap for malloc,
// calloc, realloc and operator new), and frames of the full HUD, every
// panel, label and marker on, must leave them unchanged once warmed up.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "client/cworld.h"
#include "client/hud.h"
#include "client/hudbar.h"
#include "client/render.h"
#include "rules/sample_content.h"

#include "tests/support/heap_count.h"

namespace {

// Focus hook: stores a fixed world point in p and returns a nonzero strength of 0.8, so each frame
// has a focus mark to place.
float focus(Vector3 *p) {
    *p = Vector3{5, 2, 3};
    return 0.8f;
}
float bow(void) { return 1; }

// Zeroes the whole Event first, so fields the caller leaves alone are 0; snprintf cuts text to fit
// and always ends it with a terminator.
Event event(int kind, int id, const char *text, float a) {
    Event e;
    memset(&e, 0, sizeof e);
    e.kind = (uint8_t)kind;
    e.id = (uint16_t)id;
    e.a = a;
    snprintf(e.text, sizeof e.text, "%s", text);
    return e;
}

TEST(HudAlloc, FramesOfTheFullHudAllocateNothing) {
    SetConfigFlags(FLAG_WINDOW_HIDDEN);
    SetTraceLogLevel(LOG_WARNING);
    InitWindow(960, 540, "hud alloc");
    ASSERT_TRUE(IsWindowReady()) << "no window (SDL_VIDEODRIVER=offscreen expected)";
    ui_init();
    // Static storage starts zero-filled, so every Welcome field not set below is 0.
    static Welcome w;
    w.me = 0;
    w.seed = 7;
    sample_content(&w.content);
    char msg[128];
    ASSERT_TRUE(content_resolve(&w.content, msg, sizeof msg)) << msg;
    cw_reset();
    cw_welcome(&w);
    // The count must rise here, or the check at the end would pass without the wrap counters
    // seeing anything.
    long before_icons = g_allocs;
    ui_icons(&W.content);
    EXPECT_GT(g_allocs, before_icons);  // the counters see the icon images

    Inv inv;
    inv_clear(&inv);
    const ContentIds &id = W.content.ids;
    inv.slot[1] = InvSlot{(uint8_t)id.axe, 1, 20};
    inv.slot[2] = InvSlot{(uint8_t)id.bow, 1, 0};
    inv.slot[3] = InvSlot{(uint8_t)id.stick, 7, 0};
    inv.slot[5] = InvSlot{(uint8_t)id.arrow, 9, 0};
    inv.held = 2;
    cw_inventory(&inv);
    static Snap s;
    s.n_villagers = 1;
    s.villagers[0].id = 1;
    s.villagers[0].z = 6;
    s.n_players = 2;
    s.players[1].id = 3;
    s.players[1].x = 8;
    s.players[1].z = 9;
    // Six snapshots at steps 1 to 6, received at k/30 s; the render time of 6/30 set each frame
    // matches the newest of them.
    for (int k = 1; k <= 6; k++) {
        s.step = k;
        cw_snapshot(&s, k / 30.0);
    }
    PlayerInfo p = {3, 0, "Ysolde"};
    cw_player_info(&p);
    Event e = event(EV_SPEECH, 1, "Mind the ditch.", 100);
    cw_event(&e);
    e = event(EV_TOAST, 0, "Tent placed", 100);
    cw_event(&e);
    e = event(EV_POPUP, 0, "+1 Stone", 0);
    e.pos = Vector3{-3, 1, 4};
    cw_event(&e);
    e = event(EV_STRUCT, 2, "", 0);
    e.structure.id = 2;
    e.structure.x = -40;
    e.structure.z = 60;
    cw_event(&e);
    HudHooks hooks = {focus, bow};
    hud_hooks(&hooks);
    RenderView view = {};  // the camera only: no shaders, nothing queued
    view.cam_pos = Vector3{0, 1.5f, -10};
    view.cam_target = Vector3{0, 1.5f, 0};
    view.fovy = 55;
    // Sets the camera the HUD projects its markers through.
    render_begin();
    render_frame(&view, 960, 540);

    // Each field here turns a HUD part on: food and sickness meters, bow sight, cheat banner,
    // fade, goals, gauge, home marker, hint, fps and help.
    HudState st = {};
    st.food = 40;
    st.sick = 1;
    st.bow_draw = 0.7f;
    st.bow_hold = 4;
    st.cheat = true;
    st.fade = 0.3f;
    st.goals = 0;
    st.gauge = 0.5f;
    st.home = 2;
    st.hint = "[E] gather **hemp**";
    st.show_fps = true;
    st.help = true;
    long during = 0;
    // Frames vary the layout: build toggles every frame, a build problem shows when f % 4 == 1,
    // and the bottom bar is off when f % 3 == 0, so both layouts are counted.
    for (int f = 0; f < 40; f++) {
        cw_render_time(6 / 30.0);
        cw_tick(0.001f);
        st.time = f / 60.0;
        st.build = f % 2;
        st.build_problem = f % 4 == 1 ? "Too close to the fire" : nullptr;
        g_hudbar = (uint8_t)(f % 3 != 0);
        BeginDrawing();
        ClearBackground(BLACK);
        // Only hud_draw is counted, not BeginDrawing or EndDrawing.
        long before = g_allocs;
        hud_draw(&st, 960, 540);
        if (f >= 10) during += g_allocs - before;  // after warm-up
        EndDrawing();
    }
    EXPECT_EQ(during, 0);
    // Teardown runs in reverse of setup: icons are released with nullptr before the UI, world and
    // window.
    g_hudbar = 1;
    ui_icons(nullptr);
    ui_shutdown();
    cw_reset();
    CloseWindow();
}

}  // namespace
