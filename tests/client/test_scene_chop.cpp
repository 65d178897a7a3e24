// The chop contact fit on trunks of the fixture world's species: where the
// blade stops, how the body steps to the swing's distance, which trunks and
// logs count as targets, and the guards against a sapling at nothing and
// heights that are not numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/cworld.h"
#include "client/models.h"
#include "client/scene.h"
#include "platform/mesh.h"
#include "server/server.h"
#include "tests/support/srv_client.h"

namespace {

Person g_fig;

class Chop : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SetHeadlessMode(true);
        SrvConfig cfg = {};
        cfg.seed = 1;
        srv_client_start(cfg, false);
        run(1.0, false);
        models_trees();
        Look look;
        look_player(&look);
        person_build(&g_fig, &look);
        g_fig.stance = 0.08f;
        g_fig.tool_pitch_rest = 0.45f;
        g_fig.tool_roll_rest = 3.14159265f;
    }
};

Gait standing(void)
{
    Gait g = {};
    g.time = 10.0f;
    g.seed = 1.0f;
    return g;
}

// A standing trunk of a species whose axis at 1 m up lies `ahead` metres
// in front of a player at pos facing yaw, turned `angle` to the player's
// left.
ChopTarget trunk_at(Vector3 pos, float yaw, float ahead, float angle, int species)
{
    ChopTarget t = {};
    t.type = CHOP_STANDING;
    t.species = species;
    t.scale = 1.0f;
    t.yaw = 0.0f;
    t.y = pos.y;
    float cx = 0, cz = 0, r = 0;
    bole_at_height(species, 1.0f, &cx, &cz, &r);
    float a = yaw + angle;
    ahead += r;
    t.x = pos.x + ahead * sinf(a) - cx;
    t.z = pos.z + ahead * cosf(a) - cz;
    return t;
}

Vector3 ground_at(float x, float z) { return v3(x, ground_y(x, z), z); }

Vector3 edge_point(const Person *p, bool iron)
{
    return m4_point(chop_tool_frame(p, true), iron ? v3(0, 0.237f, 0.54f) : v3(0, 0.177f, 0.55f));
}

// Where the blade edge stands at the hold: the body moved by the stand-off
// (as pose_player settles it), then the swing held where it first touches.
struct Fit {
    float standoff, hold, edge_depth;
};
Fit fit_at(Vector3 pos, float yaw, const ChopTarget *t, int style, bool iron)
{
    Gait g = standing();
    Fit f;
    f.standoff = chop_standoff(&g_fig, &g, false, style, pos, yaw, iron, t, 1);
    Vector3 p1 = v3(pos.x + f.standoff * sinf(yaw), pos.y, pos.z + f.standoff * cosf(yaw));
    f.hold = chop_hold(&g_fig, &g, 1.0f, false, style, p1, yaw, iron, t, 1);
    f.edge_depth = -1e9f;
    if (f.hold < 0.0f) return f;
    float hold, blend;
    chop_pose_fit(&g_fig, &g, f.hold, 1.0f, false, style, p1, yaw, iron, t, 1, nullptr, 0.0f, &hold, &blend);
    person_world(&g_fig, &p1, yaw);
    chop_edge(&g_fig, 1.0f, style, f.hold, hold, blend);
    Vector3 e = edge_point(&g_fig, iron);
    f.edge_depth = wood_pen(t, e.x, e.y, e.z);
    return f;
}

// The side chop against every species with either axe, the bark 0.6 to
// 1.1 m ahead and up to 30 degrees to either side: the blade meets the
// bark and bites no deeper than its margin (3.5 cm flint, 4.5 cm iron) plus
// a centimetre. The blade's corners carry the same margin as the edge and
// may touch a little first, so the edge may stop up to 5 mm short.
TEST_F(Chop, SideChopStopsAtTheBark)
{
    Vector3 pos = ground_at(3.0f, 12.0f);
    const float yaw = 0.4f;
    struct Case {
        float bark, angle;
    };
    // At 1.1 m the swing crosses a trunk 30 degrees off only after its
    // contact window (0.5-0.68); there the table stops at 15 degrees.
    static const Case CASES[] = {
        {0.6f, -0.52f}, {0.6f, -0.26f}, {0.6f, 0.0f}, {0.6f, 0.26f}, {0.6f, 0.52f},
        {0.75f, -0.52f}, {0.75f, 0.0f}, {0.75f, 0.52f},
        {0.9f, -0.52f}, {0.9f, -0.26f}, {0.9f, 0.0f}, {0.9f, 0.26f}, {0.9f, 0.52f},
        {1.1f, -0.26f}, {1.1f, 0.0f}, {1.1f, 0.26f},
    };
    for (const Case &c : CASES)
        for (int sp = 0; sp < TREE_SPECIES; sp++)
            for (int iron = 0; iron < 2; iron++) {
                ChopTarget t = trunk_at(pos, yaw, c.bark, c.angle, sp);
                Fit f = fit_at(pos, yaw, &t, 0, iron);
                float margin = iron ? 0.045f : 0.035f;
                SCOPED_TRACE(testing::Message() << "bark " << c.bark << " m, angle " << c.angle << ", species " << sp
                                                << (iron ? ", iron" : ", flint") << ", stand-off " << f.standoff);
                ASSERT_GE(f.hold, 0.5f);
                EXPECT_LE(f.hold, 0.68f);
                EXPECT_GE(f.edge_depth, -0.005f);
                EXPECT_LE(f.edge_depth, margin + 0.01f);
            }
}

// The overhead chop straight at the trunk stops at the bark the same way;
// its stand-off moves in steps of 2.5 cm, so the edge may stop up to one
// step short.
TEST_F(Chop, OverheadChopStopsAtTheBark)
{
    Vector3 pos = ground_at(3.0f, 12.0f);
    const float yaw = -1.1f;
    for (float bark : {0.6f, 0.75f, 0.9f, 1.1f})
        for (int sp = 0; sp < TREE_SPECIES; sp++)
            for (int iron = 0; iron < 2; iron++) {
                ChopTarget t = trunk_at(pos, yaw, bark, 0.0f, sp);
                Fit f = fit_at(pos, yaw, &t, 1, iron);
                SCOPED_TRACE(testing::Message() << "bark " << bark << " m, species " << sp << (iron ? ", iron" : ""));
                ASSERT_GE(f.hold, 0.5f);
                EXPECT_GE(f.edge_depth, -0.025f);
                EXPECT_LE(f.edge_depth, (iron ? 0.045f : 0.035f) + 0.01f);
            }
}

// The stand-off steps back from a trunk that is too near and forward to
// one that is too far, never by more than 0.35 m, and once taken the next
// one asks for less: the body settles where the swing wants it.
TEST_F(Chop, StandoffMovesTheBodyTowardTheSwingsDistance)
{
    Gait g = standing();
    Vector3 pos = ground_at(-4.0f, 20.0f);
    const float yaw = 2.0f;
    for (int sp = 0; sp < TREE_SPECIES; sp++) {
        float prev = -1.0f;
        for (float bark = 0.3f; bark <= 1.6f; bark += 0.1f) {
            ChopTarget t = trunk_at(pos, yaw, bark, 0.0f, sp);
            float s = chop_standoff(&g_fig, &g, false, 0, pos, yaw, false, &t, 1);
            SCOPED_TRACE(testing::Message() << "species " << sp << ", bark " << bark << " m, stand-off " << s);
            ASSERT_LE(fabsf(s), 0.35f);
            EXPECT_GE(s, prev - 1e-4f) << "a farther trunk never asks for a step further back";
            prev = s;
            Vector3 p1 = v3(pos.x + s * sinf(yaw), pos.y, pos.z + s * cosf(yaw));
            float s2 = chop_standoff(&g_fig, &g, false, 0, p1, yaw, false, &t, 1);
            EXPECT_LT(fabsf(s2), fabsf(s) + 1e-4f);
            if (fabsf(s) < 0.349f) {
                EXPECT_NEAR(s2, 0.0f, 0.01f);
            }
        }
        ChopTarget near = trunk_at(pos, yaw, 0.3f, 0.0f, sp), far = trunk_at(pos, yaw, 1.6f, 0.0f, sp);
        EXPECT_LT(chop_standoff(&g_fig, &g, false, 0, pos, yaw, false, &near, 1), 0.0f);
        EXPECT_GT(chop_standoff(&g_fig, &g, false, 0, pos, yaw, false, &far, 1), 0.0f);
    }
}

// No trunk ahead (behind, beside, or only a log) leaves the body where it
// is; the overhead chop with nothing to meet does too.
TEST_F(Chop, StandoffWithoutATrunkAheadIsZero)
{
    Gait g = standing();
    Vector3 pos = ground_at(3.0f, 12.0f);
    const float yaw = 0.4f;
    ChopTarget behind = trunk_at(pos, yaw, 0.8f, 3.14159265f, 0);
    ChopTarget beside = trunk_at(pos, yaw, 0.8f, 1.3f, 0);
    ChopTarget log = {};
    log.type = CHOP_LOG;
    log.x = pos.x + sinf(yaw);
    log.y = pos.y + 0.2f;
    log.z = pos.z + cosf(yaw);
    log.rot = quat_axis_angle(v3(0, 1, 0), yaw + 1.5707964f);
    log.radius = 0.2f;
    log.length = 2.0f;
    const ChopTarget *cases[] = {&behind, &beside, &log};
    for (const ChopTarget *t : cases) EXPECT_EQ(chop_standoff(&g_fig, &g, false, 0, pos, yaw, false, t, 1), 0.0f);
    ChopTarget far = trunk_at(pos, yaw, 4.0f, 0.0f, 0);
    EXPECT_EQ(chop_standoff(&g_fig, &g, false, 1, pos, yaw, false, &far, 1), 0.0f);
    EXPECT_EQ(chop_standoff(&g_fig, &g, false, 0, pos, yaw, false, nullptr, 0), 0.0f);
}

// The hold is -1 with the blade already in the wood at 0.5, with nothing
// touched by 0.68, and without targets for the side chop.
TEST_F(Chop, HoldIsMinusOneWithoutAFirstContactInTheWindow)
{
    Gait g = standing();
    Vector3 pos = ground_at(3.0f, 12.0f);
    const float yaw = 0.4f;
    ChopTarget inside = trunk_at(pos, yaw, 0.05f, 0.0f, 0);
    inside.scale = 2.5f;  // a trunk so thick the blade starts in it
    ChopTarget far = trunk_at(pos, yaw, 3.0f, 0.0f, 0);
    EXPECT_EQ(chop_hold(&g_fig, &g, 1.0f, false, 0, pos, yaw, false, &inside, 1), -1.0f);
    EXPECT_EQ(chop_hold(&g_fig, &g, 1.0f, false, 0, pos, yaw, false, &far, 1), -1.0f);
    EXPECT_EQ(chop_hold(&g_fig, &g, 1.0f, false, 0, pos, yaw, false, nullptr, 0), -1.0f);
}

// The approach blend of the fit may rise by 4 per second but drops at
// once; a memory that is not a number starts from the found blend.
TEST_F(Chop, FitBlendRisesSlowlyAndDropsAtOnce)
{
    Gait g = standing();
    Vector3 pos = ground_at(3.0f, 12.0f);
    const float yaw = 0.4f;
    ChopTarget t = trunk_at(pos, yaw, 0.9f, 0.0f, 0);
    float hold, free_blend;
    chop_pose_fit(&g_fig, &g, 0.3f, 1.0f, false, 0, pos, yaw, false, &t, 1, nullptr, 0.0f, &hold, &free_blend);
    ASSERT_GE(hold, 0.0f);
    float memory = 0.0f, b;
    chop_pose_fit(&g_fig, &g, 0.3f, 1.0f, false, 0, pos, yaw, false, &t, 1, &memory, 0.05f, &hold, &b);
    EXPECT_FLOAT_EQ(b, fminf(0.2f, free_blend));
    EXPECT_FLOAT_EQ(memory, b);
    memory = 1.0f;
    chop_pose_fit(&g_fig, &g, 0.3f, 1.0f, false, 0, pos, yaw, false, &t, 1, &memory, 0.05f, &hold, &b);
    EXPECT_FLOAT_EQ(b, free_blend);
    memory = NAN;
    chop_pose_fit(&g_fig, &g, 0.3f, 1.0f, false, 0, pos, yaw, false, &t, 1, &memory, 0.05f, &hold, &b);
    EXPECT_FLOAT_EQ(b, free_blend);
    EXPECT_FLOAT_EQ(memory, free_blend);
}

// A target at nothing (a sapling regrowing from 0) and points or heights
// that are not numbers are no wood: the trunk profile is never asked.
TEST_F(Chop, DegenerateTargetsAndPointsAreNoWood)
{
    Vector3 pos = ground_at(3.0f, 12.0f);
    ChopTarget t = trunk_at(pos, 0.0f, 0.5f, 0.0f, 1);
    Vector3 in = v3(t.x, t.y + 1.0f, t.z);
    ASSERT_GT(wood_pen(&t, in.x, in.y, in.z), 0.0f);
    struct Case {
        const char *what;
        float scale, x, y, z;
    };
    const Case CASES[] = {
        {"scale 0", 0.0f, in.x, in.y, in.z},
        {"scale below 1e-3", 0.0009f, in.x, in.y, in.z},
        {"negative scale", -1.0f, in.x, in.y, in.z},
        {"scale NaN", NAN, in.x, in.y, in.z},
        {"height NaN", 1.0f, in.x, NAN, in.z},
        {"height infinite", 1.0f, in.x, INFINITY, in.z},
        {"height far below", 1.0f, in.x, -1e30f, in.z},
        {"x NaN", 1.0f, NAN, in.y, in.z},
    };
    for (const Case &c : CASES) {
        ChopTarget u = t;
        u.scale = c.scale;
        EXPECT_EQ(wood_pen(&u, c.x, c.y, c.z), -1e9f) << c.what;
        u.type = CHOP_FELLED;
        u.rot = quat_axis_angle(v3(1, 0, 0), 1.5236726f);
        EXPECT_EQ(wood_pen(&u, c.x, c.y, c.z), -1e9f) << c.what << ", felled";
    }
    Gait g = standing();
    Vector3 bad = v3(NAN, pos.y, pos.z);
    EXPECT_EQ(chop_standoff(&g_fig, &g, false, 0, bad, 0.0f, false, &t, 1), 0.0f);
    ChopTarget zero = t;
    zero.scale = 0.0f;
    EXPECT_EQ(chop_standoff(&g_fig, &g, false, 0, pos, 0.0f, false, &zero, 1), 0.0f);
    EXPECT_EQ(axe_depth(&g_fig, false, &zero, 1, false), -1.0f);
}

// A log counts within its length and 0.9 of its radius.
TEST_F(Chop, LogDepthAlongItsAxis)
{
    ChopTarget log = {};
    log.type = CHOP_LOG;
    log.x = 10.0f, log.y = 5.0f, log.z = -3.0f;
    log.rot = quat_axis_angle(v3(0, 1, 0), 1.5707964f);  // its axis along +x
    log.radius = 0.2f;
    log.length = 2.0f;
    EXPECT_NEAR(wood_pen(&log, 10.0f, 5.0f, -3.0f), 0.18f, 1e-5f);
    EXPECT_NEAR(wood_pen(&log, 10.9f, 5.1f, -3.0f), 0.08f, 1e-5f);
    EXPECT_EQ(wood_pen(&log, 11.1f, 5.0f, -3.0f), -1e9f) << "past its end";
    EXPECT_EQ(wood_pen(&log, 10.0f, 5.0f, 0.5f), -1e9f) << "beyond length + 1 sideways";
}

// Which trees and trunks count: the regrowth ease, a sapling at nothing, a
// trunk still falling, one lying, and one too far.
TEST_F(Chop, TrunksAroundThePlayer)
{
    const World *w = &W.world;
    int tree = -1;
    for (int i = 0; i < w->n_trees && tree < 0; i++)
        if (w->trees[i].trunk >= 0 && W.gone[i] == 0) tree = i;
    ASSERT_GE(tree, 0);
    const Tree *tr = &w->trees[tree];
    Vector3 at = v3(tr->x + 1.0f, tr->y, tr->z);
    uint8_t gone = W.gone[tree];
    float regrow = W.regrow[tree], fall = W.fall_t[tree];
    auto find = [&](const ChopTarget *t, int n, int type) -> const ChopTarget * {
        for (int k = 0; k < n; k++)
            if (t[k].type == type && t[k].x == tr->x && t[k].z == tr->z) return &t[k];
        return nullptr;
    };
    // Room for every tree of the forest around as well.
    enum { ROOM = 96 };
    ChopTarget t[ROOM];
    int n = chop_trunks(at, t, ROOM);
    const ChopTarget *c = find(t, n, CHOP_STANDING);
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(c->scale, tr->scale);
    W.regrow[tree] = 0.5f;
    n = chop_trunks(at, t, ROOM);
    c = find(t, n, CHOP_STANDING);
    ASSERT_NE(c, nullptr);
    EXPECT_NEAR(c->scale, tr->scale * 1.0876975f, 1e-5f);
    W.regrow[tree] = 0.0f;
    n = chop_trunks(at, t, ROOM);
    EXPECT_EQ(find(t, n, CHOP_STANDING), nullptr) << "a sapling at nothing is no target";
    W.regrow[tree] = regrow;
    n = chop_trunks(v3(tr->x + 3.3f, tr->y, tr->z), t, ROOM);
    EXPECT_EQ(find(t, n, CHOP_STANDING), nullptr) << "3.3 m away";
    EXPECT_EQ(chop_trunks(at, t, 0), 0);

    // Felled, lying as a trunk log: not while it falls, then as type 1.
    int slot = -1;
    for (int i = 0; i < NET_LOGS && slot < 0; i++)
        if (!W.logs_on[i]) slot = i;
    ASSERT_GE(slot, 0);
    Log saved = W.logs[slot];
    W.gone[tree] = TREE_FELLED;
    W.logs_on[slot] = 1;
    Log *l = &W.logs[slot];
    *l = Log{};
    l->id = (uint16_t)slot;
    l->kind = LOG_TRUNK;
    l->tree = (uint16_t)tree;
    l->fall_x = 1.0f;
    l->length = 6.0f;
    W.fall_t[tree] = 0.5f;
    n = chop_trunks(at, t, ROOM);
    EXPECT_EQ(find(t, n, CHOP_STANDING), nullptr);
    EXPECT_EQ(find(t, n, CHOP_FELLED), nullptr) << "still falling";
    W.fall_t[tree] = 1.3f;
    n = chop_trunks(at, t, ROOM);
    c = find(t, n, CHOP_FELLED);
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(c->scale, tr->scale);
    // Lying along +x: a point 2 m along the fall direction just above the
    // base height is at the wood; 3 m up where it stood is far outside.
    EXPECT_GT(wood_pen(c, tr->x + 2.0f, tr->y + 0.1f, tr->z), -0.15f);
    EXPECT_LT(wood_pen(c, tr->x, tr->y + 3.0f, tr->z), -2.0f) << "nothing stands there any more";
    EXPECT_LT(wood_pen(c, tr->x + 2.0f, tr->y + 1.5f, tr->z), -0.5f);
    W.logs[slot] = saved;
    W.logs_on[slot] = 0;
    W.gone[tree] = gone;
    W.fall_t[tree] = fall;
}

// Without CHOP_DEBUG the fit prints nothing.
TEST_F(Chop, QuietWithoutTheDebugSwitch)
{
    ASSERT_EQ(getenv("CHOP_DEBUG"), nullptr);
    Gait g = standing();
    Vector3 pos = ground_at(3.0f, 12.0f);
    ChopTarget t = trunk_at(pos, 0.4f, 0.8f, 0.0f, 0);
    testing::internal::CaptureStdout();
    chop_standoff(&g_fig, &g, false, 0, pos, 0.4f, false, &t, 1);
    chop_standoff(&g_fig, &g, false, 1, pos, 0.4f, false, &t, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
