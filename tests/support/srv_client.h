// The stand-in server feeding the client world in the scene tests: one
// server, the test's own player, every message handed to its cw_ operation
// and both sides stepped at 30 per second.
#pragma once
#include "client/cworld.h"
#include "server/server.h"

inline Server g_srv;
inline double g_now;
inline int g_me = -1;

// One server message to the client world, received at `now`.
inline void srv_client_deliver(const SrvMsg &m, double now)
{
    switch (m.kind) {
    case MSG_WELCOME: cw_welcome(m.welcome); break;
    case MSG_WORLD: cw_world(m.world); break;
    case MSG_SNAP: cw_snapshot(m.snap, now); break;
    case MSG_EVENT: cw_event(m.event); break;
    case MSG_INV: cw_inventory(m.inv); break;
    case MSG_INFO: cw_player_info(m.info); break;
    default: break;
    }
}

// A fresh client world and a server on cfg, with the picture fixture when
// pictures is set, and the test's own player joined at time 0.
inline void srv_client_start(const SrvConfig &cfg, bool pictures)
{
    cw_reset();
    g_now = 0.0;
    srv_init(&g_srv, &cfg, 0.0);
    if (pictures) {
        int ids[2];
        srv_fixture(&g_srv, 0.0, ids);
    }
    g_me = srv_join(&g_srv, "Tester", 0.0);
}

// Delivers everything the server has for the own player by now.
inline void pump(void)
{
    SrvMsg m;
    while (srv_poll(&g_srv, g_me, g_now, &m)) srv_client_deliver(m, g_now);
}

// Runs both sides for `seconds`; `scripted` also moves the picture
// fixture's scripted players (only when the server placed that fixture).
inline void run(double seconds, bool scripted = true)
{
    for (double end = g_now + seconds; g_now < end;) {
        g_now += 1.0 / 30.0;
        if (scripted) srv_fixture_step(&g_srv, g_now);
        srv_advance(&g_srv, g_now);
        pump();
        cw_tick(1.0f / 30.0f);
    }
}
