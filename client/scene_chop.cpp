// The chop contact fit: the trunks and logs around a chopping player, how
// deep the axe sinks into them, the swing phase at which the blade first
// touches, the swing held at that phase, and how far the body should step
// so that the blade meets the trunk where the swing wants it.
//
// The probes re-pose the caller's Person many times and leave it in an
// undefined pose; the caller poses it again afterwards.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "client/cworld.h"
#include "client/models.h"
#include "client/scene_internal.h"
#include "rules/world.h"

// Axe test points in the tool frame (x = 0): height y, distance z along the
// handle, and the margin a point may bite into the wood (negative: kept that
// far clear of it).
struct AxePoint {
    float y, z, margin;
};
static const AxePoint AXE_PTS_COMMON[7] = {
    {0, 0.14f, -0.026f}, {0, 0.24f, -0.026f}, {0, 0.34f, -0.026f}, {0, 0.44f, -0.026f},
    {0, 0.55f, -0.03f},  {0, 0.63f, -0.03f},  {-0.06f, 0.55f, -0.025f},
};
static const AxePoint AXE_PTS_STONE[4] = {
    {0.08f, 0.55f, 0}, {0.177f, 0.55f, 0.035f}, {0.165f, 0.605f, 0.035f}, {0.165f, 0.495f, 0.035f},
};
static const AxePoint AXE_PTS_IRON[6] = {
    {0.13f, 0.55f, 0},         {0.12f, 0.47f, 0},         {0.236f, 0.6f, 0.045f},
    {0.237f, 0.54f, 0.045f}, {0.214f, 0.46f, 0.045f}, {0.16f, 0.39f, 0.03f},
};

static const float NO_WOOD = -1e9f;
// Targets smaller than this (a sapling regrowing from nothing) are no wood.
static const float MIN_SCALE = 1e-3f;
// Fall timer span during which a felled tree is still tipping over.
static const float FALL_TIME = 1.3f;

static float frac01(float phase)
{
    float f = phase - floorf(phase);
    return f >= 0.0f && f < 1.0f ? f : 0.0f;
}

static Quat conj(Quat q) { return Quat{-q.x, -q.y, -q.z, q.w}; }

static Quat turn_about(Vector3 axis, float angle)
{
    if (v3_len(axis) < 1e-6f) return quat_identity();
    return quat_axis_angle(v3_norm(axis), angle);
}

// Depth from the trunk profile of a species at a local point (unit scale),
// or NO_WOOD off the profile. A height that is not finite is off it.
static float bole_depth(int species, float lx, float ly, float lz)
{
    if (!std::isfinite(lx) || !std::isfinite(ly) || !std::isfinite(lz)) return NO_WOOD;
    float cx, cz, r;
    if (!bole_at_height(species, ly, &cx, &cz, &r)) return NO_WOOD;
    float ex = lx - cx, ez = lz - cz;
    return r - sqrtf(ex * ex + ez * ez);
}

float wood_pen(const ChopTarget *t, float x, float y, float z)
{
    float dx = x - t->x, dy = y - t->y, dz = z - t->z;
    if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(dz)) return NO_WOOD;
    if (t->type == CHOP_LOG) {
        float reach = t->length + 1.0f;
        if (!(fabsf(dx) <= reach && fabsf(dz) <= reach)) return NO_WOOD;
        Vector3 l = quat_rotate(conj(t->rot), v3(dx, dy, dz));
        if (!(fabsf(l.z) <= t->length * 0.5f)) return NO_WOOD;
        return 0.9f * t->radius - sqrtf(l.x * l.x + l.y * l.y);
    }
    float sc = t->scale;
    if (!(sc >= MIN_SCALE) || !std::isfinite(sc)) return NO_WOOD;
    if (t->type == CHOP_FELLED) {
        if (!(fabsf(dx) <= 14.0f * sc && fabsf(dz) <= 14.0f * sc)) return NO_WOOD;
        Vector3 l = quat_rotate(conj(t->rot), v3(dx / sc, dy / sc, dz / sc));
        float d = bole_depth(t->species, l.x, l.y, l.z);
        return d == NO_WOOD ? NO_WOOD : d * sc;
    }
    float s = sinf(t->yaw), c = cosf(t->yaw);
    float lx = (c * dx - s * dz) / sc, lz = (s * dx + c * dz) / sc;
    float d = bole_depth(t->species, lx, dy / sc, lz);
    return d == NO_WOOD ? NO_WOOD : d * sc;
}

// The back ease of a regrowing tree: 0 at r = 0, overshooting before 1.
static float regrow_ease(float r)
{
    if (!(r < 1.0f)) return 1.0f;
    if (!(r > 0.0f)) r = 0.0f;
    float u = r - 1.0f;
    return 1.0f + 2.70158f * u * u * u + 1.70158f * u * u;
}

// Horizontal distance from (px, pz) to the segment a-b.
static float seg_dist_xz(float px, float pz, float ax, float az, float bx, float bz)
{
    float ex = bx - ax, ez = bz - az, l2 = ex * ex + ez * ez;
    float t = l2 > 1e-12f ? ((px - ax) * ex + (pz - az) * ez) / l2 : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    float qx = ax + ex * t - px, qz = az + ez * t - pz;
    return sqrtf(qx * qx + qz * qz);
}

int chop_trunks(Vector3 centre, ChopTarget *out, int cap)
{
    if (!out || cap <= 0 || !std::isfinite(centre.x) || !std::isfinite(centre.z)) return 0;
    const World *w = &W.world;
    int n = 0;
    for (int i = 0; i < w->n_trees && i < WORLD_MAX_TREES && n < cap; i++) {
        const Tree *t = &w->trees[i];
        if (t->trunk < 0 || (W.gone[i] & TREE_FELLED)) continue;
        float dx = t->x - centre.x, dz = t->z - centre.z;
        if (fabsf(dx) > 3.2f || fabsf(dz) > 3.2f || dx * dx + dz * dz > 10.24f) continue;
        float scale = t->scale * regrow_ease(W.regrow[i]);
        if (!(scale >= MIN_SCALE)) continue;  // a sapling at nothing has no trunk yet
        ChopTarget *c = &out[n++];
        *c = ChopTarget{};
        c->x = t->x, c->y = t->y, c->z = t->z;
        c->yaw = t->yaw;
        c->scale = scale;
        c->species = t->kind < TREE_SPECIES ? t->kind : 0;
        c->type = CHOP_STANDING;
    }
    for (int i = 0; i < NET_LOGS && n < cap; i++) {
        if (!W.logs_on[i]) continue;
        const Log *l = &W.logs[i];
        if (l->kind == LOG_TRUNK) {
            if (l->tree >= w->n_trees) continue;
            float ft = W.fall_t[l->tree];
            if (ft >= 0.0f && ft < FALL_TIME) continue;  // still tipping over
            const Tree *t = &w->trees[l->tree];
            if (!(t->scale >= MIN_SCALE)) continue;
            float ex = t->x + l->fall_x * l->length, ez = t->z + l->fall_z * l->length;
            if (!(seg_dist_xz(centre.x, centre.z, t->x, t->z, ex, ez) <= 3.5f)) continue;
            ChopTarget *c = &out[n++];
            *c = ChopTarget{};
            c->x = t->x, c->y = t->y, c->z = t->z;
            c->yaw = t->yaw;
            c->scale = t->scale;
            c->species = t->kind < TREE_SPECIES ? t->kind : 0;
            c->type = CHOP_FELLED;
            c->rot = quat_mul(turn_about(v3(l->fall_z, 0, -l->fall_x), 1.5236726f),
                              quat_axis_angle(v3(0, 1, 0), t->yaw));
            continue;
        }
        if (l->kind != LOG_FREE && l->kind != LOG_CUTTING && l->kind != LOG_FREE_B) continue;
        Vector3 p = v3(l->x, l->y, l->z);
        Quat q = l->rot;
        SnapLog moving;
        if ((l->kind == LOG_FREE || l->kind == LOG_FREE_B) && cw_log_at(l->id, g_pose_rt, &moving)) {
            p = v3(moving.x, moving.y, moving.z);
            q = moving.rot;
        }
        q = quat_norm(q);
        float len = l->length;
        if (l->kind == LOG_CUTTING && l->pieces_all != 0) len *= (float)l->pieces_left / (float)l->pieces_all;
        if (!std::isfinite(len) || !std::isfinite(p.x) || !std::isfinite(p.z)) continue;
        Vector3 axis = quat_rotate(q, v3(0, 0, len * 0.5f));
        if (!(seg_dist_xz(centre.x, centre.z, p.x - axis.x, p.z - axis.z, p.x + axis.x, p.z + axis.z) <= 3.2f))
            continue;
        ChopTarget *c = &out[n++];
        *c = ChopTarget{};
        c->x = p.x, c->y = p.y, c->z = p.z;
        c->type = CHOP_LOG;
        c->rot = q;
        c->radius = l->radius;
        c->length = len;
    }
    return n;
}

// The deepest wood value of any target at a world point (no margin).
static float deepest(const ChopTarget *targets, int n, Vector3 p)
{
    float best = NO_WOOD;
    for (int k = 0; k < n; k++) {
        float d = wood_pen(&targets[k], p.x, p.y, p.z);
        if (d > best) best = d;
    }
    return best;
}

float axe_depth(const Person *p, bool iron, const ChopTarget *targets, int n, bool ground)
{
    M4 tool = chop_tool_frame(p, true);
    const AxePoint *head = iron ? AXE_PTS_IRON : AXE_PTS_STONE;
    int nhead = iron ? 6 : 4;
    float best = -1.0f;
    for (int k = 0; k < 7 + nhead; k++) {
        const AxePoint *a = k < 7 ? &AXE_PTS_COMMON[k] : &head[k - 7];
        Vector3 P = m4_point(tool, v3(0, a->y, a->z));
        float d = deepest(targets, n, P) - a->margin;
        if (d > best) best = d;
        if (ground) {
            float g = ground_y(P.x, P.z) - P.y - a->margin;
            if (g > best) best = g;
        }
    }
    return best;
}

// One probe of the free swing at phase u, posed where the player stands.
static float probe_swing(Person *p, const Gait *g, float u, float w, bool legs_off, int style, Vector3 pos, float yaw,
                         bool iron, const ChopTarget *t, int n)
{
    anim_person(p, g);
    pose_chop(p, u, w, legs_off, style);
    person_world(p, &pos, yaw);
    chop_edge(p, w, style, u, -1.0f, 1.0f);
    return axe_depth(p, iron, t, n, style == 1 && !legs_off);
}

float chop_hold(Person *p, const Gait *g, float w, bool legs_off, int style, Vector3 pos, float yaw, bool iron,
                const ChopTarget *t, int n)
{
    if (n <= 0 && style != 1) return -1.0f;
    if (probe_swing(p, g, 0.5f, w, legs_off, style, pos, yaw, iron, t, n) > 0.0f) return -1.0f;
    float clear = 0.5f;
    for (int i = 1; i <= 9; i++) {
        float u = 0.5f + (float)i * 0.18f / 9.0f;
        if (probe_swing(p, g, u, w, legs_off, style, pos, yaw, iron, t, n) > 0.0f) {
            float lo = clear, hi = u;
            for (int k = 0; k < 7; k++) {
                float mid = 0.5f * (lo + hi);
                if (probe_swing(p, g, mid, w, legs_off, style, pos, yaw, iron, t, n) > 0.0f) hi = mid;
                else lo = mid;
            }
            return lo;
        }
        clear = u;
    }
    return -1.0f;
}

// One probe of the swing held at the contact phase h with blend b.
static float probe_held(Person *p, const Gait *g, float phase, float w, bool legs_off, int style, Vector3 pos,
                        float yaw, bool iron, const ChopTarget *t, int n, float h, float b)
{
    anim_person(p, g);
    pose_chop_held(p, phase, w, legs_off, style, h, b);
    person_world(p, &pos, yaw);
    chop_edge(p, w, style, phase, h, b);
    return axe_depth(p, iron, t, n, style == 1 && !legs_off);
}

void chop_pose_fit(Person *p, const Gait *g, float phase, float w, bool legs_off, int style, Vector3 pos, float yaw,
                   bool iron, const ChopTarget *t, int n, float *memory, float dt, float *hold_out, float *blend_out)
{
    float h = chop_hold(p, g, w, legs_off, style, pos, yaw, iron, t, n);
    float b = 1.0f;
    if (h >= 0.0f) {
        float f = frac01(phase);
        if (f < 0.4f || (f > 0.68f && f >= h)) {
            for (int i = 1; i <= 8; i++) {
                float bi = (float)i / 8.0f;
                if (probe_held(p, g, phase, w, legs_off, style, pos, yaw, iron, t, n, h, bi) > 0.0f) {
                    float lo = (float)(i - 1) / 8.0f, hi = bi;
                    for (int k = 0; k < 5; k++) {
                        float mid = 0.5f * (lo + hi);
                        if (probe_held(p, g, phase, w, legs_off, style, pos, yaw, iron, t, n, h, mid) > 0.0f) hi = mid;
                        else lo = mid;
                    }
                    b = lo;
                    break;
                }
            }
        }
    }
    if (memory) {
        // The blend may rise by at most 4 per second but drops at once; a
        // memory that is not a number starts over from the found blend.
        float m = *memory;
        if (std::isfinite(m)) {
            float up = m + 4.0f * (dt > 0.0f ? dt : 0.0f);
            if (up < b) b = up;
        }
        if (b < 0.0f) b = 0.0f;
        *memory = b;
    }
    anim_person(p, g);
    pose_chop_held(p, phase, w, legs_off, style, h, b);
    if (hold_out) *hold_out = h;
    if (blend_out) *blend_out = b;
}

// CHOP_DEBUG is looked up once per process for each of the two messages.
static bool chop_debug(int which)
{
    static int state[2] = {-1, -1};
    if (state[which] < 0) state[which] = getenv("CHOP_DEBUG") ? 1 : 0;
    return state[which] == 1;
}

// The blade edge point in the tool frame.
static Vector3 blade_edge(bool iron) { return iron ? v3(0, 0.237f, 0.54f) : v3(0, 0.177f, 0.55f); }

// The blade edge in the person's own frame at phase u of a style, posed at
// the origin facing +z with full weight.
static Vector3 blade_at(Person *p, const Gait *g, float u, bool legs_off, int style, bool iron)
{
    Vector3 origin = v3(0, 0, 0);
    anim_person(p, g);
    pose_chop(p, u, 1.0f, legs_off, style);
    person_world(p, &origin, 0.0f);
    chop_edge(p, 1.0f, style, u, -1.0f, 1.0f);
    return m4_point(chop_tool_frame(p, true), blade_edge(iron));
}

enum { DOWN_SAMPLES = 28, DOWN_SHIFTS = 14, SIDE_SAMPLES = 19 };

float chop_standoff(Person *p, const Gait *g, bool legs_off, int style, Vector3 pos, float yaw, bool iron,
                    const ChopTarget *t, int n)
{
    if (!std::isfinite(pos.x) || !std::isfinite(pos.y) || !std::isfinite(pos.z) || !std::isfinite(yaw)) return 0.0f;
    float sy = sinf(yaw), cy = cosf(yaw);
    if (style == 1) {
        Vector3 B[DOWN_SAMPLES];
        for (int i = 0; i < DOWN_SAMPLES; i++)
            B[i] = blade_at(p, g, 0.5f + (float)i * 0.18f / (float)(DOWN_SAMPLES - 1), legs_off, 1, iron);
        float best = 0.0f, best_score = 1e9f;
        for (int k = -DOWN_SHIFTS; k <= DOWN_SHIFTS; k++) {
            float s = (float)k * 0.35f / (float)DOWN_SHIFTS;
            for (int i = 0; i < DOWN_SAMPLES; i++) {
                float lx = B[i].x, lz = B[i].z + s;
                Vector3 w = v3(pos.x + lx * cy + lz * sy, pos.y + B[i].y, pos.z - lx * sy + lz * cy);
                if (!(deepest(t, n, w) > 0.015f)) continue;
                float u = 0.5f + (float)i * 0.18f / (float)(DOWN_SAMPLES - 1);
                float score = fabsf(u - 0.6f) + 0.02f * fabsf(s);
                if (score < best_score) best_score = score, best = s;
                break;
            }
        }
        if (chop_debug(0)) printf("standoff (down): %+.2f\n", best);
        return best;
    }
    // The side chop's geometry: the nearest standing trunk ahead.
    const ChopTarget *tree = nullptr;
    float nearest = 1e30f;
    for (int k = 0; k < n; k++) {
        if (t[k].type != CHOP_STANDING || !(t[k].scale >= MIN_SCALE)) continue;
        float dx = t[k].x - pos.x, dz = t[k].z - pos.z;
        float fwd = dx * sy + dz * cy, side = dx * cy - dz * sy;
        if (!(fwd > 0.2f && fwd > fabsf(side))) continue;
        float d = dx * dx + dz * dz;
        if (d < nearest) nearest = d, tree = &t[k];
    }
    if (!tree) return 0.0f;
    float sc = tree->scale;
    float cx, cz, r;
    float h1 = (pos.y + 1.0f - tree->y) / sc;
    if (!std::isfinite(h1) || !bole_at_height(tree->species, h1, &cx, &cz, &r)) return 0.0f;
    float ts = sinf(tree->yaw), tc = cosf(tree->yaw);
    float wx = tree->x + (cx * tc + cz * ts) * sc - pos.x, wz = tree->z + (-cx * ts + cz * tc) * sc - pos.z;
    float c = wx * cy - wz * sy;     // sideways, + to the player's left
    float bole = wx * sy + wz * cy;  // forward
    Vector3 prev = v3(0, 0, 0);
    int hit = -1;
    Vector3 cur = v3(0, 0, 0);
    for (int j = 0; j < SIDE_SAMPLES; j++) {
        cur = blade_at(p, g, 0.5f + (float)j * 0.01f, legs_off, 0, iron);
        if (j > 0 && cur.z > 0.3f && prev.z > 0.3f && (prev.x - c) * (cur.x - c) <= 0.0f) {
            hit = j;
            break;
        }
        prev = cur;
    }
    if (hit < 0) return 0.0f;
    float k = (c - prev.x) / (cur.x - prev.x + 0.000001f);
    float h = prev.z + k * (cur.z - prev.z);
    float blade_y = pos.y + prev.y + k * (cur.y - prev.y);
    float hr = (blade_y - tree->y) / sc;
    if (!std::isfinite(hr) || !bole_at_height(tree->species, hr, nullptr, nullptr, &r)) return 0.0f;
    float wants = r * sc + h - 0.03f;  // the blade bites 3 cm into the bark
    if (chop_debug(1))
        printf("standoff: crosses at u %.2f, %.2f ahead; bole %.2f, wants %.2f\n", 0.5f + (float)hit * 0.01f, h, bole,
               wants);
    float s = bole - wants;
    if (!std::isfinite(s)) return 0.0f;
    return s < -0.35f ? -0.35f : (s > 0.35f ? 0.35f : s);
}
