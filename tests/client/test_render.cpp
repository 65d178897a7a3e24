// The renderer without GL: the sky and light for a time of day, the camera's
// screen projection, the submission limits and the quality levels with
// their file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/cbase.h"
#include "client/geo.h"
#include "client/render.h"
#include "client/settings.h"
#include "platform/mesh.h"

namespace {

struct Headless : ::testing::Environment {
    void SetUp() override { SetHeadlessMode(true); }
};
const auto *g_env = ::testing::AddGlobalTestEnvironment(new Headless);

void expect_v3(Vector3 got, Vector3 want, float tol, const char *what)
{
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
}

// The day on the morning side whose sun height is h (the height rises
// monotonically from midnight to noon).
float day_for_height(float h)
{
    float lo = 0.0f, hi = 0.5f;
    for (int i = 0; i < 60; i++) {
        float mid = 0.5f * (lo + hi);
        if (sky_at(mid).sun_h < h) lo = mid;
        else hi = mid;
    }
    return 0.5f * (lo + hi);
}

struct Key {
    float h;
    const char *top, *horizon, *hemi_sky, *hemi_ground;
    float ambient;
    const char *light;
    float intensity;
};
const Key KEY_ROWS[] = {
    {-0.2f, "#0b1430", "#202c4c", "#3e4e80", "#141c14", 0.23f, "#8aa6ff", 0.26f},
    {-0.05f, "#283a6c", "#b8706a", "#8a7aa0", "#26341e", 0.8f, "#ff9a60", 0.0f},
    {0.08f, "#5684c8", "#f2b080", "#e0c8b0", "#4a6a30", 1.15f, "#ffad6a", 1.6f},
    {0.3f, "#5aa7e3", "#d8eef8", "#d4ebff", "#5a7a35", 1.65f, "#fff0d8", 2.7f},
};

TEST(SkyAt, KeyframeHeightsGiveTheirColoursExactly)
{
    for (const Key &k : KEY_ROWS) {
        SkyState s = sky_at(day_for_height(k.h));
        ASSERT_NEAR(s.sun_h, k.h, 1e-5f);
        const float tol = 2e-3f;
        expect_v3(s.top, hexlin(k.top), tol, k.top);
        expect_v3(s.bottom, hexlin(k.horizon), tol, k.horizon);
        expect_v3(s.hemi_sky, v3_scale(hexlin(k.hemi_sky), k.ambient), tol, k.hemi_sky);
        expect_v3(s.hemi_ground, v3_scale(hexlin(k.hemi_ground), k.ambient), tol, k.hemi_ground);
        expect_v3(s.sun_col, v3_scale(hexlin(k.light), k.intensity), 2e-2f, k.light);
    }
}

TEST(SkyAt, BetweenKeyframesEverythingMixesLinearly)
{
    // Halfway between the 0.08 and 0.3 keyframes.
    SkyState s = sky_at(day_for_height(0.19f));
    const Key &a = KEY_ROWS[2], &b = KEY_ROWS[3];
    expect_v3(s.top, v3_lerp(hexlin(a.top), hexlin(b.top), 0.5f), 2e-3f, "top");
    expect_v3(s.bottom, v3_lerp(hexlin(a.horizon), hexlin(b.horizon), 0.5f), 2e-3f, "horizon");
    float amb = 0.5f * (a.ambient + b.ambient), k = 0.5f * (a.intensity + b.intensity);
    expect_v3(s.hemi_sky, v3_scale(v3_lerp(hexlin(a.hemi_sky), hexlin(b.hemi_sky), 0.5f), amb), 3e-3f, "hemi");
    expect_v3(s.sun_col, v3_scale(v3_lerp(hexlin(a.light), hexlin(b.light), 0.5f), k), 1e-2f, "light");
}

TEST(SkyAt, NoonAndMidnight)
{
    SkyState noon = sky_at(0.5f);
    EXPECT_NEAR(noon.sun_h, 0.9037f, 1e-3f);
    expect_v3(noon.top, hexlin("#5aa7e3"), 1e-5f, "noon top");
    expect_v3(noon.light_dir, noon.sun_dir, 1e-5f, "noon light is the sun");
    EXPECT_GT(noon.sun_dir.z, 0.0f);

    SkyState night = sky_at(0.0f);
    EXPECT_NEAR(night.sun_h, -0.9037f, 1e-3f);
    expect_v3(night.light_dir, night.moon_dir, 1e-5f, "night light is the moon");
    EXPECT_GT(night.moon_dir.y, 0.8f);
    // Bluish moonlight at about 0.24.
    Vector3 moon = hexlin("#8aa6ff");
    EXPECT_NEAR(night.sun_col.z / moon.z, 0.24f, 0.005f);
    EXPECT_GT(night.sun_col.z, night.sun_col.x);
    // Midnight is the same at both ends of the day.
    expect_v3(sky_at(1.0f).top, night.top, 1e-5f, "day 1");
}

TEST(SkyAt, LightSwitchesToTheSunAtMinusFiveHundredthsWithoutAJump)
{
    float d = day_for_height(-0.05f);
    SkyState below = sky_at(d - 5e-5f), above = sky_at(d + 5e-5f);
    ASSERT_LT(below.sun_h, -0.05f);
    ASSERT_GT(above.sun_h, -0.05f);
    // Before the switch the moon lights, after it the sun (both lifted to
    // at least ~4.6 degrees); at the switch the light has no strength.
    EXPECT_GT(v3_dot(below.light_dir, v3_norm(v3(below.moon_dir.x, 0.08f, below.moon_dir.z))), 0.99f);
    EXPECT_GT(v3_dot(above.light_dir, v3_norm(v3(above.sun_dir.x, 0.08f, above.sun_dir.z))), 0.99f);
    EXPECT_LT(v3_len(below.sun_col), 0.01f);
    EXPECT_LT(v3_len(above.sun_col), 0.01f);
}

TEST(SkyAt, ShadowLightNeverComesFromBelowAboutFourPointSixDegrees)
{
    for (int i = 0; i <= 100; i++) {
        SkyState s = sky_at(i / 100.0f);
        EXPECT_GE(s.light_dir.y, 0.0795f) << "day " << i / 100.0f;
        EXPECT_NEAR(v3_len(s.light_dir), 1.0f, 1e-5f);
    }
}

RenderView view_at(Vector3 pos, Vector3 target)
{
    RenderView v = {};
    v.cam_pos = pos;
    v.cam_target = target;
    v.fovy = 55;
    return v;
}

TEST(RenderProject, TargetAtCentreRightIsRightAndBehindIsNotVisible)
{
    RenderView v = view_at(v3(3, 8, 12), v3(-1, 1, -2));
    render_begin();
    render_frame(&v, 960, 540);
    bool vis = false;
    Vector2 c = render_project(v.cam_target, 960, 540, &vis);
    EXPECT_TRUE(vis);
    EXPECT_NEAR(c.x, 480.0f, 0.05f);
    EXPECT_NEAR(c.y, 270.0f, 0.05f);

    // The camera looks roughly along -z: +x is to the right, +y up.
    Vector2 r = render_project(v3(0, 1, -2), 960, 540, &vis);
    EXPECT_GT(r.x, 480.0f);
    Vector2 u = render_project(v3(-1, 3, -2), 960, 540, &vis);
    EXPECT_LT(u.y, 270.0f);

    Vector3 fwd = v3_norm(v3_sub(v.cam_target, v.cam_pos));
    render_project(v3_sub(v.cam_pos, v3_scale(fwd, 5)), 960, 540, &vis);
    EXPECT_FALSE(vis);
    // Beside the camera, on its own plane: not visible either.
    render_project(v.cam_pos, 960, 540, &vis);
    EXPECT_FALSE(vis);
}

class Submission : public ::testing::Test {
protected:
    void SetUp() override
    {
        Geo g = {};
        part_hex(&g, prim_box(1, 1, 1), "#808080", v3(0, 0, 0), v3(0, 0, 0), v3(1, 1, 1), 0.0f);
        box = geo_mesh(&g);
    }
    void TearDown() override { UnloadMesh(&box); }
    Mesh box = {};
};

TEST_F(Submission, ItemsBeyond8192AreDropped)
{
    render_begin();
    for (int i = 0; i < RENDER_MAX_ITEMS + 1; i++)
        render_item(&box, m4_translate((float)i, 0, 0), RF_SHADOW, Color{1, 2, 3, 4});
    ASSERT_EQ(render_item_count(), 8192);
    const RenderItem *last = &render_items()[8191];
    EXPECT_EQ(last->transform.m12, 8191.0f);
    EXPECT_EQ(last->flags, RF_SHADOW);
    EXPECT_EQ(last->colour.a, 4);
    render_begin();
    EXPECT_EQ(render_item_count(), 0);
}

TEST_F(Submission, BatchesBeyond96AreDropped)
{
    static Matrix one[1] = {};
    render_begin();
    for (int i = 0; i < RENDER_MAX_BATCHES + 1; i++) render_batch(&box, one, i + 1, RF_GRASS);
    ASSERT_EQ(render_batch_count(), 96);
    EXPECT_EQ(render_batches()[95].count, 96);
}

TEST_F(Submission, NullEmptyAndNotUploadedMeshesAndEmptyBatchesAreSkipped)
{
    static Matrix one[1] = {};
    Mesh empty = box;
    empty.vertexCount = 0;
    Mesh not_uploaded = box;
    not_uploaded.vaoId = 0;
    render_begin();
    render_item(nullptr, m4_identity(), 0, WHITE);
    render_item(&empty, m4_identity(), 0, WHITE);
    render_item(&not_uploaded, m4_identity(), 0, WHITE);
    render_batch(nullptr, one, 1, 0);
    render_batch(&empty, one, 1, 0);
    render_batch(&not_uploaded, one, 1, 0);
    render_batch(&box, one, 0, 0);
    render_batch(&box, one, -3, 0);
    render_batch(&box, nullptr, 1, 0);
    EXPECT_EQ(render_item_count(), 0);
    EXPECT_EQ(render_batch_count(), 0);
    render_item(&box, m4_identity(), 0, WHITE);
    render_batch(&box, one, 1, 0);
    EXPECT_EQ(render_item_count(), 1);
    EXPECT_EQ(render_batch_count(), 1);
}

TEST(RenderQualityLevels, ParametersAndNames)
{
    // The three full levels have none of the cheap level's cuts: their
    // fog, shadow area and filtering are the full look's.
    struct Row {
        int level;
        const char *name;
        int shadow;
        float density, dist;
        bool cuts;
    } rows[] = {{QUALITY_HIGH, "high", 2048, 1.0f, 1.0f, false},
                {QUALITY_MEDIUM, "medium", 1024, 0.75f, 0.8f, false},
                {QUALITY_LOW, "low", 1024, 0.5f, 0.6f, false},
                {QUALITY_LOWEST, "lowest", 1024, 0.05f, 0.35f, true}};
    for (const Row &r : rows) {
        RenderQuality q = render_quality_of(r.level);
        EXPECT_EQ(q.level, r.level);
        EXPECT_EQ(q.shadow_size, r.shadow);
        EXPECT_FLOAT_EQ(q.cover_density, r.density);
        EXPECT_FLOAT_EQ(q.distance_scale, r.dist);
        EXPECT_STREQ(render_quality_name(r.level), r.name);
        EXPECT_EQ(render_quality_parse(r.name), r.level);
        EXPECT_EQ(q.cover_full > 0.0f, r.cuts) << r.name;
        EXPECT_EQ(q.tree_reach > 0.0f, r.cuts) << r.name;
        EXPECT_EQ(q.fog_far > 0.0f, r.cuts) << r.name;
        EXPECT_EQ(q.shadow_extent > 0.0f, r.cuts) << r.name;
        EXPECT_EQ(q.shadow_pcf, r.cuts ? 0 : 1) << r.name;
        EXPECT_EQ(q.render_scale < 1.0f, r.cuts) << r.name;
        EXPECT_GE(q.render_scale, 0.5f) << r.name << ": still reads as the game";
    }
    // Where the cheap level stops drawing trees, its fog has hidden them,
    // and its dense cover reaches past the step at which the lists follow
    // the player.
    RenderQuality c = render_quality_of(QUALITY_LOWEST);
    EXPECT_LT(c.fog_near, c.fog_far);
    EXPECT_LE(c.fog_far, c.tree_reach + 10.0f);
    EXPECT_GT(c.tree_reach, 70.0f * c.distance_scale);
    EXPECT_EQ(render_quality_of(7).level, QUALITY_HIGH);
    EXPECT_EQ(render_quality_parse(" low\n"), QUALITY_LOW);
    for (const char *bad : {"", "ultra", "High", "low low", "medium2", "hi"})
        EXPECT_EQ(render_quality_parse(bad), -1) << bad;
}

// The shadow light's projection is moved by whole texels only: a fixed
// world point keeps its place within its texel wherever the focus stands,
// so shadow edges do not crawl while the player walks.
TEST(ShadowMap, LightProjectionKeepsWorldPointsOnTheirTexels)
{
    for (int level : {QUALITY_HIGH, QUALITY_LOWEST}) {
        render_set_quality(level);
        int size = render_quality().shadow_size;
        RenderView v = {};
        v.day = 0.4f;  // a low, slanted sun
        const Vector3 point = v3(3.3f, 1.7f, -2.1f);
        auto texel_frac = [&](Vector3 focus, float *fx, float *fy) {
            v.focus = focus;
            Matrix vp = render_light_view_proj(&v);
            Vector4 c = MatrixTransform4(vp, point);
            float tx = (c.x / c.w * 0.5f + 0.5f) * (float)size, ty = (c.y / c.w * 0.5f + 0.5f) * (float)size;
            *fx = tx - floorf(tx);
            *fy = ty - floorf(ty);
        };
        float fx0, fy0;
        texel_frac(v3(0, 0, 0), &fx0, &fy0);
        const Vector3 steps[] = {{0.013f, 0, 0}, {0.4f, 0.1f, -0.27f}, {-7.31f, 0.5f, 2.05f}, {0, 0, 0.0071f}};
        for (Vector3 s : steps) {
            float fx, fy;
            texel_frac(s, &fx, &fy);
            // Within float rounding of the same spot in the texel (a texel
            // is 1/size of the map; 0.02 of one is far below a visible step).
            EXPECT_NEAR(fmodf(fx - fx0 + 1.5f, 1.0f), 0.5f, 0.02f) << "level " << level << " step " << s.x;
            EXPECT_NEAR(fmodf(fy - fy0 + 1.5f, 1.0f), 0.5f, 0.02f) << "level " << level << " step " << s.x;
        }
    }
    render_set_quality(QUALITY_HIGH);
}

// Culling by bounding sphere: an item is left out only when its whole
// mesh lies outside the clip volume; a mesh whose vertices change is
// measured anew.
TEST(Culling, ItemsWhollyOutsideTheViewAreLeftOutAndNothingElse)
{
    static Mesh box = [] {
        Geo g = {};
        part_hex(&g, prim_box(2, 2, 2), "#808080", v3(0, 0, 0), v3(0, 0, 0), v3(1, 1, 1), 0.0f);
        return geo_mesh(&g);
    }();
    RenderView v = {};
    v.cam_pos = v3(0, 0, 10);
    v.cam_target = v3(0, 0, 0);
    v.fovy = 55;
    v.day = 0.5f;
    render_frame(&v, 320, 180);  // headless: only the camera matrices
    Matrix vp = render_view_proj();
    struct Case {
        const char *what;
        M4 at;
        bool shown;
    } cases[] = {
        {"in front", m4_translate(0, 0, 0), true},
        {"behind the camera", m4_translate(0, 0, 20), false},
        {"far off to the side", m4_translate(60, 0, 0), false},
        {"straddling the edge of the view", m4_translate(5.4f, 0, 0), true},
        {"past the far plane", m4_translate(0, 0, -2100), false},
        {"off to the side but scaled into the view", m4_compose(v3(30, 0, 0), v3(0, 0, 0), v3(20, 20, 20)), true},
    };
    for (const Case &c : cases) {
        RenderItem it = {&box, m4_to_rl(c.at), 0, WHITE};
        EXPECT_EQ(render_item_in_view(&it, vp), c.shown) << c.what;
    }
    // A skinned figure rewrites its vertices in world space: the old bound
    // must not hide it where it has gone.
    static float moved[36 * 3];
    ASSERT_LE(box.vertexCount, 36);
    Mesh figure = box;
    figure.vertices = moved;
    for (int i = 0; i < box.vertexCount * 3; i++) moved[i] = box.vertices[i] + (i % 3 == 0 ? 60.0f : 0.0f);
    RenderItem it = {&figure, m4_to_rl(m4_identity()), 0, WHITE};
    EXPECT_FALSE(render_item_in_view(&it, vp)) << "figure off to the side";
    for (int i = 0; i < box.vertexCount * 3; i++) moved[i] = box.vertices[i];
    EXPECT_TRUE(render_item_in_view(&it, vp)) << "figure back in front";
    // Without vertices nothing is known: drawn.
    Mesh bare = box;
    bare.vertices = nullptr;
    RenderItem b = {&bare, m4_to_rl(m4_translate(0, 0, 20)), 0, WHITE};
    EXPECT_TRUE(render_item_in_view(&b, vp));
}

class QualityFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/render_quality_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        home = tmpl;
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        render_set_quality(QUALITY_HIGH);
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + home + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
        unsetenv("XDG_CONFIG_HOME");
        render_set_quality(QUALITY_HIGH);
    }
    std::string file() const { return std::string(settings_dir()) + "/" RENDER_QUALITY_FILE; }
    std::string home;
};

TEST_F(QualityFile, SavedLevelLoadsBackAndClientCfgIsNotTouched)
{
    EXPECT_EQ(render_quality_load(), QUALITY_HIGH);  // no file yet
    render_set_quality(QUALITY_MEDIUM);
    ASSERT_TRUE(render_quality_save());
    render_set_quality(QUALITY_HIGH);
    EXPECT_EQ(render_quality_load(), QUALITY_MEDIUM);
    EXPECT_EQ(render_quality().level, QUALITY_MEDIUM);
    struct stat st;
    EXPECT_NE(stat((std::string(settings_dir()) + "/client.cfg").c_str(), &st), 0);
}

TEST_F(QualityFile, UnreadableContentFallsBackToHigh)
{
    FILE *f = fopen(file().c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("quality=low\n", f);
    fclose(f);
    render_set_quality(QUALITY_LOW);
    EXPECT_EQ(render_quality_load(), QUALITY_HIGH);
    EXPECT_EQ(render_quality().level, QUALITY_HIGH);
}

}  // namespace
