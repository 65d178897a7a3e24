// Ornaments: triangle winding, gauge and bar fill geometry, shades, the bar
// height switch, and the emblem as drawn.
#include "client/hudbar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct Tri {
    Vector2 a, b, c;
    Color col;
};

std::vector<Tri> g_tris;

void record(Vector2 a, Vector2 b, Vector2 c, Color col) { g_tris.push_back({a, b, c, col}); }

bool same(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// Twice the signed area with y down: negative is counter-clockwise on screen.
float cross(const Tri& t) { return (t.b.x - t.a.x) * (t.c.y - t.a.y) - (t.b.y - t.a.y) * (t.c.x - t.a.x); }

class Ornaments : public ::testing::Test {
protected:
    // Opens one hidden window for the whole suite, since the drawing calls need a window. The
    // hidden flag has to be set before InitWindow reads it.
    static void SetUpTestSuite() {
        SetConfigFlags(FLAG_WINDOW_HIDDEN);
        SetTraceLogLevel(LOG_WARNING);
        InitWindow(200, 140, "ornament test");
    }
    static void TearDownTestSuite() {
        // CloseWindow runs only if InitWindow actually produced a window.
        if (IsWindowReady()) CloseWindow();
    }
    // Each test starts with an empty triangle list and with `record` installed, so every triangle
    // the ornaments emit lands in g_tris.
    void SetUp() override {
        g_tris.clear();
        hudbar_set_triangle_hook(record);
    }
    void TearDown() override { hudbar_set_triangle_hook(nullptr); }

    // Triangles of one colour.
    static std::vector<Tri> of(Color c) {
        // Filters by exact colour. This is how the tests tell the fill pieces and the two bar
        // shades apart from the frame triangles drawn in other colours.
        std::vector<Tri> out;
        for (const Tri& t : g_tris)
            if (same(t.col, c)) out.push_back(t);
        return out;
    }
    // Starts from 1e9 and -1e9, so an empty list leaves lo greater than hi. The callers assert
    // non-empty first, which means the reported range always comes from real vertices.
    static void x_range(const std::vector<Tri>& ts, float* lo, float* hi) {
        *lo = 1e9f;
        *hi = -1e9f;
        for (const Tri& t : ts)
            for (Vector2 v : {t.a, t.b, t.c}) {
                *lo = std::fmin(*lo, v.x);
                *hi = std::fmax(*hi, v.x);
            }
    }
};

const Color OUTER_FILL = {78, 239, 253, 255};
const Color INNER_FILL = {54, 166, 176, 255};
const Color BAR = {200, 60, 40, 255};

// Covers fills below 0, at 0, inside a bevel, full and beyond 1. Each case must wind every
// triangle with a negative cross.
TEST_F(Ornaments, EveryTriangleIsCounterClockwise) {
    struct Case {
        const char* name;
        void (*draw)();
    } cases[] = {
        {"emblem", [] { hud_emblem(70, 62, 32); }},
        {"gauge empty fill", [] { frame_diamond(50, 50, 30, 0, 0); }},
        {"gauge 0.3", [] { frame_diamond(50, 50, 30, 0.3f, 1.2f); }},
        {"gauge 0.62", [] { frame_diamond(50, 50, 30, 0.62f, 0); }},
        {"gauge full", [] { frame_diamond(50, 50, 30, 1, 0); }},
        {"gauge over-full", [] { frame_diamond(50, 50, 30, 7, 0); }},
        {"bar 0.5", [] { bar(10, 190, 40, 14, 0.5f, false, BAR); }},
        {"bar 0.02 (inside the left bevel)", [] { bar(10, 190, 40, 14, 0.02f, false, BAR); }},
        {"bar 0.99 (inside the right bevel)", [] { bar(10, 190, 40, 14, 0.99f, false, BAR); }},
        {"bar full", [] { bar(10, 190, 40, 14, 1, false, BAR); }},
        {"bar reverse 0.3", [] { bar(10, 190, 40, 14, 0.3f, true, BAR); }},
        {"bar reverse full", [] { bar(10, 190, 40, 14, 1, true, BAR); }},
        {"hexagon grown", [] { hexagon(10, 100, 20, 12, 2.2f, EDGE); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_tris.clear();
        BeginDrawing();
        c.draw();
        EndDrawing();
        // Without this check, a case that drew nothing would pass the winding loop vacuously.
        ASSERT_FALSE(g_tris.empty());
        for (const Tri& t : g_tris) EXPECT_LT(cross(t), 0) << t.a.x << "," << t.a.y << " " << t.b.x << "," << t.b.y << " " << t.c.x << "," << t.c.y;
    }
}

// First input: cross = 10·10 − 0·0 = 100 > 0, which is clockwise, so it must reach the hook
// turned. Second input: the three points are collinear, cross = 5·10 − 5·10 = 0, so it must not
// reach the hook at all.
TEST_F(Ornaments, ClockwiseInputIsTurnedAndDegenerateDropped) {
    hb_triangle(Vector2{0, 0}, Vector2{10, 0}, Vector2{0, 10}, BAR);  // clockwise on screen
    hb_triangle(Vector2{0, 0}, Vector2{5, 5}, Vector2{10, 10}, BAR);  // a line
    ASSERT_EQ(g_tris.size(), 1u);
    EXPECT_LT(cross(g_tris[0]), 0);
}

TEST_F(Ornaments, PerimeterPositions) {
    struct Case {
        float s, x, y;
    } cases[] = {{0, 50, 40}, {0.25f, 60, 50}, {0.5f, 50, 60}, {0.75f, 40, 50}, {1, 50, 40}, {0.125f, 55, 45}, {0.875f, 45, 45}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s);
        Vector2 p = diamond_point(50, 50, 10, c.s);
        EXPECT_NEAR(p.x, c.x, 1e-4);
        EXPECT_NEAR(p.y, c.y, 1e-4);
    }
}

// Fill 0.25 stops at the right vertex, so no outer-fill vertex goes below y 50. Fill 3 must give
// the same extents as 1.
TEST_F(Ornaments, GaugeFillCoversTheSidesUpToItsPosition) {
    struct Case {
        float fill;
        float min_x, max_x;  // extent of the filled pieces around x = 50, r = 30
        float max_y;
    } cases[] = {
        {0.5f, 50, 78.5f, 78.5f},   // top-right and bottom-right sides
        {0.25f, 50, 78.5f, 50},     // top-right side only
        {1, 21.5f, 78.5f, 78.5f},   // all round
        {3, 21.5f, 78.5f, 78.5f},   // limited to 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fill);
        g_tris.clear();
        frame_diamond(50, 50, 30, c.fill, 0);
        auto outer = of(OUTER_FILL), inner = of(INNER_FILL);
        ASSERT_FALSE(outer.empty());
        ASSERT_FALSE(inner.empty());
        float lo, hi;
        x_range(outer, &lo, &hi);
        EXPECT_NEAR(lo, c.min_x, 1e-3);
        EXPECT_NEAR(hi, c.max_x, 1e-3);
        float ymax = -1e9f;
        for (const Tri& t : outer) ymax = std::fmax(ymax, std::fmax(t.a.y, std::fmax(t.b.y, t.c.y)));
        EXPECT_NEAR(ymax, c.max_y, 1e-3);
    }
    g_tris.clear();
    // A negative fill draws no outer fill at all.
    frame_diamond(50, 50, 30, -1, 0);
    EXPECT_TRUE(of(OUTER_FILL).empty());
}

// Half: the fill position is 10 + 0.5·180 = 100, and the solid part ends 18 px earlier at 82.
// Reverse quarter: the fill starts at 190 − 0.25·180 = 145, and the solid part starts 18 px later
// at 163.
TEST_F(Ornaments, BarFillTable) {
    // A bar from x 10 to 190 (180 px), 14 high: bevel 6.3 px.
    const Color upper = hudbar_shade(BAR, 1.12f, 1), lower = hudbar_shade(BAR, 0.8f, 1);
    struct Case {
        const char* name;
        float f;
        bool reverse;
        bool filled;
        float lo, hi;  // x extent of the solid fill
    } cases[] = {
        {"negative: frame only", -1, false, false, 0, 0},
        {"0.004: frame only", 0.004f, false, false, 0, 0},
        {"NaN: frame only", NAN, false, false, 0, 0},
        {"full: both tips, no soft edge", 1, false, true, 10, 190},
        {"over-full is full", 2, false, true, 10, 190},
        {"half: solid up to 18 px before the fill position", 0.5f, false, true, 10, 100 - 18},
        {"reverse quarter: right quarter", 0.25f, true, true, 190 - 45 + 18, 190},
        {"reverse full", 1, true, true, 10, 190},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_tris.clear();
        BeginDrawing();
        bar(10, 190, 40, 14, c.f, c.reverse, BAR);
        EndDrawing();
        auto up = of(upper), lowr = of(lower);
        // The frame contributes 12 triangles whatever the fill, even NaN. Everything else must be
        // one of the two shades.
        EXPECT_EQ(g_tris.size() - up.size() - lowr.size(), 12u);  // three hexagons of four triangles
        // Negative, NaN and tiny fills such as 0.004 draw only the frame, with no shaded
        // triangles.
        if (!c.filled) {
            EXPECT_TRUE(up.empty());
            EXPECT_TRUE(lowr.empty());
            continue;
        }
        ASSERT_FALSE(up.empty());
        ASSERT_FALSE(lowr.empty());
        float lo, hi;
        x_range(up, &lo, &hi);
        EXPECT_NEAR(lo, c.lo, 1e-3);
        EXPECT_NEAR(hi, c.hi, 1e-3);
        // Upper shade above the stem line, lower below it, inside the bar.
        for (const Tri& t : up)
            for (Vector2 v : {t.a, t.b, t.c}) EXPECT_TRUE(v.y >= 40 && v.y <= 47) << v.y;
        for (const Tri& t : lowr)
            for (Vector2 v : {t.a, t.b, t.c}) EXPECT_TRUE(v.y >= 47 && v.y <= 53) << v.y;
    }
}

// Worked case: 200·1.4 = 280 clamps to 255. 100·1.4 gives 140, and the alpha 255·0.22 = 56.1 gives
// 56. Third case: 100·0.45 = 45 and 200·0.38 = 76.
TEST_F(Ornaments, ShadesClampAt255) {
    struct Case {
        Color in;
        float k, ka;
        Color out;
    } cases[] = {
        {{200, 100, 50, 255}, 1.4f, 0.22f, {255, 140, 70, 56}},
        {{250, 250, 250, 255}, 1.12f, 1, {255, 255, 255, 255}},
        {{100, 60, 20, 200}, 0.45f, 0.38f, {45, 27, 9, 76}},
        {{10, 20, 30, 255}, 0.8f, 1, {8, 16, 24, 255}},
    };
    for (const auto& c : cases) {
        Color o = hudbar_shade(c.in, c.k, c.ka);
        EXPECT_TRUE(same(o, c.out)) << (int)o.r << " " << (int)o.g << " " << (int)o.b << " " << (int)o.a;
    }
    // The bright bar colour's upper shade in a real bar is clamped, not wrapped.
    g_tris.clear();
    // Each channel times 1.12 exceeds 255 (250 → 280, 240 → 268.8, 230 → 257.6). So the upper
    // shade must come out pure white.
    bar(10, 190, 40, 14, 1, false, Color{250, 240, 230, 255});
    EXPECT_FALSE(of(Color{255, 255, 255, 255}).empty());
}

// With the switch on, hudbar_top(720) is 584. With it off, the top is the screen height itself.
// Only non-fatal EXPECTs precede the restore, so g_hudbar is always set back to 1 for later tests.
TEST_F(Ornaments, BottomBarHeightFollowsTheSwitch) {
    EXPECT_EQ(g_hudbar, 1);  // shown unless turned off
    EXPECT_EQ(sizeof g_hudbar, 1u);
    EXPECT_FLOAT_EQ(hudbar_top(720), 584);
    g_hudbar = 0;
    EXPECT_FLOAT_EQ(hudbar_top(720), 720);
    g_hudbar = 1;
}

TEST_F(Ornaments, InscriptionPathAndLetters) {
    // The path runs from (10,20) to (40,60). Distance 25 is the midpoint (25,40), and the unit
    // direction is (30,40)/50 = (0.6,0.8).
    OgPath p = {{10, 20}, {40, 60}};  // length 50
    Vector2 dir;
    Vector2 q = og_at(&p, 25, &dir);
    EXPECT_NEAR(q.x, 25, 1e-4);
    EXPECT_NEAR(q.y, 40, 1e-4);
    EXPECT_NEAR(dir.x, 0.6f, 1e-5);
    EXPECT_NEAR(dir.y, 0.8f, 1e-5);
    int strokes = 0;
    // The stroke counts of all VIRELDA letters must add up to 22.
    for (const OghamLetter& l : VIRELDA) strokes += l.strokes;
    EXPECT_EQ(strokes, 22);
}

// Draws the emblem at (100,70), size 32, over white. It then reads pixels back from the screen and
// checks the colour within a tolerance per probe.
TEST_F(Ornaments, EmblemAsDrawn) {
    ASSERT_TRUE(IsWindowReady());
    BeginDrawing();
    ClearBackground(Color{255, 255, 255, 255});
    hud_emblem(100, 70, 32);
    EndDrawing();
    // The framebuffer is read after EndDrawing, so the image holds the finished frame. The copy
    // must be released with UnloadImage at the end.
    Image img = LoadImageFromScreen();
    ASSERT_NE(img.data, nullptr);
    struct Probe {
        const char* what;
        int x, y;
        Color want;
        int tol;
    } probes[] = {
        {"triskele centre in gold", 100, 71, {226, 182, 82, 255}, 12},
        // Track over the body: (6,30,34) at 230/255 over (20,24,22) at 245/255 over white.
        {"ring track", 100, 70 + 27, {7, 30, 33, 255}, 8},
        {"corner outside the diamond", 100 + 25, 70 + 25, {255, 255, 255, 255}, 0},
    };
    for (const auto& p : probes) {
        SCOPED_TRACE(p.what);
        Color c = GetImageColor(img, p.x, p.y);
        EXPECT_NEAR(c.r, p.want.r, p.tol);
        EXPECT_NEAR(c.g, p.want.g, p.tol);
        EXPECT_NEAR(c.b, p.want.b, p.tol);
    }
    UnloadImage(img);
}

}  // namespace
