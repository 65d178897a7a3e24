// Per-frame cost of the client world with every table full.
//
//   bench_client_cworld [frames]
//
// A welcomed world with 96 structures, 48 logs and 640 things lying about
// receives one snapshot per frame with 8 players, 24 hares, 32 villagers,
// 12 sheep, 64 missiles, 24 moving logs, 6 fallen villagers and 32 torches,
// while the own player has 9 unconfirmed inputs (a 300 ms round trip) to
// replay. Each frame also takes one input and answers every interpolation
// query the scene asks (all 8 players, 24 hares, 32 villagers, 12 sheep,
// 24 logs and the missiles) and ages the transient state. Prints the best
// and median frame and its parts; times are the thread's CPU time.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/cworld.h"
#include "rules/dmath.h"
#include "rules/sample_content.h"

namespace {

// Measures one client-world frame at full load and prints its cost split into parts. fill_world
// and fill_snap write the shared globals g_world and g_snap, which main hands to the cw_ calls.
// The world must be set up by cw_reset, cw_welcome and cw_world before any snapshot, and the
// snapshot ring is filled before timing starts. Each timed frame then runs in a fixed order:
// predict one input, take a snapshot, run the interpolation queries, tick. The snapshot's hero is
// the prediction saved LAG inputs earlier, so every snapshot makes the client replay LAG inputs.
// Each part is timed with the thread's CPU clock.
double cpu_now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// ru_maxrss is the peak resident size so far, not the current size.
long peak_rss_kib(void) {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// Being volatile, this store of each frame's query sum cannot be optimised away, so the queries
// that produce it must actually run.
volatile float g_sink;
Welcome g_welcome;
WorldMsg g_world;
Snap g_snap;

const float SPAWN_X = 4.0f, SPAWN_Z = 30.0f;

// Things form a grid of 40 per row, 5 m apart in x and 12 m apart in z; for example i = 41 gives x
// = -95, z = -88. Structures form rows of 12 at 10 m spacing, with kind cycling 0, 1, 2.
void fill_world(void) {
    for (int i = 0; i < NET_THINGS; i++) {
        Thing *t = &g_world.things[i];
        t->id = (uint16_t)i;
        t->x = -100.0f + (float)(i % 40) * 5.0f;
        t->z = -100.0f + (float)(i / 40) * 12.0f;
        t->shown = 1;
    }
    for (int i = 0; i < NET_STRUCTS; i++) {
        Structure *s = &g_world.structs[i];
        s->id = (uint16_t)i;
        s->kind = (uint8_t)(i % 3);
        s->x = -60.0f + (float)(i % 12) * 10.0f;
        s->z = -60.0f + (float)(i / 12) * 10.0f;
        s->yaw = 0.1f * (float)i;
        s->progress = 1.0f;
        s->complete = 1;
        s->state = i % 3 == 0;
        s->timer = 100.0f;
    }
    for (int i = 0; i < NET_LOGS; i++) {
        Log *l = &g_world.logs[i];
        l->id = (uint16_t)i;
        l->kind = (uint8_t)(1 + i % 2);
        l->length = 3.0f;
        l->radius = 0.25f;
        l->pieces_left = 2;
        l->pieces_all = 4;
        l->x = -50.0f + (float)i * 2.0f;
        l->z = 60.0f;
        // Each log is turned 0.2 rad further about the vertical axis than the one before it.
        l->rot = quat_axis_angle(v3(0, 1, 0), 0.2f * (float)i);
    }
    g_world.n_things = NET_THINGS;
    g_world.n_structs = NET_STRUCTS;
    g_world.n_logs = NET_LOGS;
    g_world.wood = 40;
}

// The snapshot of step k: everything moves a little each step.
void fill_snap(uint32_t k, uint32_t ack, const Hero *hero) {
    Snap *s = &g_snap;
    // Steps come 30 to the second, so step 1030 gives t of about 34.33 s; positions and headings
    // below drift with t.
    float t = (float)k / 30.0f;
    s->step = k;
    s->ack = ack;
    s->hero = *hero;
    s->n_players = NET_PLAYERS;
    s->n_hares = NET_HARES;
    s->n_villagers = NET_VILLAGERS;
    s->n_sheep = NET_SHEEP;
    s->n_missiles = NET_MISSILES;
    s->n_logs = NET_MOVING_LOGS;
    s->n_ragdolls = NET_RAGDOLLS;
    s->n_torches = NET_TORCHES;
    for (int i = 0; i < NET_PLAYERS; i++) {
        SnapPlayer *p = &s->players[i];
        p->id = (uint8_t)i;
        p->x = (float)i * 3.0f + dm_sinf(t + (float)i);
        p->z = 20.0f + dm_cosf(t + (float)i);
        p->yaw = t + (float)i;
        p->heading = p->yaw;
        p->speed = 2.0f;
        p->phase = t * 10.0f;
        p->hold = HOLD_CUTTING;
        p->flags = PF_AXE | PF_GROUNDED;
        p->target = 0xFFFF;
    }
    s->players[1].id = 1;
    for (int i = 0; i < NET_HARES; i++) {
        s->hares[i].id = (uint8_t)i;
        s->hares[i].state = 2;
        s->hares[i].dust = 1;
        s->hares[i].x = 30.0f + (float)i + t;
        s->hares[i].z = 40.0f;
        s->hares[i].heading = t;
    }
    for (int i = 0; i < NET_VILLAGERS; i++) {
        s->villagers[i].id = (uint8_t)i;
        s->villagers[i].x = -20.0f + (float)i + 0.3f * t;
        s->villagers[i].z = 0.0f;
        s->villagers[i].heading = 0.5f * t;
        s->villagers[i].speed = 0.3f;
    }
    for (int i = 0; i < NET_SHEEP; i++) {
        s->sheep[i].id = (uint8_t)i;
        s->sheep[i].x = -20.0f + 0.1f * (float)i;
        s->sheep[i].z = 4.0f + 0.1f * t;
    }
    for (int i = 0; i < NET_MISSILES; i++) {
        s->missiles[i].id = (int16_t)i;
        s->missiles[i].kind = 1;
        s->missiles[i].x = (float)i;
        s->missiles[i].y = 2.0f + t;
        s->missiles[i].yaw = t;
    }
    for (int i = 0; i < NET_MOVING_LOGS; i++) {
        s->logs[i].id = (uint16_t)i;
        s->logs[i].x = (float)i;
        s->logs[i].rot = quat_axis_angle(v3(0, 1, 0), t + (float)i);
    }
}

// Takes its argument by copy, so the caller's order of samples is kept. For an even count it
// returns the upper of the two middle values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    int frames = argc > 1 ? atoi(argv[1]) : 3000;
    // At least 30 frames are always run.
    if (frames < 30) frames = 30;
    sample_content(&g_welcome.content);
    char msg[128];
    content_resolve(&g_welcome.content, msg, sizeof msg);
    g_welcome.me = 1;
    g_welcome.seed = 20261117;
    fill_world();
    cw_reset();
    cw_welcome(&g_welcome);
    cw_world(&g_world);

    Hero hero;
    memset(&hero, 0, sizeof hero);
    hero.x = SPAWN_X;
    hero.z = SPAWN_Z;
    hero.y = ground_y(hero.x, hero.z);
    hero.grounded = 1;
    // With one input per frame at 30 frames a second, 9 unconfirmed inputs is the 300 ms round
    // trip.
    const uint32_t LAG = 9;  // inputs in flight
    uint32_t step = 1000, seq = 0;
    double now = 100.0;
    // Fill the ring before measuring.
    for (int i = 0; i < CW_RING; i++) {
        fill_snap(++step, 0, &hero);
        cw_snapshot(&g_snap, now += 1.0 / 30.0);
    }

    std::vector<double> total, snap_t, query_t, tick_t;
    // Indexed by seq % 64. Since LAG is well under 64, the entry read at ack was written LAG
    // frames earlier and has not yet been overwritten.
    static Hero acked[64];
    static SnapMissile missiles[NET_MISSILES];
    for (int f = 0; f < frames; f++) {
        Input in;
        memset(&in, 0, sizeof in);
        in.seq = ++seq;
        in.mx = 1;
        // Aim advances 97 per frame and wraps in the 16-bit field.
        in.aim = (uint16_t)(f * 97);
        // Runs for 45 frames, then walks for 45, in a 90-frame cycle.
        in.keys = f % 90 < 45 ? INPUT_RUN : 0;
        // The server's hero is the prediction at the input it acknowledges.
        uint32_t ack = seq > LAG ? seq - LAG : 0;
        fill_snap(++step, ack, ack ? &acked[ack % 64] : &hero);
        now += 1.0 / 30.0;

        double t0 = cpu_now();
        cw_predict_input(&in);
        cw_snapshot(&g_snap, now);
        double t1 = cpu_now();
        // Stores the prediction made at this seq. It comes back as the server's hero LAG frames
        // later.
        acked[seq % 64] = W.pred;
        cw_set_alpha(0.5f);
        Vector3 me = cw_hero_pos();
        Hero drawn = cw_hero_drawn();
        double rt = cw_render_time(now);
        // Every query result feeds this sum, so none of the queries is dead work.
        float sum = me.x + drawn.yaw + cw_snap_age();
        SnapPlayer p;
        SnapHare h;
        SnapVillager v;
        SnapSheep s;
        SnapLog l;
        for (int i = 0; i < NET_PLAYERS; i++)
            if (cw_player_at(i, rt, &p)) sum += p.x;
        for (int i = 0; i < NET_HARES; i++)
            if (cw_hare_at(i, rt, &h)) sum += h.x;
        for (int i = 0; i < NET_VILLAGERS; i++)
            if (cw_villager_at(i, rt, &v)) sum += v.x;
        for (int i = 0; i < NET_SHEEP; i++)
            if (cw_sheep_at(i, rt, &s)) sum += s.x;
        for (int i = 0; i < NET_MOVING_LOGS; i++)
            if (cw_log_at(i, rt, &l)) sum += l.rot.w;
        int n = cw_missiles_at(rt, missiles, NET_MISSILES);
        sum += (float)n;
        double t2 = cpu_now();
        // The tick advances half a snapshot interval, while one snapshot arrives per frame.
        cw_tick(1.0f / 60.0f);
        double t3 = cpu_now();
        g_sink = sum;
        total.push_back(t3 - t0);
        snap_t.push_back(t1 - t0);
        query_t.push_back(t2 - t1);
        tick_t.push_back(t3 - t2);
    }
    std::vector<double> sorted = total;
    // A sorted copy provides the best time and the 99th percentile, at index size*99/100 (2970 of
    // 3000 frames).
    std::sort(sorted.begin(), sorted.end());
    printf("client world, %d frames, full tables, %u inputs replayed per snapshot\n", frames, LAG);
    printf("  frame (input + snapshot + queries + tick): best %.1f us, median %.1f us, 99th %.1f us "
           "(goal <= 200 us)\n",
           sorted[0] * 1e6, median(total) * 1e6, sorted[sorted.size() * 99 / 100] * 1e6);
    printf("  input + cw_snapshot (buffer, time base, view, replay): median %.1f us\n", median(snap_t) * 1e6);
    printf("  interpolation queries (8 players, 24 hares, 32 villagers, 12 sheep, 24 logs, 64 missiles): "
           "median %.1f us\n",
           median(query_t) * 1e6);
    printf("  cw_tick: median %.1f us\n", median(tick_t) * 1e6);
    // Size of the client world record in whole KiB, rounded down. The offset is reported as its
    // horizontal length only.
    printf("  W: %zu KiB; peak resident memory %ld KiB; drawing offset at the end %.3f m\n",
           sizeof(ClientWorld) / 1024, peak_rss_kib(), hypotf(W.offset.x, W.offset.z));
    return 0;
}
