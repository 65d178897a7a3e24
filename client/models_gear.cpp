// Tools, weapons, carried items and animals. Hand-sized models made of many
// small parts: wooden hafts, leather wraps, cord lashings, stone and iron
// heads. Every part is merged through part_m, so each builder consumes the
// cosmetic stream g_vis in its own fixed order.
//
// Frames: hafted tools (axes, hammer, spear, arrow, hoe) lie along +Z with
// the grip near the origin; cylinders are built along Y and turned a quarter
// turn about x. The axe heads sit in the y-z plane with the cutting edge
// toward +y and the eye at z = 0.55, where the chop contact tables expect
// them. The bow, the knife and the torch stand along +Y.
#include <cmath>

#include "client/cbase.h"
#include "client/geo.h"
#include "client/models.h"
#include "client/models_parts.h"
#include "client/models_shapes.h"
#include "rules/dmath.h"
#include "rules/rng.h"
#include "rules/vmath.h"

static const float HALF_PI = 1.5707964f;

static const char *const HAFT = "#a0603a";
static const char *const COLLAR = "#9a5a34";
static const char *const COLLAR_DK = "#8e5230";
static const char *const THONG = "#5e3a20";
static const char *const CORD = "#c9a86a";
static const char *const CORD_SHADE = "#b8965a";
static const char *const CORD_SHADE2 = "#bc9a5e";


// A part built along Y, turned onto the tool's +Z axis and centred at z.
static void zpart(Geo *g, Geo p, const char *hex, float z, float jitter) {
    part_hex(g, p, hex, v3(0, 0, z), v3(HALF_PI, 0, 0), one(), jitter);
}

static void append_free(Geo *dst, Geo *src) {
    geo_append(dst, src);
    geo_free(src);
}

// Appends the triangle wound so that its normal leans toward `out`.
static void tri_toward(Geo *g, Vector3 a, Vector3 b, Vector3 c, Vector3 out) {
    Vector3 n = v3_cross(v3_sub(b, a), v3_sub(c, a));
    if (v3_dot(n, out) >= 0.0f)
        geo_tri(g, a, b, c);
    else
        geo_tri(g, a, c, b);
}

static void quad_toward(Geo *g, Vector3 a, Vector3 b, Vector3 c, Vector3 d, Vector3 out) {
    tri_toward(g, a, b, c, out);
    tri_toward(g, a, c, d, out);
}

// Splits a finished solid into two parts by a per-triangle test on the
// centroid and merges both: first the triangles the test picks, then the
// rest.
typedef bool (*TriPick)(Vector3 centroid);
static void split_merge(Geo *dst, Geo *src, TriPick pick, const char *hex_picked, float jit_picked,
                        const char *hex_rest, float jit_rest) {
    Geo a = {}, b = {};
    for (int t = 0; t * 3 < src->count; t++) {
        const float *p = src->pos + t * 9;
        Vector3 v0 = v3(p[0], p[1], p[2]), v1 = v3(p[3], p[4], p[5]), v2 = v3(p[6], p[7], p[8]);
        Vector3 c = v3_scale(v3_add(v3_add(v0, v1), v2), 1.0f / 3.0f);
        geo_tri(pick(c) ? &a : &b, v0, v1, v2);
    }
    geo_free(src);
    part_m(dst, a, hexlin(hex_picked), m4_identity(), jit_picked);
    part_m(dst, b, hexlin(hex_rest), m4_identity(), jit_rest);
}

// ---- cords and wraps ----

void lacing(Geo *g, float z0, float z1, float turns, float radius, float phase, float cord_r,
            Vector3 colour) {
    int n = (int)ceilf(10.0f * fabsf(turns)) + 1;
    float step = turns * TAU / (float)n;
    Vector3 prev = zero();
    for (int m = 0; m <= n; m++) {
        float s, c;
        dm_sincosf(phase + (float)m * step, &s, &c);
        Vector3 p = v3(radius * c, radius * s, z0 + (z1 - z0) * (float)m / (float)n);
        if (m > 0) {
            Geo seg = pole_geo(prev, p, cord_r, colour);
            append_free(g, &seg);
        }
        prev = p;
    }
}

void cord_loop(Geo *g, const Vector3 *pts, int n, Vector3 colour) {
    if (n < 2) return;
    for (int i = 0; i < n; i++) {
        Geo seg = pole_geo(pts[i], pts[(i + 1) % n], 0.0024f, colour);
        append_free(g, &seg);
    }
    for (int i = 0; i < n; i++) part_hex(g, prim_octa(0.00252f), CORD, pts[i], zero(), one(), 0.05f);
}

void strap_wrap(Geo *g, float z0, float z1, float radius, int turns) {
    if (turns < 1) return;
    // Each turn is a band a quarter wider than its share, so neighbours
    // overlap; the alternating tilt reads as a wound strap.
    float share = (z1 - z0) / (float)turns;
    float w = 1.25f * share;
    for (int k = 0; k < turns; k++) {
        float z = z0 + ((float)k + 0.5f) * share;
        float tilt = (k & 1) ? -0.1f : 0.1f;
        part_hex(g, prim_cyl(radius + 0.0025f, radius + 0.0025f, w, 7), (k & 1) ? "#4a2e1c" : "#5e3b25",
                 v3(0, 0, z), v3(HALF_PI + tilt, 0, 0), one(), 0.05f);
    }
}

// Two leather thongs wound in opposite directions over a grip.
static void thongs(Geo *g, float z0, float z1, float radius) {
    Vector3 c = hexlin(THONG);
    lacing(g, z0, z1, 1.5f, radius, 0.0f, 0.005f, c);
    lacing(g, z0, z1, -1.5f, radius, 3.1415927f, 0.005f, c);
}

// ---- flint axe ----

// Haft stations: position along the haft, radius, bow (toward -y).
static const float BRANCH[10][3] = {
    {-0.185f, 0.025f, 0.0f},   {-0.15f, 0.029f, 0.001f}, {-0.1f, 0.0235f, 0.003f}, {0.0f, 0.0225f, 0.007f},
    {0.1f, 0.0215f, 0.01f},    {0.18f, 0.0235f, 0.011f}, {0.26f, 0.021f, 0.01f},   {0.38f, 0.0215f, 0.007f},
    {0.5f, 0.0225f, 0.002f},   {0.625f, 0.026f, 0.0f},
};
static const float FLINT_KNOTS[3][2] = {{1.9f, 0.27f}, {4.9f, -0.06f}, {0.2f, 0.47f}};
static const float FLINT_BARK[8][3] = {
    {2.6f, -0.13f, 0.05f}, {0.4f, 0.12f, 0.09f}, {3.6f, 0.22f, 0.12f}, {1.3f, 0.33f, 0.07f},
    {5.0f, 0.06f, 0.06f},  {4.4f, 0.41f, 0.08f}, {0.9f, -0.15f, 0.04f}, {2.2f, 0.45f, 0.05f},
};

static void branch_at(float z, float *r, float *bow) {
    int k = 0;
    while (k < 8 && z > BRANCH[k + 1][0]) k++;
    float t = (z - BRANCH[k][0]) / (BRANCH[k + 1][0] - BRANCH[k][0]);
    t = fminf(fmaxf(t, 0.0f), 1.0f);
    *r = BRANCH[k][1] + (BRANCH[k + 1][1] - BRANCH[k][1]) * t;
    *bow = BRANCH[k][2] + (BRANCH[k + 1][2] - BRANCH[k][2]) * t;
}

// The haft loft's own parametrisation: angle 0 faces -y (away from the
// edge), angle pi/2 faces +x.
Vector3 branch_pt(float angle, float position, float offset) {
    float r, bow, s, c;
    branch_at(position, &r, &bow);
    dm_sincosf(angle, &s, &c);
    return v3(s * (r + offset), -bow - c * (r + offset), position);
}

// Rotation about z that turns a part's +y onto the haft's outward normal at
// `angle`.
static float radial_roll(float angle) { return angle + 3.1415927f; }

static bool flint_edge(Vector3 c) { return c.y > 0.145f; }

Mesh axe_flint_mesh(void) {
    Geo g = {};
    LoftRing rings[10];
    for (int i = 0; i < 10; i++) rings[i] = {BRANCH[i][0], BRANCH[i][1], BRANCH[i][1], 0.0f, BRANCH[i][2]};
    LoftOpts ho = {0, 0, 0.0015f};
    part_hex(&g, loft(rings, 10, 7, &ho), "#9a5c36", zero(), v3(HALF_PI, 0, 0), one(), 0.06f);
    // Cut ends of the branch.
    part_hex(&g, prim_cyl(0.022f, 0.022f, 0.003f, 7), "#c08a58", v3(0, 0, 0.6255f), v3(HALF_PI, 0, 0), one(),
             0.0f);
    part_hex(&g, prim_cyl(0.0215f, 0.0215f, 0.003f, 7), "#b07a4a", v3(0, 0, -0.1855f), v3(HALF_PI, 0, 0),
             one(), 0.0f);
    for (int i = 0; i < 8; i++) {
        float a = FLINT_BARK[i][0], z = FLINT_BARK[i][1], len = FLINT_BARK[i][2];
        part_hex(&g, chis(prim_box(0.012f + 0.08f * len, 0.004f, len), 0.0012f), (i & 1) ? "#5c4330" : "#6a4c36",
                 branch_pt(a, z, 0.0004f), v3(0, 0, radial_roll(a)), one(), 0.08f);
    }
    for (int i = 0; i < 3; i++) {
        float a = FLINT_KNOTS[i][0], z = FLINT_KNOTS[i][1];
        part_hex(&g, prim_ico(0.0085f, 0), "#7a4a2a", branch_pt(a, z, 0.0015f), v3(0, 0, radial_roll(a)),
                 v3(1, 0.7f, 1.3f), 0.06f);
        part_hex(&g, prim_cyl(0.011f, 0.011f, 0.002f, 7), "#3e2a1c", branch_pt(a, z, 0.0f),
                 v3(0, 0, radial_roll(a)), v3(1, 1, 1.2f), 0.0f);
    }
    Geo stub = pole_geo(branch_pt(1.4f, 0.335f, -0.004f), branch_pt(1.4f, 0.36f, 0.02f), 0.0065f, hexlin("#8a5232"));
    append_free(&g, &stub);

    // Knapped head: a lens lofted outward along +y through the haft, thin
    // in x, long along the haft, thinning to the edge at y = 0.177.
    static const LoftRing HEAD[8] = {
        {-0.045f, 0.006f, 0.016f, 0, 0}, {-0.022f, 0.015f, 0.03f, 0, 0}, {0.02f, 0.02f, 0.034f, 0, 0},
        {0.06f, 0.017f, 0.039f, 0, 0},   {0.1f, 0.013f, 0.046f, 0, 0},   {0.14f, 0.008f, 0.053f, 0, 0},
        {0.165f, 0.004f, 0.057f, 0, 0},  {0.178f, 0.0015f, 0.05f, 0, 0},
    };
    LoftOpts fo = {TAU, 0, 0.0018f}; // a vertex on each end of the edge
    Geo head = loft(HEAD, 8, 6, &fo);
    geo_apply(&head, m4_translate(0, 0, 0.55f));
    split_merge(&g, &head, flint_edge, "#a9aeb2", 0.06f, "#6f767e", 0.1f);

    // Lashing above and below the head, two loops crossing over it, knots
    // where they cross.
    lacing(&g, 0.585f, 0.612f, 2.5f, 0.0275f, 0.3f, 0.0026f, hexlin(CORD));
    lacing(&g, 0.488f, 0.515f, 2.5f, 0.0255f, 1.9f, 0.0026f, hexlin(CORD_SHADE2));
    const Vector3 loop_a[4] = {v3(0.026f, -0.021f, 0.6f), v3(0.024f, 0.032f, 0.505f), v3(-0.024f, 0.032f, 0.505f),
                               v3(-0.026f, -0.021f, 0.6f)};
    const Vector3 loop_b[4] = {v3(0.026f, -0.021f, 0.5f), v3(0.024f, 0.032f, 0.595f), v3(-0.024f, 0.032f, 0.595f),
                               v3(-0.026f, -0.021f, 0.5f)};
    cord_loop(&g, loop_a, 4, hexlin(CORD));
    cord_loop(&g, loop_b, 4, hexlin(CORD_SHADE2));
    part_hex(&g, prim_ico(0.0055f, 0), CORD_SHADE, v3(0.0265f, 0.005f, 0.55f), zero(), one(), 0.05f);
    part_hex(&g, prim_ico(0.0055f, 0), CORD_SHADE, v3(-0.0265f, 0.005f, 0.55f), zero(), one(), 0.05f);
    return geo_mesh(&g);
}

// ---- iron axe ----

// Blade outline in (across toward the edge, along the haft from the eye).
static const float IRON_UPPER[8][2] = {{0.041f, 0.042f}, {0.075f, 0.04f},  {0.105f, 0.038f}, {0.134f, 0.04f},
                                       {0.162f, 0.048f}, {0.19f, 0.061f},  {0.21f, 0.074f},  {0.232f, 0.088f}};
static const float IRON_LOWER[8][2] = {{0.041f, -0.042f}, {0.085f, -0.038f}, {0.101f, -0.049f}, {0.116f, -0.07f},
                                       {0.125f, -0.095f}, {0.129f, -0.129f}, {0.132f, -0.16f},  {0.138f, -0.2f}};
static const float IRON_EDGE[8][2] = {{0.232f, 0.088f},  {0.238f, 0.031f},  {0.237f, -0.018f}, {0.231f, -0.058f},
                                      {0.214f, -0.094f}, {0.189f, -0.131f}, {0.162f, -0.166f}, {0.138f, -0.2f}};
static const float IRON_T[11] = {0, 0.12f, 0.24f, 0.36f, 0.48f, 0.58f, 0.67f, 0.76f, 0.84f, 0.92f, 1};

static void outline_at(const float (*p)[2], float s, float *a, float *b) {
    float f = s * 7.0f;
    int k = (int)f;
    if (k > 6) k = 6;
    float t = f - (float)k;
    *a = p[k][0] + (p[k + 1][0] - p[k][0]) * t;
    *b = p[k][1] + (p[k + 1][1] - p[k][1]) * t;
}

// The blade as a closed solid: a Coons patch between the four outline
// curves, 11 stations from the eye to the edge by 8 across, thinning
// toward the edge. Sides, bright edge band and back come out as three Geos.
static void iron_blade(Geo *sides, Geo *edge, Geo *back) {
    Vector3 V[2][11][8];
    for (int i = 0; i < 11; i++) {
        float t = IRON_T[i];
        float ua, ub, la, lb, ca, cb;
        outline_at(IRON_UPPER, t, &ua, &ub);
        outline_at(IRON_LOWER, t, &la, &lb);
        float h = 0.0008f + 0.0152f * (1.0f - t) * sqrtf(1.0f - t);
        for (int j = 0; j < 8; j++) {
            float v = (float)j / 7.0f;
            outline_at(IRON_EDGE, v, &ca, &cb);
            float ra = IRON_UPPER[0][0] + (IRON_LOWER[0][0] - IRON_UPPER[0][0]) * v;
            float rb = IRON_UPPER[0][1] + (IRON_LOWER[0][1] - IRON_UPPER[0][1]) * v;
            float pa = (1 - v) * ua + v * la + (1 - t) * ra + t * ca -
                       ((1 - t) * (1 - v) * IRON_UPPER[0][0] + (1 - t) * v * IRON_LOWER[0][0] +
                        t * (1 - v) * IRON_EDGE[0][0] + t * v * IRON_EDGE[7][0]);
            float pb = (1 - v) * ub + v * lb + (1 - t) * rb + t * cb -
                       ((1 - t) * (1 - v) * IRON_UPPER[0][1] + (1 - t) * v * IRON_LOWER[0][1] +
                        t * (1 - v) * IRON_EDGE[0][1] + t * v * IRON_EDGE[7][1]);
            if (j == 0) pa = ua, pb = ub;
            if (j == 7) pa = la, pb = lb;
            if (i == 10) pa = IRON_EDGE[j][0], pb = IRON_EDGE[j][1];
            V[0][i][j] = v3(h, pa, 0.55f + pb);
            V[1][i][j] = v3(-h, pa, 0.55f + pb);
        }
    }
    for (int s = 0; s < 2; s++) {
        Vector3 out = v3(s == 0 ? 1.0f : -1.0f, 0, 0);
        for (int i = 0; i < 10; i++)
            for (int j = 0; j < 7; j++)
                quad_toward(i >= 8 ? edge : sides, V[s][i][j], V[s][i + 1][j], V[s][i + 1][j + 1], V[s][i][j + 1],
                            out);
    }
    for (int j = 0; j < 7; j++) {
        Vector3 out = v3_sub(v3_add(V[0][10][j], V[0][10][j + 1]), v3_add(V[0][9][j], V[0][9][j + 1]));
        quad_toward(edge, V[0][10][j], V[0][10][j + 1], V[1][10][j + 1], V[1][10][j], out);
        quad_toward(back, V[0][0][j], V[0][0][j + 1], V[1][0][j + 1], V[1][0][j], v3(0, -1, 0));
    }
    for (int i = 0; i < 10; i++) {
        Vector3 up = v3_sub(v3_add(V[0][i][0], V[0][i + 1][0]), v3_add(V[0][i][1], V[0][i + 1][1]));
        quad_toward(back, V[0][i][0], V[0][i + 1][0], V[1][i + 1][0], V[1][i][0], up);
        Vector3 dn = v3_sub(v3_add(V[0][i][7], V[0][i + 1][7]), v3_add(V[0][i][6], V[0][i + 1][6]));
        quad_toward(back, V[0][i][7], V[0][i + 1][7], V[1][i + 1][7], V[1][i][7], dn);
    }
}

Mesh axe_iron_mesh(void) {
    Geo g = {};
    // Haft from -0.145 to 0.625: grip around the origin, eye at 0.55.
    zpart(&g, chis(prim_cyl(0.022f, 0.024f, 0.77f, 7), 0.0015f), HAFT, 0.24f, 0.06f);
    zpart(&g, prim_cyl(0.0265f, 0.028f, 0.02f, 7), COLLAR, -0.128f, 0.06f);
    zpart(&g, prim_cyl(0.028f, 0.0255f, 0.012f, 7), COLLAR_DK, -0.145f, 0.06f);
    zpart(&g, chis(prim_cyl(0.0255f, 0.0265f, 0.2f, 7), 0.0015f), "#a8653a", 0.0f, 0.06f);
    strap_wrap(&g, -0.092f, 0.092f, 0.026f, 7);
    zpart(&g, prim_cyl(0.0305f, 0.0305f, 0.012f, 7), "#553420", -0.104f, 0.05f);
    zpart(&g, prim_cyl(0.0305f, 0.0305f, 0.012f, 7), "#553420", 0.104f, 0.05f);
    zpart(&g, chis(prim_cyl(0.0235f, 0.024f, 0.16f, 7), 0.0015f), "#bd8752", 0.38f, 0.06f);
    thongs(&g, 0.305f, 0.455f, 0.0245f);
    zpart(&g, prim_cyl(0.027f, 0.027f, 0.014f, 7), "#704428", 0.295f, 0.05f);
    zpart(&g, prim_cyl(0.027f, 0.027f, 0.014f, 7), "#704428", 0.465f, 0.05f);
    lacing(&g, 0.474f, 0.5f, 2.5f, 0.0232f, 0.0f, 0.0026f, hexlin("#704428"));

    // The eye: a four-sided iron sleeve around the haft, wider toward the
    // blade than the haft so the blade's root meets it at y = 0.041.
    static const LoftRing EYE[4] = {
        {0.488f, 0.04f, 0.052f, 0, 0.0f},
        {0.505f, 0.045f, 0.06f, 0, 0.0f},
        {0.595f, 0.045f, 0.06f, 0, 0.0f},
        {0.612f, 0.04f, 0.052f, 0, 0.0f},
    };
    LoftOpts eo = {0, 0, 0};
    part_hex(&g, loft(EYE, 4, 4, &eo), "#77777b", zero(), v3(HALF_PI, 0, 0), one(), 0.05f);
    part_hex(&g, prim_box(0.006f, 0.034f, 0.01f), "#7a3e22", v3(0, 0, 0.626f), zero(), one(), 0.0f);

    Geo sides = {}, edge = {}, back = {};
    iron_blade(&sides, &edge, &back);
    part_m(&g, sides, hexlin("#8f8a89"), m4_identity(), 0.05f);
    part_m(&g, edge, hexlin("#cdc8c6"), m4_identity(), 0.04f);
    part_m(&g, back, hexlin("#9c9796"), m4_identity(), 0.05f);
    return geo_mesh(&g);
}

// ---- stone spear ----

// Half-width of the spear point at a height along the spear.
float spear_half_width(float h) {
    static const float W[6][2] = {{1.146f, 0.022f}, {1.175f, 0.052f}, {1.235f, 0.083f},
                                  {1.345f, 0.060f}, {1.44f, 0.031f},  {1.52f, 0.002f}};
    if (h <= W[0][0]) return W[0][1];
    for (int k = 0; k < 5; k++)
        if (h <= W[k + 1][0]) return W[k][1] + (W[k + 1][1] - W[k][1]) * (h - W[k][0]) / (W[k + 1][0] - W[k][0]);
    return 0.002f;
}

static bool spear_edge(Vector3 c) { return c.z > 1.16f && fabsf(c.x) > 0.62f * spear_half_width(c.z); }

Mesh spear_stone_mesh(void) {
    Geo g = {};
    Vector3 thong = hexlin(THONG);
    zpart(&g, chis(prim_cyl(0.029f, 0.03f, 1.24f, 7), 0.0015f), HAFT, 0.36f, 0.05f);
    zpart(&g, prim_cyl(0.042f, 0.034f, 0.045f, 7), COLLAR, 0.995f, 0.05f);
    zpart(&g, prim_cyl(0.035f, 0.034f, 0.23f, 7), "#b07a48", 0.86f, 0.05f);
    lacing(&g, 0.76f, 0.955f, 1.5f, 0.0355f, 0.0f, 0.005f, thong);
    lacing(&g, 0.76f, 0.955f, -1.5f, 0.0355f, 3.1415927f, 0.005f, thong);
    zpart(&g, prim_cyl(0.037f, 0.037f, 0.018f, 7), "#6e4426", 0.965f, 0.05f);
    zpart(&g, prim_cyl(0.037f, 0.037f, 0.02f, 7), "#6e4426", 0.748f, 0.05f);
    zpart(&g, prim_cyl(0.034f, 0.034f, 0.25f, 7), "#a8703e", -0.12f, 0.05f);
    lacing(&g, -0.215f, -0.025f, 1.5f, 0.0345f, 0.0f, 0.005f, thong);
    lacing(&g, -0.215f, -0.025f, -1.5f, 0.0345f, 3.1415927f, 0.005f, thong);
    zpart(&g, prim_cyl(0.036f, 0.036f, 0.018f, 7), "#6e4426", -0.005f, 0.05f);
    zpart(&g, prim_cyl(0.036f, 0.036f, 0.02f, 7), "#6e4426", -0.235f, 0.05f);
    zpart(&g, prim_cyl(0.032f, 0.043f, 0.09f, 7), COLLAR, -0.29f, 0.05f);
    zpart(&g, prim_cyl(0.043f, 0.037f, 0.016f, 7), COLLAR_DK, -0.343f, 0.05f);

    // The point: a tang in the socket, a neck, then the leaf, flattened so
    // its width lies along x.
    static const LoftRing POINT[8] = {
        {0.995f, 0.03f, 0.02f, 0, 0},   {1.07f, 0.027f, 0.017f, 0, 0},  {1.146f, 0.022f, 0.014f, 0, 0},
        {1.175f, 0.052f, 0.016f, 0, 0}, {1.235f, 0.083f, 0.018f, 0, 0}, {1.345f, 0.06f, 0.014f, 0, 0},
        {1.44f, 0.031f, 0.009f, 0, 0},  {1.52f, 0.002f, 0.002f, 0, 0},
    };
    LoftOpts po = {0, 0, 0.004f};
    Geo point = loft(POINT, 8, 6, &po);
    geo_apply(&point, m4_compose(zero(), v3(HALF_PI, 0, 0), one()));
    split_merge(&g, &point, spear_edge, "#a7acb0", 0.08f, "#727981", 0.16f);

    lacing(&g, 1.0f, 1.035f, 3.0f, 0.044f, 0.2f, 0.0036f, hexlin(CORD));
    return geo_mesh(&g);
}

// ---- stone hammer ----

// Half sizes of the knapped facets laid over the head (x across, y along
// the head, z along the haft).
static const float HAMMER_BLOCKS[16][3] = {
    {0.031f, 0.078f, 0.026f}, {0.027f, 0.072f, 0.031f}, {0.033f, 0.064f, 0.022f}, {0.024f, 0.083f, 0.028f},
    {0.029f, 0.052f, 0.033f}, {0.035f, 0.046f, 0.025f}, {0.022f, 0.091f, 0.019f}, {0.03f, 0.058f, 0.03f},
    {0.026f, 0.069f, 0.034f}, {0.034f, 0.041f, 0.029f}, {0.02f, 0.075f, 0.024f},  {0.032f, 0.061f, 0.02f},
    {0.025f, 0.086f, 0.026f}, {0.028f, 0.049f, 0.032f}, {0.017f, 0.066f, 0.017f}, {0.03f, 0.055f, 0.027f},
};

Mesh hammer_stone_mesh(void) {
    Geo g = {};
    // Haft from -0.09 to 0.3; the head sits across its top.
    zpart(&g, chis(prim_cyl(0.015f, 0.016f, 0.39f, 6), 0.001f), HAFT, 0.105f, 0.06f);
    zpart(&g, chis(prim_cyl(0.019f, 0.0195f, 0.13f, 6), 0.0015f), "#b07a48", 0.0f, 0.06f);
    thongs(&g, -0.06f, 0.06f, 0.0195f);
    lacing(&g, 0.075f, 0.108f, 2.0f, 0.0168f, 0.5f, 0.0028f, hexlin("#6a4226"));
    strap_wrap(&g, 0.118f, 0.198f, 0.016f, 4);
    zpart(&g, prim_cyl(0.021f, 0.021f, 0.012f, 6), "#553420", -0.073f, 0.05f);

    const float hz = 0.31f;
    static const LoftRing HEAD[5] = {
        {-0.085f, 0.024f, 0.022f, 0, 0}, {-0.06f, 0.036f, 0.034f, 0, 0}, {-0.01f, 0.042f, 0.039f, 0, 0},
        {0.04f, 0.038f, 0.036f, 0, 0},   {0.075f, 0.026f, 0.024f, 0, 0},
    };
    LoftOpts ho = {0, 0, 0.003f};
    part_hex(&g, loft(HEAD, 5, 4, &ho), "#757c84", v3(0, 0, hz), zero(), one(), 0.08f);
    for (int k = 0; k < 16; k++) {
        const float *b = HAMMER_BLOCKS[k];
        // Turned about the head's axis and slid along it, so box corners
        // break through the core at different places.
        float roll = (float)k * 0.3927f + 0.2f;
        float along = ((float)(k % 4) - 1.5f) * 0.008f - 0.005f;
        part_hex(&g, chis(prim_box(2.0f * b[0] * 0.62f, 2.0f * b[1] * 0.85f, 2.0f * b[2] * 0.62f), 0.004f), "#666d75",
                 v3(0, along, hz), v3(0, roll, 0), one(), 0.08f);
    }
    for (int s = -1; s <= 1; s += 2) {
        float y = 0.022f * (float)s;
        const Vector3 loop[6] = {v3(0.033f, y, hz + 0.004f), v3(0.017f, y, hz + 0.033f), v3(-0.017f, y, hz + 0.033f),
                                 v3(-0.033f, y, hz + 0.004f), v3(-0.0185f, y, hz - 0.05f), v3(0.0185f, y, hz - 0.05f)};
        cord_loop(&g, loop, 6, hexlin(s < 0 ? CORD : CORD_SHADE));
    }
    lacing(&g, 0.235f, 0.262f, 2.5f, 0.0172f, 0.0f, 0.003f, hexlin(CORD));
    return geo_mesh(&g);
}

// ---- bow ----

static const char *const BOW_WRAP[3] = {"#6e4528", "#5f3b22", "#77502e"};
static const float BOW_TILT_X[6] = {0.2f, 0.05f, -0.16f, -0.04f, 0.26f, 0.03f};
static const float BOW_TILT_Z[6] = {-0.12f, 0.06f, 0.22f, -0.05f, -0.2f, 0.02f};

Geo bow_grip_geo(void) {
    Geo g = {};
    part_hex(&g, prim_cyl(0.024f, 0.024f, 0.15f, 8), "#5e3b22", zero(), zero(), one(), 0.05f);
    for (int k = 0; k < 6; k++)
        part_hex(&g, prim_cyl(0.0275f, 0.0275f, 0.024f, 8), BOW_WRAP[k % 3], v3(0, -0.0625f + 0.025f * (float)k, 0),
                 v3(BOW_TILT_X[k], 0, BOW_TILT_Z[k]), one(), 0.05f);
    part_hex(&g, prim_cyl(0.026f, 0.029f, 0.012f, 8), "#6a4428", v3(0, 0.081f, 0), zero(), one(), 0.04f);
    part_hex(&g, prim_cyl(0.029f, 0.026f, 0.012f, 8), "#55361f", v3(0, -0.081f, 0), zero(), one(), 0.04f);
    // Arrow rest on the +x side, where the arrow lies.
    part_hex(&g, prim_box(0.012f, 0.01f, 0.03f), "#2e1c10", v3(0.026f, 0.068f, 0), zero(), one(), 0.0f);
    return g;
}

// Limb from the grip (y = 0.07) to its tip at (0, 0.66, -0.2), bending
// back toward the string; `dir` +1 upper, -1 lower.
static Geo limb_geo(int dir) {
    Geo g = {};
    LoftRing rings[6];
    for (int k = 0; k < 6; k++) {
        int i = dir > 0 ? k : 5 - k; // rings listed bottom to top
        float t = (float)i / 5.0f;
        rings[k] = {(float)dir * (0.07f + 0.59f * t), 0.025f - 0.014f * t, 0.018f - 0.009f * t, 0.0f,
                    -0.2f * t * t};
    }
    LoftOpts o = {0, 0, 0};
    part_hex(&g, loft(rings, 6, 8, &o), HAFT, zero(), zero(), one(), 0.06f);
    part_hex(&g, chis(prim_octa(0.035f), 0.005f), "#71777d", v3(0, 0.66f * (float)dir, -0.2f), zero(),
             v3(0.45f, 1, 0.45f), 0.06f);
    return g;
}

Geo bow_limb(void) {
    Geo g = limb_geo(1);
    part_hex(&g, prim_cyl(0.028f, 0.028f, 0.014f, 8), "#b98250", v3(0, 0.085f, 0), zero(), one(), 0.05f);
    part_hex(&g, prim_cyl(0.026f, 0.026f, 0.04f, 8), "#6e4426", v3(0, 0.115f, 0), zero(), one(), 0.05f);
    // Crossed lacings over the wrap, built along z and stood up along y.
    Geo lace = {};
    lacing(&lace, 0.097f, 0.133f, 1.0f, 0.027f, 0.0f, 0.0022f, hexlin(THONG));
    lacing(&lace, 0.097f, 0.133f, -1.0f, 0.027f, 3.1415927f, 0.0022f, hexlin(THONG));
    geo_apply(&lace, m4_compose(zero(), v3(-HALF_PI, 0, 0), one()));
    append_free(&g, &lace);
    return g;
}

Geo bow_limb_lower(void) { return limb_geo(-1); }

void bow_string(Geo *whole) {
    part_hex(whole, prim_box(0.005f, 1.3f, 0.005f), "#c8ae88", v3(0, 0, -0.2f), zero(), one(), 0.0f);
}

// ---- hoe, arrow, knife and carried items ----

static Mesh hoe_mesh(void) {
    Geo g = {};
    part_hex(&g, prim_box(0.032f, 0.032f, 1.35f), "#8a5a34", v3(0, 0, 0.3f), zero(), one(), 0.06f);
    part_hex(&g, prim_box(0.16f, 0.025f, 0.11f), "#7d858c", v3(0, -0.05f, 0.96f), v3(0.5f, 0, 0), one(), 0.06f);
    return geo_mesh(&g);
}

// Arrow along +z, origin near its middle: nock end at -0.385, tip at 0.39.
static Mesh arrow_mesh(void) {
    Geo g = {};
    zpart(&g, prim_cyl(0.0075f, 0.0075f, 0.72f, 4), "#b08a5a", -0.025f, 0.05f);
    part_hex(&g, chis(prim_octa(0.03f), 0.002f), "#7f878d", v3(0, 0, 0.35f), zero(), v3(0.45f, 1, 1.33f), 0.06f);
    zpart(&g, prim_cyl(0.011f, 0.011f, 0.03f, 5), CORD, 0.318f, 0.05f);
    for (int k = 0; k < 3; k++) {
        float a = (float)k * TAU / 3.0f, s, c;
        dm_sincosf(a, &s, &c);
        part_hex(&g, prim_box(0.003f, 0.03f, 0.12f), k == 0 ? "#a8432e" : "#e3dccb",
                 v3(-s * 0.022f, c * 0.022f, -0.3f), v3(0, 0, a), one(), 0.05f);
    }
    return geo_mesh(&g);
}

// Knife in its sheath, standing along y: handle up, origin at the guard.
static Mesh knife_mesh(void) {
    Geo g = {};
    part_hex(&g, prim_box(0.034f, 0.11f, 0.03f), "#7a5232", v3(0, 0.066f, 0), zero(), one(), 0.06f);
    for (int k = 0; k < 3; k++)
        part_hex(&g, prim_box(0.038f, 0.008f, 0.034f), CORD, v3(0, 0.04f + 0.03f * (float)k, 0), zero(), one(),
                 0.05f);
    part_hex(&g, prim_box(0.056f, 0.022f, 0.028f), "#3e2c1e", zero(), zero(), one(), 0.05f);
    part_hex(&g, prim_box(0.062f, 0.22f, 0.026f), "#9a6a3e", v3(0, -0.121f, 0), zero(), one(), 0.06f);
    part_hex(&g, prim_box(0.04f, 0.045f, 0.028f), "#8a5a34", v3(0, -0.236f, 0), zero(), one(), 0.06f);
    part_hex(&g, prim_box(0.066f, 0.012f, 0.03f), CORD_SHADE, v3(0, -0.05f, 0), zero(), one(), 0.05f);
    return geo_mesh(&g);
}

// A coil of cord hanging from the hand: two loops of short straight
// pieces around a centre below the palm, a tie where the hand holds them
// and a loose end.
static Geo cord_coil_geo(void) {
    Geo g = {};
    Vector3 cord = hexlin(CORD);
    for (int loop = 0; loop < 2; loop++) {
        float R = loop == 0 ? 0.046f : 0.041f, x = loop == 0 ? -0.007f : 0.007f;
        for (int i = 0; i < 10; i++) {
            float a0 = ((float)i - 0.08f) * TAU / 10.0f + 0.3f * (float)loop;
            float a1 = ((float)i + 1.08f) * TAU / 10.0f + 0.3f * (float)loop;
            float s0, c0, s1, c1;
            dm_sincosf(a0, &s0, &c0);
            dm_sincosf(a1, &s1, &c1);
            limb(&g, v3(x, -0.045f + R * c0, R * s0), v3(x, -0.045f + R * c1, R * s1), 0.0095f, 0.0095f, 6, cord,
                 0.08f);
        }
    }
    part_hex(&g, prim_box(0.034f, 0.018f, 0.026f), CORD_SHADE, v3(0, 0.0f, 0), zero(), one(), 0.05f);
    part_hex(&g, prim_box(0.008f, 0.06f, 0.008f), CORD, v3(0.012f, -0.112f, 0.018f), v3(0.25f, 0, 0.15f), one(), 0.05f);
    return g;
}

static Mesh stone_item_mesh(void) {
    Geo g = {};
    part_hex(&g, chis(prim_ico(0.05f, 0), 0.012f), "#868c92", zero(), v3(0.3f, 0.5f, 0), v3(1.1f, 0.8f, 1), 0.08f);
    return geo_mesh(&g);
}

static Mesh flint_item_mesh(void) {
    Geo g = {};
    part_hex(&g, chis(prim_ico(0.04f, 0), 0.012f), "#767c82", zero(), v3(0, 0.4f, 0.2f), v3(0.45f, 1.2f, 0.95f), 0.1f);
    return geo_mesh(&g);
}

// Long carried things are authored standing along +y with the fist at the
// origin, then laid forward along +z: in the hand frame +y runs back up the
// forearm, so anything left standing would sink into the arm.
static Mesh held_forward(Geo *g) {
    geo_apply(g, m4_compose(zero(), v3(HALF_PI, 0, 0), one()));
    return geo_mesh(g);
}

static Mesh stick_item_mesh(void) {
    Geo g = {};
    part_hex(&g, prim_cyl(0.011f, 0.015f, 0.46f, 5), "#7a5232", v3(0, 0.1f, 0), zero(), one(), 0.07f);
    part_hex(&g, prim_cyl(0.005f, 0.008f, 0.11f, 4), "#7a5232", v3(0.026f, 0.22f, 0), v3(0, 0, -0.55f), one(), 0.07f);
    return held_forward(&g);
}

static Mesh billet_item_mesh(void) {
    Geo g = {};
    part_hex(&g, prim_cyl(0.06f, 0.06f, 0.3f, 7), "#7a5232", zero(), v3(HALF_PI, 0, 0), one(), 0.07f);
    return geo_mesh(&g);
}

static Mesh hemp_item_mesh(void) {
    Geo g = {};
    part_hex(&g, prim_box(0.045f, 0.3f, 0.04f), "#5f8a3a", v3(0, 0.07f, 0), zero(), one(), 0.06f);
    for (int k = 0; k < 7; k++) {
        float x = rr(-0.02f, 0.02f), z = rr(-0.018f, 0.018f);
        float tx = rr(-0.55f, 0.55f), tz = rr(-0.55f, 0.55f);
        float h = rr(0.11f, 0.17f);
        part_hex(&g, prim_cone(0.017f, h, 4), (k & 1) ? "#5a9a3a" : "#4f8f34", v3(x, 0.22f + 0.45f * h, z),
                 v3(tx, 0, tz), one(), 0.06f);
    }
    return held_forward(&g);
}

static Mesh mushroom_item_mesh(void) {
    Geo g = {};
    part_hex(&g, prim_cyl(0.004f, 0.005f, 0.4f, 4), "#8a6038", v3(0, 0.12f, 0), zero(), one(), 0.05f);
    part_hex(&g, prim_cyl(0.013f, 0.017f, 0.05f, 6), "#e6d8b8", v3(0, 0.24f, 0), zero(), one(), 0.05f);
    part_hex(&g, prim_cap(0.042f, 0.7f), "#7a4626", v3(0, 0.263f, 0), zero(), one(), 0.07f);
    return held_forward(&g);
}

static Mesh meat_item_mesh(void) {
    Geo g = {};
    part_hex(&g, prim_cyl(0.004f, 0.005f, 0.4f, 4), "#8a6038", v3(0, 0.12f, 0), zero(), one(), 0.05f);
    part_hex(&g, chis(prim_ico(0.045f, 0), 0.012f), "#a0503a", v3(0, 0.23f, 0), v3(0, 0.4f, 0), v3(1, 1.35f, 0.9f),
             0.1f);
    return held_forward(&g);
}

// Torch along +y: grip at the origin, the head's top at (0, 0.5, 0) where
// the flames stand.
static Mesh torch_item_mesh(void) {
    Geo g = {};
    part_hex(&g, chis(prim_cyl(0.019f, 0.025f, 0.7f, 6), 0.002f), "#6e4a2c", v3(0, 0.09f, 0), zero(), one(), 0.06f);
    part_hex(&g, prim_cyl(0.03f, 0.027f, 0.12f, 6), "#6e4a2c", v3(0, 0.44f, 0), zero(), one(), 0.06f);
    part_hex(&g, prim_cyl(0.028f, 0.028f, 0.03f, 6), CORD, v3(0, 0.365f, 0), zero(), one(), 0.05f);
    part_hex(&g, prim_cyl(0.028f, 0.028f, 0.025f, 6), CORD_SHADE, v3(0, 0.33f, 0), zero(), one(), 0.05f);
    return geo_mesh(&g);
}

// The torch's burning end, drawn over the torch in the same frame.
static Mesh spent_torch_item_mesh(void) {
    Geo g = {};
    part_hex(&g, prim_cyl(0.05f, 0.04f, 0.17f, 7), "#4a3524", v3(0, 0.405f, 0), zero(), one(), 0.07f);
    part_hex(&g, prim_cyl(0.042f, 0.052f, 0.05f, 7), "#5c432c", v3(0, 0.475f, 0), zero(), one(), 0.07f);
    part_hex(&g, prim_cyl(0.054f, 0.054f, 0.022f, 7), "#8a6a40", v3(0, 0.44f, 0), zero(), one(), 0.05f);
    part_hex(&g, prim_cyl(0.052f, 0.052f, 0.022f, 7), "#8a6a40", v3(0, 0.365f, 0), zero(), one(), 0.05f);
    part_hex(&g, prim_cone(0.038f, 0.05f, 6), "#2e2218", v3(0, 0.52f, 0), zero(), one(), 0.05f);
    return geo_mesh(&g);
}

void build_tools(void) {
    UnloadMesh(&M.tools[TOOL_HOE]);
    UnloadMesh(&M.tools[TOOL_ARROW]);
    UnloadMesh(&M.tools[TOOL_KNIFE]);
    M.tools[TOOL_HOE] = hoe_mesh();
    M.tools[TOOL_ARROW] = arrow_mesh();
    M.tools[TOOL_KNIFE] = knife_mesh();

    for (int i = 0; i < HAND_ITEM_COUNT; i++) UnloadMesh(&M.hand_items[i]);
    // Item 6 shows the same coil; it gets its own copy so every slot owns
    // its buffers and can be unloaded on its own.
    Geo coil = cord_coil_geo();
    Geo coil2 = geo_copy(&coil);
    M.hand_items[0] = geo_mesh(&coil);
    M.hand_items[1] = stone_item_mesh();
    M.hand_items[2] = flint_item_mesh();
    M.hand_items[3] = stick_item_mesh();
    M.hand_items[4] = billet_item_mesh();
    M.hand_items[5] = hemp_item_mesh();
    M.hand_items[6] = geo_mesh(&coil2);
    M.hand_items[7] = mushroom_item_mesh();
    M.hand_items[8] = meat_item_mesh();
    M.hand_items[9] = torch_item_mesh();
    M.hand_items[10] = spent_torch_item_mesh();
}

// ---- animals ----

Mesh hare_mesh(void) {
    Geo g = {};
    const char *fur = "#8a7660", *dark = "#6e5c48";
    Vector3 s125 = v3(1.25f, 1.25f, 1.25f);
    part_hex(&g, chis(prim_ico(0.13f, 0), 0.015f), fur, v3(0, 0.2125f, 0), zero(), v3(1, 0.9f, 1.5625f), 0.06f);
    // The haunches sit 2.2 cm lower and the hind feet are 1.5 cm taller
    // (their soles stay put) than first drawn, so the haunches rest on the
    // feet; the ears sit 6 cm lower, so they grow out of the head instead
    // of floating above it.
    const float haunch_y = 0.1625f - 0.022f, ear_drop = 0.06f;
    for (int side = 0; side < 2; side++) {
        float s = side == 0 ? -1.0f : 1.0f;
        part_hex(&g, prim_ico(0.095f, 0), dark, v3(0.08125f * s, haunch_y, -0.1f), zero(), v3(1, 1.25f, 1.375f), 0.06f);
        part_hex(&g, prim_box(0.04f, 0.042f, 0.13f), dark, v3(0.0875f * s, 0.0325f, -0.0375f), zero(), s125, 0.06f);
        part_hex(&g, prim_box(0.025f, 0.1f, 0.03f), fur, v3(0.05f * s, 0.075f, 0.15f), v3(0.15f, 0, 0), s125, 0.06f);
        Vector3 ear_rot = v3(-0.35f, 0, 0.14f * s);
        part_hex(&g, prim_box(0.026f, 0.17f, 0.045f), fur, v3(0.035f * s, 0.525f - ear_drop, 0.125f), ear_rot, s125, 0.06f);
        part_hex(&g, prim_box(0.027f, 0.04f, 0.047f), "#3a3028", v3(0.04125f * s, 0.63125f - ear_drop, 0.09375f), ear_rot, s125,
                 0.06f);
        part_hex(&g, prim_box(0.018f, 0.018f, 0.012f), "#1d1a18", v3(0.05625f * s, 0.3625f, 0.2625f), zero(), s125,
                 0.06f);
    }
    part_hex(&g, chis(prim_ico(0.075f, 0), 0.01f), fur, v3(0, 0.3375f, 0.2f), zero(), v3(1.0625f, 1.0625f, 1.4375f),
             0.06f);
    part_hex(&g, prim_ico(0.04f, 0), "#f2efe6", v3(0, 0.25f, -0.225f), zero(), s125, 0.06f);
    part_hex(&g, prim_box(0.022f, 0.016f, 0.012f), "#c98a8a", v3(0, 0.33125f, 0.30625f), zero(), s125, 0.06f);
    return geo_mesh(&g);
}

Mesh sheep_body_mesh(void) {
    Geo g = {};
    part_hex(&g, prim_ico(0.5f, 1), "#f3f1ea", v3(0, 0.78f, 0), zero(), v3(0.9f, 0.78f, 1.25f), 0.07f);
    return geo_mesh(&g);
}

Mesh sheep_head_mesh(void) {
    Geo g = {};
    part_hex(&g, prim_box(0.28f, 0.3f, 0.36f), "#2f2f2f", v3(0, 0, 0.12f), zero(), one(), 0.0f);
    part_hex(&g, prim_box(0.3f, 0.08f, 0.12f), "#2f2f2f", v3(0, 0.1f, 0), v3(0, 0, 0.2f), one(), 0.0f);
    part_hex(&g, prim_ico(0.2f, 0), "#f3f1ea", v3(0, 0.15f, 0.02f), zero(), one(), 0.0f);
    return geo_mesh(&g);
}

Mesh sheep_leg_mesh(void) {
    Geo g = {};
    part_hex(&g, prim_box(0.1f, 0.5f, 0.1f), "#2f2f2f", v3(0, -0.25f, 0), zero(), one(), 0.0f);
    return geo_mesh(&g);
}
