// The stand-in game server: joining, the network schedule, players moved by
// their inputs, the server's side of a swing, and the life of the village.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "rules/swing.h"
#include "server/server.h"

namespace {

// TICK is a double because poll times are compared with step * TICK. DT is the float twin that
// hero_step takes.
const double TICK = 1.0 / 30.0;
const float DT = 1.0f / 30.0f;

// One server is shared by every test. Each test calls srv_init or srv_start_small on it before
// use.
Server g_srv;

// The memset leaves every field not set here at zero. The world seed is always 99, which the join
// test reads back from the welcome, and net_seed picks the network's random schedule.
SrvConfig config(float latency, float jitter, float loss, float bunch, uint32_t net_seed = 1) {
    SrvConfig c;
    memset(&c, 0, sizeof c);
    c.seed = 99;
    c.villagers = 10;
    c.hares = 6;
    c.sheep = 5;
    c.net.latency = latency;
    c.net.jitter = jitter;
    c.net.loss = loss;
    c.net.bunch = bunch;
    c.net.seed = net_seed;
    return c;
}

// Records the snapshot's step and the poll time at which it was seen, so lateness is at - step *
// TICK.
struct Arrival {
    uint32_t step;
    double at;
};

// Runs the server for the given time, collecting the snapshots player id
// receives (polled every 1/30 s, as a host would).
std::vector<Arrival> run(Server *s, int id, double from, double seconds) {
    std::vector<Arrival> got;
    // The first poll is one tick after from, and the end is included with 1e-9 of slack against
    // drift. For from 0 and ten seconds this gives 300 polls.
    for (double t = from + TICK; t <= from + seconds + 1e-9; t += TICK) {
        srv_advance(s, t);
        SrvMsg m;
        // Drains everything due by t. Only snapshot steps are kept; other kinds are discarded.
        while (srv_poll(s, id, t, &m))
            if (m.kind == MSG_SNAP) got.push_back({m.snap->step, t});
    }
    return got;
}

// Zeroed first, so keys and fields not set here are 0. mx is narrowed to int8_t.
Input input(uint32_t seq, int mx, uint16_t aim, uint8_t keys) {
    Input in;
    memset(&in, 0, sizeof in);
    in.seq = seq;
    in.mx = (int8_t)mx;
    in.aim = aim;
    in.keys = keys;
    return in;
}

TEST(Server, JoiningDeliversWelcomeWorldAndNamesAfterTheLatency) {
    SrvConfig c = config(0.1f, 0.0f, 0.0f, 0.0f);
    srv_init(&g_srv, &c, 0.0);
    int a = srv_join(&g_srv, "Aelis", 0.0);
    // The long name is joined to check that the stored name keeps only its first 19 characters.
    int b = srv_join(&g_srv, "A name far longer than twenty characters", 0.0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    SrvMsg m;
    // With 0.1 s of latency, a poll at 0.05 s gets nothing and a poll at 0.11 s gets everything
    // sent at join.
    EXPECT_FALSE(srv_poll(&g_srv, b, 0.05, &m)) << "nothing before the latency";
    std::vector<int> kinds;
    int looks = 0, infos = 0;
    while (srv_poll(&g_srv, b, 0.11, &m)) {
        kinds.push_back(m.kind);
        switch (m.kind) {
        case MSG_WELCOME:
            EXPECT_EQ(m.welcome->me, b);
            EXPECT_EQ(m.welcome->seed, 99);
            EXPECT_GT(m.welcome->content.n_items, 20);
            EXPECT_GE(m.welcome->content.ids.axe, 0) << "the catalogue comes resolved";
            break;
        case MSG_WORLD:
            EXPECT_GT(m.world->n_things, 0);
            EXPECT_EQ(m.world->n_structs, 3);
            EXPECT_EQ(m.world->structs[1].id, 1) << "records sit at their ids";
            break;
        case MSG_INV: {
            int held = m.inv->held;
            ASSERT_GE(held, 0);
            EXPECT_EQ(m.inv->slot[held].item, g_srv.content.ids.axe);
            break;
        }
        case MSG_INFO:
            infos++;
            if (m.info->id == b) {
                EXPECT_STREQ(m.info->name, "A name far longer t");
            }
            break;
        case MSG_EVENT:
            if (m.event->kind == EV_LOOK) looks++;
            break;
        }
    }
    ASSERT_GE(kinds.size(), 4u);
    EXPECT_EQ(kinds[0], MSG_WELCOME);
    EXPECT_EQ(kinds[1], MSG_WORLD);
    EXPECT_EQ(kinds[2], MSG_INV);
    EXPECT_EQ(infos, 2);
    // Ten, as many as the villagers configured.
    EXPECT_EQ(looks, 10);
    EXPECT_EQ(kinds.back(), MSG_EVENT) << "the toast comes last";
    // The first player hears of the second.
    int told = 0;
    while (srv_poll(&g_srv, a, 0.11, &m))
        if (m.kind == MSG_INFO && m.info->id == b) told++;
    EXPECT_EQ(told, 1);
    // Fills the remaining slots, so the next join finds none free and gets -1.
    for (int i = 2; i < SRV_PLAYERS; i++) EXPECT_GE(srv_join(&g_srv, "x", 0.0), 0);
    EXPECT_EQ(srv_join(&g_srv, "one too many", 0.0), -1);
}

// The one-call start of tests and tools: the small village, the network
// asked for, the picture fixture only when asked, and the player joined.
TEST(Server, SmallStartWithAndWithoutThePictureFixture) {
    struct Case {
        bool pictures;
        float latency;
        int players;  // on the server after the start
    } cases[] = {{false, 0.0f, 1}, {false, 0.2f, 1}, {true, 0.0f, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "pictures " << c.pictures << ", latency " << c.latency);
        SrvNet net;
        memset(&net, 0, sizeof net);
        net.latency = c.latency;
        // A sentinel that shows whether srv_start_small wrote the ids.
        int ids[2] = {-7, -7};
        int me = srv_start_small(&g_srv, 42, &net, c.pictures, "Tester", 0.0, ids);
        ASSERT_GE(me, 0);
        EXPECT_EQ(g_srv.welcome.seed, 42);
        EXPECT_EQ(g_srv.cfg.villagers, 12);
        EXPECT_EQ(g_srv.cfg.hares, 6);
        EXPECT_EQ(g_srv.cfg.sheep, 5);
        EXPECT_EQ(g_srv.cfg.net.latency, c.latency);
        int on = 0;
        for (int i = 0; i < SRV_PLAYERS; i++) on += g_srv.players[i].on ? 1 : 0;
        EXPECT_EQ(on, c.players);
        EXPECT_STREQ(g_srv.players[me].name, "Tester");
        if (c.pictures) {
            ASSERT_GE(ids[0], 0);
            ASSERT_GE(ids[1], 0);
            EXPECT_NE(ids[0], me);
            EXPECT_NE(ids[1], me);
        } else {
            EXPECT_EQ(ids[0], -7) << "no fixture, no scripted players";
        }
        // The welcome reaches the player after the latency, not before.
        SrvMsg m;
        // For example, with 0.2 s latency a poll at 0.1 s must get nothing. With zero latency a
        // poll at time 0 must already get the welcome.
        EXPECT_EQ(srv_poll(&g_srv, me, c.latency > 0 ? c.latency * 0.5 : 0.0, &m) != 0, c.latency == 0.0f);
    }
    // Without a network given, the network is perfect.
    int me = srv_start_small(&g_srv, 42, nullptr, false, "Tester", 0.0, nullptr);
    ASSERT_GE(me, 0);
    EXPECT_EQ(g_srv.cfg.net.latency, 0.0f);
    EXPECT_EQ(g_srv.cfg.net.loss, 0.0f);
}

TEST(Server, SnapshotsOnAPerfectNetworkComeThirtyASecondInOrder) {
    SrvConfig c = config(0.12f, 0.0f, 0.0f, 0.0f);
    srv_init(&g_srv, &c, 0.0);
    int id = srv_join(&g_srv, "p", 0.0);
    std::vector<Arrival> got = run(&g_srv, id, 0.0, 10.0);
    // A 10 s run with 0.12 s of latency leaves the last few snapshots still in flight, hence at
    // least 295 rather than 300.
    ASSERT_GE(got.size(), 295u);
    for (size_t i = 1; i < got.size(); i++) {
        EXPECT_EQ(got[i].step, got[i - 1].step + 1);
        // Seen at the first poll after the latency has passed.
        double late = got[i].at - got[i].step * TICK;
        EXPECT_GE(late, 0.12) << i;
        EXPECT_LT(late, 0.12 + TICK) << i;
    }
}

TEST(Server, TheScheduleDelaysDropsAndReordersBySeed) {
    SrvConfig c = config(0.15f, 0.05f, 0.05f, 0.0f, 42);
    srv_init(&g_srv, &c, 0.0);
    int id = srv_join(&g_srv, "p", 0.0);
    std::vector<Arrival> got = run(&g_srv, id, 0.0, 100.0);
    // Taken as the number of snapshots sent, one per step.
    int sent = (int)g_srv.step, reordered = 0;
    double lo = 1e9, hi = -1e9;
    for (size_t i = 0; i < got.size(); i++) {
        // Polled once a tick: an arrival is seen up to one tick after it is due.
        double late = got[i].at - got[i].step * TICK;
        lo = fmin(lo, late);
        hi = fmax(hi, late);
        if (i && got[i].step < got[i - 1].step) reordered++;
    }
    // Loss of 0.05 must lose between 3.5 % and 6.5 % of snapshots.
    double lost = 1.0 - (double)got.size() / sent;
    EXPECT_GT(lost, 0.035);
    EXPECT_LT(lost, 0.065);
    // 0.15 s latency with 0.05 s jitter makes each snapshot due between 0.10 and 0.20 s, plus up
    // to a tick until the poll sees it.
    EXPECT_GE(lo, 0.10 - 1e-6);
    EXPECT_LE(hi, 0.20 + TICK + 1e-6);
    EXPECT_GT(reordered, 50);

    // The same seeds give the same run; another network seed another one.
    std::vector<Arrival> again;
    // The first join after srv_init returns 0 again, so id still names the player.
    srv_init(&g_srv, &c, 0.0);
    srv_join(&g_srv, "p", 0.0);
    again = run(&g_srv, id, 0.0, 100.0);
    ASSERT_EQ(again.size(), got.size());
    for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(again[i].step, got[i].step);
    // Only the network seed changes; the world seed stays 99.
    c.net.seed = 43;
    srv_init(&g_srv, &c, 0.0);
    srv_join(&g_srv, "p", 0.0);
    again = run(&g_srv, id, 0.0, 100.0);
    bool differs = again.size() != got.size();
    for (size_t i = 0; i < got.size() && !differs; i++) differs = again[i].step != got[i].step;
    EXPECT_TRUE(differs);
}

TEST(Server, StallsDeliverSnapshotsInBunches) {
    SrvConfig c = config(0.1f, 0.0f, 0.0f, 0.05f, 8);
    srv_init(&g_srv, &c, 0.0);
    int id = srv_join(&g_srv, "p", 0.0);
    std::vector<Arrival> got = run(&g_srv, id, 0.0, 30.0);
    int bunched = 0;
    for (size_t i = 2; i < got.size(); i++)
        if (got[i].at == got[i - 1].at && got[i].at == got[i - 2].at) bunched++;
    EXPECT_GT(bunched, 10) << "three or more in one poll";
    EXPECT_EQ(g_srv.links[id].dropped, 0u);
    size_t on_the_way = 0;
    // Snapshots still waiting in the player's outgoing queue. Delivered plus waiting must equal
    // the steps run.
    for (int i = 0; i < g_srv.links[id].n_out; i++) on_the_way += g_srv.links[id].out[i].kind == MSG_SNAP;
    EXPECT_EQ(got.size() + on_the_way, (size_t)g_srv.step) << "stalls lose nothing";
}

TEST(Server, InputsMoveThePlayerByTheRules) {
    SrvConfig c = config(0.05f, 0.0f, 0.0f, 0.0f);
    srv_init(&g_srv, &c, 0.0);
    int id = srv_join(&g_srv, "p", 0.0);
    // A local copy stepped with the same inputs, flags 0 and pull 0, to compare against the
    // server's hero.
    Hero expect = srv_player(&g_srv, id)->hero;
    double t = 0.0;
    for (uint32_t k = 1; k <= 90; k++) {
        t += TICK;
        // Walks forward while k < 60. The aim turns 200 units per step. Jump is pressed at k = 5,
        // 35 and 65. Run is held while k < 30, except on a jump step.
        Input in = input(k, k < 60 ? 1 : 0, (uint16_t)(k * 200), k % 30 == 5 ? INPUT_JUMP : (k < 30 ? INPUT_RUN : 0));
        srv_input(&g_srv, id, &in, t);
        // The expectation steps this input once, so applying it twice would make the heroes
        // differ.
        if (k == 40) srv_input(&g_srv, id, &in, t);  // a duplicate is ignored
        hero_step(&expect, &in, 0, 0.0f, &g_srv.view, DT);
        srv_advance(&g_srv, t);
    }
    // Gives the last inputs, sent with 0.05 s of latency, time to be applied before ack is read.
    srv_advance(&g_srv, t + 0.1);
    const SrvPlayer *p = srv_player(&g_srv, id);
    EXPECT_EQ(p->ack, 90u);
    // Compares the hero's bytes up to and including the first byte of grounded. Later fields are
    // not compared.
    EXPECT_EQ(memcmp(&p->hero, &expect, offsetof(Hero, grounded) + 1), 0);
    // Checks that the player ended more than 5 m from (4, 30).
    EXPECT_GT(hypotf(p->hero.x - 4.0f, p->hero.z - 30.0f), 5.0f);
}

// The server's side of a swing: one press starts style 0; the forced speed
// follows the lunge; a press during the swing queues the next style, which
// starts at 70 % of 0.86 s; the third is the long style 2 without a lunge;
// after it the cycle begins at 0 again.
TEST(Server, SwingLungeQueueAndStyleChain) {
    // Zero latency makes each input and message take effect within its own step. Zero villagers
    // leaves only the player.
    SrvConfig c = config(0.0f, 0.0f, 0.0f, 0.0f);
    c.villagers = 0;
    srv_init(&g_srv, &c, 0.0);
    int id = srv_join(&g_srv, "p", 0.0);
    const SrvPlayer *p = srv_player(&g_srv, id);
    double t = 0.0;
    uint32_t seq = 0;
    int sounds = 0;
    // Each call is one step at t = seq / 30. Its sounds are counted as they arrive.
    auto send = [&](uint8_t keys) {
        Input in = input(++seq, 0, 0, keys);
        t = seq / 30.0;
        srv_input(&g_srv, id, &in, t - 1e-6);  // just before the step that applies it
        srv_advance(&g_srv, t);
        SrvMsg m;
        while (srv_poll(&g_srv, id, t, &m))
            if (m.kind == MSG_EVENT && m.event->kind == EV_SOUND) sounds++;
    };
    // Style 0 alone, the key held: one swing of 26 steps.
    float peak = 0.0f;
    send(INPUT_USE);
    ASSERT_EQ(p->act, SACT_SWING);
    EXPECT_EQ(p->cut_style, 0);
    // One of the swing's steps has already run.
    EXPECT_EQ(p->act_steps, SWING_STEPS - 1);
    for (int k = 1; k < SWING_STEPS; k++) {
        float at = p->act_t, x = p->hero.x, z = p->hero.z;
        send(INPUT_USE);
        // The lunge is looked up at act_t from before the step, since the step applies the speed
        // for that time.
        EXPECT_EQ(p->hero.speed, swing_lunge(at, 0)) << k;
        if (swing_lunge(at, 0) == 0.0f) {
            EXPECT_EQ(hypotf(p->hero.x - x, p->hero.z - z), 0.0f) << k;
        }
        peak = fmaxf(peak, p->hero.speed);
    }
    EXPECT_EQ(p->act, SACT_NONE);
    EXPECT_EQ(p->chain, SWING_CHAIN);
    EXPECT_GT(peak, 3.70f);
    EXPECT_EQ(sounds, 1);
    // Fifteen idle steps let the chain run from SWING_CHAIN down to 0.
    for (int k = 0; k < 15; k++) send(0);
    EXPECT_EQ(p->chain, 0);

    // The chain: 0, queue, 1 at the 19th step, queue, 2, then 0 again. A
    // chained swing starts at the end of a step: its time is still 0.
    std::vector<int> styles, starts;
    // Press, release, press: the second press falls inside style 0 and queues style 1.
    send(INPUT_USE);
    send(0);
    send(INPUT_USE);
    EXPECT_EQ(p->cut_queued, 1);
    // k continues the step count after the three sends above. The press at k = 24 falls inside
    // style 1 and queues style 2.
    for (int k = 4; k < 124; k++) {
        send(k == 24 || k == 44 ? INPUT_USE : 0);
        if (p->act == SACT_SWING && p->act_t == 0.0f) {
            styles.push_back(p->cut_style);
            starts.push_back(k);
        }
    }
    ASSERT_EQ(styles.size(), 2u);
    EXPECT_EQ(styles[0], 1);
    // Style 0 began at k = 1, so style 1 starts 18 steps later. 70 % of 0.86 s is 0.602 s, just
    // over 18 steps of 1/30 s.
    EXPECT_EQ(starts[0], 19);
    EXPECT_EQ(styles[1], 2);
    // Style 2 starts 19 steps after style 1, just as style 1 did after style 0.
    EXPECT_EQ(starts[1], 19 + 19);
    EXPECT_EQ(p->act, SACT_NONE);
    send(INPUT_USE);
    EXPECT_EQ(p->cut_style, 0) << "after 2 the cycle starts over";
    // Starting style 0 makes style 1 the next in the cycle.
    EXPECT_EQ(p->cut_next, 1);
}

TEST(Server, SnapshotsCarryTheSwingState) {
    SrvConfig c = config(0.0f, 0.0f, 0.0f, 0.0f);
    c.villagers = 0;
    srv_init(&g_srv, &c, 0.0);
    int id = srv_join(&g_srv, "p", 0.0);
    // Step 1 presses use alone. Steps 2 to 10 add focus, which the snapshot must report as
    // SNAP_FOCUSED.
    Input in = input(1, 0, 0, INPUT_USE);
    srv_input(&g_srv, id, &in, TICK);
    srv_advance(&g_srv, TICK);
    for (int k = 2; k <= 10; k++) {
        in = input((uint32_t)k, 0, 0, INPUT_USE | INPUT_FOCUS);
        srv_input(&g_srv, id, &in, k * TICK);
        srv_advance(&g_srv, k * TICK);
    }
    const Snap *last = nullptr;
    SrvMsg m;
    // Polling at 1 s drains every message from the ten steps. Only the newest snapshot is kept.
    while (srv_poll(&g_srv, id, 1.0, &m))
        if (m.kind == MSG_SNAP) last = m.snap;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->ack, 10u);
    // Ten of the swing's steps have run.
    EXPECT_EQ(last->steps_left, SWING_STEPS - 10);
    EXPECT_EQ(last->cut_next, 1);
    EXPECT_EQ(last->mods, SNAP_FOCUSED);
    ASSERT_EQ(last->n_players, 1);
    const SnapPlayer *r = &last->players[0];
    EXPECT_EQ(r->action, SACT_SWING);
    EXPECT_EQ(r->arg, 0);
    EXPECT_EQ(r->elapsed, steps_time(10));
    EXPECT_EQ(r->flags & (PF_AXE | PF_GROUNDED | PF_FOCUSED), PF_AXE | PF_GROUNDED | PF_FOCUSED);
    EXPECT_EQ(r->hold, HOLD_CUTTING);
    EXPECT_EQ(r->hand_r, 0) << "the axe is told by hold and flags; no stone is carried beside it";
    // 0xFFFF marks no target.
    EXPECT_EQ(r->target, 0xFFFF);
    EXPECT_EQ(memcmp(&last->hero, &srv_player(&g_srv, id)->hero, sizeof(Hero)), 0);
}

TEST(Server, VillagersIdleAtSpotsAndStroll_AnimalsWander) {
    SrvConfig c = config(0.0f, 0.0f, 0.0f, 0.0f);
    srv_init(&g_srv, &c, 0.0);
    int id = srv_join(&g_srv, "p", 0.0);
    const World *w = &g_srv.world;
    // Gives the distance to the nearest spot, or 1e9 when the world has no spots.
    auto near_spot = [&](float x, float z) {
        float best = 1e9f;
        for (int i = 0; i < w->n_spots; i++) best = fminf(best, hypotf(x - w->spots[i].x, z - w->spots[i].z));
        return best;
    };
    for (int i = 0; i < c.villagers; i++) EXPECT_LT(near_spot(g_srv.villagers[i].x, g_srv.villagers[i].z), 1.0f);
    float hx = g_srv.hares[0].x, sx = g_srv.sheep[0].x;
    int walked = 0, idle_away = 0, speeches = 0, ends = 0, stock = 0, dust_bad = 0;
    double t = 0.0;
    // 1800 steps, one minute of play.
    for (int k = 0; k < 30 * 60; k++) {
        t += TICK;
        srv_advance(&g_srv, t);
        SrvMsg m;
        while (srv_poll(&g_srv, id, t, &m)) {
            if (m.kind == MSG_EVENT && m.event->kind == EV_SPEECH) {
                speeches++;
                // A speech must come from a villager whose activity is 3.
                EXPECT_EQ(g_srv.villagers[m.event->id].activity, 3);
            }
            if (m.kind == MSG_EVENT && m.event->kind == EV_SPEECH_END) ends++;
            if (m.kind == MSG_EVENT && m.event->kind == EV_STOCK) stock++;
            if (m.kind == MSG_SNAP)
                for (int i = 0; i < m.snap->n_hares; i++)
                    if (m.snap->hares[i].dust && m.snap->hares[i].state != 2) dust_bad++;
        }
        for (int i = 0; i < c.villagers; i++) {
            const SrvVillager *v = &g_srv.villagers[i];
            if (v->walking) walked++;
            else if (near_spot(v->x, v->z) > 1.0f) idle_away++;
        }
        for (int i = 0; i < c.sheep; i++) {
            // The pen is taken as a circle of 6 m around (-20, 4).
            float dx = g_srv.sheep[i].x + 20.0f, dz = g_srv.sheep[i].z - 4.0f;
            EXPECT_LT(hypotf(dx, dz), 6.0f) << "sheep stay in the pen";
        }
    }
    // walked counts villager-steps, so more than 1800 means more than one villager walking per
    // step on average.
    EXPECT_GT(walked, 30 * 60);
    EXPECT_LT(idle_away, 30 * 20) << "idling happens at the spots (or where a walk gave up)";
    EXPECT_GT(speeches, 0);
    EXPECT_GT(ends, 0);
    // One minute at one stock event every ten seconds gives 5, or 6 depending on where the first
    // falls.
    EXPECT_GE(stock, 5) << "one every ten seconds";
    EXPECT_LE(stock, 6);
    EXPECT_EQ(dust_bad, 0);
    EXPECT_NE(g_srv.hares[0].x, hx);
    EXPECT_NE(g_srv.sheep[0].x, sx);
}

}  // namespace
