// The client world's records, snapshot ring, time base, interpolation,
// events, world message, ageing and collision view.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "client/audio.h"
#include "client/cworld.h"
#include "client/geo.h"
#include "platform/audio.h"
#include "rules/dmath.h"
#include "rules/sample_content.h"

namespace {

const float PI_F = 3.14159265f;
const float NaN = NAN;

// One welcome for all tests: the sample catalogue and a fixed seed.
const Welcome *welcome() {
    // Built once on first call and kept for the whole run, so every Cworld test passes the same
    // pointer. It is zeroed first so unset fields read 0. sample_content fills the catalogue and
    // content_resolve finishes it. msg only receives a message, and its result is not checked.
    static std::unique_ptr<Welcome> w;
    if (!w) {
        w.reset(new Welcome);
        memset(w.get(), 0, sizeof *w);
        w->me = 2;
        w->seed = 4242;
        w->mode = 1;
        sample_content(&w->content);
        char msg[128];
        content_resolve(&w->content, msg, sizeof msg);
    }
    return w.get();
}

// cw_reset clears the global W before cw_welcome, so each test starts from the same welcomed
// state.
class Cworld : public testing::Test {
protected:
    void SetUp() override {
        cw_reset();
        cw_welcome(welcome());
    }
};

Snap snap_at(uint32_t step) {
    Snap s;
    memset(&s, 0, sizeof s);
    s.step = step;
    return s;
}

Event event(int kind, int id) {
    Event e;
    memset(&e, 0, sizeof e);
    e.kind = (uint8_t)kind;
    e.id = (uint16_t)id;
    return e;
}

// A copy of W to compare against after an operation that must not change it.
struct Saved {
    // Copies all of W at construction. same() compares bytes, padding included, so any write to W
    // at all makes it false.
    std::unique_ptr<ClientWorld> w{new ClientWorld};
    Saved() { memcpy(w.get(), &W, sizeof W); }
    bool same() const { return memcmp(w.get(), &W, sizeof W) == 0; }
};

// ---------------------------------------------------------------- layouts

// The host fills records from bytes at the offsets the protocol gives; a
// value written there must come out of the named field.
TEST(CworldRecords, FieldsSitAtTheirByteOffsets) {
    // The offsets place the players array at 88 with 80 bytes each, hares at 728 with 32 each,
    // villagers at 1496 with 48 each, sheep at 3032, missiles at 3416, logs at 5208, ragdolls at
    // 5976 with 312 each, and torches at 7848 with 28 each. Index 31 is the last villager and the
    // last torch.
    static uint8_t raw[sizeof(Snap)];
    memset(raw, 0, sizeof raw);
    auto put_u32 = [](size_t at, uint32_t v) { memcpy(raw + at, &v, 4); };
    auto put_f = [](size_t at, float v) { memcpy(raw + at, &v, 4); };
    put_u32(0, 77);
    put_u32(4, 66);
    put_f(8, 0.25f);
    put_f(12 + 16, 1.5f);  // hero yaw
    raw[46] = 9;
    raw[49] = 1;
    put_f(52, 0.75f);
    raw[80] = 3;
    raw[87] = 5;
    raw[88 + 80 + 0] = 6;       // second player's id
    put_f(88 + 80 + 28, 2.0f);  // its heading
    raw[88 + 80 + 35] = 13;     // its action
    // Only the first byte of the target is set and the rest stay 0, so the test expects the field
    // to read 0x00FF.
    raw[88 + 80 + 70] = 0xFF;   // its target, low byte
    // A single 0xFF byte must read as -1, so arrow is a signed one-byte field.
    raw[728 + 32 + 29] = 0xFF;  // second hare's arrow side, -1
    put_f(1496 + 48 * 31 + 40, 0.5f);  // last villager's hit direction
    put_f(3032 + 20, 0.9f);            // first sheep's walk
    raw[3416 + 3] = 1;                 // first missile at rest
    put_f(5208 + 16 + 12, 1.0f);       // first moving log's rotation w
    raw[5976 + 312 + 1] = 4;           // second ragdoll's villager
    // Ragdoll body rotations start 136 bytes into the ragdoll, 16 bytes each, with w at +12. Index
    // 10 is the last one.
    put_f(5976 + 136 + 10 * 16 + 12, 1.0f);  // first ragdoll's last body rotation w
    put_f(7848 + 28 * 31 + 24, 0.4f);        // last torch's burn
    Snap s;
    memcpy(&s, raw, sizeof s);
    EXPECT_EQ(s.step, 77u);
    EXPECT_EQ(s.ack, 66u);
    EXPECT_EQ(s.clock, 0.25f);
    EXPECT_EQ(s.hero.yaw, 1.5f);
    EXPECT_EQ(s.steps_left, 9);
    EXPECT_EQ(s.cut_queued, 1);
    EXPECT_EQ(s.pull, 0.75f);
    EXPECT_EQ(s.n_players, 3);
    EXPECT_EQ(s.n_torches, 5);
    EXPECT_EQ(s.players[1].id, 6);
    EXPECT_EQ(s.players[1].heading, 2.0f);
    EXPECT_EQ(s.players[1].action, 13);
    EXPECT_EQ(s.players[1].target, 0x00FF);
    EXPECT_EQ(s.hares[1].arrow, -1);
    EXPECT_EQ(s.villagers[31].hit_dir, 0.5f);
    EXPECT_EQ(s.sheep[0].walk, 0.9f);
    EXPECT_EQ(s.missiles[0].rest, 1);
    EXPECT_EQ(s.logs[0].rot.w, 1.0f);
    EXPECT_EQ(s.ragdolls[1].villager, 4);
    EXPECT_EQ(s.ragdolls[0].rot[10].w, 1.0f);
    EXPECT_EQ(s.torches[31].burn, 0.4f);

    // put_f writes into raw, not ev, so the 2.5f reaches ev only through the memcpy from raw + 16
    // on the next line. Likewise, the look height at 272 + 12 takes the 0.75f written to raw + 52.
    static uint8_t ev[sizeof(Event)];
    memset(ev, 0, sizeof ev);
    ev[0] = 13;
    ev[2] = 31;
    put_f(16, 2.5f);
    memcpy(ev + 16, raw + 16, 4);
    memcpy(ev + 32, "hello", 6);
    ev[152 + 20] = 1;                       // thing shown
    ev[176 + 21] = 2;                       // structure state
    ev[208 + 2] = 7;                        // log tree index
    memcpy(ev + 272 + 12, raw + 52, 4);     // look height
    Event e;
    memcpy(&e, ev, sizeof e);
    EXPECT_EQ(e.kind, 13);
    EXPECT_EQ(e.id, 31);
    EXPECT_STREQ(e.text, "hello");
    EXPECT_EQ(e.thing.shown, 1);
    EXPECT_EQ(e.structure.state, 2);
    EXPECT_EQ(e.log.tree, 7);
    EXPECT_EQ(e.look.height, 0.75f);
    EXPECT_EQ(sizeof(Look), 68u);
}

// ---------------------------------------------------------------- ring and time base

TEST_F(Cworld, RingAndTimeBase) {
    struct Arrival {
        uint32_t step;
        double recv;
    };
    struct Case {
        const char *what;
        Arrival in[4];
        int n_in;
        int n_snaps;
        uint32_t newest;
        double est, base;
    };
    // The expected values fit these rules. est is the server time (step / 30) at receive time
    // base, and predicted server time is est + (recv - base). An arrival up to a tenth of a second
    // ahead moves est forward by a tenth of its lead: 36 at 1.1 predicts 1.1 against 1.2, so est
    // becomes 1.01. A late arrival changes nothing. A gap of about a second either way resets est
    // to step / 30 and base to recv.
    const Case cases[] = {
        {"first snapshot sets the base", {{30, 1.0}}, 1, 1, 30, 1.0, 1.0},
        {"duplicate step ignored, base kept", {{30, 1.0}, {30, 1.5}}, 2, 1, 30, 1.0, 1.0},
        {"older step ignored", {{31, 1.0}, {30, 1.1}}, 2, 1, 31, 31 / 30.0, 1.0},
        {"far ahead resets", {{30, 1.0}, {60, 1.0}}, 2, 2, 60, 2.0, 1.0},
        {"far behind resets", {{30, 1.0}, {33, 2.0}}, 2, 2, 33, 1.1, 2.0},
        {"late does not pull back", {{30, 1.0}, {33, 1.2}}, 2, 2, 33, 1.0, 1.0},
        {"early creeps forward", {{30, 1.0}, {36, 1.1}}, 2, 2, 36, 1.0 + 0.1 * (1.2 - 1.1), 1.0},
        {"creep accumulates", {{30, 1.0}, {36, 1.1}, {42, 1.2}}, 3, 3, 42, 1.01 + 0.1 * (1.4 - 1.21), 1.0},
        {"a clock that is not a number is replaced", {{30, NAN}, {33, 2.0}}, 2, 2, 33, 1.1, 2.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cw_reset();
        for (int i = 0; i < c.n_in; i++) {
            Snap s = snap_at(c.in[i].step);
            cw_snapshot(&s, c.in[i].recv);
        }
        EXPECT_EQ(W.n_snaps, c.n_snaps);
        ASSERT_NE(cw_latest(), nullptr);
        EXPECT_EQ(cw_latest()->step, c.newest);
        EXPECT_NEAR(W.est, c.est, 1e-9);
        EXPECT_EQ(W.base, c.base);
    }
}

// 25 arrivals into the ring leave CW_RING entries, with step 2 as the oldest surviving. So the
// 25th arrival replaced step 1, the oldest.
TEST_F(Cworld, TwentyFifthSnapshotOverwritesTheOldest) {
    for (uint32_t k = 1; k <= 25; k++) {
        Snap s = snap_at(k);
        cw_snapshot(&s, k / 30.0);
    }
    EXPECT_EQ(W.n_snaps, CW_RING);
    EXPECT_EQ(cw_latest()->step, 25u);
    // lo starts above every step and hi below every step, so the first slot sets both.
    uint32_t lo = 1000, hi = 0;
    for (int i = 0; i < CW_RING; i++) {
        lo = W.ring[i].step < lo ? W.ring[i].step : lo;
        hi = W.ring[i].step > hi ? W.ring[i].step : hi;
    }
    EXPECT_EQ(lo, 2u);
    EXPECT_EQ(hi, 25u);
}

TEST_F(Cworld, RenderTimeAndAge) {
    EXPECT_EQ(cw_snap_age(), 0.0f);
    EXPECT_EQ(cw_latest(), nullptr);
    Snap s = snap_at(300);
    cw_snapshot(&s, 50.0);
    // Step 300 is server time 10.0, received at 50.0. Half a second later the render time is 10.4,
    // so rendering trails the predicted server time by 0.1 s.
    EXPECT_NEAR(cw_render_time(50.5), 10.0 + 0.5 - 0.1, 1e-9);
    // The age is the time since the newest arrival, capped at 0.1 s. Here 0.5 s have passed, so it
    // reads 0.1. A clock before the arrival, or NaN, gives 0.
    EXPECT_NEAR(cw_snap_age(), 0.1f, 1e-6f) << "clamped";
    cw_render_time(50.04);
    EXPECT_NEAR(cw_snap_age(), 0.04f, 1e-6f) << "from the clock given to cw_render_time";
    cw_render_time(49.0);
    EXPECT_EQ(cw_snap_age(), 0.0f);
    cw_render_time(NAN);
    EXPECT_EQ(cw_snap_age(), 0.0f);
}

// After a day and a half of server uptime one step is still one step: the
// time base and the interpolation weight stay exact.
TEST_F(Cworld, TimeBaseHoldsAfterDaysOfUptime) {
    // 3,888,000 steps, i.e. 36 hours at 30 steps a second.
    const uint32_t day_and_half = 30u * 3600u * 36u;
    Snap a = snap_at(day_and_half), b = snap_at(day_and_half + 1);
    a.n_players = b.n_players = 1;
    a.players[0].x = 0.0f;
    b.players[0].x = 1.0f;
    cw_snapshot(&a, 7.0);
    cw_snapshot(&b, 7.0 + 1.0 / 30.0);
    // Adding 0.1 cancels the render delay, and subtracting half a step lands midway between steps
    // a and b, so x is expected to be 0.5. The id is 0 because the players were zeroed.
    double t = cw_render_time(7.0 + 1.0 / 30.0) + 0.1 - 0.5 / 30.0;
    SnapPlayer p;
    ASSERT_TRUE(cw_player_at(0, t, &p));
    EXPECT_NEAR(p.x, 0.5f, 1e-4f);
}

// ---------------------------------------------------------------- interpolation

class CworldInterp : public Cworld {
protected:
    // Two snapshots one step apart at server times 1.0 and 1.0 + 1/30.
    Snap a = snap_at(30), b = snap_at(31);
    // Server time of step 30.5, halfway between a (step 30, 1.0 s) and b.
    double mid = (30.5) / 30.0;
    void push() {
        cw_snapshot(&a, 1.0);
        cw_snapshot(&b, 1.04);
    }
};

// yaw 3.1 to -3.1 must pass through ±pi: the short gap is about 0.08 rad, not 6.2 rad, so the
// midpoint has magnitude pi. heading -3 to 3 behaves the same way. Progress blends to 0.3 only
// because both snapshots hold the same action. hold is not blended and comes from the newer
// snapshot.
TEST_F(CworldInterp, PlayerBlendsAndTurnsTheShortWay) {
    a.n_players = b.n_players = 2;
    a.players[0].id = b.players[0].id = 3;
    a.players[0].x = 1.0f;
    b.players[0].x = 3.0f;
    a.players[0].yaw = 3.1f;
    b.players[0].yaw = -3.1f;
    a.players[0].heading = -3.0f;
    b.players[0].heading = 3.0f;
    a.players[0].action = b.players[0].action = 2;
    a.players[0].progress = 0.2f;
    b.players[0].progress = 0.4f;
    b.players[0].hold = 4;
    a.players[1].id = 5;  // only in the older one
    b.players[1].id = 6;  // only in the newer one
    b.players[1].x = 7.0f;
    push();
    SnapPlayer p;
    ASSERT_TRUE(cw_player_at(3, mid, &p));
    EXPECT_FLOAT_EQ(p.x, 2.0f);
    EXPECT_NEAR(fabsf(p.yaw), PI_F, 1e-4f) << "through pi, not through 0";
    EXPECT_NEAR(fabsf(p.heading), PI_F, 1e-4f);
    EXPECT_FLOAT_EQ(p.progress, 0.3f);
    EXPECT_EQ(p.hold, 4) << "the rest comes from the newer snapshot";
    EXPECT_FALSE(cw_player_at(5, mid, &p)) << "an id only in the older snapshot";
    ASSERT_TRUE(cw_player_at(6, mid, &p));
    EXPECT_EQ(p.x, 7.0f);

    // A different action: progress is the newer one's, not blended.
    cw_reset();
    // The ring is cleared by the cw_reset above, so a and b are pushed again with only the action
    // changed.
    cw_welcome(welcome());
    b.players[0].action = 3;
    push();
    ASSERT_TRUE(cw_player_at(3, mid, &p));
    EXPECT_EQ(p.progress, 0.4f);
    EXPECT_FLOAT_EQ(p.x, 2.0f);
}

// A time past the newest snapshot returns the newest player byte for byte, including its speed, so
// nothing is projected forward. A time before the oldest returns the oldest. Id 1 appears in
// neither snapshot.
TEST_F(CworldInterp, OutsideTheBufferedSpanNothingIsExtrapolated) {
    a.n_players = b.n_players = 1;
    a.players[0].x = 1.0f;
    b.players[0].x = 3.0f;
    b.players[0].speed = 2.0f;
    push();
    SnapPlayer p;
    ASSERT_TRUE(cw_player_at(0, 5.0, &p));
    EXPECT_EQ(memcmp(&p, &b.players[0], sizeof p), 0) << "beyond the newest: the newest unchanged";
    ASSERT_TRUE(cw_player_at(0, 0.5, &p));
    EXPECT_EQ(memcmp(&p, &a.players[0], sizeof p), 0) << "before the oldest: the oldest alone";
    EXPECT_FALSE(cw_player_at(1, mid, &p));
}

// Positions and values such as run, heading and walk blend at the midpoint, while the hare timer
// and villager activity come from the newer snapshot. Sheep are looked up by id 0, the zeroed
// default.
TEST_F(CworldInterp, AnimalsVillagersMissilesAndLogs) {
    a.n_hares = b.n_hares = 1;
    a.hares[0].id = b.hares[0].id = 4;
    a.hares[0].z = 2.0f;
    b.hares[0].z = 4.0f;
    a.hares[0].timer = 1.0f;
    b.hares[0].timer = 9.0f;
    a.n_villagers = b.n_villagers = 1;
    a.villagers[0].id = b.villagers[0].id = 31;
    a.villagers[0].run = 0.0f;
    b.villagers[0].run = 1.0f;
    a.villagers[0].heading = 0.5f;
    b.villagers[0].heading = 1.5f;
    b.villagers[0].activity = 3;
    a.n_sheep = b.n_sheep = 1;
    a.sheep[0].walk = 1.0f;
    b.sheep[0].walk = 0.0f;
    a.n_missiles = b.n_missiles = 3;
    for (int i = 0; i < 3; i++) {
        a.missiles[i].id = b.missiles[i].id = (int16_t)(10 + i);
        a.missiles[i].kind = b.missiles[i].kind = 1;
        a.missiles[i].y = 2.0f;
        b.missiles[i].y = 4.0f;
        a.missiles[i].pitch = 0.2f;
        b.missiles[i].pitch = 0.4f;
    }
    // A missile is matched by id and kind. y still blends to 3, but pitch takes the newer value
    // 0.4.
    b.missiles[1].rest = 1;  // came to rest: pitch not blended
    // With its kind changed, it counts as only in the newer snapshot, so y stays 4.
    b.missiles[2].kind = 0;  // another kind under the same id: not the same missile
    a.n_logs = b.n_logs = 1;
    a.logs[0].id = b.logs[0].id = 40;
    a.logs[0].rot = quat_identity();
    // A rotation of 90 degrees about y. The midpoint expected below is 45 degrees: y = sin(pi/8) ≈
    // 0.3827 and w = cos(pi/8) ≈ 0.9239.
    b.logs[0].rot = quat_axis_angle(v3(0, 1, 0), PI_F / 2);
    b.logs[0].x = 2.0f;
    push();

    SnapHare h;
    ASSERT_TRUE(cw_hare_at(4, mid, &h));
    EXPECT_FLOAT_EQ(h.z, 3.0f);
    EXPECT_EQ(h.timer, 9.0f) << "the timer is not blended";
    SnapVillager v;
    ASSERT_TRUE(cw_villager_at(31, mid, &v));
    EXPECT_FLOAT_EQ(v.run, 0.5f);
    EXPECT_FLOAT_EQ(v.heading, 1.0f);
    EXPECT_EQ(v.activity, 3);
    EXPECT_FALSE(cw_villager_at(30, mid, &v));
    SnapSheep sh;
    ASSERT_TRUE(cw_sheep_at(0, mid, &sh));
    EXPECT_FLOAT_EQ(sh.walk, 0.5f);

    SnapMissile m[8];
    ASSERT_EQ(cw_missiles_at(mid, m, 8), 3);
    EXPECT_FLOAT_EQ(m[0].y, 3.0f);
    EXPECT_FLOAT_EQ(m[0].pitch, 0.3f);
    EXPECT_FLOAT_EQ(m[1].y, 3.0f);
    EXPECT_EQ(m[1].pitch, 0.4f);
    EXPECT_EQ(m[2].y, 4.0f);
    // With room for 2, only 2 missiles are written even though 3 match.
    EXPECT_EQ(cw_missiles_at(mid, m, 2), 2) << "never more than the capacity given";

    SnapLog l;
    ASSERT_TRUE(cw_log_at(40, mid, &l));
    EXPECT_FLOAT_EQ(l.x, 1.0f);
    Quat half = quat_axis_angle(v3(0, 1, 0), PI_F / 4);
    EXPECT_NEAR(l.rot.y, half.y, 1e-5f) << "slerp, not a linear blend";
    EXPECT_NEAR(l.rot.w, half.w, 1e-5f);
}

// Stored counts are capped, and entries with ids past their table are dropped, with the rest kept
// together. Player ids 0, 2, 4 and 6 fit and 8 and up do not, leaving 4. Hares 24 and 200 go,
// leaving 23. Log 47 stays and 48 goes. The ragdoll naming villager 32 is dropped, leaving 5.
// Sheep 12 is dropped, leaving 11.
TEST_F(Cworld, BufferedSnapshotsHoldOnlyWhatFits) {
    Snap s = snap_at(5);
    s.n_players = 255;
    for (int i = 0; i < NET_PLAYERS; i++) s.players[i].id = (uint8_t)(i * 2);  // 8 and up do not fit
    s.n_hares = 3;
    s.hares[0].id = 24;
    s.hares[1].id = 23;
    s.hares[2].id = 200;
    s.n_villagers = 40;
    for (int i = 0; i < NET_VILLAGERS; i++) s.villagers[i].id = (uint8_t)i;
    s.n_logs = 2;
    s.logs[0].id = 48;
    s.logs[1].id = 47;
    s.n_ragdolls = 7;
    s.ragdolls[0].villager = 32;
    s.n_missiles = 65;
    s.n_torches = 33;
    s.n_sheep = 12;
    s.sheep[11].id = 12;
    cw_snapshot(&s, 1.0);
    const Snap *b = cw_latest();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->n_players, 4);
    EXPECT_EQ(b->players[3].id, 6);
    EXPECT_EQ(b->n_hares, 1);
    EXPECT_EQ(b->hares[0].id, 23);
    EXPECT_EQ(b->n_villagers, 32);
    EXPECT_EQ(b->n_logs, 1);
    EXPECT_EQ(b->logs[0].id, 47);
    EXPECT_EQ(b->n_ragdolls, 5);
    EXPECT_EQ(b->n_missiles, 64);
    EXPECT_EQ(b->n_torches, 32);
    EXPECT_EQ(b->n_sheep, 11);
}

TEST_F(CworldInterp, CountsBeyondCapacityReadOnlyTheTable) {
    a.n_players = b.n_players = 255;
    a.n_missiles = b.n_missiles = 255;
    a.n_hares = b.n_hares = 200;
    // Ids run 7 down to 0, so id 0 sits in the last slot and is found. Id 8 is never found, since
    // only NET_PLAYERS entries are read.
    for (int i = 0; i < NET_PLAYERS; i++) a.players[i].id = b.players[i].id = (uint8_t)(7 - i);
    push();
    SnapPlayer p;
    EXPECT_TRUE(cw_player_at(0, mid, &p));
    EXPECT_FALSE(cw_player_at(8, mid, &p));
    SnapMissile m[100];
    EXPECT_EQ(cw_missiles_at(mid, m, 100), NET_MISSILES);
    SnapHare h;
    EXPECT_FALSE(cw_hare_at(99, mid, &h));
}

// ---------------------------------------------------------------- events

TEST_F(Cworld, EventsBeyondTheirCapacityChangeNothing) {
    struct Case {
        int kind, id;
    };
    // Each event names a slot past its table, an unknown kind (16, 255), EV_NONE, or an EV_SOUND
    // whose effect 200 does not exist. Every case must leave W byte-identical.
    const Case cases[] = {
        {EV_NONE, 0},       {EV_TREE_HIT, WORLD_MAX_TREES}, {EV_TREE_FELLED, 65535},
        {EV_TREE_BACK, 3300}, {EV_THING, NET_THINGS},       {EV_STRUCT, NET_STRUCTS},
        {EV_LOG, NET_LOGS},   {EV_LOG, 65535},              {EV_SPEECH, 32},
        {EV_LOOK, 32},        {EV_SPEECH_END, 32},          {EV_FLASH, 96},
        {16, 0},              {255, 0},                     {EV_SOUND, 0},
    };
    // With fewer than 3300 trees, EV_TREE_BACK 3300 names no tree.
    ASSERT_LT(W.world.n_trees, 3300);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " id " << c.id);
        Event e = event(c.kind, c.id);
        e.thing.id = e.structure.id = e.log.id = (uint16_t)c.id;
        e.a = 1.0f;
        e.b = 1.0f;
        e.sound = 200;
        strcpy(e.text, "x");
        Saved before;
        cw_event(&e);
        EXPECT_TRUE(before.same());
    }
}

TEST_F(Cworld, PopupsTakeTheFirstFreeSlotThenTheOldest) {
    Event e = event(EV_POPUP, 0);
    // The text has no terminator, so it is stored cut to CW_TEXT - 1 characters plus a terminator.
    memset(e.text, 'x', sizeof e.text);  // no terminator
    e.number = 5;
    e.pos = v3(1, 2, 3);
    cw_event(&e);
    EXPECT_EQ(W.popups[0].value, 5);
    // A new popup's age starts at 0.0001, not 0. Age 0 marks a free slot, as set on popup 7 below.
    EXPECT_EQ(W.popups[0].age, 0.0001f);
    EXPECT_EQ(strlen(W.popups[0].text), (size_t)CW_TEXT - 1);
    // Each tick ages every busy popup, so slot 0 stays the oldest. Slots 1 to 31 get 101 to 131,
    // after which all CW_POPUPS slots are busy.
    for (int i = 1; i < CW_POPUPS; i++) {
        cw_tick(0.01f);
        e.number = 100 + i;
        cw_event(&e);
    }
    EXPECT_EQ(W.popups[31].value, 131);
    e.number = 999;
    cw_event(&e);
    EXPECT_EQ(W.popups[0].value, 999) << "all busy: the oldest is replaced";
    // With slot 7 marked free, the next popup goes there instead of replacing the oldest.
    W.popups[7].age = 0.0f;
    e.number = 777;
    cw_event(&e);
    EXPECT_EQ(W.popups[7].value, 777);
}

// Text without a terminator is cut to 119 characters, and a becomes its display time. The same
// text goes to standard error as one line prefixed "toast: ".
TEST_F(Cworld, ToastIsStoredCutAndLoggedToStandardError) {
    Event e = event(EV_TOAST, 0);
    memset(e.text, 'y', sizeof e.text);
    e.a = 3.0f;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    cw_event(&e);
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(strlen(W.toast), 119u);
    EXPECT_EQ(W.toast_t, 3.0f);
    EXPECT_EQ(err, "toast: " + std::string(119, 'y') + "\n");
    EXPECT_EQ(out, "") << "standard output is the host's, for what the user asked";
    // A NaN display time is stored as 0.
    e.a = NaN;
    cw_event(&e);
    EXPECT_EQ(W.toast_t, 0.0f);
}

TEST_F(Cworld, TreeEvents) {
    // Trunk log 3 on tree 17 is registered first, so that a negative hit on tree 17 has a log to
    // shake.
    Log trunk;
    memset(&trunk, 0, sizeof trunk);
    trunk.id = 3;
    trunk.tree = 17;
    trunk.kind = LOG_TRUNK;
    Event le = event(EV_LOG, 3);
    le.log = trunk;
    cw_event(&le);
    ASSERT_TRUE(W.logs_on[3]);

    // a is the hit value and b the shake. A plain hit stores both and leaves the trunk's log
    // still.
    Event e = event(EV_TREE_HIT, 17);
    e.a = 40.0f;
    e.b = 0.3f;
    cw_event(&e);
    EXPECT_EQ(W.hit[17], 40.0f);
    EXPECT_EQ(W.shake[17], 0.3f);
    EXPECT_EQ(W.log_shake[3], 0.0f);
    e.a = -1.0f;
    e.b = 0.5f;
    cw_event(&e);
    EXPECT_EQ(W.hit[17], 40.0f) << "a negative value shakes the trunk's logs instead";
    EXPECT_EQ(W.log_shake[3], 0.5f);
    // NaN hit and shake: the hit is kept and the shake becomes 0.
    e.a = NaN;
    e.b = NaN;
    cw_event(&e);
    EXPECT_EQ(W.hit[17], 40.0f);
    EXPECT_EQ(W.shake[17], 0.0f);
    // An infinite hit must not be stored as infinity.
    e.a = INFINITY;
    cw_event(&e);
    EXPECT_TRUE(std::isfinite(W.hit[17]));

    // Felling clears the shake, starts the fall timer at 0, and keeps a and b as the fall's
    // direction.
    e = event(EV_TREE_FELLED, 17);
    e.a = 0.6f;
    e.b = -0.8f;
    W.shake[17] = 1.0f;
    cw_event(&e);
    EXPECT_EQ(W.gone[17], TREE_FELLED);
    EXPECT_EQ(W.fall_t[17], 0.0f);
    EXPECT_EQ(W.fall_a[17], 0.6f);
    EXPECT_EQ(W.fall_b[17], -0.8f);
    EXPECT_EQ(W.shake[17], 0.0f);

    // Coming back starts a regrowth at 0 and stops the fall (-1). After 44 ticks of 1/30 s (1.47
    // s) the tree is still marked. After 46 ticks (1.53 s) regrow is 1 and the mark is cleared.
    e = event(EV_TREE_BACK, 17);
    cw_event(&e);
    EXPECT_EQ(W.gone[17], TREE_REGROWING) << "the sapling does not block at once";
    EXPECT_EQ(W.regrow[17], 0.0f);
    EXPECT_EQ(W.fall_t[17], -1.0f);
    for (int i = 0; i < 44; i++) cw_tick(1.0f / 30.0f);
    EXPECT_NE(W.gone[17], 0);
    for (int i = 0; i < 2; i++) cw_tick(1.0f / 30.0f);
    EXPECT_EQ(W.regrow[17], 1.0f);
    EXPECT_EQ(W.gone[17], 0) << "grown back after 1.5 s";
}

TEST_F(Cworld, ThingsStructuresAndLogsAreStoredAtTheirIds) {
    Event e = event(EV_THING, 0);
    e.thing.id = 639;
    e.thing.shown = 1;
    cw_event(&e);
    EXPECT_TRUE(W.loose_on[639]);
    // n_loose is the highest shown id plus one: 639 gives 640. It is never lowered, as the id 5
    // event that follows shows.
    EXPECT_EQ(W.n_loose, 640);
    e.thing.id = 5;
    cw_event(&e);
    EXPECT_EQ(W.n_loose, 640) << "only raised";

    e = event(EV_STRUCT, 0);
    e.structure.id = 95;
    e.structure.kind = STRUCT_CAMPFIRE;
    e.structure.x = 4.0f;
    e.structure.z = 30.0f;
    cw_event(&e);
    // cw_struct returns a structure only for a registered id. It returns null for 94, for 96, and
    // for -1.
    ASSERT_NE(cw_struct(95), nullptr);
    EXPECT_EQ(cw_struct(94), nullptr);
    EXPECT_EQ(cw_struct(-1), nullptr);
    EXPECT_EQ(cw_struct(96), nullptr);
    EXPECT_EQ(W.view.n_extra, 1) << "the view is rebuilt";

    // A free log adds one capsule to the view. A trunk log whose tree index is n_trees names no
    // tree and is dropped, while index n_trees - 1 is accepted.
    e = event(EV_LOG, 0);
    e.log.id = 47;
    e.log.kind = LOG_FREE;
    e.log.length = 2.0f;
    e.log.radius = 0.2f;
    e.log.rot = quat_identity();
    cw_event(&e);
    EXPECT_TRUE(W.logs_on[47]);
    EXPECT_EQ(W.view.n_caps, 1);
    e.log.id = 46;
    e.log.kind = LOG_TRUNK;
    e.log.tree = (uint16_t)W.world.n_trees;  // names no tree
    cw_event(&e);
    EXPECT_FALSE(W.logs_on[46]) << "a trunk of no tree is dropped";
    e.log.tree = (uint16_t)(W.world.n_trees - 1);
    cw_event(&e);
    EXPECT_TRUE(W.logs_on[46]);

    // Removing log 47 also removes its capsule from the view.
    e = event(EV_LOG_GONE, 47);
    cw_event(&e);
    EXPECT_FALSE(W.logs_on[47]);
    EXPECT_EQ(W.view.n_caps, 0);

    e = event(EV_FLASH, 95);
    cw_event(&e);
    EXPECT_EQ(W.struct_flash[95], 0.2f);
}

TEST_F(Cworld, StockFloatsBecomeIntegersSafely) {
    struct Case {
        float a, b, c;
        int wood, sb, sc;
    };
    // wood truncates toward zero and clamps to [0, 65535]. stock_b and stock_c truncate and clamp
    // to the int32 range. NaN gives 0, and ±infinity gives the limits. 2147483520 is the largest
    // float below 2^31, so it converts exactly.
    const Case cases[] = {
        {12.9f, -3.7f, 5.0f, 12, -3, 5},
        {NaN, NaN, NaN, 0, 0, 0},
        {1e9f, 3e10f, -3e10f, 65535, INT32_MAX, INT32_MIN},
        {-5.0f, INFINITY, -INFINITY, 0, INT32_MAX, INT32_MIN},
        {65535.0f, 2147483520.0f, 0.999f, 65535, 2147483520, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.a);
        Event e = event(EV_STOCK, 0);
        e.a = c.a;
        e.b = c.b;
        e.c = c.c;
        cw_event(&e);
        EXPECT_EQ(W.wood, c.wood);
        EXPECT_EQ(W.stock_b, c.sb);
        EXPECT_EQ(W.stock_c, c.sc);
    }
}

// Speech text without a terminator is cut to 119 characters and shown for a seconds. EV_SPEECH_END
// zeroes that time.
TEST_F(Cworld, SpeechAndLooks) {
    Event e = event(EV_SPEECH, 31);
    memset(e.text, 'z', sizeof e.text);
    e.a = 2.0f;
    cw_event(&e);
    EXPECT_EQ(strlen(W.bubbles[31]), 119u);
    EXPECT_EQ(W.bubble_t[31], 2.0f);
    e = event(EV_SPEECH_END, 31);
    cw_event(&e);
    EXPECT_EQ(W.bubble_t[31], 0.0f);

    struct Case {
        float a;
        int byte;
    };
    // a is stored as a byte: truncated, capped at 255, with negative values and NaN giving 0. The
    // look itself is stored byte for byte.
    const Case cases[] = {{3.7f, 3}, {300.0f, 255}, {-2.0f, 0}, {NaN, 0}};
    for (const Case &c : cases) {
        e = event(EV_LOOK, 31);
        Rng r = 5;
        look_random(&e.look, &r, LOOK_VILLAGER);
        e.look.height = 1.05f;
        e.a = c.a;
        cw_event(&e);
        EXPECT_TRUE(W.look_on[31]);
        EXPECT_EQ(W.look_byte[31], c.byte);
        EXPECT_EQ(memcmp(&W.looks[31], &e.look, sizeof(Look)), 0);
    }
}

TEST_F(Cworld, LooksAndResetFreeTheBuiltFigures) {
    Event e = event(EV_LOOK, 5);
    Rng r = 17;
    look_random(&e.look, &r, LOOK_AXEMAN);
    cw_event(&e);
    // Figures are built for villager 5, villager 6 and player 7 from the same look. A new look for
    // villager 5 must free only villager 5's figure, and cw_reset must free all of them.
    person_build(&W.villager_fig[5], &W.looks[5]);  // as the scene does on sight
    person_build(&W.villager_fig[6], &W.looks[5]);
    person_build(&W.player_fig[7], &W.looks[5]);
    ASSERT_TRUE(W.villager_fig[5].built);
    look_random(&e.look, &r, LOOK_VILLAGER);
    cw_event(&e);
    EXPECT_FALSE(W.villager_fig[5].built) << "a new look: the old figure is freed";
    EXPECT_TRUE(W.villager_fig[6].built);
    cw_reset();
    EXPECT_FALSE(W.villager_fig[6].built);
    EXPECT_FALSE(W.player_fig[7].built);
}

// Effect 5 at distance 5 is in earshot and plays. Effect 6 at 80 m is past the 70 m limit, and a
// NaN position must not play either.
TEST_F(Cworld, SoundEventsPlayTheirEffectWhereTheyHappen) {
    audio_init();
    ASSERT_TRUE(IsAudioDeviceReady()) << "the tests run on SDL_AUDIODRIVER=dummy";
    audio_listener(v3(0, 0, 0), 0.0f);
    Event e = event(EV_SOUND, 0);
    e.sound = 5;
    e.pos = v3(3.0f, 0.0f, 4.0f);
    cw_event(&e);
    EXPECT_TRUE(IsSoundPlaying(audio_voice(5, 0)));
    e.sound = 6;
    e.pos = v3(80.0f, 0.0f, 0.0f);  // out of earshot
    cw_event(&e);
    e.pos = v3(NaN, 0.0f, 0.0f);
    cw_event(&e);
    EXPECT_FALSE(IsSoundPlaying(audio_voice(6, 0)));
    audio_shutdown();
}

TEST_F(Cworld, PlayerInfoAndInventory) {
    PlayerInfo p;
    // The name has no terminator and is stored cut to 19 characters. Id 8 lies past the player
    // table and must change nothing.
    memset(&p, 'n', sizeof p);  // name without a terminator
    p.id = 7;
    p.extra = 3;
    cw_player_info(&p);
    EXPECT_EQ(strlen(W.names[7]), 19u);
    EXPECT_EQ(W.name_byte[7], 3);
    p.id = 8;
    Saved before;
    cw_player_info(&p);
    EXPECT_TRUE(before.same());

    Inv inv;
    inv_clear(&inv);
    const Content *c = &W.content;
    inv_add(c, &inv, c->ids.stick, 25);
    inv_add(c, &inv, c->ids.stone, 3);
    // Slot 20 holds an item outside the catalogue. The test expects the totals of stick and stone
    // to be counted, and the axe total to stay 0.
    inv.slot[20].item = 200;  // not an item of the catalogue
    inv.slot[20].count = 9;
    cw_inventory(&inv);
    EXPECT_EQ(W.totals[c->ids.stick], 25);
    EXPECT_EQ(W.totals[c->ids.stone], 3);
    EXPECT_EQ(W.totals[c->ids.axe], 0);
}

// ---------------------------------------------------------------- world message

TEST_F(Cworld, WorldMessageReplacesThePersistentState) {
    // Thing 100, felled tree 9 and returning tree 10 are set before the message, which must
    // replace them.
    Event e = event(EV_THING, 0);
    e.thing.id = 100;
    cw_event(&e);
    cw_event(&(e = event(EV_TREE_FELLED, 9)));
    cw_event(&(e = event(EV_TREE_BACK, 10)));

    static WorldMsg m;
    memset(&m, 0, sizeof m);
    // One bit per tree, lowest bit first: 0x05 sets bits 0 and 2. Bits past n_trees are not read.
    m.felled[0] = 0x05;  // trees 0 and 2
    m.felled[399] = 0xFF;  // beyond the world's trees: not read
    // Only NET_THINGS entries are read. Id 640 is skipped and the repeated id 7 is shown once.
    // n_loose becomes the highest id 600 plus one, 601.
    m.n_things = 700;    // more than the room: only 640 read
    m.things[0].id = 600;
    m.things[1].id = 640;  // beyond capacity
    for (int i = 2; i < NET_THINGS; i++) m.things[i].id = 7;
    m.n_structs = 2;
    m.structs[0].id = 12;
    m.structs[0].kind = STRUCT_TENT;
    m.structs[1].id = 200;
    m.n_logs = 3;
    m.logs[0].id = 4;
    m.logs[0].kind = LOG_FREE;
    m.logs[0].length = 2.0f;
    m.logs[0].rot = quat_identity();
    m.logs[1].id = 5;
    m.logs[1].kind = LOG_TRUNK;
    m.logs[1].tree = 65000;
    m.logs[2].id = 48;
    m.wood = 33;
    // The unsigned stock_b is clamped to INT32_MAX, not read as a negative number. Structure 200
    // and log 48 lie past their tables, and log 5's tree 65000 names no tree.
    m.stock_b = 0xFFFFFFF0u;
    m.stock_c = 7;
    cw_world(&m);

    EXPECT_EQ(W.gone[0], TREE_FELLED);
    EXPECT_EQ(W.gone[1], 0);
    EXPECT_EQ(W.gone[2], TREE_FELLED);
    EXPECT_EQ(W.fall_t[0], -1.0f) << "felled before we came: no fall to show";
    EXPECT_EQ(W.gone[9], 0) << "replaced";
    EXPECT_EQ(W.regrow[10], 1.0f);
    EXPECT_EQ(W.gone[10], 0);
    EXPECT_EQ(W.gone[W.world.n_trees], 0);
    EXPECT_FALSE(W.loose_on[100]) << "cleared first";
    EXPECT_TRUE(W.loose_on[600]);
    EXPECT_TRUE(W.loose_on[7]);
    EXPECT_EQ(W.n_loose, 601);
    EXPECT_TRUE(W.structs_on[12]);
    EXPECT_EQ(W.view.n_extra, 1);
    EXPECT_TRUE(W.logs_on[4]);
    EXPECT_FALSE(W.logs_on[5]) << "its tree index names no tree";
    EXPECT_EQ(W.view.n_caps, 1);
    EXPECT_EQ(W.wood, 33);
    EXPECT_EQ(W.stock_b, INT32_MAX);
    EXPECT_EQ(W.stock_c, 7);
}

// ---------------------------------------------------------------- ageing

TEST_F(Cworld, TickAgesTransientState) {
    // Several fields are set directly and the rest through events, so a single tick can be checked
    // against each rule.
    W.offset = v3(1.0f, 0.5f, -2.0f);
    W.shake[3] = 0.1f;
    W.fall_t[4] = 0.0f;
    W.log_shake[2] = 0.2f;
    W.struct_flash[5] = 0.2f;
    Event e = event(EV_STRUCT, 0);
    e.structure.id = 6;
    e.structure.state = 1;
    e.structure.timer = 0.05f;
    cw_event(&e);
    e = event(EV_POPUP, 0);
    cw_event(&e);
    W.toast_t = 1.0f;
    W.bubble_t[4] = 1.0f;

    cw_tick(0.1f);
    // The offset decays by exp(-8 * dt): with dt = 0.1 that is exp(-0.8). fall_t advances by dt
    // only where it is non-negative, so the idle -1 stays -1. log_shake, struct_flash, toast_t and
    // bubble_t fall by dt.
    float k = dm_expf(-0.8f);
    EXPECT_FLOAT_EQ(W.offset.x, k);
    EXPECT_FLOAT_EQ(W.offset.y, 0.5f * k);
    EXPECT_FLOAT_EQ(W.offset.z, -2.0f * k);
    EXPECT_LE(W.shake[3], 0.0f);
    EXPECT_FLOAT_EQ(W.fall_t[4], 0.1f);
    EXPECT_EQ(W.fall_t[5], -1.0f);
    EXPECT_FLOAT_EQ(W.log_shake[2], 0.1f);
    EXPECT_FLOAT_EQ(W.struct_flash[5], 0.1f);
    // A state-1 structure's timer, 0.05, falls by 0.1 and stops at 0.
    EXPECT_EQ(W.structs[6].timer, 0.0f) << "fuel does not go below 0";
    EXPECT_FLOAT_EQ(W.toast_t, 0.9f);
    EXPECT_FLOAT_EQ(W.bubble_t[4], 0.9f);
    EXPECT_NEAR(W.popups[0].age, 0.1001f, 1e-6f);
    // 0.0001 + 0.1 + 15 × 0.1 is just over 1.6 s, and at that age the popup's slot is freed.
    for (int i = 0; i < 15; i++) cw_tick(0.1f);
    EXPECT_EQ(W.popups[0].age, 0.0f) << "freed after 1.6 s";
}

TEST_F(Cworld, DustingHaresRaisePuffs) {
    // A hare in state 2 with its dust flag raises a puff. Hare 4, in state 1, does not, even with
    // the flag set.
    Snap s = snap_at(10);
    s.n_hares = 2;
    s.hares[0].id = 3;
    s.hares[0].state = 2;
    s.hares[0].dust = 1;
    s.hares[0].x = 10.0f;
    s.hares[0].z = -4.0f;
    s.hares[1].id = 4;
    s.hares[1].state = 1;  // hopping without dust
    s.hares[1].dust = 1;
    cw_snapshot(&s, 1.0);
    // ref replays g_vis from the same seed. The draws are the dust timer, then the x jitter, then
    // the z jitter. The puff sits 0.035 above the ground at the jittered point and starts at age
    // 0.001.
    rng_seed(&g_vis, 99);
    Rng ref = 99;
    cw_tick(0.01f);
    float timer = rng_range(&ref, 0.18f, 0.32f);
    float jx = 10.0f + rng_range(&ref, -0.08f, 0.08f), jz = -4.0f + rng_range(&ref, -0.08f, 0.08f);
    EXPECT_EQ(W.hare_dust[3], timer);
    EXPECT_EQ(W.hare_dust[4], 0.0f);
    EXPECT_EQ(W.puffs[0].pos.x, jx);
    EXPECT_EQ(W.puffs[0].pos.z, jz);
    EXPECT_FLOAT_EQ(W.puffs[0].pos.y, ground_y(jx, jz) + 0.035f);
    EXPECT_EQ(W.puffs[0].age, 0.001f);
    EXPECT_EQ(W.puff_next, 1);
    EXPECT_EQ(g_vis, ref) << "three draws per puff";
    // The ring of 120 wraps onto the oldest puff.
    for (int i = 0; i < 130; i++) cw_tick(0.33f);
    // Every dust timer is under 0.32 s, so each 0.33 s tick raises one puff. That makes 131 in
    // all, and the index is 131 % CW_PUFFS.
    EXPECT_EQ(W.puff_next, 131 % CW_PUFFS);
}

// ---------------------------------------------------------------- collision

TEST_F(Cworld, StructureColliders) {
    struct Case {
        uint8_t kind;
        float yaw;
        int ok;
        uint8_t box;
        float cx, cz, hx, hz, r, top;
    };
    // A campfire is a circle of radius 0.5 at its position, with yaw ignored. The tent and bench
    // are boxes. The bench at yaw pi/2 has its centre moved 0.25 toward -z, and its half extents
    // are expected as given. Kind 3 gives no collider.
    const Case cases[] = {
        {STRUCT_CAMPFIRE, 1.0f, 1, 0, 3.0f, 5.0f, 0.0f, 0.0f, 0.5f, 0.35f},
        {STRUCT_TENT, 0.0f, 1, 1, 3.0f, 5.0f, 1.2f, 1.45f, 0.0f, 2.0f},
        {STRUCT_BENCH, PI_F / 2, 1, 1, 3.0f, 5.0f - 0.25f, 1.05f, 0.42f, 0.0f, 0.9f},
        {3, 0.0f, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        Structure st;
        memset(&st, 0, sizeof st);
        st.kind = c.kind;
        st.x = 3.0f;
        st.z = 5.0f;
        st.yaw = c.yaw;
        Solid out;
        // Filling with 0x5a makes any field the call leaves unwritten show up as a wrong value.
        memset(&out, 0x5a, sizeof out);
        ASSERT_EQ(cw_struct_collider(&st, &out), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(out.box, c.box);
        EXPECT_EQ(out.owner, -1);
        EXPECT_EQ(out.top, c.top);
        if (c.box) {
            EXPECT_NEAR(out.obb.cx, c.cx, 1e-5f);
            EXPECT_NEAR(out.obb.cz, c.cz, 1e-5f);
            EXPECT_EQ(out.obb.hx, c.hx);
            EXPECT_EQ(out.obb.hz, c.hz);
        } else {
            EXPECT_EQ(out.x, c.cx);
            EXPECT_EQ(out.z, c.cz);
            EXPECT_EQ(out.r, c.r);
        }
    }
    // A NaN position gives no collider.
    Structure bad;
    memset(&bad, 0, sizeof bad);
    bad.x = NaN;
    Solid out;
    EXPECT_EQ(cw_struct_collider(&bad, &out), 0);
}

TEST_F(Cworld, ViewHoldsStructuresLogsAndRegrowingTrees) {
    Event e = event(EV_LOG, 0);
    e.log.id = 9;
    e.log.kind = LOG_CUTTING;
    e.log.length = 4.0f;
    e.log.pieces_left = 1;
    e.log.pieces_all = 4;
    e.log.radius = 0.3f;
    e.log.x = 10.0f;
    e.log.z = 20.0f;
    // A cutting log's length is its pieces left over all pieces: 4 × 1/4 = 1. The rotation lays it
    // along +x, so its ends are at x 9.5 and 10.5. Kind 3 adds no capsule.
    e.log.rot = quat_axis_angle(v3(0, 1, 0), PI_F / 2);  // along +x
    cw_event(&e);
    e.log.id = 10;
    e.log.kind = 3;  // lying free, not an obstacle
    cw_event(&e);
    ASSERT_EQ(W.view.n_caps, 1);
    const Capsule &c = W.view.caps[0];
    EXPECT_NEAR(c.x0, 9.5f, 1e-5f) << "a log being cut is as long as the pieces left";
    EXPECT_NEAR(c.x1, 10.5f, 1e-5f);
    EXPECT_NEAR(c.z0, 20.0f, 1e-5f);
    EXPECT_EQ(c.r, 0.3f);
    // Walking into it is stopped by it.
    float x = 10.0f, z = 20.1f;
    world_resolve(&W.view, &x, &z, 0.4f);
    // A circle of radius 0.4 at z 20.1 is pushed out to 20 + 0.3 + 0.4 = 20.7.
    EXPECT_NEAR(z, 20.7f, 1e-4f);
    EXPECT_EQ(W.view.world, &W.world);
    EXPECT_EQ(W.view.gone, W.gone);

    // A tree partway through regrowing gets the TREE_REGROWING bit when the collision view is
    // updated.
    W.regrow[30] = 0.5f;
    cw_update_coll();
    EXPECT_TRUE(W.gone[30] & TREE_REGROWING);
}

}  // namespace
