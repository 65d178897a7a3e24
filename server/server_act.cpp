// Player actions: the requests' queue, gathering, crafting by recipe,
// eating, hunger and what the hands hold. Chopping and building live in
// server_act_world.cpp, logs in server_act_wood.cpp.
#include <cstring>

#include "rules/dmath.h"
#include "server/server_act.h"

namespace {

const float STEP = 1.0f / 30.0f;
const float GATHER_TIME = 0.9f;
const float EAT_TIME = 1.2f;
const float HOLSTER_TIME = 0.4f;
const float THING_REGROW = 60.0f;  // seconds until a gathered thing is back
const float BONUS_REACH = 3.0f;    // crafting this near a bonus place counts
const float FOOD_DAYS = 2.0f;      // a full stomach lasts this many days

// Counts server steps by adding STEP in float until the sum reaches seconds, the same way
// step_doing accumulates d->t, so the count matches when work finishes; zero or negative gives 0,
// and the loop stops at 100000. Example: 0.05 s gives 2, since one step reaches 0.0333 and two
// reach 0.0667.
int steps_of(float seconds) {
    int n = 0;
    float t = 0.0f;
    while (t < seconds && n < 100000) {
        t += STEP;
        n++;
    }
    return n;
}

// ---- gathering ----

void start_gather(Server *s, int id, int thing) {
    // Looks the thing up by its id among the shown records only; no match, an unknown kind or a
    // thing out of reach ends the request with nothing sent.
    const WorldMsg *m = &s->world_msg;
    const SrvPlayer *p = &s->players[id];
    for (int i = 0; i < m->n_things; i++) {
        const Thing *t = &m->things[i];
        if (t->id != thing || !t->shown) continue;
        if (act_dist2(p, t->x, t->z) > ACT_REACH * ACT_REACH) return;
        if (t->kind >= s->content.n_gathers) return;
        int item = s->content.gathers[t->kind].item;
        // Room is checked here so a full pack is refused at once, and again in finish_gather
        // because the pack can change during the gather.
        if (inv_room(&s->content, &p->inv, item) <= 0) {
            act_toast(s, id, "No room in the pack");
            return;
        }
        act_begin(s, id, SACT_GATHER, t->kind, ACT_GATHER, GATHER_TIME);
        // finish_gather and thing_back index things by position, so the position is kept, not the
        // id.
        s->acts.doing[id].target = (uint16_t)i;  // the record's place, not its id
        act_sound(s, SND_RUSTLE, t->x, ground_y(t->x, t->z) + 0.2f, t->z);
        return;
    }
}

void finish_gather(Server *s, int id) {
    // A thing hidden by someone else meanwhile, or of a kind no longer in the catalogue, gives
    // nothing.
    SrvPlayer *p = &s->players[id];
    int at = s->acts.doing[id].target;
    Thing *t = &s->world_msg.things[at];
    if (!t->shown || t->kind >= s->content.n_gathers) return;
    const GatherDef *g = &s->content.gathers[t->kind];
    // The amount is rounded to the nearest whole, at least 1: 2.4 gives 2, 0.3 gives 1.
    int n = (int)(g->amount + 0.5f);
    if (n < 1) n = 1;
    // inv_add returns what did not fit, so got is what went into the pack; a partial fit still
    // takes the thing.
    int got = n - inv_add(&s->content, &p->inv, g->item, n);
    if (got <= 0) {
        act_toast(s, id, "No room in the pack");
        return;
    }
    // Hidden until step_things counts thing_back down from THING_REGROW and shows it again.
    t->shown = 0;
    s->acts.thing_back[at] = THING_REGROW;
    Event e;
    memset(&e, 0, sizeof e);
    e.kind = EV_THING;
    e.id = t->id;
    // The whole record goes with the event, so receivers can replace their copy of the thing.
    e.thing = *t;
    act_event(s, &e);
    float y = ground_y(t->x, t->z);
    act_sound(s, SND_PICK, t->x, y + 0.2f, t->z);
    act_popup(s, id, t->x, y + 1.0f, t->z, got, g->item);
    act_send_inv(s, id);
}

// ---- crafting ----

// A completed structure of the kind within reach of the player.
bool near_structure(const Server *s, const SrvPlayer *p, int kind) {
    // Only completed structures count, and distance is compared squared against BONUS_REACH in the
    // ground plane.
    const WorldMsg *m = &s->world_msg;
    for (int i = 0; i < m->n_structs; i++) {
        const Structure *st = &m->structs[i];
        if (st->kind == kind && st->complete && act_dist2(p, st->x, st->z) <= BONUS_REACH * BONUS_REACH) return true;
    }
    return false;
}

bool has_ingredients(const Inv *inv, const RecipeDef *r) {
    // At most four ingredient entries are read, whatever in_n says.
    int n = r->in_n < 4 ? r->in_n : 4;
    for (int k = 0; k < n; k++)
        if (inv_count(inv, r->in[k].item) < r->in[k].count) return false;
    return true;
}

// Takes the ingredients and adds the output on a copy first, so a full pack
// loses nothing. 1 when the inventory changed.
int craft_into(const Content *c, Inv *inv, const RecipeDef *r, bool at_bonus) {
    // inv_add returns the part that did not fit; any leftover rejects the craft and the real
    // inventory stays untouched.
    if (!has_ingredients(inv, r)) return 0;
    Inv tmp = *inv;
    int n = r->in_n < 4 ? r->in_n : 4;
    for (int k = 0; k < n; k++) inv_take(&tmp, r->in[k].item, r->in[k].count);
    if (inv_add(c, &tmp, r->out, recipe_count(r, at_bonus)) > 0) return 0;
    *inv = tmp;
    return 1;
}

void start_craft(Server *s, int id, int recipe) {
    const Content *c = &s->content;
    const SrvPlayer *p = &s->players[id];
    // The index must be below both the catalogue's count and the array size.
    if (recipe < 0 || recipe >= c->n_recipes || recipe >= CONTENT_MAX_RECIPES) return;
    const RecipeDef *r = &c->recipes[recipe];
    if (r->out >= c->n_items || c->items[r->out].not_carried) return;  // structures are built
    // Ingredients are only checked here, not taken; finish_craft takes them, so they are checked
    // again there.
    if (!has_ingredients(&p->inv, r)) {
        act_toast(s, id, "Not enough for that");
        return;
    }
    // The bonus applies only when the recipe names a bonus place and a completed one is within
    // BONUS_REACH; it shortens or lengthens the time through recipe_time and changes the output
    // count at the finish.
    bool bonus = r->bonus_at >= 0 && near_structure(s, p, r->bonus_at);
    float len = recipe_time(r, bonus);
    act_begin(s, id, SACT_CRAFT, bonus && r->bonus_at == STRUCT_BENCH ? CRAFT_ARG_BENCH : 0, ACT_CRAFT, len);
    s->acts.doing[id].recipe = (int16_t)recipe;
    s->acts.doing[id].at_bonus = bonus;
}

void finish_craft(Server *s, int id) {
    // craft_into repeats the ingredient check, since the pack may have changed while the work ran.
    SrvPlayer *p = &s->players[id];
    const SrvDoing *d = &s->acts.doing[id];
    const RecipeDef *r = &s->content.recipes[d->recipe];
    if (!craft_into(&s->content, &p->inv, r, d->at_bonus)) {
        act_toast(s, id, "No room in the pack");
        return;
    }
    act_sound(s, SND_CRAFTED, p->hero.x, p->hero.y + 1.0f, p->hero.z);
    act_popup(s, id, p->hero.x, p->hero.y + 1.9f, p->hero.z, recipe_count(r, d->at_bonus), r->out);
    act_send_inv(s, id);
}

// ---- eating and the hands ----

float food_of(const Content *c, int item) {
    // Fixed values per catalogue id; any other item, and a negative one, feeds nothing, which
    // makes start_eat refuse it.
    const ContentIds *k = &c->ids;
    if (item < 0) return 0.0f;
    if (item == k->roastMeat) return 35.0f;
    if (item == k->roast) return 20.0f;
    if (item == k->meat) return 8.0f;
    if (item == k->bolete || item == k->chanterelle || item == k->amanita) return 6.0f;
    return 0.0f;
}

void start_eat(Server *s, int id, int slot) {
    // The slot must be in range, non-empty and hold food.
    const SrvPlayer *p = &s->players[id];
    if (slot < 0 || slot >= INV_SLOTS || p->inv.slot[slot].count == 0) return;
    if (food_of(&s->content, p->inv.slot[slot].item) <= 0.0f) return;
    act_begin(s, id, SACT_EAT, 0, ACT_EAT, EAT_TIME);
    s->acts.doing[id].target = (uint16_t)slot;
    // recipe is borrowed to remember the item, so finish_eat can tell whether the slot still holds
    // it.
    s->acts.doing[id].recipe = p->inv.slot[slot].item;  // what was there when the meal began
}

void finish_eat(Server *s, int id) {
    // If the slot was emptied or now holds something else, the meal ends without effect.
    SrvPlayer *p = &s->players[id];
    const SrvDoing *d = &s->acts.doing[id];
    int slot = d->target;
    if (p->inv.slot[slot].item != d->recipe || p->inv.slot[slot].count == 0) return;
    // Rules with no positive food_max fall back to 100, the same cap srv_act_join fills to.
    float max = s->content.rules.food_max > 0.0f ? s->content.rules.food_max : 100.0f;
    s->acts.food[id] += food_of(&s->content, d->recipe);
    if (s->acts.food[id] > max) s->acts.food[id] = max;
    inv_take_slot(&p->inv, slot, 1);
    act_sound(s, SND_EAT, p->hero.x, p->hero.y + 1.5f, p->hero.z);
    act_send_inv(s, id);
}

}  // namespace

// What the hands hold follows the slot in hand.
void act_set_hold(Server *s, SrvPlayer *p) {
    // Hold and axe flags are cleared first so nothing stale survives; a held index out of range
    // leaves empty hands.
    const Content *c = &s->content;
    p->hold = HOLD_NONE;
    p->flags = (uint16_t)(p->flags & ~(PF_AXE | PF_IRON_AXE));
    if (p->inv.held < 0 || p->inv.held >= INV_SLOTS) return;
    int item = p->inv.slot[p->inv.held].item;
    switch (inv_hand_kind(c, item)) {
    case HAND_AXE:
        p->hold = HOLD_CUTTING;
        // The iron-axe flag is set only for heavyAxe; other axes set just the axe flag.
        p->flags = (uint16_t)(p->flags | PF_AXE | (item == c->ids.heavyAxe ? PF_IRON_AXE : 0));
        break;
    case HAND_SPEAR: p->hold = HOLD_SPEAR; break;
    case HAND_BOW: p->hold = HOLD_BOW; break;
    case HAND_TORCH: p->hold = HOLD_TORCH; break;
    default:
        // Hammer and knife count as cutting tools but set no axe flag.
        if (item == c->ids.hammer || item == c->ids.knife) p->hold = HOLD_CUTTING;
        break;
    }
}

namespace {

void take_in_hand(Server *s, int id, int slot) {
    // Slot 0 and slots from INV_EQUIP on cannot be taken in hand; an empty slot or the one already
    // held is ignored.
    SrvPlayer *p = &s->players[id];
    if (slot < 1 || slot >= INV_EQUIP || p->inv.slot[slot].count == 0 || p->inv.held == slot) return;
    p->inv.held = (int8_t)slot;
    act_set_hold(s, p);
    // The hold changes at once; the holster action that follows keeps apply_request from starting
    // anything else for HOLSTER_TIME.
    act_begin(s, id, SACT_HOLSTER, 0, ACT_TAKE, HOLSTER_TIME);
    act_sound(s, SND_HOLSTER, p->hero.x, p->hero.y + 1.2f, p->hero.z);
    act_send_inv(s, id);
}

void put_away(Server *s, int id) {
    SrvPlayer *p = &s->players[id];
    if (p->inv.held < 0) return;
    p->inv.held = -1;
    act_set_hold(s, p);
    // arg 1 marks putting away, where taking in hand uses 0, so the snapshot can tell them apart.
    act_begin(s, id, SACT_HOLSTER, 1, ACT_PUT_AWAY, HOLSTER_TIME);
    act_sound(s, SND_HOLSTER, p->hero.x, p->hero.y + 1.2f, p->hero.z);
    act_send_inv(s, id);
}

void apply_request(Server *s, int id, const ActionReq *r) {
    SrvPlayer *p = &s->players[id];
    SrvDoing *d = &s->acts.doing[id];
    // ACT_NONE stops the current work even while busy or dragging.
    if (r->action == ACT_NONE) {
        act_stop(s, id);
        return;
    }
    // One thing at a time; a swing of the cutting tool is busy too, and
    // while a log is on the rope the hands only untie it.
    if (d->kind != SACT_NONE || p->act != SACT_NONE) return;
    if (s->acts.drag[id] != ACT_NO_TARGET && r->action != ACT_TIE) return;
    switch (r->action) {
    case ACT_GATHER: start_gather(s, id, r->target); break;
    case ACT_CRAFT: start_craft(s, id, r->arg); break;
    case ACT_CHOP: act_start_chop(s, id, r->target); break;
    case ACT_BUILD: act_start_build(s, id, r); break;
    case ACT_EAT: start_eat(s, id, r->arg); break;
    case ACT_TAKE: take_in_hand(s, id, r->arg); break;
    case ACT_PUT_AWAY: put_away(s, id); break;
    case ACT_THROW: act_start_throw(s, id, r); break;
    case ACT_SHOOT: act_shoot(s, id, r); break;
    case ACT_TORCH: act_start_plant(s, id); break;
    case ACT_TIE: act_start_tie(s, id, r->target); break;
    case ACT_CUT: act_start_cut(s, id, r->target); break;
    case ACT_FUEL: act_start_fuel(s, id, r); break;
    case ACT_BUTCHER: act_start_butcher(s, id, r->target); break;
    default: break;
    }
    // Instant work is done within the step it starts.
    if (d->kind != SACT_NONE && d->len <= 0.0f && d->what == ACT_CRAFT) {
        finish_craft(s, id);
        act_stop(s, id);
    }
}

void step_doing(Server *s, int id) {
    SrvDoing *d = &s->acts.doing[id];
    if (d->kind == SACT_NONE) return;
    // Crafting and building need the player to stand still; any stick input at the last applied
    // input drops them.
    if ((d->what == ACT_CRAFT || d->what == ACT_BUILD) && s->acts.moved[id]) {
        act_stop(s, id);  // walking away drops the work
        return;
    }
    // Axe work runs blow by blow until the wood gives or the work is dropped.
    if (d->what == ACT_CHOP) {
        act_step_chop(s, id);
        return;
    }
    if (d->what == DO_LIMB) {
        act_step_limb(s, id);
        return;
    }
    if (d->what == ACT_CUT) {
        act_step_cut(s, id);
        return;
    }
    d->t += STEP;
    act_release(s, id);
    // Building advances every step through act_step_build and never reaches the common finish
    // below.
    if (d->what == ACT_BUILD) {
        act_step_build(s, id);
        return;
    }
    // The 1e-4 slack lets float sums just under len finish on time: 27 steps of STEP add to about
    // 0.9, and GATHER_TIME ends then rather than a step later.
    if (d->t + 1e-4f < d->len) return;
    switch (d->what) {
    case ACT_GATHER: finish_gather(s, id); break;
    case ACT_CRAFT: finish_craft(s, id); break;
    case ACT_EAT: finish_eat(s, id); break;
    case ACT_TIE: act_finish_tie(s, id); break;
    case ACT_FUEL: act_finish_fuel(s, id); break;
    case ACT_BUTCHER: act_finish_butcher(s, id); break;
    default: break;
    }
    // The work ends even when its finish refused, such as on a full pack.
    act_stop(s, id);
}

void step_things(Server *s) {
    WorldMsg *m = &s->world_msg;
    for (int i = 0; i < m->n_things; i++) {
        // thing_back is indexed by record position, as finish_gather sets it.
        float *back = &s->acts.thing_back[i];
        if (*back <= 0.0f) continue;
        *back -= STEP;
        if (*back > 0.0f) continue;
        *back = 0.0f;
        m->things[i].shown = 1;
        Event e;
        memset(&e, 0, sizeof e);
        e.kind = EV_THING;
        e.id = m->things[i].id;
        e.thing = m->things[i];
        act_event(s, &e);
    }
}

}  // namespace

// Events carry the time of the last step, not the caller's time.
void act_event(Server *s, Event *e) { srv_event(s, e, s->time); }

void act_sound(Server *s, int sound, float x, float y, float z) {
    Event e;
    memset(&e, 0, sizeof e);
    e.kind = EV_SOUND;
    e.sound = (uint8_t)sound;
    e.pos = v3(x, y, z);
    act_event(s, &e);
}

static void send_own(Server *s, int id, const Event *e) {
    // A full event pool loses the event and counts it in the link's dropped.
    int slot = srv_event_slot(s, id);
    if (slot < 0) {
        s->links[id].dropped++;
        return;
    }
    memcpy(&s->links[id].events[slot], e, sizeof *e);
    srv_send(s, id, MSG_EVENT, slot, s->time);
}

void act_toast(Server *s, int id, const char *text) {
    Event e;
    memset(&e, 0, sizeof e);
    e.kind = EV_TOAST;
    e.a = 2.5f;
    // The event was zeroed, so copying at most NET_TEXT - 1 bytes leaves a terminator.
    strncpy(e.text, text, NET_TEXT - 1);
    send_own(s, id, &e);
}

void act_popup(Server *s, int id, float x, float y, float z, int n, int item) {
    Event e;
    memset(&e, 0, sizeof e);
    e.kind = EV_POPUP;
    e.pos = v3(x, y, z);
    e.number = n;
    const ItemDef *it = &s->content.items[item];
    // The singular label is used only for a count of one when the item has one.
    const char *label = n == 1 && it->label_one[0] ? it->label_one : it->label;
    strncpy(e.text, label, NET_TEXT - 1);
    send_own(s, id, &e);
}

void act_send_inv(Server *s, int id) { srv_send(s, id, MSG_INV, 0, s->time); }

void act_begin(Server *s, int id, int kind, int arg, int what, float len) {
    SrvDoing *d = &s->acts.doing[id];
    // Zeroing resets t, at_bonus, slot and sent; target and recipe then get their none values, and
    // callers set them afterwards.
    memset(d, 0, sizeof *d);
    d->kind = (uint8_t)kind;
    d->arg = (uint8_t)arg;
    d->what = (uint8_t)what;
    d->len = len;
    d->target = ACT_NO_TARGET;
    d->recipe = -1;
}

void act_stop(Server *s, int id) {
    // The same empty record act_begin starts from, with kind 0 meaning no action.
    SrvDoing *d = &s->acts.doing[id];
    memset(d, 0, sizeof *d);
    d->recipe = -1;
    d->target = ACT_NO_TARGET;
}

float act_dist2(const SrvPlayer *p, float x, float z) {
    float dx = x - p->hero.x, dz = z - p->hero.z;
    return dx * dx + dz * dz;
}

void srv_init_acts(Server *s) {
    // Zeroing alone would leave target, recipe and drag at 0, a real index, so each player is
    // stopped and drag set to none.
    memset(&s->acts, 0, sizeof s->acts);
    for (int i = 0; i < SRV_PLAYERS; i++) {
        act_stop(s, i);
        s->acts.drag[i] = ACT_NO_TARGET;
    }
    // The scatter stream is derived from the world seed, so the same seed gives the same shots.
    rng_seed(&s->acts.rng, s->cfg.seed ^ 0xc409);
}

void srv_act_join(Server *s, int id) {
    // Resets everything a previous holder of the id left behind; the stomach starts full.
    act_stop(s, id);
    s->acts.n_reqs[id] = 0;
    s->acts.moved[id] = 0;
    s->acts.food[id] = s->content.rules.food_max > 0.0f ? s->content.rules.food_max : 100.0f;
    s->acts.drag[id] = ACT_NO_TARGET;
    s->acts.drag_end[id] = 0;
    s->acts.aim_k[id] = 0.0f;
    s->acts.draw[id] = 0.0f;
    s->acts.drawn[id] = 0.0f;
    s->acts.release[id] = 0.0f;
    s->acts.pitch[id] = 0.0f;
}

void srv_action(Server *s, int id, const ActionReq *req, double now) {
    // Invalid ids, absent players and null requests are ignored; with SRV_REQS already waiting the
    // request is lost.
    if (id < 0 || id >= SRV_PLAYERS || !s->players[id].on || !req) return;
    int n = s->acts.n_reqs[id];
    if (n >= SRV_REQS) return;
    s->acts.reqs[id][n] = *req;
    // Requests arrive after the configured one-way latency.
    s->acts.req_at[id][n] = now + s->cfg.net.latency;
    s->acts.n_reqs[id] = n + 1;
}

void srv_act_input(Server *s, int id, const Input *in) {
    // step_doing reads this to drop crafting and building.
    s->acts.moved[id] = in->mx != 0 || in->mz != 0;
    act_step_aim(s, id, in);
}

// As the client predicts them from the action the snapshot shows: gathering
// and tying hold the player in place, chopping halts it; a log on the rope
// makes it pull.
uint32_t srv_act_move_flags(const Server *s, int id) {
    uint8_t k = s->acts.doing[id].kind;
    // Gathering and tying lock movement, chopping halts it, other work leaves it free.
    uint32_t f = k == SACT_GATHER || k == SACT_TIE ? MOVE_LOCKED : (k == SACT_CHOP ? MOVE_HALT : 0);
    if (s->acts.drag[id] != ACT_NO_TARGET) f |= MOVE_PULL;
    return f;
}

float srv_act_pull(const Server *s, int id) { return act_drag_pull(s, id); }

bool srv_act_focus_off(const Server *s, int id) {
    uint8_t k = s->acts.doing[id].kind;
    // Focus is off while dragging, gathering, tying or crafting.
    return s->acts.drag[id] != ACT_NO_TARGET || k == SACT_GATHER || k == SACT_TIE || k == SACT_CRAFT;
}

bool srv_act_swing_off(const Server *s, int id) {
    // Any action at all, or a log on the rope, stops the swing.
    return s->acts.drag[id] != ACT_NO_TARGET || s->acts.doing[id].kind != SACT_NONE;
}

void srv_step_acts(Server *s) {
    for (int id = 0; id < SRV_PLAYERS; id++) {
        if (!s->players[id].on) continue;
        // Current work steps first, so a request due in the step a work finishes can start at
        // once.
        step_doing(s, id);
        // Requests in arrival order; the ones still on their way wait.
        int k = 0;
        // Due requests are applied in arrival order; the rest are compacted to the front, keeping
        // their order.
        for (int i = 0; i < s->acts.n_reqs[id]; i++) {
            if (s->acts.req_at[id][i] > s->time) {
                s->acts.reqs[id][k] = s->acts.reqs[id][i];
                s->acts.req_at[id][k++] = s->acts.req_at[id][i];
            } else {
                apply_request(s, id, &s->acts.reqs[id][i]);
            }
        }
        s->acts.n_reqs[id] = k;
    }
    step_things(s);
    act_step_regrowth(s);
    act_step_missiles(s);
    act_step_drag(s);
    // Hunger: a full stomach empties over FOOD_DAYS days of the catalogue.
    float max = s->content.rules.food_max > 0.0f ? s->content.rules.food_max : 100.0f;
    float day = s->content.rules.day_length > 10.0f ? s->content.rules.day_length : 600.0f;
    for (int id = 0; id < SRV_PLAYERS; id++) {
        if (!s->players[id].on) continue;
        float *f = &s->acts.food[id];
        *f -= max / (FOOD_DAYS * day) * STEP;
        // The negated test also clamps a NaN to 0.
        if (!(*f > 0.0f)) *f = 0.0f;
    }
}

void srv_fill_acts(const Server *s, int id, Snap *out) {
    act_fill_missiles(s, out);
    act_fill_logs(s, out);
    // The own pull, so the client's prediction drags as heavily.
    uint32_t mods = srv_act_move_flags(s, id) & MOVE_PULL;
    out->mods = (uint16_t)(out->mods | mods);
    out->pull = mods ? srv_act_pull(s, id) : 0.0f;
    for (int i = 0; i < out->n_players; i++) {
        SnapPlayer *r = &out->players[i];
        const SrvPlayer *pl = &s->players[r->id];
        // Every player record shows its dragged log, 0xFFFF for none.
        r->target = s->acts.drag[r->id];
        act_fill_aim(s, r);
        int h = pl->inv.held;
        // A torch in hand burns on while it is held.
        if (pl->hold == HOLD_TORCH && h >= 0 && h < INV_SLOTS && pl->inv.slot[h].item == s->content.ids.torch)
            r->torch = 1.0f;
        const SrvDoing *d = &s->acts.doing[r->id];
        if (d->kind == SACT_NONE) continue;
        r->action = d->kind;
        r->arg = d->arg;
        r->elapsed = d->t;
        // Progress is t over len, held at 1 past the end and for zero-length work.
        r->progress = d->len > 0.0f ? (d->t < d->len ? d->t / d->len : 1.0f) : 1.0f;
        if (r->id == id) {
            // Only the receiver gets steps_left, capped at 254: t 1.15 of len 1.2 leaves 0.05 s,
            // which steps_of counts as 2.
            int left = d->t < d->len ? steps_of(d->len - d->t) : 0;
            out->steps_left = (uint8_t)(left < 254 ? left : 254);
        }
    }
}
