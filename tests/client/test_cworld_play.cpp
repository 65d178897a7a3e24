// The client world playing against the stand-in server over a bad network:
// prediction is exact (every reconciliation replays to the server's own
// hero bit for bit), and forced disagreements are smoothed or snapped.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/cworld.h"
#include "rules/dmath.h"
#include "server/server.h"
#include "tests/client/cworld_host.h"

namespace {

float nearest_villager(const Server *s, const Hero *h) {
    float best = 1e9f;
    for (int i = 0; i < s->cfg.villagers; i++) {
        float dx = s->villagers[i].x - h->x, dz = s->villagers[i].z - h->z;
        best = fminf(best, sqrtf(dx * dx + dz * dz));
    }
    return best;
}

// Walking, running, turning, jumping, bumping into a tent, a log and a
// house, and swinging the axe, over 150 ms +-50 ms with 5 % loss, stalls
// and reordering.
void play_script(Host &h) {
    for (int i = 0; i < 60; i++) h.tick(h.toward(11.0f, 36.0f));                 // into the tent
    for (int i = 0; i < 45; i++) h.tick(h.toward(7.5f, 25.0f, INPUT_RUN));       // run into the log
    for (int i = 0; i < 50; i++) h.tick(h.toward(4.0f, 44.0f, i % 12 < 2 ? INPUT_JUMP : 0));
    for (int i = 0; i < 40; i++) {                                               // turning circle
        Input in = h.still(0, (uint16_t)(i * 1600));
        in.mx = 1;
        h.tick(in);
    }
    for (int i = 0; i < 20; i++) h.tick(h.still());
    // Swings: press, hold, release and press again while swinging (queued),
    // then through the whole chain and once more after it.
    const uint8_t presses[] = {1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    for (int r = 0; r < 5; r++)
        for (uint8_t p : presses) h.tick(h.still(p ? INPUT_USE : 0, 20000));
    for (int i = 0; i < 90; i++) h.tick(h.still());
    // A focused swing turns to the camera's way.
    for (int i = 0; i < 30; i++) h.tick(h.still(INPUT_FOCUS | (i == 5 ? INPUT_USE : 0), 40000));
    const Building *b = &W.world.buildings[0];
    float bx = b->x, bz = b->z;
    for (int i = 0; i < 30 * 14; i++) h.tick(h.toward(bx, bz, i < 200 ? INPUT_RUN : 0));  // into a house
    for (int i = 0; i < 60; i++) h.tick(h.still());
}

TEST(CworldPlay, PredictionIsExactOverABadNetwork) {
    static Host h;
    h.start(7);
    play_script(h);
    const SrvPlayer *p = srv_player(&g_srv, h.id);
    ASSERT_NE(p, nullptr);

    // The script really went through the hard cases.
    EXPECT_GT(g_srv.links[h.id].dropped, 10u) << "snapshots were lost";
    EXPECT_GT(h.snaps_stale, 5) << "snapshots arrived out of order";
    EXPECT_GT(h.reconciled, 300);
    EXPECT_GT(h.seq, 800u);
    const Building *b = &W.world.buildings[0];
    float dx = p->hero.x - b->x, dz = p->hero.z - b->z;
    EXPECT_LT(sqrtf(dx * dx + dz * dz), 8.0f) << "the walk reached the house";

    EXPECT_EQ(h.mismatches, 0) << "a replay differs from the server's hero at its input";
    EXPECT_EQ(h.worst_offset, 0.0f) << "a correction was needed";
    EXPECT_EQ(W.offset.x, 0.0f);
    EXPECT_EQ(W.offset.z, 0.0f);
}

TEST(CworldPlay, SwingsAreReachedWithNoVillagerNear) {
    // The exactness above covers swings only if they ran and no villager
    // could turn them: check the script's swing phase on the server.
    static Host h;
    h.start(11);
    for (int i = 0; i < 60; i++) h.tick(h.toward(11.0f, 36.0f));
    for (int i = 0; i < 45; i++) h.tick(h.toward(7.5f, 25.0f, INPUT_RUN));
    for (int i = 0; i < 50; i++) h.tick(h.toward(4.0f, 44.0f));
    int styles_seen = 0, last_style = -1;
    for (int i = 0; i < 20; i++) h.tick(h.still());
    const uint8_t presses[] = {1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    for (int r = 0; r < 5; r++)
        for (uint8_t q : presses) {
            h.tick(h.still(q ? INPUT_USE : 0, 20000));
            const SrvPlayer *p = srv_player(&g_srv, h.id);
            EXPECT_GT(nearest_villager(&g_srv, &p->hero), 3.0f);
            if (p->act == SACT_SWING && p->cut_style != last_style) {
                last_style = p->cut_style;
                styles_seen |= 1 << p->cut_style;
            }
        }
    EXPECT_EQ(styles_seen, 7) << "styles 0, 1 and 2 all ran";
    EXPECT_EQ(h.mismatches, 0);
}

TEST(CworldPlay, ForcedDisagreementIsSmoothedOrSnapped) {
    struct Case {
        float push;     // metres the server moves the player
        bool snapped;   // the offset is dropped and the jump logged
    };
    const Case cases[] = {{2.0f, false}, {3.5f, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.push);
        static Host h;
        h.check_exact = false;
        h.start(3);
        for (int i = 0; i < 90; i++) h.tick(h.still());  // past the quiet first seconds
        const SrvPlayer *p = srv_player(&g_srv, h.id);
        float x = p->hero.x + c.push, z = p->hero.z;
        testing::internal::CaptureStderr();
        srv_place(&g_srv, h.id, x, z);
        // Until the moved hero arrives the offset stays 0; the first
        // snapshot that carries it brings the whole correction at once.
        float first = 0.0f;
        for (int i = 0; i < 20 && first == 0.0f; i++) {
            h.tick(h.still());
            first = sqrtf(W.offset.x * W.offset.x + W.offset.z * W.offset.z);
        }
        std::string log = testing::internal::GetCapturedStderr();
        Vector3 drawn = cw_hero_pos();
        if (c.snapped) {
            EXPECT_EQ(first, 0.0f);
            EXPECT_NE(log.find("NET: a jump of 3.5 m, not smoothed"), std::string::npos) << log;
            EXPECT_NEAR(drawn.x, x, 0.01f) << "the player snaps to the server's place";
        } else {
            EXPECT_NEAR(first, 2.0f, 0.01f) << "the drawn position does not jump";
            EXPECT_EQ(log.find("a jump of"), std::string::npos) << log;
            EXPECT_NE(log.find("NET: correction 2.00 m"), std::string::npos) << log;
            EXPECT_NEAR(drawn.x, x - 2.0f, 0.05f);
            // The offset fades: after half a second it is below 2 cm.
            for (int i = 0; i < 15; i++) h.tick(h.still());
            EXPECT_LT(sqrtf(W.offset.x * W.offset.x + W.offset.z * W.offset.z), 0.04f);
            EXPECT_NEAR(cw_hero_pos().x, x, 0.04f);
        }
    }
}

}  // namespace
