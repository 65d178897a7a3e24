// Villagers idling at the village's spots and strolling between them, hares
// hopping about the clearing, sheep wandering in their pen.
#include <cmath>
#include <cstring>

#include "rules/dmath.h"
#include "rules/vmath.h"
#include "server/server_parts.h"

namespace {

// One life step in seconds; every creature advances by this fixed amount per srv_step_life call,
// whatever time has actually passed.
const float STEP = 1.0f / 30.0f;
const float TAU_F = 6.2831855f;
const float STROLL_SPEED = 1.1f;  // m/s
const float HOP_SPEED = 3.2f;
const float GRAZE_SPEED = 0.45f;
// Pen centre and rotation; step_sheep measures each sheep in the pen's rotated frame.
const float PEN_X = -20.0f, PEN_Z = 4.0f, PEN_YAW = 0.1f;
// Hares are placed 6 to HARE_RANGE metres from home and sent home when they stray beyond
// HARE_RANGE.
const float HARE_HOME_X = 4.0f, HARE_HOME_Z = 42.0f, HARE_RANGE = 22.0f;

const char *const LINES[] = {
    "Fine weather for the fields.",
    "The woodpile is getting low.",
    "Mind the sheep by the gate.",
    "Have you seen the hares up north?",
};

// Broadcasts a speech event for villager v to every player. A null line leaves the text empty, and
// strncpy copies at most NET_TEXT-1 characters into the zeroed event, so the last byte stays zero.
void send_speech(Server *s, int v, const char *line, float time, int kind) {
    Event e;
    memset(&e, 0, sizeof e);
    e.kind = (uint8_t)kind;
    e.id = (uint16_t)v;
    e.a = time;
    if (line) strncpy(e.text, line, NET_TEXT - 1);
    srv_event(s, &e, s->time);
}

// Brings an angle into [-π, π] by whole turns: 7 becomes about 0.717.
float wrap_pi(float a) {
    while (a > 3.14159265f) a -= TAU_F;
    while (a < -3.14159265f) a += TAU_F;
    return a;
}

// Ends a walk with a 3–9 s stand. Of four equal draws, one gives activity 3 with speech lasting
// the whole timer, one gives activity 0 with task 1, and two give activity 6.
void villager_idle(Server *s, int i) {
    SrvVillager *v = &s->villagers[i];
    v->walking = 0;
    v->speed = 0.0f;
    v->timer = rng_range(&s->life, 3.0f, 9.0f);
    int r = rng_int(&s->life, 4);
    v->activity = r == 0 ? 3 : (r == 1 ? 0 : 6);
    v->task = v->activity == 0 ? 1 : 0;
    v->speaking = v->activity == 3;
    if (v->speaking) send_speech(s, i, LINES[rng_int(&s->life, 4)], v->timer, EV_SPEECH);
}

// Picks a spot other than the current one with equal chances by drawing from n-1 values and
// stepping past the current index: with 5 spots and spot 2, draws 0–3 become 0, 1, 3, 4. With one
// spot it stays 0. Any speech is ended first.
void villager_stroll(Server *s, int i) {
    SrvVillager *v = &s->villagers[i];
    if (v->speaking) send_speech(s, i, nullptr, 0.0f, EV_SPEECH_END);
    int n = s->world.n_spots;
    int next = rng_int(&s->life, n > 1 ? n - 1 : 1);
    if (n > 1 && next >= v->spot) next++;
    v->spot = n > 0 ? next % n : 0;
    v->walking = 1;
    v->activity = 6;
    v->task = 0;
    v->speaking = 0;
    v->timer = 60.0f;  // gives up on a spot it cannot reach
}

// An idle villager counts down to its next stroll; a walking one heads for its spot until within
// 0.15 m or its 60 s timer runs out, then idles.
void step_villager(Server *s, int i) {
    SrvVillager *v = &s->villagers[i];
    if (!v->walking) {
        v->timer -= STEP;
        if (v->timer <= 0.0f) villager_stroll(s, i);
        return;
    }
    const GroundPt *to = &s->world.spots[v->spot];
    float dx = to->x - v->x, dz = to->z - v->z;
    float d = sqrtf(dx * dx + dz * dz);
    v->timer -= STEP;
    if (d < 0.15f || v->timer <= 0.0f) {
        villager_idle(s, i);
        return;
    }
    v->heading = dm_atan2f(dx, dz);
    // The step is capped at the remaining distance so it never overshoots; at full speed it is
    // 1.1/30, about 0.037 m.
    float step = STROLL_SPEED * STEP < d ? STROLL_SPEED * STEP : d;
    v->x += dx / d * step;
    v->z += dz / d * step;
    // Resolved against the collision view with radius 0.35 before the height is read, so y matches
    // the final position.
    world_resolve(&s->view, &v->x, &v->z, 0.35f);
    v->y = ground_y(v->x, v->z);
    v->speed = STROLL_SPEED / 4.8f;
    v->phase += STEP * STROLL_SPEED * 2.6f;
    // Wrapped by 1000 whole turns, which leaves its sine unchanged while keeping the float small
    // enough to stay precise.
    if (v->phase > 6283.1855f) v->phase -= 6283.1855f;
}

// A fresh hare somewhere in the hares' ground round their home, nibbling.
void place_hare(Server *s, SrvAnimal *h) {
    float a = rng_float(&s->life) * TAU_F, r = rng_range(&s->life, 6.0f, HARE_RANGE);
    h->x = HARE_HOME_X + dm_sinf(a) * r;
    h->z = HARE_HOME_Z + dm_cosf(a) * r;
    h->y = ground_y(h->x, h->z);
    h->heading = rng_float(&s->life) * TAU_F;
    h->timer = rng_range(&s->life, 0.2f, 3.0f);
}

// A living hare alternates between resting in state 0 and hopping in state 1 or 2.
void step_hare(Server *s, SrvAnimal *h) {
    // A hare struck down lies still; its timer counts up from its death, for
    // the body to sink (the client sinks it after 12 s, and it is gone
    // soon after), and for the hare to come back.
    if (h->state == HARE_DEAD || h->state == HARE_GONE) {
        h->timer += STEP;
        h->speed = 0.0f;
        if (h->state == HARE_DEAD && h->timer >= HARE_BODY_KEEP) {
            h->state = HARE_GONE;
            h->arrow = 0;
        }
        // A dead hare becomes GONE at 16 s and returns at 90 s; memset clears its state, arrow and
        // phase before place_hare sets a new spot.
        if (h->timer >= HARE_BACK) {
            memset(h, 0, sizeof *h);
            place_hare(s, h);
        }
        return;
    }
    h->timer -= STEP;
    if (h->timer <= 0.0f) {
        if (h->state == 0) {
            // State 1 or 2 with equal chances; srv_fill_life marks state 2 as raising dust.
            h->state = (uint8_t)(1 + rng_int(&s->life, 2));
            h->timer = rng_range(&s->life, 0.6f, 1.6f);
            float home = dm_atan2f(HARE_HOME_X - h->x, HARE_HOME_Z - h->z);
            float dx = h->x - HARE_HOME_X, dz = h->z - HARE_HOME_Z;
            // Beyond HARE_RANGE from home the hop points straight home; inside it the direction is
            // random.
            h->heading = dx * dx + dz * dz > HARE_RANGE * HARE_RANGE ? home
                                                                      : rng_float(&s->life) * TAU_F;
        } else {
            h->state = 0;
            h->timer = rng_range(&s->life, 1.0f, 4.0f);
        }
    }
    // Hops last 0.6–1.6 s and rests 1–4 s.
    h->speed = h->state ? HOP_SPEED : 0.0f;
    if (h->speed > 0.0f) {
        h->x += dm_sinf(h->heading) * h->speed * STEP;
        h->z += dm_cosf(h->heading) * h->speed * STEP;
        world_resolve(&s->view, &h->x, &h->z, 0.2f);
        h->phase += STEP * 12.0f;
        if (h->phase > 6283.1855f) h->phase -= 6283.1855f;
    }
    h->y = ground_y(h->x, h->z);
}

// A sheep toggles between standing and walking every 2–6 s and picks a fresh heading each time it
// starts walking.
void step_sheep(Server *s, SrvAnimal *o) {
    o->timer -= STEP;
    if (o->timer <= 0.0f) {
        o->state = !o->state;
        o->timer = rng_range(&s->life, 2.0f, 6.0f);
        if (o->state) o->heading = rng_float(&s->life) * TAU_F;
    }
    // Turn back toward the middle before reaching the fence.
    float lx, lz;
    float c = dm_cosf(PEN_YAW), sn = dm_sinf(PEN_YAW);
    // The offset from the pen centre is rotated by PEN_YAW into the pen's own axes.
    lx = (o->x - PEN_X) * c - (o->z - PEN_Z) * sn;
    lz = (o->x - PEN_X) * sn + (o->z - PEN_Z) * c;
    // Outside the ellipse with semi-axes √12 ≈ 3.46 m and √6 ≈ 2.45 m the heading is reset every
    // step to the centre ±0.4 rad, even while the sheep stands.
    if (lx * lx / 12.0f + lz * lz / 6.0f > 1.0f)
        o->heading = wrap_pi(dm_atan2f(PEN_X - o->x, PEN_Z - o->z) + rng_range(&s->life, -0.4f, 0.4f));
    o->speed = o->state ? GRAZE_SPEED : 0.0f;
    if (o->speed > 0.0f) {
        o->x += dm_sinf(o->heading) * o->speed * STEP;
        o->z += dm_cosf(o->heading) * o->speed * STEP;
        o->phase += STEP * 7.0f;
        if (o->phase > 6283.1855f) o->phase -= 6283.1855f;
    }
    o->y = ground_y(o->x, o->z);
}

}  // namespace

// Villager i starts at spot i % n, each later round shifted 0.3 m along x: with 3 spots, villager
// 7 stands 0.6 m off spot 1. Looks and positions share the s->life stream, so this order fixes the
// seeded outcome.
void srv_init_life(Server *s) {
    int n = s->world.n_spots;
    for (int i = 0; i < s->cfg.villagers; i++) {
        SrvVillager *v = &s->villagers[i];
        v->spot = n > 0 ? i % n : 0;
        v->x = n > 0 ? s->world.spots[v->spot].x + 0.3f * (float)(i / (n > 0 ? n : 1)) : 0.0f;
        v->z = n > 0 ? s->world.spots[v->spot].z : 0.0f;
        v->y = ground_y(v->x, v->z);
        v->heading = rng_float(&s->life) * TAU_F;
        v->walking = 0;
        v->timer = rng_range(&s->life, 0.5f, 6.0f);
        v->activity = 6;
        // i % 5 == 1 gives an axeman, otherwise i % 7 == 3 gives an apron man: villager 1 is an
        // axeman and villager 3 an apron man.
        look_random(&s->looks[i], &s->life, i % 5 == 1 ? LOOK_AXEMAN : (i % 7 == 3 ? LOOK_APRON_MAN : LOOK_VILLAGER));
    }
    for (int i = 0; i < s->cfg.hares; i++) place_hare(s, &s->hares[i]);
    for (int i = 0; i < s->cfg.sheep; i++) {
        SrvAnimal *o = &s->sheep[i];
        o->x = PEN_X + rng_range(&s->life, -2.5f, 2.5f);
        o->z = PEN_Z + rng_range(&s->life, -2.0f, 2.0f);
        o->y = ground_y(o->x, o->z);
        o->heading = rng_float(&s->life) * TAU_F;
        o->timer = rng_range(&s->life, 0.5f, 4.0f);
    }
}

void srv_step_life(Server *s) {
    for (int i = 0; i < s->cfg.villagers; i++) step_villager(s, i);
    for (int i = 0; i < s->cfg.hares; i++) step_hare(s, &s->hares[i]);
    for (int i = 0; i < s->cfg.sheep; i++) step_sheep(s, &s->sheep[i]);
    // The village's woodpile grows every ten seconds.
    if (s->step % 300 == 0) {
        // Wood counts up by one to 60, then drops back to 12 on the next tick.
        s->world_msg.wood = (uint16_t)(s->world_msg.wood < 60 ? s->world_msg.wood + 1 : 12);
        Event e;
        memset(&e, 0, sizeof e);
        e.kind = EV_STOCK;
        e.a = (float)s->world_msg.wood;
        e.b = (float)s->world_msg.stock_b;
        e.c = (float)s->world_msg.stock_c;
        srv_event(s, &e, s->time);
    }
}

// Sends each villager's look to one player as its own event, stopping at the first full event pool
// so later looks are not sent.
void srv_send_looks(Server *s, int id, double now) {
    SrvLink *l = &s->links[id];
    for (int i = 0; i < s->cfg.villagers; i++) {
        int slot = srv_event_slot(s, id);
        if (slot < 0) return;
        Event *e = &l->events[slot];
        memset(e, 0, sizeof *e);
        e->kind = EV_LOOK;
        e->id = (uint16_t)i;
        memcpy(&e->look, &s->looks[i], sizeof(Look));
        srv_send(s, id, MSG_EVENT, slot, now);
    }
}

void srv_fill_life(const Server *s, Snap *out) {
    out->n_villagers = (uint8_t)s->cfg.villagers;
    for (int i = 0; i < s->cfg.villagers; i++) {
        const SrvVillager *v = &s->villagers[i];
        SnapVillager *r = &out->villagers[i];
        r->id = (uint8_t)i;
        r->activity = v->activity;
        r->task = v->task;
        r->x = v->x;
        r->y = v->y;
        r->z = v->z;
        r->heading = v->heading;
        r->speed = v->speed;
        r->phase = v->phase;
        r->speaking = v->speaking;
    }
    // A hare whose body is gone is not shown until it comes back.
    int n = 0;
    for (int i = 0; i < s->cfg.hares; i++) {
        const SrvAnimal *h = &s->hares[i];
        // Hare records are packed, so out->hares[k] need not be hare k; readers go by r->id.
        if (h->state == HARE_GONE) continue;
        SnapHare *r = &out->hares[n++];
        r->id = (uint8_t)i;
        r->state = h->state;
        r->x = h->x;
        r->y = h->y;
        r->z = h->z;
        r->heading = h->heading;
        r->hop = h->phase;
        r->timer = h->timer;
        r->dust = h->state == 2;
        r->arrow = h->arrow;
    }
    out->n_hares = (uint8_t)n;
    out->n_sheep = (uint8_t)s->cfg.sheep;
    for (int i = 0; i < s->cfg.sheep; i++) {
        const SrvAnimal *o = &s->sheep[i];
        SnapSheep *r = &out->sheep[i];
        r->id = (uint8_t)i;
        r->x = o->x;
        r->y = o->y;
        r->z = o->z;
        r->heading = o->heading;
        // 1 while walking, 0 while standing.
        r->walk = o->speed / GRAZE_SPEED;
        r->phase = o->phase;
    }
}
