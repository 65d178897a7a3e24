// The stand-in server behind a Link: inputs go to srv_input, pump runs the
// steps that are due, poll hands out the outbox, action requests go to
// srv_action.
#include "game/offline.h"

#include <cstdio>
#include <cstring>

#include "server/server.h"

namespace {

// Villagers and animals the offline village is peopled with.
const int OFFLINE_VILLAGERS = 16;
const int OFFLINE_HARES = 10;
const int OFFLINE_SHEEP = 8;

struct Offline {
    Server server;
    int id;
};

// The only instance: every offline_open reinitialises this same server, and every open Link points
// here.
Offline g_off;

void off_send(void *self, const Input *in, double now) {
    Offline *o = (Offline *)self;
    srv_input(&o->server, o->id, in, now);
}

void off_action(void *self, const ActionReq *req, double now) {
    Offline *o = (Offline *)self;
    srv_action(&o->server, o->id, req, now);
}

void off_pump(void *self, double now) {
    Offline *o = (Offline *)self;
    srv_advance(&o->server, now);
}

// Maps each server message kind to its LINK_ kind and passes the pointer on, so the record stays
// the server's. An unknown kind still returns 1, as LINK_NONE, so the caller can keep polling.
int off_poll(void *self, double now, LinkMsg *out) {
    Offline *o = (Offline *)self;
    SrvMsg m;
    if (!srv_poll(&o->server, o->id, now, &m)) return 0;
    switch (m.kind) {
    case MSG_WELCOME: out->kind = LINK_WELCOME; out->welcome = m.welcome; break;
    case MSG_WORLD: out->kind = LINK_WORLD; out->world = m.world; break;
    case MSG_SNAP: out->kind = LINK_SNAP; out->snap = m.snap; break;
    case MSG_EVENT: out->kind = LINK_EVENT; out->event = m.event; break;
    case MSG_INV: out->kind = LINK_INV; out->inv = m.inv; break;
    case MSG_INFO: out->kind = LINK_INFO; out->info = m.info; break;
    default: out->kind = LINK_NONE; break;
    }
    return 1;
}

// Only the player id is dropped; the server's state is left as it is.
void off_close(void *self) {
    Offline *o = (Offline *)self;
    o->id = -1;
}

const LinkOps OFFLINE_OPS = {off_send, off_action, off_pump, off_poll, off_close};

// Non-positive input, and NaN because every comparison with it is false, gives 0.
float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

}  // namespace

void offline_config(const GameArgs *a, OfflineConfig *out) {
    out->seed = a->seed;
    out->day = a->day;
    // Converts only when the command line set network conditions: 150 ms becomes 0.15 s and 5 %
    // becomes 0.05; otherwise the network is perfect.
    out->latency = a->net_set ? a->latency_ms / 1000.0f : 0.0f;
    out->jitter = a->net_set ? a->jitter_ms / 1000.0f : 0.0f;
    out->loss = a->net_set ? a->loss_pct / 100.0f : 0.0f;
}

int offline_open(Link *out, const OfflineConfig *cfg, const char *nick, double now) {
    memset(out, 0, sizeof *out);
    SrvConfig c;
    memset(&c, 0, sizeof c);
    c.seed = cfg->seed;
    c.villagers = OFFLINE_VILLAGERS;
    c.hares = OFFLINE_HARES;
    c.sheep = OFFLINE_SHEEP;
    // Negative latency or jitter becomes 0.
    c.net.latency = cfg->latency > 0.0f ? cfg->latency : 0.0f;
    c.net.jitter = cfg->jitter > 0.0f ? cfg->jitter : 0.0f;
    c.net.loss = clamp01(cfg->loss);
    // The network seed is derived from the world seed, so one world seed always gives the same
    // loss and jitter pattern.
    c.net.seed = (uint32_t)cfg->seed ^ 0x6e657431u;
    srv_init(&g_off.server, &c, now);
    // The catalogue goes out with the welcome, so the day length set here
    // is the one the client learns too.
    g_off.server.content.rules.day_length = OFFLINE_DAY_SECONDS;
    g_off.server.welcome.content.rules.day_length = OFFLINE_DAY_SECONDS;
    // A start time in 0 up to but not including 1 is used as given; 1 or more falls back to 0, and
    // a negative value keeps the clock srv_init set.
    if (cfg->day >= 0.0f) g_off.server.clock = cfg->day < 1.0f ? cfg->day : 0.0f;
    g_off.id = srv_join(&g_off.server, nick, now);
    // On failure *out stays zeroed, so its ops are null and every link_ call on it does nothing.
    if (g_off.id < 0) return 0;
    out->ops = &OFFLINE_OPS;
    out->self = &g_off;
    snprintf(out->label, sizeof out->label, "offline (world %d)", (int)cfg->seed);
    return 1;
}

Server *offline_server(void) { return &g_off.server; }
int offline_player(void) { return g_off.id; }
