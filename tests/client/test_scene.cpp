// Scene assembly checked through the renderer's submission lists, on the
// stand-in server's fixture world in the mesh layer's headless mode:
// structure pieces by build progress, the choice of fire lights, tree level
// of detail by distance, villagers where the world has them, the grass
// lists, highlights and the figure drawing's edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "client/cworld.h"
#include "client/models.h"
#include "client/pmodel.h"
#include "client/render.h"
#include "client/scene.h"
#include "platform/mesh.h"
#include "server/server.h"
#include "tests/support/srv_client.h"

namespace {

// Holds what scene_doll returned during suite setup, before any scene_build had run; it stays -1
// if setup never reached that call, and PreviewNeedsTheOwnModel expects 0.
int g_doll_before_any_frame = -1;

// Gives a fixed camera with yaw and pitch zero, 6 m back from a focus 1.4 m above the hero;
// anim_time follows g_now so animation phases match the clock the frame is built at.
SceneIn camera_in(void)
{
    SceneIn in = {};
    Vector3 me = cw_hero_pos();
    in.cam_yaw = 0.0f;
    in.cam_pitch = 0.0f;
    in.cam_dist = 6.0f;
    in.focus = v3(me.x, me.y + 1.4f, me.z);
    in.anim_time = (float)g_now;
    return in;
}

// The eye scene_build places for camera_in (pitch 0, yaw 0).
Vector3 eye_of(const SceneIn &in) { return v3(in.focus.x, in.focus.y, in.focus.z + in.cam_dist); }

// Builds one frame of 1/30 s at g_now. The render item and batch lists that the helpers below read
// are the ones this call leaves behind.
RenderView build(const SceneIn &in)
{
    RenderView v;
    scene_build(&in, g_now, 1.0f / 30.0f, &v);
    return v;
}

// Counts render items drawn with mesh m whose flags contain every bit of need. With the default
// need 0 any flags match, because x & 0 == 0 equals need.
int items_with(const Mesh *m, uint16_t need = 0)
{
    int n = 0;
    for (int i = 0; i < render_item_count(); i++)
        if (render_items()[i].mesh == m && (render_items()[i].flags & need) == need) n++;
    return n;
}

// Sums the instance counts of every batch that uses mesh m, so a mesh whose instances are spread
// over several batches is counted in full.
int batch_instances(const Mesh *m)
{
    int n = 0;
    for (int i = 0; i < render_batch_count(); i++)
        if (render_batches()[i].mesh == m) n += render_batches()[i].count;
    return n;
}

class Scene : public ::testing::Test {
protected:
    // Headless mode has to be set before any mesh work. Seed 1 makes the world the same on every
    // run. The 2 s run lets snapshots arrive, and models_build needs the world before scene_init.
    // scene_doll is called here, ahead of every scene_build, so its result before the first frame
    // can be checked later.
    static void SetUpTestSuite()
    {
        SetHeadlessMode(true);
        SrvConfig cfg = {};
        cfg.seed = 1;
        cfg.villagers = 8;
        cfg.hares = 4;
        cfg.sheep = 3;
        srv_client_start(cfg, true);
        run(2.0);
        models_build(&W.world);
        scene_init();
        RenderTexture none = {};
        g_doll_before_any_frame = scene_doll(&none, 0.0f);
        run(0.5);
    }
    void SetUp() override
    {
        ASSERT_TRUE(cw_latest() != nullptr);
        // Tests overwrite structure slots and on flags directly; saving them here lets TearDown
        // put the world back for the next test.
        memcpy(saved_structs, W.structs, sizeof saved_structs);
        memcpy(saved_on, W.structs_on, sizeof saved_on);
    }
    void TearDown() override
    {
        memcpy(W.structs, saved_structs, sizeof saved_structs);
        memcpy(W.structs_on, saved_on, sizeof saved_on);
        // Some tests switch the quality level, so every test starts again from high quality.
        render_set_quality(QUALITY_HIGH);
    }
    Structure saved_structs[NET_STRUCTS];
    uint8_t saved_on[NET_STRUCTS];
};

// Only one structure: kind at (x, z) relative to the player.
Structure *only_struct(int kind, float dx, float dz)
{
    // Clearing all on flags leaves slot 0 as the only structure drawn. Zeroing it starts progress,
    // complete and state at 0 before the caller sets them.
    memset(W.structs_on, 0, sizeof W.structs_on);
    Vector3 me = cw_hero_pos();
    Structure *s = &W.structs[0];
    memset(s, 0, sizeof *s);
    s->kind = (uint8_t)kind;
    s->x = me.x + dx;
    s->z = me.z + dz;
    W.structs_on[0] = 1;
    return s;
}

// Tent pieces follow lroundf(tent_n × progress). The fire counts 8 and 4 are 15 × 0.5 = 7.5 and 15
// × 0.26 = 3.9 rounded, taking 15 as the count drawn when the fire is full. NaN and negative
// progress draw nothing, progress above 1 draws everything, and the complete flag draws every
// piece whatever the progress.
TEST_F(Scene, StructurePiecesFollowBuildProgress)
{
    struct Case {
        float progress;
        uint8_t complete;
        int tent, fire;  // pieces drawn
    } cases[] = {
        {0.0f, 0, 0, 0},
        {0.5f, 0, (int)lroundf(M.tent_n * 0.5f), 8},
        {0.26f, 0, (int)lroundf(M.tent_n * 0.26f), 4},
        {NAN, 0, 0, 0},
        {-3.0f, 0, 0, 0},
        {7.0f, 0, M.tent_n, 15},
        {0.1f, 1, M.tent_n, 15},
    };
    for (const Case &c : cases) {
        for (int kind : {STRUCT_TENT, STRUCT_CAMPFIRE}) {
            Structure *s = only_struct(kind, 4.0f, 0.0f);
            s->progress = c.progress;
            s->complete = c.complete;
            build(camera_in());
            int drawn = 0;
            // Every part mesh of the kind is checked, so a piece drawn out of order still counts
            // toward the total.
            int n = kind == STRUCT_TENT ? M.tent_n : FIRE_PARTS;
            for (int p = 0; p < n; p++)
                drawn += items_with(kind == STRUCT_TENT ? &M.tent_parts[p] : &M.fire_parts[p]);
            EXPECT_EQ(drawn, kind == STRUCT_TENT ? c.tent : c.fire)
                << "kind " << kind << " progress " << c.progress << " complete " << (int)c.complete;
        }
    }
}

// Six burning fires lie along +x. The one at 45 m is past 40 m, and the one at 39 m is in range
// but only fifth nearest, so the test expects four slots filled nearest first, each 0.9 m above
// the ground at its fire.
TEST_F(Scene, FourNearestFiresWithin40mLightTheView)
{
    memset(W.structs_on, 0, sizeof W.structs_on);
    Vector3 me = cw_hero_pos();
    const float dist[] = {30.0f, 5.0f, 45.0f, 20.0f, 10.0f, 39.0f};
    for (int i = 0; i < 6; i++) {
        Structure *s = &W.structs[i];
        memset(s, 0, sizeof *s);
        s->id = (uint16_t)i;
        s->kind = STRUCT_CAMPFIRE;
        s->x = me.x + dist[i];
        s->z = me.z;
        s->progress = 1.0f;
        s->complete = 1;
        s->state = 1;
        s->timer = 600.0f;
        W.structs_on[i] = 1;
    }
    RenderView v = build(camera_in());
    const float want[4] = {5.0f, 10.0f, 20.0f, 30.0f};
    for (int i = 0; i < 4; i++) {
        EXPECT_GT(v.fire_k[i], 0.0f);
        EXPECT_NEAR(v.fire_pos[i].x - me.x, want[i], 0.01f) << "light " << i;
        EXPECT_NEAR(v.fire_pos[i].y, ground_y(me.x + want[i], me.z) + 0.9f, 0.01f);
    }
    // Only the fires beyond 40 m: no light at all.
    for (int i = 0; i < 6; i++) W.structs_on[i] = dist[i] > 40.0f;
    v = build(camera_in());
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(v.fire_k[i], 0.0f);
        EXPECT_EQ(v.fire_pos[i].y, -100.0f);
    }
}

TEST_F(Scene, OwnTorchLightComesFirst)
{
    Structure *s = only_struct(STRUCT_CAMPFIRE, 3.0f, 0.0f);
    s->progress = 1.0f;
    s->complete = 1;
    s->state = 1;
    s->timer = 600.0f;
    // The latest snapshot is edited in place so that scene_build reads the own player's record
    // with a torch in hand; hold is put back right after the build.
    Snap *snap = const_cast<Snap *>(cw_latest());
    SnapPlayer *own = nullptr;
    for (int i = 0; i < snap->n_players; i++)
        if (snap->players[i].id == g_me) own = &snap->players[i];
    ASSERT_NE(own, nullptr);
    uint8_t hold = own->hold;
    own->hold = HOLD_TORCH;
    own->torch = 0.8f;
    RenderView v = build(camera_in());
    own->hold = hold;
    Vector3 me = cw_hero_pos();
    // The torch has to take slot 0, within 2.5 m of the hero. The campfire 3 m away comes next and
    // slot 2 stays dark.
    EXPECT_LT(v3_dist(v.fire_pos[0], me), 2.5f) << "the torch in hand";
    EXPECT_GT(v.fire_k[0], 0.0f);
    EXPECT_NEAR(v.fire_pos[1].x - me.x, 3.0f, 0.01f) << "then the campfire";
    EXPECT_EQ(v.fire_k[2], 0.0f);
}

TEST_F(Scene, TreesWithinTheDetailDistanceGetTheNearModel)
{
    for (int level : {QUALITY_HIGH, QUALITY_LOW}) {
        render_set_quality(level);
        // The near/far boundary is 70 m scaled by the level's distance_scale. Both high and low
        // are run, so the scaling itself is covered.
        float lod = 70.0f * render_quality().distance_scale;
        SceneIn in = camera_in();
        build(in);
        Vector3 eye = eye_of(in);
        int want_near[TREE_SPECIES] = {0}, want_far[TREE_SPECIES] = {0};
        for (int i = 0; i < W.world.n_trees; i++) {
            if (W.gone[i] & TREE_FELLED) continue;
            const Tree *t = &W.world.trees[i];
            // Distance is horizontal, from the eye that scene_build places rather than from the
            // player, and squared values are compared to avoid a sqrt. Felled trees are skipped
            // because they are expected to be drawn with neither model.
            float dx = t->x - eye.x, dz = t->z - eye.z;
            (dx * dx + dz * dz <= lod * lod ? want_near : want_far)[t->kind]++;
        }
        for (int k = 0; k < TREE_SPECIES; k++) {
            EXPECT_EQ(batch_instances(&M.tree_models[0][k]), want_near[k]) << "species " << k << " level " << level;
            EXPECT_EQ(batch_instances(&M.tree_models[1][k]), want_far[k]) << "species " << k << " level " << level;
        }
        // Makes sure at least one near tree exists, so the equality checks above cannot pass
        // trivially.
        EXPECT_GT(want_near[0] + want_near[1] + want_near[2] + want_near[3], 0);
    }
}

// Ground cover instances per distance band from the player: within a, from
// a to b, and beyond b.
struct CoverBands {
    int inner, middle, outer;
    float farthest;
};
// Sorts every grass instance into the bands by its horizontal distance from me, using m12 and m14,
// the x and z translation of the transform. For example, with a = 10 and b = 20 an instance 15 m
// away counts as middle.
CoverBands cover_bands(Vector3 me, float a, float b)
{
    CoverBands c = {0, 0, 0, 0.0f};
    for (int i = 0; i < render_batch_count(); i++) {
        const RenderBatch *rb = &render_batches()[i];
        if (!(rb->flags & RF_GRASS)) continue;
        for (int k = 0; k < rb->count; k++) {
            float dx = rb->transforms[k].m12 - me.x, dz = rb->transforms[k].m14 - me.z;
            float d = sqrtf(dx * dx + dz * dz);
            (d < a ? c.inner : d < b ? c.middle : c.outer)++;
            c.farthest = fmaxf(c.farthest, d);
        }
    }
    return c;
}

TEST_F(Scene, CheapestLevelKeepsCoverNearThePlayerAndThinsItBeyond)
{
    SceneIn in = camera_in();
    Vector3 me = cw_hero_pos();
    RenderQuality q = render_quality_of(QUALITY_LOWEST);
    // The bands come from the cheapest level's values. The outer bound uses its distance_scale, so
    // high quality has instances beyond it and the cheapest level is expected to have none.
    float full = q.cover_full, edge = 1.5f * q.cover_full;
    render_set_quality(QUALITY_HIGH);
    build(in);
    CoverBands high = cover_bands(me, full, 75.0f * q.distance_scale);
    render_set_quality(QUALITY_LOWEST);
    build(in);  // a new level rebuilds the lists at once, without moving
    CoverBands low = cover_bands(me, full, 75.0f * q.distance_scale);
    ASSERT_GT(high.inner, 20);
    EXPECT_EQ(low.inner, high.inner) << "every instance within the full-cover radius";
    EXPECT_LT(low.middle, high.middle / 5) << "thinned beyond it";
    EXPECT_GT(low.middle, 0) << "but not bare";
    EXPECT_EQ(low.outer, 0);
    EXPECT_GT(high.outer, 0);
    // Beyond the thinning band the share kept is about the level's density.
    render_set_quality(QUALITY_HIGH);
    build(in);
    // With edge (1.5 × cover_full) as the inner bound, middle counts only instances past the
    // thinning band, where the ratio low/high should be close to cover_density, within half of it
    // either way.
    int beyond_high = cover_bands(me, edge, 75.0f * q.distance_scale).middle;
    render_set_quality(QUALITY_LOWEST);
    build(in);
    int beyond_low = cover_bands(me, edge, 75.0f * q.distance_scale).middle;
    ASSERT_GT(beyond_high, 200);
    EXPECT_NEAR((float)beyond_low / (float)beyond_high, q.cover_density, 0.5f * q.cover_density);
}

TEST_F(Scene, CheapestLevelDropsTreesPastItsReachAndFarTreesOutOfView)
{
    render_set_quality(QUALITY_LOWEST);
    RenderQuality q = render_quality();
    SceneIn in = camera_in();  // looks along -z
    build(in);
    Vector3 eye = eye_of(in);
    // Far trees are checked instance by instance against tree_reach and a limit behind the camera.
    // Near trees are only counted, since the test expects every one of them within the detail
    // distance to be kept.
    float lod = 70.0f * q.distance_scale;
    int want_near = 0, near = 0, far = 0;
    for (int i = 0; i < W.world.n_trees; i++) {
        if (W.gone[i] & TREE_FELLED) continue;
        float dx = W.world.trees[i].x - eye.x, dz = W.world.trees[i].z - eye.z;
        if (dx * dx + dz * dz <= lod * lod) want_near++;
    }
    for (int i = 0; i < render_batch_count(); i++) {
        const RenderBatch *rb = &render_batches()[i];
        bool is_far = false, is_near = false;
        for (int k = 0; k < TREE_SPECIES; k++) {
            is_far |= rb->mesh == &M.tree_models[1][k];
            is_near |= rb->mesh == &M.tree_models[0][k];
        }
        if (is_near) near += rb->count;
        if (!is_far) continue;
        for (int k = 0; k < rb->count; k++) {
            far++;
            // The eye is 6 m toward +z from the focus and looks along -z, so dz of 20 or more is
            // well behind it.
            float dx = rb->transforms[k].m12 - eye.x, dz = rb->transforms[k].m14 - eye.z;
            ASSERT_LE(sqrtf(dx * dx + dz * dz), q.tree_reach) << "a far tree past the reach";
            // Well behind the camera (it looks along -z) nothing far is drawn.
            ASSERT_LT(dz, 20.0f) << "a far tree behind the camera";
        }
    }
    // The near trees all stay: they cast the shadows around the player.
    EXPECT_EQ(near, want_near);
    EXPECT_GT(far, 0);
}

TEST_F(Scene, VillagersStandWhereTheWorldHasThem)
{
    SceneIn in = camera_in();
    build(in);
    // Villager positions are compared at the interpolated render time, not at the snapshot's own
    // time. Villagers that aren't looked at, or that can't be interpolated, are skipped.
    double rt = cw_render_time(g_now);
    const Snap *s = cw_latest();
    int checked = 0;
    for (int i = 0; i < s->n_villagers; i++) {
        int id = s->villagers[i].id;
        SnapVillager v;
        if (!W.look_on[id] || !cw_villager_at(id, rt, &v)) continue;
        const Person *p = &W.villager_fig[id];
        ASSERT_TRUE(p->built);
        ASSERT_TRUE(p->seg[SEG_PELVIS].has_mesh);
        int found = 0;
        for (int k = 0; k < render_item_count(); k++) {
            const RenderItem *it = &render_items()[k];
            // Each drawn villager is identified by its own pelvis segment mesh. Exactly one such
            // item is expected, within 0.5 m of the world position and casting a shadow.
            if (it->mesh != &p->seg[SEG_PELVIS].mesh) continue;
            found++;
            EXPECT_NEAR(it->transform.m12, v.x, 0.5f);
            EXPECT_NEAR(it->transform.m14, v.z, 0.5f);
            EXPECT_TRUE(it->flags & RF_SHADOW);
        }
        EXPECT_EQ(found, 1) << "villager " << id;
        checked++;
    }
    // More than 3 checked out of the 8 configured, so the test doesn't pass on an empty crowd.
    EXPECT_GT(checked, 3);
}

TEST_F(Scene, HighlightPicksOneTreeAndIgnoresIndicesOutOfRange)
{
    // Takes the first standing tree as the valid highlight target.
    int tree = -1;
    for (int i = 0; i < W.world.n_trees && tree < 0; i++)
        if (!(W.gone[i] & TREE_FELLED)) tree = i;
    ASSERT_GE(tree, 0);
    // Two indices out of range, one negative and one far past n_trees, must light nothing. The
    // valid one must give exactly one emissive item.
    for (int idx : {-5, 1000000, tree}) {
        SceneIn in = camera_in();
        in.hl_kind = 3;
        in.hl_idx = idx;
        build(in);
        int glowing = 0;
        for (int k = 0; k < render_item_count(); k++) glowing += (render_items()[k].flags & RF_EMISSIVE) != 0;
        EXPECT_EQ(glowing, idx == tree ? 1 : 0) << "index " << idx;
    }
}

TEST_F(Scene, GrassListsRebuildAfterSixMetresOrANewStructure)
{
    SceneIn in = camera_in();
    build(in);
    int before = scene_list_rebuilds();
    build(in);
    EXPECT_EQ(scene_list_rebuilds(), before);
    // Move the drawn player 5 m, then 6.1 m from where the lists were made.
    Hero pred = W.pred, prev = W.pred_prev;
    for (float step : {5.0f, 6.1f}) {
        W.pred.x = pred.x + step;
        W.pred_prev.x = prev.x + step;
        build(in);
        EXPECT_EQ(scene_list_rebuilds(), before + (step > 6.0f ? 1 : 0)) << step << " m";
    }
    W.pred = pred;
    W.pred_prev = prev;
    // Moving back also counts as a move, so the counter is read only after this build has absorbed
    // any rebuild it causes.
    build(in);
    before = scene_list_rebuilds();
    Structure *s = only_struct(STRUCT_TENT, 2.0f, 2.0f);
    s->progress = 1.0f;
    s->complete = 1;
    build(in);
    EXPECT_EQ(scene_list_rebuilds(), before + 1);
    // No grass under the new tent.
    for (int b = 0; b < render_batch_count(); b++) {
        const RenderBatch *rb = &render_batches()[b];
        if (!(rb->flags & RF_GRASS)) continue;
        for (int i = 0; i < rb->count; i++)
            ASSERT_EQ(cut_at(rb->transforms[i].m12, rb->transforms[i].m14), 0);
    }
    EXPECT_GT(scene_veg_visible(0), 0);
}

TEST_F(Scene, NoFloraNextToATrunk)
{
    build(camera_in());
    int checked = 0;
    for (int b = 0; b < render_batch_count(); b++) {
        const RenderBatch *rb = &render_batches()[b];
        bool flora = false;
        // Cover models from index 4 upward are treated as flora. Every instance must lie at least
        // 0.75 m from every tree, felled ones included, with squared distances compared.
        for (int k = 4; k < COVER_MODELS; k++) flora |= rb->mesh == &M.cover[k];
        if (!flora) continue;
        for (int i = 0; i < rb->count; i++) {
            float x = rb->transforms[i].m12, z = rb->transforms[i].m14;
            for (int t = 0; t < W.world.n_trees; t++) {
                float dx = W.world.trees[t].x - x, dz = W.world.trees[t].z - z;
                ASSERT_GE(dx * dx + dz * dz, 0.75f * 0.75f);
            }
            checked++;
        }
    }
    EXPECT_GT(checked, 100);
}

TEST_F(Scene, InitLeavesTheCosmeticStreamAsItFoundIt)
{
    Rng before = g_vis;
    scene_init();
    // memcmp compares the whole Rng state, so scene_init must neither draw from the cosmetic
    // stream nor reseed it.
    EXPECT_EQ(memcmp(&before, &g_vis, sizeof before), 0);
    EXPECT_GT(scene_veg_count(0), 1000);
    EXPECT_GT(scene_flora_count(0) + scene_flora_count(5), 100);
}

TEST_F(Scene, FigureGearEdgeCases)
{
    build(camera_in());
    const Person *p = &W.player_fig[g_me];
    ASSERT_TRUE(p->built);
    struct Case {
        const char *what;
        Gear gear;
        int items;
    };
    Gear none = {};
    // The expected counts are the total items after render_begin. A valid hand slot (3) or back
    // slot (1) adds one, while slots 11, 255, 5 and 7 add none. The axe with the spear held still
    // adds one item, and the check after the loop shows that item is no axe mesh.
    Gear hand3 = none, hand11 = none, hand255 = none, back1 = none, back5 = none, back7 = none, axe_spear = none,
         axe_held = none;
    hand3.hand_r = 3;
    hand11.hand_r = 11;
    hand255.hand_l = 255;
    back1.on_back[0] = 1;
    back5.on_back[0] = 5;
    back7.on_back[1] = 7;
    axe_spear.axe = 1;
    axe_spear.hold = 2;  // the spear only
    axe_held.axe = 1;
    axe_held.hold = 1;
    const Case cases[] = {{"empty", none, 0},         {"hand 3", hand3, 1},      {"hand 11", hand11, 0},
                          {"hand 255", hand255, 0},   {"back 1", back1, 1},      {"back 5", back5, 0},
                          {"back 7", back7, 0},       {"axe, spear held", axe_spear, 1}, {"axe held", axe_held, 1}};
    for (const Case &c : cases) {
        render_begin();
        draw_person(p, &c.gear, RF_SHADOW, false);
        EXPECT_EQ(render_item_count(), c.items) << c.what;
    }
    render_begin();
    draw_person(p, &axe_spear, 0, false);
    EXPECT_EQ(items_with(&M.tools[TOOL_FLINT_AXE]) + items_with(&M.tools[TOOL_IRON_AXE]), 0);
    render_begin();
    // A bar whose ends coincide must emit nothing rather than a degenerate transform.
    seg(m4_identity(), v3(1, 2, 3), v3(1, 2, 3), 0.01f, WHITE, 0);
    EXPECT_EQ(render_item_count(), 0);
    seg(m4_identity(), v3(0, 0, 0), v3(0, 2, 0), 0.01f, WHITE, 0);
    ASSERT_EQ(render_item_count(), 1);
    // The bar runs from a to b: its far end is 2 m up.
    Matrix m = render_items()[0].transform;
    // The far end is taken as local point (0, 0, 1), whose y after the transform is m9 + m13. For
    // the bar from y 0 to y 2 that gives 2.
    EXPECT_NEAR(m.m9 * 1.0f + m.m13, 2.0f, 1e-4f);
}

TEST_F(Scene, PreviewNeedsTheOwnModel)
{
    EXPECT_EQ(g_doll_before_any_frame, 0);
    build(camera_in());
    // After a frame has been built, a null target must still make scene_doll return 0.
    EXPECT_EQ(scene_doll(nullptr, 0.0f), 0);
}

TEST_F(Scene, ShakingTreeAtThePlayerStaysFinite)
{
    // A tree shaken while the player stands on its centre: the sway axis
    // has no length.
    int t = -1;
    for (int i = 0; i < W.world.n_trees && t < 0; i++)
        if (!(W.gone[i] & TREE_FELLED)) t = i;
    ASSERT_GE(t, 0);
    // Shake and the tree are restored right after the build and before any assertion, so a failing
    // check can't leave the world altered for later tests.
    float shake = W.shake[t];
    W.shake[t] = 0.2f;
    Tree saved = W.world.trees[t];
    Vector3 me = cw_hero_pos();
    W.world.trees[t].x = me.x;
    W.world.trees[t].z = me.z;
    build(camera_in());
    W.world.trees[t] = saved;
    W.shake[t] = shake;
    for (int b = 0; b < render_batch_count(); b++) {
        const RenderBatch *rb = &render_batches()[b];
        for (int i = 0; i < rb->count; i++)
            for (const float *f = &rb->transforms[i].m0; f < &rb->transforms[i].m0 + 16; f++) ASSERT_TRUE(std::isfinite(*f));
    }
}

}  // namespace
