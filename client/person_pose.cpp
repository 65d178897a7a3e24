// The pose library: action poses that blend, add or set channels of a
// Person after anim_person and before person_world, and the two-bone arm
// solver. Stateless and allocation-free.
#include <cmath>

#include "client/person.h"
#include "rules/dmath.h"

// Poses a Person by writing segment rotations and body height, plus bow, tool, spear and grip
// values, through the ROT/POS macros. Each pose is driven by a progress x in [0, 1], a weight w or
// a clock t. Many channels use blend to move toward a key by a weight, so the result depends on
// what earlier passes left there; others add offsets or overwrite outright and discard that input.
// Phase shapes come from S, k3 and stroke. arm_ik reads the chest world matrix and the upper
// segment's position, so pose_bow refreshes world matrices with person_world before and after each
// solve.
static const float PI_F = 3.14159265f;

// Smoothstep on u clamped to [0, 1].
static float S(float u) {
    // The negated test sends NaN as well as u <= 0 to 0.
    if (!(u > 0.0f)) return 0.0f;
    if (u > 1.0f) return 1.0f;
    // Cubic 3u² − 2u³ has zero slope at both ends, so weights built from it start and stop
    // smoothly; u = 0.5 gives 0.5.
    return u * u * (3.0f - 2.0f * u);
}
static float maxf(float a, float b) { return a > b ? a : b; }
static float minf(float a, float b) { return a < b ? a : b; }
// Uses floorf, so negative inputs also land in [0, 1): frac(-0.25) = 0.75.
static float frac(float x) { return x - floorf(x); }
static void blend(float *c, float t, float w) { *c += (t - *c) * w; }

// Three-key envelope: eases base to key1 by t1, key1 to key2 by t2, then back to base at x = 1.
// Callers pass 0 < t1 < t2 < 1. With t1 = 0.3 and x = 0.15, the result is halfway from base to
// key1.
float k3(float x, float t1, float t2, float base, float key1, float key2) {
    if (x < t1) return base + (key1 - base) * S(x / t1);
    if (x < t2) return key1 + (key2 - key1) * S((x - t1) / (t2 - t1));
    return key2 + (base - key2) * S((x - t2) / (1.0f - t2));
}

// Both macros need a Person pointer named p in scope.
#define ROT(i) (p->seg[i].rot)
#define POS(i) (p->seg[i].pos)

// ---- gathering ----

void pose_gather(Person *p, float x, int type) {
    if (type == 1) {
        // Type 1 uses three weights: a eases in the crouch by x = 0.32, c eases in the lift over
        // 0.4–0.72, and b returns to the incoming pose over the last 0.24.
        float a = x < 0.32f ? S(x / 0.32f) : 1.0f;
        float c = x < 0.4f ? 0.0f : (x < 0.72f ? S((x - 0.4f) / 0.32f) : 1.0f);
        float b = x < 0.76f ? 0.0f : S((x - 0.76f) / 0.24f);
        // Pairs a channel pointer with its crouch and lift keys, so one loop applies the three
        // blends in the same order to every channel.
        struct Ch {
            float *c;
            float crouch, lift;
        };
        Ch ch[] = {
            {&POS(SEG_BODY).y, -0.27f, -0.1f},     {&ROT(SEG_THIGH_L).x, -0.85f, -0.65f},
            {&ROT(SEG_THIGH_L).z, 0.18f, 0.14f},   {&ROT(SEG_SHIN_L).x, 1.45f, 0.75f},
            {&ROT(SEG_THIGH_R).x, -0.85f, -0.25f}, {&ROT(SEG_THIGH_R).z, -0.18f, -0.14f},
            {&ROT(SEG_SHIN_R).x, 1.45f, 0.75f},    {&ROT(SEG_CHEST).x, 0.72f, -0.22f},
            {&ROT(SEG_NECK).x, 0.1f, 0.28f},       {&ROT(SEG_ARM_L).x, -1.05f, -0.45f},
            {&ROT(SEG_ARM_L).z, 0.02f, -0.08f},    {&ROT(SEG_FOREARM_L).x, -0.1f, -1.2f},
            {&ROT(SEG_ARM_R).x, -0.4f, -0.25f},    {&ROT(SEG_FOREARM_R).x, -0.7f, -0.9f},
        };
        for (Ch &k : ch) {
            // o keeps the incoming value for b to blend back to. At x = 1, b = 1, so each channel
            // ends where it started.
            float o = *k.c, v = o;
            blend(&v, k.crouch, a);
            blend(&v, k.lift, c);
            blend(&v, o, b);
            *k.c = v;
        }
        return;
    }
    // Other types rise over the first 0.38, hold, then fall after 0.66; x = 0.83 gives S(0.5) =
    // 0.5.
    float a = x < 0.38f ? S(x / 0.38f) : (x > 0.66f ? S(1.0f - (x - 0.66f) / 0.34f) : 1.0f);
    blend(&POS(SEG_BODY).y, -0.3f, a);
    blend(&ROT(SEG_THIGH_L).x, -0.95f, a);
    blend(&ROT(SEG_THIGH_L).z, 0.2f, a);
    blend(&ROT(SEG_SHIN_L).x, 1.55f, a);
    blend(&ROT(SEG_THIGH_R).x, -0.95f, a);
    blend(&ROT(SEG_THIGH_R).z, -0.2f, a);
    blend(&ROT(SEG_SHIN_R).x, 1.55f, a);
    blend(&ROT(SEG_CHEST).x, 0.75f, a);
    blend(&ROT(SEG_NECK).x, 0.12f, a);
    blend(&ROT(SEG_ARM_L).x, -1.1f, a);
    blend(&ROT(SEG_ARM_L).z, 0.02f, a);
    blend(&ROT(SEG_FOREARM_L).x, -0.1f, a);
    // Type 2 holds the right arm forward and swings its roll; any other type tucks the right
    // forearm instead.
    if (type == 2) {
        // The roll key moves from -0.5 to 0.45 between x = 0.3 and 0.5; x = 0.4 gives -0.5 +
        // 0.95·0.5 = -0.025.
        float Y = x < 0.3f ? -0.5f : (x < 0.5f ? -0.5f + 0.95f * S((x - 0.3f) / 0.2f) : 0.45f);
        blend(&ROT(SEG_ARM_R).x, -1.0f, a);
        blend(&ROT(SEG_FOREARM_R).x, -0.25f, a);
        blend(&ROT(SEG_ARM_R).z, Y, a);
    } else {
        blend(&ROT(SEG_ARM_R).x, 0.05f, a);
        blend(&ROT(SEG_FOREARM_R).x, -1.35f, a);
    }
}

// ---- fighting ----

void pose_punch(Person *p, float x, int type) {
    // u = 0.52x spans [0, 0.52]. Arm weight l, yaw swing m and follow-through q are piecewise over
    // four ranges of u.
    if (type == 2) {
        float u = 0.52f * x;
        float l, m, q, y, chest_add;
        // l is full by u = 0.1, and m eases to -0.4 by u = 0.174.
        if (u < 0.186f) {
            l = S(u / 0.1f);
            float D = S(u / 0.174f);
            m = -0.4f * D;
            chest_add = -0.05f * D;
            y = -0.2f;
            q = 0.0f;
        } else if (u < 0.238f) {
            l = 1.0f;
            // This span lasts 0.052 of u, and q = t² accelerates. At t = 0.5, q = 0.25 and m =
            // -0.4·0.75 + 0.8·0.25 = -0.1.
            float t = (u - 0.186f) / 0.052f;
            q = t * t;
            m = -0.4f * (1.0f - q) + 0.8f * q;
            chest_add = 0.12f * q - 0.05f * (1.0f - q);
            y = 0.7f * q - 0.2f;
        } else if (u < 0.306f) {
            // These values equal the previous span's at q = 1, e.g. y = 0.7 − 0.2, so there is no
            // jump.
            l = 1.0f, q = 1.0f, m = 0.8f, chest_add = 0.12f, y = 0.5f;
        } else {
            // h eases from 1 to 0 by u = 0.52 (x = 1). y ends at -0.2, but l = 0 there, so the arm
            // blends leave the arm untouched.
            float h = 1.0f - S((u - 0.306f) / 0.214f);
            l = h, m = 0.8f * h, q = h, chest_add = 0.12f * h, y = 0.7f * h - 0.2f;
        }
        // Body channels are added on top of the incoming pose; only the arm channels are blended,
        // by l.
        ROT(SEG_CHEST).x += chest_add;
        ROT(SEG_CHEST).y += 0.55f * m;
        ROT(SEG_PELVIS).y += 0.5f * m;
        ROT(SEG_HEAD).y -= 0.85f * m;
        ROT(SEG_CHEST).z -= 0.08f * q;
        ROT(SEG_SHIN_L).x += 0.15f * q;
        ROT(SEG_THIGH_R).x += 0.18f * q;
        ROT(SEG_THIGH_R).y -= 0.25f * q;
        POS(SEG_BODY).y -= 0.03f * q;
        ROT(SEG_THIGH_L).x -= 0.12f * q;
        blend(&ROT(SEG_ARM_R).z, -1.35f, l);
        blend(&ROT(SEG_ARM_R).x, -0.3f, l);
        blend(&ROT(SEG_ARM_R).y, y, l);
        blend(&ROT(SEG_FOREARM_R).x, -1.5f, l);
        blend(&ROT(SEG_FOREARM_R).y, 0.0f, l);
        return;
    }
    // u = 0.26x: rest until 0.034, a quadratic strike to 0.074, a hold to 0.118, then an eased
    // return ending at x = 1.
    float u = 0.26f * x, f;
    if (u < 0.034f) f = 0.0f;
    else if (u < 0.074f) f = ((u - 0.034f) / 0.04f) * ((u - 0.034f) / 0.04f);
    else if (u < 0.118f) f = 1.0f;
    else f = 1.0f - S((u - 0.118f) / 0.142f);
    // Type 1 strikes with the left arm and mirrors the twist and yaw signs; every other value uses
    // the right arm.
    bool left = type == 1;
    float i = left ? -0.24f * f : 0.3f * f;
    float roll_key = left ? -0.02f : 0.02f, yaw_key = left ? -2.5f : 2.5f;
    ROT(SEG_PELVIS).y += 0.4f * i;
    ROT(SEG_CHEST).x += 0.1f * f;
    ROT(SEG_CHEST).y += 0.6f * i;
    ROT(SEG_HEAD).y -= 0.9f * i;
    POS(SEG_BODY).y -= 0.02f * f;
    ROT(SEG_THIGH_L).x -= 0.15f * f;
    ROT(SEG_SHIN_L).x += 0.12f * f;
    ROT(SEG_THIGH_R).x += 0.12f * f;
    int arm = left ? SEG_ARM_L : SEG_ARM_R, fore = left ? SEG_FOREARM_L : SEG_FOREARM_R;
    blend(&ROT(arm).z, roll_key, f);
    blend(&ROT(arm).x, -1.75f, f);
    blend(&ROT(arm).y, 0.0f, f);
    blend(&ROT(fore).x, -0.08f, f);
    blend(&ROT(fore).y, yaw_key, f);
}

// Non-positive or NaN weights return before anything is touched, grip included.
void pose_guard(Person *p, float w) {
    if (!(w > 0.0f)) return;
    blend(&ROT(SEG_ARM_R).z, 0.38f, w);
    blend(&ROT(SEG_ARM_R).x, -0.88f, w);
    blend(&ROT(SEG_ARM_R).y, 0.0f, w);
    blend(&ROT(SEG_FOREARM_R).x, -2.2f, w);
    blend(&ROT(SEG_FOREARM_R).y, 0.35f, w);
    blend(&ROT(SEG_ARM_L).z, -0.4f, w);
    blend(&ROT(SEG_ARM_L).x, -0.95f, w);
    blend(&ROT(SEG_ARM_L).y, 0.0f, w);
    blend(&ROT(SEG_FOREARM_L).x, -2.25f, w);
    blend(&ROT(SEG_FOREARM_L).y, -0.35f, w);
    blend(&ROT(SEG_NECK).x, 0.06f, w);
    ROT(SEG_CHEST).x += 0.07f * w;
    POS(SEG_BODY).y -= 0.04f * w;
    ROT(SEG_THIGH_L).x -= 0.1f * w;
    ROT(SEG_THIGH_R).x -= 0.1f * w;
    ROT(SEG_SHIN_L).x += 0.2f * w;
    ROT(SEG_SHIN_R).x += 0.2f * w;
    ROT(SEG_THIGH_L).z += 0.05f * w;
    ROT(SEG_THIGH_R).z -= 0.05f * w;
    // maxf only raises grip, so a larger grip already set is kept.
    p->grip[0] = maxf(p->grip[0], w);
    p->grip[1] = maxf(p->grip[1], w);
}

void pose_pierce(Person *p, float x) {
    const float t1 = 0.3f, t2 = 0.45f;
    // a goes 0 → -0.45 by x = 0.3, → 0.35 by 0.45, and back to 0 at x = 1.
    float a = k3(x, t1, t2, 0, -0.45f, 0.35f);
    // The yaw channels are overwritten, discarding incoming yaw. p->twist is added to the pelvis
    // and subtracted from the chest.
    ROT(SEG_HEAD).y = -0.7f * a;
    ROT(SEG_PELVIS).y = 0.4f * a + p->twist;
    ROT(SEG_CHEST).y = a - p->twist;
    // Passing the current value as base makes the channel return to its incoming value at x = 1.
    ROT(SEG_CHEST).x = k3(x, t1, t2, ROT(SEG_CHEST).x, 0.05f, 0.3f);
    ROT(SEG_ARM_R).x = k3(x, t1, t2, ROT(SEG_ARM_R).x, -0.35f, -1.45f);
    ROT(SEG_FOREARM_R).x = k3(x, t1, t2, ROT(SEG_FOREARM_R).x, -1.5f, -0.1f);
    ROT(SEG_ARM_R).z = k3(x, t1, t2, ROT(SEG_ARM_R).z, -0.1f, 0.25f);
    ROT(SEG_ARM_L).x = k3(x, t1, t2, ROT(SEG_ARM_L).x, -0.9f, -1.35f);
    ROT(SEG_FOREARM_L).x = k3(x, t1, t2, ROT(SEG_FOREARM_L).x, -1.1f, -0.35f);
    ROT(SEG_ARM_L).z = k3(x, t1, t2, ROT(SEG_ARM_L).z, -0.3f, -0.45f);
    // Offsets built with base 0 are zero at x = 0 and x = 1, so they add nothing outside the
    // motion.
    ROT(SEG_THIGH_L).x += k3(x, t1, t2, 0, -0.15f, -0.55f);
    float knee = k3(x, t1, t2, 0, 0.1f, 0.35f);
    ROT(SEG_SHIN_L).x += knee;
    ROT(SEG_THIGH_R).x += knee;
    POS(SEG_BODY).y += k3(x, t1, t2, 0, -0.04f, -0.1f);
    // Set outright: 2.5 at both ends, 1.75 at x = 0.3 and 1.55 at 0.45.
    p->spear_pitch = k3(x, t1, t2, 2.5f, 1.75f, 1.55f);
}

void pose_throw(Person *p, float x) {
    // The wind-up is x < 0.55, and b eases across it. f eases in over 0.55–0.67, and c fades from
    // 1 to 0 over 0.65–1.
    bool wind = x < 0.55f;
    float b = wind ? S(x / 0.55f) : 1.0f;
    float f = wind ? 0.0f : S((x - 0.55f) / 0.12f);
    float c = x < 0.65f ? 1.0f : 1.0f - S((x - 0.65f) / 0.35f);
    float l = wind ? b : 1.0f;
    // Chest yaw runs to -0.6 during the wind-up, swings to 0.45 once f = 1, and reaches 0 at x = 1
    // where c = 0.
    float e = wind ? -0.6f * b : (1.05f * f - 0.6f) * c;
    ROT(SEG_CHEST).y = e - p->twist;
    ROT(SEG_HEAD).y = -0.6f * e;
    ROT(SEG_PELVIS).y = 0.4f * e + p->twist;
    ROT(SEG_ARM_R).z = wind ? 0.25f * b : 0.25f;
    float fw = x < 0.65f ? f : f * c;
    // Blends come in pairs: toward the wind-up key by l, then toward the release key by f, so the
    // release key wins once f = 1.
    blend(&ROT(SEG_CHEST).x, -0.15f, l);
    blend(&ROT(SEG_CHEST).x, 0.35f, fw);
    blend(&ROT(SEG_ARM_R).x, -3.3f, l);
    blend(&ROT(SEG_ARM_R).x, -1.3f, f);
    blend(&ROT(SEG_FOREARM_R).x, -1.1f, l);
    blend(&ROT(SEG_FOREARM_R).x, -0.1f, f);
    // Continuous at the switch: -1.4 − 1.14 = -2.54, which is then held.
    p->spear_pitch = wind ? -1.4f - 1.14f * b : -2.54f;
    float k = wind ? b : (x < 0.65f ? 1.0f : c);
    ROT(SEG_THIGH_L).x += -0.4f * k;
    ROT(SEG_THIGH_R).x += 0.3f * k;
    // o is 1 from the end of the wind-up on; the forearm weight o·c fades with c.
    float o = maxf(f, l);
    blend(&ROT(SEG_ARM_L).x, x < 0.65f ? -1.2f : -1.2f * c, o);
    blend(&ROT(SEG_FOREARM_L).x, -0.4f, o * c);
}

void pose_bash(Person *p, float x) {
    const float t1 = 0.35f, t2 = 0.5f;
    // Same k3 envelope scheme as pose_pierce, with keys at x = 0.35 and 0.5.
    float a = k3(x, t1, t2, 0, -0.5f, 0.45f);
    ROT(SEG_CHEST).y = a - p->twist;
    ROT(SEG_HEAD).y = -0.5f * a;
    ROT(SEG_PELVIS).y = 0.3f * a + p->twist;
    ROT(SEG_ARM_L).x = k3(x, t1, t2, ROT(SEG_ARM_L).x, -1.25f, -1.35f);
    ROT(SEG_ARM_L).z = k3(x, t1, t2, ROT(SEG_ARM_L).z, -0.75f, 0.85f);
    ROT(SEG_FOREARM_L).x = k3(x, t1, t2, ROT(SEG_FOREARM_L).x, -1.1f, -0.15f);
    ROT(SEG_THIGH_L).x += k3(x, t1, t2, 0, 0.05f, -0.3f);
    ROT(SEG_THIGH_R).x += k3(x, t1, t2, 0, -0.05f, 0.2f);
}

void pose_holster(Person *p, float x, int flags) {
    // b = sin(πx) peaks at x = 0.5 and is near 0 at both ends. Bit 1 moves the right arm and bit 2
    // the left; both may be set.
    float b = dm_sinf(PI_F * x);
    if (flags & 1) {
        blend(&ROT(SEG_ARM_R).x, -2.75f, b);
        blend(&ROT(SEG_FOREARM_R).x, -1.5f, b);
        // Roll is overwritten: -0.09 at the ends and 0.32 at b = 1.
        ROT(SEG_ARM_R).z = 0.41f * b - 0.09f;
    }
    if (flags & 2) {
        blend(&ROT(SEG_ARM_L).x, -2.75f, b);
        blend(&ROT(SEG_FOREARM_L).x, -1.5f, b);
        ROT(SEG_ARM_L).z = -0.41f * b + 0.09f;
    }
    // Only a single-side holster twists the chest. With flags 3 or 0, d = 0, so head yaw is still
    // overwritten, to zero.
    float d = flags == 1 ? -0.25f : (flags == 2 ? 0.25f : 0.0f);
    ROT(SEG_CHEST).y += b * d;
    ROT(SEG_HEAD).y = -1.2f * b * d;
}

// ---- resting and stations ----

void pose_sit(Person *p, float w) {
    // Thigh yaw is zeroed regardless of w, so even w = 0 changes it.
    ROT(SEG_THIGH_L).y = 0.0f;
    ROT(SEG_THIGH_R).y = 0.0f;
    blend(&POS(SEG_BODY).y, -0.76f, w);
    blend(&ROT(SEG_THIGH_L).x, -1.9f, w);
    blend(&ROT(SEG_THIGH_L).z, 0.22f, w);
    blend(&ROT(SEG_SHIN_L).x, 1.25f, w);
    blend(&ROT(SEG_SHIN_L).z, -0.12f, w);
    blend(&ROT(SEG_THIGH_R).x, -1.9f, w);
    blend(&ROT(SEG_THIGH_R).z, -0.22f, w);
    blend(&ROT(SEG_SHIN_R).x, 1.25f, w);
    blend(&ROT(SEG_SHIN_R).z, 0.12f, w);
    blend(&ROT(SEG_CHEST).x, 0.28f, w);
    blend(&ROT(SEG_NECK).x, -0.12f, w);
    blend(&ROT(SEG_ARM_L).x, -0.95f, w);
    blend(&ROT(SEG_ARM_L).z, 0.18f, w);
    blend(&ROT(SEG_FOREARM_L).x, -0.75f, w);
    blend(&ROT(SEG_ARM_R).x, -0.95f, w);
    blend(&ROT(SEG_ARM_R).z, -0.18f, w);
    blend(&ROT(SEG_FOREARM_R).x, -0.75f, w);
    blend(&p->tool_pitch, 1.6f, w);
}

void pose_build(Person *p, float w, float t) {
    // ph repeats every 1/0.9 ≈ 1.11 of t. e rises over the first 0.55 of the cycle and falls over
    // the rest.
    float ph = frac(0.9f * t);
    float e = ph < 0.55f ? S(ph / 0.55f) : 1.0f - S((ph - 0.55f) / 0.45f);
    blend(&ROT(SEG_CHEST).x, 0.25f - 0.35f * e, w);
    blend(&ROT(SEG_NECK).x, -0.35f * e, w);
    // The body drops 0.12 at e = 0 and returns at e = 1, while the arm keys shift by -1.8 and -1.6
    // over the same e.
    blend(&POS(SEG_BODY).y, -0.12f * (1.0f - e), w);
    blend(&ROT(SEG_THIGH_L).x, -0.3f * (1.0f - e) - 0.15f, w);
    blend(&ROT(SEG_SHIN_L).x, 0.45f * (1.0f - e), w);
    blend(&ROT(SEG_THIGH_R).x, -0.3f * (1.0f - e) + 0.1f, w);
    blend(&ROT(SEG_SHIN_R).x, 0.45f * (1.0f - e), w);
    blend(&ROT(SEG_ARM_R).x, -0.7f - 1.8f * e, w);
    blend(&ROT(SEG_FOREARM_R).x, 0.6f * e - 0.9f, w);
    blend(&ROT(SEG_ARM_R).z, 0.15f, w);
    blend(&ROT(SEG_ARM_L).x, -0.6f - 1.6f * e, w);
    blend(&ROT(SEG_FOREARM_L).x, 0.6f * e - 1.0f, w);
    blend(&ROT(SEG_ARM_L).z, -0.15f, w);
}

void pose_bench(Person *p, float w, float t) {
    float ph = frac(2.0f * t);
    // ph repeats twice per unit of t. e rises over 0.6 and falls over 0.15; for ph in [0.75, 1)
    // the S argument exceeds 1, so e rests at 0.
    float e = ph < 0.6f ? S(ph / 0.6f) : 1.0f - S((ph - 0.6f) / 0.15f);
    blend(&ROT(SEG_CHEST).x, 0.42f, w);
    blend(&ROT(SEG_NECK).x, 0.3f, w);
    blend(&ROT(SEG_THIGH_L).x, -0.15f, w);
    blend(&ROT(SEG_SHIN_L).x, 0.2f, w);
    blend(&ROT(SEG_THIGH_L).z, 0.1f, w);
    blend(&ROT(SEG_THIGH_R).x, -0.15f, w);
    blend(&ROT(SEG_SHIN_R).x, 0.2f, w);
    blend(&ROT(SEG_THIGH_R).z, -0.1f, w);
    blend(&ROT(SEG_ARM_L).x, -0.75f, w);
    blend(&ROT(SEG_FOREARM_L).x, -0.7f, w);
    blend(&ROT(SEG_ARM_L).z, -0.25f, w);
    blend(&ROT(SEG_ARM_R).x, -0.6f - 0.75f * e, w);
    blend(&ROT(SEG_FOREARM_R).x, -0.6f - 0.7f * e, w);
    blend(&ROT(SEG_ARM_R).z, 0.2f, w);
}

// A stroke that rises with S over [0, up) and falls with S over `down`.
static float stroke(float ph, float up, float down) {
    // up and down need not sum to 1. Past up + down the stroke stays at 0, so case 2 rests for the
    // last 0.15 of each cycle.
    return ph < up ? S(ph / up) : 1.0f - S((ph - up) / down);
}

void pose_craft(Person *p, float w, int type, float t) {
    blend(&POS(SEG_BODY).y, -0.42f, w);
    blend(&ROT(SEG_THIGH_R).x, 0.1f, w);
    blend(&ROT(SEG_SHIN_R).x, 1.62f, w);
    blend(&ROT(SEG_THIGH_L).x, -1.42f, w);
    blend(&ROT(SEG_SHIN_L).x, 1.42f, w);
    blend(&ROT(SEG_THIGH_R).z, -0.12f, w);
    blend(&ROT(SEG_THIGH_L).z, 0.1f, w);
    float chest_x = 0.38f;
    blend(&ROT(SEG_NECK).x, 0.38f, w);
    // Scaling by 1 − w is the same as blending these yaws toward 0 by w.
    ROT(SEG_CHEST).y *= 1.0f - w;
    ROT(SEG_PELVIS).y *= 1.0f - w;
    ROT(SEG_HEAD).y *= 1.0f - w;
    // T holds six arm keys: right arm x, right roll z, right forearm x, then the same three for
    // the left.
    float T[6];
    // Unknown types fall to the default, a still, mirrored hold.
    switch (type) {
    case 1: {
        float s = dm_sinf(9.0f * t);
        float v[6] = {-0.8f + 0.12f * s, 0.3f, -0.95f - 0.18f * s, -0.8f - 0.12f * s, -0.3f, -0.95f + 0.18f * s};
        for (int i = 0; i < 6; i++) T[i] = v[i];
        break;
    }
    case 2: {
        float K = stroke(frac(1.8f * t), 0.75f, 0.1f);
        float v[6] = {-0.75f - 0.75f * K, 0.22f, -0.75f - 0.85f * K, -0.62f, -0.22f, -1.0f};
        for (int i = 0; i < 6; i++) T[i] = v[i];
        break;
    }
    case 3: {
        float s, c;
        dm_sincosf(7.0f * t, &s, &c);
        float v[6] = {-0.85f + 0.18f * s, 0.3f + 0.14f * c, -1.05f + 0.2f * c, -0.7f, -0.2f, -1.15f};
        for (int i = 0; i < 6; i++) T[i] = v[i];
        break;
    }
    case 4: {
        float K = stroke(frac(2.6f * t), 0.6f, 0.12f);
        chest_x = 0.62f;
        float v[6] = {-0.95f - 0.55f * K, 0.2f, -0.55f - 0.7f * K, -1.0f, -0.2f, -0.55f};
        for (int i = 0; i < 6; i++) T[i] = v[i];
        break;
    }
    case 5: {
        float s = dm_sinf(2.2f * t);
        float v[6] = {-1.25f + 0.06f * s, 0.12f, -0.15f, -0.55f, -0.25f, -1.1f};
        for (int i = 0; i < 6; i++) T[i] = v[i];
        break;
    }
    case 6: {
        // m rises to 1 at t = 0.6 and sits near 0 from t = 1.2 on, so this motion plays once
        // rather than looping.
        float m = dm_sinf(PI_F * minf(t / 1.2f, 1.0f));
        chest_x = 0.38f + 0.25f * m;
        float v[6] = {-0.7f - 0.5f * m, 0.3f, -0.8f + 0.6f * m, -0.6f, -0.3f, -1.0f};
        for (int i = 0; i < 6; i++) T[i] = v[i];
        break;
    }
    case 7: {
        // The arch repeats every 1/1.6 of t.
        float m = dm_sinf(PI_F * frac(1.6f * t));
        chest_x = 0.4f + 0.25f * m;
        float v[6] = {-0.55f - 0.75f * m, 0.15f, -0.9f + 0.7f * m, -0.55f, -0.3f, -1.0f};
        for (int i = 0; i < 6; i++) T[i] = v[i];
        break;
    }
    default: {
        float v[6] = {-0.8f, 0.3f, -0.95f, -0.8f, -0.3f, -0.95f};
        for (int i = 0; i < 6; i++) T[i] = v[i];
        break;
    }
    }
    // Applied after the switch, so cases 4, 6 and 7 can replace the chest key.
    blend(&ROT(SEG_CHEST).x, chest_x, w);
    blend(&ROT(SEG_ARM_R).x, T[0], w);
    blend(&ROT(SEG_ARM_R).z, T[1], w);
    blend(&ROT(SEG_FOREARM_R).x, T[2], w);
    blend(&ROT(SEG_ARM_L).x, T[3], w);
    blend(&ROT(SEG_ARM_L).z, T[4], w);
    blend(&ROT(SEG_FOREARM_L).x, T[5], w);
}

void pose_tie(Person *p, float x, bool looping) {
    float v;
    // Looping gives 0.7 sin(πx) over [0, 1]: 0 for x < 0, near 0 past 1. Otherwise v eases in by
    // 0.18, holds, and eases out after 0.8.
    if (looping) v = x < 0.0f ? 0.0f : 0.7f * dm_sinf(PI_F * minf(x, 1.0f));
    else if (x < 0.18f) v = S(x / 0.18f);
    else if (x > 0.8f) v = S(1.0f - (x - 0.8f) / 0.2f);
    else v = 1.0f;
    // Every channel below is overwritten from v, ignoring the incoming pose.
    POS(SEG_BODY).y = -0.355f * v;
    ROT(SEG_THIGH_R).z = -0.12f * v;
    ROT(SEG_THIGH_L).z = 0.12f * v;
    ROT(SEG_SHIN_R).z = 0.05f * v;
    ROT(SEG_SHIN_L).z = -0.05f * v;
    ROT(SEG_CHEST).x = 0.55f * v;
    ROT(SEG_CHEST).y = 0.0f;
    ROT(SEG_NECK).x = 0.3f * v;
    ROT(SEG_HEAD).y = 0.0f;
    ROT(SEG_THIGH_L).x = ROT(SEG_THIGH_R).x = -1.05f * v;
    ROT(SEG_SHIN_L).x = ROT(SEG_SHIN_R).x = 1.85f * v;
    ROT(SEG_ARM_L).z = 0.09f - 0.34f * v;
    ROT(SEG_ARM_R).z = 0.34f * v - 0.09f;
    // s is a hand shake at frequency 20 or 44. k gates it: looping keeps the positive half of
    // sin(2πx), mostly x in [0, 0.5]; otherwise only 0.2–0.78.
    float s = dm_sinf((looping ? 20.0f : 44.0f) * x);
    float k = looping ? maxf(dm_sinf(2.0f * PI_F * x), 0.0f) : (x >= 0.2f && x <= 0.78f ? 1.0f : 0.0f);
    s *= k;
    ROT(SEG_ARM_R).x = -0.95f * v + 0.16f * s;
    ROT(SEG_ARM_L).x = -0.95f * v - 0.16f * s;
    // The forearms alternate: the right bends on positive s, the left on negative.
    ROT(SEG_FOREARM_R).x = -0.45f * v - 0.25f * maxf(s, 0.0f);
    ROT(SEG_FOREARM_L).x = -0.45f * v - 0.25f * maxf(-s, 0.0f);
}

void pose_drag(Person *p, float phase, float amount, float g, float reach) {
    float s, c;
    // phase is in radians, and amount scales the leg swing. g scales the chest dip and forearm
    // bend.
    dm_sincosf(phase, &s, &c);
    // The positive half of sin(2·phase) fires twice per cycle of phase.
    float s2 = maxf(dm_sinf(2.0f * phase), 0.0f);
    ROT(SEG_THIGH_L).x = -0.55f - 0.32f * s * amount;
    ROT(SEG_THIGH_R).x = 0.32f * s * amount - 0.55f;
    // Shins bend on opposite halves of the cycle: left while cos > 0, right while cos < 0.
    ROT(SEG_SHIN_L).x = 0.65f + 0.55f * maxf(c, 0.0f) * amount;
    ROT(SEG_SHIN_R).x = 0.65f + 0.55f * maxf(-c, 0.0f) * amount;
    ROT(SEG_THIGH_L).z = 0.09f;
    ROT(SEG_THIGH_R).z = -0.09f;
    ROT(SEG_HEAD).x = 0.05f;
    POS(SEG_BODY).y = 0.03f * fabsf(c) * amount - 0.07f;
    ROT(SEG_NECK).x = 0.3f + 0.05f * s2 * amount;
    ROT(SEG_PELVIS).y = -0.06f * s * amount;
    ROT(SEG_CHEST).y = 0.06f * s * amount;
    ROT(SEG_CHEST).z = 0.04f * s * amount;
    ROT(SEG_CHEST).x = -0.3f - 0.1f * s2 * amount * g;
    // Subtracts the chest pitch just set: with reach 0 and chest -0.3, arm x = -π/2 + 0.3 ≈ -1.27.
    ROT(SEG_ARM_R).x = -(PI_F / 2 - reach) - ROT(SEG_CHEST).x;
    ROT(SEG_ARM_L).x = ROT(SEG_ARM_R).x + 0.04f;
    ROT(SEG_FOREARM_R).x = 0.65f * g - 0.7f;
    ROT(SEG_FOREARM_L).x = ROT(SEG_FOREARM_R).x - 0.05f;
    ROT(SEG_ARM_R).z = 0.3f;
    ROT(SEG_ARM_L).z = -0.3f;
}

void pose_eat(Person *p, float x) {
    // S(4x) reaches 1 at x = 0.25; the weight fades out over the last 0.2.
    float a = x < 0.25f ? S(4.0f * x) : (x > 0.8f ? S(1.0f - (x - 0.8f) / 0.2f) : 1.0f);
    ROT(SEG_NECK).x += 0.08f * a;
    // sin(4πx) is positive on [0, 0.25] and [0.5, 0.75], giving two nods.
    ROT(SEG_HEAD).x = 0.12f * a * maxf(dm_sinf(4.0f * PI_F * x), 0.0f);
    ROT(SEG_HEAD).y *= 1.0f - a;
    blend(&ROT(SEG_ARM_L).x, -1.25f, a);
    blend(&ROT(SEG_ARM_L).z, -0.55f, a);
    blend(&ROT(SEG_FOREARM_L).x, -2.15f, a);
}

void pose_plant(Person *p, float x) {
    float d = x < 0.4f ? S(x / 0.4f) : (x > 0.7f ? S(1.0f - (x - 0.7f) / 0.3f) : 1.0f);
    // The legs and body height are overwritten, scaled by d; the arms are blended.
    ROT(SEG_THIGH_L).x = -d;
    ROT(SEG_THIGH_L).z = 0.14f * d;
    ROT(SEG_SHIN_L).x = 1.55f * d;
    ROT(SEG_THIGH_R).x = -0.5f * d;
    ROT(SEG_THIGH_R).z = -0.14f * d;
    ROT(SEG_SHIN_R).x = 1.05f * d;
    POS(SEG_BODY).y = -0.3f * d;
    ROT(SEG_ARM_R).y = 0.0f;
    blend(&ROT(SEG_CHEST).x, 0.55f, d);
    blend(&ROT(SEG_NECK).x, 0.2f, d);
    blend(&ROT(SEG_ARM_R).z, -0.12f, d);
    blend(&ROT(SEG_ARM_L).x, -0.35f, d);
    blend(&ROT(SEG_FOREARM_L).x, -0.6f, d);
    float ar, fr;
    // The right arm key moves from (-1.3, -0.9) to (-0.75, -0.15) between x = 0.35 and 0.55.
    if (x < 0.35f) {
        ar = -1.3f, fr = -0.9f;
    } else if (x < 0.55f) {
        float a = S((x - 0.35f) / 0.2f);
        ar = -1.3f + 0.55f * a, fr = -0.9f + 0.75f * a;
    } else {
        ar = -0.75f, fr = -0.15f;
    }
    blend(&ROT(SEG_ARM_R).x, ar, d);
    blend(&ROT(SEG_FOREARM_R).x, fr, d);
}

void pose_torch(Person *p, float w) {
    // r holds the incoming arm pitch, so the targets follow it at 18% and 10% scale.
    float r = ROT(SEG_ARM_R).x;
    blend(&ROT(SEG_ARM_R).z, -0.3f, w);
    blend(&ROT(SEG_ARM_R).x, 0.18f * r - 0.55f, w);
    blend(&ROT(SEG_ARM_R).y, 0.15f, w);
    blend(&ROT(SEG_FOREARM_R).x, 0.1f * r - 1.1f, w);
}

// ---- villager idles ----

void pose_hurt(Person *p, float a, float b) {
    ROT(SEG_HEAD).x = -0.3f * a;
    ROT(SEG_CHEST).x -= 0.3f * a;
    // b sets the lean side and size: b = -1 mirrors the chest and neck roll.
    ROT(SEG_CHEST).z = -0.5f * b * a;
    ROT(SEG_NECK).z = -0.3f * b * a;
    blend(&ROT(SEG_ARM_L).x, -1.3f, a);
    blend(&ROT(SEG_ARM_R).x, -1.1f, a);
    blend(&ROT(SEG_FOREARM_L).x, -1.8f, a);
    blend(&ROT(SEG_FOREARM_R).x, -1.7f, a);
}

// k is both a phase offset and a selector.
void pose_talk(Person *p, bool speaking, float t, float k) {
    if (speaking) {
        float e = 0.5f + 0.5f * dm_sinf(3.1f * t + k);
        ROT(SEG_ARM_R).z = -0.25f;
        ROT(SEG_ARM_R).x = -0.45f - 0.45f * e;
        ROT(SEG_FOREARM_R).x = -1.0f - 0.3f * e;
        // Left arm gestures while speaking only for k > 5; arms fold when silent only for k < 5; k
        // = 5 does neither.
        if (k > 5.0f) {
            ROT(SEG_FOREARM_L).x = -0.9f;
            ROT(SEG_ARM_L).x = -0.3f - 0.3f * (1.0f - e);
        }
        ROT(SEG_HEAD).x = 0.05f * dm_sinf(6.0f * t + k);
    } else {
        ROT(SEG_HEAD).x = 0.1f * maxf(dm_sinf(2.3f * t + k), 0.0f);
        if (k < 5.0f) {
            ROT(SEG_ARM_L).z = -0.2f;
            ROT(SEG_ARM_R).z = 0.2f;
            ROT(SEG_ARM_R).x = ROT(SEG_ARM_L).x = -0.35f;
            ROT(SEG_FOREARM_R).x = ROT(SEG_FOREARM_L).x = -1.6f;
        }
    }
    ROT(SEG_HEAD).y = 0.0f;
}

void pose_hoe(Person *p, float w, float t, float k) {
    float ph = frac(0.9f * t + k);
    // A quadratic rise over 0.6 of the cycle and a quadratic fall over 0.4; ph = 0.3 gives 0.25.
    float e = ph < 0.6f ? (ph / 0.6f) * (ph / 0.6f) : (1.0f - (ph - 0.6f) / 0.4f) * (1.0f - (ph - 0.6f) / 0.4f);
    blend(&ROT(SEG_CHEST).x, 0.32f + 0.12f * (1.0f - e), w);
    blend(&ROT(SEG_ARM_R).x, -0.5f - 1.1f * e, w);
    blend(&ROT(SEG_ARM_L).x, -0.7f - 0.9f * e, w);
    blend(&ROT(SEG_FOREARM_R).x, 0.4f * e - 0.7f, w);
    blend(&ROT(SEG_FOREARM_L).x, 0.3f * e - 0.9f, w);
    // Blends from tool_pitch_rest rather than the current tool_pitch, so any earlier tool_pitch is
    // discarded.
    p->tool_pitch = p->tool_pitch_rest + (0.2f + 0.9f * (1.0f - e) - p->tool_pitch_rest) * w;
    ROT(SEG_HEAD).y = 0.0f;
    ROT(SEG_THIGH_L).x = -0.25f * w;
    ROT(SEG_SHIN_L).x = 0.2f * w;
}

void pose_beckon(Person *p, float t, float k) {
    // Only the positive half of sin(0.7t + k) is used, so the beckon rests for half of each 2π/0.7
    // ≈ 9 of t.
    float b = maxf(dm_sinf(0.7f * t + k), 0.0f);
    ROT(SEG_ARM_R).x = -0.9f * b;
    ROT(SEG_ARM_R).z = -0.09f - 0.35f * b;
    ROT(SEG_ARM_L).x = -0.35f;
    ROT(SEG_FOREARM_L).x = -1.2f;
    ROT(SEG_FOREARM_R).x = -0.9f * b - 0.15f + 0.25f * b * dm_sinf(6.0f * t);
}

// ---- arm solver ----

static Vector3 norm_or(Vector3 v, float min_len, Vector3 fallback) {
    float l = v3_len(v);
    // A NaN length fails the >= test and returns the fallback.
    if (!(l >= min_len)) return fallback;
    return v3_scale(v, 1.0f / l);
}

void arm_ik(Person *p, int upper, int lower, Vector3 target, Vector3 pole, float w) {
    // Index 0 and out-of-range indices are rejected.
    if (upper < 1 || upper >= SEG_COUNT || lower < 1 || lower >= SEG_COUNT) return;
    // Solves in the chest's local frame: the target maps as a point, the pole as a direction.
    // up->pos is used as the shoulder in that same frame.
    M4 inv = m4_invert_rigid(p->seg[SEG_CHEST].world);
    Vector3 t = m4_point(inv, target);
    // A zero-length pole becomes the zero vector, which then fails the perpendicular test and
    // takes the fallbacks.
    Vector3 pl = norm_or(m4_dir(inv, pole), 1e-12f, v3(0, 0, 0));
    Segment *up = &p->seg[upper], *lo = &p->seg[lower];
    Vector3 shoulder = up->pos;
    Vector3 d = v3_sub(t, shoulder);
    float len = v3_len(d);
    // A target at the shoulder (or a non-finite one) has no direction: reach down.
    bool has_dir = len >= 1e-6f && len <= 3.0e38f;
    Vector3 dir = has_dir ? v3_scale(d, 1.0f / len) : v3(0, -1, 0);
    // Reach is clamped to [0.1, 0.597], under 0.29 + 0.31 = 0.6, so the arm never locks fully
    // straight.
    float D = len < 0.1f ? 0.1f : (len > 0.597f ? 0.597f : len);
    // NaN fails every clamp comparison; only D == D catches it.
    if (!(D == D)) D = 0.1f;
    // Law of cosines with lengths 0.29 and 0.31 (0.0841 = 0.29², 0.0961 = 0.31², 0.58 = 2·0.29). D
    // = 0.4 gives ca ≈ 0.638, alpha ≈ 0.879 rad.
    float ca = (D * D + 0.0841f - 0.0961f) / (0.58f * D);
    ca = ca < -1.0f ? -1.0f : (ca > 1.0f ? 1.0f : ca);
    float alpha = dm_acosf(ca);
    // Bend axis: the pole across the reach; a pole along the reach falls
    // back to down, and down along the reach to the chest's forward axis.
    Vector3 n = v3_sub(pl, v3_scale(dir, v3_dot(pl, dir)));
    if (!(v3_len(n) >= 1e-6f)) {
        Vector3 down = v3(0, -1, 0);
        n = v3_sub(down, v3_scale(dir, v3_dot(down, dir)));
        if (!(v3_len(n) >= 1e-6f)) {
            Vector3 fwd = v3(0, 0, 1);
            n = v3_sub(fwd, v3_scale(dir, v3_dot(fwd, dir)));
        }
    }
    n = v3_norm(n);
    float sa, cb;
    dm_sincosf(alpha, &sa, &cb);
    // u is the upper bone direction, turned alpha from the reach toward n. f runs from the elbow
    // (0.29u) to the hand at D·dir.
    Vector3 u = v3_add(v3_scale(dir, cb), v3_scale(n, sa));
    Vector3 f = norm_or(v3_sub(v3_scale(dir, D), v3_scale(u, 0.29f)), 1e-12f, dir);
    // The segment's -y runs along the upper bone. z is f made perpendicular to u, and x completes
    // the frame.
    Vector3 y = v3_neg(u);
    Vector3 z = v3_sub(f, v3_scale(u, v3_dot(f, u)));
    // When the arm is straight, f is parallel to u; -n made perpendicular to u then gives z.
    if (!(v3_len(z) >= 1e-6f)) z = v3_neg(v3_sub(n, v3_scale(u, v3_dot(n, u))));
    z = norm_or(z, 1e-12f, v3(0, 0, 1));
    Vector3 x = v3_cross(y, z);
    Quat solved = quat_from_basis(x, y, z);
    // The slerp starts from the current orientation, Euler or quaternion, and afterwards the
    // segment uses the quaternion.
    Quat cur = up->use_quat ? up->quat : quat_from_euler_xyz(up->rot.x, up->rot.y, up->rot.z);
    up->quat = quat_slerp(cur, solved, w);
    up->use_quat = true;
    // The elbow bend is the angle between u and f. Zeroing y and z makes the forearm a pure hinge
    // at w = 1.
    float uf = v3_dot(u, f);
    uf = uf < -1.0f ? -1.0f : (uf > 1.0f ? 1.0f : uf);
    blend(&lo->rot.x, -dm_acosf(uf), w);
    blend(&lo->rot.y, 0.0f, w);
    blend(&lo->rot.z, 0.0f, w);
}

// ---- bow ----

void pose_bow_rest(Person *p, float draw) {
    // Rebuilt on each call; draw 1 gives flex 0.2 and string -0.75.
    p->bow_rot = quat_from_euler_xyz(0.3f, 0, 0);
    p->bow_flex = 0.2f * draw;
    p->bow_string = -0.2f - 0.55f * draw;
}

// Reads the first three entries of column c; column 3 serves as a world position.
static Vector3 col(const M4 &m, int c) { return v3(m.m[4 * c], m.m[4 * c + 1], m.m[4 * c + 2]); }

void pose_bow(Person *p, float w, float draw, Vector3 aim, float nock_z) {
    pose_bow_rest(p, draw);
    // Below w = 0.001 only the rest bow is applied.
    if (w < 0.001f) return;
    // Captured once and reused for all three person_world calls.
    Vector3 root_pos = p->seg[SEG_ROOT].pos;
    float yaw = p->seg[SEG_ROOT].rot.y;
    blend(&ROT(SEG_HEAD).y, 1.2f, w);
    blend(&ROT(SEG_NECK).x, 0.05f, w);
    blend(&ROT(SEG_PELVIS).y, p->twist, w);
    blend(&ROT(SEG_CHEST).x, 0.03f, w);
    blend(&ROT(SEG_CHEST).y, -p->twist, w);
    blend(&ROT(SEG_CHEST).z, -0.05f, w);
    ROT(SEG_THIGH_L).z += 0.13f * w;
    ROT(SEG_THIGH_R).z -= 0.13f * w;
    // Refreshes world matrices after the body edits, since arm_ik and the shoulder column read
    // them.
    person_world(p, &root_pos, yaw);

    // Bow hand out along the aim, a little to the side and up.
    float sy, cy;
    dm_sincosf(yaw, &sy, &cy);
    Vector3 side = v3(cy, 0, -sy);  // the person's +x (left) in world space
    Vector3 shoulder = col(p->seg[SEG_ARM_L].world, 3);
    Vector3 target = v3_add(v3_add(v3_add(shoulder, v3_scale(aim, 0.55f)), v3_scale(side, 0.13f)), v3(0, 0.05f, 0));
    Vector3 pole = v3_add(v3_scale(aim, -0.3f), v3(0, -1, 0));
    arm_ik(p, SEG_ARM_L, SEG_FOREARM_L, target, pole, w);
    // A second refresh places the left forearm as solved, before the hand frame H is built from
    // it.
    person_world(p, &root_pos, yaw);

    // Bow frame: z along the aim, y up across it, canted toward the side.
    Vector3 up = v3(0, 1, 0);
    Vector3 yv = norm_or(v3_sub(up, v3_scale(aim, v3_dot(up, aim))), 1e-12f, v3(0, 1, 0));
    Vector3 sd = norm_or(v3_cross(yv, aim), 1e-12f, side);
    // Tilts yv slightly toward -sd and renormalizes, keeping it unit length.
    yv = norm_or(v3_add(v3_scale(yv, 0.99280864f), v3_scale(sd, -0.119712204f)), 1e-12f, yv);
    Vector3 xv = v3_cross(yv, aim);
    Quat aim_q = quat_from_basis(xv, yv, aim);
    // H is the hand frame, offset from the forearm by -0.31 in y and 0.03 in z. The loop
    // normalizes its axes before quat_from_basis.
    M4 H = m4_mul(p->seg[SEG_FOREARM_L].world, m4_translate(0, -0.31f, 0.03f));
    for (int c = 0; c < 3; c++) {
        Vector3 a = col(H, c);
        float l = v3_len(a);
        if (l > 1e-6f) {
            H.m[4 * c] = a.x / l;
            H.m[4 * c + 1] = a.y / l;
            H.m[4 * c + 2] = a.z / l;
        }
    }
    Quat hq = quat_from_basis(col(H, 0), col(H, 1), col(H, 2));
    // The conjugate inverts a unit quaternion, so hinv·aim_q is the aim orientation relative to
    // the hand.
    Quat hinv = {-hq.x, -hq.y, -hq.z, hq.w};
    p->bow_rot = quat_slerp(quat_from_euler_xyz(0.3f, 0, 0), quat_norm(quat_mul(hinv, aim_q)), w);

    // Draw hand to the nock.
    float nz = minf(nock_z, -0.15f) - 0.015f;
    M4 bow = m4_mul(H, m4_compose_q(v3(0, 0, 0), p->bow_rot, v3(1, 1, 1)));
    Vector3 nock = m4_point(bow, v3(0, -0.01f, nz));
    // Bends the right elbow away from the aim, up 0.35 and 0.2 toward -side.
    Vector3 pole2 = v3(-0.2f * side.x - aim.x, 0.35f - aim.y, -0.2f * side.z - aim.z);
    arm_ik(p, SEG_ARM_R, SEG_FOREARM_R, nock, pole2, w);
    // A final refresh so the world matrices include the drawn right arm.
    person_world(p, &root_pos, yaw);
}
