// Spears thrown and arrows shot from the bow, flying under gravity until the
// rules' missile test or the ground stops them, and picked up again by
// walking over them; squaring up and drawing the bow; torches planted in
// the ground, burning down.
#include <cmath>
#include <cstring>

#include "rules/dmath.h"
#include "rules/hero.h"
#include "rules/vmath.h"
#include "server/server_act.h"

namespace {

const float STEP = 1.0f / 30.0f;
const float GRAVITY = 9.8f;  // as the bow's ballistic aim assumes
const float SPEAR_SPEED = 20.0f;
// An arrow leaves at 21 m/s off a slack string and 60 m/s faster off a
// full draw, the speeds the client's aim line assumes from the draw: a
// fully drawn arrow lands where the line ends.
const float ARROW_SLACK_SPEED = 21.0f;
const float ARROW_DRAW_SPEED = 60.0f;
const float ARROW_SPREAD = 0.015f;  // radians
const float ARROW_RANGE = 60.0f;    // the aim point along the view
const float THROW_TIME = 0.6f;
const float THROW_RELEASE = 0.35f;  // seconds into the throw the spear leaves
const float PLANT_TIME = 0.6f;
const float PLANT_AT = 0.4f;
const float PICK_REACH = 1.4f;
const float REST_KEEP = 120.0f;  // a missile nobody picks up is gone then
const float FLY_KEEP = 10.0f;    // a missile still flying is gone then
const float HAND_Y = 1.55f;
const float SUB_HOP = 0.15f;  // longest hop of a flight between two tests
const float HARE_R = 0.3f;    // a hare's body, as a missile meets it
// Squaring up and the bow, at the client's own rates: the aim rises over
// 0.22 s with the bow, 0.44 s with the spear, and falls over 0.18 s; the
// draw rises by 4 a second and falls over 0.2 s; after a shot the string
// settles over 0.3 s.
const float AIM_BOW_TIME = 0.22f;
const float AIM_SPEAR_TIME = 0.44f;
const float AIM_DROP_TIME = 0.18f;
const float DRAW_RATE = 4.0f;
const float DRAW_DROP_TIME = 0.2f;
const float RELEASE_TIME = 0.3f;
const float BOW_PITCH_ZERO = 0.12f;  // the record's pitch at which the drawn bow points level

// The speed of an arrow loosed at a draw; a draw below 0 (or NaN) is a
// slack string, one past 1 a full draw.
float arrow_speed(float draw) {
    float d = draw > 0.0f ? (draw < 1.0f ? draw : 1.0f) : 0.0f;
    return ARROW_SLACK_SPEED + ARROW_DRAW_SPEED * d;
}

Vector3 aim_dir(float yaw, float pitch) {
    float cp = dm_cosf(pitch);
    return v3(dm_sinf(yaw) * cp, dm_sinf(pitch), dm_cosf(yaw) * cp);
}

int free_missile(Server *s) {
    for (int i = 0; i < NET_MISSILES; i++)
        if (!s->acts.missiles[i].on) return i;
    // All in use: the oldest resting one makes room.
    int best = -1;
    for (int i = 0; i < NET_MISSILES; i++)
        if (s->acts.missiles[i].rest && (best < 0 || s->acts.missiles[i].age > s->acts.missiles[best].age)) best = i;
    return best;
}

void launch(Server *s, int id, int kind, int item, Vector3 from, Vector3 vel) {
    int i = free_missile(s);
    if (i < 0) return;
    SrvMissile *m = &s->acts.missiles[i];
    memset(m, 0, sizeof *m);
    m->on = 1;
    m->kind = (uint8_t)kind;
    m->owner = (uint8_t)id;
    m->item = (uint8_t)item;
    m->id = s->acts.next_missile;
    s->acts.next_missile = (int16_t)(s->acts.next_missile < 32000 ? s->acts.next_missile + 1 : 0);
    m->pos = from;
    m->vel = vel;
    m->yaw = dm_atan2f(vel.x, vel.z);
    m->pitch = dm_atan2f(vel.y, sqrtf(vel.x * vel.x + vel.z * vel.z));
    act_sound(s, SND_LOOSE, from.x, from.y, from.z);
}

// The held slot's item when it is the wanted one, else -1.
int held_item(const SrvPlayer *p, int item) {
    int h = p->inv.held;
    if (item < 0 || h < 0 || h >= INV_SLOTS || p->inv.slot[h].item != item || p->inv.slot[h].count == 0) return -1;
    return h;
}

void plant(Server *s, int id) {
    SrvPlayer *p = &s->players[id];
    int h = held_item(p, s->content.ids.torch);
    if (h < 0) return;
    int slot = -1;
    for (int i = 0; i < NET_TORCHES && slot < 0; i++)
        if (!s->acts.torches[i].on) slot = i;
    if (slot < 0) {
        act_toast(s, id, "Too many torches burn already");
        return;
    }
    inv_take_slot(&p->inv, h, 1);
    act_set_hold(s, p);
    act_send_inv(s, id);
    SrvTorch *t = &s->acts.torches[slot];
    t->on = 1;
    t->id = (uint8_t)slot;
    t->yaw = p->hero.yaw;
    t->x = p->hero.x + dm_sinf(p->hero.yaw) * 0.8f;
    t->z = p->hero.z + dm_cosf(p->hero.yaw) * 0.8f;
    t->burn = 1.0f;
    act_sound(s, SND_TORCH, t->x, ground_y(t->x, t->z) + 0.5f, t->z);
}

void throw_spear(Server *s, int id) {
    SrvPlayer *p = &s->players[id];
    int h = held_item(p, s->content.ids.spear);
    if (h < 0) return;
    const SrvDoing *d = &s->acts.doing[id];
    float yaw = p->hero.yaw;
    float pitch = d->recipe / 1000.0f;  // kept in milliradians while the throw winds up
    inv_take_slot(&p->inv, h, 1);
    act_set_hold(s, p);
    act_send_inv(s, id);
    Vector3 from = v3(p->hero.x + dm_sinf(yaw) * 0.3f, p->hero.y + HAND_Y, p->hero.z + dm_cosf(yaw) * 0.3f);
    launch(s, id, 0, s->content.ids.spear, from, v3_scale(aim_dir(yaw, pitch), SPEAR_SPEED));
}

// A flying missile through a living hare kills it; its body lies to be
// butchered. An arrow stays in the body, on the side it came from (the
// hare's left is its local +x); a spear drops beside it.
bool hit_hare(Server *s, SrvMissile *m) {
    for (int i = 0; i < s->cfg.hares; i++) {
        SrvAnimal *h = &s->hares[i];
        if (h->state == HARE_DEAD || h->state == HARE_GONE) continue;
        float dx = m->pos.x - h->x, dz = m->pos.z - h->z, dy = m->pos.y - h->y;
        if (dx * dx + dz * dz > HARE_R * HARE_R || dy < -0.1f || dy > 0.45f) continue;
        h->state = HARE_DEAD;
        h->timer = 0.0f;
        h->speed = 0.0f;
        h->arrow = 0;
        if (m->kind == 1) {
            float from_left = -m->vel.x * dm_cosf(h->heading) + m->vel.z * dm_sinf(h->heading);
            h->arrow = from_left >= 0.0f ? 1 : -1;
            m->on = 0;
        }
        act_sound(s, SND_STRIKE, h->x, h->y + 0.2f, h->z);
        return true;
    }
    return false;
}

void pick_up(Server *s, SrvMissile *m) {
    for (int i = 0; i < SRV_PLAYERS; i++) {
        SrvPlayer *p = &s->players[i];
        if (!p->on || act_dist2(p, m->pos.x, m->pos.z) > PICK_REACH * PICK_REACH) continue;
        if (inv_add(&s->content, &p->inv, m->item, 1) > 0) continue;
        m->on = 0;
        act_sound(s, SND_PICK, m->pos.x, m->pos.y, m->pos.z);
        act_popup(s, i, m->pos.x, m->pos.y + 1.0f, m->pos.z, 1, m->item);
        act_send_inv(s, i);
        return;
    }
}

}  // namespace

int act_start_throw(Server *s, int id, const ActionReq *r) {
    SrvPlayer *p = &s->players[id];
    if (held_item(p, s->content.ids.spear) < 0) return 0;
    SrvDoing *d = &s->acts.doing[id];
    memset(d, 0, sizeof *d);
    d->kind = SACT_THROW;
    d->what = ACT_THROW;
    d->len = THROW_TIME;
    d->target = ACT_NO_TARGET;
    float pitch = std::isfinite(r->pitch) ? r->pitch : 0.0f;
    pitch = pitch < -1.2f ? -1.2f : (pitch > 1.2f ? 1.2f : pitch);
    d->recipe = (int16_t)(pitch * 1000.0f);
    if (std::isfinite(r->yaw)) p->hero.yaw = r->yaw;
    return 1;
}

int act_shoot(Server *s, int id, const ActionReq *r) {
    SrvPlayer *p = &s->players[id];
    const Content *c = &s->content;
    if (held_item(p, c->ids.bow) < 0) return 0;
    if (c->ids.arrow < 0 || inv_count(&p->inv, c->ids.arrow) == 0) {
        act_toast(s, id, "No arrows");
        return 0;
    }
    float yaw = std::isfinite(r->yaw) ? r->yaw : p->hero.yaw;
    float pitch = std::isfinite(r->pitch) ? r->pitch : 0.0f;
    pitch = pitch < -1.5f ? -1.5f : (pitch > 1.5f ? 1.5f : pitch);
    p->hero.yaw = yaw;
    inv_take(&p->inv, c->ids.arrow, 1);
    act_send_inv(s, id);
    // The arrow leaves with the draw the string was let go at: the input
    // that lets go arrives with the shot and has already eased the draw.
    float speed = arrow_speed(s->acts.drawn[id] > s->acts.draw[id] ? s->acts.drawn[id] : s->acts.draw[id]);
    // The string snaps forward, and other players see the bow at the
    // elevation of this shot.
    s->acts.release[id] = 1.0f;
    s->acts.draw[id] = 0.0f;
    s->acts.drawn[id] = 0.0f;
    s->acts.pitch[id] = BOW_PITCH_ZERO - pitch;
    Vector3 from = v3(p->hero.x, p->hero.y + HAND_Y, p->hero.z);
    Vector3 to = v3_add(from, v3_scale(aim_dir(yaw, pitch), ARROW_RANGE));
    launch(s, id, 1, c->ids.arrow, from, bow_shot(&s->acts.rng, from, to, speed, ARROW_SPREAD));
    return 1;
}

int act_start_plant(Server *s, int id) {
    if (held_item(&s->players[id], s->content.ids.torch) < 0) return 0;
    SrvDoing *d = &s->acts.doing[id];
    memset(d, 0, sizeof *d);
    d->kind = SACT_PLANT;
    d->what = ACT_TORCH;
    d->len = PLANT_TIME;
    d->target = ACT_NO_TARGET;
    d->recipe = -1;
    return 1;
}

void act_release(Server *s, int id) {
    const SrvDoing *d = &s->acts.doing[id];
    float at = d->what == ACT_THROW ? THROW_RELEASE : (d->what == ACT_TORCH ? PLANT_AT : -1.0f);
    if (at < 0.0f || d->t - STEP >= at || d->t < at) return;
    if (d->what == ACT_THROW)
        throw_spear(s, id);
    else
        plant(s, id);
}

void act_step_missiles(Server *s) {
    for (int i = 0; i < NET_MISSILES; i++) {
        SrvMissile *m = &s->acts.missiles[i];
        if (!m->on) continue;
        m->age += STEP;
        if (m->rest) {
            if (m->age > REST_KEEP)
                m->on = 0;
            else
                pick_up(s, m);
            continue;
        }
        if (m->age > FLY_KEEP) {
            m->on = 0;
            continue;
        }
        m->vel.y -= GRAVITY * STEP;
        m->yaw = dm_atan2f(m->vel.x, m->vel.z);
        m->pitch = dm_atan2f(m->vel.y, sqrtf(m->vel.x * m->vel.x + m->vel.z * m->vel.z));
        // Short hops, so a fast arrow cannot pass through a trunk between two steps.
        float len = sqrtf(m->vel.x * m->vel.x + m->vel.y * m->vel.y + m->vel.z * m->vel.z) * STEP;
        int hops = (int)(len / SUB_HOP) + 1;
        if (hops > 16) hops = 16;
        for (int k = 0; k < hops && !m->rest; k++) {
            m->pos = v3_add(m->pos, v3_scale(m->vel, STEP / (float)hops));
            if (hit_hare(s, m)) {
                if (!m->on) break;  // the arrow is in the hare
                m->rest = 1;
                m->age = 0.0f;
                m->pos.y = ground_y(m->pos.x, m->pos.z);
                break;
            }
            int hit = world_missile_hit(&s->view, m->pos.x, m->pos.y, m->pos.z);
            float g = ground_y(m->pos.x, m->pos.z);
            if (hit || m->pos.y <= g) {
                if (m->pos.y < g) m->pos.y = g;
                m->rest = 1;
                m->age = 0.0f;
                act_sound(s, hit ? SND_STRIKE : SND_THUD, m->pos.x, m->pos.y, m->pos.z);
            }
        }
    }
    float burn = s->content.rules.torch_burn > 0.0f ? s->content.rules.torch_burn : 120.0f;
    for (int i = 0; i < NET_TORCHES; i++) {
        SrvTorch *t = &s->acts.torches[i];
        if (!t->on) continue;
        t->burn -= STEP / burn;
        if (t->burn <= 0.0f) t->on = 0;
    }
}

void act_fill_missiles(const Server *s, Snap *out) {
    int n = 0;
    for (int i = 0; i < NET_MISSILES; i++) {
        const SrvMissile *m = &s->acts.missiles[i];
        if (!m->on) continue;
        SnapMissile *r = &out->missiles[n++];
        r->id = m->id;
        r->kind = m->kind;
        r->rest = m->rest;
        r->x = m->pos.x;
        r->y = m->pos.y;
        r->z = m->pos.z;
        r->yaw = m->yaw;
        r->pitch = m->pitch;
        r->scale = 1.0f;
    }
    out->n_missiles = (uint8_t)n;
    n = 0;
    for (int i = 0; i < NET_TORCHES; i++) {
        const SrvTorch *t = &s->acts.torches[i];
        if (!t->on) continue;
        SnapTorch *r = &out->torches[n++];
        r->id = t->id;
        r->x = t->x;
        r->y = ground_y(t->x, t->z);
        r->z = t->z;
        r->tilt = 0.08f;
        r->yaw = t->yaw;
        r->burn = t->burn;
    }
    out->n_torches = (uint8_t)n;
}

void act_step_aim(Server *s, int id, const Input *in) {
    const SrvPlayer *p = &s->players[id];
    const Content *c = &s->content;
    bool bow = held_item(p, c->ids.bow) >= 0, spear = held_item(p, c->ids.spear) >= 0;
    bool aiming = (bow || spear) && p->focus && s->acts.doing[id].kind != SACT_HOLSTER;
    float *k = &s->acts.aim_k[id], *draw = &s->acts.draw[id], *rel = &s->acts.release[id];
    if (aiming)
        *k += STEP / (bow ? AIM_BOW_TIME : AIM_SPEAR_TIME);
    else
        *k -= STEP / AIM_DROP_TIME;
    *k = *k < 0.0f ? 0.0f : (*k > 1.0f ? 1.0f : *k);
    // The string comes back while the use key is held with the bow squared up.
    bool arrows = c->ids.arrow >= 0 && inv_count(&p->inv, c->ids.arrow) > 0;
    bool drawing = bow && aiming && (in->keys & INPUT_USE) && arrows;
    if (drawing)
        *draw += DRAW_RATE * STEP;
    else
        *draw -= STEP / DRAW_DROP_TIME;
    *draw = *draw < 0.0f ? 0.0f : (*draw > 1.0f ? 1.0f : *draw);
    // The draw the string was let go at stays until it is back at rest.
    float *drawn = &s->acts.drawn[id];
    if (drawing || *draw == 0.0f) *drawn = *draw;
    *rel -= STEP / RELEASE_TIME;
    if (*rel < 0.0f) *rel = 0.0f;
}

void act_fill_aim(const Server *s, SnapPlayer *r) {
    const SrvPlayer *p = &s->players[r->id];
    const Content *c = &s->content;
    int id = r->id;
    bool bow = held_item(p, c->ids.bow) >= 0;
    r->aim_k = s->acts.aim_k[id];
    if (!bow) return;
    if (p->focus) r->flags = (uint16_t)(r->flags | PF_AIMING);
    r->draw = s->acts.draw[id];
    r->pitch = s->acts.pitch[id];
    r->release = s->acts.release[id];
    r->has_arrow = c->ids.arrow >= 0 && inv_count(&p->inv, c->ids.arrow) > 0;
}
