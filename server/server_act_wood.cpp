// Logs: a felled trunk limbed into a free log, a free log cut to length
// piece by piece into the catalogue's wood, and a log dragged on a rope,
// which is left lying once it reaches the village's wood yard.
//
// A dragged log is of kind LOG_FREE_B: the snapshots carry its pose and
// nobody collides with it, as the client does not either. Tied or untied,
// limbed or cut, the changed record goes out as a log event.
#include <cmath>
#include <cstring>

#include "rules/dmath.h"
#include "rules/vmath.h"
#include "server/server_act.h"

namespace {

const float TIE_TIME = 1.0f;
const float ROPE = 2.2f;        // from the hand to the tie point
const float TIE_AT = 0.45f;     // tie points, fraction of the length either side of the centre
const float HAND_AHEAD = 0.45f; // the rope's hand in front of the feet
const float PIECE_LEN = 1.2f;   // what one cut takes off a log
const int MAX_PIECES = 8;
const float STUMP_GAP = 0.4f;   // a felled trunk starts this far from its stump's centre

float axis_yaw(float ax, float az) { return dm_atan2f(ax, az); }

// Horizontal distance squared from (x, z) to the segment a-b.
float seg_dist2(float ax, float az, float bx, float bz, float x, float z) {
    float dx = bx - ax, dz = bz - az;
    float l2 = dx * dx + dz * dz;
    float u = l2 > 1e-8f ? ((x - ax) * dx + (z - az) * dz) / l2 : 0.0f;
    u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
    float px = ax + dx * u - x, pz = az + dz * u - z;
    return px * px + pz * pz;
}

float cut_length(const Log *l) {
    if (l->kind == LOG_CUTTING && l->pieces_all) return l->length * (float)l->pieces_left / (float)l->pieces_all;
    return l->length;
}

// The log's horizontal unit axis (its local z).
void log_axis(const Log *l, float *ax, float *az) {
    Vector3 a = quat_rotate(l->rot, v3(0.0f, 0.0f, 1.0f));
    float n = sqrtf(a.x * a.x + a.z * a.z);
    if (!(n > 1e-6f)) {
        *ax = 0.0f;
        *az = 1.0f;
        return;
    }
    *ax = a.x / n;
    *az = a.z / n;
}

float log_dist2(const Log *l, float x, float z) {
    float ax, az, h = cut_length(l) * 0.5f;
    log_axis(l, &ax, &az);
    return seg_dist2(l->x - ax * h, l->z - az * h, l->x + ax * h, l->z + az * h, x, z);
}

bool log_in_reach(const SrvPlayer *p, const Log *l, float extra) {
    float r = ACT_REACH + l->radius + extra;
    return log_dist2(l, p->hero.x, p->hero.z) <= r * r;
}

// The trunk of a felled tree as the client lays it: from the tree's base
// along the fall direction.
void trunk_ends(const Server *s, const Log *l, float *x0, float *z0, float *x1, float *z1) {
    const Tree *t = &s->world.trees[l->tree < s->world.n_trees ? l->tree : 0];
    *x0 = t->x;
    *z0 = t->z;
    *x1 = t->x + l->fall_x * l->length;
    *z1 = t->z + l->fall_z * l->length;
}

int trunk_of(const Server *s, int tree) {
    const WorldMsg *m = &s->world_msg;
    for (int i = 0; i < m->n_logs; i++)
        if (m->logs[i].kind == LOG_TRUNK && m->logs[i].tree == tree) return i;
    return -1;
}

bool trunk_in_reach(const Server *s, const SrvPlayer *p, const Log *l, float extra) {
    float x0, z0, x1, z1;
    trunk_ends(s, l, &x0, &z0, &x1, &z1);
    float r = ACT_REACH + l->radius + extra;
    return seg_dist2(x0, z0, x1, z1, p->hero.x, p->hero.z) <= r * r;
}

void face(SrvPlayer *p, float x, float z) {
    float dx = x - p->hero.x, dz = z - p->hero.z;
    if (dx * dx + dz * dz > 1e-6f) p->hero.yaw = dm_atan2f(dx, dz);
}

bool axe_in_hand(Server *s, int id) {
    if (act_axe_power(s, id) > 0.0f) return true;
    act_toast(s, id, "Take an axe in hand to chop");
    return false;
}

// The trunk is limbed: a free log where it lay, resting on the ground.
void limbed(Server *s, Log *l) {
    const Tree *t = &s->world.trees[l->tree < s->world.n_trees ? l->tree : 0];
    float fx = l->fall_x, fz = l->fall_z;
    float n = sqrtf(fx * fx + fz * fz);
    if (!(n > 1e-6f)) {
        fx = 0.0f;
        fz = 1.0f;
    } else {
        fx /= n;
        fz /= n;
    }
    l->kind = LOG_FREE;
    l->pieces_left = l->pieces_all = 0;
    l->x = t->x + fx * (l->length * 0.5f + STUMP_GAP);
    l->z = t->z + fz * (l->length * 0.5f + STUMP_GAP);
    l->y = ground_y(l->x, l->z) + l->radius;
    l->rot = quat_axis_angle(v3(0.0f, 1.0f, 0.0f), axis_yaw(fx, fz));
    act_send_log(s, l);
    act_sound(s, SND_THUD, l->x, l->y, l->z);
    srv_rebuild_view(s);
}

// The rope's end goes down: the log lies where it is and blocks again.
void drop(Server *s, int id, Log *l) {
    s->acts.drag[id] = ACT_NO_TARGET;
    s->acts.drag_end[id] = 0;
    l->kind = LOG_FREE;
    l->y = ground_y(l->x, l->z) + l->radius;
    act_send_log(s, l);
    act_sound(s, SND_THUD, l->x, l->y, l->z);
    srv_rebuild_view(s);
}

}  // namespace

int act_log_at(const Server *s, int log_id) {
    const WorldMsg *m = &s->world_msg;
    for (int i = 0; i < m->n_logs; i++)
        if (m->logs[i].id == log_id) return i;
    return -1;
}

void act_remove_log(Server *s, int i) {
    WorldMsg *m = &s->world_msg;
    Event e;
    memset(&e, 0, sizeof e);
    e.kind = EV_LOG_GONE;
    e.id = m->logs[i].id;
    m->logs[i] = m->logs[m->n_logs - 1];
    memset(&m->logs[m->n_logs - 1], 0, sizeof(Log));
    m->n_logs--;
    act_event(s, &e);
}

void act_send_log(Server *s, const Log *l) {
    Event e;
    memset(&e, 0, sizeof e);
    e.kind = EV_LOG;
    e.id = l->id;
    e.pos = v3(l->x, l->y, l->z);
    e.log = *l;
    act_event(s, &e);
}

// ---- limbing ----

int act_start_limb(Server *s, int id, int tree) {
    SrvPlayer *p = &s->players[id];
    int at = trunk_of(s, tree);
    if (at < 0) return 0;
    const Log *l = &s->world_msg.logs[at];
    if (!trunk_in_reach(s, p, l, 0.0f) || !axe_in_hand(s, id)) return 0;
    act_begin(s, id, SACT_CHOP, p->hero.grounded ? 0 : 1, DO_LIMB, ACT_BLOW_TIME);
    s->acts.doing[id].target = (uint16_t)tree;
    float x0, z0, x1, z1;
    trunk_ends(s, l, &x0, &z0, &x1, &z1);
    face(p, (x0 + x1) * 0.5f, (z0 + z1) * 0.5f);
    return 1;
}

// Blow by blow, the branches come off; limbing takes half the work of
// felling.
void act_step_limb(Server *s, int id) {
    SrvDoing *d = &s->acts.doing[id];
    const SrvPlayer *p = &s->players[id];
    int tree = d->target;
    int at = trunk_of(s, tree);
    if (at < 0 || !trunk_in_reach(s, p, &s->world_msg.logs[at], 0.3f)) {
        act_stop(s, id);
        return;
    }
    if (!act_blow_due(d)) return;
    float power = act_axe_power(s, id);
    if (power <= 0.0f) {
        act_stop(s, id);
        return;
    }
    Log *l = &s->world_msg.logs[at];
    float hp = s->content.rules.tree_hp > 0.0f ? s->content.rules.tree_hp * 0.5f : 1.0f;
    s->acts.tree_dmg[tree] += power;
    float x0, z0, x1, z1;
    trunk_ends(s, l, &x0, &z0, &x1, &z1);
    float hx = (x0 + x1) * 0.5f, hz = (z0 + z1) * 0.5f, hy = ground_y(hx, hz) + 0.5f;
    Event e;
    memset(&e, 0, sizeof e);
    e.kind = EV_TREE_HIT;
    e.id = (uint16_t)tree;
    e.pos = v3(hx, hy, hz);
    e.a = -1.0f;  // the lying trunk shakes, not a standing tree
    e.b = 0.35f;
    act_event(s, &e);
    act_sound(s, SND_CHOP, hx, hy, hz);
    bool done = s->acts.tree_dmg[tree] >= hp;
    act_wear_axe(s, id);
    if (!done) return;
    s->acts.tree_dmg[tree] = 0.0f;
    limbed(s, l);
    act_stop(s, id);
}

// ---- cutting to length ----

int act_start_cut(Server *s, int id, int log_id) {
    SrvPlayer *p = &s->players[id];
    int at = act_log_at(s, log_id);
    if (at < 0) return 0;
    const Log *l = &s->world_msg.logs[at];
    if (l->kind == LOG_TRUNK) {
        act_toast(s, id, "Limb the tree first");
        return 0;
    }
    if (l->kind != LOG_FREE && l->kind != LOG_CUTTING) return 0;
    if (!log_in_reach(p, l, 0.0f) || !axe_in_hand(s, id)) return 0;
    if (inv_room(&s->content, &p->inv, s->content.ids.wood) <= 0) {
        act_toast(s, id, "No room in the pack");
        return 0;
    }
    act_begin(s, id, SACT_CHOP, p->hero.grounded ? 0 : 1, ACT_CUT, ACT_BLOW_TIME);
    s->acts.doing[id].target = (uint16_t)log_id;
    face(p, l->x, l->z);
    return 1;
}

// Every blow bites; a third of a tree's work takes one piece off, which
// goes to the cutter as the catalogue's wood. The last piece takes the log.
void act_step_cut(Server *s, int id) {
    SrvDoing *d = &s->acts.doing[id];
    SrvPlayer *p = &s->players[id];
    int log_id = d->target;
    int at = act_log_at(s, log_id);
    if (at < 0 || log_id >= NET_LOGS) {
        act_stop(s, id);
        return;
    }
    Log *l = &s->world_msg.logs[at];
    if ((l->kind != LOG_FREE && l->kind != LOG_CUTTING) || !log_in_reach(p, l, 0.3f)) {
        act_stop(s, id);
        return;
    }
    if (!act_blow_due(d)) return;
    float power = act_axe_power(s, id);
    int wood = s->content.ids.wood;
    if (power <= 0.0f || wood < 0) {
        act_stop(s, id);
        return;
    }
    if (inv_room(&s->content, &p->inv, wood) <= 0) {
        act_toast(s, id, "No room in the pack");
        act_stop(s, id);
        return;
    }
    act_sound(s, SND_CHOP, l->x, l->y, l->z);
    bool changed = false;
    if (l->kind == LOG_FREE) {
        int n = (int)(l->length / PIECE_LEN + 0.5f);
        n = n < 1 ? 1 : (n > MAX_PIECES ? MAX_PIECES : n);
        l->kind = LOG_CUTTING;
        l->pieces_all = l->pieces_left = (uint8_t)n;
        s->acts.log_dmg[log_id] = 0.0f;
        changed = true;
    }
    float hp = s->content.rules.tree_hp > 0.0f ? s->content.rules.tree_hp / 3.0f : 1.0f;
    s->acts.log_dmg[log_id] += power;
    bool gone = false;
    if (s->acts.log_dmg[log_id] >= hp) {
        s->acts.log_dmg[log_id] = 0.0f;
        l->pieces_left--;
        inv_add(&s->content, &p->inv, wood, 1);
        act_popup(s, id, l->x, l->y + 0.8f, l->z, 1, wood);
        act_sound(s, SND_PICK, l->x, l->y, l->z);
        changed = true;
        gone = l->pieces_left == 0;
    }
    if (gone) {
        act_remove_log(s, at);
        srv_rebuild_view(s);
    } else if (changed) {
        act_send_log(s, l);
        srv_rebuild_view(s);
    }
    // The wear goes out with the inventory message that carries the wood.
    act_wear_axe(s, id);
    if (gone) act_stop(s, id);
}

// ---- the rope ----

int act_start_tie(Server *s, int id, int log_id) {
    SrvPlayer *p = &s->players[id];
    int dragged = s->acts.drag[id];
    if (dragged != ACT_NO_TARGET) {
        act_begin(s, id, SACT_TIE, TIE_ARG_UNTIE, ACT_TIE, TIE_TIME);
        s->acts.doing[id].target = (uint16_t)dragged;
        return 1;
    }
    int at = act_log_at(s, log_id);
    if (at < 0) return 0;
    const Log *l = &s->world_msg.logs[at];
    if (l->kind == LOG_TRUNK) {
        act_toast(s, id, "Limb the tree first");
        return 0;
    }
    if (l->kind != LOG_FREE || !log_in_reach(p, l, 0.0f)) return 0;
    int rope = s->content.ids.rope;
    if (rope < 0 || inv_count(&p->inv, rope) == 0) {
        act_toast(s, id, "You need a rope to drag a log");
        return 0;
    }
    act_begin(s, id, SACT_TIE, TIE_ARG_TIE, ACT_TIE, TIE_TIME);
    s->acts.doing[id].target = (uint16_t)log_id;
    face(p, l->x, l->z);
    act_sound(s, SND_TIE, l->x, l->y, l->z);
    return 1;
}

void act_finish_tie(Server *s, int id) {
    SrvPlayer *p = &s->players[id];
    const SrvDoing *d = &s->acts.doing[id];
    int at = act_log_at(s, d->target);
    if (at < 0) return;
    Log *l = &s->world_msg.logs[at];
    if (d->arg == TIE_ARG_UNTIE) {
        if (s->acts.drag[id] == d->target) drop(s, id, l);
        return;
    }
    int rope = s->content.ids.rope;
    if (l->kind != LOG_FREE || !log_in_reach(p, l, 0.3f) || rope < 0 || inv_count(&p->inv, rope) == 0) return;
    // Tied at the end nearer the player.
    float ax, az;
    log_axis(l, &ax, &az);
    float along = (p->hero.x - l->x) * ax + (p->hero.z - l->z) * az;
    s->acts.drag_end[id] = along >= 0.0f ? 1 : -1;
    s->acts.drag[id] = l->id;
    l->kind = LOG_FREE_B;
    act_send_log(s, l);
    srv_rebuild_view(s);
}

// The tied end follows the hand at the rope's length; the far end trails
// behind along the line to it, so the log swings round behind its puller.
void act_step_drag(Server *s) {
    for (int id = 0; id < SRV_PLAYERS; id++) {
        int log_id = s->acts.drag[id];
        if (log_id == ACT_NO_TARGET) continue;
        const SrvPlayer *p = &s->players[id];
        int at = act_log_at(s, log_id);
        if (!p->on || at < 0 || s->world_msg.logs[at].kind != LOG_FREE_B) {
            s->acts.drag[id] = ACT_NO_TARGET;
            continue;
        }
        Log *l = &s->world_msg.logs[at];
        float sgn = s->acts.drag_end[id] < 0 ? -1.0f : 1.0f;
        float ax, az, h = TIE_AT * l->length;
        log_axis(l, &ax, &az);
        float ex = l->x + sgn * ax * h, ez = l->z + sgn * az * h;  // the tied point
        float fx = l->x - sgn * ax * h, fz = l->z - sgn * az * h;  // the far one
        float hx = p->hero.x + dm_sinf(p->hero.yaw) * HAND_AHEAD, hz = p->hero.z + dm_cosf(p->hero.yaw) * HAND_AHEAD;
        float dx = ex - hx, dz = ez - hz, d = sqrtf(dx * dx + dz * dz);
        if (!(d > ROPE)) continue;
        ex = hx + dx * ROPE / d;
        ez = hz + dz * ROPE / d;
        float ux = ex - fx, uz = ez - fz, u = sqrtf(ux * ux + uz * uz);
        if (!(u > 1e-4f)) continue;
        ux /= u;
        uz /= u;
        bool was_in = obb_contains(&s->world.yard, l->x, l->z, 0.0f);
        l->x = ex - ux * h;
        l->z = ez - uz * h;
        l->y = ground_y(l->x, l->z) + l->radius;
        l->rot = quat_axis_angle(v3(0.0f, 1.0f, 0.0f), axis_yaw(sgn * ux, sgn * uz));
        // Brought into the wood yard, it is left there; one dragged out of
        // it stays on the rope.
        if (!was_in && obb_contains(&s->world.yard, l->x, l->z, 0.0f)) {
            act_toast(s, id, "The log is in the wood yard");
            drop(s, id, l);
        }
    }
}

// A heavier log drags slower: the pull is the walking pace of a puller
// whose load is one plus the log's volume in cubic metres.
float act_drag_pull(const Server *s, int id) {
    int at = s->acts.drag[id] == ACT_NO_TARGET ? -1 : act_log_at(s, s->acts.drag[id]);
    if (at < 0) return 0.0f;
    const Log *l = &s->world_msg.logs[at];
    float vol = 3.14159265f * l->radius * l->radius * l->length;
    float pull = 2.0f / (1.0f + (std::isfinite(vol) && vol > 0.0f ? vol : 0.0f));
    return pull < 0.6f ? 0.6f : (pull > 1.8f ? 1.8f : pull);
}

void act_fill_logs(const Server *s, Snap *out) {
    int n = 0;
    for (int id = 0; id < SRV_PLAYERS && n < NET_MOVING_LOGS; id++) {
        int at = s->acts.drag[id] == ACT_NO_TARGET ? -1 : act_log_at(s, s->acts.drag[id]);
        if (at < 0) continue;
        const Log *l = &s->world_msg.logs[at];
        SnapLog *r = &out->logs[n++];
        r->id = l->id;
        r->x = l->x;
        r->y = l->y;
        r->z = l->z;
        r->rot = l->rot;
    }
    out->n_logs = (uint8_t)n;
}
