// Effects in the scene: particle emission by rate and time, the bounded
// particle ring, the frame's item budget kept for figures, a paused frame
// drawn twice the same, arrow streaks and their slots, torch flames and
// smoke columns. Runs on the stand-in server's fixture world in the mesh
// layer's headless mode.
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


// camera_in frames the hero as the scene sees it: the camera sits 6 units back at pitch 0.3, aims
// at a point 1.4 above the hero, and takes t as the animation clock, so effects timed by anim_time
// move with the caller's time.
SceneIn camera_in(float t)
{
    SceneIn in = {};
    Vector3 me = cw_hero_pos();
    in.cam_dist = 6.0f;
    in.cam_pitch = 0.3f;
    in.focus = v3(me.x, me.y + 1.4f, me.z);
    in.anim_time = t;
    return in;
}

// Compares mesh addresses, so it counts only the frame's submissions of that exact mesh object,
// such as one fire_extra entry, and not other meshes of the same shape.
int items_of(const Mesh *m)
{
    int n = 0;
    for (int i = 0; i < render_item_count(); i++) n += render_items()[i].mesh == m;
    return n;
}

// The frame's items, copied.
struct Frame {
    // Room for a full frame, so a copy of any frame fits; only the first n entries are filled.
    RenderItem items[RENDER_MAX_ITEMS];
    int n;
};
// Both copies of the paused frame, compared item by item; each holds a full item array.
Frame g_a, g_b;

// Copies the current item count and that many items, so the next scene_build can replace the frame
// without losing what was taken.
void take(Frame *f)
{
    f->n = render_item_count();
    memcpy(f->items, render_items(), sizeof(RenderItem) * (size_t)f->n);
}

class SceneFx : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Runs once for the whole suite: the fixture world runs two seconds before models and the
        // scene are built from W.world, then another half second so a snapshot is on hand.
        SetHeadlessMode(true);
        SrvConfig cfg = {};
        cfg.seed = 1;
        cfg.villagers = 8;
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
        // Each test needs a received snapshot; fx_reset clears particles and emitter state so no
        // test inherits live particles from an earlier one.
        ASSERT_TRUE(cw_latest() != nullptr);
        fx_reset();
    }
};

TEST_F(SceneFx, EmissionFollowsRateAndTime)
{
    // Worked numbers: 4.5 per second for 10 s is 45, hence 44 to 46; 3.2 for 10 s is 32. At 2 fps
    // each pass covers 0.5 s, or 2.25 particles, so at most 3. At 0.25 fps over 8 s there are two
    // 4 s passes, each due 18 but capped at four, giving 8. With the clock stopped, five passes at
    // one time give none.
    struct Case {
        const char *what;
        float rate, fps, seconds;
        int min, max;        // particles in all
        int most_per_pass;  // never more in one pass
    } cases[] = {
        {"torch embers at 60 fps", 4.5f, 60.0f, 10.0f, 44, 46, 1},
        {"torch smoke at 60 fps", 3.2f, 60.0f, 10.0f, 31, 33, 1},
        {"torch embers at 2 fps", 4.5f, 2.0f, 10.0f, 44, 46, 3},
        {"a long pause gives at most four", 4.5f, 0.25f, 8.0f, 8, 8, 4},
        {"a stopped clock gives none", 4.5f, 0.0f, 0.0f, 0, 0, 0},
    };
    for (const Case &c : cases) {
        fx_reset();
        float t = 100.0f;
        fx_begin(t, 0.5f);
        // The first pass at t sets the emitter's starting time, which is why nothing is expected
        // from it.
        emit(0, v3(0, 1, 0), c.rate, 1.0f, 3.0f, t);
        int total = fx_live(), most = total;
        EXPECT_EQ(total, 0) << c.what << ": nothing before the first pass";
        // Rounded seconds times fps, e.g. 10 s at 60 fps is 600 passes; with fps 0, five passes
        // repeat the same time.
        int passes = c.fps > 0.0f ? (int)lroundf(c.seconds * c.fps) : 5;
        for (int i = 0; i < passes; i++) {
            if (c.fps > 0.0f) t += 1.0f / c.fps;
            fx_begin(t, 0.5f);
            int before = fx_live();
            emit(0, v3(0, 1, 0), c.rate, 1.0f, 3.0f, t);
            int n = fx_live() - before;
            total += n;
            if (n > most) most = n;
            draw_parts(t);  // frees the spent ones
        }
        EXPECT_GE(total, c.min) << c.what;
        EXPECT_LE(total, c.max) << c.what;
        EXPECT_LE(most, c.most_per_pass) << c.what;
    }
}

TEST_F(SceneFx, ParticleRingIsBoundedAndOverwritesTheOldest)
{
    // 400 emitters each due four puffs a pass make 1600 a pass and 9600 over six passes, far more
    // than the ring's 4096 places.
    float t = 50.0f;
    fx_begin(t, 0.5f);
    for (int pass = 0; pass < 6; pass++) {
        t += 1.0f;  // a second per pass: every emitter is due its four
        fx_begin(t, 0.5f);
        for (int e = 0; e < 400; e++) emit(1, v3((float)e, 2, 0), 8.0f, 1.0f, (float)e, t);
        EXPECT_LE(fx_live(), 4096);
    }
    EXPECT_EQ(fx_live(), 4096) << "9600 puffs born within their life fill the ring";
    render_begin();
    draw_parts(t);
    // Even with 4096 live puffs, drawing stops short of the last 1024 item places.
    EXPECT_LE(render_item_count(), RENDER_MAX_ITEMS - 1024);
    EXPECT_GT(render_item_count(), 0);
}

TEST_F(SceneFx, EffectsLeaveTheLastThousandItemsToFigures)
{
    float t = 10.0f;
    fx_begin(t, 0.5f);
    t += 1.0f;
    fx_begin(t, 0.5f);
    // 1024 emitters each due four puffs after one second fill the ring exactly: 1024 × 4 = 4096.
    for (int e = 0; e < 1024; e++) emit(0, v3((float)e * 0.01f, 1, 0), 8.0f, 1.0f, (float)e, t);
    ASSERT_EQ(fx_live(), 4096);
    struct Case {
        const char *what;
        int before;  // items already in the frame
    } cases[] = {{"empty frame", 0}, {"busy frame", 6000}, {"full up to the reserve", 7168}, {"past it", 7500}};
    for (const Case &c : cases) {
        render_begin();
        // Plain unit boxes stand for whatever was drawn before the effects.
        for (int i = 0; i < c.before; i++) render_item(&M.unit_box, m4_identity(), 0, Color{255, 255, 255, 255});
        draw_parts(t);
        smoke(v3(0, 1, 0), 0.0f, 1.0f, t);
        draw_torch(m4_identity(), 1.0f, v3(0, 0, 0), t, 1.0f, RF_SHADOW, false, 0);
        int after_fx = render_item_count();
        // Effects may fill the frame only up to RENDER_MAX_ITEMS - 1024; when the frame already
        // holds more than that, no effect item may be added, so the limit becomes the prior count,
        // e.g. 7500 for the last case.
        int reserve = c.before > RENDER_MAX_ITEMS - 1024 ? c.before : RENDER_MAX_ITEMS - 1024;
        // The torch's own two pieces are gear, not effects.
        EXPECT_LE(after_fx, reserve + 2) << c.what;
        // Something is always added, even past the reserve, because the torch's two gear pieces
        // are not held back.
        EXPECT_GT(after_fx, c.before) << c.what;
        // A figure drawn after the effects still gets all its pieces.
        int room = RENDER_MAX_ITEMS - after_fx;
        // Room is checked only when the frame started within the reserve: 1024 places less the
        // torch's two pieces leaves 1022.
        if (c.before <= RENDER_MAX_ITEMS - 1024) {
            EXPECT_GE(room, 1022) << c.what;
        }
    }

    // Through a whole frame: villagers are drawn as fully with the ring
    // full of live puffs as with it empty.
    auto villager_items = [] {
        int n = 0;
        for (int i = 0; i < NET_VILLAGERS; i++)
            for (int s = 0; s < SEG_COUNT; s++)
                if (W.villager_fig[i].built && W.villager_fig[i].seg[s].has_mesh)
                    n += items_of(&W.villager_fig[i].seg[s].mesh);
        return n;
    };
    fx_reset();
    float ft = (float)g_now;
    RenderView v;
    SceneIn in = camera_in(ft);
    // Two builds with the ring empty give the baseline count of villager items to compare against.
    scene_build(&in, g_now, 1.0f / 30.0f, &v);
    scene_build(&in, g_now, 1.0f / 30.0f, &v);
    int figures = villager_items();
    ASSERT_GT(figures, 0);
    fx_reset();
    // Beginning one second before ft makes each of the 1024 emitters due its four puffs, so the
    // ring fills.
    fx_begin(ft - 1.0f, 0.5f);
    fx_begin(ft, 0.5f);
    for (int e = 0; e < 1024; e++) emit(1, v3(in.focus.x, in.focus.y, in.focus.z + 3.0f), 8.0f, 1.0f, (float)e, ft);
    ASSERT_EQ(fx_live(), 4096);
    scene_build(&in, g_now, 1.0f / 30.0f, &v);
    // fire_extra[4] is the mesh the smoke puffs are counted by here and in the later tests.
    EXPECT_GT(items_of(&M.fire_extra[4]), 1000) << "the puffs are drawn up to the reserve";
    EXPECT_EQ(villager_items(), figures);
    EXPECT_LT(render_item_count(), RENDER_MAX_ITEMS);
}

TEST_F(SceneFx, PausedFrameRedrawsTheSameSubmissions)
{
    // A burning campfire and flying arrows near the player, a torch in the
    // fixture: run the world, then draw one time twice.
    Vector3 me = cw_hero_pos();
    // Slot 0 and its flag are saved and restored before the first ASSERT, so a failing comparison
    // cannot leave the campfire in the world for later tests.
    Structure save = W.structs[0];
    uint8_t save_on = W.structs_on[0];
    Structure *s = &W.structs[0];
    memset(s, 0, sizeof *s);
    s->kind = STRUCT_CAMPFIRE;
    s->x = me.x + 3.0f;
    s->z = me.z;
    s->progress = 1.0f;
    s->complete = 1;
    s->state = 1;
    s->timer = 600.0f;
    W.structs_on[0] = 1;
    RenderView v;
    float t = (float)g_now;
    // Forty frames at 30 fps give the torch and the campfire time to emit.
    for (int i = 0; i < 40; i++) {
        t += 1.0f / 30.0f;
        SceneIn in = camera_in(t);
        scene_build(&in, g_now, 1.0f / 30.0f, &v);
    }
    EXPECT_GT(fx_live(), 0) << "the torch should have emitted";
    // The same input and time are built twice; every item's mesh, transform bytes, flags and
    // colour bytes must match.
    SceneIn in = camera_in(t);
    scene_build(&in, g_now, 1.0f / 30.0f, &v);
    take(&g_a);
    scene_build(&in, g_now, 1.0f / 30.0f, &v);
    take(&g_b);
    W.structs[0] = save;
    W.structs_on[0] = save_on;
    ASSERT_EQ(g_a.n, g_b.n);
    int smoke_items = 0;
    for (int i = 0; i < g_a.n; i++) {
        const RenderItem &a = g_a.items[i], &b = g_b.items[i];
        ASSERT_EQ(a.mesh, b.mesh) << "item " << i;
        ASSERT_EQ(memcmp(&a.transform, &b.transform, sizeof a.transform), 0) << "item " << i;
        ASSERT_EQ(a.flags, b.flags) << "item " << i;
        ASSERT_EQ(memcmp(&a.colour, &b.colour, sizeof a.colour), 0) << "item " << i;
        smoke_items += a.mesh == &M.fire_extra[4];
    }
    // A smoke column is drawn as seven puffs, as the column test below checks.
    EXPECT_GE(smoke_items, 7) << "the campfire's smoke column";
}

TEST_F(SceneFx, StreaksFollowArrowsInFlightOnly)
{
    render_begin();
    SnapMissile m = {};
    m.kind = 1;
    m.scale = 1.0f;
    m.yaw = 0.3f;
    float t = 20.0f;
    // Streak bars are counted as unit_box items; render_begin before each check leaves only this
    // call's bars.
    auto bars = [] { return items_of(&M.unit_box); };
    // Five frames of flight: a tail of four bars.
    for (int i = 0; i < 5; i++) {
        render_begin();
        // The arrow moves 5 units a second along z, a new position each frame, and the test
        // expects one bar fewer than its five frames.
        m.z = 5.0f * (float)i / 30.0f;
        fx_streak(&m, t + (float)i / 30.0f);
    }
    EXPECT_EQ(bars(), 4);
    // At rest: nothing at once.
    render_begin();
    m.rest = 1;
    fx_streak(&m, t + 5.0f / 30.0f);
    EXPECT_EQ(bars(), 0);
    // A spear in flight draws none.
    render_begin();
    m.rest = 0;
    m.kind = 0;
    // kind 0 is the spear; id 99 keeps it apart from the arrow's id 0.
    m.id = 99;
    fx_streak(&m, t + 6.0f / 30.0f);
    fx_streak(&m, t + 7.0f / 30.0f);
    EXPECT_EQ(bars(), 0);

    // 32 arrows take every slot; a 33rd gets a streak only once some slot
    // has gone 0.5 s without an update.
    fx_reset();
    float t0 = 40.0f;
    SnapMissile a[33] = {};
    // Ids 100 to 132, all arrows, spread along x so no two share a spot.
    for (int k = 0; k < 33; k++) {
        a[k].id = (int16_t)(100 + k);
        a[k].kind = 1;
        a[k].x = (float)k;
    }
    // Two updates each, at t0 and t0 + 1/30, put the first 32 arrows in every slot.
    for (int f = 0; f < 2; f++)
        for (int k = 0; k < 32; k++) {
            a[k].z = (float)f;
            fx_streak(&a[k], t0 + (float)f / 30.0f);
        }
    struct Case {
        const char *what;
        float dt;  // after the last update of the 32
        int bars;
    } cases[] = {{"all slots recent", 0.1f, 0}, {"still recent at 0.5 s", 0.5f, 0}, {"a slot gone stale", 0.55f, 1}};
    for (const Case &c : cases) {
        render_begin();
        // at counts from the 32 arrows' last update; the 33rd is updated twice, 0.02 s apart and 1
        // unit apart in z, so it has moved between calls.
        float at = t0 + 1.0f / 30.0f + c.dt;
        a[32].z = 0.0f;
        fx_streak(&a[32], at - 0.02f);
        a[32].z = 1.0f;
        fx_streak(&a[32], at);
        EXPECT_EQ(bars(), c.bars) << c.what;
    }
}

TEST_F(SceneFx, TorchFlamesAndSmokeColumnsStayUprightAndFinite)
{
    struct Case {
        const char *what;
        Vector3 euler;  // the torch's own tilt
        float burn;
        Vector3 wind;
    } cases[] = {
        {"upright, fresh", v3(0, 0, 0), 1.0f, v3(0, 0, 0)},
        {"held forward", v3(1.82f, 0.4f, 0), 0.5f, v3(2, 0, -1)},
        {"burnt down in a gale", v3(0.3f, 0, 0.2f), 0.0f, v3(40, 0, 0)},
        {"broken burn and wind", v3(0, 0, 0), NAN, v3(NAN, 0, INFINITY)},
    };
    for (const Case &c : cases) {
        render_begin();
        // The torch stands at (1, 2, 3) with the case's tilt and unit scale.
        M4 frame = m4_compose(v3(1, 2, 3), c.euler, v3(1, 1, 1));
        draw_torch(frame, c.burn, c.wind, 7.0f, 3.0f, RF_SHADOW, true, 0);
        ASSERT_EQ(items_of(&M.fire_extra[2]), 6) << c.what;
        // The flame's base is 0.5 along the torch's own up axis; each of the six tongues must
        // start within 0.12 of it.
        Vector3 flame = m4_point(frame, v3(0, 0.5f, 0));
        for (int i = 0; i < render_item_count(); i++) {
            const RenderItem &it = render_items()[i];
            if (it.mesh != &M.fire_extra[2]) continue;
            // Translation sits in m12 to m14 and the local up axis in m4 to m6.
            Vector3 base = v3(it.transform.m12, it.transform.m13, it.transform.m14);
            Vector3 up = v3(it.transform.m4, it.transform.m5, it.transform.m6);
            EXPECT_LT(v3_dist(base, flame), 0.12f) << c.what;
            EXPECT_GT(up.y, 0.0f) << c.what << ": tongues point up whatever the torch's tilt";
            // up.y above 0.6 of the length keeps the tongue within about 53 degrees of vertical,
            // since acos 0.6 ≈ 53.1°.
            EXPECT_GT(up.y, 0.6f * v3_len(up)) << c.what << ": a lean, not a fall";
            EXPECT_TRUE(std::isfinite(up.x + up.y + up.z)) << c.what;
        }
    }
    // The column: seven puffs rising from its base, bending toward +x.
    render_begin();
    fx_begin(3.0f, 0.5f);
    smoke(v3(5, 1, 5), 1.7f, 1.0f, 3.0f);
    ASSERT_EQ(items_of(&M.fire_extra[4]), 7);
    for (int i = 0; i < render_item_count(); i++) {
        const Matrix &m = render_items()[i].transform;
        // Each puff lies between the base height 1 and 1 + 0.7 × 3.4 = 3.38, never more than 0.2
        // west of the base's x of 5.
        EXPECT_GE(m.m13, 1.0f);
        EXPECT_LE(m.m13, 1.0f + 0.7f * 3.4f);
        EXPECT_GE(m.m12, 5.0f - 0.2f);
        EXPECT_EQ(render_items()[i].flags, RF_TRANSPARENT);
    }
}

TEST_F(SceneFx, SmokeDarkensAtNight)
{
    struct Case {
        float sun_h;
        int grey;
    } cases[] = {{0.8f, 217}, {0.1f, 217}, {0.05f, 199}, {-0.3f, 52}};
    for (const Case &c : cases) {
        render_begin();
        // fx_begin's second argument is the sun height read by smoke for its shade.
        fx_begin(1.0f, c.sun_h);
        smoke(v3(0, 0, 0), 0.0f, 1.0f, 1.0f);
        ASSERT_GT(render_item_count(), 0);
        Color col = render_items()[0].colour;
        EXPECT_NEAR(col.r, c.grey, 1) << c.sun_h;
        // Blue is red plus 6, clamped at 255; alpha stays 191 at every sun height.
        EXPECT_EQ(col.b, col.r + 6 > 255 ? 255 : col.r + 6) << c.sun_h;
        EXPECT_EQ(col.a, 191);
    }
}

}  // namespace
