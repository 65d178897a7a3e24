// The skinned player body, headless: the bind pose and scale identities,
// weights, the hidden ranges, finger curl and the cloak springs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "client/person.h"
#include "client/pmodel.h"
#include "platform/mesh.h"
#include "rules/look.h"
#include "rules/rng.h"

namespace {

// Turns on headless mode once, before any test runs, so the person and the skinned model are built
// without needing a window.
struct Headless : ::testing::Environment {
    void SetUp() override { SetHeadlessMode(true); }
};
// gtest takes ownership of the environment; the pointer is kept only so the registration happens
// during static initialisation.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new Headless);

// The player's look at a chosen height (0: scale 1).
class Body : public ::testing::Test {
protected:
    Person p;
    PlayerModel m;
    // The order matters: pmodel_build reads the person, so person_build must run first. A height
    // of 0 keeps scale 1; any other value replaces the player's height.
    void build(float height) {
        Look look;
        look_player(&look);
        look.height = height;
        person_build(&p, &look);
        pmodel_build(&m, &p);
    }
    // gtest calls this after each test, and the bind-pose test also calls it by hand between its
    // two builds so the first model and person are released before the second build.
    void TearDown() override {
        pmodel_free(&m);
        person_free(&p);
    }
    // Vertex v's x, y and z in the skinned output, three floats per vertex; for example, vertex 2
    // starts at float 6.
    const float *out(int v) const { return m.mesh.vertices + v * 3; }
    // Only one of the two ranges is shown at a time. With the cloak on, the hair vertices are
    // hidden; with it off, the cloak vertices are.
    bool hidden(int v) const {
        return m.cloak_on ? (v >= m.hair_begin && v < m.hair_end) : (v >= m.cloak_begin && v < m.cloak_end);
    }
};

// An update with dt 0 must put every shown vertex at s times its rest position. At height 2, s is
// 2 and the tolerance doubles to 4e-5.
TEST_F(Body, RestPoseReproducesTheBindPoseAtScale1And2) {
    for (float height : {0.0f, 2.0f}) {
        build(height);
        float s = height > 0 ? height : 1.0f;
        EXPECT_EQ(p.stance, 0.08f);
        EXPECT_EQ(p.tool_pitch_rest, 0.45f);
        EXPECT_FLOAT_EQ(p.tool_roll_rest, 3.14159265f);
        // The vertex count is a multiple of three, so the mesh is a plain triangle list, and it
        // matches the mesh's own vertexCount.
        ASSERT_GT(m.count, 3000);
        EXPECT_EQ(m.count % 3, 0);
        EXPECT_EQ(m.mesh.vertexCount, m.count);
        for (bool cloak : {true, false}) {
            m.cloak_on = cloak;
            pmodel_update(&m, &p, 0.0f);
            for (int v = 0; v < m.count; v++) {
                if (hidden(v)) continue;
                for (int k = 0; k < 3; k++) ASSERT_NEAR(out(v)[k], s * m.rest[v * 3 + k], 2e-5f * s) << v;
            }
        }
        TearDown();
    }
}

// Each vertex blends two bones with a weight in [0, 1], and both bone indices must lie below
// PM_BONES.
TEST_F(Body, WeightsAndBonesAreInRange) {
    build(0);
    for (int v = 0; v < m.count; v++) {
        ASSERT_GE(m.weight[v], 0.0f);
        ASSERT_LE(m.weight[v], 1.0f);
        ASSERT_LT(m.bone_pair[v * 2], PM_BONES);
        ASSERT_LT(m.bone_pair[v * 2 + 1], PM_BONES);
    }
}

TEST_F(Body, CloakAndHairRangesComplementEachOther) {
    build(0);
    ASSERT_LT(m.cloak_begin, m.cloak_end);
    ASSERT_LT(m.hair_begin, m.hair_end);
    // The two ranges must not overlap: one ends at or before the point where the other begins.
    ASSERT_TRUE(m.cloak_end <= m.hair_begin || m.hair_end <= m.cloak_begin);
    for (bool cloak : {true, false}) {
        m.cloak_on = cloak;
        pmodel_update(&m, &p, 0.016f);
        int zero_cloak = 0, zero_hair = 0;
        // A vertex counts as zero only if all three coordinates are exactly 0. Every hidden vertex
        // must be zeroed, and no shown vertex may be.
        for (int v = m.cloak_begin; v < m.cloak_end; v++) zero_cloak += out(v)[0] == 0 && out(v)[1] == 0 && out(v)[2] == 0;
        for (int v = m.hair_begin; v < m.hair_end; v++) zero_hair += out(v)[0] == 0 && out(v)[1] == 0 && out(v)[2] == 0;
        if (cloak) {
            EXPECT_EQ(zero_hair, m.hair_end - m.hair_begin);
            EXPECT_EQ(zero_cloak, 0);
        } else {
            EXPECT_EQ(zero_cloak, m.cloak_end - m.cloak_begin);
            EXPECT_EQ(zero_hair, 0);
        }
    }
}

TEST_F(Body, GripCurlsOnlyTheFingersAndIsClamped) {
    build(0);
    Gait g = {};
    anim_person(&p, &g);
    Vector3 o = v3(0, 0, 0);
    person_world(&p, &o, 0);
    // Each update overwrites the mesh, so the lambda returns a heap copy that the test deletes at
    // the end.
    auto skin = [&](float grip_l) {
        p.grip[0] = grip_l;
        pmodel_update(&m, &p, 0.0f);
        float *copy = new float[m.count * 3];
        memcpy(copy, m.mesh.vertices, (size_t)m.count * 12);
        return copy;
    };
    // A grip of 3 must match a grip of 1, and -2 must match 0, which shows the grip is clamped to
    // [0, 1].
    float *open = skin(0), *fist = skin(1), *over = skin(3), *under = skin(-2);
    int moved = 0;
    for (int v = 0; v < m.count; v++) {
        bool finger = m.bone_pair[v * 2] == PM_FINGERS_L;
        bool differs = false;
        for (int k = 0; k < 3; k++) {
            differs |= fabsf(open[v * 3 + k] - fist[v * 3 + k]) > 1e-6f;
            EXPECT_EQ(fist[v * 3 + k], over[v * 3 + k]);
            EXPECT_EQ(open[v * 3 + k], under[v * 3 + k]);
        }
        // This fails whenever a vertex moves without being bound to the left fingers.
        EXPECT_EQ(differs, finger && differs) << v;
        moved += differs;
        if (finger) {
            // A fist turns the finger block 1.25 rad about the knuckle line.
            M4 fw = p.seg[SEG_FOREARM_L].world, inv = m4_invert_rigid(fw);
            Vector3 a = m4_point(inv, v3(open[v * 3], open[v * 3 + 1], open[v * 3 + 2]));
            Vector3 b = m4_point(inv, v3(fist[v * 3], fist[v * 3 + 1], fist[v * 3 + 2]));
            // In the forearm frame, these offsets place the origin on the knuckle line. The angle
            // difference is wrapped with remainderf, so open 0.3 and fist -0.95 give 1.25.
            Vector3 ra = v3(0, a.y + 0.352f, a.z - 0.012f), rb = v3(0, b.y + 0.352f, b.z - 0.012f);
            EXPECT_NEAR(a.x, b.x, 1e-5f);
            EXPECT_NEAR(remainderf(atan2f(ra.z, ra.y) - atan2f(rb.z, rb.y), 6.2831853f), 1.25f, 1e-3f);
        }
    }
    EXPECT_GT(moved, 0);
    delete[] open;
    delete[] fist;
    delete[] over;
    delete[] under;
}

TEST_F(Body, CloakSpringsStayFiniteAndBounded) {
    build(0.97f);
    float before[3];
    memcpy(before, m.cloak_angle, sizeof before);
    pmodel_update(&m, &p, 0.0f);
    // With dt 0, the three spring angles must stay bitwise unchanged.
    EXPECT_EQ(0, memcmp(before, m.cloak_angle, sizeof before));  // dt 0 moves nothing

    Rng r;
    rng_seed(&r, 7);
    // Every 50th frame uses an odd dt: frame 49 uses -1, frame 99 uses NaN, and so on through the
    // five values in turn.
    static const float ODD_DT[] = {-1.0f, NAN, INFINITY, 10.0f, 1e-9f};
    // Over 600 random poses, spring angles must stay finite and within [-0.6, 1.4], and every
    // vertex and normal must stay finite.
    for (int f = 0; f < 600; f++) {
        Gait g = {};
        g.phase = rng_range(&r, -20, 20);
        g.speed = rng_float(&r);
        g.run = rng_float(&r);
        g.airborne = rng_chance(&r, 0.2f);
        g.lean = rng_range(&r, -0.5f, 0.5f);
        g.heading = rng_range(&r, -3.2f, 3.2f);
        anim_person(&p, &g);
        if (rng_chance(&r, 0.3f)) pose_chop(&p, rng_float(&r), 1, false, rng_int(&r, 5));
        if (rng_chance(&r, 0.2f)) pose_throw(&p, rng_float(&r));
        Vector3 o = v3(rng_range(&r, -50, 50), 0, rng_range(&r, -50, 50));
        person_world(&p, &o, rng_range(&r, -7, 7));
        float dt = f % 50 == 49 ? ODD_DT[(f / 50) % 5] : rng_range(&r, 0.0f, 0.1f);
        m.cloak_on = rng_chance(&r, 0.5f);
        pmodel_update(&m, &p, dt);
        for (int k = 0; k < 3; k++) {
            ASSERT_TRUE(std::isfinite(m.cloak_angle[k]));
            ASSERT_GE(m.cloak_angle[k], -0.6f);
            ASSERT_LE(m.cloak_angle[k], 1.4f);
        }
        ASSERT_TRUE(std::isfinite(m.cloak_twist));
        for (int v = 0; v < m.count * 3; v++) {
            ASSERT_TRUE(std::isfinite(m.mesh.vertices[v])) << "frame " << f;
            ASSERT_TRUE(std::isfinite(m.mesh.normals[v])) << "frame " << f;
        }
    }
}

// Freeing clears built, rest and the vertices. A second free and an update on the unbuilt model
// must both be harmless.
TEST_F(Body, FreeZeroesAndTwiceIsHarmless) {
    build(0);
    pmodel_free(&m);
    EXPECT_FALSE(m.built);
    EXPECT_EQ(m.rest, nullptr);
    EXPECT_EQ(m.mesh.vertices, nullptr);
    pmodel_free(&m);
    pmodel_update(&m, &p, 0.016f);  // unbuilt: nothing happens
}

}  // namespace
