// Player posing: a player record becomes a posed figure. The gait leans
// into turns and turns the hips toward the travel direction, the action
// picks its pose from the pose library, guard, torch, spear, drag and bow
// lie on top, and an axe swing is fitted to the trunks around the player so
// that the blade stops at the bark and the body stands at the right
// distance. Smoothed weights live per player slot and survive between
// frames; everything is fixed-size and nothing allocates.
#include <cmath>
#include <cstring>

#include "client/cworld.h"
#include "client/models.h"
#include "client/pmodel.h"
#include "client/scene_internal.h"

double g_pose_rt;

static const float PI_F = 3.14159265f;

// Per-slot smoothing state.
struct PoseSlot {
    float last_time, last_facing;
    float lean;
    bool back;
    float legs;
    float chop_k;
    int chop_style;
    float chop_legs;
    float standoff;
    float chop_w;
    float last_u;
    float cut_k, cut_legs;
    int cut_style;
    int cut_last_style;
    float cut_last_u;
    int cut_prev_style;
    float cut_prev_u;
    float cut_fade;
    float guard_k;
    ChopTarget targets[CHOP_TARGETS];
};
static PoseSlot g_slot[NET_PLAYERS];

static float S(float u)
{
    if (!(u > 0.0f)) return 0.0f;
    if (u > 1.0f) return 1.0f;
    return u * u * (3.0f - 2.0f * u);
}
static float clampf(float v, float lo, float hi) { return v > lo ? (v < hi ? v : hi) : lo; }
static float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Into [-pi, pi); a value that is not finite gives 0.
static float wrap_pi(float d)
{
    if (!std::isfinite(d)) return 0.0f;
    float m = fmodf(d + PI_F, 2.0f * PI_F);
    if (m < 0.0f) m += 2.0f * PI_F;
    return m - PI_F;
}

// A weight stepped toward 1 or 0 by rate * dt, kept within 0..1.
static float rise(float k, float rate, float dt) { return clampf(k + rate * dt, 0.0f, 1.0f); }

// The swing ribbon sample of this frame (while cutting).
static void trail_sample(int slot, const Person *p, float time)
{
    SceneTrail *h = &g_trail[slot];
    M4 tool = chop_tool_frame(p, true);
    Vector3 a = m4_point(tool, v3(0, 0.235f, 0.62f)), b = m4_point(tool, v3(0, 0.15f, 0.37f));
    float k = 0.0f;
    if (h->n > 0) {
        float age = time - h->t[0];
        if (age < 0.0001f && age >= 0.0f) return;
        if (!(age <= 0.15f)) {
            h->n = 0;
        } else {
            float v = v3_len(v3_sub(a, h->a[0])) / age;
            k = clampf((v - 4.0f) / 5.0f, 0.0f, 1.0f);
        }
    }
    int n = h->n < TRAIL_SAMPLES ? h->n + 1 : TRAIL_SAMPLES;
    for (int i = n - 1; i > 0; i--) {
        h->a[i] = h->a[i - 1];
        h->b[i] = h->b[i - 1];
        h->t[i] = h->t[i - 1];
        h->k[i] = h->k[i - 1];
    }
    h->a[0] = a;
    h->b[0] = b;
    h->t[0] = time;
    h->k[0] = k;
    h->n = n;
}

// Drops the samples older than the ribbon shows.
static void trail_age(int slot, float time)
{
    SceneTrail *h = &g_trail[slot];
    while (h->n > 0 && !(time - h->t[h->n - 1] <= 0.24f)) h->n--;
}

// The pose of actions 2-12 (the chop and the cut are posed apart).
static void action_pose(Person *p, const SnapPlayer *rec, float x)
{
    int arg = rec->arg;
    switch (rec->action) {
    case 2: pose_punch(p, x, arg <= 2 ? arg : 0); break;
    case 3: pose_pierce(p, x); break;
    case 4: pose_throw(p, x); break;
    case 5: pose_bash(p, x); break;
    case 6: pose_holster(p, x, arg); break;
    case 7: {
        int type = 0;
        if (arg & 0x80) {
            type = 2;
        } else {
            int k = arg & 0x7F;
            if (k >= W.content.n_gathers) k = 0;
            if (gather_model_of(&W.content, k) == GATHER_HEMP) type = 1;
        }
        pose_gather(p, x, type);
        break;
    }
    case 8: {
        float e = finite_or(rec->elapsed, 0.0f);
        float w = S(e / 0.35f);
        if (arg == 9) pose_bench(p, w, e);
        else if (arg == 8) pose_build(p, w, e);
        else pose_craft(p, w, arg, e);
        break;
    }
    case 9: pose_tie(p, x, arg != 0); break;
    case 10: pose_eat(p, x); break;
    case 12: pose_plant(p, x); break;
    default: break;
    }
}

// What the left hand shows while picking a gatherable up.
static int gathered_hand(int arg)
{
    int k = arg & 0x7F;
    if (k >= W.content.n_gathers || k >= CONTENT_MAX_GATHERS) k = 0;
    int item = W.content.gathers[k].item;
    if (item == W.content.ids.stone) return 1;
    if (item == W.content.ids.hemp) return 5;
    if (item == W.content.ids.stick) return 3;
    return 0;
}

void pose_player(int slot, const SnapPlayer *rec, Vector3 *pos, float facing, float heading, float speed, float phase,
                 bool grounded, const SceneIn *aim, Gear *gear, float time)
{
    if (slot < 0 || slot >= NET_PLAYERS || slot >= PM_SLOTS || !rec || !pos) return;
    PoseSlot *st = &g_slot[slot];
    Person *p = &W.player_fig[slot];
    bool own = slot == W.me;
    facing = finite_or(facing, 0.0f);
    heading = finite_or(heading, facing);
    speed = finite_or(speed, 0.0f);
    phase = finite_or(phase, 0.0f);
    time = finite_or(time, 0.0f);

    // The figure and its skinned body, built on first use.
    if (!p->built) {
        Look look;
        look_player(&look);
        person_build(p, &look);
        p->stance = 0.08f;
        p->tool_pitch_rest = 0.45f;
        p->tool_roll_rest = PI_F;
    }
    if (!g_pm[slot].built) pmodel_build(&g_pm[slot], p);
    bool cloak = own ? (W.inv.slot[0].item != INV_EMPTY && W.inv.slot[0].item == W.content.ids.leatherArmour)
                     : (rec->flags & (1u << 11)) != 0;
    g_pm[slot].cloak_on = cloak;

    // Lean into turns; a long gap or a step back in time starts upright.
    float dt = time - st->last_time;
    if (dt > 0.0f && dt < 0.5f) {
        float r = grounded ? clampf(wrap_pi(facing - st->last_facing) / dt * speed * 0.016f, -0.16f, 0.16f) : 0.0f;
        st->lean += (r - st->lean) * fminf(7.0f * dt, 1.0f);
    } else if (!(dt == 0.0f)) {
        st->lean = 0.0f;
    }
    st->last_facing = facing;
    st->last_time = time;
    // Rates use the forward part of the step only.
    float rdt = dt > 0.0f ? dt : 0.0f;

    // The aim turns the body sideways.
    bool aiming = (rec->flags >> 7) & 1;
    float aim_k = own ? g_aiming.my_aim_k : finite_or(rec->aim_k, 0.0f);
    float a = aiming && aim_k >= 0.0f ? S(fminf(aim_k, 1.0f)) : 0.0f;
    float f = facing - 1.35f * a;

    // Legs toward the travel direction, flipped when walking backwards.
    bool moving = speed > 0.15f;
    int action = rec->action;
    float gait_heading = 0.0f;
    float turn = fminf(9.0f * rdt, 1.0f);
    if (moving) {
        float u = wrap_pi(heading - f);
        if (!st->back && fabsf(u) > 1.95f) st->back = true;
        else if (st->back && fabsf(u) < 1.2f) st->back = false;
        float target = st->back ? clampf(wrap_pi(u + PI_F), -1.05f, 1.05f) : clampf(u, -1.05f, 1.05f);
        st->legs += (target - st->legs) * turn;
        gait_heading = wrap_pi(u - st->legs);
    } else {
        st->back = false;
        st->legs -= st->legs * turn;
    }
    Gait g = {};
    g.phase = phase;
    g.speed = clampf(speed / 4.8f, 0.0f, 1.0f);
    g.run = clampf((speed - 4.8f) / 3.7f, 0.0f, 1.0f);
    g.time = time;
    g.seed = 1.0f;
    g.airborne = !grounded;
    g.lean = st->lean;
    g.heading = gait_heading;
    g.twist = st->legs;
    if (action == 13) {
        g.speed = 0.0f;
        g.run = 0.0f;
        g.heading = 0.0f;
    }
    anim_person(p, &g);

    // Action progress, carried on over the age of the newest snapshot for
    // the own player.
    float x = clampf(finite_or(rec->progress, 0.0f), 0.0f, 1.0f);
    float elapsed = finite_or(rec->elapsed, 0.0f);
    if (own && elapsed > 0.001f) x = fminf(x + cw_snap_age() * x / elapsed, 1.0f);

    // Chop weight and the trunks around.
    bool iron = (rec->flags >> 2) & 1;
    int n = 0;
    float hold = -1.0f, blend = 1.0f;
    if (action == 1) {
        st->chop_k = rise(st->chop_k, 4.0f, rdt);
        st->chop_style = (rec->arg >> 1) & 1;
    } else if (action == 0) {
        st->chop_k = rise(st->chop_k, -4.0f, rdt);
    } else {
        st->chop_k = 0.0f;
        st->standoff = 0.0f;
    }
    if ((action == 0 || action == 1) && rec->hold == 1 && st->chop_k > 0.0f) {
        n = chop_trunks(*pos, st->targets, CHOP_TARGETS);
        if (n > 0) {
            float s = chop_standoff(p, &g, !grounded, st->chop_style, *pos, f, iron, st->targets, n);
            st->standoff += (s - st->standoff) * fminf(10.0f * rdt, 1.0f);
            float k = st->standoff * S(st->chop_k);
            pos->x += k * sinf(facing);
            pos->z += k * cosf(facing);
            anim_person(p, &g);
        } else {
            st->standoff = 0.0f;
        }
    }
    if (action == 0 && st->chop_k > 0.0f) pose_chop(p, 0.0f, st->chop_k, !grounded, st->chop_style);

    // Chop leg stance: kept while standing ready with a tool, else fading.
    if (action == 1) {
        st->chop_legs = st->chop_k;
    } else {
        bool ready = rec->hold == 1 && action == 0 && grounded && !moving;
        if (!ready) st->chop_legs = fminf(fmaxf(st->chop_legs - 4.0f * rdt, 0.0f), st->chop_k);
        if (action == 0 && grounded && st->chop_legs > st->chop_k) pose_chop_legs(p, st->chop_legs, st->chop_style);
    }

    // Mowing sweeps.
    bool focused = own ? cw_focused() : ((rec->flags >> 10) & 1) != 0;
    bool no_target = rec->target >= NET_LOGS;
    bool cutting = action == 13;
    if (rec->hold == 1 && no_target && (cutting || (action == 0 && focused))) st->cut_k = rise(st->cut_k, 6.6666665f, rdt);
    else if (action == 0 || cutting) st->cut_k = rise(st->cut_k, -4.0f, rdt);
    else st->cut_k = 0.0f;
    if (grounded && st->cut_k > 0.0f && (!moving || cutting)) st->cut_legs += 5.0f * rdt;
    else st->cut_legs -= 5.0f * rdt;
    st->cut_legs = clampf(st->cut_legs, 0.0f, st->cut_k);
    float cut_u = 0.0f;
    if (cutting) {
        st->cut_style = rec->arg < 3 ? rec->arg + 2 : 2;
        cut_u = x;
        if (st->cut_last_style > 1 && (st->cut_style != st->cut_last_style || st->cut_last_u - 0.3f > x)) {
            st->cut_prev_style = st->cut_last_style;
            st->cut_prev_u = st->cut_last_u;
            st->cut_fade = 0.22f;
        }
        st->cut_last_style = st->cut_style;
        st->cut_last_u = x;
    } else {
        st->cut_last_style = 0;
        st->cut_style = 2;
        st->cut_fade = 0.0f;
    }
    st->cut_fade = fmaxf(st->cut_fade - rdt, 0.0f);
    float mix = S(st->cut_fade / 0.22f);
    if (st->cut_k > 0.0f) {
        if (st->cut_legs > 0.0f) pose_chop_legs(p, st->cut_legs, 2);
        pose_cut_mix(p, cut_u, st->cut_k, !grounded || (moving && !cutting), st->cut_style, st->cut_prev_style,
                     st->cut_prev_u, mix);
    }

    // Fists up with empty hands.
    if (action == 0 || action == 2) {
        if (rec->hold == 0 && no_target && (action == 2 || focused)) st->guard_k = rise(st->guard_k, 6.6666665f, rdt);
        else if (action == 0 || rec->hold == 0) st->guard_k = rise(st->guard_k, -3.3333333f, rdt);
        else st->guard_k = 0.0f;
    } else {
        st->guard_k = 0.0f;
    }
    pose_guard(p, S(st->guard_k));

    if (rec->hold == 4) pose_torch(p, 1.0f);

    // The action itself.
    bool legs_off = rec->arg & 1;
    if (action == 1) {
        if (n > 0 || (st->chop_style == 1 && !legs_off)) {
            chop_pose_fit(p, &g, x, st->chop_k, legs_off, st->chop_style, *pos, f, iron, st->targets, n, &st->chop_w,
                          rdt, &hold, &blend);
        } else {
            pose_chop(p, x, st->chop_k, legs_off, st->chop_style);
        }
    } else {
        action_pose(p, rec, x);
    }

    // Overlays: a spear held up ready, a log dragged behind, a sway.
    if (rec->hold == 2 && aim_k > 0.0f && !aiming && action != 3 && action != 4) {
        pose_throw(p, 0.55f * aim_k * 0.98f);
        float t2 = own ? time : time + 1.7f * (float)slot;
        float q = (0.6f * sinf(2.1f + 3.7f * t2) + sinf(1.3f * t2 + 0.7f) + 0.3f * sinf(8.1f * t2)) * 0.0325f / 1.9f;
        float r = (0.3f * sinf(2.0f + 9.3f * t2) + sinf(1.7f * t2) + 0.55f * sinf(3.1f * t2 + 1.3f)) * 0.0425f / 1.85f;
        float b = S(fminf(aim_k, 1.0f));
        p->seg[SEG_ARM_R].rot.x += 2.2f * q * b;
        p->seg[SEG_ARM_R].rot.z += 1.6f * r * b;
        p->spear_pitch += 1.2f * q * b;
    }
    if (!no_target && action != 9) {
        float reach = 0.35f;
        SnapLog l;
        if (cw_log_at(rec->target, g_pose_rt, &l) && std::isfinite(l.y))
            reach = atan2f(pos->y + 1.09f - l.y, 2.2f);
        pose_drag(p, phase, clampf(speed / 1.2f, 0.0f, 1.0f), 1.0f, reach);
    }
    if ((rec->flags >> 8) & 1) {
        p->seg[SEG_CHEST].rot.z += 0.09f * sinf(1.4f * time);
        p->seg[SEG_NECK].rot.z = 0.12f * sinf(1.1f * time);
    }

    person_world(p, pos, f);

    // Blade leading the swing, the off hand on the handle, the blow.
    if (rec->hold == 1) {
        if (st->cut_k > st->chop_k) {
            chop_edge_mix(p, st->cut_k, st->cut_style, cut_u, st->cut_prev_style, st->cut_prev_u, mix);
            float grip = S(st->cut_k) * cut_grip(st->cut_style);
            if (grip > 0.0f) chop_grip(p, grip);
        } else {
            chop_edge(p, st->chop_k, st->chop_style, action == 1 ? x : 0.0f, hold, blend);
            if (st->chop_style == 1) chop_grip(p, S(st->chop_k));
        }
    }
    if (action == 1) {
        float u0 = st->last_u;
        if (hold >= 0.0f && u0 < hold && hold <= x && x - u0 < 0.25f) chop_impact(p, iron, st->targets, n, time);
        st->last_u = x;
    } else {
        st->last_u = 0.0f;
    }

    trail_age(slot, time);
    if (rec->hold == 1 && cutting) trail_sample(slot, p, time);

    // The bow: drawn toward the aim, or resting.
    if (rec->hold == 3) {
        float draw;
        Vector3 dir;
        if (own && g_aiming.my_bow_k > 0.0f) {
            draw = scene_own_draw(aim ? aim->draw : 0.0f);
            float fb = facing - 1.35f;
            Vector3 hand = v3(pos->x + 0.2f * cosf(fb), pos->y + 1.42f, pos->z - 0.2f * sinf(fb));
            Vector3 d = v3_sub(g_aiming.bow_target, hand);
            dir = v3_len(d) > 0.5f ? v3_norm(d) : v3(sinf(facing), 0, cosf(facing));
        } else {
            draw = own ? scene_own_draw(aim ? aim->draw : 0.0f) : clampf(finite_or(rec->draw, 0.0f), 0.0f, 1.0f);
            float e = clampf(0.12f - finite_or(rec->pitch, 0.0f), -0.6f, 1.2f);
            dir = v3(sinf(facing) * cosf(e), sinf(e), cosf(facing) * cosf(e));
        }
        float nock = -0.2f - 0.55f * draw - (rec->release > 0.0f ? 0.06f : 0.0f);
        pose_bow(p, a, draw, dir, nock);
    } else {
        pose_bow_rest(p, 0.0f);
    }

    // The hand that holds a tool, weapon or torch closes round it (the bow
    // is held in the left hand).
    if (rec->hold == 1 || rec->hold == 2 || rec->hold == 4) p->grip[1] = 1.0f;
    else if (rec->hold == 3) p->grip[0] = 1.0f;

    if (gear) {
        *gear = scene_gear_of(rec, own, a);
        gear->no_cloak = cloak ? 0 : 1;
        gear->wind = v3(-sinf(facing) * speed, 0, -cosf(facing) * speed);
        if (action == 7 && x > 0.55f) gear->hand_l = (uint8_t)gathered_hand(rec->arg);
    }
}
