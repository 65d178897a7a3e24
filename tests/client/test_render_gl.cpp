// The renderer on a real GL 3.3 context (an offscreen window): every program
// builds, the shadow target is complete, and pixel probes on rendered
// frames check shadows, sky, fog, overlays and instanced placement.
//
// With VIRELDA_RENDER_PNG set to a folder, every probed frame is also
// written there as a PNG to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/cbase.h"
#include "client/geo.h"
#include "client/render.h"
#include "platform/gfx.h"
#include "platform/gfx3d.h"

namespace {

const int W = 320, H = 180;

Mesh g_ground, g_box, g_wall, g_marker;

Mesh coloured_box(float w, float h, float d, const char *hex, float y0)
{
    Geo g = {};
    part_hex(&g, prim_box(w, h, d), hex, v3(0, y0 + h / 2, 0), v3(0, 0, 0), v3(1, 1, 1), 0.0f);
    return geo_mesh(&g);
}

class RenderGL : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SetTraceLogLevel(LOG_WARNING);
        SetConfigFlags(FLAG_WINDOW_HIDDEN);
        InitWindow(W, H, "render test");
        if (!IsWindowReady()) return;
        g_init_ok = render_init();
        g_ground = coloured_box(400, 0.2f, 400, "#7a9a50", -0.2f);
        g_box = coloured_box(2, 4, 2, "#b0a090", 0);
        g_wall = coloured_box(6, 6, 0.4f, "#8a6a4a", 0);
        g_marker = coloured_box(1, 1, 1, "#ffffff", -0.5f);
    }
    static void TearDownTestSuite() { CloseWindow(); }
    void SetUp() override { ASSERT_TRUE(IsWindowReady()) << "no window with a GL 3.3 core context"; }
    static int g_init_ok;
};
int RenderGL::g_init_ok = 0;

RenderView base_view(float day)
{
    RenderView v = {};
    v.cam_pos = v3(0, 14, 16);
    v.cam_target = v3(0, 0, -2);
    v.fovy = 55;
    v.day = day;
    v.focus = v3(0, 0, 0);
    for (int i = 0; i < RENDER_FIRES; i++) v.fire_pos[i] = v3(0, -100, 0);
    return v;
}

// Renders the queued lists with the view and returns the frame.
Image frame(const RenderView *v, const char *name)
{
    BeginDrawing();
    ClearBackground(BLACK);
    render_frame(v, W, H);
    EndDrawing();
    Image im = LoadImageFromScreen();
    const char *dir = getenv("VIRELDA_RENDER_PNG");
    if (dir && dir[0]) {
        char path[512];
        snprintf(path, sizeof path, "%s/%s.png", dir, name);
        ExportImage(im, path);
    }
    return im;
}

Color at(const Image &im, Vector2 p) { return GetImageColor(im, (int)lroundf(p.x), (int)lroundf(p.y)); }
Color at_world(const Image &im, Vector3 p)
{
    bool vis = false;
    Vector2 s = render_project(p, W, H, &vis);
    EXPECT_TRUE(vis);
    return at(im, s);
}
int luma(Color c) { return c.r * 3 + c.g * 6 + c.b; }
int dist(Color a, Color b) { return abs(a.r - b.r) + abs(a.g - b.g) + abs(a.b - b.b); }

M4 at_pos(float x, float y, float z) { return m4_translate(x, y, z); }

TEST_F(RenderGL, EveryProgramBuildsAndTheShadowTargetIsComplete)
{
    EXPECT_EQ(g_init_ok, 1);
    for (int i = 0; i < RENDER_PROGRAMS; i++) EXPECT_NE(render_program(i), 0u) << "program " << i;
    EXPECT_TRUE(render_shadow_complete());
    EXPECT_EQ(render_shadow_size(), 2048);
    // Lower levels shrink the map, never drop it.
    render_set_quality(QUALITY_LOW);
    EXPECT_EQ(render_shadow_size(), 1024);
    EXPECT_TRUE(render_shadow_complete());
    render_set_quality(QUALITY_HIGH);
    EXPECT_EQ(render_shadow_size(), 2048);
    EXPECT_TRUE(render_shadow_complete());
}

TEST_F(RenderGL, NoonShadowOfABoxFallsAwayFromTheSun)
{
    // The noon sun stands high toward +z, so the shadow lies on the -z side;
    // the camera looks from the side to see it.
    RenderView v = base_view(0.5f);
    v.cam_pos = v3(16, 14, 0);
    render_begin();
    render_item(&g_ground, m4_identity(), RF_RECEIVE, WHITE);
    render_item(&g_box, m4_identity(), RF_SHADOW | RF_RECEIVE, WHITE);
    Image im = frame(&v, "noon_shadow");
    Color shaded = at_world(im, v3(0, 0, -2.0f));
    Color open = at_world(im, v3(4, 0, -2.0f));
    Color sunward = at_world(im, v3(0, 0, 2.0f));
    EXPECT_LT(luma(shaded) + 60, luma(open)) << "shadow " << luma(shaded) << " open " << luma(open);
    EXPECT_LT(dist(sunward, open), 12) << "the sunward side is not shaded";
    UnloadImage(im);

    // Without RF_SHADOW the box casts nothing.
    render_begin();
    render_item(&g_ground, m4_identity(), RF_RECEIVE, WHITE);
    render_item(&g_box, m4_identity(), RF_RECEIVE, WHITE);
    im = frame(&v, "noon_no_caster");
    EXPECT_LT(dist(at_world(im, v3(0, 0, -2.0f)), at_world(im, v3(4, 0, -2.0f))), 12);
    UnloadImage(im);
}

TEST_F(RenderGL, NoonSkyIsBrighterAndBluerThanNight)
{
    RenderView v = base_view(0.5f);
    v.cam_pos = v3(0, 2, 0);
    v.cam_target = v3(0, 3, -10);
    render_begin();
    Image noon = frame(&v, "sky_noon");
    v.day = 0.0f;
    Image night = frame(&v, "sky_night");
    Color a = GetImageColor(noon, W / 2, H / 4), b = GetImageColor(night, W / 2, H / 4);
    EXPECT_GT(luma(a), luma(b) + 300);
    EXPECT_GT(a.b, a.r);
    EXPECT_GT(a.b, b.b);
    // Toward the zenith the noon sky deepens to its top colour.
    Color up = GetImageColor(noon, W / 2, 2), low = GetImageColor(noon, W / 2, H - 2);
    EXPECT_GT(low.r + low.g, up.r + up.g);
    UnloadImage(noon);
    UnloadImage(night);
}

TEST_F(RenderGL, FogPullsAFarObjectTowardTheHorizonColour)
{
    RenderView v = base_view(0.5f);
    v.cam_pos = v3(0, 3, 0);
    v.cam_target = v3(0, 3, -10);
    render_begin();
    render_item(&g_box, at_pos(-3, 0, -20), RF_RECEIVE, WHITE);
    render_item(&g_box, at_pos(30, -10, -400), RF_RECEIVE, WHITE);
    Image im = frame(&v, "fog");
    SkyState s = sky_at(0.5f);
    Color horizon = lin_color(s.bottom, 1.0f);
    Color near_c = at_world(im, v3(-3, 2, -19));
    Color far_c = at_world(im, v3(30, -8, -399));
    EXPECT_LT(dist(far_c, horizon), 25) << "far box is not fogged";
    EXPECT_GT(dist(near_c, horizon), 100) << "near box is fogged";
    UnloadImage(im);
}

TEST_F(RenderGL, OverlayShowsThroughAWall)
{
    RenderView v = base_view(0.5f);
    v.cam_pos = v3(0, 2, 8);
    v.cam_target = v3(0, 2, 0);
    Color mark = {230, 40, 200, 255};
    Vector3 behind = v3(0, 2, -3);
    for (int overlay = 0; overlay < 2; overlay++) {
        render_begin();
        render_item(&g_wall, at_pos(0, 0, 0), RF_RECEIVE, WHITE);
        render_item(&g_marker, at_pos(behind.x, behind.y, behind.z), overlay ? RF_OVERLAY : RF_UNLIT, mark);
        Image im = frame(&v, overlay ? "overlay" : "overlay_hidden");
        Color c = at_world(im, behind);
        if (overlay) EXPECT_LT(dist(c, mark), 20);
        else EXPECT_GT(dist(c, mark), 150) << "the wall should hide a plain unlit item";
        UnloadImage(im);
    }
}

TEST_F(RenderGL, TransparentItemHidesNothingBehindIt)
{
    RenderView v = base_view(0.5f);
    v.cam_pos = v3(0, 2, 8);
    v.cam_target = v3(0, 2, 0);
    Color glass = {40, 40, 255, 90};
    // The glass comes first in the list and stands in front of the box.
    render_begin();
    M4 pane = m4_compose(v3(0, 2, 3), v3(0, 0, 0), v3(6, 6, 0.2f));
    render_item(&g_marker, pane, RF_TRANSPARENT, glass);
    render_item(&g_box, at_pos(0, 0, 0), RF_RECEIVE, WHITE);
    Image with = frame(&v, "transparent");
    render_begin();
    render_item(&g_box, at_pos(0, 0, 0), RF_RECEIVE, WHITE);
    Image without = frame(&v, "transparent_none");
    Color a = at_world(with, v3(0, 2, 1)), b = at_world(without, v3(0, 2, 1));
    // Tinted blue but still the box behind, not the glass alone.
    EXPECT_GT(a.b, b.b - 5);
    EXPECT_LT(dist(a, b), 200);
    EXPECT_GT(dist(a, b), 10);
    EXPECT_LT(dist(a, Color{40, 40, 255, 255}), dist(b, Color{40, 40, 255, 255}));
    UnloadImage(with);
    UnloadImage(without);
}

TEST_F(RenderGL, InstancedBatchLandsWhereProjectionSays)
{
    RenderView v = base_view(0.5f);
    static Matrix at_m[3];
    const Vector3 spots[3] = {v3(-6, 0, -4), v3(0, 0, 2), v3(5, 0, -8)};
    for (int i = 0; i < 3; i++) at_m[i] = m4_to_rl(at_pos(spots[i].x, spots[i].y, spots[i].z));
    render_begin();
    render_item(&g_ground, m4_identity(), RF_RECEIVE, WHITE);
    Image bare = frame(&v, "batch_none");
    render_begin();
    render_item(&g_ground, m4_identity(), RF_RECEIVE, WHITE);
    render_batch(&g_box, at_m, 3, RF_SHADOW);
    Image im = frame(&v, "batch");
    for (int i = 0; i < 3; i++) {
        Vector3 top = v3(spots[i].x, 4.0f, spots[i].z);
        EXPECT_GT(dist(at_world(im, top), at_world(bare, top)), 40) << "instance " << i;
    }
    // Halfway between two instances the ground is untouched.
    Vector3 gap = v3(-3, 0, 6);
    EXPECT_LT(dist(at_world(im, gap), at_world(bare, gap)), 12);
    UnloadImage(bare);
    UnloadImage(im);
}

TEST_F(RenderGL, FireLightWarmsGroundWithinItsReachOnly)
{
    RenderView v = base_view(0.0f);
    v.cam_pos = v3(0, 30, 20);
    v.cam_target = v3(0, 0, 0);
    render_begin();
    render_item(&g_ground, m4_identity(), RF_RECEIVE, WHITE);
    Image dark = frame(&v, "fire_none");
    v.fire_pos[0] = v3(0, 1, 0);
    v.fire_k[0] = 9;
    Image lit = frame(&v, "fire");
    Color a = at_world(lit, v3(2, 0, 0)), b = at_world(dark, v3(2, 0, 0));
    EXPECT_GT(a.r, b.r + 30);
    EXPECT_GT(a.r - b.r, a.b - b.b);
    // 17 m away the fire adds nothing.
    EXPECT_LT(dist(at_world(lit, v3(-17, 0, 0)), at_world(dark, v3(-17, 0, 0))), 3);
    UnloadImage(dark);
    UnloadImage(lit);
}

TEST_F(RenderGL, DollModeRendersIntoATransparentTexture)
{
    RenderTexture rt = LoadRenderTexture(64, 64);
    ASSERT_TRUE(IsRenderTextureValid(rt));
    RenderView v = base_view(0.5f);
    v.doll = true;
    v.cam_pos = v3(0, 2, 7);
    v.cam_target = v3(0, 2, 0);
    v.target = &rt;
    render_begin();
    render_item(&g_box, m4_identity(), RF_SHADOW | RF_RECEIVE, WHITE);
    BeginDrawing();
    ClearBackground(BLACK);
    render_frame(&v, 64, 64);
    // Show the texture on the frame to read it back.
    DrawTexture(rt.texture, 0, 0, WHITE);
    EndDrawing();
    Image im = LoadImageFromScreen();
    // Outside the box the texture stays see-through (black frame shows);
    // the box itself is drawn.
    EXPECT_LT(luma(GetImageColor(im, 2, 2)), 20);
    EXPECT_GT(luma(GetImageColor(im, 32, 40)), 200);
    UnloadImage(im);
    UnloadRenderTexture(rt);
}

}  // namespace

namespace {

// 2D drawing and a mesh upload between 3D frames change GL state behind the
// renderer's back; the next frame must come out as if they had not happened.
TEST_F(RenderGL, TwoDDrawingAndUploadsBetweenFramesLeaveThe3DAsItWas)
{
    RenderView v = base_view(0.5f);
    auto scene = [] {
        render_begin();
        render_item(&g_ground, m4_identity(), RF_RECEIVE, WHITE);
        render_item(&g_box, at_pos(0, 0, 0), RF_SHADOW | RF_RECEIVE, Color{200, 120, 90, 255});
        render_item(&g_marker, at_pos(4, 1, 0), RF_UNLIT, Color{30, 200, 60, 255});
    };
    scene();
    Image plain = frame(&v, "state_plain");
    // Now with a 2D panel drawn first in the frame, a new mesh uploaded
    // after the lists were made, and a panel over part of the picture.
    scene();
    BeginDrawing();
    ClearBackground(BLACK);
    DrawRectangle(0, 0, 40, 40, Color{255, 0, 255, 255});
    Mesh extra = coloured_box(1, 1, 1, "#123456", 0);
    render_frame(&v, W, H);
    DrawRectangle(W - 40, H - 40, 40, 40, Color{0, 255, 255, 255});
    EndDrawing();
    Image mixed = LoadImageFromScreen();
    int worst = 0;
    for (int y = 50; y < H - 50; y += 7)
        for (int x = 50; x < W - 50; x += 7) worst = std::max(worst, dist(GetImageColor(plain, x, y), GetImageColor(mixed, x, y)));
    EXPECT_LE(worst, 2);
    UnloadMesh(&extra);
    UnloadImage(plain);
    UnloadImage(mixed);
}

// A caster outside the camera's view is not drawn there but still throws
// its shadow into the view; an item outside both is drawn in neither pass.
TEST_F(RenderGL, CullingKeepsShadowsOfCastersOutsideTheView)
{
    RenderView v = base_view(0.3f);  // morning: long shadows
    SkyState sk = sky_at(0.3f);
    Vector3 toward_sun = v3_norm(v3(sk.light_dir.x, 0, sk.light_dir.z));
    // The camera stands up-sun and looks down-sun; a wall further up-sun,
    // behind the camera, throws its long shadow past the camera's feet.
    v.cam_pos = v3_add(v3_scale(toward_sun, 8.0f), v3(0, 3, 0));
    v.cam_target = v3_scale(toward_sun, -6.0f);
    v.focus = v3(0, 0, 0);
    Vector3 wall_at = v3_scale(toward_sun, 22.0f);
    M4 wall = m4_compose(wall_at, v3(0, atan2f(toward_sun.x, toward_sun.z), 0), v3(1.5f, 1.5f, 1));
    for (int with_wall = 0; with_wall < 2; with_wall++) {
        render_begin();
        render_item(&g_ground, m4_identity(), RF_RECEIVE, WHITE);
        if (with_wall) render_item(&g_wall, wall, RF_SHADOW | RF_RECEIVE, WHITE);
        // Far behind the camera and far outside the light's box.
        render_item(&g_marker, m4_translate(toward_sun.x * 400, 0, toward_sun.z * 400), RF_SHADOW, WHITE);
        Image im = frame(&v, with_wall ? "cull_shadow" : "cull_shadow_none");
        int drawn = -1, casters = -1;
        render_last_draws(&drawn, &casters);
        if (with_wall) {
            bool seen = false;
            Vector2 s = render_project(wall_at, W, H, &seen);
            bool on_screen = seen && s.x >= 0 && s.x < W && s.y >= 0 && s.y < H;
            EXPECT_FALSE(on_screen) << "the wall is meant to stand outside the view";
        }
        EXPECT_EQ(casters, with_wall) << "only the wall is a caster in the light's box";
        EXPECT_EQ(drawn, 1) << "only the ground shows";
        static Image none;
        if (!with_wall) {
            none = im;
            continue;
        }
        // The ground in the middle of the view lies in the wall's shadow.
        Vector3 shade = v3_scale(toward_sun, -2.0f);
        EXPECT_LT(luma(at_world(im, shade)) + 60, luma(at_world(none, shade)));
        UnloadImage(none);
        UnloadImage(im);
    }
}

// The cheapest level draws a smaller frame and stretches it over the
// screen: things stay where the camera puts them, upright, with the sky
// above; only edges soften.
TEST_F(RenderGL, CheapestLevelStretchesItsSmallerFrameUpright)
{
    RenderView v = base_view(0.5f);
    v.cam_pos = v3(0, 3, 12);
    v.cam_target = v3(0, 2, 0);
    Image shots[2];
    for (int i = 0; i < 2; i++) {
        render_set_quality(i == 0 ? QUALITY_HIGH : QUALITY_LOWEST);
        render_begin();
        render_item(&g_ground, m4_identity(), RF_RECEIVE, WHITE);
        render_item(&g_box, at_pos(-3, 0, 0), RF_SHADOW | RF_RECEIVE, Color{200, 40, 40, 255});
        shots[i] = frame(&v, i == 0 ? "scaled_full" : "scaled_lowest");
    }
    render_set_quality(QUALITY_HIGH);
    const Image &full = shots[0], &low = shots[1];
    Color box = at_world(low, v3(-3, 2, 1));
    EXPECT_LT(dist(box, at_world(full, v3(-3, 2, 1))), 40) << "the box where the camera puts it";
    EXPECT_GT(box.r, box.g + 60) << "red";
    // Mirrored across the middle there is no box.
    Color other = at_world(low, v3(3, 2, 1));
    EXPECT_LT(other.r, other.g + 30);
    // Sky on top, ground below, as in the full-size frame.
    EXPECT_LT(dist(GetImageColor(low, W / 2, 3), GetImageColor(full, W / 2, 3)), 30);
    EXPECT_LT(dist(GetImageColor(low, W / 2, H - 3), GetImageColor(full, W / 2, H - 3)), 40);
    EXPECT_GT(GetImageColor(low, W / 2, 3).b, GetImageColor(low, W / 2, H - 3).b + 40);
    UnloadImage(shots[0]);
    UnloadImage(shots[1]);
}

}  // namespace
