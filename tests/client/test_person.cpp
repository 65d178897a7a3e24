// The rig and the villager figures, built headless: rest geometry and
// scale, the gait's channels (hand-derived values and sweeps), freeing,
// and the triangle count of each look flag.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "client/person.h"
#include "platform/mesh.h"
#include "rules/look.h"
#include "rules/rng.h"

namespace {

// Turns on headless mode before any test runs, so `person_build` can make meshes without a window.
struct Headless : ::testing::Environment {
    void SetUp() override { SetHeadlessMode(true); }
};
// The pointer is kept only so the registration happens during static initialisation; gtest takes
// ownership of the environment.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new Headless);

const float PI_F = 3.14159265f;

// Sums `triangleCount` over every segment that has a mesh, plus the tool mesh when there is one;
// the per-look counts below are compared against this sum.
int triangles(const Person *p) {
    int n = 0;
    for (int i = 0; i < SEG_COUNT; i++)
        if (p->seg[i].has_mesh) n += p->seg[i].mesh.triangleCount;
    if (p->has_tool) n += p->tool_mesh.triangleCount;
    return n;
}

// Takes the translation part of a matrix, which is stored in elements 12 to 14.
Vector3 origin_of(const M4 &m) { return v3(m.m[12], m.m[13], m.m[14]); }

void expect_near3(Vector3 a, Vector3 b, float tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Every channel anim_person and the poses write, in one flat list.
struct Channels {
    // Holds 6 floats per segment (position xyz, then rotation xyz) followed by 8 scalars;
    // `channels` zero-fills the struct, so `memcmp` over it is well defined.
    float v[SEG_COUNT * 6 + 8];
};

// The list's order is fixed: segments in index order, then the two feet, the two grips, the tool
// pitch and roll, the spear pitch and the twist.
Channels channels(const Person *p) {
    Channels c = {};
    int k = 0;
    for (int i = 0; i < SEG_COUNT; i++) {
        const Segment *s = &p->seg[i];
        float f[6] = {s->pos.x, s->pos.y, s->pos.z, s->rot.x, s->rot.y, s->rot.z};
        for (float x : f) c.v[k++] = x;
    }
    c.v[k++] = p->foot[0];
    c.v[k++] = p->foot[1];
    c.v[k++] = p->grip[0];
    c.v[k++] = p->grip[1];
    c.v[k++] = p->tool_pitch;
    c.v[k++] = p->tool_roll;
    c.v[k++] = p->spear_pitch;
    c.v[k++] = p->twist;
    return c;
}

// A person built once for the channel tests (meshes are not needed for
// posing, but the figure is built as the game builds it).
class Rig : public ::testing::Test {
protected:
    // Builds the all-zero look once, in a function-local static shared by every Rig test; it is
    // never freed.
    static Person *man() {
        static Person p;
        static bool built = false;
        if (!built) {
            Look look = {};
            person_build(&p, &look);
            built = true;
        }
        return &p;
    }
    Person p;
    // Each test poses a byte copy, so poses never carry over between tests. The copy shares the
    // mesh pointers of the static person, so a test must not call `person_free` on it.
    void SetUp() override { memcpy(&p, man(), sizeof p); }
};

// ---- rest geometry ----

struct RestCase {
    const char *what;
    uint8_t female;
    float height;
    Vector3 at;
    float yaw;
};

// Checks joint origins against hand-placed rest positions after `person_world` applies position,
// yaw and scale.
TEST(PersonRig, RestJointsAtTheirHeightsAtScale1And2) {
    static const RestCase CASES[] = {
        {"man", 0, 0, {0, 0, 0}, 0},
        {"woman", 1, 1, {0, 0, 0}, 0},
        {"man at scale 2, moved and turned", 0, 2, {3, 1, -2}, 0.7f},
    };
    for (const RestCase &c : CASES) {
        SCOPED_TRACE(c.what);
        Look look = {};
        look.female = c.female;
        look.height = c.height;
        // One static Person is rebuilt and freed on each pass of the loop.
        static Person p;
        person_build(&p, &look);
        person_world(&p, &c.at, c.yaw);
        // A height of 0 means scale 1, matching `person_scale_of(0)` in the next test.
        float s = c.height > 0 ? c.height : 1.0f;
        // Shoulder offset from the midline: 0.205 for men, 0.168 for women.
        float sh = c.female ? 0.168f : 0.205f;
        // `place` is the whole figure's transform: translation `at`, yaw about y, and uniform
        // scale `s`.
        M4 place = m4_compose(c.at, v3(0, c.yaw, 0), v3(s, s, s));
        struct Joint {
            int seg;
            Vector3 local;  // expected position in the unscaled, unturned figure
        } J[] = {
            {SEG_PELVIS, {0, 0.93f, 0}},        {SEG_THIGH_L, {0.088f, 0.88f, 0}}, {SEG_THIGH_R, {-0.088f, 0.88f, 0}},
            {SEG_SHIN_L, {0.088f, 0.44f, 0}},   {SEG_CHEST, {0, 0.98f, 0}},        {SEG_NECK, {0, 1.52f, 0}},
            {SEG_HEAD, {0, 1.60f, 0}},          {SEG_ARM_L, {sh, 1.435f, 0}},      {SEG_ARM_R, {-sh, 1.435f, 0}},
            {SEG_BACK, {0, 1.48f, -0.1f}},
        };
        // The tolerance grows with scale: 2e-5 at scale 1 and 3e-5 at scale 2.
        for (const Joint &j : J) expect_near3(origin_of(p.seg[j.seg].world), m4_point(place, j.local), 1e-5f * s + 1e-5f);
        // The upper arms hang rolled out by 0.09 rad: the elbow lies outside the shoulder.
        Vector3 elbow = m4_point(m4_invert_rigid(place), origin_of(p.seg[SEG_FOREARM_L].world));
        // An upper arm of 0.29 swung out by 0.09 rad puts the man's elbow at x = 0.205 + 0.0261 =
        // 0.2311, and its y 0.2888 below the shoulder.
        EXPECT_NEAR(elbow.x, sh + 0.29f * sinf(0.09f), 1e-5f);
        EXPECT_NEAR(elbow.y, 1.435f - 0.29f * cosf(0.09f), 1e-5f);
        person_free(&p);
    }
}

TEST(PersonRig, ScaleComesFromTheLookHeight) {
    // Each pair is {look height, scale}. Zero, negative and NaN heights give 1, infinity and 5
    // give 2, 0.3 gives 0.5, and 0.9 and 1.6 pass through unchanged.
    static const float CASES[][2] = {{0, 1}, {-1, 1}, {NAN, 1}, {INFINITY, 2}, {0.3f, 0.5f}, {5, 2}, {0.9f, 0.9f}, {1.6f, 1.6f}};
    for (const auto &c : CASES) EXPECT_EQ(person_scale_of(c[0]), c[1]) << "height " << c[0];
}

// Builds with an axe so that the tool mesh is also released and cleared.
TEST(PersonRig, FreeClearsFlagsAndIsHarmlessTwice) {
    Look look = {};
    look.tool = 1;
    static Person p;
    person_build(&p, &look);
    ASSERT_TRUE(p.has_tool);
    person_free(&p);
    EXPECT_FALSE(p.built);
    EXPECT_FALSE(p.has_tool);
    for (int i = 0; i < SEG_COUNT; i++) EXPECT_FALSE(p.seg[i].has_mesh) << i;
    EXPECT_EQ(p.tool_mesh.vertices, nullptr);
    person_free(&p);  // nothing left to free
    // A zeroed Person that was never built must also be accepted by `person_free`.
    static Person never;
    memset(&never, 0, sizeof never);
    person_free(&never);
    EXPECT_FALSE(never.built);
}

// `b`'s chest gets nonsense Euler angles while both use the same quaternion; the heads must match
// bit for bit, so the quaternion alone drives the chest and everything hung from it.
TEST(PersonRig, QuatSegmentIgnoresItsEuler) {
    Look look = {};
    static Person a, b;
    person_build(&a, &look);
    memcpy(&b, &a, sizeof b);
    a.seg[SEG_CHEST].use_quat = b.seg[SEG_CHEST].use_quat = true;
    a.seg[SEG_CHEST].quat = b.seg[SEG_CHEST].quat = quat_from_euler_xyz(0.3f, 0.2f, 0.1f);
    b.seg[SEG_CHEST].rot = v3(2, 2, 2);
    Vector3 o = v3(0, 0, 0);
    person_world(&a, &o, 0);
    person_world(&b, &o, 0);
    EXPECT_EQ(0, memcmp(&a.seg[SEG_HEAD].world, &b.seg[SEG_HEAD].world, sizeof(M4)));
    // `b` is a byte copy of `a` and shares its meshes, so freeing `a` alone releases them.
    person_free(&a);
}

// ---- gait ----

TEST_F(Rig, StandingGivesRestPlusIdleTerms) {
    // A zeroed gait has speed and run at 0, so the figure stands.
    Gait g = {};
    g.time = 1.3f;
    g.seed = 0.4f;
    anim_person(&p, &g);
    // At rest the forearms are bent by -0.24 and the legs are splayed: shins by 0.05 and thighs by
    // 0.075, with opposite signs on each side.
    EXPECT_FLOAT_EQ(p.seg[SEG_FOREARM_L].rot.x, -0.24f);
    EXPECT_FLOAT_EQ(p.seg[SEG_FOREARM_R].rot.x, -0.24f);
    EXPECT_FLOAT_EQ(p.seg[SEG_SHIN_L].rot.z, -0.05f);
    EXPECT_FLOAT_EQ(p.seg[SEG_SHIN_R].rot.z, 0.05f);
    EXPECT_FLOAT_EQ(p.seg[SEG_THIGH_L].rot.z, 0.075f);
    EXPECT_FLOAT_EQ(p.seg[SEG_THIGH_R].rot.z, -0.075f);
    // The chest breathes as 0.015 sin(1.7 t + seed). With t = 1.3 and seed = 0.4 the angle is
    // 2.61, giving about 0.0076.
    EXPECT_NEAR(p.seg[SEG_CHEST].rot.x, 0.015f * sinf(1.7f * 1.3f + 0.4f), 1e-6f);
    EXPECT_FLOAT_EQ(p.seg[SEG_THIGH_L].rot.x, 0.0f);
    EXPECT_FLOAT_EQ(p.seg[SEG_BODY].pos.y, 0.0f);
    EXPECT_FLOAT_EQ(p.tool_pitch, p.tool_pitch_rest);
}

TEST_F(Rig, HandDerivedWalkAndRunValues) {
    // Walk at full speed, quarter cycle: s = 1, c = 0.
    Gait g = {};
    g.phase = PI_F / 2;
    g.speed = 1;
    anim_person(&p, &g);
    // At a stride sine of 1, the left thigh swings -0.48 and the right 0.56, so the front and back
    // swings differ.
    EXPECT_NEAR(p.seg[SEG_THIGH_L].rot.x, -0.48f, 1e-5f);
    EXPECT_NEAR(p.seg[SEG_SHIN_L].rot.x, 0.06f, 1e-5f);
    EXPECT_NEAR(p.seg[SEG_THIGH_R].rot.x, 0.56f, 1e-5f);
    float k = sinf(0.4f);
    // sin 0.4 is about 0.3894, so the right knee is 0.3894^1.5 + 0.06, about 0.303.
    EXPECT_NEAR(p.seg[SEG_SHIN_R].rot.x, k * sqrtf(k) + 0.06f, 1e-5f);
    EXPECT_NEAR(p.seg[SEG_BODY].pos.y, -0.048f, 1e-6f);
    EXPECT_NEAR(p.seg[SEG_PELVIS].rot.y, -0.13f, 1e-6f);
    EXPECT_NEAR(p.seg[SEG_CHEST].rot.y, 0.22f, 1e-6f);
    // The head turns back against 0.75 of the chest and pelvis twist combined: -0.75 × 0.09 =
    // -0.0675.
    EXPECT_NEAR(p.seg[SEG_HEAD].rot.y, -0.75f * (0.22f - 0.13f), 1e-6f);
    EXPECT_NEAR(p.seg[SEG_BACK].rot.x, 0.04f + 0.2f + 0.05f, 1e-6f);

    // Phase 0 (c = 1): the chest rolls 0.085, the pelvis -0.06, the neck
    // takes back 0.6 of their sum and adds 0.4 of the lean.
    g.phase = 0;
    g.lean = 0.1f;
    anim_person(&p, &g);
    // The chest roll is 0.085 plus 0.3 of the 0.1 lean, which is 0.115.
    EXPECT_NEAR(p.seg[SEG_CHEST].rot.z, 0.085f + 0.03f, 1e-6f);
    EXPECT_NEAR(p.seg[SEG_PELVIS].rot.z, -0.06f, 1e-6f);
    // The neck gives -0.6 × 0.055 + 0.04 = 0.007.
    EXPECT_NEAR(p.seg[SEG_NECK].rot.z, -0.6f * (0.115f - 0.06f) + 0.04f, 1e-6f);
    // The body rolls opposite to the lean.
    EXPECT_NEAR(p.seg[SEG_BODY].rot.z, -0.1f, 1e-6f);
    // The lean is cleared so that it does not enter the run case that follows.
    g.lean = 0;

    // Run at phase 0: thighs at -0.24, the left knee 2.25 sqrt(cos 0.5) + 0.3.
    g.phase = 0;
    // Speed is still 1 from the walk above, so this is a full run.
    g.run = 1;
    anim_person(&p, &g);
    EXPECT_NEAR(p.seg[SEG_THIGH_L].rot.x, -0.24f, 1e-5f);
    // cos 0.5 is 0.8776 and its root 0.9368, so the left knee is 2.108 + 0.3, about 2.408.
    EXPECT_NEAR(p.seg[SEG_SHIN_L].rot.x, 2.25f * sqrtf(cosf(0.5f)) + 0.3f, 1e-5f);
    EXPECT_NEAR(p.seg[SEG_BODY].pos.y, -0.065f, 1e-6f);
    // Running raises the tool by 0.75 above its rest pitch.
    EXPECT_NEAR(p.tool_pitch, p.tool_pitch_rest + 0.75f, 1e-6f);

    // The player's stance takes the square root of the speed.
    p.stance = 0.08f;
    g.phase = PI_F / 2;
    g.speed = 0.25f;
    g.run = 0;
    anim_person(&p, &g);
    EXPECT_NEAR(p.seg[SEG_THIGH_L].rot.x, -0.48f * 0.5f, 1e-5f);
}

TEST_F(Rig, SpeedAndRunAreClampedBeforeUse) {
    struct Case {
        float speed, run, as_speed, as_run;
    } CASES[] = {{NAN, NAN, 0, 0}, {-2, -1, 0, 0}, {3, 7, 1, 1}, {INFINITY, 0.5f, 1, 0.5f}};
    p.stance = 0.08f;  // the square-root branch
    for (const Case &c : CASES) {
        // `ref` carries the already clamped values. The two poses must match bit for bit over
        // every channel, so the clamping happens before any term uses the raw input.
        Gait g = {}, ref = {};
        g.phase = ref.phase = 1.1f;
        g.speed = c.speed, g.run = c.run;
        ref.speed = c.as_speed, ref.run = c.as_run;
        anim_person(&p, &g);
        Channels a = channels(&p);
        anim_person(&p, &ref);
        Channels b = channels(&p);
        EXPECT_EQ(0, memcmp(&a, &b, sizeof a)) << c.speed << " " << c.run;
    }
}

TEST_F(Rig, GaitSweepIsFiniteContinuousAndSymmetric) {
    // Covers 2 stances × 3 speeds × 3 runs × 5 headings × 2 airborne states, which is 180 setups
    // of 64 phases each.
    static const float SPEEDS[] = {0, 0.3f, 1}, RUNS[] = {0, 0.5f, 1}, HEADINGS[] = {0, 0.6f, PI_F / 2, 2.5f, -1.2f};
    for (float stance : {0.0f, 0.08f})
        for (float v : SPEEDS)
            for (float r : RUNS)
                for (float h : HEADINGS)
                    for (int air = 0; air < 2; air++) {
                        p.stance = stance;
                        Gait g = {};
                        g.speed = v, g.run = r, g.heading = h, g.airborne = air != 0;
                        g.lean = 0.2f, g.twist = -0.3f, g.time = 7.5f, g.seed = 2;
                        for (int k = 0; k < 64; k++) {
                            // The phase runs from -3.0 to 3.3 in steps of 0.1, so negative phases
                            // and the crossing through zero are included.
                            g.phase = (float)k * 0.1f - 3.0f;
                            anim_person(&p, &g);
                            Channels a = channels(&p);
                            Vector3 o = v3(1, 2, 3);
                            // Placing the figure in the world checks that the world matrices are
                            // finite as well as the channels.
                            person_world(&p, &o, 0.4f);
                            for (float x : a.v) ASSERT_TRUE(std::isfinite(x));
                            for (int s = 0; s < SEG_COUNT; s++)
                                for (float x : p.seg[s].world.m) ASSERT_TRUE(std::isfinite(x));
                            // A small step in phase moves every channel a little.
                            g.phase += 1e-3f;
                            anim_person(&p, &g);
                            Channels b = channels(&p);
                            for (size_t i = 0; i < sizeof a.v / sizeof a.v[0]; i++)
                                ASSERT_LT(fabsf(a.v[i] - b.v[i]), 0.02f) << "channel " << i << " phase " << g.phase;
                        }
                    }
}

TEST_F(Rig, LeftAndRightMirrorHalfACycleApart) {
    Gait g = {};
    g.speed = 0.8f, g.run = 0.4f;
    // Eighteen phases from 0 to 6.29 in steps of 0.37 cover a whole cycle.
    for (float th = 0; th < 6.3f; th += 0.37f) {
        g.phase = th;
        anim_person(&p, &g);
        Person a;
        memcpy(&a, &p, sizeof a);
        // Half a cycle later, the right side must hold the values the left side had.
        g.phase = th + PI_F;
        anim_person(&p, &g);
        EXPECT_NEAR(a.seg[SEG_THIGH_L].rot.x, p.seg[SEG_THIGH_R].rot.x, 1e-4f);
        EXPECT_NEAR(a.seg[SEG_SHIN_L].rot.x, p.seg[SEG_SHIN_R].rot.x, 1e-4f);
        EXPECT_NEAR(a.foot[0], p.foot[1], 1e-4f);
        EXPECT_NEAR(a.seg[SEG_ARM_L].rot.x, p.seg[SEG_ARM_R].rot.x, 1e-4f);
        EXPECT_NEAR(a.seg[SEG_FOREARM_L].rot.x, p.seg[SEG_FOREARM_R].rot.x, 1e-4f);
        EXPECT_NEAR(a.seg[SEG_ARM_L].pos.y, p.seg[SEG_ARM_R].pos.y, 1e-5f);
        // The arm roll changes sign from one side to the other, while the other checked channels
        // carry over unchanged.
        EXPECT_NEAR(a.seg[SEG_ARM_L].rot.z, -p.seg[SEG_ARM_R].rot.z, 1e-5f);
    }
    // Stepping sideways to the left mirrors stepping to the right.
    g.speed = 0.7f, g.run = 0;
    for (float th = 0; th < 6.3f; th += 0.41f) {
        g.phase = th;
        // The two opposite sideways headings must give mirrored poses: thighs swapped, thigh roll
        // and body sway negated.
        g.heading = PI_F / 2;
        anim_person(&p, &g);
        Person a;
        memcpy(&a, &p, sizeof a);
        g.heading = -PI_F / 2;
        anim_person(&p, &g);
        EXPECT_NEAR(a.seg[SEG_THIGH_L].rot.x, p.seg[SEG_THIGH_R].rot.x, 1e-5f);
        EXPECT_NEAR(a.seg[SEG_THIGH_L].rot.z, -p.seg[SEG_THIGH_R].rot.z, 1e-5f);
        EXPECT_NEAR(a.seg[SEG_BODY].pos.x, -p.seg[SEG_BODY].pos.x, 1e-6f);
    }
}

TEST_F(Rig, BackwardsRunsTheCycleInReverseAndSidewaysHasNoStride) {
    Gait fwd = {}, back = {};
    fwd.speed = back.speed = 1;
    // Walking backwards at phase 0.8 must give the same thigh and knee as walking forwards at
    // -0.8.
    back.heading = PI_F;
    fwd.phase = -0.8f;
    back.phase = 0.8f;
    anim_person(&p, &fwd);
    float thigh = p.seg[SEG_THIGH_L].rot.x, knee = p.seg[SEG_SHIN_R].rot.x;
    anim_person(&p, &back);
    EXPECT_NEAR(p.seg[SEG_THIGH_L].rot.x, thigh, 1e-5f);
    EXPECT_NEAR(p.seg[SEG_SHIN_R].rot.x, knee, 1e-5f);

    // Pure sideways: the stride terms vanish, only the side-step remains.
    Gait side = {};
    side.speed = 1;
    side.heading = PI_F / 2;
    side.phase = 3 * PI_F / 2;  // s' = -1: only the trailing (right) leg lifts
    anim_person(&p, &side);
    // With no stride, the leading (left) thigh stays at 0, and the trailing leg lifts by a thigh
    // angle of -0.3 and a knee angle of 0.6.
    EXPECT_NEAR(p.seg[SEG_THIGH_L].rot.x, 0.0f, 1e-5f);
    EXPECT_NEAR(p.seg[SEG_THIGH_R].rot.x, -0.3f, 1e-5f);
    EXPECT_NEAR(p.seg[SEG_SHIN_R].rot.x, 0.6f, 1e-5f);
}

// ---- figures ----

TEST(PersonFigure, TrianglesPerLookFlag) {
    // Hand-counted from the piece list: a closed loft of m rings and n sides
    // has 2n(m - 1) + 2n triangles, a box 12, a cylinder 4n, an icosphere
    // 20 (80 with one subdivision); openings drop the segments facing front.
    struct Case {
        const char *what;
        void (*set)(Look *);
        // `set` changes a zeroed look; `tris` is the total that `triangles` must report.
        int tris;
    };
    // Against the 1878 baseline: female adds 160, beard 56, robe 408; sleeves remove 32, crop 60,
    // apron 20. A hood gives 1908 whether or not there is a braid, so it hides the braid.
    static const Case CASES[] = {
        {"all zero", [](Look *) {}, 1878},
        {"female", [](Look *l) { l->female = 1; }, 2038},
        {"beard", [](Look *l) { l->beard = 1; }, 1934},
        {"long sleeves", [](Look *l) { l->sleeves = 1; }, 1846},
        {"crop", [](Look *l) { l->hair_style = 1; }, 1818},
        {"long hair", [](Look *l) { l->hair_style = 2; }, 1914},
        {"bun", [](Look *l) { l->hair_style = 3; }, 1898},
        {"braid", [](Look *l) { l->hair_style = 4; }, 1958},
        {"hat", [](Look *l) { l->headwear = LOOK_HW_HAT; }, 1982},
        {"cap", [](Look *l) { l->headwear = LOOK_HW_CAP; }, 1926},
        {"hood (its crown closed)", [](Look *l) { l->headwear = LOOK_HW_HOOD; }, 1908},
        {"kerchief", [](Look *l) { l->headwear = LOOK_HW_KERCHIEF; }, 1886},
        {"hood hides the braid", [](Look *l) { l->hair_style = 4, l->headwear = LOOK_HW_HOOD; }, 1908},
        {"kerchief keeps the braid", [](Look *l) { l->hair_style = 4, l->headwear = LOOK_HW_KERCHIEF; }, 1966},
        {"axe", [](Look *l) { l->tool = 1; }, 1902},
        {"player tool flag builds no axe", [](Look *l) { l->tool = 2; }, 1878},
        {"vest", [](Look *l) { l->vest = 1; }, 1934},
        {"apron", [](Look *l) { l->apron = 1; }, 1858},
        {"robe", [](Look *l) { l->robe = 1; }, 2286},
        {"robe ignores sleeves", [](Look *l) { l->robe = 1, l->sleeves = 1; }, 2286},
        {"robed woman is a woman", [](Look *l) { l->robe = 1, l->female = 1; }, 2038},
    };
    for (const Case &c : CASES) {
        Look look = {};
        c.set(&look);
        static Person p;
        person_build(&p, &look);
        EXPECT_EQ(triangles(&p), c.tris) << c.what;
        // Only `tool` 1 builds an axe and raises the rest pitch to 1.25; every other value, 2
        // included, gives no tool and a rest pitch of 0.9.
        EXPECT_EQ(p.has_tool, look.tool == 1) << c.what;
        EXPECT_FLOAT_EQ(p.tool_pitch_rest, look.tool == 1 ? 1.25f : 0.9f) << c.what;
        person_free(&p);
    }
}

// Highest and lowest point of the rest figure at the origin.
void rest_extent(const Person *p, float *lo, float *hi) {
    *lo = 1e9f, *hi = -1e9f;
    // Scans every mesh vertex in world space. It starts from ±1e9, so a figure with no meshes
    // leaves `lo` above `hi`. It relies on the world matrices that `person_build` leaves.
    for (int i = 0; i < SEG_COUNT; i++) {
        if (!p->seg[i].has_mesh) continue;
        const Mesh &m = p->seg[i].mesh;
        for (int v = 0; v < m.vertexCount; v++) {
            // Vertices are packed as xyz triples, so vertex `v` starts at float 3v.
            Vector3 w = m4_point(p->seg[i].world, v3(m.vertices[v * 3], m.vertices[v * 3 + 1], m.vertices[v * 3 + 2]));
            *lo = fminf(*lo, w.y);
            *hi = fmaxf(*hi, w.y);
        }
    }
}

TEST(PersonFigure, RestHeightsFollowTheHeadwearAndScale) {
    // Tops: the hair cap at 1.6 + 0.265 (men) or 0.285 (women), the hat's
    // crown at 1.6 + 0.3 + 0.055; the soles reach 4.5 mm below the feet.
    struct Case {
        uint8_t female, headwear;
        float height, top;
    } CASES[] = {{0, 0, 0, 1.865f}, {1, 0, 0, 1.885f}, {0, LOOK_HW_HAT, 0, 1.955f}, {0, 0, 0.9f, 1.865f * 0.9f},
                 {1, 0, 1.2f, 1.885f * 1.2f}};
    for (const Case &c : CASES) {
        Look look = {};
        look.female = c.female, look.headwear = c.headwear, look.height = c.height;
        static Person p;
        person_build(&p, &look);
        float lo, hi;
        rest_extent(&p, &lo, &hi);
        float s = person_scale_of(c.height);
        // The allowed error is 4 mm times the scale.
        EXPECT_NEAR(hi, c.top, 0.004f * s) << int(c.female) << " " << int(c.headwear) << " " << c.height;
        // The soles must sit 4.5 mm below the ground, within 1 mm, both scaled.
        EXPECT_NEAR(lo, -0.0045f * s, 0.001f * s);
        person_free(&p);
    }
}

TEST(PersonFigure, RandomLooksBuildFiniteFigures) {
    // Covers 3 kinds with 8 seeds each.
    for (int kind = 0; kind < 3; kind++)
        for (int seed = 0; seed < 8; seed++) {
            // `look` is not zeroed, so `look_random` must fill every field that `person_build`
            // reads.
            Look look;
            Rng r;
            rng_seed(&r, seed);
            look_random(&look, &r, kind);
            static Person p;
            person_build(&p, &look);
            // 1700 lies below the smallest count in the flag table (1818, crop), so every random
            // look must at least match a bare figure.
            EXPECT_GT(triangles(&p), 1700);
            // Only the axeman kind carries a tool.
            EXPECT_EQ(p.has_tool, kind == LOOK_AXEMAN);
            for (int i = 0; i < SEG_COUNT; i++) {
                if (!p.seg[i].has_mesh) continue;
                for (int v = 0; v < p.seg[i].mesh.vertexCount * 3; v++)
                    ASSERT_TRUE(std::isfinite(p.seg[i].mesh.vertices[v]));
            }
            // Only robed men have a cloak on the back segment.
            EXPECT_EQ(p.seg[SEG_BACK].has_mesh, !look.female && look.robe == 1);
            person_free(&p);
        }
}

// ---- cloth ----

TEST(PersonCloth, HemIsChosenBeforeTheChisel) {
    // The first ring field is the ring's height: the bottom ring is at -0.5 and the upper rings at
    // -0.2 and 0.1.
    static const LoftRing RINGS[3] = {{-0.5f, 0.3f, 0.25f, 0, 0}, {-0.2f, 0.25f, 0.2f, 0, 0}, {0.1f, 0.2f, 0.15f, 0, 0}};
    Vector3 col = v3(0.3f, 0.2f, 0.1f);
    // Unchiselled, every vertex of the bottom ring is on the hem and drops.
    Geo plain = {};
    // `g_vis` is reseeded with the same value before each `cloth` call, so both garments draw the
    // same random numbers.
    rng_seed(&g_vis, 1);
    cloth(&plain, RINGS, 3, 12, &col, 0.0f, 0.6f, 0.08f, 0.5f, false, false);
    int hem = 0, dropped = 0;
    for (int v = 0; v < plain.count; v++) {
        float y = plain.pos[v * 3 + 1], z = plain.pos[v * 3 + 2];
        // Vertices above -0.2 (within 1e-4) belong to the upper rings and are skipped.
        if (y > -0.2f - 1e-4f) continue;  // upper rings
        hem++;
        // Front vertices (z > 0) may sit higher by half their z; at z = 0.2 the limit becomes -0.4
        // instead of -0.5.
        float flare = z > 0 ? z * 0.5f : 0.0f;
        if (y < -0.5f + flare - 1e-6f) dropped++;
    }
    EXPECT_GT(hem, 0);
    EXPECT_EQ(dropped, hem);
    // Chiselling afterwards is exactly what the chiselled garment is: the
    // hem was found on the smooth loft.
    Geo chiselled = {};
    rng_seed(&g_vis, 1);
    cloth(&chiselled, RINGS, 3, 12, &col, 0.03f, 0.6f, 0.08f, 0.5f, false, false);
    // Chiselling the plain garment afterwards by the same 0.03 must give exactly the chiselled
    // garment's positions, so the hem was chosen on the smooth loft.
    chisel_geo(&plain, 0.03f);
    ASSERT_EQ(plain.count, chiselled.count);
    // Each vertex takes 12 bytes: three floats.
    EXPECT_EQ(0, memcmp(plain.pos, chiselled.pos, (size_t)plain.count * 12));
    geo_free(&plain);
    geo_free(&chiselled);
}

TEST(PersonCloth, DarkHemAndInnerSide) {
    static const LoftRing RINGS[2] = {{0, 0.2f, 0.2f, 0, 0}, {0.3f, 0.1f, 0.1f, 0, 0}};
    Vector3 col = v3(0.5f, 0.5f, 0.5f);
    Geo g = {};
    // Two rings of 8 sides give 16 side and 16 cap triangles; the two trailing true flags bring
    // the dark hem and the inner copy checked below.
    cloth(&g, RINGS, 2, 8, &col, 0.01f, 0, 0, 0, true, true);
    // Closed loft: 16 side and 16 cap triangles, then the inner copy.
    ASSERT_EQ(g.count, 64 * 3);
    int dark = 0;
    // `bright` is the expected sRGB byte of the cloth colour 0.5 brightened by 3.5%.
    uint8_t bright = (uint8_t)lin_to_srgb8(0.5f * 1.035f);
    for (int t = 0; t < 32; t++) {
        // Colours take 9 bytes per triangle (3 vertices × RGB); `c` is the first vertex's colour,
        // and only the 32 outer triangles are scanned.
        const uint8_t *c = g.rgb + t * 9;
        // A triangle counts as dark when its red falls below 40% of `bright`.
        if (c[0] < bright * 0.4f) dark++;
    }
    EXPECT_EQ(dark, 8);  // the hem cap, found although the chisel moved it
    // The inner copy is darker and wound the other way.
    const float *o = g.pos, *in = g.pos + 32 * 9;
    EXPECT_EQ(o[0], in[0]);
    // The outer triangle's second vertex is the inner triangle's third, so the inner copy is wound
    // the other way.
    EXPECT_EQ(o[3], in[6]);
    // The inner triangle's red is compared with that of outer triangle 10.
    EXPECT_LT(g.rgb[32 * 9], g.rgb[10 * 9]);
    geo_free(&g);
}

}  // namespace
