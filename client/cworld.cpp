// The client world's persistent state: welcome, world message, events,
// inventory, player names, the per-frame ageing and the collision view.
#include <cstdio>
#include <cstring>

#include "client/audio.h"
#include "client/cworld_parts.h"
#include "client/geo.h"
#include "rules/dmath.h"
#include "rules/rng.h"
#include "rules/vmath.h"

// This is the single process-wide client world. cw_reset must run before use to set newest to -1
// and clear the inventory.
ClientWorld W;
uint8_t cw_netdbg;

namespace {

// Shake values are clamped to this so a bad time cannot keep a tree shaking.
const float SHAKE_MAX = 10.0f;    // seconds; longer shakes come from a broken record
const float TIMER_MAX = 3600.0f;  // longest toast or speech
// This is the cap on a tree's stored hit value, taken from an event.
const float HIT_MAX = 1.0e6f;
// A popup is freed in cw_tick once its age passes this many seconds.
const float POPUP_LIFE = 1.6f;
const float FLASH_TIME = 0.2f;
// The regrow value climbs from 0 to 1 over this many seconds, in cw_tick.
const float REGROW_TIME = 1.5f;

// Every per-tree loop uses this clamped count, so a world whose count is negative or oversized
// still indexes only the fixed tree arrays.
int n_trees(void) {
    int n = W.world.n_trees;
    return n < 0 ? 0 : (n > WORLD_MAX_TREES ? WORLD_MAX_TREES : n);
}

// A fall_t of -1 marks "no fall running", which is the value cw_tick tests before advancing it.
void tree_standing(int i) {
    W.gone[i] = 0;
    W.regrow[i] = 1.0f;
    W.fall_t[i] = -1.0f;
    W.fall_a[i] = W.fall_b[i] = 0.0f;
    W.hit[i] = 0.0f;
    W.shake[i] = 0.0f;
}

// A log whose tree index names no tree of the world would send the scene
// reading past the tree table; trunks need a real tree.
bool log_ok(const Log *l) { return l->kind != LOG_TRUNK || l->tree < n_trees(); }

// Ids at or beyond capacity are dropped. n_loose only grows here: storing id 7 into an empty table
// makes it 8. Only cw_world resets it.
void store_thing(const Thing *t) {
    if (t->id >= NET_THINGS) return;
    memcpy(&W.loose[t->id], t, sizeof *t);
    W.loose_on[t->id] = 1;
    if (W.n_loose < t->id + 1) W.n_loose = t->id + 1;
}

// Collision is not rebuilt here; cw_world and the EV_STRUCT event call cw_update_coll after
// storing.
void store_struct(const Structure *s) {
    if (s->id >= NET_STRUCTS) return;
    memcpy(&W.structs[s->id], s, sizeof *s);
    W.structs_on[s->id] = 1;
}

// A trunk log whose tree index is out of range is dropped along with out-of-range ids.
void store_log(const Log *l) {
    if (l->id >= NET_LOGS || !log_ok(l)) return;
    memcpy(&W.logs[l->id], l, sizeof *l);
    W.logs_on[l->id] = 1;
}

// The first free slot (age 0 or below) is taken. If every slot is in use, the one with the
// greatest age is overwritten. The small starting age marks the slot busy so cw_tick begins ageing
// it.
void add_popup(const Event *e) {
    int slot = -1, oldest = 0;
    for (int i = 0; i < CW_POPUPS; i++) {
        if (W.popups[i].age <= 0.0f) {
            slot = i;
            break;
        }
        if (W.popups[i].age > W.popups[oldest].age) oldest = i;
    }
    if (slot < 0) slot = oldest;
    CwPopup *p = &W.popups[slot];
    p->pos = e->pos;
    p->value = e->number;
    cw_text(p->text, CW_TEXT, e->text, NET_TEXT);
    p->age = 0.0001f;
}

// The shake time e->b is forced finite and into 0 to SHAKE_MAX. A negative e->a shakes the trunk
// logs of that tree, not the tree itself, and leaves hit alone. A non-negative e->a is stored as
// the hit, capped at HIT_MAX.
void tree_hit(const Event *e) {
    float b = cw_clamp(cw_finite(e->b, 0.0f), 0.0f, SHAKE_MAX);
    if (e->a < 0.0f) {
        for (int i = 0; i < NET_LOGS; i++)
            if (W.logs_on[i] && W.logs[i].kind == LOG_TRUNK && W.logs[i].tree == e->id) W.log_shake[i] = b;
    }
    if (e->id >= n_trees()) return;
    W.shake[e->id] = b;
    if (e->a >= 0.0f) W.hit[e->id] = e->a < HIT_MAX ? e->a : HIT_MAX;
}

// Puffs form a ring: puff_next wraps modulo CW_PUFFS and overwrites the oldest slot. The puff sits
// 0.035 above the ground at that point.
void add_puff(float x, float z) {
    CwPuff *p = &W.puffs[W.puff_next];
    p->pos = v3(x, ground_y(x, z) + 0.035f, z);
    p->age = 0.001f;
    W.puff_next = (W.puff_next + 1) % CW_PUFFS;
}

// Each hare that has the dust flag set and state 2 keeps its own countdown. When the countdown
// runs out, it restarts at a random 0.18 to 0.32 s and a puff is dropped within 0.08 of the hare
// on each axis. Hares whose id or position is invalid are skipped.
void hare_dust(float dt) {
    const Snap *s = cw_latest();
    if (!s) return;
    int n = cw_min(s->n_hares, NET_HARES);
    for (int i = 0; i < n; i++) {
        const SnapHare *h = &s->hares[i];
        if (!h->dust || h->state != 2 || h->id >= NET_HARES) continue;
        if (!std::isfinite(h->x) || !std::isfinite(h->z)) continue;
        W.hare_dust[h->id] -= dt;
        if (W.hare_dust[h->id] > 0.0f) continue;
        W.hare_dust[h->id] = rng_range(&g_vis, 0.18f, 0.32f);
        float jx = h->x + rng_range(&g_vis, -0.08f, 0.08f);
        float jz = h->z + rng_range(&g_vis, -0.08f, 0.08f);
        add_puff(jx, jz);
    }
}

}  // namespace

// NaN fails every comparison and keeps r at 0, and the final clamp moves that 0 into range when lo
// > 0. For example, -3.7 gives -3, and 70000 with hi 65535 gives 65535. Comparing against
// (float)hi catches values that round up to hi's float before the int64 conversion.
int64_t cw_trunc(float v, int64_t lo, int64_t hi) {
    int64_t r = 0;
    if (v >= (float)hi)
        r = hi;
    else if (v <= (float)lo)
        r = lo;
    else if (v == v)
        r = (int64_t)v;
    return r < lo ? lo : (r > hi ? hi : r);
}

// At most min(cap, dcap) - 1 bytes are copied, stopping at a NUL, and the rest of dst is
// zero-filled. An 8-byte source with no NUL, copied into 8 bytes, keeps 7 characters plus the
// terminator. dcap must be at least 1.
void cw_text(char *dst, int dcap, const char *src, int cap) {
    int n = 0, lim = (cap < dcap ? cap : dcap) - 1;
    while (n < lim && src[n]) n++;
    memcpy(dst, src, (size_t)n);
    memset(dst + n, 0, (size_t)(dcap - n));
}

// The figures are freed before the memset, because zeroing W would lose whatever person_free
// releases.
void cw_reset(void) {
    for (int i = 0; i < NET_VILLAGERS; i++) person_free(&W.villager_fig[i]);
    for (int i = 0; i < NET_PLAYERS; i++) person_free(&W.player_fig[i]);
    memset(&W, 0, sizeof W);
    W.newest = -1;
    inv_clear(&W.inv);
}

// Every tree slot, including those past the world's count, is made standing. The collision view is
// then rebuilt so prediction bumps into the new world.
void cw_welcome(const Welcome *w) {
    W.me = w->me;
    W.seed = w->seed;
    W.mode = w->mode;
    memcpy(&W.content, &w->content, sizeof W.content);
    world_build(&W.world, (uint32_t)w->seed);
    for (int i = 0; i < WORLD_MAX_TREES; i++) tree_standing(i);
    W.welcomed = 1;
    cw_update_coll();
}

// Tree i's felled bit is bit i & 7 of byte i >> 3; tree 10, for example, is bit 2 of byte 1. Trees
// felled this way keep fall_t at -1, so they lie without a fall.
void cw_world(const WorldMsg *m) {
    int nt = n_trees();
    for (int i = 0; i < WORLD_MAX_TREES; i++) {
        tree_standing(i);
        if (i < nt && (m->felled[i >> 3] >> (i & 7)) & 1) W.gone[i] = TREE_FELLED;
    }
    memset(W.loose, 0, sizeof W.loose);
    memset(W.loose_on, 0, sizeof W.loose_on);
    W.n_loose = 0;
    memset(W.structs, 0, sizeof W.structs);
    memset(W.structs_on, 0, sizeof W.structs_on);
    memset(W.struct_flash, 0, sizeof W.struct_flash);
    memset(W.logs, 0, sizeof W.logs);
    memset(W.logs_on, 0, sizeof W.logs_on);
    memset(W.log_shake, 0, sizeof W.log_shake);

    int n = cw_min(m->n_things, NET_THINGS);
    for (int i = 0; i < n; i++) store_thing(&m->things[i]);
    n = cw_min(m->n_structs, NET_STRUCTS);
    for (int i = 0; i < n; i++) store_struct(&m->structs[i]);
    n = cw_min(m->n_logs, NET_LOGS);
    for (int i = 0; i < n; i++) store_log(&m->logs[i]);

    W.wood = m->wood;
    // stock_b arrives unsigned, so it is capped at INT32_MAX before being stored signed.
    W.stock_b = m->stock_b > (uint32_t)INT32_MAX ? INT32_MAX : (int32_t)m->stock_b;
    W.stock_c = m->stock_c;
    cw_update_coll();
}

void cw_event(const Event *e) {
    switch (e->kind) {
    case EV_SOUND:
        audio_play(e->sound, e->pos);
        break;
    case EV_POPUP:
        add_popup(e);
        break;
    case EV_TOAST:
        cw_text(W.toast, CW_TEXT, e->text, NET_TEXT);
        W.toast_t = cw_clamp(cw_finite(e->a, 0.0f), 0.0f, TIMER_MAX);
        // A diagnostic line: standard output carries only what the user
        // asked the host for.
        fprintf(stderr, "toast: %s\n", W.toast);
        break;
    case EV_TREE_HIT:
        tree_hit(e);
        break;
    case EV_TREE_FELLED:
        // The OR keeps any regrowing bit. Setting fall_t to 0 starts the fall, which cw_tick then
        // advances.
        if (e->id >= n_trees()) break;
        W.gone[e->id] |= TREE_FELLED;
        W.fall_t[e->id] = 0.0f;
        W.fall_a[e->id] = cw_finite(e->a, 0.0f);
        W.fall_b[e->id] = cw_finite(e->b, 0.0f);
        W.shake[e->id] = 0.0f;
        break;
    case EV_TREE_BACK:
        if (e->id >= n_trees()) break;
        // The sapling regrows from nothing: it stops blocking at once, not
        // only at the next rebuild of the view.
        W.gone[e->id] = TREE_REGROWING;
        W.regrow[e->id] = 0.0f;
        W.fall_t[e->id] = -1.0f;
        break;
    // Loose things are not part of the collision view, so no rebuild is needed here.
    case EV_THING:
        store_thing(&e->thing);
        break;
    case EV_STRUCT:
        store_struct(&e->structure);
        cw_update_coll();
        break;
    case EV_LOG:
        store_log(&e->log);
        cw_update_coll();
        break;
    // The view is rebuilt even when the id is out of range.
    case EV_LOG_GONE:
        if (e->id < NET_LOGS) {
            W.logs_on[e->id] = 0;
            W.log_shake[e->id] = 0.0f;
        }
        cw_update_coll();
        break;
    case EV_STOCK:
        // Each float goes through cw_trunc, so NaN or out-of-range stock never wraps around the
        // integer type.
        W.wood = (uint16_t)cw_trunc(e->a, 0, UINT16_MAX);
        W.stock_b = (int32_t)cw_trunc(e->b, INT32_MIN, INT32_MAX);
        W.stock_c = (int32_t)cw_trunc(e->c, INT32_MIN, INT32_MAX);
        break;
    case EV_SPEECH:
        if (e->id >= CW_BUBBLES) break;
        cw_text(W.bubbles[e->id], CW_TEXT, e->text, NET_TEXT);
        W.bubble_t[e->id] = cw_clamp(cw_finite(e->a, 0.0f), 0.0f, TIMER_MAX);
        break;
    case EV_LOOK:
        if (e->id >= NET_VILLAGERS) break;
        // After the old figure is freed, a figure is built again only from the stored look.
        person_free(&W.villager_fig[e->id]);  // the scene builds the new look on sight
        memcpy(&W.looks[e->id], &e->look, sizeof(Look));
        W.look_byte[e->id] = (uint8_t)cw_trunc(e->a, 0, 255);
        W.look_on[e->id] = 1;
        break;
    case EV_SPEECH_END:
        if (e->id < CW_BUBBLES) W.bubble_t[e->id] = 0.0f;
        break;
    case EV_FLASH:
        if (e->id < NET_STRUCTS) W.struct_flash[e->id] = FLASH_TIME;
        break;
    default:
        break;
    }
}

// Totals saturate at UINT16_MAX rather than wrapping.
void cw_inventory(const Inv *inv) {
    memcpy(&W.inv, inv, sizeof W.inv);
    for (int i = 0; i < CONTENT_MAX_ITEMS; i++) {
        int n = inv_count(&W.inv, i);
        W.totals[i] = (uint16_t)(n > UINT16_MAX ? UINT16_MAX : n);
    }
}

void cw_player_info(const PlayerInfo *p) {
    if (p->id >= NET_PLAYERS) return;
    cw_text(W.names[p->id], NET_NAME, p->name, NET_NAME);
    W.name_byte[p->id] = p->extra;
}

// The correction offset decays by e^(-8 dt). At dt = 1/60 that is a factor of about 0.875 per
// frame, and after 0.5 s about 0.018 of it remains. The shake, toast and bubble countdowns are not
// floored and can go slightly negative.
void cw_tick(float dt) {
    dt = cw_finite(dt, 0.0f);
    float k = dm_expf(-8.0f * dt);
    W.offset = v3_scale(W.offset, k);

    int nt = n_trees();
    for (int i = 0; i < nt; i++) {
        if (W.shake[i] > 0.0f) W.shake[i] -= dt;
        if (W.fall_t[i] >= 0.0f) W.fall_t[i] += dt;
        if (W.regrow[i] < 1.0f) {
            W.regrow[i] += dt / REGROW_TIME;
            // Reaching 1 clears only the regrowing bit, so a tree that is also felled keeps its
            // felled bit.
            if (W.regrow[i] >= 1.0f) {
                W.regrow[i] = 1.0f;
                W.gone[i] &= (uint8_t)~TREE_REGROWING;
            }
        }
    }
    for (int i = 0; i < NET_LOGS; i++)
        if (W.log_shake[i] > 0.0f) W.log_shake[i] -= dt;
    for (int i = 0; i < NET_STRUCTS; i++) {
        if (W.struct_flash[i] > 0.0f) W.struct_flash[i] -= dt;
        Structure *s = &W.structs[i];
        // Structures in state 1 count their timer down to 0, and a NaN timer is forced to 0 as
        // well.
        if (W.structs_on[i] && s->state == 1) {
            s->timer -= dt;
            if (!(s->timer > 0.0f)) s->timer = 0.0f;
        }
    }
    for (int i = 0; i < CW_POPUPS; i++) {
        if (W.popups[i].age <= 0.0f) continue;
        W.popups[i].age += dt;
        if (W.popups[i].age > POPUP_LIFE) W.popups[i].age = 0.0f;
    }
    W.toast_t -= dt;
    for (int i = 0; i < CW_BUBBLES; i++) W.bubble_t[i] -= dt;
    for (int i = 0; i < CW_PUFFS; i++)
        if (W.puffs[i].age > 0.0f) W.puffs[i].age += dt;
    hare_dust(dt);
}

// The id is range-checked before the presence flag is read, so any int is accepted.
const Structure *cw_struct(int id) {
    if (id < 0 || id >= NET_STRUCTS || !W.structs_on[id]) return nullptr;
    return &W.structs[id];
}

// A campfire is a cylinder of radius 0.5, 0.35 high; tents and benches are oriented boxes. The
// bench box is moved 0.25 along the structure's local axis by world_to. *out is written only on
// success, after the whole collider has been built locally.
int cw_struct_collider(const Structure *s, Solid *out) {
    if (!std::isfinite(s->x) || !std::isfinite(s->z) || !std::isfinite(s->yaw)) return 0;
    Solid c;
    memset(&c, 0, sizeof c);
    c.owner = -1;
    switch (s->kind) {
    case STRUCT_CAMPFIRE:
        c.box = 0;
        c.x = s->x;
        c.z = s->z;
        c.r = 0.5f;
        c.top = 0.35f;
        break;
    case STRUCT_TENT:
        c.box = 1;
        c.obb = obb_make(s->x, s->z, 1.2f, 1.45f, s->yaw);
        c.x = s->x;
        c.z = s->z;
        c.top = 2.0f;
        break;
    case STRUCT_BENCH: {
        float cx, cz;
        world_to(s->x, s->z, s->yaw, 0.25f, 0.0f, &cx, &cz);
        c.box = 1;
        c.obb = obb_make(cx, cz, 1.05f, 0.42f, s->yaw);
        c.x = cx;
        c.z = cz;
        c.top = 0.9f;
        break;
    }
    default:
        return 0;
    }
    memcpy(out, &c, sizeof c);
    return 1;
}

// Structure colliders are packed densely into view_extra, so n_extra counts only the ones that
// produced a collider. The view keeps pointers into W, which stays valid because W is global.
void cw_update_coll(void) {
    int ne = 0;
    for (int i = 0; i < NET_STRUCTS; i++)
        if (W.structs_on[i] && cw_struct_collider(&W.structs[i], &W.view_extra[ne])) ne++;
    int nc = 0;
    for (int i = 0; i < NET_LOGS; i++) {
        const Log *l = &W.logs[i];
        if (!W.logs_on[i] || (l->kind != LOG_FREE && l->kind != LOG_CUTTING)) continue;
        float len = l->length;
        // A log being cut shrinks in proportion to its remaining pieces. For example, length 4
        // with 3 of 4 pieces left gives 3, a half-length of 1.5 along the log's rotated z.
        if (l->kind == LOG_CUTTING && l->pieces_all) len = len * (float)l->pieces_left / (float)l->pieces_all;
        Vector3 half = quat_rotate(l->rot, v3(0.0f, 0.0f, len * 0.5f));
        Capsule c = {l->x - half.x, l->z - half.z, l->x + half.x, l->z + half.z, l->radius};
        if (!std::isfinite(c.x0) || !std::isfinite(c.z0) || !std::isfinite(c.x1) || !std::isfinite(c.z1) ||
            !std::isfinite(c.r))
            continue;
        W.view_caps[nc++] = c;
    }
    int nt = n_trees();
    for (int i = 0; i < nt; i++)
        if (W.regrow[i] < 1.0f) W.gone[i] |= TREE_REGROWING;
    W.view.world = &W.world;
    W.view.gone = W.gone;
    W.view.extra = W.view_extra;
    W.view.n_extra = ne;
    W.view.caps = W.view_caps;
    W.view.n_caps = nc;
}
