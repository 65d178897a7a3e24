// Aiming in the scene, on the stand-in server's fixture world in the mesh
// layer's headless mode: where the aim line ends, when it turns red, when a
// bow or spear line is drawn at all, the blur of a bow held too long and the
// clamped draw amount.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "client/cworld.h"
#include "client/models.h"
#include "client/render.h"
#include "client/scene.h"
#include "client/scene_internal.h"
#include "platform/mesh.h"
#include "server/server.h"
#include "tests/support/srv_client.h"

namespace {


// Finds the own record in the latest snapshot, or nullptr when there is no snapshot or no record;
// the const is dropped so that tests can edit hold and other fields in place.
SnapPlayer *own_record(void)
{
    Snap *snap = const_cast<Snap *>(cw_latest());
    for (int i = 0; snap && i < snap->n_players; i++)
        if (snap->players[i].id == g_me) return &snap->players[i];
    return nullptr;
}

// The host input that aims weapon (0 spear, 1 bow) along the heading yaw
// with the camera pitched by pitch.
SceneIn aim_in(float yaw, float pitch, int weapon, bool aiming)
{
    SceneIn in = {};
    Vector3 me = cw_hero_pos();
    in.cam_yaw = yaw - 3.1415927f;
    in.cam_pitch = pitch;
    in.cam_dist = 6.0f;
    in.focus = v3(me.x, me.y + 1.55f, me.z);
    in.anim_time = (float)g_now;
    in.aiming = aiming;
    in.aim_weapon = (uint8_t)weapon;
    return in;
}

// g_now is not advanced, so repeated frames only move per-frame blends and weights at a fixed 1/30
// s step, never the world.
void frames(const SceneIn &in, int n)
{
    RenderView v;
    for (int i = 0; i < n; i++) scene_build(&in, g_now, 1.0f / 30.0f, &v);
}

// Camera pitch that gives the spear's aim the elevation e (within its
// clamp, before the wobble).
float spear_pitch_for(float e) { return (0.45f - e) / 0.95f; }

// The transparent bars of the frame (the dashes) and their colour.
int dashes(Color *colour)
{
    // Flags must equal transparent|nofog exactly, so other unit boxes with more or fewer flags are
    // not counted. When several match, colour ends up as the last one's.
    int n = 0;
    for (int i = 0; i < render_item_count(); i++) {
        const RenderItem *it = &render_items()[i];
        if (it->mesh == &M.unit_box && it->flags == (RF_TRANSPARENT | RF_NOFOG)) {
            if (colour) *colour = it->colour;
            n++;
        }
    }
    return n;
}

// Returns the first ring item's colour, or all-zero when no ring was drawn.
Color ring_colour(void)
{
    for (int i = 0; i < render_item_count(); i++)
        if (render_items()[i].mesh == &M.ring) return render_items()[i].colour;
    return Color{0, 0, 0, 0};
}

bool same(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// Nearest solid to a point that blocks missiles within `clear` of the
// segment a-b (horizontal), ignoring solid `skip`.
bool lane_clear(Vector3 a, Vector3 b, float clear, int skip)
{
    const World *w = &W.world;
    for (int i = 0; i < w->n_solids; i++) {
        if (i == skip) continue;
        const Solid *s = &w->solids[i];
        // A box solid is treated as a circle around its centre with 1.5 × its larger half-extent
        // as radius. A round solid uses its own radius.
        float px = s->box ? s->obb.cx : s->x, pz = s->box ? s->obb.cz : s->z;
        float r = s->box ? fmaxf(s->obb.hx, s->obb.hz) * 1.5f : s->r;
        float dx = b.x - a.x, dz = b.z - a.z, l2 = dx * dx + dz * dz;
        // The centre is projected onto the segment and u is clamped to [0, 1]; a zero-length
        // segment uses a. For example, a = (0,0), b = (10,0) and a solid at (5,2) with r 0.5 give
        // u 0.5 and distance 2, clear for clear 1 since 2 ≥ 1.5.
        float u = l2 > 0 ? ((px - a.x) * dx + (pz - a.z) * dz) / l2 : 0;
        u = u < 0 ? 0 : (u > 1 ? 1 : u);
        float ex = a.x + u * dx - px, ez = a.z + u * dz - pz;
        if (sqrtf(ex * ex + ez * ez) < r + clear) return false;
    }
    return true;
}

class SceneAimTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SetHeadlessMode(true);
        SrvConfig cfg = {};
        cfg.seed = 1;
        cfg.villagers = 4;
        cfg.hares = 2;
        cfg.sheep = 2;
        srv_client_start(cfg, true);
        run(2.0);
        models_build(&W.world);
        scene_init();
        run(0.5);
    }
    void SetUp() override
    {
        ASSERT_NE(own_record(), nullptr);
        // Tests overwrite the arrow total to switch the bow line on or off; it is restored in
        // TearDown.
        arrows_saved = W.totals[W.content.ids.arrow];
        // Any earlier aim falls away.
        SceneIn rest = aim_in(0, 0, 0, false);
        // Twelve frames of rest input let the aim blend from the previous test run down.
        frames(rest, 12);
    }
    void TearDown() override
    {
        W.totals[W.content.ids.arrow] = arrows_saved;
        // The bow arc switch is left on by several tests, so it is turned off again here.
        scene_bow_arc(false);
    }
    uint16_t arrows_saved = 0;
};

// A tree trunk with the player 6 m from it and a clear lane between; the
// player is placed there. Returns the solid's index or -1.
int stand_before_trunk(float *yaw_to_it, float *free_yaw)
{
    const World *w = &W.world;
    for (int i = 0; i < w->n_solids; i++) {
        const Solid *s = &w->solids[i];
        // A top of 0 is read as 2 m, which fails the 2.5 m check, so only thin trunks (r ≤ 0.6) at
        // least 2.5 m tall within 80 m of the origin are tried.
        float top = s->top == 0.0f ? 2.0f : s->top;
        if (s->box || s->r > 0.6f || top < 2.5f) continue;
        if (fabsf(s->x) > 80 || fabsf(s->z) > 80) continue;
        for (int k = 0; k < 8; k++) {
            // Tries 8 stands 6 m from the trunk at 45° steps. A stand is kept only if it is
            // unblocked, level within 0.4 m of the trunk's foot, and has a clear lane to the trunk
            // and 8 m of clear ground the other way.
            float a = 6.2831853f * (float)k / 8.0f;
            Vector3 at = v3(s->x + 6.0f * sinf(a), 0, s->z + 6.0f * cosf(a));
            if (world_blocked_area(w, at.x, at.z, 0.6f)) continue;
            // Level with the trunk's foot, so a level throw meets it.
            if (fabsf(ground_y(at.x, at.z) - ground_y(s->x, s->z)) > 0.4f) continue;
            if (!lane_clear(at, v3(s->x, 0, s->z), 0.8f, i)) continue;
            // Away from the trunk the ground must be clear for a short throw.
            Vector3 away = v3(at.x + 8.0f * sinf(a), 0, at.z + 8.0f * cosf(a));
            if (!lane_clear(at, away, 1.0f, -1)) continue;
            srv_place(&g_srv, g_me, at.x, at.z);
            run(0.6);
            Vector3 me = cw_hero_pos();
            // The server may refuse or shift the placement, so the stand is used only if the drawn
            // hero ended within 0.2 m of it.
            if (v3_dist(v3(me.x, 0, me.z), at) > 0.2f) continue;
            *yaw_to_it = atan2f(s->x - me.x, s->z - me.z);
            *free_yaw = *yaw_to_it + 3.1415927f;
            return i;
        }
    }
    return -1;
}

TEST_F(SceneAimTest, SpearLineEndsAtTheFirstSolidOrTheGround)
{
    float to_trunk = 0, away = 0;
    int solid = stand_before_trunk(&to_trunk, &away);
    ASSERT_GE(solid, 0) << "no trunk with a clear lane in the fixture world";
    // Hold is changed in the snapshot only; the line is expected to depend on the drawn hold, not
    // on server state.
    own_record()->hold = HOLD_SPEAR;
    const Solid *s = &W.world.solids[solid];
    struct Case {
        const char *what;
        float yaw, elevation;
        bool trunk;
    } cases[] = {
        {"level throw at the trunk", to_trunk, 0.0f, true},
        {"rising throw at the trunk", to_trunk, 0.15f, true},
        {"low throw away from it", away, -0.25f, false},
    };
    for (const Case &c : cases) {
        SceneIn in = aim_in(c.yaw, spear_pitch_for(c.elevation), 0, true);
        frames(in, 16);
        if (c.trunk) {
            // The line leaves from the right hand, beside the body: aim from
            // there (the figure turns with the view, so twice).
            for (int k = 0; k < 2; k++) {
                // The point is the hand's position in the forearm's local frame.
                Vector3 hand = m4_point(W.player_fig[g_me].seg[SEG_FOREARM_R].world, v3(0, -0.31f, 0.01f));
                in = aim_in(atan2f(s->x - hand.x, s->z - hand.z), spear_pitch_for(c.elevation), 0, true);
                frames(in, 16);
            }
        }
        SceneAim a = scene_aim();
        ASSERT_TRUE(a.valid) << c.what;
        float gy = ground_y(a.land.x, a.land.z);
        // A trunk hit must count as a missile hit, stop within r + 0.35 m of the trunk centre and
        // lie more than 0.1 m above the ground. A throw away from the trunk must land between 0.5
        // m below the ground and 0.02 m above it.
        if (c.trunk) {
            EXPECT_NE(world_missile_hit(&W.view, a.land.x, a.land.y, a.land.z), 0) << c.what;
            float dx = a.land.x - s->x, dz = a.land.z - s->z;
            EXPECT_LT(sqrtf(dx * dx + dz * dz), s->r + 0.35f) << c.what << ": stops at the bark, not beyond"
                << " land " << a.land.x << " " << a.land.y << " " << a.land.z << " trunk " << s->x << " " << s->z
                << " me " << cw_hero_pos().x << " " << cw_hero_pos().z;
            EXPECT_GT(a.land.y - gy, 0.1f) << c.what << ": a level throw meets the trunk above the ground";
        } else {
            EXPECT_EQ(world_missile_hit(&W.view, a.land.x, a.land.y, a.land.z), 0) << c.what;
            EXPECT_LE(a.land.y - gy, 0.02f) << c.what;
            EXPECT_GT(a.land.y - gy, -0.5f) << c.what << ": it stops at the ground, not under it";
        }
        EXPECT_GT(a.dashes, 0) << c.what;
        Color ring = ring_colour();
        EXPECT_TRUE(same(ring, lin_color(v3(1, 1, 1), 0.7f))) << c.what << ": white end marker";
    }
}

TEST_F(SceneAimTest, LineTurnsRedThroughAVillagerOrALivingHare)
{
    float to_trunk = 0, away = 0;
    ASSERT_GE(stand_before_trunk(&to_trunk, &away), 0);
    own_record()->hold = HOLD_SPEAR;
    // The low throw away from the trunk gives a clear line with white dashes; it serves as the
    // reference landing point for every case.
    SceneIn in = aim_in(away, spear_pitch_for(-0.25f), 0, true);
    frames(in, 16);
    SceneAim clear = scene_aim();
    ASSERT_TRUE(clear.valid);
    ASSERT_FALSE(clear.hit);
    Color c = {};
    ASSERT_GT(dashes(&c), 0);
    EXPECT_TRUE(same(c, lin_color(v3(1, 1, 1), 0.75f)));

    Vector3 me = cw_hero_pos();
    // Creatures are put 55% of the way along the line, offset sideways; the hare is put at 90%,
    // where the line is already low.
    Vector3 mid = v3_lerp(me, clear.land, 0.55f);
    float gy = ground_y(mid.x, mid.z);
    Snap *snap = const_cast<Snap *>(cw_latest());
    ASSERT_GT(snap->n_villagers, 0);
    ASSERT_GT(snap->n_hares, 0);
    SnapVillager vsave = snap->villagers[0];
    SnapHare hsave = snap->hares[0];
    struct Case {
        const char *what;
        int creature;  // 0 villager, 1 hare
        uint8_t hare_state;
        float off;  // sideways offset from the line, m
        bool red;
    } cases[] = {
        {"villager on the line", 0, 0, 0.0f, true},
        {"villager 0.3 m beside it", 0, 0, 0.3f, true},
        {"villager 1 m beside it", 0, 0, 1.0f, false},
        {"living hare on the line", 1, 0, 0.0f, true},
        {"dead hare on the line", 1, 3, 0.0f, false},
    };
    // Perpendicular to the heading (sin a, 0, cos a): their dot product is sin·cos − cos·sin = 0.
    Vector3 side = v3(cosf(away), 0, -sinf(away));
    for (const Case &k : cases) {
        snap->villagers[0] = vsave;
        snap->hares[0] = hsave;
        Vector3 at = v3_add(mid, v3_scale(side, k.off));
        float y = ground_y(at.x, at.z);
        if (k.creature == 0) {
            snap->villagers[0].x = at.x, snap->villagers[0].y = y, snap->villagers[0].z = at.z;
        } else {
            // A hare sits just under the line's low end near the ground.
            Vector3 low = v3_lerp(me, clear.land, 0.9f);
            snap->hares[0].x = low.x, snap->hares[0].z = low.z;
            snap->hares[0].y = ground_y(low.x, low.z);
            snap->hares[0].state = k.hare_state;
        }
        // The snapshot is edited directly and one frame is enough to recheck. The landing point
        // must not move, since a creature only tints the line.
        frames(in, 1);
        SceneAim a = scene_aim();
        ASSERT_TRUE(a.valid) << k.what;
        EXPECT_EQ(a.hit, k.red) << k.what;
        Color dash = {};
        ASSERT_GT(dashes(&dash), 0) << k.what;
        Color want_dash = k.red ? lin_color(hexlin("#ffb0a0"), 0.75f) : lin_color(v3(1, 1, 1), 0.75f);
        Color want_ring = k.red ? lin_color(hexlin("#ff5a4a"), 0.7f) : lin_color(v3(1, 1, 1), 0.7f);
        EXPECT_TRUE(same(dash, want_dash)) << k.what;
        EXPECT_TRUE(same(ring_colour(), want_ring)) << k.what;
        EXPECT_LT(v3_dist(a.land, clear.land), 0.01f) << k.what << ": a creature tints the line but does not stop it";
    }
    snap->villagers[0] = vsave;
    snap->hares[0] = hsave;
    (void)gy;
}

TEST_F(SceneAimTest, LinesNeedTheirBlendTheBowSwitchAndArrows)
{
    struct Case {
        const char *what;
        uint8_t hold;
        int weapon;
        int frames;  // aiming frames from rest
        bool arc;
        int arrows;
        bool drawn;
    } cases[] = {
        {"bow at 45 % blend", HOLD_BOW, 1, 3, true, 5, false},
        {"bow at 60 % blend", HOLD_BOW, 1, 4, true, 5, true},
        {"bow fully aimed", HOLD_BOW, 1, 12, true, 5, true},
        {"bow with the arc switched off", HOLD_BOW, 1, 12, false, 5, false},
        {"bow without arrows", HOLD_BOW, 1, 12, true, 0, false},
        {"spear aimed as a bow", HOLD_SPEAR, 1, 20, true, 5, false},
        {"spear at 91 % blend", HOLD_SPEAR, 0, 12, true, 0, false},
        {"spear at full blend", HOLD_SPEAR, 0, 14, true, 0, true},
        {"empty hands", HOLD_NONE, 0, 20, true, 5, false},
    };
    for (const Case &c : cases) {
        // Each case starts from 12 rest frames, so the frame count alone sets how far the blend
        // has risen. The failure message prints scene_my_aim_k for the blend reached.
        SceneIn rest = aim_in(0.3f, 0.4f, c.weapon, false);
        frames(rest, 12);
        own_record()->hold = c.hold;
        scene_bow_arc(c.arc);
        W.totals[W.content.ids.arrow] = (uint16_t)c.arrows;
        SceneIn in = aim_in(0.3f, 0.4f, c.weapon, true);
        frames(in, c.frames);
        EXPECT_EQ(scene_aim().valid, c.drawn) << c.what << " (blend " << scene_my_aim_k() << ")";
        EXPECT_EQ(dashes(nullptr) > 0, c.drawn) << c.what;
    }
}

TEST_F(SceneAimTest, BowDrawIsClampedAtBothEnds)
{
    const struct {
        float in, out;
    } clamp_cases[] = {{-1.0f, 0.0f}, {NAN, 0.0f}, {0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}, {3.0f, 1.0f}};
    // Both ends are clamped and NaN maps to 0, as the table requires.
    for (auto c : clamp_cases) EXPECT_EQ(scene_own_draw(c.in), c.out) << c.in;

    // Through the line: an overdrawn bow shoots as a fully drawn one and an
    // undrawn or broken one as a slack one.
    own_record()->hold = HOLD_BOW;
    scene_bow_arc(true);
    W.totals[W.content.ids.arrow] = 5;
    SceneIn in = aim_in(0.3f, -0.2f, 1, true);
    auto land_for = [&](float draw) {
        in.draw = draw;
        // Thirty frames let the line settle at each draw before its landing point is read.
        frames(in, 30);
        SceneAim a = scene_aim();
        EXPECT_TRUE(a.valid) << draw;
        EXPECT_TRUE(std::isfinite(a.land.x) && std::isfinite(a.land.y) && std::isfinite(a.land.z)) << draw;
        return a.land;
    };
    Vector3 full = land_for(1.0f), slack = land_for(0.0f);
    EXPECT_GT(v3_dist(full, slack), 0.05f) << "the draw must change the line at all";
    // Overdraws must land where a full draw does, and negative or NaN draws where a slack one
    // does, all within 1 cm.
    for (float d : {1.5f, 40.0f}) EXPECT_LT(v3_dist(land_for(d), full), 0.01f) << d;
    for (float d : {-0.5f, -30.0f, NAN}) EXPECT_LT(v3_dist(land_for(d), slack), 0.01f) << d;
    EXPECT_FLOAT_EQ(scene_bow_k(), 1.0f);
    Vector3 mark;
    EXPECT_EQ(scene_focus_mark(&mark), 0.0f) << "the drawn bow hides the focus mark";
}

TEST_F(SceneAimTest, BowHeldTooLongBlursTheLine)
{
    const struct {
        float held, fade;
    } cases[] = {{0.0f, 0.0f}, {3.0f, 0.0f}, {3.6f, 0.15f}, {4.2f, 0.3f}, {5.0f, 0.3f},
                 {6.0f, 0.3f}, {8.0f, 0.39f}, {10.0f, 0.48f}, {30.0f, 0.48f}, {NAN, 0.0f}};
    // The table rises from 0 after 3 s to 0.3 at 4.2 s, holds until 6 s, then rises to 0.48 at 10
    // s and stays there; NaN gives 0. For example, 3.6 s is halfway to 4.2, giving 0.15, and 8 s
    // is halfway from 6 to 10, giving 0.39.
    for (auto c : cases) EXPECT_NEAR(aim_fade(c.held), c.fade, 1e-5f) << c.held;

    own_record()->hold = HOLD_BOW;
    scene_bow_arc(true);
    W.totals[W.content.ids.arrow] = 5;
    for (auto c : cases) {
        // The self-comparison is false only for NaN, so the NaN row is left out of the drawing
        // pass.
        if (!(c.held == c.held)) continue;
        SceneIn in = aim_in(0.3f, 0.6f, 1, true);
        in.aim_held = c.held;
        frames(in, 12);
        Color dash = {};
        ASSERT_GT(dashes(&dash), 0) << c.held;
        // Only alpha is compared: the dash alpha must equal the colour alpha for 0.75 minus the
        // fade.
        EXPECT_EQ(dash.a, lin_color(v3(1, 1, 1), 0.75f - c.fade).a) << c.held;
    }
}

TEST_F(SceneAimTest, FocusMarkShowsWhileFocusedUnlessABowIsDrawnOrASpearHeld)
{
    struct Case {
        const char *what;
        uint8_t hold;
        bool focus, aiming;
        float strength;  // after half a second
    } cases[] = {
        {"not focused", HOLD_CUTTING, false, false, 0.0f},
        {"focused with an axe", HOLD_CUTTING, true, false, 1.0f},
        {"focused with empty hands", HOLD_NONE, true, false, 1.0f},
        {"focused with a spear", HOLD_SPEAR, true, false, 0.0f},
        {"focused, the bow drawn", HOLD_BOW, true, true, 0.0f},
    };
    uint8_t focus = W.focus;
    W.totals[W.content.ids.arrow] = 5;
    for (const Case &c : cases) {
        // Focus is cleared and 12 rest frames run so the mark's strength falls back before each
        // case.
        W.focus = 0;
        frames(aim_in(0.4f, 0.3f, 1, false), 12);
        own_record()->hold = c.hold;
        W.focus = c.focus;
        SceneIn in = aim_in(0.4f, 0.3f, 1, c.aiming);
        frames(in, 15);
        Vector3 at;
        EXPECT_NEAR(scene_focus_mark(&at), c.strength, 1e-4f) << c.what;
        Vector3 me = cw_hero_pos();
        // The mark's position is expected 7 m along the aim direction from 1.4 m above the hero,
        // whatever its strength.
        Vector3 want = v3_add(v3(me.x, me.y + 1.4f, me.z), v3_scale(scene_aim_dir(in.cam_yaw, in.cam_pitch, 0, in.anim_time), 7.0f));
        EXPECT_LT(v3_dist(at, want), 1e-3f) << c.what;
    }
    W.focus = focus;
}

TEST_F(SceneAimTest, OwnFigureSquaresUpToTheViewWhileAiming)
{
    // The view looks 1.2 rad to the side of where the player faces.
    float yaw = cw_hero_drawn().yaw, view = yaw + 1.2f;
    uint8_t focus = W.focus;
    struct Case {
        const char *what;
        uint8_t hold;
        bool focus, aiming, click;
        int frames;
        float face;  // expected facing, relative to yaw
    } cases[] = {
        {"standing idle", HOLD_BOW, false, false, false, 20, 0.0f},
        {"aiming the bow", HOLD_BOW, false, true, false, 30, 1.2f},
        {"focused, standing still", HOLD_CUTTING, true, false, false, 30, 0.0f},
        {"focused, a click turns to the view", HOLD_CUTTING, true, false, true, 8, 1.2f},
    };
    // Each case first rests 15 frames with focus off, so the facing starts back from the player's
    // own yaw.
    for (const Case &c : cases) {
        W.focus = 0;
        frames(aim_in(view, 0.3f, 1, false), 15);
        own_record()->hold = c.hold;
        W.focus = c.focus;
        SceneIn in = aim_in(view, 0.3f, 1, c.aiming);
        if (c.click) {
            // Focus first, then a press of the attack key.
            frames(in, 10);
            in.attack = 1;
        }
        frames(in, c.frames);
        // With the weights settled the figure faces my_face (the posing may
        // turn the body further for the bow's stance).
        float d = g_aiming.my_face - (yaw + c.face);
        // Wraps the difference into (−π, π], so that for example 2π − 0.01 reads as −0.01 before
        // the 0.06 rad check.
        d = atan2f(sinf(d), cosf(d));
        EXPECT_LT(fabsf(d), 0.06f) << c.what << ": faces " << g_aiming.my_face - yaw;
    }
    W.focus = focus;
}

}  // namespace
