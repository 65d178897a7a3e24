// The pose library, the arm solver and the chopping choreography on a
// built person: hand-derived channel values, weight 0, the solver checked
// by forward kinematics, chop keys, continuity and the impact hold.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "client/person.h"
#include "platform/mesh.h"
#include "rules/look.h"

namespace {

// Registered as a global environment, so SetHeadlessMode(true) runs once before every test in this
// binary, including the plain Chop tests that do not use the fixture.
struct Headless : ::testing::Environment {
    void SetUp() override { SetHeadlessMode(true); }
};
// The returned pointer is kept only so the registration runs during static initialisation; gtest
// owns the Environment from then on.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new Headless);

const float PI_F = 3.14159265f;

// Reads elements 12, 13 and 14 of the matrix, which the tests treat as its translation: the world
// position of the segment's joint.
Vector3 origin_of(const M4 &m) { return v3(m.m[12], m.m[13], m.m[14]); }

class Pose : public ::testing::Test {
protected:
    // Builds two people once per process and keeps them in statics: one with the default look and
    // one with height 2.0. Later calls return the cached one. Only a height of exactly 2.0f picks
    // the tall person; any other value gives the default.
    static const Person *model(float height) {
        static Person p1, p2;
        static bool built = false;
        if (!built) {
            Look look = {};
            person_build(&p1, &look);
            look.height = 2.0f;
            person_build(&p2, &look);
            built = true;
        }
        return height == 2.0f ? &p2 : &p1;
    }
    // The working person that each test poses. gtest makes a new fixture per test, so changes
    // never carry over.
    Person p;
    void SetUp() override { use(1.0f); }
    void use(float height) {
        // Copies the cached person byte for byte, so posing p never alters the shared model. Then
        // it lays a walking frame over the copy.
        memcpy(&p, model(height), sizeof p);
        walk(0.3f);
    }
    // A walking frame, so poses blend from something other than the rest.
    void walk(float phase) {
        // The Gait is zeroed first, so any field not set here is 0. The fixed time and seed make
        // the frame the same on every run.
        Gait g = {};
        g.phase = phase, g.speed = 0.6f, g.run = 0.2f, g.time = 2, g.seed = 1;
        anim_person(&p, &g);
    }
    // person_world turns the local channels into seg[].world. A test must call it after posing
    // before it reads world matrices.
    void place(Vector3 at = v3(0, 0, 0), float yaw = 0) { person_world(&p, &at, yaw); }
    Vector3 grip_point(int fore) const { return m4_point(p.seg[fore].world, v3(0, -0.31f, 0)); }
};

// Compares all 16 entries of every segment's world matrix. The negated <= also makes a NaN on
// either side count as a mismatch.
bool same_world(const Person &a, const Person &b, float tol) {
    for (int s = 0; s < SEG_COUNT; s++)
        for (int k = 0; k < 16; k++)
            if (!(fabsf(a.seg[s].world.m[k] - b.seg[s].world.m[k]) <= tol)) return false;
    return true;
}

// ---- curves and hand-derived values ----

TEST(PoseCurve, K3HitsItsKeysAndReturnsToBase) {
    // The k3 arguments as these checks use them: a time, two key times, then the base value and
    // the two key values. At time 0 the result is the base, at 0.3 the first key, at 0.45 the
    // second key, and by 1 it is back to the base.
    EXPECT_FLOAT_EQ(k3(0, 0.3f, 0.45f, 2, 5, -1), 2);
    EXPECT_FLOAT_EQ(k3(0.3f, 0.3f, 0.45f, 2, 5, -1), 5);
    EXPECT_FLOAT_EQ(k3(0.45f, 0.3f, 0.45f, 2, 5, -1), -1);
    EXPECT_FLOAT_EQ(k3(1, 0.3f, 0.45f, 2, 5, -1), 2);
    EXPECT_FLOAT_EQ(k3(-3, 0.3f, 0.45f, 2, 5, -1), 2);  // clamped by the easing
    // Time 0.15 is halfway to the first key, so S(0.5) = 0.5 gives 0 + (4 - 0) * 0.5 = 2.
    EXPECT_FLOAT_EQ(k3(0.15f, 0.3f, 0.45f, 0, 4, 0), 2);  // S(0.5) = 0.5
}

TEST_F(Pose, GatherPickUpHandValues) {
    Person before = p;
    pose_gather(&p, 0.5f, 1);
    // Crouch done (a = 1), lift a quarter in: c = S(0.3125) = 0.2319336.
    const float c = 0.3125f * 0.3125f * (3 - 2 * 0.3125f);
    // Body height eases from the crouch at -0.27 toward -0.1: -0.27 + 0.17 * 0.2319336 = -0.23057.
    EXPECT_NEAR(p.seg[SEG_BODY].pos.y, -0.27f + (-0.1f + 0.27f) * c, 1e-6f);
    EXPECT_NEAR(p.seg[SEG_CHEST].rot.x, 0.72f + (-0.22f - 0.72f) * c, 1e-6f);
    EXPECT_NEAR(p.seg[SEG_FOREARM_L].rot.x, -0.1f + (-1.2f + 0.1f) * c, 1e-6f);
    // At the end every channel is back where the walk had it.
    p = before;
    pose_gather(&p, 1.0f, 1);
    for (int s = 0; s < SEG_COUNT; s++) {
        EXPECT_NEAR(p.seg[s].rot.x, before.seg[s].rot.x, 1e-6f) << s;
        EXPECT_NEAR(p.seg[s].rot.z, before.seg[s].rot.z, 1e-6f) << s;
        EXPECT_NEAR(p.seg[s].pos.y, before.seg[s].pos.y, 1e-6f) << s;
    }
}

TEST_F(Pose, HandValuesOfSeveralPoses) {
    Person w = p;
    // At full weight, guard sets the arm channels to fixed values but adds 0.2 to the walk's shin,
    // so the expectations mix absolute and relative values.
    pose_guard(&p, 1);
    EXPECT_FLOAT_EQ(p.seg[SEG_ARM_R].rot.z, 0.38f);
    EXPECT_FLOAT_EQ(p.seg[SEG_FOREARM_L].rot.x, -2.25f);
    EXPECT_FLOAT_EQ(p.grip[0], 1);
    EXPECT_FLOAT_EQ(p.grip[1], 1);
    EXPECT_NEAR(p.seg[SEG_SHIN_L].rot.x, w.seg[SEG_SHIN_L].rot.x + 0.2f, 1e-6f);

    // Right jab at full extension: u = 0.1, f = 1, twist value 0.3.
    p = w;
    // Passing 0.1/0.26 rather than a round phase lands the jab's inner u exactly on 0.1, the
    // full-extension point.
    pose_punch(&p, 0.1f / 0.26f, 0);
    EXPECT_NEAR(p.seg[SEG_ARM_R].rot.x, -1.75f, 1e-6f);
    EXPECT_NEAR(p.seg[SEG_FOREARM_R].rot.y, 2.5f, 1e-6f);
    // The pelvis and head are checked as offsets from the walk frame; the arm and forearm are
    // checked as absolute values.
    EXPECT_NEAR(p.seg[SEG_PELVIS].rot.y, w.seg[SEG_PELVIS].rot.y + 0.12f, 1e-6f);
    EXPECT_NEAR(p.seg[SEG_HEAD].rot.y, w.seg[SEG_HEAD].rot.y - 0.27f, 1e-6f);

    p = w;
    // Sitting at full weight sets the body height to -0.76 and the tool pitch to 1.6, and zeroes
    // the thigh yaw.
    pose_sit(&p, 1);
    EXPECT_FLOAT_EQ(p.seg[SEG_BODY].pos.y, -0.76f);
    EXPECT_FLOAT_EQ(p.tool_pitch, 1.6f);
    EXPECT_FLOAT_EQ(p.seg[SEG_THIGH_L].rot.y, 0);

    // Both hands to the back: the trunk does not turn.
    p = w;
    // Side 3 is the both-hands case: both arms take -2.75, the chest yaw keeps the walk value, and
    // the head yaw goes to 0.
    pose_holster(&p, 0.5f, 3);
    EXPECT_FLOAT_EQ(p.seg[SEG_ARM_R].rot.x, -2.75f);
    EXPECT_FLOAT_EQ(p.seg[SEG_ARM_L].rot.x, -2.75f);
    EXPECT_FLOAT_EQ(p.seg[SEG_CHEST].rot.y, w.seg[SEG_CHEST].rot.y);
    EXPECT_FLOAT_EQ(p.seg[SEG_HEAD].rot.y, 0);

    // Spear thrust at its second key.
    p = w;
    // At the second key the head yaw is -0.7 * 0.35 = -0.245.
    pose_pierce(&p, 0.45f);
    EXPECT_NEAR(p.seg[SEG_ARM_R].rot.x, -1.45f, 1e-6f);
    EXPECT_NEAR(p.spear_pitch, 1.55f, 1e-6f);
    EXPECT_NEAR(p.seg[SEG_HEAD].rot.y, -0.7f * 0.35f, 1e-6f);

    // Hoe: phase 0.6 is the top of the stroke (e = 1).
    p = w;
    // The phase argument 0.6/0.9 maps to the hoe's inner phase 0.6. The 1e-4 tolerance is looser
    // than the other checks.
    pose_hoe(&p, 1, 0.6f / 0.9f, 0);
    EXPECT_NEAR(p.seg[SEG_ARM_R].rot.x, -1.6f, 1e-4f);
    EXPECT_NEAR(p.tool_pitch, 0.2f, 1e-4f);
}

// Each case calls a pose or solver with weight 0. After the world is rebuilt, every matrix must
// match p within 1e-6, and the tool angles and grip weights must be bit-identical.
TEST_F(Pose, WeightZeroChangesNothing) {
    struct Case {
        const char *name;
        void (*fn)(Person *);
    } CASES[] = {
        {"guard", [](Person *q) { pose_guard(q, 0); }},
        {"sit", [](Person *q) { pose_sit(q, 0); }},
        {"build", [](Person *q) { pose_build(q, 0, 1.3f); }},
        {"bench", [](Person *q) { pose_bench(q, 0, 1.3f); }},
        {"craft 0", [](Person *q) { pose_craft(q, 0, 0, 1.3f); }},
        {"craft 4", [](Person *q) { pose_craft(q, 0, 4, 1.3f); }},
        {"craft 6", [](Person *q) { pose_craft(q, 0, 6, 1.3f); }},
        {"torch", [](Person *q) { pose_torch(q, 0); }},
        {"chop", [](Person *q) { pose_chop(q, 0.55f, 0, false, 2); }},
        {"chop held", [](Person *q) { pose_chop_held(q, 0.6f, 0, false, 4, 0.5f, 0.3f); }},
        {"cut mix", [](Person *q) { pose_cut_mix(q, 0.3f, 0, false, 3, 2, 0.6f, 0.5f); }},
        {"chop legs", [](Person *q) { pose_chop_legs(q, 0, 1); }},
        {"chop edge", [](Person *q) { chop_edge(q, 0, 1, 0.5f, -1, 1); }},
        {"chop grip", [](Person *q) { chop_grip(q, 0); }},
        {"bow", [](Person *q) { pose_bow(q, 0, 0, v3(0, 0, 1), -0.2f); }},
        {"arm solver", [](Person *q) { arm_ik(q, SEG_ARM_L, SEG_FOREARM_L, v3(0.5f, 1.2f, 0.4f), v3(0, -1, 0), 0); }},
    };
    // Fills p's world matrices, because SetUp only set the local channels and same_world compares
    // world matrices.
    place();
    for (const Case &c : CASES) {
        // Each case starts from a fresh copy, so one case cannot leak into the next.
        Person q = p;
        c.fn(&q);
        Vector3 o = v3(0, 0, 0);
        person_world(&q, &o, 0);
        EXPECT_TRUE(same_world(p, q, 1e-6f)) << c.name;
        EXPECT_EQ(q.tool_pitch, p.tool_pitch) << c.name;
        EXPECT_EQ(q.tool_roll, p.tool_roll) << c.name;
        EXPECT_EQ(0, memcmp(q.grip, p.grip, sizeof p.grip)) << c.name;
    }
}

TEST_F(Pose, EveryPoseStaysFiniteOverItsRange) {
    // Every pose is reduced to a single argument x. The lambdas fill the other parameters and
    // often scale x to span a time range, such as 9 * x seconds of talk.
    typedef void (*Fn)(Person *, float);
    static const Fn FNS[] = {
        [](Person *q, float x) { pose_punch(q, x, 0); }, [](Person *q, float x) { pose_punch(q, x, 1); },
        [](Person *q, float x) { pose_punch(q, x, 2); }, [](Person *q, float x) { pose_guard(q, x); },
        [](Person *q, float x) { pose_pierce(q, x); },   [](Person *q, float x) { pose_throw(q, x); },
        [](Person *q, float x) { pose_bash(q, x); },     [](Person *q, float x) { pose_holster(q, x, 1); },
        [](Person *q, float x) { pose_gather(q, x, 0); }, [](Person *q, float x) { pose_gather(q, x, 2); },
        [](Person *q, float x) {
            // One call runs all nine craft kinds, 0 to 8, over the same person in turn.
            for (int t = 0; t < 9; t++) pose_craft(q, x, t, 3 * x);
        },
        [](Person *q, float x) { pose_build(q, x, 5 * x); }, [](Person *q, float x) { pose_bench(q, x, 5 * x); },
        [](Person *q, float x) { pose_tie(q, x, false); },   [](Person *q, float x) { pose_tie(q, x, true); },
        [](Person *q, float x) { pose_drag(q, 9 * x, 1, 1, 0.3f); }, [](Person *q, float x) { pose_eat(q, x); },
        [](Person *q, float x) { pose_plant(q, x); },        [](Person *q, float x) { pose_torch(q, x); },
        [](Person *q, float x) { pose_sit(q, x); },          [](Person *q, float x) { pose_hurt(q, x, -1); },
        [](Person *q, float x) { pose_talk(q, true, 9 * x, 6); }, [](Person *q, float x) { pose_talk(q, false, 9 * x, 1); },
        [](Person *q, float x) { pose_hoe(q, x, 5 * x, 0.3f); }, [](Person *q, float x) { pose_beckon(q, 9 * x, 0.3f); },
        [](Person *q, float x) { pose_bow(q, x, x, v3_norm(v3(0.3f, x - 0.5f, 1)), -0.2f - 0.55f * x); },
        [](Person *q, float x) { pose_bow(q, 1, x, v3(0, 1, 0), 0); },
        [](Person *q, float x) { pose_bow(q, 1, x, v3(0, 0, 0), x); },
    };
    for (size_t f = 0; f < sizeof FNS / sizeof FNS[0]; f++) {
        // k from -2 to 22 gives x from -0.1 to 1.1, just past both ends of the nominal range. The
        // walk phase 0.7 * k also goes negative.
        for (int k = -2; k <= 22; k++) {
            walk(0.7f * (float)k);
            place(v3(1, 0, 2), 0.5f);
            FNS[f](&p, (float)k / 20.0f);
            // The world is rebuilt after the pose. The ASSERTs stop at the first non-finite value
            // and report the pose index and k.
            place(v3(1, 0, 2), 0.5f);
            for (int s = 0; s < SEG_COUNT; s++)
                for (float x : p.seg[s].world.m) ASSERT_TRUE(std::isfinite(x)) << "pose " << f << " x " << k;
            ASSERT_TRUE(std::isfinite(p.tool_pitch) && std::isfinite(p.spear_pitch));
        }
    }
}

// ---- arm solver ----

TEST_F(Pose, ArmSolverReachesTargetsByForwardKinematics) {
    for (float height : {1.0f, 2.0f}) {
        use(height);
        place(v3(2, 0.5f, -1), 0.8f);
        const float s = height;
        Vector3 shoulder = origin_of(p.seg[SEG_ARM_R].world);
        struct Case {
            Vector3 off, pole;
        } CASES[] = {{{0.1f, -0.3f, 0.3f}, {0, -1, 0}},   {{-0.2f, 0.2f, 0.25f}, {0.3f, -1, 0.2f}},
                     {{0.0f, -0.45f, 0.1f}, {1, 0, 0}},   {{-0.3f, -0.1f, -0.2f}, {0, 0, 1}},
                     {{0.05f, 0.3f, 0.2f}, {0, -1, -1}}};
        for (const Case &c : CASES) {
            Person q = p;
            Vector3 target = v3_add(shoulder, v3_scale(c.off, s));
            arm_ik(&q, SEG_ARM_R, SEG_FOREARM_R, target, c.pole, 1);
            // Rebuilding from the root's own position with the same yaw of 0.8 keeps the frame the
            // arm was solved in.
            Vector3 o = q.seg[SEG_ROOT].pos;
            person_world(&q, &o, 0.8f);
            Vector3 grip = m4_point(q.seg[SEG_FOREARM_R].world, v3(0, -0.31f, 0));
            EXPECT_LT(v3_dist(grip, target), 1e-4f * s) << "scale " << s;
            // The elbow bends toward the pole, across the reach.
            Vector3 elbow = origin_of(q.seg[SEG_FOREARM_R].world);
            Vector3 dir = v3_norm(v3_sub(target, shoulder));
            // The pole is projected onto the plane across the reach direction. bend is the elbow's
            // offset from the shoulder-to-target line. A positive dot means the elbow bends to the
            // pole's side.
            Vector3 pole = v3_sub(c.pole, v3_scale(dir, v3_dot(c.pole, dir)));
            Vector3 bend = v3_sub(elbow, v3_add(shoulder, v3_scale(dir, v3_dot(v3_sub(elbow, shoulder), dir))));
            EXPECT_GT(v3_dot(bend, pole), 0.0f);
            EXPECT_NEAR(v3_dist(elbow, shoulder), 0.29f * s, 1e-4f * s);
        }
        // Out of reach: straight toward the target, 0.597 m from the shoulder.
        Person q = p;
        // The offset (1.5, -2, 3) is sqrt(15.25) ≈ 3.9 long, far beyond 0.597, which is just under
        // 0.29 + 0.31 = 0.60. The hand should therefore lie straight along the reach direction.
        Vector3 far = v3_add(shoulder, v3(1.5f, -2, 3));
        arm_ik(&q, SEG_ARM_R, SEG_FOREARM_R, far, v3(0, -1, 0), 1);
        Vector3 o = q.seg[SEG_ROOT].pos;
        person_world(&q, &o, 0.8f);
        Vector3 grip = m4_point(q.seg[SEG_FOREARM_R].world, v3(0, -0.31f, 0));
        Vector3 want = v3_add(shoulder, v3_scale(v3_norm(v3_sub(far, shoulder)), 0.597f * s));
        // The tolerance is ten times looser than for reachable targets.
        EXPECT_LT(v3_dist(grip, want), 1e-3f * s);
    }
}

// Each case must leave every world matrix finite, whatever the target and pole hold: zero length,
// a parallel pole, a zero pole, NaN or infinity.
TEST_F(Pose, ArmSolverDegenerateInputsGiveNoNaN) {
    place();
    Vector3 shoulder = origin_of(p.seg[SEG_ARM_L].world);
    struct Case {
        const char *what;
        Vector3 target, pole;
    } CASES[] = {
        {"target at the shoulder", shoulder, v3(0, -1, 0)},
        {"vertical reach, vertical pole", v3_add(shoulder, v3(0, -0.4f, 0)), v3(0, -1, 0)},
        {"vertical reach up, zero pole", v3_add(shoulder, v3(0, 0.4f, 0)), v3(0, 0, 0)},
        {"NaN target", v3(NAN, 0, 0), v3(0, -1, 0)},
        {"NaN pole", v3_add(shoulder, v3(0.1f, -0.2f, 0.2f)), v3(NAN, NAN, NAN)},
        {"infinite target", v3(INFINITY, 0, 1), v3(0, -1, 0)},
    };
    for (const Case &c : CASES) {
        Person q = p;
        arm_ik(&q, SEG_ARM_L, SEG_FOREARM_L, c.target, c.pole, 1);
        Vector3 o = v3(0, 0, 0);
        person_world(&q, &o, 0);
        for (int s = 0; s < SEG_COUNT; s++)
            for (float x : q.seg[s].world.m) ASSERT_TRUE(std::isfinite(x)) << c.what;
    }
    // A target at the shoulder reaches down by the minimum distance.
    Person q = p;
    // With the target at the shoulder, the hand must end 0.1 below the shoulder along the chest's
    // own down axis. That is the solver's minimum reach.
    arm_ik(&q, SEG_ARM_L, SEG_FOREARM_L, shoulder, v3(0, 0, 1), 1);
    Vector3 o = v3(0, 0, 0);
    person_world(&q, &o, 0);
    Vector3 grip = m4_point(q.seg[SEG_FOREARM_L].world, v3(0, -0.31f, 0));
    Vector3 down = v3_norm(m4_dir(p.seg[SEG_CHEST].world, v3(0, -1, 0)));
    EXPECT_LT(v3_dist(grip, v3_add(shoulder, v3_scale(down, 0.1f))), 1e-4f);
}

// ---- chopping ----

TEST(Chop, KeysAtKeyTimesWrapAndOutOfRangeStyles) {
    float out[CHOP_CHANNELS], ref[CHOP_CHANNELS];
    for (int s = 0; s < CHOP_STYLES; s++) {
        // CHOP_KEYS[s] supplies each style's key count, key times and key values per channel.
        const ChopStyle &cs = CHOP_KEYS[s];
        for (int k = 0; k < cs.count; k++) {
            chop_keys(s, cs.times[k], out);
            for (int c = 0; c < CHOP_CHANNELS; c++) EXPECT_NEAR(out[c], cs.keys[k][c], 1e-6f) << s << " " << k;
        }
        // Phase 1 must equal key 0, so the swing loops without a seam.
        chop_keys(s, 1.0f, out);
        for (int c = 0; c < CHOP_CHANNELS; c++) EXPECT_NEAR(out[c], cs.keys[0][c], 1e-6f);
        // Phase -0.7 must wrap to the same result as 0.3.
        chop_keys(s, -0.7f, out);
        chop_keys(s, 0.3f, ref);
        for (int c = 0; c < CHOP_CHANNELS; c++) EXPECT_NEAR(out[c], ref[c], 1e-5f);
    }
    // Out-of-range styles, even INT_MIN and INT_MAX, must give exactly style 0's keys, and 0 from
    // cut_grip and cut_step.
    for (int bad : {5, 99, -1, -5, INT_MIN, INT_MAX}) {
        for (float ph : {0.13f, 0.55f}) {
            chop_keys(bad, ph, out);
            chop_keys(0, ph, ref);
            EXPECT_EQ(0, memcmp(out, ref, sizeof out)) << bad;
        }
        EXPECT_EQ(cut_grip(bad), 0.0f);
        EXPECT_EQ(cut_step(bad, 0.6f), 0.0f);
    }
    // A NaN phase must still give finite channels.
    chop_keys(0, NAN, out);
    for (float x : out) EXPECT_TRUE(std::isfinite(x));
}

TEST(Chop, KeysAreContinuousAcrossKeysAndTheWrap) {
    float a[CHOP_CHANNELS], b[CHOP_CHANNELS];
    for (int s = 0; s < CHOP_STYLES; s++) {
        // Steps of 1e-3 in phase, through every key time and across 1 -> 0.
        for (int i = 0; i <= 1000; i++) {
            // Each i samples 0.001 apart around i/1000. At i = 0 the samples straddle the wrap at
            // -0.0005 and 0.0005, and at i = 1000 they are 0.9995 and 1.0005. A change under 0.03
            // per step bounds the slope to about 30 per unit phase.
            chop_keys(s, (float)i / 1000.0f - 0.0005f, a);
            chop_keys(s, (float)i / 1000.0f + 0.0005f, b);
            for (int c = 0; c < CHOP_CHANNELS; c++) ASSERT_LT(fabsf(a[c] - b[c]), 0.03f) << s << " " << i << " " << c;
        }
    }
}

TEST(Chop, StepIsOnlyForTheSweeps) {
    for (int i = 0; i < 100; i++) {
        float ph = (float)i / 100.0f;
        // Styles 0, 1 and 4 never step.
        EXPECT_EQ(cut_step(0, ph), 0.0f);
        EXPECT_EQ(cut_step(1, ph), 0.0f);
        EXPECT_EQ(cut_step(4, ph), 0.0f);
    }
    // Style 2 steps fully by 0.6 and halfway at 0.42. Style 3 is back to 0 by 0.95.
    EXPECT_EQ(cut_step(2, 0.6f), 1.0f);
    EXPECT_EQ(cut_step(3, 0.95f), 0.0f);
    EXPECT_NEAR(cut_step(2, 0.42f), 0.5f, 1e-6f);
    EXPECT_EQ(cut_grip(1), 0.0f);
    EXPECT_EQ(cut_grip(4), 1.0f);
}

TEST_F(Pose, ImpactHoldFreezesTheBladeInTheWood) {
    Person base = p;
    // Poses a copy of the walk frame at weight 1 with the given impact phase and blend.
    auto posed = [&](float phase, float impact, float blend, int style) {
        Person q = base;
        pose_chop_held(&q, phase, 1, false, style, impact, blend);
        return q;
    };
    // Styles 0 and 1: the sweeps step and the lunge leans by the running
    // phase, so only their trunk and arms hold.
    for (int style : {0, 1}) {
        // Held between the impact and 0.68; the shake is over after 0.11.
        Person a = posed(0.5f, 0.5f, 1, style), b = posed(0.62f, 0.5f, 1, style), c = posed(0.68f, 0.5f, 1, style);
        Person shake = posed(0.53f, 0.5f, 1, style);
        for (int s = 0; s < SEG_COUNT; s++) {
            EXPECT_NEAR(a.seg[s].rot.x, b.seg[s].rot.x, 1e-6f) << style << " " << s;
            EXPECT_NEAR(a.seg[s].rot.y, c.seg[s].rot.y, 1e-6f) << style << " " << s;
        }
        EXPECT_FLOAT_EQ(a.tool_pitch, c.tool_pitch);
        EXPECT_NE(shake.seg[SEG_FOREARM_R].rot.x, a.seg[SEG_FOREARM_R].rot.x);
        // No impact: the plain swing.
        Person plain = base, held = posed(0.37f, -1, 0.2f, style);
        pose_chop(&plain, 0.37f, 1, false, style);
        EXPECT_EQ(0, memcmp(&plain, &held, sizeof plain));
    }
    // Before the impact with blend 0 the pose is the impact key.
    Person early = posed(0.2f, 0.5f, 0, 0), at = posed(0.5f, 0.5f, 1, 0);
    EXPECT_NEAR(early.seg[SEG_ARM_R].rot.x, at.seg[SEG_ARM_R].rot.x, 1e-6f);
}

TEST_F(Pose, ChopPoseIsContinuousAndFinite) {
    for (int style = 0; style < CHOP_STYLES; style++) {
        Person prev = p;
        for (int i = 0; i <= 400; i++) {
            Person q = p;
            float ph = (float)i / 400.0f;
            // 401 samples, 0.0025 apart in phase, at weight 0.9 with the impact at 0.55 and blend
            // 0.4.
            pose_chop_held(&q, ph, 0.9f, false, style, 0.55f, 0.4f);
            Vector3 o = v3(0, 0, 0);
            person_world(&q, &o, 0);
            for (int s = 0; s < SEG_COUNT; s++)
                for (float x : q.seg[s].world.m) ASSERT_TRUE(std::isfinite(x));
            if (i > 0) {
                // Away from the hold's edges the swing moves smoothly.
                bool edge = fabsf(ph - 0.55f) < 0.01f || fabsf(ph - 0.4f) < 0.01f || fabsf(ph - 0.68f) < 0.01f;
                if (!edge) {
                    for (int s = 0; s < SEG_COUNT; s++)
                        ASSERT_LT(fabsf(q.seg[s].rot.x - prev.seg[s].rot.x), 0.15f) << style << " " << ph << " " << s;
                }
            }
            // prev advances on edge samples too, so the next comparison is always between
            // neighbouring samples.
            prev = q;
        }
    }
}

TEST_F(Pose, EdgeRollsTheBladeIntoTheSwingAndGripReachesTheHandle) {
    // Fills p's world matrices, which chop_head_at reads below.
    place();
    for (int style = 0; style < CHOP_STYLES; style++) {
        // The direction table runs along the axe head's path (forward in the
        // downswing, backward on the way back: the way the edge faces).
        for (float ph : {0.45f, 0.5f, 0.55f}) {
            Vector3 d, h0, h1;
            Person q = p;
            // The first chop_edge call for a style fills its direction row. chop_dir_ready
            // confirms that before chop_dir is read.
            chop_edge(&q, 1, style, ph, -1, 1);  // builds the row on first use
            ASSERT_TRUE(chop_dir_ready(style));
            chop_dir(&d, style, ph);
            EXPECT_NEAR(v3_len(d), 1.0f, 1e-4f);
            chop_head_at(&h0, &p, style, ph - 0.01f);
            chop_head_at(&h1, &p, style, ph + 0.01f);
            Vector3 v = v3_sub(h1, h0);
            // The check is skipped when the head moves 0.02 or less over ±0.01 phase, where its
            // direction is poorly defined. The absolute dot accepts either forward or backward
            // travel.
            if (v3_len(v) > 0.02f) {
                EXPECT_GT(fabsf(v3_dot(d, v3_norm(v))), 0.7f) << "style " << style << " phase " << ph;
            }
        }
        // After the roll the blade's y axis lies along the swing direction
        // (projected off the handle).
        Person q = p;
        pose_chop(&q, 0.5f, 1, false, style);
        place();
        Vector3 o = v3(0, 0, 0);
        person_world(&q, &o, 0);
        Vector3 d;
        chop_dir(&d, style, 0.5f);
        chop_edge_dir(&q, 1, d);
        // Columns 8 to 10 of the tool frame are taken as the handle axis A and columns 4 to 6 as
        // the blade axis B. proj is d with its component along the handle removed.
        M4 t = chop_tool_frame(&q, true);
        Vector3 A = v3_norm(v3(t.m[8], t.m[9], t.m[10])), B = v3_norm(v3(t.m[4], t.m[5], t.m[6]));
        Vector3 proj = v3_norm(v3_sub(d, v3_scale(A, v3_dot(d, A))));
        EXPECT_GT(v3_dot(B, proj), 0.999f) << style;
        // The off hand on the handle, 0.13 m below the grip pivot.
        chop_grip(&q, 1);
        // The handle point is 0.13 below the grip pivot along the tool's z axis.
        Vector3 target = m4_point(chop_tool_frame(&q, true), v3(0, 0, -0.13f));
        Vector3 hand = m4_point(q.seg[SEG_FOREARM_L].world, v3(0, -0.31f, 0));
        Vector3 sh = origin_of(q.seg[SEG_ARM_L].world);
        // The check runs only when that point is within 0.59 of the shoulder, inside the 0.597
        // reach. Beyond that the solver only stretches toward the target.
        if (v3_dist(target, sh) < 0.59f) {
            EXPECT_LT(v3_dist(hand, target), 1e-3f) << style;
        }
        // chop_grip at weight 1 must set grip[0] to exactly 1.
        EXPECT_EQ(q.grip[0], 1.0f);
    }
}

}  // namespace
