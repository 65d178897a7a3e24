// A game session against the in-process stand-in, without a window: the
// welcome lays out the world, nothing is sent before the first snapshot,
// a script moves the player the same way every time, a late, uneven and
// lossy network changes nothing about where the player ends up, and the
// server's pushes are counted as smoothed or snapped corrections; a new
// player starts in the open, looking at the village, with a clear way
// ahead.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "client/cworld.h"
#include "game/keys.h"
#include "game/session.h"
#include "game/stats.h"
#include "server/server.h"

namespace {

const double STEP = 1.0 / 30.0;

struct Play {
    double now = 0.0;
    GameCamera cam = cam_default();

    bool open(float latency_ms = 0, float jitter_ms = 0, float loss_pct = 0) {
        OfflineConfig c = {ARGS_SEED, -1.0f, latency_ms / 1000.0f, jitter_ms / 1000.0f, loss_pct / 100.0f};
        memset(&g_stats, 0, sizeof g_stats);
        now = 0.0;
        cam = cam_default();
        return session_open_offline(&c, "Tester", 0.0) == 1;
    }
    // One step as the host's scripted loop takes it.
    void step(const ReplayStep *s) {
        now += STEP;
        session_play(s, &cam, now);
        session_receive(now);
    }
    // Time passes without input.
    void wait() {
        now += STEP;
        session_receive(now);
    }
    // Steps until the session takes input; false when it never does.
    bool join() {
        for (int i = 0; i < 300 && !session_live(); i++) step(nullptr);
        return session_live();
    }
    static constexpr int ARGS_SEED = 20261117;
};

// A walk with turns, a run and a jump; then standing still.
void script(ReplayStep *out, int *n) {
    int k = 0;
    for (int i = 0; i < 45; i++) out[k++] = {GK_W, 0, 0};
    for (int i = 0; i < 20; i++) out[k++] = {GK_W | GK_SHIFT, 12, 0};
    out[k++] = {GK_W | GK_SPACE, 0, 0};
    for (int i = 0; i < 30; i++) out[k++] = {GK_D, -6, 1};
    for (int i = 0; i < 60; i++) out[k++] = {0, 0, 0};
    *n = k;
}

TEST(Session, WelcomeThenInputOnlyOnceSnapshotsArrive) {
    Play r;
    ASSERT_TRUE(r.open(120, 0, 0));
    EXPECT_FALSE(session_live());
    // The welcome is on its way for 120 ms: the steps before it send nothing.
    ReplayStep w = {GK_W, 0, 0};
    for (int i = 0; i < 3; i++) r.step(&w);
    EXPECT_FALSE(g_session.welcomed);
    EXPECT_EQ(g_session.seq, 0u);
    ASSERT_TRUE(r.join());
    EXPECT_TRUE(W.welcomed);
    EXPECT_EQ(W.seed, (int)Play::ARGS_SEED);
    EXPECT_GT(W.world.n_trees, 0);
    EXPECT_EQ(g_session.seq, 0u);
    // The catalogue the client got lasts a day of twenty minutes.
    EXPECT_EQ(W.content.rules.day_length, OFFLINE_DAY_SECONDS);
    r.step(&w);
    EXPECT_EQ(g_session.seq, 1u);
}

TEST(Session, AScriptEndsAtTheSameBitsWithAnyNetwork) {
    static ReplayStep steps[256];
    int n;
    script(steps, &n);
    struct Net {
        float latency, jitter, loss;
    } nets[] = {{0, 0, 0}, {150, 50, 10}, {60, 0, 30}};
    float first[3] = {0, 0, 0};
    for (const Net &net : nets) {
        SCOPED_TRACE(testing::Message() << net.latency << "," << net.jitter << "," << net.loss);
        Play r;
        ASSERT_TRUE(r.open(net.latency, net.jitter, net.loss));
        ASSERT_TRUE(r.join());
        float start[3];
        session_position(start);
        for (int i = 0; i < n; i++) r.step(&steps[i]);
        // Idle until the server has applied every input.
        for (int i = 0; i < 120 && (!cw_latest() || cw_latest()->ack < g_session.seq); i++) r.wait();
        ASSERT_EQ(cw_latest()->ack, g_session.seq);
        float end[3];
        session_position(end);
        EXPECT_GT(hypotf(end[0] - start[0], end[2] - start[2]), 8.0f) << "the script walks some metres";
        // The server's own hero is where the prediction put the player.
        EXPECT_EQ(memcmp(&cw_latest()->hero.x, &W.pred.x, sizeof(float) * 3), 0);
        if (&net == &nets[0]) memcpy(first, end, sizeof first);
        else EXPECT_EQ(memcmp(first, end, sizeof first), 0) << end[0] << " " << end[2];
        EXPECT_EQ(g_stats.corrections_snapped + g_stats.corrections_smoothed, 0);
    }
}

TEST(Session, ServerPushesAreSmoothedOrSnapped) {
    Play r;
    ASSERT_TRUE(r.open());
    ASSERT_TRUE(r.join());
    for (int i = 0; i < 10; i++) r.step(nullptr);
    Server *srv = offline_server();
    const SrvPlayer *p = srv_player(srv, offline_player());
    ASSERT_NE(p, nullptr);
    srv_place(srv, offline_player(), p->hero.x + 1.0f, p->hero.z);
    for (int i = 0; i < 5; i++) r.step(nullptr);
    EXPECT_EQ(g_stats.corrections_smoothed, 1);
    EXPECT_EQ(g_stats.corrections_snapped, 0);
    srv_place(srv, offline_player(), p->hero.x + 6.0f, p->hero.z);
    for (int i = 0; i < 5; i++) r.step(nullptr);
    EXPECT_EQ(g_stats.corrections_smoothed, 1);
    EXPECT_EQ(g_stats.corrections_snapped, 1);
}

// What a first-time player meets: the camera looks the way the player
// faces, the village lies in view, and walking or running straight ahead
// for five seconds is neither stopped by a wall nor passes through a
// villager.
TEST(Session, ANewPlayerStartsInTheOpenFacingTheVillage) {
    struct Way {
        const char *name;
        uint32_t keys;
        float min_metres;  // most of the free speed over five seconds
    } ways[] = {{"walk", GK_W, 20.0f}, {"run", GK_W | GK_SHIFT, 34.0f}};
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        Play r;
        ASSERT_TRUE(r.open());
        ASSERT_TRUE(r.join());
        r.step(nullptr);
        float start[3];
        session_position(start);
        // The camera looks along its yaw + pi: the player's heading.
        float look = r.cam.yaw + 3.14159265f;
        float lx = sinf(look), lz = cosf(look);
        EXPECT_GT(lx * sinf(W.pred.yaw) + lz * cosf(W.pred.yaw), 0.999f) << "camera behind the player";
        // The village's middle (the mean of its buildings) within 35 degrees
        // of the view's centre.
        float vx = 0, vz = 0;
        for (int i = 0; i < W.world.n_buildings; i++) {
            vx += W.world.buildings[i].x / (float)W.world.n_buildings;
            vz += W.world.buildings[i].z / (float)W.world.n_buildings;
        }
        float dx = vx - start[0], dz = vz - start[2], d = hypotf(dx, dz);
        ASSERT_GT(d, 1.0f);
        EXPECT_GT((dx * lx + dz * lz) / d, cosf(35.0f * 3.14159265f / 180.0f)) << "the village is in view";

        const Server *srv = offline_server();
        ReplayStep go = {way.keys, 0, 0};
        float nearest = 1e9f;
        for (int i = 0; i < 150; i++) {
            r.step(&go);
            const SrvPlayer *p = srv_player(srv, offline_player());
            ASSERT_NE(p, nullptr);
            for (int v = 0; v < srv->cfg.villagers; v++)
                nearest = fminf(nearest, hypotf(srv->villagers[v].x - p->hero.x, srv->villagers[v].z - p->hero.z));
        }
        float end[3];
        session_position(end);
        EXPECT_GT(hypotf(end[0] - start[0], end[2] - start[2]), way.min_metres) << "nothing in the way";
        EXPECT_GT(nearest, 2.5f) << "no villager stands in the way";
    }
}

}  // namespace
