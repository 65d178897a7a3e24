// Actions that change the world: chopping a tree with the axe in hand (its
// hits, the axe's wear, the fall, the trunk left lying and the regrowth),
// placing and building structures by their recipes, and campfires burning
// down and taking fuel.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "rules/dmath.h"
#include "rules/vmath.h"
#include "server/server_act.h"

namespace {

// One server step in seconds; timers here move by this much per step, so the 300 s regrowth below
// takes 9000 steps.
const float STEP = 1.0f / 30.0f;
// Trunk radius, used both in the chopping reach and to keep placed structures clear of standing
// trees.
const float TRUNK_R = 0.4f;
const float TREE_REGROW = 300.0f;  // seconds from the fall to a young tree
// A tree that grows back lets walkers and missiles through this long, as
// the client holds it while it draws the tree growing: the two collision
// views agree, so the client's prediction does not snap at the trunk.
const float SAPLING_TIME = 1.5f;
// Farthest a builder may stand from a structure's centre to place it or resume building it;
// compared squared against act_dist2.
const float PLACE_REACH = 4.5f;
const float FIRE_FUEL = 300.0f;    // a laid campfire burns this long
// With 0.1, a build sends about ten progress updates between start and finish.
const float BUILD_SEND = 0.1f;     // progress between structure updates
const float FIRE_MAX = 1200.0f;    // the most fuel a campfire holds, seconds
const float FUEL_TIME = 0.6f;      // putting one piece on the fire
const float FUEL_REACH = ACT_REACH + 0.6f;

// Returns the lowest id in 0..NET_LOGS-1 held by no current log, or -1 when every id is taken; for
// example, with ids 0, 1 and 3 in use it returns 2.
int free_log_id(const WorldMsg *m) {
    for (int id = 0; id < NET_LOGS; id++) {
        bool used = false;
        for (int i = 0; i < m->n_logs && !used; i++) used = m->logs[i].id == id;
        if (!used) return id;
    }
    return -1;
}

// The same search for structure ids: lowest unused in 0..NET_STRUCTS-1, or -1 when all are used.
int free_struct_id(const WorldMsg *m) {
    for (int id = 0; id < NET_STRUCTS; id++) {
        bool used = false;
        for (int i = 0; i < m->n_structs && !used; i++) used = m->structs[i].id == id;
        if (!used) return id;
    }
    return -1;
}

// Keeps the three records of a fall in step: the bit in the world message's felled bitmap (tree 11
// is byte 1, bit 3), the server's gone flags and the sapling timer. The timer is cleared either
// way, and gone is overwritten rather than OR-ed, so any sapling flag is dropped too.
void set_felled(Server *s, int tree, bool on) {
    uint8_t bit = (uint8_t)(1 << (tree & 7));
    if (on)
        s->world_msg.felled[tree >> 3] |= bit;
    else
        s->world_msg.felled[tree >> 3] &= (uint8_t)~bit;
    s->gone[tree] = on ? SRV_TREE_FELLED : 0;
    s->acts.sapling[tree] = 0.0f;
}

bool tree_felled(const Server *s, int tree) {
    // An out-of-range index reads as not felled.
    return tree >= 0 && tree < s->world.n_trees && (s->gone[tree] & SRV_TREE_FELLED);
}

// A sapling still letting everything through stands all the same: it can
// be chopped.
bool tree_standing(const Server *s, int tree) {
    // Standing needs an index in range, a trunk (trunk >= 0) and no felled flag.
    return tree >= 0 && tree < s->world.n_trees && s->world.trees[tree].trunk >= 0 && !tree_felled(s, tree);
}

void fell(Server *s, int id, int tree) {
    const Tree *t = &s->world.trees[tree];
    const SrvPlayer *p = &s->players[id];
    // The tree falls away from the chopper, along the unit vector from hero to trunk. A hero at
    // the trunk centre (d under 1e-4) gets +z instead, so the division never runs on a near-zero
    // length.
    float fx = t->x - p->hero.x, fz = t->z - p->hero.z;
    float d = sqrtf(fx * fx + fz * fz);
    if (d < 1e-4f) {
        fx = 0.0f;
        fz = 1.0f;
    } else {
        fx /= d;
        fz /= d;
    }
    set_felled(s, tree, true);
    // The damage counter restarts at zero for the stump, and the regrowth countdown starts.
    s->acts.tree_dmg[tree] = 0.0f;
    s->acts.tree_back[tree] = TREE_REGROW;

    Event e;
    memset(&e, 0, sizeof e);
    e.kind = EV_TREE_FELLED;
    e.id = (uint16_t)tree;
    e.pos = v3(t->x, t->y, t->z);
    // a and b carry the unit fall direction.
    e.a = fx;
    e.b = fz;
    act_event(s, &e);
    act_sound(s, SND_FALL, t->x, t->y + 2.0f, t->z);

    // The trunk lies where the tree fell, beside its stump.
    WorldMsg *m = &s->world_msg;
    int lid = free_log_id(m);
    // With no free id or a full table the tree still falls, and the fall event is already out, but
    // no trunk appears.
    if (lid < 0 || m->n_logs >= NET_LOGS) return;
    Log *l = &m->logs[m->n_logs++];
    memset(l, 0, sizeof *l);
    l->id = (uint16_t)lid;
    l->tree = (uint16_t)tree;
    l->kind = LOG_TRUNK;
    // The trunk gives three pieces; build_view shortens a log being cut by pieces_left /
    // pieces_all.
    l->pieces_left = l->pieces_all = 3;
    l->fall_x = fx;
    l->fall_z = fz;
    // At scale 1 the trunk is 6 m long with radius 0.26, centred 3.4 m (half its length plus 0.4)
    // from the stump along the fall.
    l->length = 6.0f * t->scale;
    l->radius = 0.26f * t->scale;
    l->x = t->x + fx * (l->length * 0.5f + 0.4f);
    l->z = t->z + fz * (l->length * 0.5f + 0.4f);
    // The centre is raised by the radius so the trunk rests on the ground.
    l->y = ground_y(l->x, l->z) + l->radius;
    // Yaw about the vertical from atan2(fx, fz), the same convention the heroes' yaw uses here.
    l->rot = quat_axis_angle(v3(0.0f, 1.0f, 0.0f), dm_atan2f(fx, fz));
    memset(&e, 0, sizeof e);
    e.kind = EV_LOG;
    e.id = l->id;
    e.log = *l;
    act_event(s, &e);
    // The fallen tree and the new trunk change what blocks movement, so the collision view is
    // rebuilt.
    srv_rebuild_view(s);
}

// One blow of the axe in hand at the tree: damage by the axe's power, one
// unit of wear.
void blow(Server *s, int id, int tree) {
    // Without an axe in hand the power is zero, and chopping stops instead of landing a blow.
    float power = act_axe_power(s, id);
    if (power <= 0.0f) {
        act_stop(s, id);
        return;
    }
    const Tree *t = &s->world.trees[tree];
    // A missing or non-positive tree_hp counts as 1, which also keeps the fraction below from
    // dividing by zero.
    float hp = s->content.rules.tree_hp > 0.0f ? s->content.rules.tree_hp : 1.0f;
    s->acts.tree_dmg[tree] += power;
    Event e;
    memset(&e, 0, sizeof e);
    e.kind = EV_TREE_HIT;
    e.id = (uint16_t)tree;
    e.pos = v3(t->x, t->y + 1.1f, t->z);
    // a is the damage fraction clamped to 1; hp 10 with 4 damage gives 0.4.
    e.a = s->acts.tree_dmg[tree] / hp < 1.0f ? s->acts.tree_dmg[tree] / hp : 1.0f;
    e.b = 0.35f;
    act_event(s, &e);
    act_sound(s, SND_CHOP, t->x, t->y + 1.1f, t->z);
    // Wear comes after the hit. If this blow breaks the axe, act_wear_axe stops the action itself,
    // yet the felling check below still counts this blow's damage.
    act_wear_axe(s, id);
    // Damage accumulates across blows: power 2 against hp 5 fells on the third blow (2, 4, 6).
    if (s->acts.tree_dmg[tree] >= hp) {
        fell(s, id, tree);
        act_stop(s, id);
    }
}

// Placement tests in order: finite coordinates, within PLACE_REACH, not on the builder, not in a
// blocked area, clear of standing trees and clear of every structure. Footprints are bounding
// circles of their half extents: half_w 1 and half_d 1 give r of about 1.41.
bool fits_here(const Server *s, int kind, float x, float z, float yaw, const SrvPlayer *p) {
    const StructDef *d = &s->content.structs[kind];
    float r = sqrtf(d->half_w * d->half_w + d->half_d * d->half_d);
    (void)yaw;
    if (!std::isfinite(x) || !std::isfinite(z)) return false;
    if (act_dist2(p, x, z) > PLACE_REACH * PLACE_REACH) return false;
    if (act_dist2(p, x, z) < (r + 0.45f) * (r + 0.45f)) return false;  // not on the builder's feet
    if (world_blocked_area(&s->world, x, z, r)) return false;
    for (int i = 0; i < s->world.n_trees; i++) {
        // Felled trees do not block, but a sapling counts as standing and does.
        if (!tree_standing(s, i)) continue;
        float dx = s->world.trees[i].x - x, dz = s->world.trees[i].z - z;
        if (dx * dx + dz * dz < (r + TRUNK_R) * (r + TRUNK_R)) return false;
    }
    const WorldMsg *m = &s->world_msg;
    for (int i = 0; i < m->n_structs; i++) {
        const Structure *o = &m->structs[i];
        // An out-of-range kind falls back to definition 0 so the lookup stays inside the table.
        const StructDef *od = &s->content.structs[o->kind < CONTENT_MAX_STRUCTS ? o->kind : 0];
        float orad = sqrtf(od->half_w * od->half_w + od->half_d * od->half_d);
        float dx = o->x - x, dz = o->z - z;
        if (dx * dx + dz * dz < (r + orad) * (r + orad)) return false;
    }
    return true;
}

int recipe_of(const Content *c, int item) {
    // Returns the first recipe whose output is the item, or -1; the count is bounded by both
    // n_recipes and the array size.
    for (int i = 0; i < c->n_recipes && i < CONTENT_MAX_RECIPES; i++)
        if (c->recipes[i].out == item) return i;
    return -1;
}

}  // namespace

// Sends the whole structure record as an EV_STRUCT event keyed by its id; callers here use it
// after changing progress, completion, fire state or timer.
void act_send_struct(Server *s, const Structure *st) {
    Event e;
    memset(&e, 0, sizeof e);
    e.kind = EV_STRUCT;
    e.id = st->id;
    e.structure = *st;
    act_event(s, &e);
}

namespace {

// Marks the structure finished. A campfire is also lit with FIRE_FUEL seconds: state 1 is burning,
// and the regrowth step sets 2 when the timer runs out.
void complete(Server *s, Structure *st) {
    st->progress = 1.0f;
    st->complete = 1;
    if (st->kind == STRUCT_CAMPFIRE) {
        st->state = 1;
        st->timer = FIRE_FUEL;
    }
    act_send_struct(s, st);
    Event e;
    memset(&e, 0, sizeof e);
    e.kind = EV_FLASH;
    e.id = st->id;
    act_event(s, &e);
    act_sound(s, SND_DONE, st->x, ground_y(st->x, st->z) + 0.8f, st->z);
}

// Turns the player's action into building the structure at array index at; target stores that
// index, not the structure's id.
void begin_building(Server *s, int id, int at, int recipe) {
    SrvDoing *d = &s->acts.doing[id];
    memset(d, 0, sizeof *d);
    d->kind = SACT_CRAFT;
    d->arg = CRAFT_ARG_BUILD;
    d->what = ACT_BUILD;
    d->target = (uint16_t)at;
    d->recipe = (int16_t)recipe;
    d->len = recipe_time(&s->content.recipes[recipe], false);
    // Work resumes where it stood: a half-built structure with a 20 s recipe starts at t = 10.
    d->t = s->world_msg.structs[at].progress * d->len;
    // sent starts at the current progress, so the first update goes out after another BUILD_SEND
    // of progress.
    d->sent = s->world_msg.structs[at].progress;
    SrvPlayer *p = &s->players[id];
    const Structure *st = &s->world_msg.structs[at];
    // Turns the builder to face the structure.
    p->hero.yaw = dm_atan2f(st->x - p->hero.x, st->z - p->hero.z);
}

int struct_item(const Content *c, int kind) {
    // Maps a structure kind to the item whose recipe builds it; every kind other than campfire or
    // tent maps to the bench.
    return kind == STRUCT_CAMPFIRE ? c->ids.campfire : kind == STRUCT_TENT ? c->ids.tent : c->ids.bench;
}

}  // namespace

// Power of the axe in the held slot: 0 when the held index is out of range or the item is no axe,
// and 1 for an axe defined with non-positive power.
float act_axe_power(const Server *s, int id) {
    const SrvPlayer *p = &s->players[id];
    int slot = p->inv.held;
    int axe = slot >= 0 && slot < INV_SLOTS ? content_axe_of_item(&s->content, p->inv.slot[slot].item) : -1;
    if (axe < 0) return 0.0f;
    return s->content.axes[axe].power > 0.0f ? s->content.axes[axe].power : 1.0f;
}

// Returns 1 if the axe holds and 0 if it broke or no axe is held. With no axe nothing else
// happens, not even an inventory send.
int act_wear_axe(Server *s, int id) {
    SrvPlayer *p = &s->players[id];
    const Content *c = &s->content;
    int slot = p->inv.held;
    if (slot < 0 || slot >= INV_SLOTS || content_axe_of_item(c, p->inv.slot[slot].item) < 0) return 0;
    InvSlot *a = &p->inv.slot[slot];
    int ok = 1;
    // Wear counts down one per blow, so a slot already at 0 breaks on its first blow.
    if (a->wear > 0) a->wear--;
    if (a->wear == 0) {
        int item = a->item;
        // On breaking, the whole stack in the slot is taken, inv_refill is asked to fill the slot
        // from the same item, and the player is told, their hold reset and their action stopped.
        inv_take_slot(&p->inv, slot, a->count);
        inv_refill(c, &p->inv, slot, item);
        char msg[NET_TEXT];
        // The message uses label_one when it is set, otherwise label.
        snprintf(msg, sizeof msg, "Your %s broke", c->items[item].label_one[0] ? c->items[item].label_one
                                                                              : c->items[item].label);
        act_toast(s, id, msg);
        act_set_hold(s, p);
        act_stop(s, id);
        ok = 0;
    }
    // The inventory goes out after every blow, since the wear changed.
    act_send_inv(s, id);
    return ok;
}

// Advances the action clock one step and reports whether this step crossed the hit point
// ACT_BLOW_HIT * len. If len were 1.2 and ACT_BLOW_HIT 0.5, it is true only on the step taking t
// from below 0.6 to 0.6 or more, once per cycle.
bool act_blow_due(SrvDoing *d) {
    float before = d->t;
    d->t += STEP;
    bool hit = before < ACT_BLOW_HIT * d->len && d->t >= ACT_BLOW_HIT * d->len;
    // Subtracting len rather than zeroing carries the leftover time into the next cycle.
    if (d->t >= d->len) d->t -= d->len;  // the next blow follows
    return hit;
}

// Returns 1 when chopping starts. Checks run in order: felled (hand off to limbing), standing, axe
// in hand (with a toast), then reach to the trunk.
int act_start_chop(Server *s, int id, int tree) {
    SrvPlayer *p = &s->players[id];
    // At a felled tree the axe limbs the trunk lying beside the stump.
    if (tree_felled(s, tree)) return act_start_limb(s, id, tree);
    if (!tree_standing(s, tree)) return 0;
    int slot = p->inv.held;
    if (slot < 0 || slot >= INV_SLOTS || content_axe_of_item(&s->content, p->inv.slot[slot].item) < 0) {
        act_toast(s, id, "Take an axe in hand to chop");
        return 0;
    }
    const Tree *t = &s->world.trees[tree];
    float reach = ACT_REACH + TRUNK_R;
    if (act_dist2(p, t->x, t->z) > reach * reach) return 0;
    SrvDoing *d = &s->acts.doing[id];
    memset(d, 0, sizeof *d);
    d->kind = SACT_CHOP;
    // arg is 0 when chopping began on the ground and 1 when it began in the air.
    d->arg = p->hero.grounded ? 0 : 1;
    d->what = ACT_CHOP;
    d->target = (uint16_t)tree;
    d->recipe = -1;
    d->len = ACT_BLOW_TIME;
    // Turns the hero to face the trunk.
    p->hero.yaw = dm_atan2f(t->x - p->hero.x, t->z - p->hero.z);
    return 1;
}

void act_step_chop(Server *s, int id) {
    SrvDoing *d = &s->acts.doing[id];
    const SrvPlayer *p = &s->players[id];
    int tree = d->target;
    // The reach while chopping is 0.3 longer than at the start, so small movement does not end the
    // action.
    float reach = ACT_REACH + TRUNK_R + 0.3f;
    // The action ends once the tree is down, felled by this player or another, or the chopper is
    // out of reach.
    if (!tree_standing(s, tree) ||
        act_dist2(p, s->world.trees[tree].x, s->world.trees[tree].z) > reach * reach) {
        act_stop(s, id);
        return;
    }
    if (act_blow_due(d)) blow(s, id, tree);
}

// With a target, resumes building the unfinished structure with that id; otherwise places a new
// structure of kind r->arg at r->x, r->z. Ingredients are checked before space and taken only
// after both checks pass, so a refused placement costs nothing.
int act_start_build(Server *s, int id, const ActionReq *r) {
    SrvPlayer *p = &s->players[id];
    const Content *c = &s->content;
    WorldMsg *m = &s->world_msg;
    if (r->target != ACT_NO_TARGET) {
        for (int i = 0; i < m->n_structs; i++) {
            Structure *st = &m->structs[i];
            // Other ids and finished structures are skipped; with no match the request fails.
            if (st->id != r->target || st->complete) continue;
            if (act_dist2(p, st->x, st->z) > PLACE_REACH * PLACE_REACH) return 0;
            int rec = recipe_of(c, struct_item(c, st->kind));
            if (rec < 0) return 0;
            begin_building(s, id, i, rec);
            return 1;
        }
        return 0;
    }
    int kind = r->arg;
    if (kind >= CONTENT_MAX_STRUCTS) return 0;
    int rec = recipe_of(c, struct_item(c, kind));
    if (rec < 0) return 0;
    const RecipeDef *rd = &c->recipes[rec];
    // At most four ingredients are considered.
    for (int k = 0; k < rd->in_n && k < 4; k++)
        if (inv_count(&p->inv, rd->in[k].item) < rd->in[k].count) {
            act_toast(s, id, "Not enough for that");
            return 0;
        }
    int sid = free_struct_id(m);
    if (sid < 0 || m->n_structs >= NET_STRUCTS || !fits_here(s, kind, r->x, r->z, r->yaw, p)) {
        act_toast(s, id, "It does not fit there");
        return 0;
    }
    for (int k = 0; k < rd->in_n && k < 4; k++) inv_take(&p->inv, rd->in[k].item, rd->in[k].count);
    act_set_hold(s, p);  // the ingredients may have come from the hands
    act_send_inv(s, id);
    // The record is appended at the end. Since ids come from free_struct_id, array order and id
    // order can differ, and build_view orders by id.
    int at = m->n_structs++;
    Structure *st = &m->structs[at];
    memset(st, 0, sizeof *st);
    st->id = (uint16_t)sid;
    st->kind = (uint8_t)kind;
    st->x = r->x;
    st->z = r->z;
    st->yaw = std::isfinite(r->yaw) ? r->yaw : 0.0f;
    act_sound(s, SND_PLACE, st->x, ground_y(st->x, st->z) + 0.3f, st->z);
    // A recipe with no time finishes at once, without a build action.
    if (recipe_time(rd, false) <= 0.0f) {
        complete(s, st);
    } else {
        act_send_struct(s, st);
        begin_building(s, id, at, rec);
    }
    // The new structure collides, so the view is rebuilt.
    srv_rebuild_view(s);
    return 1;
}

// d->t is advanced elsewhere; this step only mirrors t / len into the record, finishing within
// 1e-5 of 1. A zero len counts as done.
void act_step_build(Server *s, int id) {
    SrvDoing *d = &s->acts.doing[id];
    Structure *st = &s->world_msg.structs[d->target];
    float prog = d->len > 0.0f ? d->t / d->len : 1.0f;
    if (prog >= 1.0f - 1e-5f) {
        complete(s, st);
        act_stop(s, id);
        return;
    }
    st->progress = prog;
    // Every BUILD_SEND of progress sends the record and plays a hammer sound.
    if (prog - d->sent >= BUILD_SEND) {
        d->sent = prog;
        act_send_struct(s, st);
        act_sound(s, SND_HAMMER, st->x, ground_y(st->x, st->z) + 0.6f, st->z);
    }
}

// Each step, for every tree, the sapling pass-through time counts down first, then the regrowth.
// When regrowth reaches zero the tree stands again as a sapling, its trunk is removed and an event
// goes out. Campfires burn afterwards.
void act_step_regrowth(Server *s) {
    for (int i = 0; i < s->world.n_trees; i++) {
        float *young = &s->acts.sapling[i];
        if (*young > 0.0f) {
            *young -= STEP;
            if (*young <= 0.0f) {
                *young = 0.0f;
                s->gone[i] &= (uint8_t)~SRV_TREE_SAPLING;
            }
        }
        float *back = &s->acts.tree_back[i];
        if (*back <= 0.0f) continue;
        *back -= STEP;
        if (*back > 0.0f) continue;
        *back = 0.0f;
        set_felled(s, i, false);
        // This must follow set_felled, which clears gone and the sapling timer; in the other order
        // the sapling flag and timer would be wiped.
        s->gone[i] = SRV_TREE_SAPLING;
        *young = SAPLING_TIME;
        s->acts.tree_dmg[i] = 0.0f;  // limbing left unfinished
        // Walking from the end means a removal that shifts later records cannot skip one still to
        // be checked.
        for (int k = s->world_msg.n_logs - 1; k >= 0; k--)
            if (s->world_msg.logs[k].kind == LOG_TRUNK && s->world_msg.logs[k].tree == i) act_remove_log(s, k);
        Event e;
        memset(&e, 0, sizeof e);
        e.kind = EV_TREE_BACK;
        e.id = (uint16_t)i;
        e.pos = v3(s->world.trees[i].x, s->world.trees[i].y, s->world.trees[i].z);
        act_event(s, &e);
        srv_rebuild_view(s);
    }
    // Campfires burn down.
    WorldMsg *m = &s->world_msg;
    for (int i = 0; i < m->n_structs; i++) {
        Structure *st = &m->structs[i];
        // Only burning fires (state 1) count down. When they reach zero they become state 2 and
        // are sent once; after that the state check skips them.
        if (st->kind != STRUCT_CAMPFIRE || st->state != 1) continue;
        st->timer -= STEP;
        if (st->timer > 0.0f) continue;
        st->timer = 0.0f;
        st->state = 2;
        act_send_struct(s, st);
    }
}

// ---- fuel for the campfire ----

namespace {

// Seconds of fire one unit of an item gives; 0 for what does not burn.
float fuel_of(const Content *c, int item) {
    // Item ids below zero never burn.
    if (item < 0) return 0.0f;
    if (item == c->ids.wood) return 240.0f;
    if (item == c->ids.firewood) return 120.0f;
    if (item == c->ids.stick) return 20.0f;
    return 0.0f;
}

// Index of the finished campfire with this id, or -1; an unfinished fire cannot take fuel.
int campfire_at(const Server *s, int sid) {
    const WorldMsg *m = &s->world_msg;
    for (int i = 0; i < m->n_structs; i++)
        if (m->structs[i].id == sid && m->structs[i].kind == STRUCT_CAMPFIRE && m->structs[i].complete) return i;
    return -1;
}

}  // namespace

// Checks the campfire, the reach and that the slot holds something burnable, and refuses a burning
// fire within 1 s of FIRE_MAX. It then starts a FUEL_TIME action whose end calls act_finish_fuel;
// a fire that is not burning always takes fuel.
int act_start_fuel(Server *s, int id, const ActionReq *r) {
    SrvPlayer *p = &s->players[id];
    int at = campfire_at(s, r->target);
    if (at < 0) return 0;
    const Structure *st = &s->world_msg.structs[at];
    if (act_dist2(p, st->x, st->z) > FUEL_REACH * FUEL_REACH) return 0;
    int slot = r->arg;
    if (slot >= INV_SLOTS || p->inv.slot[slot].count == 0 || fuel_of(&s->content, p->inv.slot[slot].item) <= 0.0f) {
        act_toast(s, id, "That does not burn");
        return 0;
    }
    if (st->state == 1 && st->timer >= FIRE_MAX - 1.0f) {
        act_toast(s, id, "The fire has all it can take");
        return 0;
    }
    act_begin(s, id, SACT_PLANT, 0, ACT_FUEL, FUEL_TIME);
    s->acts.doing[id].target = (uint16_t)at;  // the record's place, not its id
    // The recipe field holds the item id, so the finish can check that the slot still holds it.
    s->acts.doing[id].recipe = p->inv.slot[slot].item;
    s->acts.doing[id].slot = (uint8_t)slot;
    p->hero.yaw = dm_atan2f(st->x - p->hero.x, st->z - p->hero.z);
    return 1;
}

// One unit goes on the fire: it burns longer, and a cold or burnt-out fire
// is lit again.
void act_finish_fuel(Server *s, int id) {
    SrvPlayer *p = &s->players[id];
    const SrvDoing *d = &s->acts.doing[id];
    int slot = d->slot, item = d->recipe;
    Structure *st = &s->world_msg.structs[d->target];
    // The slot may have changed during FUEL_TIME; then the fuel is dropped without a word.
    if (p->inv.slot[slot].item != item || p->inv.slot[slot].count == 0) return;
    if (act_dist2(p, st->x, st->z) > (FUEL_REACH + 0.3f) * (FUEL_REACH + 0.3f)) return;
    inv_take_slot(&p->inv, slot, 1);
    act_set_hold(s, p);  // the fuel may have been the thing in hand
    // A cold or burnt-out fire starts from zero. A fire burning with 1100 s left that gets wood
    // (240) is capped at 1200, and 140 s are lost.
    float left = st->state == 1 ? st->timer : 0.0f;
    left += fuel_of(&s->content, item);
    st->timer = left < FIRE_MAX ? left : FIRE_MAX;
    st->state = 1;
    act_send_struct(s, st);
    act_sound(s, SND_TORCH, st->x, ground_y(st->x, st->z) + 0.4f, st->z);
    act_send_inv(s, id);
}
