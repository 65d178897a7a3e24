// The in-game HUD: its decisions as tables, and pictures of it drawn in a
// hidden window over a client world fed the messages a server would send,
// seen through a camera set by a frame of the renderer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "client/cworld.h"
#include "client/hud.h"
#include "client/hudbar.h"
#include "client/render.h"
#include "rules/sample_content.h"

namespace {

constexpr int SW = 960, SH = 540;

// The camera 10 m behind the own player (at the origin), 1.5 m up,
// looking along +z, as a rendered frame leaves it for the HUD. No render
// lists and no shaders: only the camera is set.
void set_camera() {
    render_begin();
    RenderView v = {};
    v.cam_pos = Vector3{0, 1.5f, -10};
    v.cam_target = Vector3{0, 1.5f, 0};
    v.fovy = 55;
    render_frame(&v, SW, SH);
}

Vector2 screen(Vector3 p) {
    bool vis = false;
    Vector2 s = render_project(p, SW, SH, &vis);
    EXPECT_TRUE(vis);
    return s;
}

float g_focus_k;
Vector3 g_focus_point;
float focus_mark(Vector3* p) {
    *p = g_focus_point;
    return g_focus_k;
}
float g_bow_k;
float bow_k(void) { return g_bow_k; }

Content sample() {
    static Content c;
    sample_content(&c);
    char msg[200];
    EXPECT_TRUE(content_resolve(&c, msg, sizeof msg)) << msg;
    return c;
}

const Welcome* welcome() {
    static std::unique_ptr<Welcome> w;
    if (!w) {
        w.reset(new Welcome);
        memset(w.get(), 0, sizeof *w);
        w->me = 0;
        w->seed = 4242;
        w->content = sample();
    }
    return w.get();
}

Event event(int kind, int id) {
    Event e;
    memset(&e, 0, sizeof e);
    e.kind = (uint8_t)kind;
    e.id = (uint16_t)id;
    return e;
}

TEST(HudGoals, TextFollowsProgressBitsAndInventory) {
    Content c = sample();
    const ContentIds& id = c.ids;
    c.rules.tree_hp = 7.9f;
    const char* CRAFT = "Press [C] and craft twine, a sharp stone, then a stone axe";
    struct Case {
        int goals;
        int stick, stone, hemp, twine, sharp, rope;
        const char* want;
    } cases[] = {
        {0, 0, 0, 0, 0, 0, 0, "Gather with [E]: sticks 0/1, stones 0/2, hemp 0/3"},
        {0, 0, 0, 0, 0, 1, 0, "Gather with [E]: sticks 0/1, stones 2/2, hemp 0/3"},
        {0, 4, 5, 9, 0, 0, 0, CRAFT},
        {0, 1, 2, 3, 0, 0, 0, CRAFT},
        {0, 1, 0, 3, 0, 1, 0, CRAFT},
        {0, 1, 2, 2, 0, 0, 0, "Gather with [E]: sticks 1/1, stones 2/2, hemp 2/3"},
        {0, 1, 1, 3, 0, 0, 0, "Gather with [E]: sticks 1/1, stones 1/2, hemp 3/3"},
        {0, 0, 5, 7, 0, 0, 0, "Gather with [E]: sticks 0/1, stones 2/2, hemp 3/3"},
        // With twine made, hemp no longer matters.
        {0, 1, 2, 0, 1, 0, 0, CRAFT},
        {0, 0, 1, 0, 1, 0, 0, "Gather with [E]: sticks 0/1, stones 1/2, hemp 3/3"},
        {0, 1, 1, 0, 1, 0, 0, "Gather with [E]: sticks 1/1, stones 1/2, hemp 3/3"},
        // Later goals, whatever the inventory; the lowest clear bit decides.
        {0x3E, 0, 0, 0, 0, 0, 0, "Gather with [E]: sticks 0/1, stones 0/2, hemp 0/3"},
        {0x01, 1, 2, 3, 1, 1, 1, "Fell a tree with your stone axe (7 blows)"},
        {0x03, 0, 0, 0, 0, 0, 0, "Limb the tree ([LMB]) and craft a rope ([C]: 3 twine) to drag the log"},
        {0x03, 0, 0, 0, 0, 0, 1, "Limb the tree, tie the rope to the log ([F]) and drag it to the wood yard in the village"},
        {0x07, 0, 0, 0, 0, 0, 0, "Put up a tent: [B], pick the tent, place it (8 sticks + 2 twine)"},
        {0x0F, 0, 0, 0, 0, 0, 0, "Build a workbench ([B]): 10 sticks + 3 twine, then craft better tools at it ([E] at it)"},
        {0x1F, 0, 0, 0, 0, 0, 0, "Make a spear at the workbench and hunt a hare in the forest (walk softly to get close)"},
        {0x3F, 1, 1, 1, 1, 1, 1, ""},
        {0xFF, 0, 0, 0, 0, 0, 0, ""},
    };
    for (const Case& k : cases) {
        uint16_t totals[CONTENT_MAX_ITEMS] = {};
        totals[id.stick] = k.stick;
        totals[id.stone] = k.stone;
        totals[id.hemp] = k.hemp;
        totals[id.twine] = k.twine;
        totals[id.sharp] = k.sharp;
        totals[id.rope] = k.rope;
        SCOPED_TRACE(k.want);
        char out[200] = "junk";
        EXPECT_EQ(hud_goal_text(&c, totals, k.goals, out, sizeof out), k.want[0] != 0);
        EXPECT_STREQ(out, k.want);
    }
}

TEST(HudDecisions, FadeAlphas) {
    struct Case {
        float t;
        int alpha;
    } cases[] = {{0, 0}, {-1, 0}, {0.5f, 127}, {1, 255}, {1.5f, 255}, {1.8f, 255}, {2.3f, 127}, {3, 0}, {9, 0}, {NAN, 0}};
    for (const Case& c : cases) EXPECT_EQ(hud_fade_alpha(c.t), c.alpha) << c.t;
}

TEST(HudDecisions, MeterAndWearColours) {
    struct Case {
        float f, sick;
        Color want;
    } food[] = {
        {1, 0, {214, 160, 30, 255}},   {0.51f, 0, {214, 160, 30, 255}}, {0.5f, 0, {222, 122, 44, 255}},
        {0.26f, 0, {222, 122, 44, 255}}, {0.25f, 0, {214, 64, 48, 255}}, {0, 0, {214, 64, 48, 255}},
        {0.9f, 0.1f, {140, 196, 66, 255}}, {0.1f, 3, {140, 196, 66, 255}},
    };
    for (const Case& c : food) {
        Color got = hud_food_colour(c.f, c.sick);
        EXPECT_EQ(memcmp(&got, &c.want, 4), 0) << c.f << " sick " << c.sick;
    }
    Case wear[] = {{1, 0, {159, 220, 106, 255}}, {0.5f, 0, {242, 200, 74, 255}}, {0.21f, 0, {242, 200, 74, 255}},
                   {0.2f, 0, {255, 122, 90, 255}}, {0, 0, {255, 122, 90, 255}}};
    for (const Case& c : wear) {
        Color got = hud_wear_colour(c.f);
        EXPECT_EQ(memcmp(&got, &c.want, 4), 0) << c.f;
    }
}

TEST(HudDecisions, BowSightNarrowsWithTheDrawAndWidensWhenHeldTooLong) {
    const float r = SH / 2.0f;
    HudSight rest = hud_sight_geometry(SW, SH, 0, 0, 0);
    EXPECT_NEAR(rest.radius, r * tanf(0.1f) / 0.52056706f, 1e-3);
    EXPECT_FLOAT_EQ(rest.s, 0);
    EXPECT_FLOAT_EQ(rest.x, SW / 2.0f);
    EXPECT_FLOAT_EQ(rest.y, r);

    // Fully drawn: (0.85 + 0.95) / 1.8 = 1.
    HudSight full = hud_sight_geometry(SW, SH, 1, 0.95f, 0);
    EXPECT_NEAR(full.s, 1, 1e-5);
    EXPECT_NEAR(full.radius, r * tanf(0.008f) / 0.52056706f, 1e-3);
    EXPECT_NEAR(full.rotation, -2.6f, 1e-4);
    EXPECT_FLOAT_EQ(full.line, 1.4f);
    // A draw beyond 1 counts as 1, below 0 as 0.
    EXPECT_FLOAT_EQ(hud_sight_geometry(SW, SH, 5, 0.95f, 0).radius, full.radius);
    EXPECT_FLOAT_EQ(hud_sight_geometry(SW, SH, -2, 0, 0).radius, rest.radius);

    // Up to 3 s held the aim stays still; then it widens and sways.
    HudSight held3 = hud_sight_geometry(SW, SH, 1, 3, 1.7);
    EXPECT_FLOAT_EQ(held3.radius, full.radius);
    EXPECT_FLOAT_EQ(held3.x, SW / 2.0f);
    HudSight held5 = hud_sight_geometry(SW, SH, 1, 5, 1.7), held8 = hud_sight_geometry(SW, SH, 1, 8, 1.7);
    EXPECT_GT(held5.radius, full.radius * 2);
    EXPECT_GT(held8.radius, held5.radius);
    EXPECT_NE(held8.x, SW / 2.0f);
    EXPECT_NE(held8.y, r);
    // Lines grow with tall screens.
    EXPECT_FLOAT_EQ(hud_sight_geometry(SW, 2000, 0, 0, 0).line / hud_sight_geometry(SW, 1000, 0, 0, 0).line, 2);
}

TEST(HudDecisions, HomeMarkerStaysOnScreen) {
    struct Case {
        float x, y;
        float cx, top;
    } cases[] = {
        {480, 300, 480, 288},   {-400, 300, 50, 288},  {5000, 300, SW - 50, 288},
        {480, 29, 480, 18},     {480, -900, 480, 18},  {480, 30, 480, 18},
        {480, 5000, 480, SH - 42}, {30, 600, 50, SH - 42},
    };
    for (const Case& c : cases) {
        Rectangle r = hud_home_panel(Vector2{c.x, c.y}, 60, SW, SH);
        EXPECT_FLOAT_EQ(r.x + r.width / 2, c.cx) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(r.y, c.top) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(r.width, 82);
        EXPECT_FLOAT_EQ(r.height, 24);
    }
    // A label too wide for the 50 px rule stays whole on screen.
    Rectangle wide = hud_home_panel(Vector2{-100, 300}, 120, SW, SH);
    EXPECT_FLOAT_EQ(wide.x, 8);
    wide = hud_home_panel(Vector2{SW + 100, 300}, 120, SW, SH);
    EXPECT_FLOAT_EQ(wide.x + wide.width, SW - 8);
}

TEST(HudDecisions, BuildLineNamesTheRecipe) {
    Content c = sample();
    char out[200];
    for (int k = 0; k < 3; k++) {
        ASSERT_TRUE(hud_build_line(&c, k, out, sizeof out));
        std::string s = out;
        SCOPED_TRACE(s);
        EXPECT_EQ(s.rfind(std::string("**") + c.structs[k].name + "** - ", 0), 0u);
        EXPECT_NE(s.find_first_of("0123456789"), std::string::npos);
    }
    EXPECT_FALSE(hud_build_line(&c, 3, out, sizeof out));
    EXPECT_FALSE(hud_build_line(&c, -1, out, sizeof out));
}

// ---------------------------------------------------------------- pictures

class HudPicture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SetConfigFlags(FLAG_WINDOW_HIDDEN);
        SetTraceLogLevel(LOG_WARNING);
        InitWindow(SW, SH, "hud test");
        if (!IsWindowReady()) return;
        ui_init();
        static Content c = sample();
        ui_icons(&c);
    }
    static void TearDownTestSuite() {
        if (IsWindowReady()) {
            ui_icons(nullptr);
            ui_shutdown();
            cw_reset();
            CloseWindow();
        }
    }
    void SetUp() override {
        ASSERT_TRUE(IsWindowReady()) << "no window (SDL_VIDEODRIVER=offscreen expected)";
        cw_reset();
        cw_welcome(welcome());
        memset(&snap, 0, sizeof snap);
        snap.step = 30;
        g_hudbar = 1;
        g_focus_k = 0;
        g_bow_k = 0;
        HudHooks h = {focus_mark, bow_k};
        hud_hooks(&h);
        set_camera();
        st = HudState{};
        st.home = -1;
        st.gauge = -1;
        st.food = 80;
        st.goals = HUD_GOALS_ALL;
        inv_clear(&inv);
        cw_inventory(&inv);
        send_snapshot();
    }
    void TearDown() override { g_hudbar = 1; }

    // The frame with the HUD over a mid-grey "world".
    Image frame(const char* shot = nullptr) {
        BeginDrawing();
        ClearBackground(Color{90, 110, 130, 255});
        hud_draw(&st, SW, SH);
        EndDrawing();
        Image im = LoadImageFromScreen();
        const char* dir = getenv("VIRELDA_HUD_SHOTS");  // keep the pictures to look at
        if (shot && dir) ExportImage(im, (std::string(dir) + "/" + shot + ".png").c_str());
        return im;
    }

    // The own player stands at the origin; the host draws at the time of
    // this snapshot.
    void send_snapshot() {
        snap.step++;
        double recv = snap.step / 30.0;
        cw_snapshot(&snap, recv);
        cw_render_time(recv);
    }

    void set_slot(int slot, int item, int count, int wear = 0) {
        inv.slot[slot] = InvSlot{(uint8_t)item, (uint16_t)count, (uint16_t)wear};
    }

    // A typical carried set: axe half worn on the back, bow, sticks in hand,
    // knife, arrows in the pack.
    void kit() {
        const ContentIds& id = W.content.ids;
        set_slot(1, id.axe, 1, 30);
        set_slot(2, id.bow, 1);
        set_slot(3, id.stick, 5);
        set_slot(4, id.knife, 1);
        set_slot(5, id.arrow, 12);
        inv.held = 3;
        cw_inventory(&inv);
    }

    HudState st;
    Inv inv;
    Snap snap;
};

Color px(const Image& im, int x, int y) { return GetImageColor(im, x, y); }
bool same(Color a, Color b, int tol = 3) {
    return abs(a.r - b.r) <= tol && abs(a.g - b.g) <= tol && abs(a.b - b.b) <= tol;
}
const Color BG = {90, 110, 130, 255};

int differing(const Image& a, const Image& b, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) n += !same(px(a, x, y), px(b, x, y), 0);
    return n;
}

int painted(const Image& im, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) n += !same(px(im, x, y), BG, 0);
    return n;
}

TEST_F(HudPicture, IconTableHoldsTheCatalogue) {
    for (int i = 0; i < W.content.n_items; i++) {
        Texture2D t = ui_icon(i);
        EXPECT_NE(t.id, 0u) << i;
        EXPECT_EQ(t.width, 72);
    }
    EXPECT_EQ(ui_icon(-1).id, 0u);
    EXPECT_EQ(ui_icon(40).id, 0u);
    EXPECT_EQ(ui_icon(W.content.n_items).id, 0u);

    // A catalogue that claims more than 40 items fills the 40 there are; a
    // later one of 10 leaves the rest empty.
    static Content big;
    big = W.content;
    big.n_items = 45;
    ui_icons(&big);
    for (int i = 0; i < 40; i++) EXPECT_NE(ui_icon(i).id, 0u) << i;
    big.n_items = 10;
    ui_icons(&big);
    EXPECT_NE(ui_icon(9).id, 0u);
    for (int i = 10; i < 40; i++) EXPECT_EQ(ui_icon(i).id, 0u) << i;
    ui_icons(&W.content);
}

// An icon text that fills its array without an end is read only up to the
// array's end: the tag it leaves open is not closed by the next item's name.
TEST_F(HudPicture, IconReadStopsAtItsArraysEnd) {
    static Content c;
    memset(&c, 0, sizeof c);
    c.n_items = 2;
    const char* head = "<svg><rect x=\"0\" y=\"0\" width=\"32\" height=\"32\" fill=\"#ffffff\"";
    memset(c.items[0].icon, ' ', ITEM_ICON_CAP);
    memcpy(c.items[0].icon, head, strlen(head));
    snprintf(c.items[1].name, sizeof c.items[1].name, "/></svg>");
    snprintf(c.items[1].icon, sizeof c.items[1].icon, "%s/></svg>", head);
    ui_icons(&c);
    Image im = [&] {
        BeginDrawing();
        ClearBackground(BLACK);
        DrawTexture(ui_icon(0), 0, 0, WHITE);
        DrawTexture(ui_icon(1), 100, 0, WHITE);
        EndDrawing();
        return LoadImageFromScreen();
    }();
    EXPECT_TRUE(same(px(im, 36, 36), BLACK));
    EXPECT_TRUE(same(px(im, 136, 36), WHITE));
    UnloadImage(im);
    ui_icons(&W.content);
}

TEST_F(HudPicture, TopStripAndBottomBarNeverBoth) {
    kit();
    Image bar = frame("hud_bar");
    g_hudbar = 0;
    Image strip = frame("hud_strip");
    // Bottom bar: slots and meters along the bottom; nothing in the strip's place.
    EXPECT_GT(painted(bar, SW / 2 - 115, SH - 58, SW / 2 + 109, SH - 10), 5000);
    EXPECT_EQ(painted(bar, SW / 2 - 140, 14, SW / 2 + 140, 70), 0);
    // Top strip: the panel is there, the bottom is empty.
    EXPECT_GT(painted(strip, SW / 2 - 140, 14, SW / 2 + 140, 70), 10000);
    EXPECT_EQ(painted(strip, 0, SH - 140, SW, SH), 0);
    // The selected slot (3, the sticks) is framed in gold in both.
    Color gold = {255, 214, 90, 255};
    float left = floorf((SW - 280) / 2.0f);
    EXPECT_TRUE(same(px(strip, (int)left + 118 + 22, 20 - 1), gold, 8));
    UnloadImage(bar);
    UnloadImage(strip);
}

TEST_F(HudPicture, FoodMeterFullAboveTheMaximumAndEmptyBelowZero) {
    st.food = 100;
    Image at_max = frame();
    st.food = 250;
    Image above = frame();
    st.food = 0;
    Image zero = frame();
    st.food = -20;
    Image below = frame();
    int cx = SW / 2, m = SH - 94;
    EXPECT_EQ(differing(at_max, above, cx, m - 10, SW, m + 50), 0);
    EXPECT_EQ(differing(zero, below, cx, m - 10, SW, m + 50), 0);
    EXPECT_GT(differing(at_max, zero, cx, m - 10, SW, m + 50), 500);
    // The meter's middle in the full colour (gold above half).
    Color mid = px(at_max, cx + 172, m + 6);
    EXPECT_GT(mid.r, 200);
    EXPECT_GT(mid.g, 150);
    EXPECT_LT(mid.b, 80);
    st.food = 80;
    st.sick = 2;
    Image sick = frame("hud_sick");
    Color s = px(sick, cx + 172, m + 6);
    EXPECT_GT(s.g, s.r);
    for (Image* i : {&at_max, &above, &zero, &below, &sick}) UnloadImage(*i);
}

TEST_F(HudPicture, PanelsAndOverlays) {
    kit();
    st.goals = 0;
    st.help = true;
    st.cheat = true;
    st.show_fps = true;
    st.fps = 60;
    st.frame_ms = 16;
    st.hint = "[E] gather **hemp**";
    Event toast = event(EV_TOAST, 0);
    snprintf(toast.text, sizeof toast.text, "You found a sharp stone");
    toast.a = 2;
    cw_event(&toast);
    Image all = frame("hud_panels");
    EXPECT_TRUE(same(px(all, 18, SH - 26), Color{255, 214, 90, 255}));  // cheat banner
    EXPECT_GT(painted(all, 14, 64, 304, 120), 2000);                      // goal panel
    EXPECT_GT(painted(all, SW - 300, 14, SW - 14, 245), 10000);           // help panel
    EXPECT_GT(painted(all, SW / 2 - 60, 80, SW / 2 + 60, 114), 2000);     // toast
    EXPECT_GT(painted(all, SW - 110, SH - 22, SW - 40, SH - 8), 20);      // fps counter

    st.goals = HUD_GOALS_ALL;
    st.help_block = true;
    st.cheat = false;
    cw_tick(2.5f);  // the toast runs out
    Image none = frame();
    EXPECT_EQ(painted(none, 14, 64, 304, 200), 0);
    EXPECT_EQ(painted(none, SW - 300, 14, SW - 14, 245), 0);
    EXPECT_EQ(painted(none, 14, SH - 38, 200, SH - 14), 0);

    // Fade: 2.3 s in the overlay's alpha is 127 over everything.
    st.fade = 2.3f;
    Image faded = frame();
    Color f = px(faded, 5, 5);
    EXPECT_NEAR(f.r, (90 * 128 + 5 * 127) / 255, 2);
    EXPECT_NEAR(f.b, (130 * 128 + 12 * 127) / 255, 2);
    for (Image* i : {&all, &none, &faded}) UnloadImage(*i);
}

TEST_F(HudPicture, BuildPanelTakesThePlaceOfTheHint) {
    st.hint = "[E] gather **hemp**";
    Image hint = frame();
    st.build = true;
    st.build_kind = 1;
    st.build_problem = "Too steep here";
    Image build = frame("hud_build");
    float y0 = SH - 136 + 38;
    // The hint panel spans y0 - 76 .. y0 - 38, the build panel y0 - 98 .. y0 - 36.
    EXPECT_EQ(painted(hint, 0, 0, SW, (int)y0 - 80), 0);
    EXPECT_GT(painted(build, SW / 2 - 100, (int)y0 - 98, SW / 2 + 100, (int)y0 - 80), 2000);
    int salmon = 0;
    for (int y = (int)y0 - 64; y < (int)y0 - 44; y++)
        for (int x = 0; x < SW; x++) salmon += same(px(build, x, y), Color{255, 154, 138, 255}, 30);
    EXPECT_GT(salmon, 20);
    UnloadImage(hint);
    UnloadImage(build);
}

// Where the layout's fixed places would overlap, panels make room: the
// help and goal panels go below the top strip, and on a narrow screen the
// cheat banner goes above the bottom bar instead of over its first slot.
TEST_F(HudPicture, PanelsMakeRoomForEachOther) {
    kit();
    st.help = true;
    st.goals = 0;
    g_hudbar = 0;
    Image strip = frame("hud_strip_help");
    EXPECT_EQ(painted(strip, SW - 40, 0, SW, 70), 0);
    EXPECT_GT(painted(strip, SW - 40, 80, SW - 14, 300), 2000);
    g_hudbar = 1;
    Image bar = frame();
    EXPECT_GT(painted(bar, SW - 40, 14, SW - 14, 70), 1000);
    UnloadImage(strip);
    UnloadImage(bar);

    st.help = false;
    st.goals = HUD_GOALS_ALL;
    st.cheat = true;
    const Color gold = {255, 214, 90, 255};
    for (int w : {960, 800}) {
        const int h = 450;
        BeginDrawing();
        ClearBackground(BG);
        hud_draw(&st, w, h);
        EndDrawing();
        Image im = LoadImageFromScreen();
        bool low = same(px(im, 18, h - 26), gold), high = same(px(im, 18, (int)hudbar_top(h) - 20), gold);
        EXPECT_EQ(low, w == 960) << w;
        EXPECT_EQ(high, w == 800) << w;
        UnloadImage(im);
    }
}

TEST_F(HudPicture, HomeMarkerShowsOnlyFarAndInFront) {
    Event camp = event(EV_STRUCT, 4);
    camp.structure.id = 4;
    camp.structure.kind = STRUCT_CAMPFIRE;
    camp.structure.x = 200;  // far to the left (+x is left looking along +z): held 50 px from the edge
    camp.structure.z = 30;
    cw_event(&camp);
    st.home = 4;
    Image left = frame("hud_home");
    st.home = 5;  // no such structure
    Image other = frame();
    EXPECT_EQ(painted(other, 0, 0, 100, SH), 0);
    st.home = 4;
    EXPECT_GT(painted(left, 0, 0, 100, SH), 300);
    EXPECT_EQ(painted(left, 0, 0, 8, SH), 0);

    camp.structure.z = -30;  // behind the camera
    cw_event(&camp);
    Image behind = frame();
    EXPECT_EQ(painted(behind, 0, 0, 100, SH), 0);

    camp.structure.x = 2;  // in front but within 18 m of the hero
    camp.structure.z = 10;
    cw_event(&camp);
    Image near = frame();
    EXPECT_EQ(painted(near, 0, 0, SW, SH - 160), 0);
    for (Image* i : {&left, &other, &behind, &near}) UnloadImage(*i);
}

TEST_F(HudPicture, SpeechBubbleAndFocusMarkAndBowSight) {
    kit();
    // Villager 3 speaks ahead on the right (looking along +z, -x is to the
    // right); player 2, named, stands ahead on the left; a floating text
    // rises in between.
    const Vector3 villager = {-4, 0, 8}, player = {5, 0, 10}, popup = {1, 0, 6};
    snap.n_villagers = 1;
    snap.villagers[0].id = 3;
    snap.villagers[0].x = villager.x;
    snap.villagers[0].z = villager.z;
    snap.n_players = 2;
    snap.players[0].id = 0;
    snap.players[1].id = 2;
    snap.players[1].x = player.x;
    snap.players[1].z = player.z;
    // The host draws 0.1 s behind the newest snapshot: send a few.
    for (int i = 0; i < 5; i++) send_snapshot();
    PlayerInfo who = {2, 0, "Maelis"}, me = {0, 0, "Brannoc"};
    cw_player_info(&who);
    cw_player_info(&me);
    Event say = event(EV_SPEECH, 3);
    snprintf(say.text, sizeof say.text, "Fine weather for felling.");
    say.a = 2.2f;
    cw_event(&say);
    Event pop = event(EV_POPUP, 0);
    pop.pos = popup;
    pop.number = 0x40ff40;
    snprintf(pop.text, sizeof pop.text, "+3 Sticks");
    cw_event(&pop);
    cw_tick(0.2f);
    g_focus_k = 1;
    g_focus_point = Vector3{3, 1, 4};
    g_bow_k = 1;
    st.bow_draw = 1;
    st.bow_hold = 0.95f;
    st.time = 0;
    Image im = frame("hud_aim");
    // Bubble: paper from 30 px above the villager's head anchor down to the
    // pointer's tip.
    Vector2 b = screen(Vector3{villager.x, 2.15f, villager.z});
    EXPECT_TRUE(same(px(im, (int)b.x, (int)(b.y - 28)), Color{255, 250, 240, 255}, 4));
    EXPECT_TRUE(same(px(im, (int)b.x, (int)(b.y - 3)), Color{255, 250, 240, 255}, 4));
    EXPECT_TRUE(same(px(im, (int)b.x, (int)(b.y - 33)), BG));
    // Name tag 22 px tall above the player's head: its colour at alpha 150
    // over the background, the text below its top edge.
    Vector2 n = screen(Vector3{player.x, 2.25f, player.z});
    EXPECT_TRUE(same(px(im, (int)n.x, (int)ceilf(n.y - 22) + 1), Color{53, 66, 69, 255}, 4));
    EXPECT_TRUE(same(px(im, (int)n.x, (int)floorf(n.y - 22) - 2), BG));
    Vector2 own = screen(Vector3{0, 2.25f, 0});
    EXPECT_TRUE(same(px(im, (int)own.x, (int)own.y - 11), BG));  // no tag over the own head
    // The floating text has risen 1.3 * 0.2 m and is drawn in its green.
    Vector2 f = screen(Vector3{popup.x, 1.3f * 0.2f, popup.z});
    int green = 0;
    for (int y = (int)f.y - 10; y < (int)f.y + 12; y++)
        for (int x = (int)f.x - 45; x < (int)f.x + 45; x++) {
            Color c = px(im, x, y);
            green += c.g > 200 && c.r < 120;
        }
    EXPECT_GT(green, 30);
    // Focus mark at its projected point, bow sight with its gold dot in the middle.
    Vector2 m = screen(g_focus_point);
    EXPECT_GT(painted(im, (int)m.x - 15, (int)m.y - 15, (int)m.x + 15, (int)m.y + 15), 20);
    EXPECT_TRUE(same(px(im, SW / 2, SH / 2), Color{255, 214, 90, 255}, 30));

    // No arrows: no sight.
    set_slot(5, W.content.ids.arrow, 0);
    cw_inventory(&inv);
    Image none = frame();
    EXPECT_EQ(differing(none, im, SW / 2 - 20, SH / 2 - 20, SW / 2 + 20, SH / 2 + 20) > 0, true);
    EXPECT_EQ(painted(none, SW / 2 - 20, SH / 2 - 20, SW / 2 + 20, SH / 2 + 20), 0);
    UnloadImage(im);
    UnloadImage(none);
}

}  // namespace
