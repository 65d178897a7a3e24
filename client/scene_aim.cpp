// Aiming: the own player's aim, bow and focus weights, the wobbling aim
// directions, the bow's straight aim ray, the camera that swings over the
// shoulder and zooms in while aiming, the focus mark, and the dashed
// ballistic line with its end marker that shows where a throw or an arrow
// will go. Presentation only: the server decides what a missile hits.
#include <cmath>

#include "client/cworld.h"
#include "client/models.h"
#include "client/scene_internal.h"
#include "rules/hero.h"

SceneAiming g_aiming;

enum { LINE_POINTS = 600, LINE_DASHES = 140, LANE_SOLIDS = 512 };

// The line's points of the frame being built (file-level: no stack array
// of this size per frame, nothing on the heap).
static Vector3 g_line[LINE_POINTS];

static float aim_clamp01(float v)
{
    if (!(v > 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

static float aim_smooth(float v)
{
    v = aim_clamp01(v);
    return v * v * (3.0f - 2.0f * v);
}

static Vector3 dir_of(float yaw, float pitch)
{
    return v3(sinf(yaw) * cosf(pitch), sinf(pitch), cosf(yaw) * cosf(pitch));
}

// The solids whose footprint comes near a straight lane on the ground: a
// path whose points all lie over the lane can only hit these, so it tests
// them alone instead of every solid of the world.
static Solid g_lane[LANE_SOLIDS];

static bool lane_near(const Solid *s, float ax, float az, float bx, float bz)
{
    float cx = s->box ? s->obb.cx : s->x, cz = s->box ? s->obb.cz : s->z;
    float r = (s->box ? s->obb.rad : s->r) + 0.1f;
    float dx = bx - ax, dz = bz - az, l2 = dx * dx + dz * dz;
    float u = l2 > 1e-12f ? ((cx - ax) * dx + (cz - az) * dz) / l2 : 0.0f;
    u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
    float ex = ax + u * dx - cx, ez = az + u * dz - cz;
    // Written so that NaN anywhere keeps the solid.
    return !(ex * ex + ez * ez > r * r);
}

// The collision view of the lane from a to b (horizontal); the whole view
// when too many solids lie along it.
static CollideView lane_view(Vector3 a, Vector3 b)
{
    const CollideView *v = &W.view;
    int n = 0;
    const World *w = v->world;
    for (int i = 0; w && i < w->n_solids; i++) {
        const Solid *s = &w->solids[i];
        if (v->gone && s->owner >= 0 && v->gone[s->owner]) continue;
        if (!lane_near(s, a.x, a.z, b.x, b.z)) continue;
        if (n == LANE_SOLIDS) return *v;
        g_lane[n++] = *s;
    }
    for (int i = 0; v->extra && i < v->n_extra; i++) {
        if (!lane_near(&v->extra[i], a.x, a.z, b.x, b.z)) continue;
        if (n == LANE_SOLIDS) return *v;
        g_lane[n++] = v->extra[i];
    }
    CollideView lane = {};
    lane.extra = g_lane;
    lane.n_extra = n;
    return lane;
}

static float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

float scene_own_draw(float draw)
{
    // Both ends: a negative or NaN draw is no draw, and a draw past 1
    // would pull the nock behind the archer and speed the arrow past full.
    return aim_clamp01(draw);
}

Vector3 scene_aim_dir(float cam_yaw, float cam_pitch, float sway, float t)
{
    float yaw = 3.1415927f + cam_yaw + (0.6f * sinf(19.3f * t + 1.3f) + sinf(11.7f * t)) * 0.06f * sway;
    float pitch = clampf(0.78f - 0.95f * cam_pitch, -0.2f, 0.75f) +
                  (0.6f * sinf(23.9f * t) + sinf(9.1f * t + 2.1f)) * 0.045f * sway;
    return dir_of(yaw, pitch);
}

Vector3 scene_spear_dir(float cam_yaw, float cam_pitch, float t)
{
    float yaw = 3.1415927f + cam_yaw +
                (0.55f * sinf(3.1f * t + 1.3f) + sinf(1.7f * t) + 0.3f * sinf(9.3f * t + 2.0f)) * 0.0425f / 1.85f;
    float pitch = clampf(0.45f - 0.95f * cam_pitch, -0.25f, 0.6f) +
                  (0.6f * sinf(3.7f * t + 2.1f) + sinf(1.3f * t + 0.7f) + 0.3f * sinf(8.1f * t)) * 0.0325f / 1.9f;
    return dir_of(yaw, pitch);
}

float scene_my_aim_k(void) { return g_aiming.my_aim_k; }
float scene_my_focus_k(void) { return g_aiming.my_focus_k; }
float scene_bow_k(void) { return aim_smooth(g_aiming.my_bow_k); }
SceneAim scene_aim(void) { return g_aiming.aim; }

float scene_focus_mark(Vector3 *point)
{
    if (point) *point = g_aiming.mark;
    return g_aiming.mark_k;
}

// The own player's record in the newest snapshot, or null.
static const SnapPlayer *own_record(const Snap *s)
{
    if (!s) return nullptr;
    for (int i = 0; i < s->n_players && i < NET_PLAYERS; i++)
        if (s->players[i].id == W.me) return &s->players[i];
    return nullptr;
}

// A creature of the newest snapshot at p: a living hare within hare_r
// horizontally whose body lies less than hare_h below p, a villager within
// vil_r with p less than vil_h above its feet, a sheep within sheep_r with
// p less than sheep_h above its feet (sheep_r 0 leaves sheep out).
static bool creature_at(Vector3 p, float hare_r, float hare_h, float vil_r, float vil_h, float sheep_r,
                        float sheep_h)
{
    const Snap *s = cw_latest();
    if (!s) return false;
    for (int i = 0; i < s->n_hares && i < NET_HARES; i++) {
        const SnapHare *h = &s->hares[i];
        float dx = p.x - h->x, dz = p.z - h->z, dy = p.y - h->y;
        if (h->state != 3 && dx * dx + dz * dz <= hare_r * hare_r && dy > -0.1f && dy < hare_h) return true;
    }
    for (int i = 0; i < s->n_villagers && i < NET_VILLAGERS; i++) {
        const SnapVillager *v = &s->villagers[i];
        float dx = p.x - v->x, dz = p.z - v->z, dy = p.y - v->y;
        if (dx * dx + dz * dz <= vil_r * vil_r && dy > -0.1f && dy < vil_h) return true;
    }
    if (sheep_r > 0.0f) {
        for (int i = 0; i < s->n_sheep && i < NET_SHEEP; i++) {
            const SnapSheep *sh = &s->sheep[i];
            float dx = p.x - sh->x, dz = p.z - sh->z, dy = p.y - sh->y;
            if (dx * dx + dz * dz <= sheep_r * sheep_r && dy > -0.1f && dy < sheep_h) return true;
        }
    }
    return false;
}

Vector3 scene_bow_target(void)
{
    Vector3 o = g_aiming.ray_o, d = g_aiming.ray_d;
    float dist = g_aiming.ray_skip;
    if (!(dist >= 0.0f)) dist = 0.0f;
    CollideView lane = lane_view(v3_add(o, v3_scale(d, dist)), v3_add(o, v3_scale(d, 150.0f)));
    for (; dist <= 150.0f; dist += 0.2f) {
        Vector3 p = v3_add(o, v3_scale(d, dist));
        if (p.y <= ground_y(p.x, p.z) || world_missile_hit(&lane, p.x, p.y, p.z) ||
            creature_at(p, 0.35f, 0.5f, 0.4f, 1.9f, 0.6f, 1.0f))
            return p;
    }
    return v3_add(o, v3_scale(d, 150.0f));
}

void aim_weights(const SceneIn *in, float dt)
{
    SceneAiming *a = &g_aiming;
    a->in = *in;
    a->aim = SceneAim{};
    const SnapPlayer *me = own_record(cw_latest());
    int hold = me ? (int)me->hold : (int)HOLD_NONE;
    bool bow = in->aim_weapon == 1 && hold == HOLD_BOW;
    bool spear = in->aim_weapon == 0 && hold == HOLD_SPEAR;
    bool aiming = me && in->aiming && (bow || spear) && me->action != 6;
    if (aiming) a->my_aim_k += dt / (bow ? 0.22f : 0.44f);
    else a->my_aim_k -= dt / 0.18f;
    a->my_aim_k = aim_clamp01(a->my_aim_k);
    if (aiming && bow) a->my_bow_k += 4.0f * dt;
    else a->my_bow_k -= dt / 0.2f;
    a->my_bow_k = aim_clamp01(a->my_bow_k);
    if (me && cw_focused()) a->my_focus_k += dt / 0.22f;
    else a->my_focus_k -= dt / 0.18f;
    a->my_focus_k = aim_clamp01(a->my_focus_k);
    a->my_spear = hold == HOLD_SPEAR;
}

void aim_camera(const SceneIn *in, Vector3 *eye, Vector3 *focus)
{
    SceneAiming *a = &g_aiming;
    float sy = sinf(in->cam_yaw), cy = cosf(in->cam_yaw), sp = sinf(in->cam_pitch), cp = cosf(in->cam_pitch);
    float b = aim_smooth(a->my_bow_k);
    Vector3 f = in->focus;
    // The drawn bow puts the camera over the right shoulder.
    if (b > 0.0f) f = v3_add(f, v3(0.62f * b * cy, 0.28f * b, -0.62f * b * sy));
    float d = in->cam_dist;
    float k = fmaxf(a->my_focus_k, a->my_aim_k);
    d = d + (fminf(d, 6.5f) - d) * aim_smooth(k);
    d = d + (fminf(in->cam_dist, 3.4f) - d) * b;
    if (in->cam_pitch < 0.0f) d *= 1.0f - 0.5f * fminf(-in->cam_pitch / 0.8f, 1.0f);
    Vector3 e = v3_add(f, v3_scale(v3(sy * cp, sp, cy * cp), d));
    float floor_y = ground_y(e.x, e.z) + 0.6f;
    if (e.y < floor_y) e.y = floor_y;
    // The bow's aim ray starts at the eye and skips the stretch up to just
    // past the player, so the archer never stops the ray.
    Vector3 to = v3_sub(f, e);
    float len = v3_len(to);
    a->ray_o = e;
    a->ray_d = len > 1e-6f ? v3_scale(to, 1.0f / len) : v3(0, 0, 0);
    a->ray_skip = len + 0.6f;
    if (a->my_bow_k > 0.0f) a->bow_target = scene_bow_target();
    *eye = e;
    *focus = f;
}

void aim_mark(const SceneIn *in, Vector3 me)
{
    SceneAiming *a = &g_aiming;
    float k = fmaxf(a->my_focus_k, a->my_aim_k);
    Vector3 d;
    if (k >= 0.0f) {
        float sway = 0.0f;
        if (a->my_aim_k > 0.3f) {
            float h = in->aim_held;
            if (h > 3.0f) sway = fminf((h - 3.0f) / 1.2f, 1.0f) * (1.0f + 0.6f * fminf(fmaxf(h - 6.0f, 0.0f) * 0.25f, 1.0f));
        }
        d = scene_aim_dir(in->cam_yaw, in->cam_pitch, sway, in->anim_time);
    } else {
        d = v3(-sinf(in->cam_yaw), 0, -cosf(in->cam_yaw));
    }
    a->mark = v3_add(v3(me.x, me.y + 1.4f, me.z), v3_scale(d, 7.0f));
    a->mark_k = a->my_spear ? 0.0f : aim_smooth(a->my_focus_k) * (1.0f - aim_smooth(a->my_bow_k));
}

static float wrap_pi(float a)
{
    if (!std::isfinite(a)) return 0.0f;
    a = fmodf(a + 3.1415927f, 6.2831853f);
    if (a < 0.0f) a += 6.2831853f;
    return a - 3.1415927f;
}

float aim_facing(const SceneIn *in, float yaw, float speed, float dt)
{
    SceneAiming *a = &g_aiming;
    float k = fmaxf(a->my_aim_k, a->my_focus_k);
    float w = aim_smooth(fminf(k, 1.0f));
    bool press = in->attack && !a->prev_attack;
    a->prev_attack = in->attack != 0;
    float view = in->cam_yaw + 3.1415927f;
    if (press) {
        a->click_face = view;
        a->click_t = 0.3f;
    } else if (a->click_t > 0.0f) {
        a->click_t -= dt;
    }
    if (!(w > 0.0f)) {
        a->my_face = yaw;
        return yaw;
    }
    if (a->my_aim_k <= 0.02f && a->my_focus_k <= 0.02f) a->my_face = yaw;
    // A swing faces where the body turns, a click where the camera looked;
    // aiming or moving squared up faces the view.
    float fast = 1.0f - expf(-22.0f * dt), slow = 1.0f - expf(-14.0f * dt);
    if (cw_pred_cutting()) a->my_face += wrap_pi(yaw - a->my_face) * fast;
    else if (a->click_t > 0.0f) a->my_face += wrap_pi(a->click_face - a->my_face) * fast;
    else if (a->my_aim_k > 0.0f || speed > 0.15f) a->my_face += wrap_pi(view - a->my_face) * slow;
    a->my_face = wrap_pi(a->my_face);
    return yaw + w * wrap_pi(a->my_face - yaw);
}

// The blur of a bow held too long: 0 for the first 3 s, up to 0.3 by
// 4.2 s, then growing again from 6 s to 0.48 at 10 s.
float aim_fade(float held)
{
    float h = held - 3.0f;
    if (!(h > 0.0f)) return 0.0f;
    return (1.0f + 0.6f * fminf(fmaxf(h - 3.0f, 0.0f) * 0.25f, 1.0f)) * fminf(h / 1.2f, 1.0f) * 0.3f;
}

void aim_line(const Person *fig, int hold, float t)
{
    SceneAiming *a = &g_aiming;
    const SceneIn *in = &a->in;
    if (!fig || !in->aiming) return;
    Vector3 start, vel;
    float gravity, tip, fade = 0.0f;
    if (hold == HOLD_SPEAR) {
        if (a->my_aim_k < 0.97f) return;
        start = m4_point(fig->seg[SEG_FOREARM_R].world, v3(0, -0.31f, 0.01f));
        vel = v3_scale(scene_spear_dir(in->cam_yaw, in->cam_pitch, t), 39.0f);
        gravity = 12.0f;
        tip = 1.2f;
    } else if (hold == HOLD_BOW) {
        int arrow = W.content.ids.arrow;
        bool arrows = arrow >= 0 && arrow < CONTENT_MAX_ITEMS && W.totals[arrow] > 0;
        if (a->my_aim_k < 0.6f || !scene_bow_arc_on() || !arrows) return;
        float draw = scene_own_draw(in->draw);
        M4 bow = m4_mul(fig->seg[SEG_FOREARM_L].world,
                        m4_mul(m4_translate(0, -0.31f, 0.03f), m4_compose_q(v3(0, 0, 0), fig->bow_rot, v3(1, 1, 1))));
        start = m4_point(bow, v3(0.016f, 0, 0.39f - 0.212f - 0.55f * draw));
        vel = bow_shot(nullptr, start, a->bow_target, 21.0f + 60.0f * draw, 0.0f);
        gravity = 9.8f;
        tip = 0.39f;
        fade = aim_fade(in->aim_held);
    } else {
        return;
    }
    float speed = v3_len(vel);
    if (!(speed > 1e-4f) || !std::isfinite(start.x + start.y + start.z)) return;

    // Fixed-step flight, each point at the weapon's tip.
    float step = fminf(0.25f / speed, 0.02f);
    // Nothing turns the flight sideways: over the ground it runs straight
    // from the start along the launch heading, at most a step of 0.25 m per
    // point (and the tip's length) far.
    float hl = sqrtf(vel.x * vel.x + vel.z * vel.z);
    float reach = 0.25f * (float)LINE_POINTS + tip + 1.0f;
    Vector3 far = hl > 1e-6f ? v3(start.x + vel.x / hl * reach, 0, start.z + vel.z / hl * reach) : start;
    CollideView lane = lane_view(start, far);
    Vector3 p = start, v = vel;
    bool creature = false;
    int n = 0;
    while (n < LINE_POINTS) {
        float vl = v3_len(v);
        Vector3 pt = vl > 1e-6f ? v3_add(p, v3_scale(v, tip / vl)) : p;
        g_line[n++] = pt;
        if (n >= 4 && (world_missile_hit(&lane, pt.x, pt.y, pt.z) || pt.y - ground_y(pt.x, pt.z) <= 0.02f)) break;
        if (!creature && creature_at(pt, 0.42f, 0.6f, 0.45f, 1.9f, 0.0f, 0.0f)) creature = true;
        Vector3 nv = v3(v.x, v.y - gravity * step, v.z);
        p = v3_add(p, v3_scale(v3_add(v, nv), 0.5f * step));
        v = nv;
    }

    // Dashes along the polyline, starting a little past the weapon.
    float alpha = 0.75f - fade;
    Color dash = creature ? lin_color(hexlin("#ffb0a0"), alpha) : lin_color(v3(1, 1, 1), alpha);
    const uint16_t DF = RF_TRANSPARENT | RF_NOFOG;
    float skip = 0.3f + tip + 0.32f, walked = 0.0f;
    float next_on = skip;  // where the next dash begins
    int dashes = 0;
    bool in_dash = false;
    Vector3 dash_from = g_line[0];
    for (int i = 1; i < n && dashes < LINE_DASHES; i++) {
        Vector3 a0 = g_line[i - 1], a1 = g_line[i];
        float len = v3_dist(a0, a1);
        float s0 = walked, s1 = walked + len;
        // Walk this piece, opening and closing dashes at their marks.
        while (dashes < LINE_DASHES) {
            float mark = in_dash ? next_on + 0.26f : next_on;
            if (mark > s1) break;
            float u = len > 1e-6f ? (mark - s0) / len : 0.0f;
            Vector3 at = v3_lerp(a0, a1, u);
            if (!in_dash) {
                dash_from = at;
                in_dash = true;
            } else {
                seg(m4_identity(), dash_from, at, 0.035f, dash, DF);
                dashes++;
                in_dash = false;
                next_on += 0.26f + 0.32f;
            }
        }
        walked = s1;
    }
    // A dash cut short by the end of the line still shows its part.
    if (in_dash && dashes < LINE_DASHES) {
        seg(m4_identity(), dash_from, g_line[n - 1], 0.035f, dash, DF);
        dashes++;
    }

    Vector3 end = g_line[n - 1];
    float gy = ground_y(end.x, end.z) + 0.04f;
    Color mark = creature ? lin_color(hexlin("#ff5a4a"), 0.7f - fade) : lin_color(v3(1, 1, 1), 0.7f - fade);
    render_item(&M.ring, m4_translate(end.x, gy, end.z), DF, mark);
    render_item(&M.disc, m4_compose(v3(end.x, gy, end.z), v3(0, 0, 0), v3(0.07f, 1, 0.07f)), DF, mark);
    a->aim.valid = true;
    a->aim.hit = creature;
    a->aim.land = end;
    a->aim.dashes = dashes;
}
