// The skinned player body: bones from a posed Person, the cloak springs,
// CPU skinning with flat normals, and the skinned geometry's helpers.
#include "client/pmodel.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rules/dmath.h"
#include "rules/rng.h"

// Turns a posed Person into a CPU-skinned mesh that is rebuilt every frame. pmodel_build poses the
// person at rest, takes bind matrices from drive and fills a SkinGeo in which each vertex gets two
// bones and a blend weight from its weight function. It then merges identical vertices and uploads
// the mesh, and it must run before pmodel_update, which returns early until built is set.
// pmodel_update steps three cloak springs and an eased twist, rebuilds the bones with drive and
// multiplies them by the inverse bind matrices. It skins each distinct vertex once, copies the
// results to every vertex outside the hidden cloak or hair range, recomputes flat normals and
// uploads positions and normals. The shared g_vis generator is reseeded in pmodel_build, so colour
// jitter comes out the same on every build.
PlayerModel g_pm[PM_SLOTS];

static void find_unique(PlayerModel *m);

// Smoothstep clamped to [0,1], with NaN mapped to 0 because the first test fails; for example u =
// 0.5 gives 0.25·2 = 0.5.
static float S(float u) {
    if (!(u > 0.0f)) return 0.0f;
    if (u > 1.0f) return 1.0f;
    return u * u * (3.0f - 2.0f * u);
}
static float clamp01(float v) {
    // The negated test also sends NaN to 0.
    if (!(v > 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

static Quat local_q(const Segment *s) {
    // A segment may carry a quaternion or Euler angles; either way this returns its local
    // rotation.
    return s->use_quat ? s->quat : quat_from_euler_xyz(s->rot.x, s->rot.y, s->rot.z);
}

// ---- bones ----

void drive(const Person *p, const float ca[3], float twist, M4 B[PM_BONES]) {
    const Segment *S_ = p->seg;
    const Vector3 one = v3(1, 1, 1);
    Quat id = quat_identity();
    B[PM_PELVIS] = S_[SEG_PELVIS].world;
    // The belly sits at the chest's local offset but takes only half the chest's local rotation,
    // so the midriff bends halfway between pelvis and chest.
    B[PM_BELLY] = m4_mul(S_[SEG_PELVIS].world, m4_compose_q(S_[SEG_CHEST].pos, quat_slerp(id, local_q(&S_[SEG_CHEST]), 0.5f), one));
    B[PM_CHEST] = S_[SEG_CHEST].world;
    B[PM_NECK] = S_[SEG_NECK].world;
    B[PM_HEAD] = S_[SEG_HEAD].world;
    for (int side = 0; side < 2; side++) {
        const Segment *arm = &S_[side == 0 ? SEG_ARM_L : SEG_ARM_R];
        // The arm's shift from rest, over a 0.145 lever, becomes shrug angles; for example dy =
        // 0.0145 gives az = atan2(0.0145, 0.145) ≈ 0.0997 rad.
        float dy = arm->pos.y - arm->rest_pos.y, dz = arm->pos.z - arm->rest_pos.z;
        float ay = dm_atan2f(dz, 0.145f), az = dm_atan2f(dy, 0.145f);
        // Opposite signs mirror the shrug between the two sides.
        Quat shrug = side == 0 ? quat_from_euler_xyz(0, -ay, az) : quat_from_euler_xyz(0, ay, -az);
        Quat q = quat_mul(shrug, quat_slerp(id, local_q(arm), 0.4f));
        int base = side == 0 ? PM_SHOULDER_L : PM_SHOULDER_R;
        // The shoulder sits at a fixed chest-space offset with x mirrored, and takes the shrug
        // plus 40% of the arm's own rotation.
        B[base] = m4_mul(S_[SEG_CHEST].world, m4_compose_q(v3(side == 0 ? 0.06f : -0.06f, 0.44f, 0), q, one));
        // base+1 and base+2 take the upper arm and forearm; w_arm's f-2 and f-1 offsets must match
        // this bone order.
        B[base + 1] = arm->world;
        B[base + 2] = S_[side == 0 ? SEG_FOREARM_L : SEG_FOREARM_R].world;
    }
    for (int side = 0; side < 2; side++) {
        const Segment *thigh = &S_[side == 0 ? SEG_THIGH_L : SEG_THIGH_R];
        const Segment *shin = &S_[side == 0 ? SEG_SHIN_L : SEG_SHIN_R];
        int base = side == 0 ? PM_THIGH_L : PM_THIGH_R;
        Quat bend = quat_mul(local_q(thigh), local_q(shin));
        // The conjugate of the combined thigh and shin rotation, slerped to 70%, cancels most of
        // the leg's bend so the foot stays near level before its own foot[side] pitch is applied.
        Quat undo = quat_slerp(id, Quat{-bend.x, -bend.y, -bend.z, bend.w}, 0.7f);
        Quat q = quat_mul(undo, quat_from_euler_xyz(p->foot[side], 0, 0));
        B[base] = thigh->world;
        B[base + 1] = shin->world;
        // base+2 is the foot bone, 0.36 below the shin origin; w_leg's s+1 relies on it.
        B[base + 2] = m4_mul(shin->world, m4_compose_q(v3(0, -0.36f, 0), q, one));
    }
    // The cloak is a chain hanging back from the chest, each link below the last and turned about
    // x by its spring angle, with twist about z at the top; zero angles, as used at bind, hang it
    // straight.
    B[PM_CLOAK_TOP] = m4_mul(S_[SEG_CHEST].world, m4_compose(v3(0, 0.47f, -0.12f), v3(ca[0], 0, twist), one));
    B[PM_CLOAK_MID] = m4_mul(B[PM_CLOAK_TOP], m4_compose(v3(0, -0.4f, -0.08f), v3(ca[1], 0, 0), one));
    B[PM_CLOAK_BOTTOM] = m4_mul(B[PM_CLOAK_MID], m4_compose(v3(0, -0.35f, -0.05f), v3(ca[2], 0, 0), one));
    for (int side = 0; side < 2; side++) {
        const M4 &fw = S_[side == 0 ? SEG_FOREARM_L : SEG_FOREARM_R].world;
        // Grip is clamped, so over-gripping never curls past -1.25 rad.
        M4 curl = m4_compose(v3(0, 0, 0), v3(-1.25f * clamp01(p->grip[side]), 0, 0), one);
        // The curl moves the pivot at (0,-0.352,0.012) to the origin, rotates, and moves it back,
        // so the fingers hinge at the knuckle line and not at the elbow.
        M4 m = m4_mul(m4_translate(0, -0.352f, 0.012f), m4_mul(curl, m4_translate(0, 0.352f, -0.012f)));
        B[side == 0 ? PM_FINGERS_L : PM_FINGERS_R] = m4_mul(fw, m);
    }
}

// ---- weights ----

static void set_w(uint8_t *a, uint8_t *b, float *w, int ba, int bb, float wa) {
    *a = (uint8_t)ba;
    *b = (uint8_t)bb;
    *w = clamp01(wa);
}

// In set_w the weight w belongs to the first bone and 1-w to the second. Bands by height: for y =
// 1.025, u = 0.441 and S ≈ 0.412, so the pelvis weight is 0.588 and the belly weight 0.412.
void w_torso(Vector3 p, int, uint8_t *a, uint8_t *b, float *w) {
    float y = p.y, ax = fabsf(p.x);
    if (y <= 0.95f) set_w(a, b, w, PM_PELVIS, PM_BELLY, 1.0f);
    else if (y <= 1.1f) set_w(a, b, w, PM_PELVIS, PM_BELLY, 1.0f - S((y - 0.95f) / 0.17f));
    else if (y <= 1.3f) set_w(a, b, w, PM_BELLY, PM_CHEST, 1.0f - S((y - 1.1f) / 0.2f));
    else if (ax > 0.15f)
        set_w(a, b, w, PM_CHEST, p.x > 0 ? PM_SHOULDER_L : PM_SHOULDER_R, 1.0f - 0.6f * S((ax - 0.15f) / 0.09f));
    else if (y > 1.5f) set_w(a, b, w, PM_CHEST, PM_NECK, 1.0f - S((y - 1.5f) / 0.1f));
    else set_w(a, b, w, PM_CHEST, PM_CHEST, 1.0f);
}

void w_head(Vector3 p, int, uint8_t *a, uint8_t *b, float *w) {
    // Up to 1.56 the neck blends over the chest; above that the head blends over the neck.
    if (p.y <= 1.56f) set_w(a, b, w, PM_CHEST, PM_NECK, 1.0f - S((p.y - 1.5f) / 0.07f));
    else set_w(a, b, w, PM_NECK, PM_HEAD, 1.0f - S((p.y - 1.57f) / 0.06f));
}

void w_arm(Vector3 p, int side, uint8_t *a, uint8_t *b, float *w) {
    // Bones are found by offset from the forearm: f-2 is the shoulder and f-1 the upper arm, as
    // drive lays them out.
    int f = side > 0 ? PM_FOREARM_L : PM_FOREARM_R;
    float y = p.y;
    // The two steps add up to full shoulder weight by y = 1.5; at y = 1.39 the first gives 0.7 and
    // the second 0, so the weight is 0.7 shoulder.
    if (y > 1.28f) set_w(a, b, w, f - 2, f - 1, 0.7f * S((y - 1.28f) / 0.11f) + 0.3f * S((y - 1.43f) / 0.07f));
    else if (y > 1.08f) set_w(a, b, w, f - 1, f, 1.0f - S((1.21f - y) / 0.11f));
    else set_w(a, b, w, f, f, 1.0f);
}

void w_leg(Vector3 p, int side, uint8_t *a, uint8_t *b, float *w) {
    // s-1 is the thigh and s+1 the foot, in drive's thigh, shin, foot order.
    int s = side > 0 ? PM_SHIN_L : PM_SHIN_R;
    float y = p.y;
    // Hip, knee and ankle bands; the knee band is full thigh at y ≥ 0.53 and full shin at y ≤
    // 0.38.
    if (y > 0.78f) set_w(a, b, w, PM_PELVIS, s - 1, 1.0f - S((0.94f - y) / 0.14f));
    else if (y > 0.3f) set_w(a, b, w, s - 1, s, 1.0f - S((0.53f - y) / 0.15f));
    else set_w(a, b, w, s, s + 1, 1.0f - S((0.13f - y) / 0.06f));
}

void w_shin(Vector3 p, int side, uint8_t *a, uint8_t *b, float *w) {
    int s = side > 0 ? PM_SHIN_L : PM_SHIN_R;
    // Like w_leg's ankle band alone, for shin pieces that never reach the hip or knee.
    set_w(a, b, w, s, s + 1, 1.0f - S((0.13f - p.y) / 0.06f));
}

void w_cowl(Vector3 p, int, uint8_t *a, uint8_t *b, float *w) {
    float y = p.y, ax = fabsf(p.x);
    int d = p.x > 0 ? PM_SHOULDER_L : PM_SHOULDER_R;
    // Near the neck the chest keeps at least 40%, since the blend is capped at 0.6.
    if (y > 1.56f) set_w(a, b, w, PM_CHEST, PM_NECK, 1.0f - 0.6f * S((y - 1.56f) / 0.06f));
    else if (ax > 0.26f)
        set_w(a, b, w, d, d + 1, y > 1.46f ? 1.0f : 1.0f - S((1.46f - y) / 0.1f) * 0.6f * S((ax - 0.26f) / 0.05f));
    else if (ax > 0.17f) set_w(a, b, w, PM_CHEST, d, 1.0f - S((ax - 0.17f) / 0.09f));
    else set_w(a, b, w, PM_CHEST, PM_CHEST, 1.0f);
}

void w_cloak(Vector3 p, int, uint8_t *a, uint8_t *b, float *w) {
    float y = p.y;
    // Overlapping bands let each cloak link hand over to the next, so the chain bends without
    // creases.
    if (y > 1.3f) set_w(a, b, w, PM_CHEST, PM_CLOAK_TOP, 1.0f - S((1.46f - y) / 0.14f));
    else if (y > 1.0f) set_w(a, b, w, PM_CLOAK_TOP, PM_CLOAK_MID, 1.0f - S((1.22f - y) / 0.2f));
    else if (y > 0.62f) set_w(a, b, w, PM_CLOAK_MID, PM_CLOAK_BOTTOM, 1.0f - S((0.88f - y) / 0.22f));
    else set_w(a, b, w, PM_CLOAK_BOTTOM, PM_CLOAK_BOTTOM, 1.0f);
}

void w_hand(Vector3, int side, uint8_t *a, uint8_t *b, float *w) {
    int f = side > 0 ? PM_FOREARM_L : PM_FOREARM_R;
    // Hands ride their forearm rigidly.
    set_w(a, b, w, f, f, 1.0f);
}

void w_fingers(Vector3, int side, uint8_t *a, uint8_t *b, float *w) {
    int f = side > 0 ? PM_FINGERS_L : PM_FINGERS_R;
    // Fingers ride only their curl bone from drive.
    set_w(a, b, w, f, f, 1.0f);
}

// The robe skirt follows the pelvis along its middle and each thigh toward
// its side, so the two halves part without tearing at the seams.
void w_skirt(Vector3 p, int, uint8_t *a, uint8_t *b, float *w) {
    int t = p.x > 0 ? PM_THIGH_L : PM_THIGH_R;
    // For example, at y = 0.67 and |x| = 0.1 both steps are 1, giving 0.15 pelvis and 0.85 thigh;
    // at x = 0 the vertex stays on the pelvis.
    float down = S((0.97f - p.y) / 0.3f), out = S(fabsf(p.x) / 0.1f);
    set_w(a, b, w, PM_PELVIS, t, 1.0f - 0.85f * down * out);
}

// ---- skinned geometry ----

static void sg_reserve(SkinGeo *s, int add) {
    int need = s->count + add;
    // Capacity starts at 4096, or at 8192 doubled until it fits if more is needed at once, and
    // doubles after that; for example, 5000 vertices into an empty buffer gives 8192.
    if (need <= s->cap) return;
    int cap = s->cap;
    if (cap == 0) {
        cap = 4096;
        if (need > cap) {
            cap = 8192;
            while (cap < need) cap *= 2;
        }
    } else {
        while (cap < need) cap *= 2;
    }
    // Bytes per vertex: 12 for position, 3 for colour, 2 for the bone pair and 4 for the weight.
    float *pos = (float *)realloc(s->pos, (size_t)cap * 12);
    uint8_t *rgb = (uint8_t *)realloc(s->rgb, (size_t)cap * 3);
    uint8_t *bp = (uint8_t *)realloc(s->bone_pair, (size_t)cap * 2);
    float *wt = (float *)realloc(s->weight, (size_t)cap * 4);
    if (!pos || !rgb || !bp || !wt) {
        fprintf(stderr, "pmodel: out of memory growing to %d vertices\n", cap);
        abort();
    }
    // Fields are updated only after all four reallocations succeed.
    s->pos = pos, s->rgb = rgb, s->bone_pair = bp, s->weight = wt, s->cap = cap;
}

void sg_add(SkinGeo *s, Geo *g, WeightFn fn, int side) {
    // The weight function sees each rest position with the caller's side, and g is freed
    // afterwards, so sg_add takes ownership of it.
    sg_reserve(s, g->count);
    for (int v = 0; v < g->count; v++) {
        int o = s->count + v;
        Vector3 p = v3(g->pos[v * 3], g->pos[v * 3 + 1], g->pos[v * 3 + 2]);
        memcpy(s->pos + o * 3, g->pos + v * 3, 12);
        memcpy(s->rgb + o * 3, g->rgb + v * 3, 3);
        fn(p, side, &s->bone_pair[o * 2], &s->bone_pair[o * 2 + 1], &s->weight[o]);
    }
    s->count += g->count;
    geo_free(g);
}

void sg_free(SkinGeo *s) {
    free(s->pos);
    free(s->rgb);
    free(s->bone_pair);
    free(s->weight);
    // Zeroing leaves an empty SkinGeo that sg_add can grow again.
    memset(s, 0, sizeof *s);
}

// Ring layout: r[0] height, r[1] half-width, r[2] front depth (cos > 0), r[3] back depth, r[4] and
// r[5] centre x and z, and r[6] the shape. Sine and cosine are raised to 2/r[6], so r[6] = 2 gives
// an ellipse and larger values a squarer outline. Theta = π/2 gives (r4 + r1, r0, r5).
Vector3 ring_pt(const float r[7], float theta) {
    float s, c;
    dm_sincosf(theta, &s, &c);
    float p = r[6] > 0.0f ? 2.0f / r[6] : 1.0f;
    float as = fabsf(s), ac = fabsf(c);
    float ps = as > 0.0f ? dm_powf(as, p) : 0.0f, pc = ac > 0.0f ? dm_powf(ac, p) : 0.0f;
    float x = r[4] + (s < 0 ? -ps : ps) * r[1];
    float z = r[5] + (c > 0 ? r[2] : -r[3]) * pc;
    return v3(x, r[0], z);
}

void colour(Geo *g, int from, Vector3 rgb, float jitter) {
    // Starts at the triangle that holds index from, giving all three of its vertices one colour
    // scaled by 1 + (2r-1)·jitter, with r taken from g_vis.
    for (int t = from / 3; t * 3 < g->count; t++) {
        float f = 1.0f + (2.0f * rng_float(&g_vis) - 1.0f) * jitter;
        uint8_t c[3] = {(uint8_t)lin_to_srgb8(f * rgb.x), (uint8_t)lin_to_srgb8(f * rgb.y),
                        (uint8_t)lin_to_srgb8(f * rgb.z)};
        for (int k = 0; k < 3; k++) memcpy(g->rgb + (t * 3 + k) * 3, c, 3);
    }
}

void tone_by_light(Geo *g, Vector3 rgb, float jitter) {
    for (int t = 0; t * 3 < g->count; t++) {
        const float *q = g->pos + t * 9;
        Vector3 n = v3_cross(v3(q[3] - q[0], q[4] - q[1], q[5] - q[2]), v3(q[6] - q[0], q[7] - q[1], q[8] - q[2]));
        float l = v3_len(n);
        // Brightness follows the face normal's y: 1.12 facing straight up, 0.72 straight down and
        // 0.82 sideways; degenerate faces keep 0.82.
        float f = 0.82f;
        if (l >= 1e-12f) {
            float ny = n.y / l;
            f = 0.82f + 0.3f * (ny > 0 ? ny : 0.0f) - 0.1f * (ny < 0 ? -ny : 0.0f);
        }
        f *= 1.0f + (2.0f * rng_float(&g_vis) - 1.0f) * jitter;
        uint8_t c[3] = {(uint8_t)lin_to_srgb8(f * rgb.x), (uint8_t)lin_to_srgb8(f * rgb.y),
                        (uint8_t)lin_to_srgb8(f * rgb.z)};
        for (int k = 0; k < 3; k++) memcpy(g->rgb + (t * 3 + k) * 3, c, 3);
    }
}

void tri_away(Geo *g, Vector3 a, Vector3 b, Vector3 c, Vector3 centre) {
    Vector3 n = v3_cross(v3_sub(b, a), v3_sub(c, a));
    Vector3 mid = v3_scale(v3_add(v3_add(a, b), c), 1.0f / 3.0f);
    // The winding is picked so the normal points from centre toward the centroid; a zero dot
    // product keeps a, b, c.
    if (v3_dot(n, v3_sub(mid, centre)) >= 0.0f) geo_tri(g, a, b, c);
    else geo_tri(g, a, c, b);
}

// Edge key of two positions quantised to 1/20000 m, the same either way round.
static uint64_t qcoord(float v) { return (uint64_t)(int64_t)lroundf(v * 20000.0f) & 0x1fffffu; }
static uint64_t qpoint(const float *p) { return qcoord(p[0]) | qcoord(p[1]) << 21 | qcoord(p[2]) << 42; }

// uses counts the triangle sides that share the key pair, and zero marks an empty slot.
struct EdgeSlot {
    uint64_t a, b;
    int32_t uses;
};

void thicken(Geo *g, const Vector3 *centre, float thickness) {
    int n = g->count, tris = n / 3;
    if (tris == 0) return;
    // Inner twins, reversed and darker.
    Geo in = {};
    for (int t = 0; t < tris; t++) {
        Vector3 q[3];
        for (int k = 0; k < 3; k++) {
            const float *p = g->pos + (t * 3 + k) * 3;
            Vector3 v = v3(p[0], p[1], p[2]);
            // With centre given, vertices move toward the x-parallel axis through its y and z;
            // without it, toward the vertical axis at their own height.
            Vector3 c = centre ? v3(0, centre->y, centre->z) : v3(0, v.y, 0);
            Vector3 d = v3_sub(c, v);
            float len = v3_len(d);
            // The step is capped at half the distance: len 0.1 with thickness 0.08 moves 0.05.
            float step = 0.5f * len < thickness ? 0.5f * len : thickness;
            q[k] = len > 1e-12f ? v3_add(v, v3_scale(d, step / len)) : v;
        }
        // The reversed order makes the inner copy face inward; it is 70% as bright.
        uint8_t *rgb = geo_tri(&in, q[0], q[2], q[1]);
        const uint8_t *src = g->rgb + t * 9;
        static const int order[3] = {0, 2, 1};
        for (int k = 0; k < 3; k++)
            for (int ch = 0; ch < 3; ch++) rgb[k * 3 + ch] = (uint8_t)((float)src[order[k] * 3 + ch] * 0.7f);
    }
    // Open edges: used by exactly one triangle.
    int slots = 16;
    while (slots < n * 2) slots *= 2;
    EdgeSlot *tab = (EdgeSlot *)calloc((size_t)slots, sizeof(EdgeSlot));
    if (!tab) {
        fprintf(stderr, "pmodel: out of memory thickening\n");
        abort();
    }
    auto find = [&](uint64_t a, uint64_t b) {
        // Sorting the pair makes a→b and b→a one key.
        if (a > b) {
            uint64_t t = a;
            a = b, b = t;
        }
        uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full);
        int i = (int)(h >> 20) & (slots - 1);
        while (tab[i].uses && !(tab[i].a == a && tab[i].b == b)) i = (i + 1) & (slots - 1);
        tab[i].a = a, tab[i].b = b;
        return &tab[i];
    };
    // The first pass counts every triangle side; only after all of them are counted can the second
    // pass tell which edges are open.
    for (int v = 0; v < n; v++) {
        int t = v / 3, k = v % 3, w = t * 3 + (k + 1) % 3;
        find(qpoint(g->pos + v * 3), qpoint(g->pos + w * 3))->uses++;
    }
    for (int v = 0; v < n; v++) {
        // w is the next vertex of the same triangle, so a→b follows its winding.
        int t = v / 3, k = v % 3, w = t * 3 + (k + 1) % 3;
        if (find(qpoint(g->pos + v * 3), qpoint(g->pos + w * 3))->uses != 1) continue;
        Vector3 a = v3(g->pos[v * 3], g->pos[v * 3 + 1], g->pos[v * 3 + 2]);
        Vector3 b = v3(g->pos[w * 3], g->pos[w * 3 + 1], g->pos[w * 3 + 2]);
        // The inner twin of outer vertex j sits at inner triangle t, slot order[j].
        static const int slot_of[3] = {0, 2, 1};
        // Walls are appended to in after every inner triangle, so t*3 still indexes inner triangle
        // t.
        const float *ia = in.pos + (t * 3 + slot_of[k]) * 3, *ib = in.pos + (t * 3 + slot_of[(k + 1) % 3]) * 3;
        Vector3 A = v3(ia[0], ia[1], ia[2]), Bv = v3(ib[0], ib[1], ib[2]);
        const uint8_t *c = g->rgb + v * 3;
        // Outer edge a->b runs along the outer triangle's winding; the wall
        // b, a, A / b, A, B faces outward across the open edge.
        uint8_t *r1 = geo_tri(&in, b, a, A);
        uint8_t *r2 = geo_tri(&in, b, A, Bv);
        // Walls take 85% of the first edge vertex's colour.
        for (int j = 0; j < 9; j++) r1[j] = r2[j] = (uint8_t)((float)c[j % 3] * 0.85f);
    }
    free(tab);
    // g ends up with the outer triangles, then the inner ones, then the walls.
    geo_append(g, &in);
    geo_free(&in);
}

// ---- build, update, free ----

// Inverse of rotation x uniform scale + translation; a collapsed matrix
// (column 0 shorter than 1e-6) is inverted as if unscaled.
static M4 invert_uniform(M4 m) {
    // Column 0's squared length s² scales the transpose, so for scale 2 the transpose is
    // multiplied by 0.25, giving the inverse of 2R.
    float sq = m.m[0] * m.m[0] + m.m[1] * m.m[1] + m.m[2] * m.m[2];
    float r = sq >= 1e-12f ? 1.0f / sq : 1.0f;
    M4 o = {};
    for (int c = 0; c < 3; c++)
        for (int row = 0; row < 3; row++) o.m[4 * c + row] = r * m.m[4 * row + c];
    // The translation is turned by the inverted 3×3 part and negated.
    Vector3 t = m4_dir(o, v3(m.m[12], m.m[13], m.m[14]));
    o.m[12] = -t.x, o.m[13] = -t.y, o.m[14] = -t.z, o.m[15] = 1.0f;
    return o;
}

void pmodel_build(PlayerModel *m, Person *p) {
    memset(m, 0, sizeof *m);
    // Reseeding makes the colour jitter in the build functions repeat on every build.
    rng_seed(&g_vis, (int32_t)0x5eed1234);
    p->stance = 0.08f;
    p->tool_pitch_rest = 0.45f;
    p->tool_roll_rest = 3.14159265f;
    person_rest(p);
    Vector3 origin = v3(0, 0, 0);
    person_world(p, &origin, 0.0f);
    float zero[3] = {0, 0, 0};
    M4 bind[PM_BONES], unit[PM_BONES];
    // The bind pose uses zero cloak angles and twist, matching the rest pose set just above.
    drive(p, zero, 0.0f, bind);
    // Dividing out the person's scale builds the geometry at unit size; a scale of zero or less
    // counts as 1.
    float s = p->scale > 0.0f ? p->scale : 1.0f;
    M4 unscale = m4_compose(v3(0, 0, 0), v3(0, 0, 0), v3(1.0f / s, 1.0f / s, 1.0f / s));
    for (int i = 0; i < PM_BONES; i++) {
        unit[i] = m4_mul(unscale, bind[i]);
        m->inv_bind[i] = invert_uniform(unit[i]);
    }

    SkinGeo sg = {};
    build_legs(&sg, unit);
    build_body(&sg, unit);
    build_arms(&sg, unit);
    // The cloak and hair ranges are recorded so pmodel_update can hide one of them.
    m->cloak_begin = sg.count;
    build_cloak(&sg, unit);
    m->cloak_end = sg.count;
    m->cloak_on = true;
    build_head(&sg, unit);
    m->hair_begin = sg.count;
    build_shaggy(&sg);
    m->hair_end = sg.count;

    int n = sg.count;
    m->count = n;
    // rest, bone_pair and weight take over sg's arrays without copying, so sg is not freed; only
    // its colours go to the mesh as RGBA with opaque alpha.
    m->rest = sg.pos;
    m->bone_pair = sg.bone_pair;
    m->weight = sg.weight;
    Mesh *mesh = &m->mesh;
    mesh->vertexCount = n;
    mesh->triangleCount = n / 3;
    mesh->vertices = (float *)MemAlloc((unsigned)n * 12);
    mesh->normals = (float *)MemAlloc((unsigned)n * 12);
    mesh->colors = (unsigned char *)MemAlloc((unsigned)n * 4);
    if (!mesh->vertices || !mesh->normals || !mesh->colors) {
        fprintf(stderr, "pmodel: out of memory making a mesh of %d vertices\n", n);
        abort();
    }
    memcpy(mesh->vertices, sg.pos, (size_t)n * 12);
    for (int v = 0; v < n; v++) {
        memcpy(mesh->colors + v * 4, sg.rgb + v * 3, 3);
        mesh->colors[v * 4 + 3] = 255;
    }
    free(sg.rgb);
    // find_unique must run before the first pmodel_update, which uses unique and slot.
    find_unique(m);
    // The mesh is uploaded as dynamic, which UpdateMeshBuffer needs for its per-frame writes.
    UploadMesh(mesh, true);
    m->built = true;
    // The first frame starts from the bind pose with proper normals.
    pmodel_update(m, p, 0.0f);
}

// Four floats handled as one value; the compiler maps it onto the
// machine's vector registers (plain arithmetic, no contraction).
typedef float F4 __attribute__((vector_size(16)));

// Skins the distinct vertices: p = B r + w (A r - B r), with each bone's
// columns as four-float values; a vertex bound to one bone takes one product.
static void skin_unique(PlayerModel *m, const F4 (*cols)[4]) {
    const float *rest = m->rest;
    const uint8_t *pair = m->bone_pair;
    const float *weight = m->weight;
    for (int u = 0; u < m->unique_count; u++) {
        // u indexes distinct records and v is the first vertex that had them.
        int v = m->unique[u];
        const float *r = rest + v * 3;
        float x = r[0], y = r[1], z = r[2];
        const F4 *A = cols[pair[v * 2]];
        // A[3] is the translation column, whose fourth lane is 0 in the caller; the memcpy keeps
        // only x, y, z.
        F4 p = A[0] * x + A[1] * y + A[2] * z + A[3];
        float w = weight[v];
        // A weight of exactly 1 skips the second bone's product.
        if (w != 1.0f) {
            const F4 *B = cols[pair[v * 2 + 1]];
            F4 q = B[0] * x + B[1] * y + B[2] * z + B[3];
            p = q + (p - q) * w;
        }
        memcpy(m->skinned + u * 3, &p, 12);
    }
}

// Every vertex of [from, to) takes its distinct vertex's position.
static void spread(PlayerModel *m, int from, int to) {
    float *out = m->mesh.vertices;
    const int32_t *slot = m->slot;
    const float *sk = m->skinned;
    // slot maps each vertex to its distinct record's skinned position.
    for (int v = from; v < to; v++) memcpy(out + v * 3, sk + slot[v] * 3, 12);
}

// Finds the distinct (position, bones, weight) records of the vertices.
static void find_unique(PlayerModel *m) {
    int n = m->count, cap = 16;
    while (cap < n * 2) cap *= 2;
    int32_t *table = (int32_t *)malloc((size_t)cap * 4);
    // Size at least 1 keeps malloc from being asked for zero bytes.
    m->unique = (int32_t *)malloc((size_t)(n > 0 ? n : 1) * 4);
    m->slot = (int32_t *)malloc((size_t)(n > 0 ? n : 1) * 4);
    if (!table || !m->unique || !m->slot) {
        fprintf(stderr, "pmodel: out of memory indexing %d vertices\n", n);
        abort();
    }
    // All 0xff bytes make every entry -1, which marks an empty slot.
    memset(table, 0xff, (size_t)cap * 4);
    auto same = [&](int a, int b) {
        // Comparison is bytewise, so 0.0 and -0.0 stay separate while equal bit patterns merge.
        return memcmp(m->rest + a * 3, m->rest + b * 3, 12) == 0 && m->bone_pair[a * 2] == m->bone_pair[b * 2] &&
               m->bone_pair[a * 2 + 1] == m->bone_pair[b * 2 + 1] && memcmp(m->weight + a, m->weight + b, 4) == 0;
    };
    int count = 0;
    for (int v = 0; v < n; v++) {
        uint64_t h = 0xcbf29ce484222325ull;
        const unsigned char *bytes[3] = {(const unsigned char *)(m->rest + v * 3), m->bone_pair + v * 2,
                                         (const unsigned char *)(m->weight + v)};
        const int len[3] = {12, 2, 4};
        for (int k = 0; k < 3; k++)
            for (int i = 0; i < len[k]; i++) h = (h ^ bytes[k][i]) * 0x100000001b3ull;
        int at = (int)(h >> 17) & (cap - 1);
        while (table[at] >= 0 && !same(m->unique[table[at]], v)) at = (at + 1) & (cap - 1);
        if (table[at] < 0) {
            table[at] = count;
            m->unique[count++] = v;
        }
        // Duplicates reuse the first record's index, so count ≤ n.
        m->slot[v] = table[at];
    }
    free(table);
    m->unique_count = count;
    m->skinned = (float *)malloc((size_t)(count > 0 ? count : 1) * 12);
    if (!m->skinned) {
        fprintf(stderr, "pmodel: out of memory indexing %d vertices\n", n);
        abort();
    }
}

// One normal per triangle of [from, to) (both multiples of 3), unnormalised
// when shorter than 1e-20.
static void flat_normals(const float *pos, float *nrm, int from, int to) {
    for (int t = from; t < to; t += 3) {
        const float *a = pos + t * 3, *b = a + 3, *c = a + 6;
        float e1x = b[0] - a[0], e1y = b[1] - a[1], e1z = b[2] - a[2];
        float e2x = c[0] - a[0], e2y = c[1] - a[1], e2z = c[2] - a[2];
        float nx = e1y * e2z - e1z * e2y, ny = e1z * e2x - e1x * e2z, nz = e1x * e2y - e1y * e2x;
        float l = sqrtf(nx * nx + ny * ny + nz * nz);
        // Each of the three vertices of a triangle gets the same normal.
        float inv = l >= 1e-20f ? 1.0f / l : 1.0f;
        nx *= inv, ny *= inv, nz *= inv;
        float *n = nrm + t * 3;
        n[0] = n[3] = n[6] = nx;
        n[1] = n[4] = n[7] = ny;
        n[2] = n[5] = n[8] = nz;
    }
}

void pmodel_update(PlayerModel *m, const Person *p, float dt) {
    if (!m->built) return;
    // A negative or NaN dt becomes 0, and dt is capped at 0.05 s so long frames cannot throw the
    // springs.
    if (!(dt > 0.0f)) dt = 0.0f;
    if (dt > 0.05f) dt = 0.05f;
    const Segment *S_ = p->seg;
    const M4 &cw = S_[SEG_CHEST].world;
    // Pitch and roll are read from the chest matrix's second row, normalised: z over y for pitch
    // and -x over y for roll.
    Vector3 up = v3_norm(v3(cw.m[1], cw.m[5], cw.m[9]));
    float pitch = dm_atan2f(up.z, up.y), roll = dm_atan2f(-up.x, up.y);
    float t0 = S_[SEG_BACK].rot.x - 0.05f - 0.6f * S_[SEG_CHEST].rot.x;
    if (!(t0 > 0.0f)) t0 = 0.0f;
    float st = S_[SEG_THIGH_L].rot.x > S_[SEG_THIGH_R].rot.x ? S_[SEG_THIGH_L].rot.x : S_[SEG_THIGH_R].rot.x;
    if (!(st > 0.0f)) st = 0.0f;
    // The top link follows chest pitch, floored at -0.02, plus back lean t0; the lower links add
    // the higher thigh lift st. A level, still pose gives targets {0.04, 0, 0}.
    float target[3] = {(pitch > -0.02f ? pitch : -0.02f) + 0.04f + 0.5f * t0, 0.25f * st + 0.35f * t0,
                       0.2f * st + 0.3f * t0};
    // Each C equals 1.1·√K (1.1·√70 ≈ 9.203), which is 0.55 of critical damping.
    static const float K[3] = {70.0f, 45.0f, 30.0f}, C[3] = {9.20326f, 7.379025f, 6.024949f};
    for (int i = 0; i < 3; i++) {
        // Velocity is updated first and the angle uses the new velocity.
        float v = m->cloak_vel[i] + ((target[i] - m->cloak_angle[i]) * K[i] - C[i] * m->cloak_vel[i]) * dt;
        float a = m->cloak_angle[i] + v * dt;
        // Non-finite input must not stick in the springs.
        if (!(a == a) || !(v == v)) a = 0.0f, v = 0.0f;
        // Angles stay within [-0.6, 1.4] rad.
        if (a < -0.6f) a = -0.6f;
        if (a > 1.4f) a = 1.4f;
        m->cloak_vel[i] = v;
        m->cloak_angle[i] = a;
    }
    // The twist eases at rate 8/s; capping k at 1 lands on the target instead of overshooting. For
    // example dt = 0.05 gives k = 0.4.
    float k = 8.0f * dt < 1.0f ? 8.0f * dt : 1.0f;
    float tw = m->cloak_twist + (roll + S_[SEG_BACK].rot.z - m->cloak_twist) * k;
    m->cloak_twist = tw == tw ? tw : 0.0f;
    drive(p, m->cloak_angle, m->cloak_twist, m->bone);
    M4 skin[PM_BONES];
    // Bone times inverse bind carries unit-scale rest positions to the current pose.
    for (int i = 0; i < PM_BONES; i++) skin[i] = m4_mul(m->bone[i], m->inv_bind[i]);

    float *out = m->mesh.vertices, *nrm = m->mesh.normals;
    // With the cloak on the hair is hidden; otherwise the cloak is hidden.
    int hb = m->cloak_on ? m->hair_begin : m->cloak_begin, he = m->cloak_on ? m->hair_end : m->cloak_end;
    // The hidden range collapses to the origin with zero normals.
    memset(out + hb * 3, 0, (size_t)(he - hb) * 12);
    memset(nrm + hb * 3, 0, (size_t)(he - hb) * 12);
    F4 cols[PM_BONES][4];
    for (int i = 0; i < PM_BONES; i++)
        for (int c = 0; c < 4; c++) cols[i][c] = F4{skin[i].m[4 * c], skin[i].m[4 * c + 1], skin[i].m[4 * c + 2], 0.0f};
    // Every distinct vertex is skinned, but the spread calls below skip the hidden range.
    skin_unique(m, cols);
    spread(m, 0, hb);
    spread(m, he, m->count);
    flat_normals(out, nrm, 0, hb);
    flat_normals(out, nrm, he, m->count);
    // Sizes are in bytes, 12 per vertex.
    UpdateMeshBuffer(&m->mesh, MESH_BUF_POSITIONS, out, m->count * 12, 0);
    UpdateMeshBuffer(&m->mesh, MESH_BUF_NORMALS, nrm, m->count * 12, 0);
}

void pmodel_free(PlayerModel *m) {
    // The memset at the end clears built, so a second call returns at once.
    if (!m->built) return;
    UnloadMesh(&m->mesh);
    free(m->rest);
    free(m->bone_pair);
    free(m->weight);
    free(m->unique);
    free(m->slot);
    free(m->skinned);
    memset(m, 0, sizeof *m);
}
