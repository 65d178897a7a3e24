// The stand-in server's world, players and steps: joining, inputs applied
// with hero_step and the swing rules, and the snapshots of every step.
#include <cstring>

#include "rules/dmath.h"
#include "rules/sample_content.h"
#include "rules/swing.h"
#include "rules/vmath.h"
#include "server/server_parts.h"

namespace {

// The same step length as the act code.
const float STEP = 1.0f / 30.0f;
const float PI_F = 3.14159265358979f;
const float AIM_UNIT = 9.58738e-5f;
// When not focused, a villager closer than this turns a new swing toward them.
const float FACE_REACH = 2.3f;
// Centre of the ring of things scattered by build_persistent.
const float SPAWN_X = 4.0f, SPAWN_Z = 30.0f;  // the clearing north of the village
// Where a new player starts: in the open east of the road through the
// clearing, off the places where villagers stand, looking past the first
// house down to the village. Straight ahead stays clear for more than five
// seconds of running.
const float START_X = 9.0f, START_Z = 32.0f, START_YAW = 2.84f;

// Copies at most NET_NAME-1 characters and zeroes the rest, so dst is always terminated.
void copy_name(char *dst, const char *src) {
    int n = 0;
    while (n < NET_NAME - 1 && src[n]) n++;
    memset(dst, 0, NET_NAME);
    memcpy(dst, src, (size_t)n);
}

// Colliders as the client builds them from the same records.
int struct_solid(const Structure *st, Solid *out) {
    // A campfire is a circle of 0.5 m, 0.35 high. A tent is an oriented box with half extents 1.2
    // by 1.45, 2 m high. A bench is a 0.9 high box moved 0.25 through world_to by the structure's
    // yaw. Any other kind gives no solid (returns 0).
    memset(out, 0, sizeof *out);
    out->owner = -1;
    if (st->kind == STRUCT_CAMPFIRE) {
        out->x = st->x;
        out->z = st->z;
        out->r = 0.5f;
        out->top = 0.35f;
        return 1;
    }
    float cx = st->x, cz = st->z, hx = 1.2f, hz = 1.45f, top = 2.0f;
    if (st->kind == STRUCT_BENCH) {
        world_to(st->x, st->z, st->yaw, 0.25f, 0.0f, &cx, &cz);
        hx = 1.05f;
        hz = 0.42f;
        top = 0.9f;
    } else if (st->kind != STRUCT_TENT) {
        return 0;
    }
    out->box = 1;
    out->x = cx;
    out->z = cz;
    out->obb = obb_make(cx, cz, hx, hz, st->yaw);
    out->top = top;
    return 1;
}

// Obstacles in id order and logs at their cut length, as the client lists
// them: movement pushes out of them one after the other, so the order and
// the lengths decide where a player ends up.
void build_view(Server *s) {
    const WorldMsg *m = &s->world_msg;
    int ne = 0, nc = 0;
    // Scanning ids in ascending order and matching each against the array puts solids in id order,
    // whatever the array order.
    for (int id = 0; id < NET_STRUCTS; id++)
        for (int i = 0; i < m->n_structs; i++)
            if (m->structs[i].id == id && struct_solid(&m->structs[i], &s->extra[ne])) ne++;
    for (int id = 0; id < NET_LOGS; id++)
        for (int i = 0; i < m->n_logs; i++) {
            const Log *l = &m->logs[i];
            // Only free logs and logs being cut collide; a trunk lying by its stump does not.
            if (l->id != id || (l->kind != LOG_FREE && l->kind != LOG_CUTTING)) continue;
            float len = l->length;
            // A 6 m log being cut, with 2 of 3 pieces left, collides as 4 m.
            if (l->kind == LOG_CUTTING && l->pieces_all) len = len * (float)l->pieces_left / (float)l->pieces_all;
            // The capsule's ends lie half the length each way along the log's rotated z axis.
            Vector3 h = quat_rotate(l->rot, v3(0.0f, 0.0f, len * 0.5f));
            s->caps[nc++] = Capsule{l->x - h.x, l->z - h.z, l->x + h.x, l->z + h.z, l->radius};
        }
    // The view points into the server's own arrays, with the counts just built.
    s->view.world = &s->world;
    s->view.gone = s->gone;
    s->view.extra = s->extra;
    s->view.n_extra = ne;
    s->view.caps = s->caps;
    s->view.n_caps = nc;
}

// The persistent state a joining player receives: a few felled trees,
// things lying about, a tent, a burning campfire and a loose log near the
// clearing. Records are stored in id order, as the client stores them.
void build_persistent(Server *s) {
    WorldMsg *m = &s->world_msg;
    memset(m, 0, sizeof *m);
    for (int i = 0; i < s->world.n_trees; i++) {
        // Every seventh tree (0, 7, 14 ...) starts felled.
        if (i % 7) continue;
        m->felled[i >> 3] |= (uint8_t)(1 << (i & 7));
        s->gone[i] = SRV_TREE_FELLED;
    }
    // Keeps the range passed to rng_int at least 1 when there are no gather kinds.
    int nt = s->content.n_gathers > 0 ? s->content.n_gathers : 1;
    for (int i = 0; i < 24; i++) {
        Thing *t = &m->things[i];
        t->id = (uint16_t)i;
        t->kind = (uint8_t)rng_int(&s->life, nt);
        t->variant = (uint8_t)rng_int(&s->life, 256);
        // Things fall in a ring 6 to 20 m from SPAWN; the draws come from the seeded life
        // generator in fixed order, so a seed gives the same layout.
        float a = rng_float(&s->life) * 6.2831855f, r = rng_range(&s->life, 6.0f, 20.0f);
        t->x = SPAWN_X + dm_sinf(a) * r;
        t->z = SPAWN_Z + dm_cosf(a) * r;
        t->yaw = rng_float(&s->life) * 6.2831855f;
        t->scale = rng_range(&s->life, 0.9f, 1.1f);
        t->shown = 1;
    }
    m->n_things = 24;

    // Three finished structures with ids 0 to 2 at indices 0 to 2; the campfire burns for 600 s.
    Structure *st = &m->structs[0];
    st->id = 0;
    st->kind = STRUCT_TENT;
    st->x = 11.0f;
    st->z = 36.0f;
    st->yaw = 0.3f;
    st->progress = 1.0f;
    st->complete = 1;
    st = &m->structs[1];
    st->id = 1;
    st->kind = STRUCT_CAMPFIRE;
    st->x = -1.0f;
    st->z = 35.0f;
    st->progress = 1.0f;
    st->complete = 1;
    st->state = 1;
    st->timer = 600.0f;
    st = &m->structs[2];
    st->id = 2;
    st->kind = STRUCT_BENCH;
    st->x = 1.5f;
    st->z = 37.5f;
    st->yaw = -0.4f;
    st->progress = 1.0f;
    st->complete = 1;
    m->n_structs = 3;

    Log *l = &m->logs[0];
    l->id = 0;
    l->kind = LOG_FREE;
    l->length = 3.0f;
    l->radius = 0.22f;
    l->x = 7.5f;
    l->z = 25.0f;
    l->y = ground_y(l->x, l->z) + 0.22f;
    l->rot = quat_axis_angle(v3(0.0f, 1.0f, 0.0f), 1.1f);
    m->n_logs = 1;

    m->wood = 12;
    m->stock_b = 3;
    m->stock_c = 1;
}

void start_swing(Server *s, SrvPlayer *p, const Input *in) {
    p->act = SACT_SWING;
    p->act_t = 0.0f;
    p->cut_queued = 0;
    // In a chain the queued style follows and the next is chosen from it; a fresh swing restarts
    // at style 0 with 1 next.
    if (p->chain) {
        p->cut_style = p->cut_next;
        p->cut_next = (uint8_t)swing_next_style(p->cut_style);
    } else {
        p->cut_style = 0;
        p->cut_next = 1;
    }
    p->act_steps = swing_steps(p->cut_style);
    float face = p->hero.yaw;
    // Focused, the swing faces the aim from the input; otherwise it faces the nearest villager
    // within FACE_REACH, or keeps the current yaw.
    if (p->focus) {
        face = (float)in->aim * AIM_UNIT + PI_F;
    } else {
        float best = FACE_REACH * FACE_REACH;
        for (int i = 0; i < s->cfg.villagers; i++) {
            float dx = s->villagers[i].x - p->hero.x, dz = s->villagers[i].z - p->hero.z;
            if (dx * dx + dz * dz < best) {
                best = dx * dx + dz * dz;
                face = dm_atan2f(dx, dz);
            }
        }
    }
    // Only a grounded hero turns.
    if (p->hero.grounded) p->hero.yaw = face;
    Event e;
    memset(&e, 0, sizeof e);
    e.kind = EV_SOUND;
    e.sound = 10;
    e.pos = v3(p->hero.x, p->hero.y + 1.0f, p->hero.z);
    srv_event(s, &e, s->time);
}

// One input of one player: focus, the swing, one hero_step.
void apply_input(Server *s, SrvPlayer *p, const Input *in) {
    // The player's slot index comes from its place in the players array.
    int id = (int)(p - s->players);
    // Focus drops when the key is released or the action code forbids it, and turns on only on a
    // fresh press, so holding the key after a forced drop does not restore it.
    if (!(in->keys & INPUT_FOCUS) || srv_act_focus_off(s, id))
        p->focus = 0;
    else if (!(p->prev_keys & INPUT_FOCUS))
        p->focus = 1;

    // Use counts only on the step the key goes down.
    bool pressed = (in->keys & INPUT_USE) && !(p->prev_keys & INPUT_USE);
    if (pressed && p->hold == HOLD_CUTTING && (p->flags & PF_AXE) && !srv_act_swing_off(s, id)) {
        if (p->act == SACT_NONE)
            start_swing(s, p, in);
        else if (p->act == SACT_SWING && p->cut_style < 2)
            p->cut_queued = 1;
    }

    srv_act_input(s, id, in);
    uint32_t flags = (p->focus ? MOVE_SOFT : 0) | srv_act_move_flags(s, id);
    // During a swing, movement is forced with the swing's lunge, and act_steps counts down for the
    // snapshot.
    if (p->act == SACT_SWING) {
        hero_step(&p->hero, in, flags | MOVE_FORCED, swing_lunge(p->act_t, p->cut_style), &s->view, STEP);
        p->act_t += STEP;
        p->act_steps--;
        if (p->cut_queued && swing_chain_due(p->act_t, p->cut_style)) {
            p->chain = 1;
            start_swing(s, p, in);
        } else if (p->act_t >= swing_length(p->cut_style)) {
            p->act = SACT_NONE;
            p->act_steps = 0;
            // After a swing ends, chain opens a window of SWING_CHAIN steps, counted down one per
            // step outside a swing; a swing started within it continues the combo.
            p->chain = SWING_CHAIN;
        }
    } else {
        hero_step(&p->hero, in, flags, srv_act_pull(s, id), &s->view, STEP);
        if (p->chain > 0) p->chain--;
    }
    p->prev_keys = in->keys;
    // ack records the last applied input so duplicates and older ones are skipped.
    p->ack = in->seq;
}

void apply_inputs(Server *s, SrvPlayer *p) {
    int k = 0;
    for (int i = 0; i < p->n_pending; i++) {
        // Inputs whose delivery time has not come are kept in order at the front; due ones are
        // applied in order unless their seq is not newer than ack.
        if (p->pending_at[i] > s->time) {
            p->pending[k] = p->pending[i];
            p->pending_at[k++] = p->pending_at[i];
        } else if (p->pending[i].seq > p->ack) {
            apply_input(s, p, &p->pending[i]);
        }
    }
    p->n_pending = k;
}

void fill_player(const SrvPlayer *p, int id, SnapPlayer *r) {
    memset(r, 0, sizeof *r);
    r->id = (uint8_t)id;
    r->x = p->hero.x;
    r->y = p->hero.y;
    r->z = p->hero.z;
    r->yaw = p->hero.yaw;
    r->speed = p->hero.speed;
    r->phase = p->hero.phase;
    r->heading = p->hero.yaw;
    r->flags = (uint16_t)(p->flags | (p->hero.grounded ? PF_GROUNDED : 0) | (p->focus ? PF_FOCUSED : 0));
    r->hold = p->hold;
    r->action = p->act;
    if (p->act == SACT_SWING) {
        r->arg = p->cut_style;
        r->elapsed = p->act_t;
        r->progress = p->act_t / swing_length(p->cut_style);
    }
    // hand_l and hand_r name carried things (stone, stick...); the tool in
    // hand is told by hold and the axe flags, so nothing is carried beside it.
    r->target = 0xFFFF;
}

void fill_snap(const Server *s, int id, Snap *out) {
    const SrvPlayer *me = &s->players[id];
    memset(out, 0, sizeof *out);
    out->step = s->step;
    out->ack = me->ack;
    out->clock = s->clock;
    out->hero = me->hero;
    out->mods = me->focus ? SNAP_FOCUSED : 0;
    // The remaining swing steps are capped at 254 to fit the byte.
    out->steps_left = (uint8_t)(me->act == SACT_SWING ? (me->act_steps < 254 ? me->act_steps : 254) : 0);
    out->cut_next = me->cut_next;
    out->chain = me->chain;
    out->cut_queued = me->cut_queued;
    int n = 0;
    for (int i = 0; i < SRV_PLAYERS; i++)
        if (s->players[i].on) fill_player(&s->players[i], i, &out->players[n++]);
    out->n_players = (uint8_t)n;
    srv_fill_life(s, out);
    srv_fill_acts(s, id, out);
}

}  // namespace

void srv_init(Server *s, const SrvConfig *cfg, double t0) {
    memset(s, 0, sizeof *s);
    s->cfg = *cfg;
    // Counts outside their ranges are set to the maximum.
    if (s->cfg.villagers < 0 || s->cfg.villagers > NET_VILLAGERS) s->cfg.villagers = NET_VILLAGERS;
    if (s->cfg.hares < 0 || s->cfg.hares > NET_HARES) s->cfg.hares = NET_HARES;
    if (s->cfg.sheep < 0 || s->cfg.sheep > NET_SHEEP) s->cfg.sheep = NET_SHEEP;
    sample_content(&s->content);
    char msg[160];
    content_resolve(&s->content, msg, sizeof msg);
    world_build(&s->world, (uint32_t)cfg->seed);
    s->welcome.seed = cfg->seed;
    memcpy(&s->welcome.content, &s->content, sizeof s->content);
    // The life generator's seed is derived from the world seed, and the network generator has its
    // own seed.
    rng_seed(&s->life, cfg->seed ^ 0x5eed);
    rng_seed(&s->net, (int32_t)cfg->net.seed);
    s->t0 = t0;
    s->time = t0;
    s->clock = 0.3f;
    s->spawn_x = START_X;
    s->spawn_z = START_Z;
    s->spawn_yaw = START_YAW;
    // The persistent world must exist before the view is built from it, and both before life and
    // actions start.
    build_persistent(s);
    build_view(s);
    srv_init_life(s);
    srv_init_acts(s);
}

int srv_join(Server *s, const char *name, double now) {
    int id = -1;
    // Takes the lowest free slot; returns -1 when every slot is on.
    for (int i = 0; i < SRV_PLAYERS && id < 0; i++)
        if (!s->players[i].on) id = i;
    if (id < 0) return -1;
    SrvPlayer *p = &s->players[id];
    memset(p, 0, sizeof *p);
    p->on = 1;
    copy_name(p->name, name);
    // Newcomers stand 1.5 m apart along x by slot, so slot 2 starts 3 m east of the spawn point.
    p->hero.x = s->spawn_x + 1.5f * (float)id;
    p->hero.z = s->spawn_z;
    p->hero.y = ground_y(p->hero.x, p->hero.z);
    p->hero.yaw = s->spawn_yaw;
    p->hero.grounded = 1;
    inv_clear(&p->inv);
    int axe = s->content.ids.axe;
    if (axe >= 0) {
        inv_add(&s->content, &p->inv, axe, 1);
        for (int i = 0; i < INV_SLOTS; i++)
            if (p->inv.slot[i].item == axe && p->inv.held < 0) p->inv.held = (int8_t)i;
        p->hold = HOLD_CUTTING;
        p->flags = PF_AXE;
    }
    srv_act_join(s, id);
    PlayerInfo *info = &s->infos[id];
    info->id = (uint8_t)id;
    info->extra = 0;
    copy_name(info->name, p->name);

    SrvLink *l = &s->links[id];
    memset(l, 0, sizeof *l);
    srv_send(s, id, MSG_WELCOME, 0, now);
    srv_send(s, id, MSG_WORLD, 0, now);
    srv_send(s, id, MSG_INV, 0, now);
    // The newcomer gets every connected player's info, its own included, and each other player
    // gets the newcomer's.
    for (int i = 0; i < SRV_PLAYERS; i++) {
        if (!s->players[i].on) continue;
        srv_send(s, id, MSG_INFO, i, now);
        if (i != id) srv_send(s, i, MSG_INFO, id, now);
    }
    srv_send_looks(s, id, now);
    Event e;
    memset(&e, 0, sizeof e);
    e.kind = EV_TOAST;
    e.a = 4.0f;
    strcpy(e.text, "Welcome to the village");
    int slot = srv_event_slot(s, id);
    // The welcome toast is sent only if an event slot is free.
    if (slot >= 0) {
        memcpy(&l->events[slot], &e, sizeof e);
        srv_send(s, id, MSG_EVENT, slot, now);
    }
    return id;
}

void srv_input(Server *s, int id, const Input *in, double now) {
    if (id < 0 || id >= SRV_PLAYERS || !s->players[id].on) return;
    SrvPlayer *p = &s->players[id];
    // When the queue is full the input is dropped.
    if (p->n_pending >= SRV_PENDING) return;
    p->pending[p->n_pending] = *in;
    // Each input waits out the configured latency before it applies.
    p->pending_at[p->n_pending++] = now + s->cfg.net.latency;
}

void srv_advance(Server *s, double now) {
    // Step times are counted from the start so they never drift.
    while (s->t0 + (double)(s->step + 1) / NET_RATE <= now) {
        s->step++;
        s->time = s->t0 + (double)s->step / NET_RATE;
        float day = s->content.rules.day_length > 1.0f ? s->content.rules.day_length : 600.0f;
        // With the default 600 s day the clock gains 1/18000 per step and wraps at 1.
        s->clock += STEP / day;
        if (s->clock >= 1.0f) s->clock -= 1.0f;
        for (int i = 0; i < SRV_PLAYERS; i++)
            if (s->players[i].on) apply_inputs(s, &s->players[i]);
        srv_step_acts(s);
        srv_step_life(s);
        for (int i = 0; i < SRV_PLAYERS; i++) {
            if (!s->players[i].on) continue;
            int slot = srv_snap_slot(s, i);
            if (slot < 0) continue;
            fill_snap(s, i, &s->links[i].snaps[slot]);
            srv_send_snap(s, i, slot);
        }
    }
}

const SrvPlayer *srv_player(const Server *s, int id) {
    // Returns null for an id out of range or a slot not in use.
    if (id < 0 || id >= SRV_PLAYERS || !s->players[id].on) return nullptr;
    return &s->players[id];
}

// Moves the hero onto the ground at x, z, clearing vertical speed and marking it grounded.
void srv_place(Server *s, int id, float x, float z) {
    if (id < 0 || id >= SRV_PLAYERS || !s->players[id].on) return;
    Hero *h = &s->players[id].hero;
    h->x = x;
    h->z = z;
    h->y = ground_y(x, z);
    h->vy = 0.0f;
    h->grounded = 1;
}

void srv_rebuild_view(Server *s) { build_view(s); }
