// The player body's geometry, authored at unit scale in the rest pose:
// legs, body, arms, the hooded cloak, the head with its face, and the
// shaggy hair. Every piece is coloured from the cosmetic stream (reseeded
// by pmodel_build) and bound to its bones through a weight function.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "client/pmodel.h"
#include "rules/dmath.h"
#include "rules/rng.h"

// JIT is the default per-triangle brightness jitter handed to colour; the small trim pieces pass
// their own smaller values, and the eye-level boxes in build_head pass 0.
static const float PI_F = 3.14159265f;
static const float TWO_PI_F = 6.2831855f;
static const float JIT = 0.045f;

// Ring tables: y, rx, rz front, rz back, cx, cz, exponent.
static const float TORSO[8][7] = {
    {0.9f, 0.165f, 0.112f, 0.12f, 0, 0, 2.6f},    {1.0f, 0.158f, 0.105f, 0.11f, 0, 0, 2.6f},
    {1.12f, 0.17f, 0.112f, 0.112f, 0, 0, 2.6f},   {1.25f, 0.195f, 0.125f, 0.118f, 0, 0, 2.6f},
    {1.36f, 0.21f, 0.126f, 0.116f, 0, 0, 2.6f},   {1.44f, 0.205f, 0.112f, 0.106f, 0, 0, 2.6f},
    {1.5f, 0.15f, 0.092f, 0.092f, 0, 0, 2.4f},    {1.545f, 0.075f, 0.068f, 0.068f, 0, 0, 2.2f}};
static const float HEAD[9][7] = {
    {1.6f, 0.034f, 0.046f, 0.03f, 0, 0.05f, 2.3f},     {1.632f, 0.057f, 0.068f, 0.06f, 0, 0.03f, 2.5f},
    {1.665f, 0.07f, 0.086f, 0.08f, 0, 0.012f, 2.6f},   {1.7f, 0.076f, 0.094f, 0.094f, 0, 0.004f, 2.7f},
    {1.727f, 0.08f, 0.098f, 0.1f, 0, 0.002f, 2.8f},    {1.76f, 0.081f, 0.1f, 0.104f, 0, 0, 2.7f},
    {1.8f, 0.079f, 0.094f, 0.102f, 0, -0.004f, 2.5f},  {1.835f, 0.068f, 0.074f, 0.088f, 0, -0.008f, 2.3f},
    {1.862f, 0.034f, 0.034f, 0.045f, 0, -0.01f, 2.2f}};
// Cloak rings run from the hem at y 0.3 up to the shoulders; build_cloak's ragged-hem test keys on
// that first ring's height of 0.3.
static const float CLOAK[5][7] = {
    {0.3f, 0.335f, 0.2f, 0.245f, 0, -0.05f, 2},    {0.62f, 0.32f, 0.19f, 0.225f, 0, -0.04f, 2},
    {0.92f, 0.3f, 0.17f, 0.205f, 0, -0.03f, 2},    {1.2f, 0.27f, 0.15f, 0.17f, 0, -0.02f, 2.1f},
    {1.46f, 0.2f, 0.12f, 0.13f, 0, 0, 2.2f}};
// Opening of the lower garment per ring, hem first.
static const float SK_GAP[8] = {0.42f, 0.37f, 0.31f, 0.25f, 0.18f, 0.12f, 0.07f, 0.03f};
// Indexed by the low two bits of a face triangle's tone code in face_table, scaling the skin
// colour per facet.
static const float TONE[4] = {1.0f, 0.88f, 0.75f, 1.08f};

// Points for one half of the face only, all with x >= 0; face_table mirrors each triangle across x
// = 0 unless all three of its points lie on that plane.
static const float FACE_P[40][3] = {{0.0f, 1.802f, 0.097f}, {0.045f, 1.802f, 0.091f}, {0.078f, 1.796f, 0.062f}, {0.0f, 1.764f, 0.113f}, {0.024f, 1.769f, 0.112f}, {0.054f, 1.768f, 0.104f}, {0.079f, 1.757f, 0.077f}, {0.02f, 1.749f, 0.107f}, {0.05f, 1.75f, 0.1f}, {0.073f, 1.745f, 0.079f}, {0.016f, 1.735f, 0.094f}, {0.037f, 1.744f, 0.092f}, {0.06f, 1.737f, 0.082f}, {0.038f, 1.726f, 0.093f}, {0.0f, 1.752f, 0.112f}, {0.0075f, 1.732f, 0.117f}, {0.0f, 1.728f, 0.122f}, {0.0f, 1.699f, 0.135f}, {0.0f, 1.687f, 0.138f}, {0.018f, 1.687f, 0.127f}, {0.023f, 1.683f, 0.111f}, {0.013f, 1.679f, 0.122f}, {0.0f, 1.678f, 0.125f}, {0.012f, 1.71f, 0.122f}, {0.023f, 1.715f, 0.105f}, {0.05f, 1.719f, 0.097f}, {0.076f, 1.72f, 0.073f}, {0.086f, 1.742f, 0.04f}, {0.058f, 1.697f, 0.09f}, {0.081f, 1.695f, 0.056f}, {0.031f, 1.69f, 0.106f}, {0.0f, 1.674f, 0.118f}, {0.026f, 1.666f, 0.107f}, {0.0f, 1.662f, 0.116f}, {0.018f, 1.659f, 0.109f}, {0.0f, 1.651f, 0.113f}, {0.0f, 1.632f, 0.106f}, {0.046f, 1.643f, 0.093f}, {0.079f, 1.668f, 0.06f}, {0.086f, 1.712f, 0.032f}};
// Each row is three indices into FACE_P and a tone code: 4 and 5 pick fixed colours, any other
// value scales the skin colour by TONE[code & 3].
static const uint8_t FACE_T[60][4] = {{0,1,4,0}, {0,4,3,0}, {1,5,4,0}, {1,2,5,0}, {2,6,5,0}, {3,4,7,1}, {3,7,14,1}, {4,5,8,1}, {4,8,7,1}, {5,6,9,1}, {5,9,8,1}, {7,8,11,2}, {7,11,10,2}, {8,9,12,2}, {8,12,11,2}, {14,7,10,2}, {14,10,15,1}, {10,11,13,2}, {11,12,13,2}, {10,13,24,1}, {13,25,24,1}, {13,12,25,1}, {12,26,25,0}, {12,9,27,1}, {12,27,26,1}, {9,6,27,1}, {14,15,16,3}, {15,23,16,3}, {16,23,17,3}, {23,19,17,3}, {17,19,18,3}, {15,10,23,0}, {10,24,23,0}, {24,20,23,0}, {23,20,19,0}, {18,19,22,2}, {19,21,22,2}, {19,20,21,2}, {24,25,28,3}, {24,28,30,0}, {24,30,20,0}, {25,26,28,3}, {26,29,28,0}, {26,27,29,1}, {21,22,31,0}, {21,31,32,0}, {20,21,32,0}, {20,32,30,0}, {30,32,28,1}, {28,29,38,1}, {28,38,37,1}, {28,37,32,1}, {29,27,39,1}, {29,39,38,1}, {31,32,33,5}, {33,32,34,4}, {33,34,35,4}, {34,32,37,0}, {34,37,36,0}, {35,34,36,0}};
static const float BEARD_P[19][3] = {{0.088f, 1.748f, 0.036f}, {0.085f, 1.712f, 0.064f}, {0.066f, 1.69f, 0.092f}, {0.045f, 1.67f, 0.112f}, {0.097f, 1.7f, 0.028f}, {0.09f, 1.658f, 0.066f}, {0.06f, 1.625f, 0.104f}, {0.03f, 1.648f, 0.124f}, {0.0f, 1.651f, 0.128f}, {0.031f, 1.605f, 0.131f}, {0.0f, 1.605f, 0.136f}, {0.028f, 1.566f, 0.127f}, {0.0f, 1.56f, 0.132f}, {0.014f, 1.575f, 0.132f}, {0.088f, 1.645f, 0.018f}, {0.05f, 1.596f, 0.06f}, {0.0f, 1.572f, 0.085f}, {0.09f, 1.75f, 0.0f}, {0.046f, 1.6f, 0.114f}};
// Three indices per row with no tone code, so face_table reads these with stride 3 and must be
// given a fixed colour.
static const uint8_t BEARD_T[24][3] = {{0,1,4}, {1,5,4}, {1,2,5}, {2,6,5}, {2,3,6}, {3,7,6}, {7,18,6}, {8,7,9}, {8,9,10}, {10,9,13}, {9,11,13}, {10,13,12}, {7,9,18}, {9,11,18}, {6,18,15}, {18,11,15}, {11,16,15}, {12,11,16}, {13,11,12}, {4,5,14}, {5,6,14}, {6,15,14}, {0,4,17}, {4,14,17}};
static const float MOUS_P[9][3] = {{0.0f, 1.685f, 0.128f}, {0.022f, 1.683f, 0.125f}, {0.04f, 1.674f, 0.114f}, {0.047f, 1.643f, 0.113f}, {0.033f, 1.649f, 0.121f}, {0.027f, 1.664f, 0.127f}, {0.0f, 1.668f, 0.132f}, {0.0f, 1.687f, 0.114f}, {0.038f, 1.677f, 0.101f}};
// Same layout as BEARD_T; also drawn with a fixed colour and mirrored like the face.
static const uint8_t MOUS_T[9][3] = {{0,1,6}, {1,5,6}, {1,2,5}, {2,4,5}, {2,3,4}, {0,7,1}, {1,7,8}, {1,8,2}, {2,8,3}};


// A surface through m rings of n segments starting at angle phi. Segments
// whose middle lies within gap[r] of the front (+z) are left out; gap may
// be null.
static Geo ring_surface(const float (*rings)[7], int m, int n, float phi, const float *gap) {
    Geo g = {};
    // Quads span consecutive rings, so m rings give m - 1 bands of n quads, two triangles each;
    // with m below 2 the Geo stays empty.
    for (int r = 0; r + 1 < m; r++) {
        float gp = gap ? gap[r] : 0.0f;
        for (int k = 0; k < n; k++) {
            // With phi = PI_F / n the last segment (k = n - 1) spans 2pi ± pi/n, so one segment is
            // centred on theta 0, the front, and a gap removes it symmetrically.
            float a0 = TWO_PI_F * (float)k / (float)n + phi, a1 = TWO_PI_F * (float)(k + 1) / (float)n + phi;
            if (gp > 0.0f) {
                // The midpoint is wrapped into (-pi, pi] so fabsf gives its angular distance from
                // the front; e.g. a mid of 2pi - 0.1 becomes -0.1.
                float mid = fmodf(0.5f * (a0 + a1), TWO_PI_F);
                if (mid < 0) mid += TWO_PI_F;
                if (mid > PI_F) mid -= TWO_PI_F;
                // gp is a half-angle in radians, so the opening spans about 2 * gp; e.g. 14
                // segments have mids at 0, ±0.449, ±0.898, so a gap of 0.42 drops only the
                // front-centre one.
                if (fabsf(mid) < gp) continue;
            }
            Vector3 q0 = ring_pt(rings[r], a0), q1 = ring_pt(rings[r], a1);
            Vector3 u0 = ring_pt(rings[r + 1], a0), u1 = ring_pt(rings[r + 1], a1);
            // The winding assumes rings are listed bottom to top; limb reverses its top-first
            // rings to keep these faces pointing outward.
            geo_tri(&g, q0, q1, u1);
            geo_tri(&g, q0, u1, u0);
        }
    }
    return g;
}

// Closes a ring with a fan to a point (facing away from `inside`).
static void ring_cap(Geo *g, const float ring[7], int n, float phi, Vector3 apex, Vector3 inside) {
    // The fan uses the same angles and phi as ring_surface, so its rim vertices coincide with the
    // band's edge vertices; tri_away chooses each triangle's winding from `inside`.
    for (int k = 0; k < n; k++) {
        float a0 = TWO_PI_F * (float)k / (float)n + phi, a1 = TWO_PI_F * (float)(k + 1) / (float)n + phi;
        tri_away(g, apex, ring_pt(ring, a0), ring_pt(ring, a1), inside);
    }
}

// Colours the whole Geo from vertex 0, then hands it to sg_add, which frees it, which is why
// callers reassign g after each call.
static void put(SkinGeo *s, Geo *g, const char *hex, float jitter, WeightFn fn, int side) {
    colour(g, 0, hexlin(hex), jitter);
    sg_add(s, g, fn, side);
}

// A box in a bone's bind frame.
static Geo box_at(const M4 &frame, float w, float h, float d, float chisel, Vector3 pos, Vector3 rot) {
    // The chisel runs before the transform, so the bevel is sized in the box's own units.
    Geo b = prim_box(w, h, d);
    if (chisel != 0.0f) chisel_geo(&b, chisel);
    // pos and rot are applied inside the frame, so with a bone's bind matrix they are offsets in
    // that bone's space and with the identity they are model-space.
    geo_apply(&b, m4_mul(frame, m4_compose(pos, rot, v3(1, 1, 1))));
    return b;
}

// Interpolates the front depth (column 2) linearly between the two TORSO rings bracketing y; e.g.
// y = 1.06 lies halfway between 1.0 and 1.12, giving 0.105 + 0.007 * 0.5 = 0.1085.
float surface_z(float y) {
    for (int k = 0; k + 1 < 8; k++) {
        float y0 = TORSO[k][0], y1 = TORSO[k + 1][0];
        if (y < y0 || y > y1) continue;
        float t = (y - y0) / (y1 - y0);
        return TORSO[k][2] + (TORSO[k + 1][2] - TORSO[k][2]) * t;
    }
    // Below the lowest ring the hem depth holds, above the top ring the neck depth.
    return y < TORSO[0][0] ? TORSO[0][2] : TORSO[7][2];
}

// ---- legs ----

void build_legs(SkinGeo *s, const M4 *) {
    // side is +1 then -1, and cx = ±0.093 moves every ring centre of that leg sideways; the same
    // side value reaches w_leg and w_shin so they can bind to that side's bones.
    for (int side = 1; side >= -1; side -= 2) {
        float cx = 0.093f * (float)side;
        float trouser[8][7] = {{0.38f, 0.07f, 0.074f, 0.076f, cx, 0, 2.3f},    {0.45f, 0.088f, 0.092f, 0.088f, cx, 0.004f, 2.3f},
                               {0.52f, 0.094f, 0.098f, 0.092f, cx, 0.006f, 2.3f}, {0.6f, 0.092f, 0.094f, 0.094f, cx, 0.002f, 2.3f},
                               {0.7f, 0.1f, 0.1f, 0.1f, cx, 0, 2.3f},          {0.8f, 0.106f, 0.104f, 0.11f, cx, 0, 2.3f},
                               {0.9f, 0.106f, 0.1f, 0.11f, cx, 0, 2.3f},       {0.99f, 0.1f, 0.09f, 0.1f, cx, 0, 2.3f}};
        Geo g = ring_surface(trouser, 8, 10, PI_F / 10, nullptr);
        chisel_geo(&g, 0.009f);
        put(s, &g, "#3b2b24", JIT, w_leg, side);

        // Leg wraps from the ankle to below the knee, with darker bands.
        float wrap[4][7] = {{0.12f, 0.05f, 0.056f, 0.056f, cx, 0.004f, 2.2f}, {0.22f, 0.056f, 0.06f, 0.06f, cx, 0.004f, 2.2f},
                            {0.31f, 0.062f, 0.066f, 0.066f, cx, 0.004f, 2.2f}, {0.41f, 0.07f, 0.074f, 0.074f, cx, 0.004f, 2.2f}};
        g = ring_surface(wrap, 4, 8, PI_F / 8, nullptr);
        chisel_geo(&g, 0.004f);
        put(s, &g, "#644431", JIT, w_shin, side);
        for (int k = 0; k < 4; k++) {
            // Bands sit at y = 0.15, 0.225, 0.30 and 0.375; tilt is -0.012 for even k and +0.012
            // for odd k, raising or lowering only the band's top ring so the bands alternate their
            // slant.
            float y = 0.15f + 0.075f * (float)k, tilt = 0.012f * (float)(k & 1 ? 1 : -1);
            // r rises with height and is 0.005 larger than the base term, so each band stands out
            // from the wrap; e.g. at y = 0.15, r = 0.054 + 0.016 * 0.103 + 0.005 ≈ 0.0607 against
            // a wrap radius of about 0.052 there.
            float r = 0.054f + 0.016f * ((y - 0.12f) / 0.29f) + 0.005f;
            float band[2][7] = {{y - 0.012f, r, r + 0.004f, r + 0.004f, cx, 0.004f, 2.2f},
                                {y + 0.012f + tilt, r, r + 0.004f, r + 0.004f, cx, 0.004f, 2.2f}};
            g = ring_surface(band, 2, 8, PI_F / 8, nullptr);
            put(s, &g, "#7a573d", JIT, w_shin, side);
        }

        // The shoe, long at the front, closed underneath.
        float shoe[5][7] = {{0.0f, 0.05f, 0.15f, 0.07f, cx, 0.035f, 2.6f}, {0.035f, 0.056f, 0.16f, 0.075f, cx, 0.03f, 2.6f},
                            {0.08f, 0.054f, 0.1f, 0.07f, cx, 0.01f, 2.4f},  {0.13f, 0.056f, 0.066f, 0.064f, cx, 0.004f, 2.2f},
                            {0.15f, 0.055f, 0.062f, 0.062f, cx, 0.004f, 2.2f}};
        g = ring_surface(shoe, 5, 12, PI_F / 12, nullptr);
        // The apex sits on the ground plane under the shoe and the inside point 0.1 above it, so
        // tri_away winds the closing fan facing downward.
        ring_cap(&g, shoe[0], 12, PI_F / 12, v3(cx, 0.0f, 0.05f), v3(cx, 0.1f, 0.05f));
        chisel_geo(&g, 0.004f);
        put(s, &g, "#2a1f19", JIT, w_shin, side);
    }
}

// ---- body ----

// A row of boxes along a path of points on the chest, each turned onto its
// segment.
static void strap(SkinGeo *s, const Vector3 *pts, int n, float w, float d, const char *hex) {
    // n points make n - 1 boxes; each is stretched along +y, turned onto its segment, centred at
    // the midpoint and made 0.01 longer so neighbouring boxes overlap at the joints.
    for (int k = 0; k + 1 < n; k++) {
        Vector3 dv = v3_sub(pts[k + 1], pts[k]);
        float len = v3_len(dv);
        Quat q = quat_from_to(v3(0, 1, 0), v3_norm(dv));
        Geo b = prim_box(w, len + 0.01f, d);
        geo_apply(&b, m4_compose_q(v3_scale(v3_add(pts[k], pts[k + 1]), 0.5f), q, v3(1, 1, 1)));
        put(s, &b, hex, 0.03f, w_torso, 0);
    }
}

void build_body(SkinGeo *s, const M4 *) {
    Geo g = ring_surface(TORSO, 8, 12, PI_F / 12, nullptr);
    chisel_geo(&g, 0.006f);
    put(s, &g, "#9a8767", JIT, w_torso, 0);

    static const float NECK[3][7] = {{1.49f, 0.058f, 0.058f, 0.056f, 0, 0.004f, 2.2f},
                                     {1.56f, 0.052f, 0.055f, 0.05f, 0, 0.01f, 2.2f},
                                     {1.64f, 0.05f, 0.05f, 0.05f, 0, 0.016f, 2.2f}};
    g = ring_surface(NECK, 3, 10, PI_F / 10, nullptr);
    put(s, &g, "#c4876a", JIT, w_head, 0);

    // The lower garment: a split robe skirt over the trousers, solid.
    float skirt[8][7];
    // t runs from 0 at the hem ring (y 0.5) to 1 at the waist ring (y 0.98); the radii shrink
    // toward the waist, e.g. rx goes from 0.25 to 0.175, close to the belt's 0.178.
    for (int i = 0; i < 8; i++) {
        float t = (float)i / 7.0f;  // 0 at the hem
        float y = 0.5f + 0.48f * t;
        skirt[i][0] = y;
        skirt[i][1] = 0.25f - 0.075f * t;
        skirt[i][2] = 0.2f - 0.078f * t;
        skirt[i][3] = 0.215f - 0.085f * t;
        skirt[i][4] = 0;
        skirt[i][5] = -0.01f * (1.0f - t);
        skirt[i][6] = 2.3f;
    }
    // Only SK_GAP[0..6] are read for the seven bands; every one lies between 0 and 0.449, so each
    // band drops just the front-centre segment, leaving a straight split.
    g = ring_surface(skirt, 8, 14, PI_F / 14, SK_GAP);
    chisel_geo(&g, 0.008f);
    // Coloured before thicken because thicken makes its inner copy darker than the colour already
    // on the shell; put cannot be used since thicken must come between colouring and sg_add.
    colour(&g, 0, hexlin("#5b4436"), JIT);
    thicken(&g, nullptr, 0.01f);
    sg_add(s, &g, w_skirt, 0);

    // Belt with a metal buckle, a strap across the chest, a pouch.
    static const float BELT[2][7] = {{0.955f, 0.178f, 0.122f, 0.128f, 0, 0, 2.6f},
                                     {1.02f, 0.172f, 0.117f, 0.122f, 0, 0, 2.6f}};
    g = ring_surface(BELT, 2, 12, PI_F / 12, nullptr);
    put(s, &g, "#4c382e", 0.03f, w_torso, 0);
    M4 id = m4_identity();
    float bz = 0.124f;
    g = box_at(id, 0.062f, 0.056f, 0.014f, 0, v3(0, 0.987f, bz), v3(0, 0, 0));
    put(s, &g, "#8f8e8a", 0.02f, w_torso, 0);
    g = box_at(id, 0.036f, 0.03f, 0.01f, 0, v3(0, 0.987f, bz + 0.009f), v3(0, 0, 0));
    put(s, &g, "#6f4b31", 0.02f, w_torso, 0);
    Vector3 pts[6];
    // The strap path runs from (-0.14, 1.02) to (0.13, 1.45) across the chest, hugging the torso:
    // at k = 0, z = surface_z(1.02) * 0.93 + 0.014 ≈ 0.113.
    for (int k = 0; k < 6; k++) {
        float t = (float)k / 5.0f;
        float x = -0.14f + 0.27f * t, y = 1.02f + 0.43f * t;
        pts[k] = v3(x, y, surface_z(y) * 0.93f + 0.014f);
    }
    strap(s, pts, 6, 0.045f, 0.012f, "#6b462a");
    // A small plate at the strap's fourth point (y ≈ 1.278), nudged 0.006 forward and rolled 0.55
    // rad about z.
    g = box_at(id, 0.03f, 0.034f, 0.018f, 0, v3(pts[3].x, pts[3].y, pts[3].z + 0.006f), v3(0, 0, 0.55f));
    put(s, &g, "#8f8e8a", 0.02f, w_torso, 0);
    // The pouch boxes use w_skirt, as the lower garment does, rather than w_torso.
    g = box_at(id, 0.1f, 0.11f, 0.055f, 0.008f, v3(-0.15f, 0.92f, 0.085f), v3(0.05f, -0.6f, 0));
    put(s, &g, "#7c502f", 0.03f, w_skirt, 0);
    g = box_at(id, 0.106f, 0.045f, 0.062f, 0.006f, v3(-0.151f, 0.96f, 0.088f), v3(0.12f, -0.6f, 0));
    put(s, &g, "#735d49", 0.03f, w_skirt, 0);
    // Trim at the tunic's collar.
    static const float COLLAR[2][7] = {{1.495f, 0.155f, 0.098f, 0.096f, 0, 0, 2.4f},
                                       {1.525f, 0.11f, 0.082f, 0.082f, 0, 0, 2.3f}};
    g = ring_surface(COLLAR, 2, 12, PI_F / 12, nullptr);
    put(s, &g, "#9e8b6c", 0.03f, w_torso, 0);
}

// ---- arms ----

// Rings along a bone's -y axis (y, rx, rz) turned into the bone's bind frame.
static Geo limb(const M4 &frame, const float (*r)[3], int m, int n) {
    // Each (y, rx, rz) entry becomes a centred ring with equal front and back depth and exponent
    // 2.2.
    float rings[8][7];
    for (int i = 0; i < m && i < 8; i++) {
        rings[i][0] = r[i][0], rings[i][1] = r[i][1], rings[i][2] = r[i][2], rings[i][3] = r[i][2];
        rings[i][4] = 0, rings[i][5] = 0, rings[i][6] = 2.2f;
    }
    // Listed top first: walk bottom up so the faces point outward.
    float up[8][7];
    // Reverses the order, so up[0] is the lowest ring as ring_surface's winding requires.
    for (int i = 0; i < m; i++) memcpy(up[i], rings[m - 1 - i], sizeof up[i]);
    Geo g = ring_surface(up, m, n, PI_F / (float)n, nullptr);
    // The frame is applied after building, so ring heights are offsets along the bone's own y axis
    // in its bind pose, e.g. a negative y lies down the limb.
    geo_apply(&g, frame);
    return g;
}

void build_arms(SkinGeo *s, const M4 *unit) {
    for (int side = 1; side >= -1; side -= 2) {
        // unit holds the bind matrices at unit scale; side +1 selects the left bones, -1 the
        // right.
        const M4 &upper = unit[side > 0 ? PM_UPPER_L : PM_UPPER_R];
        const M4 &fore = unit[side > 0 ? PM_FOREARM_L : PM_FOREARM_R];
        static const float SLEEVE[6][3] = {{0.05f, 0.066f, 0.07f},  {0.0f, 0.075f, 0.078f}, {-0.1f, 0.07f, 0.072f},
                                           {-0.2f, 0.063f, 0.066f}, {-0.29f, 0.06f, 0.062f}, {-0.34f, 0.062f, 0.064f}};
        Geo g = limb(upper, SLEEVE, 6, 10);
        chisel_geo(&g, 0.006f);
        put(s, &g, "#9a8767", JIT, w_arm, side);
        static const float CUFF[3][3] = {{-0.03f, 0.066f, 0.068f}, {-0.06f, 0.068f, 0.07f}, {-0.09f, 0.062f, 0.064f}};
        g = limb(fore, CUFF, 3, 10);
        put(s, &g, "#3e2d24", JIT, w_arm, side);
        static const float BRACER[3][3] = {{-0.085f, 0.058f, 0.056f}, {-0.17f, 0.054f, 0.051f}, {-0.255f, 0.047f, 0.045f}};
        g = limb(fore, BRACER, 3, 10);
        chisel_geo(&g, 0.004f);
        put(s, &g, "#5c4433", JIT, w_arm, side);
        for (int k = 0; k < 2; k++) {
            // Two thin straps across the bracer, at -0.13 and -0.21 along the forearm.
            g = box_at(fore, 0.05f, 0.008f, 0.008f, 0, v3(0, -0.13f - 0.08f * (float)k, 0.056f), v3(0, 0, 0));
            put(s, &g, "#5c4433", 0.03f, w_arm, side);
        }
        // sd mirrors the side box's x offset and roll so the two hands come out as reflections of
        // each other.
        float sd = (float)side;
        g = box_at(fore, 0.094f, 0.1f, 0.05f, 0.008f, v3(0, -0.3f, 0.004f), v3(0, 0, 0));
        // Palm and side box use w_hand, finger boxes use w_fingers, so only the latter follow the
        // finger bones.
        put(s, &g, "#c4876a", 0.02f, w_hand, side);
        g = box_at(fore, 0.03f, 0.07f, 0.034f, 0.006f, v3(-0.052f * sd, -0.29f, 0.032f), v3(0, 0, 0.45f * sd));
        put(s, &g, "#c4876a", 0.02f, w_hand, side);
        g = box_at(fore, 0.09f, 0.075f, 0.046f, 0.008f, v3(0, -0.385f, 0.012f), v3(0, 0, 0));
        put(s, &g, "#c4876a", 0.02f, w_fingers, side);
        // The front finger box is pitched -0.35 rad about x.
        g = box_at(fore, 0.084f, 0.035f, 0.04f, 0.006f, v3(0, -0.432f, 0.022f), v3(-0.35f, 0, 0));
        put(s, &g, "#c4876a", 0.02f, w_fingers, side);
    }
}

// ---- hooded cloak ----

void build_cloak(SkinGeo *s, const M4 *) {
    // The cloak: open at the front, the hem made ragged before the chisel
    // so every hem vertex is found.
    const int n = 16;
    // With 16 segments and phi = 1.125 pi the segment mids fall at odd multiples of pi/16; the ten
    // within 1.8 rad of the front are dropped, so only six back segments remain.
    float gaps[4] = {1.8f, 1.8f, 1.8f, 1.8f};
    Geo g = ring_surface(CLOAK, 5, n, 1.125f * PI_F, gaps);
    for (int v = 0; v < g.count; v++) {
        float *p = g.pos + v * 3;
        // Only hem-ring vertices (y at 0.3, with a float margin) are lowered, and this runs before
        // chisel_geo, which the note above relies on to find them all.
        if (p[1] >= 0.3001f) continue;
        // The hash is keyed on x and z quantised to 1/211, so vertices shared by neighbouring
        // triangles get the same drop and the ragged hem stays closed.
        uint32_t ix = (uint32_t)(int32_t)lroundf(p[0] * 211.0f), iz = (uint32_t)(int32_t)lroundf(p[2] * 211.0f);
        p[1] -= noise_hash(ix, iz) * 0.06f;
    }
    chisel_geo(&g, 0.01f);
    colour(&g, 0, hexlin("#4a3529"), JIT);
    // A null centre makes thicken offset the inner copy toward the vertical axis.
    thicken(&g, nullptr, 0.012f);
    sg_add(s, &g, w_cloak, 0);

    // Hood with its cowl over the shoulders, open for the face.
    static const float HOOD[10][7] = {
        {1.35f, 0.275f, 0.17f, 0.19f, 0, -0.02f, 2.2f},  {1.43f, 0.25f, 0.155f, 0.175f, 0, -0.02f, 2.2f},
        {1.5f, 0.17f, 0.13f, 0.15f, 0, -0.02f, 2.2f},    {1.58f, 0.125f, 0.135f, 0.145f, 0, -0.01f, 2.3f},
        {1.7f, 0.122f, 0.138f, 0.145f, 0, -0.01f, 2.3f}, {1.82f, 0.116f, 0.132f, 0.145f, 0, -0.015f, 2.3f},
        {1.9f, 0.092f, 0.1f, 0.125f, 0, -0.03f, 2.3f},   {1.95f, 0.045f, 0.05f, 0.085f, 0, -0.05f, 2.2f},
        {1.975f, 0.008f, 0.008f, 0.03f, 0, -0.075f, 2.0f}, {1.976f, 0.0f, 0.0f, 0.0f, 0, -0.08f, 2.0f}};
    // Nine gaps for the nine bands; each open band drops the front segments whose mids (0, ±0.449,
    // ±0.898 for 14 segments) lie within its gap, three segments for every value here.
    float hgap[9] = {0, 0, 0.75f, 0.8f, 0.8f, 0.6f, 0, 0, 0};
    g = ring_surface(HOOD, 10, 14, PI_F / 14, hgap);
    chisel_geo(&g, 0.005f);
    colour(&g, 0, hexlin("#4f392d"), JIT);
    Vector3 c = v3(0, 1.62f, -0.01f);
    // Here the inner copy is pushed toward a point inside the head rather than toward the vertical
    // axis.
    thicken(&g, &c, 0.01f);
    sg_add(s, &g, w_cowl, 0);

    // Clasp at the throat.
    g = prim_cyl(0.026f, 0.026f, 0.012f, 10);
    // A quarter turn about x, placed on the torso's front at throat height; the second cylinder
    // sits 0.004 further forward.
    geo_apply(&g, m4_compose(v3(0, 1.45f, 0.158f), v3(PI_F / 2, 0, 0), v3(1, 1, 1)));
    put(s, &g, "#a3a19b", 0.02f, w_cowl, 0);
    g = prim_cyl(0.014f, 0.014f, 0.016f, 8);
    geo_apply(&g, m4_compose(v3(0, 1.45f, 0.162f), v3(PI_F / 2, 0, 0), v3(1, 1, 1)));
    put(s, &g, "#56544f", 0.02f, w_cowl, 0);
}

// ---- head ----

static void face_table(SkinGeo *s, const float (*P)[3], const uint8_t *T, int tris, int stride, const char *fixed) {
    Geo g = {};
    // tri_away winds every triangle away from this point near the head's middle, so the table's
    // own winding does not matter.
    Vector3 centre = v3(0, 1.71f, 0);
    for (int t = 0; t < tris; t++) {
        const uint8_t *e = T + t * stride;
        Vector3 a = v3(P[e[0]][0], P[e[0]][1], P[e[0]][2]);
        Vector3 b = v3(P[e[1]][0], P[e[1]][1], P[e[1]][2]);
        Vector3 c = v3(P[e[2]][0], P[e[2]][1], P[e[2]][2]);
        Vector3 col;
        if (fixed) col = hexlin(fixed);
        else if (e[3] == 4) col = hexlin("#9c5a45");
        else if (e[3] == 5) col = hexlin("#3a1f17");
        else col = v3_scale(hexlin("#c4876a"), TONE[e[3] & 3]);
        // from marks the start of this triangle and its mirror, so colour touches only these and
        // each facet gets its own jitter.
        int from = g.count;
        tri_away(&g, a, b, c, centre);
        // A triangle lying wholly on x = 0 would mirror onto itself, so it is added once.
        if (!(a.x == 0.0f && b.x == 0.0f && c.x == 0.0f)) {
            tri_away(&g, v3(-a.x, a.y, a.z), v3(-b.x, b.y, b.z), v3(-c.x, c.y, c.z), centre);
        }
        colour(&g, from, col, 0.025f);
    }
    sg_add(s, &g, w_head, 0);
}

void build_head(SkinGeo *s, const M4 *) {
    Geo g = ring_surface(HEAD, 9, 12, PI_F / 12, nullptr);
    // Closes the top ring (y 1.862) with an apex at 1.87; the inside point at the head's centre
    // makes the fan face upward.
    ring_cap(&g, HEAD[8], 12, PI_F / 12, v3(0, 1.87f, -0.01f), v3(0, 1.75f, 0));
    put(s, &g, "#c4876a", JIT, w_head, 0);
    face_table(s, FACE_P, &FACE_T[0][0], 60, 4, nullptr);
    // Per side, three boxes stacked at z 0.099, 0.103 and 0.106 so each sits in front of the last,
    // plus a tilted box above them at y 1.772.
    for (int sd = -1; sd <= 1; sd += 2) {
        float x = 0.037f * (float)sd;
        M4 id = m4_identity();
        g = box_at(id, 0.03f, 0.015f, 0.008f, 0, v3(x, 1.743f, 0.099f), v3(0, 0.3f * (float)sd, 0));
        // Jitter 0 keeps these small pieces at exactly their colour.
        put(s, &g, "#d6cbbb", 0.0f, w_head, 0);
        g = box_at(id, 0.013f, 0.013f, 0.006f, 0, v3(x - 0.002f * (float)sd, 1.743f, 0.103f), v3(0, 0.3f * (float)sd, 0));
        put(s, &g, "#3a2316", 0.0f, w_head, 0);
        g = box_at(id, 0.006f, 0.007f, 0.004f, 0, v3(x - 0.002f * (float)sd, 1.743f, 0.106f), v3(0, 0.3f * (float)sd, 0));
        put(s, &g, "#24160f", 0.0f, w_head, 0);
        g = box_at(id, 0.042f, 0.011f, 0.014f, 0, v3(0.04f * (float)sd, 1.772f, 0.104f), v3(0.1f, 0, -0.12f * (float)sd));
        put(s, &g, "#5f4f45", 0.03f, w_head, 0);
    }
    // Close-cropped hair over the scalp, open for the face.
    static const float SCALP[6][7] = {
        {1.66f, 0.084f, 0.085f, 0.1f, 0, 0.0f, 2.6f},      {1.74f, 0.088f, 0.1f, 0.109f, 0, 0.0f, 2.7f},
        {1.8f, 0.086f, 0.1f, 0.11f, 0, -0.004f, 2.5f},     {1.842f, 0.075f, 0.082f, 0.098f, 0, -0.008f, 2.3f},
        {1.874f, 0.04f, 0.044f, 0.056f, 0, -0.01f, 2.2f}, {1.882f, 0.0f, 0.0f, 0.0f, 0, -0.012f, 2.0f}};
    // With 12 segments the mids lie at 0, ±0.524, ±1.047: a gap of 1.05 drops five segments and
    // 0.55 drops three, opening the scalp over the face.
    float sgap[5] = {1.05f, 1.05f, 0.55f, 0, 0};
    g = ring_surface(SCALP, 6, 12, PI_F / 12, sgap);
    put(s, &g, "#2e221c", 0.05f, w_head, 0);
    face_table(s, BEARD_P, &BEARD_T[0][0], 24, 3, "#2c211b");
    face_table(s, MOUS_P, &MOUS_T[0][0], 9, 3, "#2c211b");
}

// ---- shaggy hair ----

void build_shaggy(SkinGeo *s) {
    static const int ROW_N[6] = {13, 13, 12, 11, 8, 5};
    Vector3 centre = v3(0, 1.75f, -0.008f);
    Geo g = {};
    for (int row = 0; row < 6; row++) {
        // Row elevations start at -0.6, -0.24, 0.12, 0.48, 0.84 and 1.2 rad, each with a random
        // offset of up to ±0.08.
        float el0 = -0.6f + 0.36f * (float)row;
        for (int i = 0; i < ROW_N[row]; i++) {
            // Every strand draws its five random values before the skip test, so the cosmetic
            // stream is consumed in the same order whatever is skipped.
            float az = TWO_PI_F * ((float)i + rng_range(&g_vis, -0.3f, 0.3f)) / (float)ROW_N[row] + 0.2f * (float)row;
            float el = el0 + rng_range(&g_vis, -0.08f, 0.08f);
            float len = rng_range(&g_vis, 0.07f, 0.13f), droop = rng_range(&g_vis, 0.5f, 1.1f);
            float w0 = rng_range(&g_vis, 0.007f, 0.011f);
            float sa, ca, se, ce;
            dm_sincosf(az, &sa, &ca);
            dm_sincosf(el, &se, &ce);
            // Strands that would fall over the face are left out.
            if (ca > 0.3f && el < 0.75f) continue;
            Vector3 out = v3(sa * ce, se, ca * ce);
            // Roots lie on an ellipsoid with radii 0.088, 0.11 and 0.104 around centre, pushed 3%
            // out so they start just above the surface.
            Vector3 root = v3_add(centre, v3_scale(v3(sa * ce * 0.088f, se * 0.11f, ca * ce * 0.104f), 1.03f));
            Vector3 side = v3_norm(v3_cross(v3(0, 1, 0), out));
            if (v3_len(side) < 0.5f) side = v3(1, 0, 0);
            // The first direction is mostly outward with some downward tilt; each step below bends
            // it further down.
            Vector3 dir = v3_norm(v3_add(v3_scale(out, 0.35f), v3(0, -0.2f, 0)));
            Vector3 p0 = root;
            for (int k = 0; k < 3; k++) {
                // Each of the three steps adds droop * 0.45 downward before moving len / 3, so
                // larger droop curls the strand down faster.
                dir = v3_norm(v3_add(dir, v3(0, -droop * 0.45f, 0)));
                Vector3 p1 = v3_add(p0, v3_scale(dir, len / 3.0f));
                // Half-width tapers linearly from w0 at the root to 0.003 at the tip; e.g. w0 =
                // 0.009 gives 0.009, 0.007, 0.005, 0.003.
                float wa = w0 + (0.003f - w0) * (float)k / 3.0f, wb = w0 + (0.003f - w0) * (float)(k + 1) / 3.0f;
                Vector3 a0 = v3_add(p0, v3_scale(side, wa)), a1 = v3_sub(p0, v3_scale(side, wa));
                Vector3 b0 = v3_add(p1, v3_scale(side, wb)), b1 = v3_sub(p1, v3_scale(side, wb));
                // Both windings, so a strand shows from either side.
                geo_tri(&g, a0, b0, a1);
                geo_tri(&g, a1, b0, b1);
                geo_tri(&g, a0, a1, b0);
                geo_tri(&g, a1, b1, b0);
                p0 = p1;
            }
        }
    }
    // Lighting is baked into the colours rather than left to shading, so both windings of each
    // strand are coloured from their own normals.
    tone_by_light(&g, hexlin("#2e221c"), 0.06f);
    sg_add(s, &g, w_head, 0);
}
