// Prediction of the own player: the replay of unconfirmed inputs, actions
// and intents, focus, the swing with its lunge, queue and style chain, the
// correction offset and its diagnostics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "client/cworld.h"
#include "rules/sample_content.h"
#include "rules/swing.h"

namespace {

// One prediction step lasts a thirtieth of a second, so the 0.1 s intent below covers three steps
// and the replay loop passes the same step length to hero_step.
const float DT = 1.0f / 30.0f;
// The welcome names this id as the own player, and own_snap gives its single player the same id.
const int ME = 2;

// The welcome is built on the first call and reused, so every test starts from the same seed and
// resolved sample content; zeroing it first leaves every field the test does not set at zero.
const Welcome *welcome() {
    static std::unique_ptr<Welcome> w;
    if (!w) {
        w.reset(new Welcome);
        memset(w.get(), 0, sizeof *w);
        w->me = ME;
        w->seed = 777;
        sample_content(&w->content);
        char msg[128];
        content_resolve(&w->content, msg, sizeof msg);
    }
    return w.get();
}

// Zeroing the whole hero, padding included, lets tests compare heroes byte by byte with memcmp up
// to and including grounded.
Hero hero_at(float x, float z) {
    Hero h;
    memset(&h, 0, sizeof h);
    h.x = x;
    h.z = z;
    h.y = ground_y(x, z);
    h.yaw = 3.14159265f;
    h.grounded = 1;
    return h;
}

// mx is narrowed to int8_t, and the rest of the input stays zero so replays built here match those
// built by send.
Input input(uint32_t seq, int mx = 0, uint8_t keys = 0, uint16_t aim = 0) {
    Input in;
    memset(&in, 0, sizeof in);
    in.seq = seq;
    in.mx = (int8_t)mx;
    in.keys = keys;
    in.aim = aim;
    return in;
}

class Predict : public testing::Test {
protected:
    // step is pre-incremented per snapshot, so the first one carries 101; seq is pre-incremented
    // per input, so the first input is 1.
    uint32_t step = 100, seq = 0;
    // The first snapshot arrives at 10.0 s, which the two-second logging test and its warn_time
    // check rely on.
    double now = 10.0;

    // The first snapshot acks input 0, so every later input stays unconfirmed and in the history
    // until a snapshot acks it.
    void SetUp() override {
        cw_reset();
        cw_welcome(welcome());
        Snap s = own_snap(0, hero_at(4.0f, 30.0f));  // the clearing: nothing to bump into
        cw_snapshot(&s, now);
    }

    // A snapshot of the own player holding an axe, one step after the last.
    Snap own_snap(uint32_t ack, const Hero &h) {
        Snap s;
        memset(&s, 0, sizeof s);
        // Each snapshot is one step newer than the last, so none of them is taken as arriving out
        // of order.
        s.step = ++step;
        s.ack = ack;
        s.hero = h;
        s.n_players = 1;
        SnapPlayer *p = &s.players[0];
        p->id = ME;
        p->x = h.x;
        p->z = h.z;
        p->hold = HOLD_CUTTING;
        p->flags = PF_AXE | PF_GROUNDED;
        // 0xFFFF means no target here; a target of 3 is the dragging case in the no-swing test.
        p->target = 0xFFFF;
        return s;
    }

    void send(int mx = 0, uint8_t keys = 0, uint16_t aim = 0) {
        Input in = input(++seq, mx, keys, aim);
        cw_predict_input(&in);
    }
};

// Without a snapshot there is nothing to predict from: the input is not kept and the zeroed
// prediction stays put.
TEST(PredictStart, NothingHappensBeforeTheFirstSnapshot) {
    cw_reset();
    cw_welcome(welcome());
    Input in = input(1, 1);
    cw_predict_input(&in);
    EXPECT_EQ(W.n_history, 0);
    EXPECT_EQ(W.pred.x, 0.0f);
}

TEST_F(Predict, WithEverythingConfirmedThePredictionIsTheServersHero) {
    for (int i = 0; i < 10; i++) send(1);
    Hero h = hero_at(10.0f, 20.0f);
    h.speed = 1.25f;
    Snap s = own_snap(seq, h);
    cw_snapshot(&s, now += 0.1);
    EXPECT_EQ(W.n_history, 0);
    // With ack equal to the last seq the history empties and the prediction is the server's hero
    // with nothing replayed.
    EXPECT_EQ(memcmp(&W.pred, &h, offsetof(Hero, grounded) + 1), 0);
}

TEST_F(Predict, AnOldAckReplaysTheWholeHistory) {
    for (int i = 0; i < 200; i++) send(1, i % 40 < 20 ? INPUT_RUN : 0, (uint16_t)(i * 300));
    ASSERT_EQ(W.n_history, CW_HISTORY);
    // 200 inputs leave 73 through 200 in the history, 128 of them; the loop recomputes those from
    // the snapshot's start with k − 1 in place of send's i.
    EXPECT_EQ(W.history[0].seq, 73u) << "the oldest are dropped first";
    Hero start = hero_at(-20.0f, 40.0f), expect = start;
    for (uint32_t k = 73; k <= 200; k++) {
        Input in = input(k, 1, (k - 1) % 40 < 20 ? INPUT_RUN : 0, (uint16_t)((k - 1) * 300));
        hero_step(&expect, &in, 0, 0.0f, &W.view, DT);
    }
    // Ack 5 is older than every kept input, so the whole history is replayed from the snapshot's
    // hero.
    Snap s = own_snap(5, start);
    cw_snapshot(&s, now += 0.1);
    EXPECT_EQ(W.n_history, CW_HISTORY);
    EXPECT_EQ(memcmp(&W.pred, &expect, offsetof(Hero, grounded) + 1), 0);
}

TEST_F(Predict, StickInputEndsOnlyCancellableActions) {
    struct Case {
        int kind;
        bool ends;
        bool moves;
    };
    // Halt and locked keep both the action and the place; a stick intent ends at stick input and
    // the player moves; other keeps its action while the player still moves.
    const Case cases[] = {
        {PACT_HALT, false, false}, {PACT_LOCKED, false, false}, {PACT_STICK, true, true}, {PACT_OTHER, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        // Calling SetUp again resets the world for each case, and the intent is tied to the next
        // input.
        SetUp();
        float x0 = W.pred.x, z0 = W.pred.z;
        cw_intent(seq + 1, c.kind, 1.0f, 0);
        for (int i = 0; i < 5; i++) send(1);
        EXPECT_EQ(W.act, c.ends ? PACT_NONE : c.kind);
        float moved = hypotf(W.pred.x - x0, W.pred.z - z0);
        if (c.moves)
            EXPECT_GT(moved, 0.1f);
        else
            EXPECT_EQ(moved, 0.0f);
    }
}

TEST_F(Predict, IntentsLastTheirTimeAndCanStopThePlayer) {
    for (int i = 0; i < 20; i++) send(1);
    ASSERT_GT(W.pred.speed, 2.0f);
    // The last argument stops the player at the intent's start: after one input the speed is near
    // zero and two of the three steps remain.
    cw_intent(seq + 1, PACT_OTHER, 0.1f, 1);  // 0.1 s: three steps
    EXPECT_EQ(W.n_intents, 1);
    send(0);
    EXPECT_EQ(W.act, PACT_OTHER);
    EXPECT_EQ(W.act_steps, 2);
    EXPECT_LT(W.pred.speed, 0.01f) << "the reset stopped the player before the step";
    send(0);
    send(0);
    EXPECT_EQ(W.act, PACT_NONE);
    // A snapshot that confirms the intent's input drops it.
    Snap s = own_snap(seq, W.pred);
    cw_snapshot(&s, now += 0.1);
    EXPECT_EQ(W.n_intents, 0);
    // Ten intents are added and the oldest kept is 1002, so eight fit and the two oldest are
    // dropped.
    for (int i = 0; i < 10; i++) cw_intent(1000 + i, PACT_OTHER, 1.0f, 0);
    EXPECT_EQ(W.n_intents, CW_INTENTS);
    EXPECT_EQ(W.intents[0].input, 1002u) << "the oldest dropped first";
}

// Focus caps the speed at about 1.512 even while running, and it comes on only at a new press, not
// while the key is held.
TEST_F(Predict, FocusFollowsTheKeyAndSlowsThePlayer) {
    send(1, INPUT_FOCUS);
    EXPECT_TRUE(cw_focused());
    for (int i = 0; i < 30; i++) send(1, INPUT_FOCUS | INPUT_RUN);
    EXPECT_TRUE(cw_focused()) << "held";
    EXPECT_LE(W.pred.speed, 1.512f);
    send(1, 0);
    EXPECT_FALSE(cw_focused()) << "released";
    send(1, INPUT_FOCUS);
    // A locked intent drops focus, and holding the key afterwards does not bring it back.
    cw_intent(seq + 1, PACT_LOCKED, 1.0f, 0);
    send(1, INPUT_FOCUS);
    EXPECT_FALSE(cw_focused()) << "held in place";
    send(1, INPUT_FOCUS);
    EXPECT_FALSE(cw_focused()) << "not newly pressed";
}

TEST_F(Predict, SwingLungeMovesOnlyInItsWindow) {
    send(0, INPUT_USE, 0);  // yaw stays pi: the clearing lies ahead
    ASSERT_TRUE(cw_pred_cutting());
    EXPECT_EQ(W.cut_style, 0);
    float peak = 0.0f;
    for (int k = 1; k < SWING_STEPS; k++) {
        float t = W.act_t, x = W.pred.x, z = W.pred.z;
        send(0, INPUT_USE);  // held: no second swing
        float moved = hypotf(W.pred.x - x, W.pred.z - z);
        // The lunge is read at the action time before the step, which is the speed that step moves
        // with.
        float lunge = swing_lunge(t, 0);
        EXPECT_EQ(W.pred.speed, lunge) << "step " << k;
        // Outside this window the lunge is zero, so the hero does not move.
        if (t < 0.2408f || t > 0.4816f) {
            EXPECT_EQ(moved, 0.0f) << "step " << k;
        }
        peak = fmaxf(peak, W.pred.speed);
    }
    EXPECT_GT(peak, 3.70f);
    EXPECT_LE(peak, 3.7375412f);
    // 0.86 s at 30 steps a second is 25.8, so the swing ends after 26 steps.
    EXPECT_TRUE(cw_pred_idle()) << "0.86 s: 26 steps";
    EXPECT_EQ(W.chain, SWING_CHAIN);
}

// 0.7 × 0.86 s is 0.602 s, or 18.06 steps, so the queued swing begins on the 19th input with act_t
// back at zero.
TEST_F(Predict, SwingsQueueAndChainThroughTheStyles) {
    // Press, release, press again: the second swing is queued and starts at
    // 70 % of 0.86 s (the 19th step) with the next style.
    send(0, INPUT_USE);
    send(0, 0);
    send(0, INPUT_USE);
    EXPECT_EQ(W.cut_queued, 1);
    int started_at = 0;
    for (int k = 4; k <= 19 && !started_at; k++) {
        send(0, 0);
        if (W.cut_style == 1) started_at = k;
    }
    EXPECT_EQ(started_at, 19);
    EXPECT_EQ(W.act_t, 0.0f);
    EXPECT_EQ(W.cut_queued, 0);
    // Queue the third: style 2, the long swing without a lunge.
    send(0, INPUT_USE);
    // At most 18 idle inputs let the queued style 2 begin.
    for (int k = 0; k < 18 && W.cut_style == 1; k++) send(0, 0);
    ASSERT_EQ(W.cut_style, 2);
    EXPECT_EQ(W.cut_next, 0);
    send(0, INPUT_USE);
    EXPECT_EQ(W.cut_queued, 0) << "style 2 takes no queue";
    float x = W.pred.x, z = W.pred.z;
    int steps = 1;
    do {
        send(0, 0);
        steps++;
    } while (cw_pred_cutting());
    // The long swing counts SWING_STEPS_LONG inputs, including the press, and never moves the
    // hero.
    EXPECT_EQ(steps, SWING_STEPS_LONG);
    EXPECT_EQ(hypotf(W.pred.x - x, W.pred.z - z), 0.0f);
    // Within the chain window the cycle continues: 2 is followed by 0 ...
    send(0, INPUT_USE);
    EXPECT_EQ(W.cut_style, 0);
    EXPECT_EQ(W.cut_next, 1);
    // ... and 0 by 1, if the next press comes within 11 inputs.
    while (cw_pred_cutting()) send(0, 0);
    // Ten idle inputs and then a press, the 11th input, still fall within the chain window.
    for (int i = 0; i < 10; i++) send(0, 0);
    send(0, INPUT_USE);
    EXPECT_EQ(W.cut_style, 1);
    // After the window a swing starts over with style 0.
    while (cw_pred_cutting()) send(0, 0);
    // Twelve idle inputs put the press, the 13th input, past the window, so the styles start over.
    for (int i = 0; i < 12; i++) send(0, 0);
    send(0, INPUT_USE);
    EXPECT_EQ(W.cut_style, 0);
}

// A spear hold, a missing axe flag and dragging target 3 each stop the swing; dragging also blocks
// focus. Each snapshot acks every input sent so far, so each case starts from the server's state.
TEST_F(Predict, NoSwingWithoutAnAxeOrWhileDragging) {
    struct Case {
        uint8_t hold;
        uint16_t flags, target;
    };
    const Case cases[] = {{HOLD_SPEAR, PF_AXE, 0xFFFF}, {HOLD_CUTTING, 0, 0xFFFF}, {HOLD_CUTTING, PF_AXE, 3}};
    for (const Case &c : cases) {
        Snap s = own_snap(seq, W.pred);
        s.players[0].hold = c.hold;
        s.players[0].flags = c.flags;
        s.players[0].target = c.target;
        cw_snapshot(&s, now += 0.1);
        send(0, INPUT_USE | INPUT_FOCUS);
        EXPECT_TRUE(cw_pred_idle());
        if (c.target != 0xFFFF) {
            EXPECT_FALSE(cw_focused()) << "dragging";
        }
        send(0, 0);
    }
}

// The villager 1 m along +x is nearer than the one 2 m along +z, so the swing turns to yaw pi/2.
TEST_F(Predict, ASwingTurnsToANearVillagerOrTheCamera) {
    Snap s = own_snap(seq, W.pred);
    s.n_villagers = 2;
    s.villagers[0].x = W.pred.x + 1.0f;  // 1.0 m to the +x side
    s.villagers[0].z = W.pred.z;
    s.villagers[1].x = W.pred.x;
    s.villagers[1].z = W.pred.z + 2.0f;
    cw_snapshot(&s, now += 0.1);
    send(0, INPUT_USE);
    EXPECT_NEAR(W.pred.yaw, 3.14159265f / 2, 1e-5f) << "the nearer villager";
    while (cw_pred_cutting()) send(0, 0);
    // Twelve idle inputs let the chain window pass, and the focus press comes one input before the
    // focused swing.
    for (int i = 0; i < 12; i++) send(0, 0);
    send(0, INPUT_FOCUS);
    send(0, INPUT_FOCUS | INPUT_USE, 16384);
    // Focused, the yaw follows the aim of 16384, scaled and offset by pi, in place of the
    // villagers.
    EXPECT_NEAR(W.pred.yaw, 16384 * 9.58738e-5f + 3.14159265f, 1e-5f) << "focused: the camera's way";
}

TEST_F(Predict, SnapshotSetsTheActionState) {
    struct Case {
        uint8_t action, arg, steps_left;
        int act, style;
        float act_t;
        int act_steps;
    };
    // For a swing, arg gives the style, with 7 taken as 0, and act_t is the time of the steps
    // already run. Style 1 with 20 left gives 6 run, style 2 with 20 left gives 19, and 30 left
    // clamps to zero. Unlimited steps become STEPS_MAX.
    const Case cases[] = {
        {SACT_SWING, 1, 20, PACT_SWING, 1, steps_time(6), 20},
        {SACT_SWING, 2, 20, PACT_SWING, 2, steps_time(19), 20},
        {SACT_SWING, 0, 30, PACT_SWING, 0, 0.0f, 30},
        {SACT_SWING, 7, 1, PACT_SWING, 0, steps_time(25), 1},
        {SACT_SWING, 0, 0, PACT_NONE, -1, 0.0f, 0},
        {1, 0, 5, PACT_HALT, -1, 0.0f, 5},
        {9, 0, STEPS_UNLIMITED, PACT_LOCKED, -1, 0.0f, STEPS_MAX},
        {8, 0, 5, PACT_STICK, -1, 0.0f, 5},
        {40, 0, 5, PACT_OTHER, -1, 0.0f, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "action " << (int)c.action << " steps " << (int)c.steps_left);
        Snap s = own_snap(seq, W.pred);
        s.players[0].action = c.action;
        s.players[0].arg = c.arg;
        s.steps_left = c.steps_left;
        // The chain, the queue, the mods and the pull are copied as they stand; only an unknown
        // next style is replaced.
        s.cut_next = 9;  // no style: taken as 0
        s.chain = 4;
        s.cut_queued = 1;
        s.mods = (uint16_t)(SNAP_FOCUSED | (int)MOVE_SLOW);
        s.pull = 0.5f;
        cw_snapshot(&s, now += 0.1);
        EXPECT_EQ(W.act, c.act);
        EXPECT_EQ(W.act_steps, c.act_steps);
        if (c.style >= 0) {
            EXPECT_EQ(W.cut_style, c.style);
        }
        EXPECT_EQ(W.act_t, c.act_t);
        EXPECT_EQ(W.cut_next, 0);
        EXPECT_EQ(W.chain, 4);
        EXPECT_EQ(W.cut_queued, 1);
        EXPECT_TRUE(cw_focused());
        EXPECT_EQ(W.mods, (uint16_t)(SNAP_FOCUSED | (int)MOVE_SLOW));
        EXPECT_EQ(W.pull, 0.5f);
    }
}

// warn_time stays at the first snapshot's 10.0 s, so 11.9 s is still quiet and 12.2 s is logged.
TEST_F(Predict, CorrectionsAreLoggedOnlyAfterTheFirstTwoSeconds) {
    // The first snapshot came at 10.0 s. Each snapshot moves the hero 1 m
    // away from the prediction.
    struct Case {
        double at;
        bool logged;
    };
    const Case cases[] = {{10.5, false}, {11.9, false}, {12.2, true}, {12.3, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.at);
        send(0);
        Hero h = W.pred;
        h.x += 1.0f;
        Snap s = own_snap(seq, h);
        testing::internal::CaptureStderr();
        cw_snapshot(&s, c.at);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("NET: correction 1.00 m") != std::string::npos, c.logged) << log;
    }
    EXPECT_EQ(W.warn_time, 10.0);
}

TEST_F(Predict, DiagnosticsListTheReplayedInputs) {
    cw_netdbg = 1;
    testing::internal::CaptureStderr();
    cw_intent(seq + 1, PACT_OTHER, 0.5f, 0);
    send(1);
    send(1, INPUT_RUN);
    Hero h = W.pred;
    h.z += 0.5f;
    // Acking seq − 1, which is input 1, leaves input 2 to be replayed and listed with its buttons.
    Snap s = own_snap(seq - 1, h);
    s.players[0].action = 40;
    s.steps_left = 5;
    cw_snapshot(&s, now += 0.1);
    std::string out = testing::internal::GetCapturedStderr();
    cw_netdbg = 0;
    EXPECT_NE(out.find("intent 4 at input 1 (0.50 s)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("correction "), std::string::npos) << out;
    EXPECT_NE(out.find(" m  ack 1  replayed 1  action 4 act_t 0.000 u 0.000 hand 1 mods 0 ack_btn 0\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("in 2 btn 1 fw 1\n"), std::string::npos) << out;
}

// now += 3.0 moves the snapshot past the quiet start. A 2 m correction goes into the offset, so
// the drawn place stays still, and a quarter second scales the offset by e^-2.
TEST_F(Predict, OffsetKeepsTheDrawnPlaceAndFades) {
    for (int i = 0; i < 5; i++) send(1);
    cw_set_alpha(0.4f);
    Vector3 before = cw_hero_pos();
    Hero h = W.pred;
    h.x += 2.0f;
    h.y += 0.2f;
    Snap s = own_snap(seq, h);
    cw_snapshot(&s, now += 3.0);
    Vector3 after = cw_hero_pos();
    EXPECT_NEAR(after.x, before.x, 1e-4f) << "smoothed, no jump";
    EXPECT_NEAR(after.y, before.y, 1e-4f);
    EXPECT_NEAR(after.z, before.z, 1e-4f);
    EXPECT_NEAR(W.offset.x, -2.0f, 1e-5f);
    cw_tick(0.25f);
    EXPECT_NEAR(W.offset.x, -2.0f * expf(-2.0f), 1e-4f);

    testing::internal::CaptureStderr();
    h = W.pred;
    // 3.5 m is past the smoothing limit: the offset is cleared and the jump is logged.
    h.z += 3.5f;
    s = own_snap(seq, h);
    cw_snapshot(&s, now += 0.1);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(W.offset.x, 0.0f) << "snapped";
    EXPECT_EQ(W.offset.z, 0.0f);
    EXPECT_NE(log.find("NET: a jump of"), std::string::npos);
}

// At alpha 0.5 the position and phase are midpoints, while vy comes from the newer step.
// cw_hero_pos adds the offset, 0.5 + 0.5 = 1.0.
TEST_F(Predict, DrawnHeroBlendsTheLastTwoSteps) {
    W.pred_prev = hero_at(0.0f, 0.0f);
    W.pred = hero_at(1.0f, 2.0f);
    W.pred_prev.yaw = 3.0f;
    W.pred.yaw = -3.0f;
    W.pred_prev.phase = 1.0f;
    W.pred.phase = 2.0f;
    W.pred.vy = 4.0f;
    W.offset = v3(0.5f, 0.0f, 0.0f);
    cw_set_alpha(0.5f);
    Hero d = cw_hero_drawn();
    EXPECT_FLOAT_EQ(d.x, 0.5f);
    EXPECT_FLOAT_EQ(d.z, 1.0f);
    // Yaws 3 and −3 blend the short way, through pi, not through zero.
    EXPECT_NEAR(fabsf(d.yaw), 3.14159265f, 1e-4f) << "through pi";
    EXPECT_FLOAT_EQ(d.phase, 1.5f);
    EXPECT_EQ(d.vy, 4.0f);
    EXPECT_FLOAT_EQ(cw_hero_pos().x, 1.0f) << "with the offset";
    // A newer phase smaller than the older one counts as wrapped, and the newer value is used as
    // is.
    W.pred_prev.phase = 6282.0f;  // the newer one wrapped: no blend
    W.pred.phase = 0.5f;
    EXPECT_EQ(cw_hero_drawn().phase, W.pred.phase);
    // Alpha is clamped into 0 to 1, and NaN becomes 0.
    cw_set_alpha(7.0f);
    EXPECT_EQ(W.alpha, 1.0f);
    cw_set_alpha(NAN);
    EXPECT_EQ(W.alpha, 0.0f);
}

}  // namespace
