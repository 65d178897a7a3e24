// The game host's side of a test game against the stand-in server: one
// server, one player, inputs sent at 30 per second to both the server and
// the client world, every message delivered to its cw_ operation.
#pragma once
#include <cmath>
#include <cstring>

#include "client/cworld.h"
#include "rules/dmath.h"
#include "server/server.h"

inline const double TICK = 1.0 / 30.0;
inline const float PI_F = 3.14159265f;

inline Server g_srv;

inline SrvNet bad_network(uint32_t net_seed) {
    SrvNet n;
    memset(&n, 0, sizeof n);
    n.latency = 0.150f;
    n.jitter = 0.050f;
    n.loss = 0.05f;
    n.bunch = 0.02f;
    n.seed = net_seed;
    return n;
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
    Hero predicted[8192];    // own prediction right after each input
    bool check_exact = true;

    void start(uint32_t net_seed) {
        now = 0.0;
        seq = 0;
        snaps_taken = snaps_stale = reconciled = mismatches = 0;
        worst_offset = 0.0f;
        cw_reset();
        SrvNet net = bad_network(net_seed);
        id = srv_start_small(&g_srv, 20261117, &net, false, "Tester", 0.0, nullptr);
        // Nothing is sent before the first snapshot is in.
        while (cw_latest() == nullptr) idle_tick();
    }

    void deliver(const SrvMsg &m) {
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
        cw_predict_input(&in);
        cw_set_alpha(0.5f);
        double t = cw_render_time(now);
        SnapPlayer pl;
        SnapVillager v;
        cw_player_at(id, t, &pl);
        for (int i = 0; i < NET_VILLAGERS; i++) cw_villager_at(i, t, &v);
        cw_tick((float)TICK);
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

