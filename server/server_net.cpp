// The stand-in server's outboxes: reliable messages in order after the
// latency, snapshots on a seeded schedule of jitter, loss and stalls.
#include <cstring>

#include "server/server_parts.h"

namespace {

// When the outbox is full, the message's pool slot is freed and the drop counted. order rises with
// every message, so equal due times keep send order.
void enqueue(SrvLink *l, int kind, int slot, double due) {
    if (l->n_out >= SRV_OUTBOX) {
        if (kind == MSG_SNAP) l->snap_used[slot] = 0;
        if (kind == MSG_EVENT) l->event_used[slot] = 0;
        l->dropped++;
        return;
    }
    SrvOut *o = &l->out[l->n_out++];
    o->kind = (uint8_t)kind;
    o->slot = slot;
    o->due = due;
    o->order = l->order++;
}

// Claims the first free flag, or returns -1 when all are taken.
int free_slot(uint8_t *used, int n) {
    for (int i = 0; i < n; i++)
        if (!used[i]) {
            used[i] = 1;
            return i;
        }
    return -1;
}

}  // namespace

int srv_snap_slot(Server *s, int id) {
    int slot = free_slot(s->links[id].snap_used, SRV_SNAP_POOL);
    // Only snapshot slots count a drop here; event callers count their own.
    if (slot < 0) s->links[id].dropped++;
    return slot;
}

int srv_event_slot(Server *s, int id) { return free_slot(s->links[id].event_used, SRV_EVENT_POOL); }

void srv_send(Server *s, int id, int kind, int arg, double now) {
    SrvLink *l = &s->links[id];
    // Due time is the later of now plus latency and the previous reliable due time, so reliable
    // messages never overtake one another.
    double due = now + s->cfg.net.latency;
    if (due < l->reliable_due) due = l->reliable_due;
    l->reliable_due = due;
    enqueue(l, kind, arg, due);
}

void srv_send_snap(Server *s, int id, int slot) {
    SrvLink *l = &s->links[id];
    const SrvNet *n = &s->cfg.net;
    // Four draws for every snapshot, whatever happens to it, so one
    // player's schedule does not depend on the others' fortunes.
    bool lost = rng_chance(&s->net, n->loss);
    float jitter = rng_range(&s->net, -n->jitter, n->jitter);
    bool stall = rng_chance(&s->net, n->bunch);
    float stall_len = rng_range(&s->net, 0.1f, 0.25f);
    if (lost) {
        l->snap_used[slot] = 0;
        l->dropped++;
        return;
    }
    double due = s->time + n->latency + jitter;
    // A new stall starts only after the previous one ends; any snapshot due earlier is held to
    // stall_until, so snapshots arrive bunched.
    if (s->time >= l->stall_until && stall) l->stall_until = s->time + stall_len;
    if (due < l->stall_until) due = l->stall_until;
    enqueue(l, MSG_SNAP, slot, due);
}

void srv_event(Server *s, const Event *e, double now) {
    for (int i = 0; i < SRV_PLAYERS; i++) {
        if (!s->players[i].on) continue;
        int slot = srv_event_slot(s, i);
        if (slot < 0) {
            s->links[i].dropped++;
            continue;
        }
        memcpy(&s->links[i].events[slot], e, sizeof *e);
        srv_send(s, i, MSG_EVENT, slot, now);
    }
}

// Returns at most one message per call: the earliest due, with ties broken by order. The entry is
// removed by swapping in the last one, so array order means nothing and order alone keeps ties
// stable. Returns 0 when nothing is due or the player is off.
int srv_poll(Server *s, int id, double now, SrvMsg *out) {
    memset(out, 0, sizeof *out);
    if (id < 0 || id >= SRV_PLAYERS || !s->players[id].on) return 0;
    SrvLink *l = &s->links[id];
    int best = -1;
    for (int i = 0; i < l->n_out; i++) {
        const SrvOut *o = &l->out[i];
        if (o->due > now) continue;
        if (best < 0 || o->due < l->out[best].due || (o->due == l->out[best].due && o->order < l->out[best].order))
            best = i;
    }
    if (best < 0) return 0;
    SrvOut o = l->out[best];
    l->out[best] = l->out[--l->n_out];
    out->kind = o.kind;
    switch (o.kind) {
    case MSG_WELCOME:
        s->welcome.me = (uint8_t)id;
        out->welcome = &s->welcome;
        break;
    case MSG_WORLD:
        out->world = &s->world_msg;
        break;
    case MSG_SNAP:
        l->snap_used[o.slot] = 0;  // reusable from the next step on
        out->snap = &l->snaps[o.slot];
        break;
    case MSG_EVENT:
        l->event_used[o.slot] = 0;
        out->event = &l->events[o.slot];
        break;
    case MSG_INV:
        out->inv = &s->players[id].inv;
        break;
    case MSG_INFO:
        out->info = &s->infos[o.slot];
        break;
    default:
        break;
    }
    return 1;
}
