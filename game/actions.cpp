// Keys to action requests. A request is sent on the step its key goes down,
// after a check that the server would take it (in reach, the item at hand),
// so the prediction is told only about actions that start. The durations
// announced are the host's estimate; the next snapshot carries the
// server's own.
#include "game/actions.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/cworld.h"
#include "client/hud.h"
#include "client/scene.h"
#include "game/goals.h"
#include "game/keys.h"
#include "game/panels.h"

Actions g_actions;

namespace {

const float PI = 3.14159265f;
const float TAU = 6.28318531f;
const float TRUNK_R = 0.4f;       // a trunk's reach allowance
const float BENCH_REACH = 3.0f;   // E at a workbench opens the crafting list
const float GATHER_TIME = 0.9f;
const float CHOP_BLOW = 1.0f;
const float EAT_TIME = 1.2f;
const float HOLSTER_TIME = 0.4f;
const float PLANT_TIME = 0.6f;
const float THROW_TIME = 0.6f;
const float BUTCHER_TIME = 2.0f;
const float FUEL_TIME = 0.6f;
const float STEP = 1.0f / 30.0f;

const uint32_t DIGITS[9] = {GK_1, GK_2, GK_3, GK_4, GK_5, GK_6, GK_7, GK_8, GK_9};

// Distance from (x, z) to the segment a-b.
float seg_dist(float ax, float az, float bx, float bz, float x, float z) {
    float dx = bx - ax, dz = bz - az;
    float len2 = dx * dx + dz * dz;
    float t = len2 > 1e-8f ? ((x - ax) * dx + (z - az) * dz) / len2 : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    float px = ax + dx * t - x, pz = az + dz * t - z;
    return sqrtf(px * px + pz * pz);
}

// The ends of a lying log: a trunk from its stump along the fall, a free
// log about its centre along its own axis.
void log_ends(const Log *l, float *x0, float *z0, float *x1, float *z1) {
    if (l->kind == LOG_TRUNK && l->tree < W.world.n_trees && l->tree < WORLD_MAX_TREES) {
        const Tree *t = &W.world.trees[l->tree];
        *x0 = t->x;
        *z0 = t->z;
        *x1 = t->x + l->fall_x * l->length;
        *z1 = t->z + l->fall_z * l->length;
        return;
    }
    Vector3 a = quat_rotate(l->rot, Vector3{0.0f, 0.0f, 1.0f});
    float n = sqrtf(a.x * a.x + a.z * a.z);
    float ax = n > 1e-6f ? a.x / n : 0.0f, az = n > 1e-6f ? a.z / n : 1.0f;
    float h = l->length * 0.5f;
    *x0 = l->x - ax * h;
    *z0 = l->z - az * h;
    *x1 = l->x + ax * h;
    *z1 = l->z + az * h;
}

// The pack's slot that feeds a fire best (logs, then firewood, then
// sticks), -1 when nothing burns.
int fuel_slot(void) {
    const ContentIds *k = &W.content.ids;
    const int order[3] = {k->wood, k->firewood, k->stick};
    for (int f = 0; f < 3; f++)
        for (int s = 0; s < INV_SLOTS && order[f] >= 0; s++)
            if (W.inv.slot[s].item == order[f] && W.inv.slot[s].count > 0) return s;
    return -1;
}

// Heading and elevation of a unit direction.
void aim_angles(Vector3 d, float *yaw, float *pitch) {
    *yaw = atan2f(d.x, d.z);
    float y = d.y < -1.0f ? -1.0f : (d.y > 1.0f ? 1.0f : d.y);
    *pitch = asinf(y);
}

// The left button placed a structure: it stays out of the input until it is
// let go, so it never also starts a swing.
bool g_lmb_taken;

void send(Link *l, double now, int action, int arg, int target, float x = 0, float z = 0, float yaw = 0,
          float pitch = 0) {
    ActionReq r;
    memset(&r, 0, sizeof r);
    r.action = (uint8_t)action;
    r.arg = (uint8_t)arg;
    r.target = (uint16_t)target;
    r.x = x;
    r.z = z;
    r.yaw = yaw;
    r.pitch = pitch;
    link_action(l, &r, now);
}

int held_item(void) {
    int h = W.inv.held;
    if (h < 0 || h >= INV_SLOTS || W.inv.slot[h].count == 0) return -1;
    return W.inv.slot[h].item;
}

int hand_kind(void) {
    int item = held_item();
    return item < 0 ? HAND_NONE : inv_hand_kind(&W.content, item);
}

int struct_item(int kind) {
    const ContentIds *k = &W.content.ids;
    return kind == STRUCT_CAMPFIRE ? k->campfire : kind == STRUCT_TENT ? k->tent : k->bench;
}

int struct_recipe(int kind) {
    int item = struct_item(kind);
    int n = W.content.n_recipes < CONTENT_MAX_RECIPES ? W.content.n_recipes : CONTENT_MAX_RECIPES;
    for (int i = 0; i < n && item >= 0; i++)
        if (W.content.recipes[i].out == item) return i;
    return -1;
}

float footprint(int kind) {
    const StructDef *d = &W.content.structs[kind < CONTENT_MAX_STRUCTS ? kind : 0];
    return sqrtf(d->half_w * d->half_w + d->half_d * d->half_d);
}

const char *item_name(int item) {
    if (item < 0 || item >= W.content.n_items || item >= CONTENT_MAX_ITEMS) return "";
    const ItemDef *it = &W.content.items[item];
    return it->label_one[0] ? it->label_one : it->label;
}

void craft(Link *l, uint32_t input, double now, int recipe) {
    if (recipe < 0 || recipe >= W.content.n_recipes || recipe >= CONTENT_MAX_RECIPES) return;
    const RecipeDef *r = &W.content.recipes[recipe];
    if (!panels_can_make(r, &W.inv)) return;
    send(l, now, ACT_CRAFT, recipe, ACT_NO_TARGET);
    float t = recipe_time(r, false);
    if (t > 0.0f) cw_intent(input, PACT_STICK, t, 0);
}

void place(Link *l, uint32_t input, double now) {
    Actions *a = &g_actions;
    if (!a->allowed) return;
    send(l, now, ACT_BUILD, a->build_kind, ACT_NO_TARGET, a->ghost_x, a->ghost_z, a->ghost_yaw);
    goals_note_build(a->build_kind, a->ghost_x, a->ghost_z);
    int rec = struct_recipe(a->build_kind);
    float t = rec >= 0 ? recipe_time(&W.content.recipes[rec], false) : 0.0f;
    if (t > 0.0f) cw_intent(input, PACT_STICK, t, 0);
    a->building = 0;
}

// E: the target decides.
void use(Link *l, uint32_t input, double now) {
    const ActTarget *t = &g_actions.target;
    switch (t->kind) {
    case TARGET_THING:
        send(l, now, ACT_GATHER, 0, t->idx);
        cw_intent(input, PACT_LOCKED, GATHER_TIME, 1);
        break;
    case TARGET_TREE:
        send(l, now, ACT_CHOP, 0, t->idx);
        goals_note_chop(t->idx);
        cw_intent(input, PACT_HALT, CHOP_BLOW, 0);
        break;
    case TARGET_LOG: {
        if (t->idx < 0 || t->idx >= NET_LOGS || !W.logs_on[t->idx]) break;
        const Log *lg = &W.logs[t->idx];
        // A trunk is limbed where it fell (the request names its tree); a
        // limbed log is cut to length.
        if (lg->kind == LOG_TRUNK) send(l, now, ACT_CHOP, 0, lg->tree);
        else send(l, now, ACT_CUT, 0, t->idx);
        cw_intent(input, PACT_HALT, CHOP_BLOW, 0);
        break;
    }
    case TARGET_HARE:
        send(l, now, ACT_BUTCHER, 0, t->idx);
        cw_intent(input, PACT_LOCKED, BUTCHER_TIME, 1);
        break;
    case TARGET_STRUCT: {
        const Structure *s = cw_struct(t->idx);
        if (!s) break;
        if (s->complete && s->kind == STRUCT_CAMPFIRE) {
            int slot = fuel_slot();
            if (slot < 0) break;
            send(l, now, ACT_FUEL, slot, t->idx);
            cw_intent(input, PACT_OTHER, FUEL_TIME, 0);
            break;
        }
        if (s->complete) {
            // A finished workbench is where better tools are made.
            g_panels.open = PANEL_CRAFT;
            break;
        }
        send(l, now, ACT_BUILD, s->kind, t->idx);
        int rec = struct_recipe(s->kind);
        float left = rec >= 0 ? recipe_time(&W.content.recipes[rec], false) * (1.0f - s->progress) : 0.0f;
        if (left > 0.0f) cw_intent(input, PACT_STICK, left, 0);
        break;
    }
    default: break;
    }
}

// F: the log the player drags, else the nearest in reach.
void rope(Link *l, double now) {
    const Snap *s = cw_latest();
    int log = -1;
    for (int i = 0; s && i < s->n_players && i < NET_PLAYERS; i++)
        if (s->players[i].id == W.me && s->players[i].target != 0xFFFF) log = s->players[i].target;
    if (log < 0) {
        // The nearest free log whose near side is in reach.
        float best = 1e30f;
        for (int i = 0; i < NET_LOGS; i++) {
            if (!W.logs_on[i] || W.logs[i].kind != LOG_FREE) continue;
            float x0, z0, x1, z1;
            log_ends(&W.logs[i], &x0, &z0, &x1, &z1);
            float d = seg_dist(x0, z0, x1, z1, W.pred.x, W.pred.z);
            if (d <= ACTIONS_REACH + W.logs[i].radius && d < best) best = d, log = i;
        }
    }
    if (log >= 0) send(l, now, ACT_TIE, 0, log);
}

void update_hint(void) {
    Actions *a = &g_actions;
    a->hint[0] = 0;
    const ActTarget *t = &a->target;
    if (t->kind == TARGET_THING && t->idx >= 0 && t->idx < NET_THINGS) {
        int g = W.loose[t->idx].kind;
        if (g < W.content.n_gathers) snprintf(a->hint, sizeof a->hint, "[E] gather %s", item_name(W.content.gathers[g].item));
    } else if (t->kind == TARGET_TREE) {
        snprintf(a->hint, sizeof a->hint, "[E] chop the tree");
    } else if (t->kind == TARGET_LOG && t->idx >= 0 && t->idx < NET_LOGS) {
        snprintf(a->hint, sizeof a->hint, W.logs[t->idx].kind == LOG_TRUNK ? "[E] limb the tree" : "[E] cut the log");
    } else if (t->kind == TARGET_HARE) {
        snprintf(a->hint, sizeof a->hint, "[E] butcher the hare");
    } else if (t->kind == TARGET_STRUCT) {
        const Structure *s = cw_struct(t->idx);
        if (s && s->complete && s->kind == STRUCT_CAMPFIRE) snprintf(a->hint, sizeof a->hint, "[E] feed the fire");
        else if (s && s->complete) snprintf(a->hint, sizeof a->hint, "[E] craft at the workbench");
        else if (s) snprintf(a->hint, sizeof a->hint, "[E] go on building the %s", W.content.structs[s->kind].name);
    }
}

}  // namespace

void actions_reset(void) {
    memset(&g_actions, 0, sizeof g_actions);
    g_actions.pick = -1;
    g_lmb_taken = false;
    panels_close();
}

void actions_pick(int recipe) { g_actions.pick = recipe; }

ActTarget actions_target_at(float x, float z, float yaw, bool axe_in_hand) {
    ActTarget best = {TARGET_NONE, -1};
    float best_score = 1e30f;
    float fx = sinf(yaw), fz = cosf(yaw);
    // Nearer wins; what lies ahead of the player counts as a little nearer.
    auto consider = [&](int kind, int idx, float tx, float tz, float reach) {
        float dx = tx - x, dz = tz - z;
        float d = sqrtf(dx * dx + dz * dz);
        if (!(d <= reach)) return;
        float ahead = d > 1e-4f ? (dx * fx + dz * fz) / d : 1.0f;
        float score = d * (1.25f - 0.25f * ahead);
        if (score < best_score) {
            best_score = score;
            best.kind = kind;
            best.idx = idx;
        }
    };
    int nt = W.n_loose < NET_THINGS ? W.n_loose : NET_THINGS;
    for (int i = 0; i < nt; i++)
        if (W.loose_on[i] && W.loose[i].shown) consider(TARGET_THING, i, W.loose[i].x, W.loose[i].z, ACTIONS_REACH);
    if (axe_in_hand) {
        int n = W.world.n_trees < WORLD_MAX_TREES ? W.world.n_trees : WORLD_MAX_TREES;
        for (int i = 0; i < n; i++) {
            const Tree *t = &W.world.trees[i];
            if (t->trunk < 0 || W.gone[i]) continue;
            consider(TARGET_TREE, i, t->x, t->z, ACTIONS_REACH + TRUNK_R);
        }
    }
    bool fuel = fuel_slot() >= 0;
    for (int i = 0; i < NET_STRUCTS; i++) {
        if (!W.structs_on[i]) continue;
        const Structure *s = &W.structs[i];
        if (s->kind > STRUCT_BENCH || (s->complete && s->kind == STRUCT_TENT)) continue;
        if (s->complete && s->kind == STRUCT_CAMPFIRE && !fuel) continue;
        float reach = s->complete ? BENCH_REACH : ACTIONS_REACH + footprint(s->kind);
        consider(TARGET_STRUCT, i, s->x, s->z, reach);
    }
    // Logs: the nearest point of the log counts, as the axe meets it.
    for (int i = 0; i < NET_LOGS && axe_in_hand; i++) {
        if (!W.logs_on[i]) continue;
        const Log *lg = &W.logs[i];
        if (lg->kind != LOG_TRUNK && lg->kind != LOG_FREE && lg->kind != LOG_CUTTING) continue;
        float x0, z0, x1, z1;
        log_ends(lg, &x0, &z0, &x1, &z1);
        float d = seg_dist(x0, z0, x1, z1, x, z);
        float t = 0.5f;
        float dx = x1 - x0, dz = z1 - z0, len2 = dx * dx + dz * dz;
        if (len2 > 1e-8f) t = fminf(fmaxf(((x - x0) * dx + (z - z0) * dz) / len2, 0.0f), 1.0f);
        // Scored at its nearest point, reached from the log's surface.
        if (d <= ACTIONS_REACH + lg->radius) consider(TARGET_LOG, i, x0 + dx * t, z0 + dz * t, ACTIONS_REACH + lg->radius);
    }
    const Snap *snap = cw_latest();
    int nh = snap ? (snap->n_hares < (int)NET_HARES ? snap->n_hares : (int)NET_HARES) : 0;
    for (int i = 0; i < nh; i++)
        if (snap->hares[i].state == 3) consider(TARGET_HARE, snap->hares[i].id, snap->hares[i].x, snap->hares[i].z, ACTIONS_REACH);
    return best;
}

int actions_food_slot(void) {
    const ContentIds *k = &W.content.ids;
    // Cooked food first, raw meat before the fly agaric.
    const int order[6] = {k->roastMeat, k->roast, k->chanterelle, k->bolete, k->meat, k->amanita};
    for (int f = 0; f < 6; f++) {
        if (order[f] < 0) continue;
        for (int s = 0; s < INV_SLOTS; s++)
            if (W.inv.slot[s].item == order[f] && W.inv.slot[s].count > 0) return s;
    }
    return -1;
}

void actions_ghost(int kind, float px, float pz, float heading, float turn, Actions *out) {
    float r = footprint(kind);
    float d = r + ACTIONS_PLACE_GAP;
    out->ghost_x = px + sinf(heading) * d;
    out->ghost_z = pz + cosf(heading) * d;
    float yaw = fmodf(heading + turn, TAU);
    out->ghost_yaw = yaw < 0.0f ? yaw + TAU : yaw;
    out->problem = nullptr;
    int rec = struct_recipe(kind);
    if (rec < 0 || !panels_can_make(&W.content.recipes[rec], &W.inv)) {
        out->problem = "Not enough materials";
    } else if (world_blocked_area(&W.world, out->ghost_x, out->ghost_z, r)) {
        out->problem = "Something is in the way";
    } else {
        int n = W.world.n_trees < WORLD_MAX_TREES ? W.world.n_trees : WORLD_MAX_TREES;
        for (int i = 0; i < n && !out->problem; i++) {
            const Tree *t = &W.world.trees[i];
            if (t->trunk < 0 || W.gone[i]) continue;
            float dx = t->x - out->ghost_x, dz = t->z - out->ghost_z;
            if (dx * dx + dz * dz < (r + TRUNK_R) * (r + TRUNK_R)) out->problem = "A tree is in the way";
        }
        for (int i = 0; i < NET_STRUCTS && !out->problem; i++) {
            if (!W.structs_on[i]) continue;
            const Structure *s = &W.structs[i];
            float o = footprint(s->kind);
            float dx = s->x - out->ghost_x, dz = s->z - out->ghost_z;
            if (dx * dx + dz * dz < (r + o) * (r + o)) out->problem = "Too close to another structure";
        }
    }
    out->allowed = out->problem == nullptr;
}

uint32_t actions_step(Link *l, uint32_t keys, const GameCamera *cam, uint32_t input, double now) {
    Actions *a = &g_actions;
    uint32_t pressed = keys & ~a->prev;
    uint32_t released = a->prev & ~keys;
    a->prev = keys;
    if (!(keys & GK_LMB)) g_lmb_taken = false;
    if (!W.welcomed) return keys;

    float heading = cam->yaw + PI;
    int hand = hand_kind();
    bool squared = (keys & GK_RMB) != 0;

    if (pressed & GK_ESC) {
        if (a->building) a->building = 0;
        else panels_close();
    }
    if (pressed & GK_C) panels_toggle(PANEL_CRAFT);
    if (pressed & GK_I) panels_toggle(PANEL_INV);

    // Digits: a recipe while the crafting list is open, else the hands.
    if (g_panels.open == PANEL_CRAFT) {
        int list[PANEL_RECIPES];
        int n = panels_craftable(&W.content, &W.inv, list, PANEL_RECIPES);
        for (int d = 0; d < 9; d++)
            if ((pressed & DIGITS[d]) && d < n) craft(l, input, now, list[d]);
    } else {
        for (int d = 0; d < 4; d++) {
            int slot = d + 1;
            if (!(pressed & DIGITS[d]) || W.inv.slot[slot].count == 0 || W.inv.held == slot) continue;
            send(l, now, ACT_TAKE, slot, ACT_NO_TARGET);
            cw_intent(input, PACT_OTHER, HOLSTER_TIME, 0);
        }
    }
    if (a->pick >= 0) {
        craft(l, input, now, a->pick);
        a->pick = -1;
    }
    if ((pressed & GK_Z) && W.inv.held >= 0) {
        send(l, now, ACT_PUT_AWAY, 0, ACT_NO_TARGET);
        cw_intent(input, PACT_OTHER, HOLSTER_TIME, 0);
    }
    if ((pressed & GK_G) && hand == HAND_TORCH) {
        send(l, now, ACT_TORCH, 0, ACT_NO_TARGET);
        cw_intent(input, PACT_OTHER, PLANT_TIME, 0);
    }
    if (pressed & GK_Q) {
        int slot = actions_food_slot();
        if (slot >= 0) {
            send(l, now, ACT_EAT, slot, ACT_NO_TARGET);
            cw_intent(input, PACT_OTHER, EAT_TIME, 0);
        }
    }
    if (pressed & GK_F) rope(l, now);

    // Building mode: B opens it at the first structure the pack allows and
    // then goes through the list; R turns the structure by an eighth.
    if (pressed & GK_B) {
        if (!a->building) {
            a->building = 1;
            a->build_turn = 0.0f;
            a->build_kind = STRUCT_CAMPFIRE;
            for (int k = STRUCT_BENCH; k >= STRUCT_CAMPFIRE; k--) {
                int rec = struct_recipe(k);
                if (rec >= 0 && panels_can_make(&W.content.recipes[rec], &W.inv)) a->build_kind = (uint8_t)k;
            }
            panels_close();
        } else {
            a->build_kind = (uint8_t)((a->build_kind + 1) % 3);
        }
    }
    if ((pressed & GK_R) && a->building) a->build_turn = fmodf(a->build_turn + PI / 4.0f, TAU);
    if (a->building) actions_ghost(a->build_kind, W.pred.x, W.pred.z, heading, a->build_turn, a);

    a->target = actions_target_at(W.pred.x, W.pred.z, W.pred.yaw, hand == HAND_AXE);
    update_hint();

    if (pressed & GK_E) {
        if (a->building) place(l, input, now);
        else use(l, input, now);
    }

    // The left button: squared up it throws the spear, or draws the bow
    // (the input carries the held button, by which the server draws the
    // string) and looses it when let go, along the aim the scene shows
    // without its wobble. In building mode it places, and stays out of the
    // input until let go so it does not also swing the axe in hand.
    if (pressed & GK_LMB) {
        if (a->building) {
            place(l, input, now);
            g_lmb_taken = true;
        } else if (squared && hand == HAND_SPEAR) {
            float yaw, pitch;
            aim_angles(scene_spear_dir(cam->yaw, cam->pitch, (float)now), &yaw, &pitch);
            send(l, now, ACT_THROW, 0, ACT_NO_TARGET, 0, 0, yaw, pitch);
            goals_note_throw(now);
            cw_intent(input, PACT_OTHER, THROW_TIME, 0);
        } else if (squared && hand == HAND_BOW) {
            a->drawing = 1;
            a->draw_t = 0.0f;
        }
    }
    if (a->drawing) {
        if (!squared || hand != HAND_BOW) {
            a->drawing = 0;  // let down without a shot
        } else if (released & GK_LMB) {
            float yaw, pitch;
            aim_angles(scene_aim_dir(cam->yaw, cam->pitch, 0.0f, (float)now), &yaw, &pitch);
            send(l, now, ACT_SHOOT, 0, ACT_NO_TARGET, 0, 0, yaw, pitch);
            a->drawing = 0;
        } else {
            a->draw_t += STEP;
        }
    }
    uint32_t out = keys;
    if (g_lmb_taken || a->building) out &= ~GK_LMB;
    return out;
}

void actions_scene(SceneIn *in) {
    const Actions *a = &g_actions;
    in->placing = a->building;
    in->place_kind = a->build_kind;
    in->ghost = Vector3{a->ghost_x, 0.0f, a->ghost_z};
    in->ghost_yaw = a->ghost_yaw;
    in->allowed = a->allowed;
    bool shown = !a->building && a->target.kind != TARGET_HARE;
    in->hl_kind = shown ? a->target.kind : TARGET_NONE;
    in->hl_idx = shown ? a->target.idx : -1;
}

void actions_hud(HudState *h) {
    const Actions *a = &g_actions;
    h->build = a->building;
    h->build_kind = a->build_kind;
    h->build_problem = a->building ? a->problem : nullptr;
    h->hint = !a->building && a->hint[0] ? a->hint : nullptr;
}
