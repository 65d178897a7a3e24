// The client world playing against the stand-in server over a bad network:
// prediction is exact (every reconciliation replays to the server's own
// hero bit for bit), forced disagreements are smoothed or snapped, and a
// minute of play allocates nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/cworld.h"
#include "rules/dmath.h"
#include "server/server.h"

// Allocation counting: the test binary's own malloc family forwards to the C
// library and counts while g_counting is set. Sanitizer builds keep their
// own allocator, so there the count is not available.
#if defined(__SANITIZE_ADDRESS__)
#define CW_COUNT_ALLOCS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CW_COUNT_ALLOCS 0
#endif
#endif
#ifndef CW_COUNT_ALLOCS
#define CW_COUNT_ALLOCS 1
#endif

namespace {
bool g_counting;
long g_allocs;
}  // namespace

#if CW_COUNT_ALLOCS
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void *malloc(size_t n) {
    if (g_counting) g_allocs++;
    return __libc_malloc(n);
}
void *calloc(size_t n, size_t k) {
    if (g_counting) g_allocs++;
    return __libc_calloc(n, k);
}
void *realloc(void *p, size_t n) {
    if (g_counting) g_allocs++;
    return __libc_realloc(p, n);
}
void *memalign(size_t a, size_t n) {
    if (g_counting) g_allocs++;
    return __libc_memalign(a, n);
}
int posix_memalign(void **out, size_t a, size_t n) {
    if (g_counting) g_allocs++;
    *out = __libc_memalign(a, n);
    return *out ? 0 : 12;
}
void *aligned_alloc(size_t a, size_t n) {
    if (g_counting) g_allocs++;
    return __libc_memalign(a, n);
}
}
#endif

namespace {

const double TICK = 1.0 / 30.0;
const float PI_F = 3.14159265f;

Server g_srv;

SrvConfig bad_network(uint32_t net_seed) {
    SrvConfig c;
    memset(&c, 0, sizeof c);
    c.seed = 20261117;
    c.villagers = 12;
    c.hares = 6;
    c.sheep = 5;
    c.net.latency = 0.150f;
    c.net.jitter = 0.050f;
    c.net.loss = 0.05f;
    c.net.bunch = 0.02f;
    c.net.seed = net_seed;
    return c;
}

// The game host's side: delivers the server's messages to the client world
// and sends one input per tick to both.
struct Host {
    int id = -1;
    double now = 0.0;
    uint32_t seq = 0;
    int snaps_taken = 0;     // snapshots the client world buffered
    int snaps_stale = 0;     // snapshots that arrived after a newer one
    int reconciled = 0;      // reconciliations checked against the server
    int mismatches = 0;
    float worst_offset = 0;  // largest offset length after a reconciliation
    bool counting = false;   // count allocations inside cw_ calls
    Hero predicted[8192];    // own prediction right after each input
    bool check_exact = true;

    void start(uint32_t net_seed) {
        now = 0.0;
        seq = 0;
        snaps_taken = snaps_stale = reconciled = mismatches = 0;
        worst_offset = 0.0f;
        cw_reset();
        SrvConfig c = bad_network(net_seed);
        srv_init(&g_srv, &c, 0.0);
        id = srv_join(&g_srv, "Tester", 0.0);
        // Nothing is sent before the first snapshot is in.
        while (cw_latest() == nullptr) idle_tick();
    }

    void deliver(const SrvMsg &m) {
        g_counting = counting;
        switch (m.kind) {
        case MSG_WELCOME:
            cw_welcome(m.welcome);
            break;
        case MSG_WORLD:
            cw_world(m.world);
            break;
        case MSG_EVENT:
            cw_event(m.event);
            break;
        case MSG_INV:
            cw_inventory(m.inv);
            break;
        case MSG_INFO:
            cw_player_info(m.info);
            break;
        case MSG_SNAP: {
            uint32_t newest = cw_latest() ? cw_latest()->step : 0;
            bool fresh = cw_latest() == nullptr || m.snap->step > newest;
            cw_snapshot(m.snap, now);
            g_counting = false;
            if (!fresh) {
                snaps_stale++;
                break;
            }
            snaps_taken++;
            if (check_exact && m.snap->ack > 0 && m.snap->ack <= seq) {
                reconciled++;
                const Hero &p = predicted[m.snap->ack % 8192];
                const Hero &h = m.snap->hero;
                if (memcmp(&p, &h, offsetof(Hero, grounded) + 1) != 0) mismatches++;
            }
            float off = sqrtf(W.offset.x * W.offset.x + W.offset.z * W.offset.z) + fabsf(W.offset.y);
            if (off > worst_offset) worst_offset = off;
            break;
        }
        default:
            break;
        }
        g_counting = false;
    }

    void pump() {
        SrvMsg m;
        while (srv_poll(&g_srv, id, now, &m)) deliver(m);
    }

    void idle_tick() {
        now += TICK;
        srv_advance(&g_srv, now);
        pump();
    }

    void tick(const Input &in0) {
        now += TICK;
        Input in = in0;
        in.seq = ++seq;
        srv_input(&g_srv, id, &in, now);
        g_counting = counting;
        cw_predict_input(&in);
        cw_set_alpha(0.5f);
        double t = cw_render_time(now);
        SnapPlayer pl;
        SnapVillager v;
        cw_player_at(id, t, &pl);
        for (int i = 0; i < NET_VILLAGERS; i++) cw_villager_at(i, t, &v);
        cw_tick((float)TICK);
        g_counting = false;
        predicted[in.seq % 8192] = W.pred;
        srv_advance(&g_srv, now);
        pump();
    }

    // An input that walks toward (x, z): the camera looks the way to go.
    Input toward(float x, float z, uint8_t keys = 0) {
        float yaw = dm_atan2f(x - W.pred.x, z - W.pred.z);
        float a = yaw - PI_F;
        while (a < 0) a += 2 * PI_F;
        Input in;
        memset(&in, 0, sizeof in);
        in.mx = 1;
        in.aim = (uint16_t)(int)(a / (2 * PI_F) * 65536.0f);
        in.keys = keys;
        return in;
    }

    Input still(uint8_t keys = 0, uint16_t aim = 0) {
        Input in;
        memset(&in, 0, sizeof in);
        in.aim = aim;
        in.keys = keys;
        return in;
    }
};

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

TEST(CworldPlay, AMinuteOfPlayAllocatesNothing) {
#if !CW_COUNT_ALLOCS
    GTEST_SKIP() << "the sanitizer's allocator cannot be counted";
#else
    static Host h;
    h.start(5);
    // Warm up: the first snapshot and events are in; villagers' looks too.
    for (int i = 0; i < 30; i++) h.tick(h.still());
    h.check_exact = false;
    h.counting = true;
    g_allocs = 0;
    for (int i = 0; i < 30 * 60; i++) {
        float a = (float)i * 0.01f;
        Input in = h.toward(4.0f + 12.0f * dm_sinf(a), 30.0f + 12.0f * dm_cosf(a), i % 50 == 0 ? INPUT_USE : 0);
        h.tick(in);
    }
    h.counting = false;
    EXPECT_GT(h.snaps_taken, 1000);
    EXPECT_EQ(g_allocs, 0);
    // The counter works: an allocation made while counting is seen.
    g_counting = true;
    void *p = malloc(16);
    g_counting = false;
    free(p);
    EXPECT_EQ(g_allocs, 1);
#endif
}

}  // namespace
