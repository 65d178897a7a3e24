// The snapshot ring, the server time base and the interpolation queries.
#include <cmath>
#include <cstring>

#include "client/cworld_parts.h"
#include "rules/vmath.h"

namespace {

const float PI_F = 3.14159265358979f;
const float TAU_F = 6.28318530718f;
// Rendering this far behind the estimated server time leaves room for a snapshot at or after the
// render time to have arrived, so pick can blend two snapshots instead of falling back to the
// newest alone.
const double RENDER_DELAY = 0.1;  // draw this far behind the server
// The window is lopsided: a snapshot may run at most 0.25 s ahead of the predicted server time, or
// 0.5 s behind it, before cw_snapshot drops the estimate and restarts it from that snapshot.
const double RESET_AHEAD = 0.25;  // errors beyond these restart the time base
const double RESET_BEHIND = -0.5;
// Share of a positive error folded into the estimate per snapshot; an error of 0.05 s moves it
// forward by 0.005 s.
const double CREEP = 0.1;

// Server time in seconds of a snapshot: its step count over NET_RATE, so at a rate of 20, step 100
// is 5.0 s.
double snap_time(const Snap *s) { return (double)s->step / NET_RATE; }

const Snap *ring_at(int k) {  // k-th oldest
    // W.next is the slot after the newest, so stepping back n_snaps slots reaches the oldest;
    // adding CW_RING keeps the operand of % non-negative. With a ring of 8, next 2 and 5
    // snapshots, k 0 gives slot (2 - 5 + 0 + 8) % 8 = 5.
    return &W.ring[(W.next - W.n_snaps + k + CW_RING) % CW_RING];
}

// The newer snapshot used at time t, its older partner (or null) and the
// blend weight between them.
struct Pair {
    // old is null when cur is the oldest snapshot held or when t lies past every snapshot; alpha
    // is then 0.
    const Snap *old, *cur;
    float alpha;
};

// Scans oldest to newest for the first snapshot at or after t and takes the one before it as
// partner. Example: partner at 1.00 s, newer at 1.05 s and t at 1.02 s give alpha 0.4. Equal times
// give 0, and the weight is clamped to 0..1. Fails only on an empty ring.
bool pick(double t, Pair *p) {
    if (W.n_snaps <= 0) return false;
    p->old = nullptr;
    p->alpha = 0.0f;
    for (int k = 0; k < W.n_snaps; k++) {
        const Snap *s = ring_at(k);
        if (snap_time(s) >= t) {
            p->cur = s;
            if (k > 0) {
                p->old = ring_at(k - 1);
                double t0 = snap_time(p->old), t1 = snap_time(s);
                double a = t1 > t0 ? (t - t0) / (t1 - t0) : 0.0;
                p->alpha = (float)(a < 0.0 ? 0.0 : (a > 1.0 ? 1.0 : a));
            }
            return true;
        }
    }
    // t is later than every snapshot: the newest is used alone, with no extrapolation.
    p->cur = &W.ring[W.newest];
    return true;
}

float lerp(float a, float b, float t) { return a + (b - a) * t; }

// Blends along the shorter arc. d is the difference shifted by pi and wrapped into [0, 2pi), so d
// - pi lies in [-pi, pi). For a 3.0 and b -3.0: -6 + pi = -2.858, wrapped to 3.425, minus pi gives
// 0.283, so half way lands at 3.14 rather than 0. The result is not wrapped back.
float angle_lerp(float a, float b, float t) {
    float d = fmodf(b - a + PI_F, TAU_F);
    if (d < 0.0f) d += TAU_F;
    return a + (d - PI_F) * t;
}

int clamp_count(int n, int cap) { return n < cap ? n : cap; }

// Finds the record with the id byte in a table of n records (cap at most).
template <typename R>
const R *find(const R *table, int n, int cap, int id) {
    // Clamping the stored count to the array's size keeps a bad count from reading past the table;
    // the first record with the id wins and absence gives null.
    n = clamp_count(n, cap);
    for (int i = 0; i < n; i++)
        if (table[i].id == id) return &table[i];
    return nullptr;
}

// out already holds a copy of b (see query), so any field not blended here keeps the newer value.
void blend_player(SnapPlayer *o, const SnapPlayer *a, const SnapPlayer *b, float t) {
    o->x = lerp(a->x, b->x, t);
    o->y = lerp(a->y, b->y, t);
    o->z = lerp(a->z, b->z, t);
    o->speed = lerp(a->speed, b->speed, t);
    o->phase = lerp(a->phase, b->phase, t);
    o->aim_k = lerp(a->aim_k, b->aim_k, t);
    o->draw = lerp(a->draw, b->draw, t);
    o->yaw = angle_lerp(a->yaw, b->yaw, t);
    o->heading = angle_lerp(a->heading, b->heading, t);
    // Timers are blended only within one action; across a change of action the newer values stand
    // as copied.
    if (a->action == b->action) {
        o->progress = lerp(a->progress, b->progress, t);
        o->elapsed = lerp(a->elapsed, b->elapsed, t);
    }
}

void blend_hare(SnapHare *o, const SnapHare *a, const SnapHare *b, float t) {
    o->x = lerp(a->x, b->x, t);
    o->y = lerp(a->y, b->y, t);
    o->z = lerp(a->z, b->z, t);
    o->heading = angle_lerp(a->heading, b->heading, t);
    o->hop = lerp(a->hop, b->hop, t);
}

void blend_villager(SnapVillager *o, const SnapVillager *a, const SnapVillager *b, float t) {
    o->x = lerp(a->x, b->x, t);
    o->y = lerp(a->y, b->y, t);
    o->z = lerp(a->z, b->z, t);
    o->heading = angle_lerp(a->heading, b->heading, t);
    o->speed = lerp(a->speed, b->speed, t);
    o->run = lerp(a->run, b->run, t);
    o->phase = lerp(a->phase, b->phase, t);
}

void blend_sheep(SnapSheep *o, const SnapSheep *a, const SnapSheep *b, float t) {
    o->x = lerp(a->x, b->x, t);
    o->y = lerp(a->y, b->y, t);
    o->z = lerp(a->z, b->z, t);
    o->heading = angle_lerp(a->heading, b->heading, t);
    o->walk = lerp(a->walk, b->walk, t);
    o->phase = lerp(a->phase, b->phase, t);
}

void blend_missile(SnapMissile *o, const SnapMissile *a, const SnapMissile *b, float t) {
    o->x = lerp(a->x, b->x, t);
    o->y = lerp(a->y, b->y, t);
    o->z = lerp(a->z, b->z, t);
    // While rest differs between the two records the aim angles stay as in the newer one.
    if (a->rest == b->rest) {
        o->yaw = angle_lerp(a->yaw, b->yaw, t);
        o->pitch = lerp(a->pitch, b->pitch, t);
    }
}

void blend_log(SnapLog *o, const SnapLog *a, const SnapLog *b, float t) {
    o->x = lerp(a->x, b->x, t);
    o->y = lerp(a->y, b->y, t);
    o->z = lerp(a->z, b->z, t);
    o->rot = quat_slerp(a->rot, b->rot, t);
}

// The query shared by the per-kind lookups: the record of the id from the
// newer snapshot, blended with the older one's when that has the id too.
template <typename R>
int query(int id, double t, R *out, const R *(*table)(const Snap *, int *, int *),
          void (*blend)(R *, const R *, const R *, float)) {
    // Returns 1 only when the newer snapshot holds the id. A record present only there is given
    // unblended; one present only in the older snapshot gives 0.
    Pair p;
    if (!pick(t, &p)) return 0;
    int n, cap;
    const R *tab = table(p.cur, &n, &cap);
    const R *b = find(tab, n, cap, id);
    if (!b) return 0;
    memcpy(out, b, sizeof *out);
    if (p.old) {
        tab = table(p.old, &n, &cap);
        const R *a = find(tab, n, cap, id);
        if (a) blend(out, a, b, p.alpha);
    }
    return 1;
}

// Each accessor hands query a kind's array, its stored count and its capacity for the clamp in
// find.
const SnapPlayer *players_of(const Snap *s, int *n, int *cap) {
    *n = s->n_players;
    *cap = NET_PLAYERS;
    return s->players;
}
const SnapHare *hares_of(const Snap *s, int *n, int *cap) {
    *n = s->n_hares;
    *cap = NET_HARES;
    return s->hares;
}
const SnapVillager *villagers_of(const Snap *s, int *n, int *cap) {
    *n = s->n_villagers;
    *cap = NET_VILLAGERS;
    return s->villagers;
}
const SnapSheep *sheep_of(const Snap *s, int *n, int *cap) {
    *n = s->n_sheep;
    *cap = NET_SHEEP;
    return s->sheep;
}
const SnapLog *logs_of(const Snap *s, int *n, int *cap) {
    *n = s->n_logs;
    *cap = NET_MOVING_LOGS;
    return s->logs;
}

// Keeps the records of a table whose key is below its limit, in order, and
// cuts the count to what is left: every reader may then trust the counts
// and use the ids as indices.
template <typename R, typename K>
uint8_t keep(R *table, int n, int cap, int limit, K key) {
    // Compacts in place, keeping order. The limit bounds the key, not the array: logs are checked
    // against NET_LOGS while their array holds NET_MOVING_LOGS, and ragdolls against NET_VILLAGERS
    // through their villager index. Ids 0, 9, 2 with limit 8 leave 0, 2 and a count of 2.
    n = clamp_count(n, cap);
    int k = 0;
    for (int i = 0; i < n; i++) {
        if (key(table[i]) >= limit) continue;
        if (k != i) memcpy(&table[k], &table[i], sizeof table[i]);
        k++;
    }
    return (uint8_t)k;
}

void sanitize(Snap *s) {
    auto id = [](const auto &r) { return (int)r.id; };
    s->n_players = keep(s->players, s->n_players, NET_PLAYERS, NET_PLAYERS, id);
    s->n_hares = keep(s->hares, s->n_hares, NET_HARES, NET_HARES, id);
    s->n_villagers = keep(s->villagers, s->n_villagers, NET_VILLAGERS, NET_VILLAGERS, id);
    s->n_sheep = keep(s->sheep, s->n_sheep, NET_SHEEP, NET_SHEEP, id);
    s->n_logs = keep(s->logs, s->n_logs, NET_MOVING_LOGS, NET_LOGS, id);
    s->n_ragdolls = keep(s->ragdolls, s->n_ragdolls, NET_RAGDOLLS, NET_VILLAGERS,
                         [](const SnapRagdoll &r) { return (int)r.villager; });
    // Missiles and torches get only their counts clamped; missiles are matched by id and kind, not
    // used as indices.
    s->n_missiles = (uint8_t)clamp_count(s->n_missiles, NET_MISSILES);
    s->n_torches = (uint8_t)clamp_count(s->n_torches, NET_TORCHES);
}

}  // namespace

void cw_snapshot(const Snap *s, double recv) {
    // A snapshot whose step is not past the newest one held is dropped, which covers duplicates
    // and late arrivals out of order.
    if (W.n_snaps > 0 && s->step <= W.ring[W.newest].step) return;
    int slot = W.next;
    memcpy(&W.ring[slot], s, sizeof *s);
    // The stored copy is sanitised, never the caller's; once the ring is full the oldest slot is
    // overwritten and n_snaps stays at CW_RING.
    sanitize(&W.ring[slot]);
    W.ring_recv[slot] = recv;
    W.newest = slot;
    W.next = (slot + 1) % CW_RING;
    if (W.n_snaps < CW_RING) W.n_snaps++;

    // est is the server time at local time base, so est + (recv - base) predicts the server time
    // now. With est 10.0, base 100.0 and recv 100.5 the prediction is 10.5; a snapshot at 10.52 s
    // gives err 0.02 and est becomes 10.002.
    double st = snap_time(s);
    if (!W.has_base) {
        W.est = st;
        W.base = recv;
        W.has_base = 1;
    } else {
        double err = st - (W.est + (recv - W.base));
        // Written so that a base broken by a clock that was not a number
        // is replaced by the next good one.
        if (!(err <= RESET_AHEAD && err >= RESET_BEHIND)) {
            W.est = st;
            W.base = recv;
        } else if (err > 0.0) {
            W.est += CREEP * err;
        }
    }
    cw_reconcile(&W.ring[slot], recv);
}

const Snap *cw_latest(void) { return W.n_snaps > 0 ? &W.ring[W.newest] : nullptr; }

double cw_render_time(double now) {
    // Stores now for cw_snap_age, which reads the value from the last call here.
    W.now = now;
    return now - W.base + W.est - RENDER_DELAY;
}

float cw_snap_age(void) {
    if (W.n_snaps <= 0) return 0.0f;
    double a = W.now - W.ring_recv[W.newest];
    return (float)(a > 0.0 ? (a > 0.1 ? 0.1 : a) : 0.0);  // NaN gives 0
}

int cw_player_at(int id, double t, SnapPlayer *out) { return query(id, t, out, players_of, blend_player); }
int cw_hare_at(int id, double t, SnapHare *out) { return query(id, t, out, hares_of, blend_hare); }
int cw_villager_at(int id, double t, SnapVillager *out) { return query(id, t, out, villagers_of, blend_villager); }
int cw_sheep_at(int id, double t, SnapSheep *out) { return query(id, t, out, sheep_of, blend_sheep); }
int cw_log_at(int id, double t, SnapLog *out) { return query(id, t, out, logs_of, blend_log); }

int cw_missiles_at(double t, SnapMissile *out, int cap) {
    Pair p;
    // Every newer missile is written, up to cap, and blended with the older record of the same id
    // and kind when one exists; missiles only in the older snapshot are left out. Returns the
    // number written.
    if (cap <= 0 || !pick(t, &p)) return 0;
    int n = clamp_count(p.cur->n_missiles, NET_MISSILES), w = 0;
    int no = p.old ? clamp_count(p.old->n_missiles, NET_MISSILES) : 0;
    for (int i = 0; i < n && w < cap; i++) {
        const SnapMissile *b = &p.cur->missiles[i];
        memcpy(&out[w], b, sizeof *b);
        for (int j = 0; j < no; j++) {
            const SnapMissile *a = &p.old->missiles[j];
            if (a->id == b->id && a->kind == b->kind) {
                blend_missile(&out[w], a, b, p.alpha);
                break;
            }
        }
        w++;
    }
    return w;
}
