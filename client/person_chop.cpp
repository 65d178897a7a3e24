// Chopping choreography: five keyframed swing styles interpolated with a
// Catmull-Rom spline over uneven key times, the impact hold, the stepping
// and lunging legs, the blade-leading tool roll and the off hand on the
// handle. The per-style axe-head direction tables are built once per
// process from the first person that needs them.
#include <cmath>
#include <cstring>

#include "client/person.h"
#include "rules/dmath.h"

// Poses a person for an axe swing and turns the axe blade along it. chop_keys samples one of five
// keyframe tables at a phase. apply_chop blends that key onto the segments with a smoothed weight
// and adds crouch, lunge and stepping. pose_chop_held and pose_cut_mix build the key first, adding
// an impact hold or a cross-fade to a second style. For the blade, chop_dir_build samples the
// axe-head path of a scratch copy posed at full weight and fills a per-style table of swing
// directions in static arrays. chop_edge and chop_edge_mix build a missing table on first use,
// then turn tool_roll toward it. chop_grip puts the left hand on the handle. chop_tool_frame reads
// the right forearm's world matrix, so edge and grip use the world pose last computed.
static const float PI_F = 3.14159265f;
static const float TWO_PI_F = 6.2831855f;

// Each style holds a key count, ascending key times in [0, 1) and one row of channel values per
// time. The spline wraps from the last key back to the first at phase 1. apply_chop reads the
// channels this way: 0 chest and head yaw, 1 pelvis yaw, 2 chest pitch, 3 chest z, 4 and 5 body x
// and y, 6 to 8 right arm, 9 to 11 left arm, 12 tool pitch. Row 0 at time 0 is also the stance
// pose_chop_legs uses.
const ChopStyle CHOP_KEYS[CHOP_STYLES] = {
    {7,
     {0, 0.2f, 0.4f, 0.5f, 0.6f, 0.68f, 0.84f},
     {{-0.3f, -0.1f, 0.22f, 0, 0, -0.14f, -0.85f, 0.18f, -0.75f, -0.75f, -0.3f, -0.75f, 1.05f},
      {-0.8f, -0.25f, 0.18f, 0.05f, -0.015f, -0.13f, -1.05f, -0.3f, -1.3f, -1.0f, -0.4f, -0.5f, 0.75f},
      {-1.2f, -0.38f, 0.12f, 0.1f, -0.025f, -0.12f, -1.2f, -0.65f, -1.65f, -1.2f, -0.5f, -0.3f, 0.55f},
      {-1.25f, -0.36f, 0.14f, 0.1f, -0.025f, -0.12f, -1.22f, -0.68f, -1.7f, -1.22f, -0.48f, -0.3f, 0.5f},
      {0, 0.3f, 0.36f, -0.08f, 0.02f, -0.16f, -1.35f, 0.35f, -0.15f, -0.55f, 0.05f, -0.95f, 1.45f},
      {0.12f, 0.34f, 0.38f, -0.1f, 0.0225f, -0.16f, -1.3f, 0.38f, -0.2f, -0.5f, 0.05f, -1.0f, 1.45f},
      {-0.12f, 0.05f, 0.28f, -0.03f, 0.01f, -0.15f, -1.05f, 0.28f, -0.55f, -0.65f, -0.15f, -0.85f, 1.2f}}},
    {7,
     {0, 0.2f, 0.4f, 0.5f, 0.6f, 0.68f, 0.84f},
     {{-0.1f, -0.04f, 0.35f, 0, 0, -0.14f, -1.0f, 0.3f, -0.6f, -0.9f, -0.3f, -0.6f, 1.9f},
      {-0.14f, -0.08f, 0.1f, 0.02f, -0.01f, -0.13f, -2.0f, 0.22f, -1.2f, -2.0f, -0.22f, -1.2f, 1.5f},
      {-0.16f, -0.1f, -0.12f, 0.03f, -0.015f, -0.12f, -2.85f, 0.15f, -0.9f, -2.85f, -0.15f, -0.9f, 1.3f},
      {-0.16f, -0.1f, -0.14f, 0.03f, -0.015f, -0.12f, -2.9f, 0.15f, -0.95f, -2.9f, -0.15f, -0.95f, 1.25f},
      {-0.06f, 0, 0.62f, 0, 0.015f, -0.17f, -1.25f, 0.3f, -0.05f, -1.2f, -0.3f, -0.05f, 1.35f},
      {-0.05f, 0, 0.65f, 0, 0.0175f, -0.17f, -1.2f, 0.3f, -0.08f, -1.15f, -0.3f, -0.08f, 1.35f},
      {-0.08f, -0.03f, 0.45f, 0, 0.005f, -0.15f, -1.1f, 0.32f, -0.4f, -1.0f, -0.32f, -0.4f, 1.6f}}},
    {8,
     {0, 0.24f, 0.4f, 0.5f, 0.6f, 0.72f, 0.84f, 0.93f},
     {{-0.2f, -0.08f, 0.12f, 0, 0, -0.08f, -0.8f, 0.22f, -1.4f, -0.85f, -0.22f, -1.45f, 0.75f},
      {-0.95f, -0.36f, 0.1f, 0.05f, -0.016f, -0.1f, -1.1f, -0.38f, -1.4f, -1.15f, 0.3f, -1.3f, 0.7f},
      {-1.28f, -0.48f, 0.08f, 0.08f, -0.024f, -0.11f, -1.22f, -0.66f, -1.62f, -1.3f, 0.4f, -1.2f, 0.5f},
      {0.1f, 0.22f, 0.24f, -0.03f, 0.02f, -0.15f, -1.45f, 0.35f, -0.2f, -1.45f, -0.3f, -0.25f, 1.5f},
      {0.95f, 0.5f, 0.26f, -0.06f, 0.026f, -0.15f, -1.3f, 0.8f, -0.55f, -1.2f, 0.05f, -0.8f, 1.4f},
      {1.0f, 0.52f, 0.25f, -0.06f, 0.025f, -0.14f, -1.25f, 0.82f, -0.75f, -1.15f, 0.08f, -1.0f, 1.25f},
      {0.5f, 0.28f, 0.2f, -0.03f, 0.015f, -0.12f, -1.0f, 0.55f, -1.15f, -1.0f, -0.08f, -1.3f, 0.95f},
      {0, 0, 0.14f, 0, 0.004f, -0.09f, -0.82f, 0.3f, -1.35f, -0.86f, -0.2f, -1.42f, 0.8f}}},
    {8,
     {0, 0.24f, 0.4f, 0.5f, 0.6f, 0.72f, 0.84f, 0.93f},
     {{-0.2f, -0.08f, 0.12f, 0, 0, -0.08f, -0.8f, 0.22f, -1.4f, -0.85f, -0.22f, -1.45f, 0.75f},
      {0.85f, 0.38f, 0.05f, -0.08f, 0.018f, -0.1f, -1.9f, 0.75f, -1.35f, -1.75f, 0.2f, -1.15f, 1.0f},
      {1.05f, 0.45f, 0.02f, -0.1f, 0.022f, -0.1f, -2.05f, 0.8f, -1.3f, -1.9f, 0.25f, -1.05f, 1.05f},
      {-0.3f, -0.18f, 0.28f, 0.08f, -0.02f, -0.15f, -1.3f, -0.15f, -0.2f, -1.25f, -0.5f, -0.25f, 1.5f},
      {-0.95f, -0.42f, 0.32f, 0.12f, -0.026f, -0.15f, -0.85f, -0.45f, -0.4f, -0.8f, -0.75f, -0.55f, 1.4f},
      {-1.0f, -0.44f, 0.31f, 0.12f, -0.025f, -0.14f, -0.8f, -0.42f, -0.6f, -0.78f, -0.72f, -0.75f, 1.25f},
      {-0.6f, -0.28f, 0.22f, 0.06f, -0.015f, -0.12f, -0.8f, -0.1f, -1.0f, -0.82f, -0.48f, -1.15f, 0.95f},
      {-0.25f, -0.1f, 0.14f, 0.01f, -0.004f, -0.09f, -0.8f, 0.17f, -1.35f, -0.85f, -0.26f, -1.42f, 0.8f}}},
    {8,
     {0, 0.3f, 0.48f, 0.56f, 0.62f, 0.72f, 0.84f, 0.93f},
     {{-0.2f, -0.08f, 0.12f, 0, 0, -0.08f, -0.8f, 0.22f, -1.4f, -0.85f, -0.22f, -1.45f, 0.75f},
      {-0.12f, -0.06f, 0.02f, 0.02f, -0.01f, -0.05f, -2.2f, 0.22f, -1.3f, -2.2f, -0.22f, -1.3f, 1.3f},
      {-0.14f, -0.08f, -0.18f, 0.03f, -0.015f, -0.035f, -2.95f, 0.15f, -1.0f, -2.95f, -0.15f, -1.0f, 1.15f},
      {-0.14f, -0.08f, -0.2f, 0.03f, -0.015f, -0.04f, -3.0f, 0.15f, -1.05f, -3.0f, -0.15f, -1.05f, 1.1f},
      {-0.05f, 0, 0.38f, 0, 0.015f, -0.19f, -1.75f, 0.3f, -0.08f, -1.7f, -0.3f, -0.08f, 0.75f},
      {-0.04f, 0, 0.45f, 0, 0.0175f, -0.23f, -1.45f, 0.3f, -0.1f, -1.4f, -0.3f, -0.1f, 0.95f},
      {-0.1f, -0.03f, 0.32f, 0, 0.01f, -0.15f, -1.1f, 0.26f, -0.8f, -1.1f, -0.26f, -0.95f, 0.9f},
      {-0.18f, -0.07f, 0.18f, 0, 0.003f, -0.1f, -0.85f, 0.23f, -1.25f, -0.88f, -0.23f, -1.35f, 0.78f}}},
};

// Body-lean breakpoints of the overhead lunge (style 4); entries 1-6 are used.
static const float LUNGE_W[8] = {0, -0.75f, -1.0f, -1.0f, 1.0f, 1.0f, 0.35f, 0};

// Direction tables: scratch of chop_dir_build and the smoothed rows.
static Vector3 g_head[CHOP_PATH], g_vel[CHOP_PATH], g_signed[CHOP_PATH];
// Speed of each path sample, the length of its central-difference velocity.
static float g_speed[CHOP_PATH];
// Smoothed unit swing direction per style and sample, read by chop_dir.
static Vector3 g_chop_dir[CHOP_STYLES][CHOP_PATH];
// Set by chop_dir_build; nothing in this file clears it, so each style's table is built once.
static bool g_chop_dir_ok[CHOP_STYLES];

static float S(float u) {
    if (!(u > 0.0f)) return 0.0f;
    if (u > 1.0f) return 1.0f;
    return u * u * (3.0f - 2.0f * u);
}
static float maxf(float a, float b) { return a > b ? a : b; }
// Moves *c a fraction w of the way to t: w = 0 leaves it, w = 1 sets it to t.
static void blend(float *c, float t, float w) { *c += (t - *c) * w; }

// Styles outside 0..4, negative ones too, fall back to style 0.
static int style_of(int style) { return style >= 0 && style < CHOP_STYLES ? style : 0; }

// Phase folded into [0, 1); a non-finite phase counts as 0.
static float wrap01(float phase) {
    // A non-finite phase makes u NaN, which fails both tests. A tiny negative phase can round u up
    // to exactly 1, which also falls back to 0.
    float u = phase - floorf(phase);
    return u >= 0.0f && u < 1.0f ? u : 0.0f;
}

// Catmull-Rom over uneven times, written as cubic Hermite. Each tangent is the chord across its
// neighbouring keys, divided by their time span and scaled to this segment's length dt. Example:
// style 0 at u = 0.45 lands on segment i = 2 (t0 = 0.4, t1 = 0.5, tm = 0.2, t2 = 0.6). For channel
// 0, m0 = (-1.25 + 0.8) / 0.3 * 0.1 = -0.15 and m1 = (0 + 1.2) / 0.2 * 0.1 = 0.6. At s = 0.5 the
// output is -0.6 - 0.01875 - 0.625 - 0.075 = -1.31875.
void chop_keys(int style, float phase, float out[CHOP_CHANNELS]) {
    const ChopStyle *cs = &CHOP_KEYS[style_of(style)];
    int n = cs->count;
    float u = wrap01(phase);
    // Searches down for the last key at or before u. Key 0 is at time 0, so i ends at 0 if nothing
    // later matches.
    int i = n - 1;
    while (i > 0 && !(cs->times[i] <= u)) i--;
    // Extends the times periodically so neighbours past either end stay ordered. Index -1 maps to
    // the last time minus 1, and index n + k maps to times[k] + 1. For the last segment, t1 is
    // therefore 1.0.
    auto time_at = [&](int j) {
        if (j < 0) return cs->times[n - 1] - 1.0f;
        return cs->times[j % n] + (float)(j / n);
    };
    const float *P0 = cs->keys[(i + n - 1) % n], *P1 = cs->keys[i];
    const float *P2 = cs->keys[(i + 1) % n], *P3 = cs->keys[(i + 2) % n];
    float tm = time_at(i - 1), t0 = time_at(i), t1 = time_at(i + 1), t2 = time_at(i + 2);
    float dt = t1 - t0;
    // s runs 0..1 across the segment, because u lies in [t0, t1).
    float s = (u - t0) / dt;
    float s2 = s * s, s3 = s2 * s;
    float h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = 3 * s2 - 2 * s3, h11 = s3 - s2;
    for (int c = 0; c < CHOP_CHANNELS; c++) {
        float m0 = (P2[c] - P0[c]) / (t1 - tm) * dt;
        float m1 = (P3[c] - P1[c]) / (t2 - t0) * dt;
        out[c] = P1[c] * h00 + m0 * h10 + P2[c] * h01 + m1 * h11;
    }
}

// Step-in weight for the cutting styles 2 and 3; every other style gives 0. The weight is 0 before
// 0.28, rises smoothly to 1 at 0.56, holds until 0.68, falls back to 0 by 0.9 and stays 0 after.
// Example: f = 0.42 gives S(0.5) = 0.5.
float cut_step(int style, float phase) {
    style = style_of(style);
    if (style != 2 && style != 3) return 0.0f;
    float f = wrap01(phase);
    if (f < 0.28f) return 0.0f;
    if (f < 0.56f) return S((f - 0.28f) / 0.28f);
    if (f < 0.68f) return 1.0f;
    if (f < 0.9f) return 1.0f - S((f - 0.68f) / 0.22f);
    return 0.0f;
}

// 1 for styles 2 to 4 and 0 for the others. An out-of-range style maps to 0 first and so gives 0.
float cut_grip(int style) {
    style = style_of(style);
    return style >= 2 ? 1.0f : 0.0f;
}

// Crouch depth b scales with how far key[5] drops the body: key[5] = -0.17 gives b = 1, bending
// the thighs toward -0.62 and the shins toward 0.92. The last two thigh turns are added after the
// z blends, so the body's sideways shift key[4] shows on top of the blended spread. foot[] is
// scaled by 1 - w, so at w = 1 both become 0.
void chop_legs(Person *p, const float key[CHOP_CHANNELS], float w) {
    Segment *g = p->seg;
    float b = -key[5] / 0.17f;
    blend(&g[SEG_BODY].pos.x, key[4], w);
    blend(&g[SEG_BODY].pos.y, key[5], w);
    blend(&g[SEG_THIGH_L].rot.x, -0.62f * b, w);
    blend(&g[SEG_THIGH_L].rot.y, 0.25f, w);
    blend(&g[SEG_SHIN_L].rot.x, 0.92f * b, w);
    blend(&g[SEG_SHIN_L].rot.z, -0.2f, w);
    blend(&g[SEG_THIGH_R].rot.x, -0.62f * b, w);
    blend(&g[SEG_THIGH_R].rot.y, -0.25f, w);
    blend(&g[SEG_SHIN_R].rot.x, 0.92f * b, w);
    blend(&g[SEG_SHIN_R].rot.z, 0.2f, w);
    blend(&g[SEG_THIGH_L].rot.z, 0.3f, w);
    blend(&g[SEG_THIGH_R].rot.z, -0.3f, w);
    g[SEG_THIGH_L].rot.z -= 1.5f * key[4] * w;
    g[SEG_THIGH_R].rot.z -= 1.5f * key[4] * w;
    p->foot[0] *= 1.0f - w;
    p->foot[1] *= 1.0f - w;
}

// Blends the legs to the stance of key time 0, with w eased through S. A weight of 0 or NaN
// returns before any change.
void pose_chop_legs(Person *p, float w, int style) {
    float W = S(w);
    if (!(W > 0.0f)) return;
    float key[CHOP_CHANNELS];
    chop_keys(style, 0.0f, key);
    chop_legs(p, key, W);
}

// The lunge's body-lean curve at phase f (style 4).
static float lunge_curve(float f) {
    static const float AT[8] = {0, 0.32f, 0.5f, 0.56f, 0.62f, 0.72f, 0.86f, 1.0f};
    float from[7] = {0, LUNGE_W[1], LUNGE_W[2], LUNGE_W[3], LUNGE_W[4], LUNGE_W[5], LUNGE_W[6]};
    float to[7] = {LUNGE_W[1], LUNGE_W[2], LUNGE_W[3], LUNGE_W[4], LUNGE_W[5], LUNGE_W[6], 0};
    for (int k = 0; k < 7; k++) {
        if (f <= AT[k + 1] || k == 6) return from[k] + (to[k] - from[k]) * S((f - AT[k]) / (AT[k + 1] - AT[k]));
    }
    return 0.0f;
}

// Legs, lunge, key blend and stepping: what pose_chop_held and
// pose_cut_mix share once the key and step weight are known.
static void apply_chop(Person *p, const float key[CHOP_CHANNELS], float f, float w, bool legs_off, int extras,
                       float step, bool step_as_2) {
    Segment *g = p->seg;
    // All blending uses the eased weight, so w near 0 or 1 moves the pose slowly.
    float W = S(w);
    float lunge_chest = 0.0f;
    if (!legs_off) {
        chop_legs(p, key, W);
        if (extras == 4) {
            float L = lunge_curve(f) * W;
            lunge_chest = 0.06f * L;
            g[SEG_PELVIS].rot.x += 0.16f * L;
            g[SEG_BODY].pos.z += 0.08f * L;
            // L is lunge_curve scaled by W, so it carries W already. The plain 0.2 W and 0.15 W
            // terms are a lunge stance held for the whole swing.
            g[SEG_THIGH_L].rot.x += 0.08f * L / 0.9f - 0.2f * W;
            g[SEG_SHIN_L].rot.x += 0.1f * W;
            g[SEG_THIGH_R].rot.x += 0.15f * W + 0.08f * L / 0.9f;
            g[SEG_THIGH_R].rot.y -= 0.18f * maxf(L, 0.0f) * W;
        }
    }
    // The pelvis target is key[1] + twist and the chest's is key[0] - key[1] - twist, so the two
    // yaw targets sum to key[0].
    float tw = p->twist;
    blend(&g[SEG_PELVIS].rot.y, key[1] + tw, W);
    blend(&g[SEG_CHEST].rot.x, key[2], W);
    // Added after the blend, so the lunge lean isn't weakened by W a second time.
    g[SEG_CHEST].rot.x += lunge_chest;
    blend(&g[SEG_CHEST].rot.y, key[0] - key[1] - tw, W);
    blend(&g[SEG_CHEST].rot.z, key[3], W);
    blend(&g[SEG_NECK].rot.x, 0.12f - 0.5f * key[2], W);
    blend(&g[SEG_HEAD].rot.y, -0.7f * key[0], W);
    blend(&g[SEG_ARM_R].rot.x, key[6], W);
    blend(&g[SEG_ARM_R].rot.y, 0.0f, W);
    blend(&g[SEG_ARM_R].rot.z, key[7], W);
    blend(&g[SEG_FOREARM_R].rot.x, key[8], W);
    blend(&g[SEG_ARM_L].rot.x, key[9], W);
    blend(&g[SEG_ARM_L].rot.y, 0.0f, W);
    blend(&g[SEG_ARM_L].rot.z, key[10], W);
    blend(&g[SEG_FOREARM_L].rot.x, key[11], W);
    blend(&p->tool_pitch, key[12], W);
    if (!legs_off && (extras == 2 || extras == 3 || extras == 4)) {
        // Only styles 2 and 3 have a nonzero cut_step of their own. In pose_cut_mix, a mixed-in
        // second style can give other styles a step too.
        float Wp = W * step;
        g[SEG_BODY].pos.y -= 0.04f * Wp;
        int t1 = step_as_2 ? SEG_THIGH_R : SEG_THIGH_L, s1 = step_as_2 ? SEG_SHIN_R : SEG_SHIN_L;
        int t2 = step_as_2 ? SEG_THIGH_L : SEG_THIGH_R, s2 = step_as_2 ? SEG_SHIN_L : SEG_SHIN_R;
        g[t1].rot.x -= 0.5f * Wp;
        g[s1].rot.x += 0.32f * Wp;
        g[t2].rot.x += 0.38f * Wp;
        g[s2].rot.x += 0.14f * Wp;
    }
}

// impact is a phase at which the blow lands; a negative value turns holding off. From impact to
// 0.68 the pose is frozen at the impact key. Before impact (only below 0.4) and after 0.68, the
// key is drawn toward the impact key, where blend_amt = 0 holds it fully and 1 leaves it
// untouched.
void pose_chop_held(Person *p, float phase, float w, bool legs_off, int style, float impact, float blend_amt) {
    style = style_of(style);
    float key[CHOP_CHANNELS];
    chop_keys(style, phase, key);
    float f = wrap01(phase);
    if (impact >= 0.0f) {
        float ki[CHOP_CHANNELS];
        chop_keys(style, impact, ki);
        if (impact <= f && f <= 0.68f) {
            memcpy(key, ki, sizeof key);
        } else if (((f < 0.4f && f < impact) || (f > 0.68f && f >= impact)) && blend_amt < 1.0f) {
            for (int c = 0; c < CHOP_CHANNELS; c++) key[c] = ki[c] + (key[c] - ki[c]) * blend_amt;
        }
        // The recoil lasts 0.11 of phase after impact. q has two humps that die off, zero at s =
        // 0, 0.4 and 0.8. Example: s = 0.2 gives q = 1 * 0.64, so key[8] drops by 0.1024.
        float s = (f - impact) / 0.11f;
        if (s >= 0.0f && s < 1.0f) {
            float q = fabsf(dm_sinf(2.5f * PI_F * s)) * (1.0f - s) * (1.0f - s);
            key[2] -= 0.05f * q;
            key[5] -= 0.012f * q;
            key[8] -= 0.16f * q;
            key[11] -= 0.16f * q;
            key[12] += 0.08f * q;
        }
    }
    apply_chop(p, key, f, w, legs_off, style, cut_step(style, f), style == 2);
}

void pose_chop(Person *p, float phase, float w, bool legs_off, int style) {
    // Plain swing with no impact hold.
    pose_chop_held(p, phase, w, legs_off, style, -1.0f, 1.0f);
}

// Cross-fades style1's key and step weight toward style2's by mix. Lunge and leg swap still follow
// style1 alone, and mix isn't clamped here.
void pose_cut_mix(Person *p, float phase1, float w, bool legs_off, int style1, int style2, float phase2,
                  float mix) {
    style1 = style_of(style1);
    style2 = style_of(style2);
    float key[CHOP_CHANNELS];
    chop_keys(style1, phase1, key);
    float step = cut_step(style1, phase1);
    if (mix > 0.0f) {
        float k2[CHOP_CHANNELS];
        chop_keys(style2, phase2, k2);
        for (int c = 0; c < CHOP_CHANNELS; c++) key[c] += (k2[c] - key[c]) * mix;
        step += (cut_step(style2, phase2) - step) * mix;
    }
    apply_chop(p, key, wrap01(phase1), w, legs_off, style1, step, style1 == 2);
}

// Tool frame: 0.31 down the right forearm, pitched by tool_pitch and rolled by tool_roll when
// asked. Edge and grip take the handle's direction from this frame's z column (elements 8-10) and
// its position from elements 12-14.
M4 chop_tool_frame(const Person *p, bool with_roll) {
    Vector3 rot = v3(p->tool_pitch, 0, with_roll ? p->tool_roll : 0.0f);
    return m4_mul(p->seg[SEG_FOREARM_R].world, m4_compose(v3(0, -0.31f, 0), rot, v3(1, 1, 1)));
}

void chop_head_at(Vector3 *out, const Person *p, int style, float phase) {
    // A scratch copy: the caller's person keeps its pose.
    static Person copy;
    // Pose and world matrices are recomputed from scratch on the copy. Every call shares this one
    // static copy.
    memcpy(&copy, p, sizeof copy);
    Gait g = {};
    g.seed = 1.0f;
    anim_person(&copy, &g);
    pose_chop_held(&copy, phase, 1.0f, false, style, -1.0f, 1.0f);
    Vector3 origin = v3(0, 0, 0);
    // Placed at the origin with 0 as the final argument, so sampled head positions don't depend on
    // where the person stands.
    person_world(&copy, &origin, 0.0f);
    M4 t = chop_tool_frame(&copy, false);
    *out = v3_add(v3(t.m[12], t.m[13], t.m[14]), v3_scale(v3(t.m[8], t.m[9], t.m[10]), 0.55f));
}

// The table comes from whichever person first needs it. The g_head, g_vel and g_speed scratch
// arrays are overwritten on every build.
void chop_dir_build(const Person *p, int style) {
    style = style_of(style);
    const int N = CHOP_PATH;
    for (int i = 0; i < N; i++) chop_head_at(&g_head[i], p, style, (float)i / (float)N);
    for (int i = 0; i < N; i++) {
        // Central difference with wrap-around, so sample 0 uses samples N-1 and 1.
        g_vel[i] = v3_sub(g_head[(i + 1) % N], g_head[(i + N - 1) % N]);
        g_speed[i] = v3_len(g_vel[i]);
    }
    int peak = 0;
    for (int i = 1; i < N; i++)
        if (g_speed[i] > g_speed[peak]) peak = i;
    // The downswing: from the fastest sample out to where the speed stops falling.
    int a = peak, b = peak;
    // Walks outward from the fastest sample while speed keeps dropping, marking the downswing
    // a..b. Each side stops after at most 120 steps.
    for (int k = 0; k < 120; k++) {
        int prev = (a + N - 1) % N;
        if (!(g_speed[prev] < g_speed[a])) break;
        a = prev;
    }
    for (int k = 0; k < 120; k++) {
        int next = (b + 1) % N;
        if (!(g_speed[next] < g_speed[b])) break;
        b = next;
    }
    for (int i = 0; i < N; i++) {
        // Circular membership test. Example with N = 100, a = 95, b = 5: len = 10, and i = 2 gives
        // off = 7, so it is inside.
        int off = (i - a + N) % N, len = (b - a + N) % N;
        // Outside the downswing the velocity is flipped, so the blade direction keeps pointing the
        // way it will strike.
        g_signed[i] = off <= len ? g_vel[i] : v3_neg(g_vel[i]);
    }
    for (int i = 0; i < N; i++) {
        Vector3 sum = v3(0, 0, 0);
        // Nine-sample circular box filter before normalising.
        for (int k = -4; k <= 4; k++) sum = v3_add(sum, g_signed[(i + k + N) % N]);
        g_chop_dir[style][i] = v3_norm(sum);
    }
    g_chop_dir_ok[style] = true;
}

bool chop_dir_ready(int style) { return g_chop_dir_ok[style_of(style)]; }

void chop_dir(Vector3 *out, int style, float phase) {
    style = style_of(style);
    // Linear blend between neighbouring samples, wrapping from the last sample to the first.
    // chop_dir doesn't build the table itself, so callers check chop_dir_ready or use chop_edge.
    float x = wrap01(phase) * (float)CHOP_PATH;
    int i = (int)floorf(x);
    if (i >= CHOP_PATH) i = CHOP_PATH - 1;
    float t = x - (float)i;
    *out = v3_norm(v3_lerp(g_chop_dir[style][i], g_chop_dir[style][(i + 1) % CHOP_PATH], t));
}

// Maps an angle into [-pi, pi). Example: 4 gives -2.283, which is 4 - 2 pi.
static float wrap_pi(float d) {
    float m = fmodf(d + PI_F, TWO_PI_F);
    if (m < 0.0f) m += TWO_PI_F;
    return m - PI_F;
}

// direction is rotated by the root's yaw, then projected onto the plane across the handle (A). Its
// angle is measured from the frame's y axis (B) about A. The frame is taken without roll, so this
// is an absolute roll target.
void chop_edge_dir(Person *p, float w, Vector3 direction) {
    Vector3 d = m4_dir(m4_rot_y(p->seg[SEG_ROOT].rot.y), direction);
    M4 t = chop_tool_frame(p, false);
    Vector3 A = v3_norm(v3(t.m[8], t.m[9], t.m[10]));
    Vector3 B = v3_norm(v3(t.m[4], t.m[5], t.m[6]));
    Vector3 q = v3_sub(d, v3_scale(A, v3_dot(d, A)));
    // A direction nearly along the handle (projection under 0.05) gives no usable angle, so roll
    // is left alone.
    if (!(v3_len(q) >= 0.05f)) return;
    float angle = dm_atan2f(v3_dot(A, v3_cross(B, q)), v3_dot(B, q));
    // Turns by the short way. Example: roll 3.0 toward angle -3.0 gives diff = wrap_pi(-6.0) =
    // 0.283 instead of -6.
    float diff = wrap_pi(angle - p->tool_roll);
    p->tool_roll += diff * S(w);
}

// Same impact hold as pose_chop_held, applied to the blade direction instead of the key.
void chop_edge(Person *p, float w, int style, float phase, float impact, float blend_amt) {
    if (!(w > 0.0f)) return;
    style = style_of(style);
    if (!g_chop_dir_ok[style]) chop_dir_build(p, style);
    Vector3 dir;
    chop_dir(&dir, style, phase);
    if (impact >= 0.0f) {
        float f = wrap01(phase);
        Vector3 di;
        chop_dir(&di, style, impact);
        if (impact <= f && f <= 0.68f) dir = di;
        else if (((f < 0.4f && f < impact) || (f > 0.68f && f >= impact)) && blend_amt < 1.0f)
            dir = v3_norm(v3_lerp(di, dir, blend_amt));
    }
    chop_edge_dir(p, w, dir);
}

// Builds whichever of the two tables is missing, then cross-fades the directions by mix.
void chop_edge_mix(Person *p, float w, int style1, float phase1, int style2, float phase2, float mix) {
    if (!(w > 0.0f)) return;
    style1 = style_of(style1);
    style2 = style_of(style2);
    if (!g_chop_dir_ok[style1]) chop_dir_build(p, style1);
    if (!g_chop_dir_ok[style2]) chop_dir_build(p, style2);
    Vector3 dir;
    chop_dir(&dir, style1, phase1);
    if (mix > 0.0f) {
        Vector3 d2;
        chop_dir(&d2, style2, phase2);
        dir = v3_norm(v3_lerp(dir, d2, mix));
    }
    chop_edge_dir(p, w, dir);
}

// Left-hand IK to a point 0.13 m behind the rolled tool frame's origin along -z. Weights up to
// 0.001 change nothing.
void chop_grip(Person *p, float w) {
    if (!(w > 0.001f)) return;
    M4 t = chop_tool_frame(p, true);
    Vector3 target = m4_point(t, v3(0, 0, -0.13f));
    const M4 &L = p->seg[SEG_ARM_L].world, &R = p->seg[SEG_ARM_R].world;
    Vector3 across = v3_sub(v3(L.m[12], L.m[13], L.m[14]), v3(R.m[12], R.m[13], R.m[14]));
    Vector3 pole = v3(0, -1, 0);
    // The pole points down and is tilted 0.7 toward the left shoulder. If the two shoulder
    // positions coincide, it stays straight down.
    if (v3_len(across) >= 1e-12f) pole = v3_add(v3_scale(v3_norm(across), 0.7f), pole);
    arm_ik(p, SEG_ARM_L, SEG_FOREARM_L, target, pole, w);
    Vector3 pos = p->seg[SEG_ROOT].pos;
    // person_world runs again with the root's own position and yaw after arm_ik has changed the
    // left arm.
    person_world(p, &pos, p->seg[SEG_ROOT].rot.y);
    // Keeps the strongest grip weight asked for.
    p->grip[0] = maxf(p->grip[0], w);
}
