// Player posing: every action of a player record poses the figure with the
// pose library's own channels, every record (tools, carried things, a
// dragged log, aiming, running, jumping) gives finite matrices, the gear
// follows the record, and the weights ease as they should.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "client/cworld.h"
#include "client/models.h"
#include "client/pmodel.h"
#include "client/scene.h"
#include "platform/mesh.h"
#include "server/server.h"
#include "tests/support/srv_client.h"

namespace {

Vector3 g_open;  // a spot with no tree within reach

class Pose : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SetHeadlessMode(true);
        SrvConfig cfg = {};
        cfg.seed = 1;
        srv_client_start(cfg, false);
        run(1.0, false);
        models_trees();
        // The village square: open ground, no tree within 4 m.
        g_open = v3(3.0f, 0.0f, 12.0f);
        g_open.y = ground_y(g_open.x, g_open.z);
        ChopTarget t[CHOP_TARGETS];
        ASSERT_EQ(chop_trunks(g_open, t, CHOP_TARGETS), 0);
    }
};

SnapPlayer record(int action, int hold, float progress)
{
    SnapPlayer r = {};
    r.flags = PF_GROUNDED;
    r.hold = (uint8_t)hold;
    if (hold == HOLD_CUTTING) r.flags |= PF_AXE;
    r.action = (uint8_t)action;
    r.progress = progress;
    r.elapsed = progress;
    r.target = 0xFFFF;
    return r;
}

// The player's figure as pose_player builds it.
void player_person(Person *p)
{
    Look look;
    look_player(&look);
    person_build(p, &look);
    p->stance = 0.08f;
    p->tool_pitch_rest = 0.45f;
    p->tool_roll_rest = 3.14159265f;
}

bool finite_m4(const M4 &m)
{
    for (float v : m.m)
        if (!std::isfinite(v)) return false;
    return true;
}

// Poses a slot twice, half a second apart, so that every eased weight has
// reached the record's target and the lean has started over.
void settle_pose(int slot, const SnapPlayer *r, Vector3 pos, float facing, float speed, bool grounded, Gear *gear,
                 float *t)
{
    for (int k = 0; k < 2; k++) {
        *t += 0.5f;
        Vector3 p = pos;
        pose_player(slot, r, &p, facing, facing, speed, 0.0f, grounded, nullptr, gear, *t);
    }
}

// Each action selects its pose: the figure pose_player leaves equals the
// gait plus that pose from the library, matrix for matrix.
TEST_F(Pose, EachActionPosesWithThePoseLibrary)
{
    static Person ref;
    player_person(&ref);
    const float facing = 0.7f, x = 0.45f;
    struct Case {
        const char *name;
        int action, hold, arg;
        void (*pose)(Person *, float x, float t);
    };
    static const Case CASES[] = {
        {"punch", 2, 0, 0, [](Person *p, float x, float) { pose_punch(p, x, 0); }},
        {"left jab", 2, 0, 1, [](Person *p, float x, float) { pose_punch(p, x, 1); }},
        {"overhand", 2, 0, 2, [](Person *p, float x, float) { pose_punch(p, x, 2); }},
        {"punch type out of range", 2, 0, 7, [](Person *p, float x, float) { pose_punch(p, x, 0); }},
        {"thrust", 3, 0, 0, [](Person *p, float x, float) { pose_pierce(p, x); }},
        {"throw", 4, 0, 0, [](Person *p, float x, float) { pose_throw(p, x); }},
        {"bash", 5, 0, 0, [](Person *p, float x, float) { pose_bash(p, x); }},
        {"holster right", 6, 0, 1, [](Person *p, float x, float) { pose_holster(p, x, 1); }},
        {"holster both", 6, 0, 3, [](Person *p, float x, float) { pose_holster(p, x, 3); }},
        {"gather sweep", 7, 0, 0x80, [](Person *p, float x, float) { pose_gather(p, x, 2); }},
        {"tie", 9, 0, 0, [](Person *p, float x, float) { pose_tie(p, x, false); }},
        {"tie looping", 9, 0, 1, [](Person *p, float x, float) { pose_tie(p, x, true); }},
        {"eat", 10, 0, 0, [](Person *p, float x, float) { pose_eat(p, x); }},
        {"action 11 poses nothing", 11, 0, 0, [](Person *, float, float) {}},
        {"plant", 12, 0, 0, [](Person *p, float x, float) { pose_plant(p, x); }},
        {"craft", 8, 0, 3, [](Person *p, float x, float) { pose_craft(p, 1.0f, 3, x); }},
        {"build", 8, 0, 8, [](Person *p, float x, float) { pose_build(p, 1.0f, x); }},
        {"bench", 8, 0, 9, [](Person *p, float x, float) { pose_bench(p, 1.0f, x); }},
        {"torch held (posed for its hold)", 0, 4, 0, [](Person *, float, float) {}},
        {"side chop in the open",
         1, 1, 0,
         [](Person *p, float x, float) {
             pose_chop(p, x, 1.0f, false, 0);
         }},
    };
    float t = 100.0f;
    for (const Case &c : CASES) {
        SCOPED_TRACE(c.name);
        SnapPlayer r = record(c.action, c.hold, x);
        r.arg = (uint8_t)c.arg;
        // Crafting reads the seconds since the action began.
        r.elapsed = c.action == 8 ? 1.2f : x;
        Gear gear;
        settle_pose(2, &r, g_open, facing, 0.0f, true, &gear, &t);
        Gait g = {};
        g.time = t;
        g.seed = 1.0f;
        anim_person(&ref, &g);
        if (c.hold == 4) pose_torch(&ref, 1.0f);
        // Empty fists come up while punching.
        if (c.action == 2) pose_guard(&ref, 1.0f);
        c.pose(&ref, c.action == 8 ? r.elapsed : x, t);
        Vector3 at = g_open;
        person_world(&ref, &at, facing);
        if (c.hold == 1) chop_edge(&ref, 1.0f, 0, x, -1.0f, 1.0f);
        pose_bow_rest(&ref, 0.0f);
        const Person *p = &W.player_fig[2];
        for (int s = 0; s < SEG_COUNT; s++)
            for (int k = 0; k < 16; k++)
                ASSERT_NEAR(p->seg[s].world.m[k], ref.seg[s].world.m[k], 1e-4f) << "segment " << s << ", entry " << k;
        EXPECT_NEAR(p->tool_pitch, ref.tool_pitch, 1e-5f);
        EXPECT_NEAR(p->tool_roll, ref.tool_roll, 1e-5f);
        EXPECT_NEAR(p->spear_pitch, ref.spear_pitch, 1e-5f);
    }
    person_free(&ref);
}

// Gathering picks its pose by what is gathered: hemp is picked up, other
// things reached for; once past 0.55 the left hand shows the thing.
TEST_F(Pose, GatheringShowsWhatIsPickedUp)
{
    const Content *c = &W.content;
    float t = 200.0f;
    for (int k = 0; k < c->n_gathers && k < 0x7F; k++) {
        int item = c->gathers[k].item;
        int want = item == c->ids.stone ? 1 : item == c->ids.hemp ? 5 : item == c->ids.stick ? 3 : 0;
        SnapPlayer r = record(7, 0, 0.6f);
        r.arg = (uint8_t)k;
        Gear gear;
        settle_pose(3, &r, g_open, 0.0f, 0.0f, true, &gear, &t);
        EXPECT_EQ(gear.hand_l, want) << "gatherable " << k;
        r.progress = 0.5f;
        settle_pose(3, &r, g_open, 0.0f, 0.0f, true, &gear, &t);
        EXPECT_EQ(gear.hand_l, 0) << "before 0.55 the hand is still empty";
    }
}

// Records of every kind, over several frames each: the figure's matrices,
// the channels it hands the skinned body and the gear stay finite, and the
// gear says what the record says.
TEST_F(Pose, EveryRecordGivesFiniteMatricesAndItsGear)
{
    struct Case {
        const char *name;
        int action, hold, arg;
        uint16_t flags;  // besides grounded
        float speed, aim_k;
        int hand_l, hand_r;
        uint16_t target;
        bool airborne;
    };
    static const Case CASES[] = {
        {"standing empty-handed", 0, 0, 0, 0, 0, 0, 0, 0, 0xFFFF, false},
        {"walking with the axe", 0, 1, 0, PF_AXE, 2.0f, 0, 0, 0, 0xFFFF, false},
        {"running with the iron axe", 0, 1, 0, PF_AXE | PF_IRON_AXE, 7.5f, 0, 0, 0, 0xFFFF, false},
        {"jumping with a spear", 0, 2, 0, 0, 3.0f, 0, 0, 0, 0xFFFF, true},
        {"spear raised to throw", 0, 2, 0, 0, 0, 0.8f, 0, 0, 0xFFFF, false},
        {"aiming a bow", 0, 3, 0, PF_AIMING, 0, 1.0f, 0, 0, 0xFFFF, false},
        {"walking with a torch", 0, 4, 0, 0, 1.5f, 0, 0, 0, 0xFFFF, false},
        {"carrying a stone and a stick", 0, 0, 0, 0, 1.0f, 0, 1, 3, 0xFFFF, false},
        {"carrying a hand item code past the table", 0, 0, 0, 0, 0, 0, 200, 11, 0xFFFF, false},
        {"dragging a log", 0, 0, 0, 0, 1.0f, 0, 0, 0, 5, false},
        {"focused with fists up", 0, 0, 0, PF_FOCUSED, 0, 0, 0, 0, 0xFFFF, false},
        {"side chop", 1, 1, 0, PF_AXE, 0, 0, 0, 0, 0xFFFF, false},
        {"overhead chop", 1, 1, 2, PF_AXE, 0, 0, 0, 0, 0xFFFF, false},
        {"overhead chop in the air", 1, 1, 3, PF_AXE, 0, 0, 0, 0, 0xFFFF, true},
        {"punch", 2, 0, 0, 0, 0, 0, 0, 0, 0xFFFF, false},
        {"thrust", 3, 2, 0, 0, 0, 0, 0, 0, 0xFFFF, false},
        {"throw", 4, 2, 0, 0, 0, 0, 0, 0, 0xFFFF, false},
        {"bash", 5, 0, 0, 0, 0, 0, 0, 0, 0xFFFF, false},
        {"holster", 6, 1, 2, PF_AXE, 0, 0, 0, 0, 0xFFFF, false},
        {"gather", 7, 0, 1, 0, 0, 0, 0, 0, 0xFFFF, false},
        {"gather with an index past the catalogue", 7, 0, 0x7F, 0, 0, 0, 0, 0, 0xFFFF, false},
        {"craft", 8, 0, 2, 0, 0, 0, 0, 0, 0xFFFF, false},
        {"tie", 9, 0, 1, 0, 0, 0, 0, 0, 5, false},
        {"eat", 10, 0, 0, 0, 0, 0, 8, 0, 0xFFFF, false},
        {"plant", 12, 0, 0, 0, 0, 0, 0, 0, 0xFFFF, false},
        {"mowing sweep", 13, 1, 0, PF_AXE, 0, 0, 0, 0, 0xFFFF, false},
        {"backhand sweep", 13, 1, 1, PF_AXE, 0, 0, 0, 0, 0xFFFF, false},
        {"lunge", 13, 1, 2, PF_AXE, 0, 0, 0, 0, 0xFFFF, false},
        {"sweep style past the table", 13, 1, 9, PF_AXE, 0, 0, 0, 0, 0xFFFF, false},
        {"swaying", 0, 0, 0, 0x0100, 0, 0, 0, 0, 0xFFFF, false},
        {"unknown action", 200, 0, 0, 0, 0, 0, 0, 0, 0xFFFF, false},
    };
    float t = 300.0f;
    for (int slot = 1; slot < NET_PLAYERS; slot += 3)
        for (const Case &c : CASES) {
            SCOPED_TRACE(testing::Message() << c.name << ", slot " << slot);
            SnapPlayer r = record(c.action, c.hold, 0.0f);
            r.id = (uint8_t)slot;
            r.arg = (uint8_t)c.arg;
            r.flags = (uint16_t)(c.flags | (c.airborne ? 0 : PF_GROUNDED));
            r.aim_k = c.aim_k;
            r.hand_l = (uint8_t)c.hand_l;
            r.hand_r = (uint8_t)c.hand_r;
            r.target = c.target;
            r.draw = 0.7f;
            r.speed = c.speed;
            for (int f = 0; f < 12; f++) {
                t += 1.0f / 30.0f;
                r.progress = (float)f / 11.0f;
                r.elapsed = 0.9f * r.progress;
                Vector3 pos = g_open;
                Gear gear;
                pose_player(slot, &r, &pos, 0.3f + 0.05f * (float)f, 1.0f, c.speed, 0.4f * (float)f, !c.airborne,
                            nullptr, &gear, t);
                const Person *p = &W.player_fig[slot];
                for (int s = 0; s < SEG_COUNT; s++) ASSERT_TRUE(finite_m4(p->seg[s].world)) << "segment " << s;
                ASSERT_TRUE(std::isfinite(p->tool_pitch) && std::isfinite(p->tool_roll) &&
                            std::isfinite(p->spear_pitch) && std::isfinite(p->bow_flex) &&
                            std::isfinite(p->bow_string) && std::isfinite(p->grip[0]) && std::isfinite(p->grip[1]) &&
                            std::isfinite(p->foot[0]) && std::isfinite(p->foot[1]));
                ASSERT_TRUE(std::isfinite(pos.x) && std::isfinite(pos.y) && std::isfinite(pos.z));
                EXPECT_EQ(gear.hold, c.hold);
                EXPECT_EQ(gear.axe, (c.flags & PF_AXE) ? 1 : 0);
                EXPECT_EQ(gear.iron, (c.flags & PF_IRON_AXE) ? 1 : 0);
                EXPECT_EQ(gear.hand_r, c.hand_r);
                if (c.action != 7) {
                    EXPECT_EQ(gear.hand_l, c.hand_l);
                }
                EXPECT_EQ(gear.torch > 0.0f, c.hold == 4);
                EXPECT_EQ(gear.flicker, (float)slot * 3.7f + 1.0f);
                // The hand that holds something closes round it.
                if (c.hold == 1 || c.hold == 2 || c.hold == 4) {
                    EXPECT_EQ(p->grip[1], 1.0f);
                } else if (c.hold == 3) {
                    EXPECT_EQ(p->grip[0], 1.0f);
                }
            }
            pmodel_update(&g_pm[slot], &W.player_fig[slot], 1.0f / 30.0f);
            for (int b = 0; b < PM_BONES; b++) ASSERT_TRUE(finite_m4(g_pm[slot].bone[b])) << "bone " << b;
        }
}

// A record that is not a number anywhere still poses a finite figure.
TEST_F(Pose, RecordsThatAreNotNumbersPoseFinitely)
{
    SnapPlayer r = record(1, 1, NAN);
    r.flags |= PF_AXE | PF_AIMING;
    r.elapsed = NAN;
    r.aim_k = NAN;
    r.draw = NAN;
    r.pitch = INFINITY;
    r.torch = NAN;
    float t = 400.0f;
    for (int hold = 0; hold <= 4; hold++) {
        r.hold = (uint8_t)hold;
        Vector3 pos = g_open;
        Gear gear;
        pose_player(4, &r, &pos, NAN, NAN, NAN, NAN, true, nullptr, &gear, t += 0.1f);
        const Person *p = &W.player_fig[4];
        for (int s = 0; s < SEG_COUNT; s++) ASSERT_TRUE(finite_m4(p->seg[s].world)) << "hold " << hold;
        pose_player(4, &r, &pos, 0.0f, 0.0f, 1.0f, 0.0f, true, nullptr, &gear, NAN);
        for (int s = 0; s < SEG_COUNT; s++) ASSERT_TRUE(finite_m4(p->seg[s].world)) << "hold " << hold;
    }
}

// Aiming turns the body 1.35 rad to the right of the facing at full aim.
TEST_F(Pose, AimingTurnsTheBodySideways)
{
    SnapPlayer r = record(0, 3, 0.0f);
    r.flags |= PF_AIMING;
    r.aim_k = 1.0f;
    float t = 500.0f;
    Gear gear;
    settle_pose(5, &r, g_open, 0.9f, 0.0f, true, &gear, &t);
    EXPECT_NEAR(W.player_fig[5].seg[SEG_ROOT].rot.y, 0.9f - 1.35f, 1e-5f);
    EXPECT_EQ(gear.arrow, 0) << "no arrow on the string without one";
    r.has_arrow = 1;
    settle_pose(5, &r, g_open, 0.9f, 0.0f, true, &gear, &t);
    EXPECT_EQ(gear.arrow, 1);
    r.flags &= (uint16_t)~PF_AIMING;
    settle_pose(5, &r, g_open, 0.9f, 0.0f, true, &gear, &t);
    EXPECT_NEAR(W.player_fig[5].seg[SEG_ROOT].rot.y, 0.9f, 1e-5f);
}

// Walking backwards flips the legs only beyond 1.95 rad off the facing and
// back only below 1.2 rad: the hips' turn shows which way they face.
TEST_F(Pose, LegsFlipForWalkingBackwardsWithHysteresis)
{
    SnapPlayer r = record(0, 0, 0.0f);
    r.speed = 2.0f;
    float t = 600.0f;
    auto hips = [&](float heading) {
        for (int k = 0; k < 20; k++) {
            t += 0.1f;
            Vector3 pos = g_open;
            pose_player(6, &r, &pos, 0.0f, heading, 2.0f, 0.0f, true, nullptr, nullptr, t);
        }
        return W.player_fig[6].twist;
    };
    EXPECT_NEAR(hips(0.5f), 0.5f, 1e-3f) << "hips turn toward the travel direction";
    EXPECT_NEAR(hips(1.9f), 1.05f, 1e-3f) << "at 1.9 rad still forward, turned as far as they go";
    EXPECT_NEAR(hips(2.3f), 2.3f - 3.14159265f, 1e-3f) << "past 1.95 rad the legs face away";
    EXPECT_NEAR(hips(1.3f), -1.05f, 1e-3f) << "and stay flipped down to 1.2 rad";
    EXPECT_NEAR(hips(1.1f), 1.05f, 1e-3f) << "below 1.2 rad they face forward again";
}

// A player standing in the open chops unfitted: the stand-off stays 0 and
// the position is handed back unchanged; the weight of the chop stance
// eases in at 4 per second.
TEST_F(Pose, ChopInTheOpenLeavesThePositionAlone)
{
    SnapPlayer r = record(1, 1, 0.3f);
    float t = 700.0f;
    Gear gear;
    settle_pose(7, &r, g_open, 0.2f, 0.0f, true, &gear, &t);
    Vector3 pos = g_open;
    pose_player(7, &r, &pos, 0.2f, 0.2f, 0.0f, 0.0f, true, nullptr, &gear, t += 0.1f);
    EXPECT_EQ(pos.x, g_open.x);
    EXPECT_EQ(pos.z, g_open.z);
}

// Beside a trunk the stand-off shifts the drawn position along the facing,
// eased and never by more than 0.35 m, and eases back once the chop ends.
TEST_F(Pose, StandoffShiftsTheDrawnPositionNextToATrunk)
{
    const World *w = &W.world;
    int tree = -1;
    for (int i = 0; i < w->n_trees && tree < 0; i++) {
        const Tree *tr = &w->trees[i];
        if (tr->trunk < 0 || W.gone[i]) continue;
        // Alone: no other tree within 4 m.
        ChopTarget t[CHOP_TARGETS];
        if (chop_trunks(v3(tr->x, tr->y, tr->z), t, CHOP_TARGETS) == 1) tree = i;
    }
    ASSERT_GE(tree, 0);
    const Tree *tr = &w->trees[tree];
    // 0.55 m from the axis, facing the trunk: too near for the swing.
    Vector3 at = v3(tr->x, 0, tr->z - 0.55f);
    at.y = ground_y(at.x, at.z);
    SnapPlayer r = record(1, 1, 0.2f);
    float t = 800.0f, prev = 0.0f;
    for (int f = 0; f < 30; f++) {
        Vector3 pos = at;
        pose_player(1, &r, &pos, 0.0f, 0.0f, 0.0f, 0.0f, true, nullptr, nullptr, t += 1.0f / 30.0f);
        float shift = pos.z - at.z;
        EXPECT_EQ(pos.x, at.x);
        EXPECT_LE(fabsf(shift), 0.35f + 1e-5f);
        if (f > 0) {
            EXPECT_LE(shift, prev + 1e-6f) << "steps back, eased";
        }
        prev = shift;
    }
    EXPECT_LT(prev, -0.1f);
    r.action = 0;
    for (int f = 0; f < 30; f++) {
        Vector3 pos = at;
        pose_player(1, &r, &pos, 0.0f, 0.0f, 0.0f, 0.0f, true, nullptr, nullptr, t += 1.0f / 30.0f);
        prev = pos.z - at.z;
    }
    EXPECT_NEAR(prev, 0.0f, 1e-4f) << "the stance fades and the shift with it";
}

}  // namespace
