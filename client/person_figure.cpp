// Villager figure meshes: one rigid, vertex-coloured piece per segment,
// lofted from ring tables and small boxes, coloured from the Look, and the
// garment builder cloth. Built once per character.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "client/geo.h"
#include "client/person.h"
#include "rules/rng.h"

// Builds a villager's meshes: one rigid, vertex-coloured mesh per body segment, plus an axe mesh
// when the look asks for one. person_build_meshes turns the Look's colour codes and flags into a
// FigureCtx, then runs one builder per segment. Each builder gathers lofted ring tables, boxes,
// cylinders and icospheres into a local Geo and hands it to seg_mesh, which sets has_mesh. cloth
// is the garment builder that robed figures use on the pelvis, chest, head and back. It can drop
// the hem into a ragged edge, lift its front, add an inward-facing side and darken a hem band. The
// builders share nothing but the context, so their order doesn't matter.
static const float PI_F = 3.14159265f;
// Jitter handed to part for most pieces; small details pass 0.
static const float JIT = 0.035f;

// ---- profile tables (y, rx, rz, cx, cz; bottom to top) ----

static const LoftRing R[] = {{-0.11f, 0.15f, 0.105f, 0, 0}, {0, 0.162f, 0.112f, 0, 0}, {0.08f, 0.157f, 0.108f, 0, 0}};
// Thigh loft for build_thigh.
static const LoftRing TH[] = {{-0.46f, 0.066f, 0.07f, 0, 0}, {-0.4f, 0.07f, 0.074f, 0, 0},
                              {-0.3f, 0.077f, 0.082f, 0, 0}, {-0.15f, 0.087f, 0.092f, 0, 0},
                              {-0.02f, 0.091f, 0.094f, 0, 0}, {0.05f, 0.084f, 0.088f, 0, 0}};
// Shin loft for build_shin; S4 is the foot, laid flat there by a quarter turn about x.
static const LoftRing S1[] = {{-0.22f, 0.058f, 0.062f, 0, 0}, {-0.08f, 0.064f, 0.068f, 0, 0}, {0.02f, 0.068f, 0.072f, 0, 0}};
static const LoftRing S4[] = {{-0.08f, 0.062f, 0.042f, 0, 0}, {0, 0.068f, 0.05f, 0, 0},
                              {0.1f, 0.064f, 0.046f, 0, 0}, {0.17f, 0.048f, 0.036f, 0, 0}};
// Torso rings: TRM when male, TRF when female, both 7 rings to match torso_n.
static const LoftRing TRM[] = {{0, 0.15f, 0.102f, 0, 0},     {0.1f, 0.152f, 0.1f, 0, 0},   {0.24f, 0.185f, 0.118f, 0, 0},
                               {0.36f, 0.205f, 0.124f, 0, 0}, {0.45f, 0.205f, 0.116f, 0, 0}, {0.51f, 0.16f, 0.098f, 0, 0},
                               {0.55f, 0.075f, 0.07f, 0, 0}};
static const LoftRing TRF[] = {{0, 0.135f, 0.095f, 0, 0},    {0.1f, 0.13f, 0.09f, 0, 0},  {0.24f, 0.155f, 0.11f, 0, 0},
                               {0.34f, 0.165f, 0.118f, 0, 0}, {0.44f, 0.17f, 0.105f, 0, 0}, {0.5f, 0.14f, 0.09f, 0, 0},
                               {0.54f, 0.07f, 0.065f, 0, 0}};
static const LoftRing NK[] = {{-0.02f, 0.058f, 0.056f, 0, 0}, {0.09f, 0.054f, 0.054f, 0, 0}};
// Head rings (HRM male, HRF female). build_head raises each by 0.12.
static const LoftRing HRM[] = {{-0.115f, 0.05f, 0.045f, 0, 0.055f}, {-0.085f, 0.075f, 0.07f, 0, 0.03f},
                               {-0.04f, 0.083f, 0.095f, 0, 0.008f}, {0.02f, 0.088f, 0.105f, 0, 0},
                               {0.07f, 0.086f, 0.1f, 0, -0.005f},   {0.11f, 0.072f, 0.086f, 0, -0.01f},
                               {0.135f, 0.04f, 0.05f, 0, -0.012f}};
static const LoftRing HRF[] = {{-0.105f, 0.035f, 0.035f, 0, 0.05f}, {-0.08f, 0.062f, 0.065f, 0, 0.028f},
                               {-0.04f, 0.077f, 0.09f, 0, 0.008f},  {0.02f, 0.084f, 0.1f, 0, 0},
                               {0.075f, 0.083f, 0.097f, 0, -0.005f}, {0.125f, 0.066f, 0.08f, 0, -0.01f},
                               {0.152f, 0.033f, 0.043f, 0, -0.012f}};
// Hood drape, added to the chest mesh when headwear is LOOK_HW_HOOD.
static const LoftRing HD[] = {{0.4f, 0.25f, 0.18f, 0, 0}, {0.53f, 0.12f, 0.1f, 0, 0}};
// BR is the belt ring on every chest. B2 is the extra band on men with no apron or robe.
static const LoftRing BR[] = {{0, 0.164f, 0.113f, 0, 0}, {0.065f, 0.166f, 0.114f, 0, 0}};
static const LoftRing B2[] = {{-0.04f, 0.174f, 0.12f, 0, 0}, {0, 0.174f, 0.12f, 0, 0}};
static const LoftRing BD[] = {{-0.01f, 0.145f, 0.102f, 0, 0}, {0.12f, 0.142f, 0.1f, 0, 0},
                              {0.26f, 0.165f, 0.12f, 0, 0}, {0.32f, 0.17f, 0.122f, 0, 0}};
// SK is the female skirt down to -0.86. HEM is a darker band just below it.
static const LoftRing SK[] = {{-0.86f, 0.31f, 0.28f, 0, 0}, {-0.62f, 0.26f, 0.23f, 0, 0}, {-0.32f, 0.2f, 0.17f, 0, 0},
                              {-0.05f, 0.152f, 0.11f, 0, 0}, {0.04f, 0.148f, 0.106f, 0, 0}};
static const LoftRing HEM[] = {{-0.88f, 0.315f, 0.285f, 0, 0}, {-0.84f, 0.315f, 0.285f, 0, 0}};
// Robed shoulder mantle (MN), robe skirt on the pelvis (SKR) and back cloak (CL), all built
// through cloth.
static const LoftRing MN[] = {{0.3f, 0.3f, 0.17f, 0, -0.012f},  {0.42f, 0.305f, 0.162f, 0, 0}, {0.5f, 0.288f, 0.148f, 0, 0},
                              {0.555f, 0.205f, 0.124f, 0, 0}, {0.6f, 0.118f, 0.1f, 0, 0},     {0.632f, 0.086f, 0.086f, 0, 0}};
static const LoftRing SKR[] = {{-0.52f, 0.245f, 0.215f, 0, -0.03f}, {-0.3f, 0.22f, 0.18f, 0, -0.02f},
                               {-0.1f, 0.19f, 0.14f, 0, -0.008f}, {0.08f, 0.172f, 0.12f, 0, 0}};
static const LoftRing CL[] = {{-1.1f, 0.33f, 0.2f, 0, 0},         {-0.72f, 0.305f, 0.175f, 0, 0.01f},
                              {-0.36f, 0.275f, 0.15f, 0, 0.02f},  {-0.12f, 0.25f, 0.13f, 0, 0.035f},
                              {0.03f, 0.2f, 0.1f, 0, 0.05f}};

#define N_OF(a) ((int)(sizeof(a) / sizeof((a)[0])))

// ---- helpers ----

static Vector3 V(float x, float y, float z) { return v3(x, y, z); }
static Vector3 one3(void) { return v3(1, 1, 1); }
static Vector3 mulc(Vector3 c, float f) { return v3_scale(c, f); }

// A loft whose options carry the opening gap and chisel amount, with the first option 0.
static Geo lofted(const LoftRing *r, int m, int sides, float chisel, float gap) {
    LoftOpts o = {0.0f, gap, chisel};
    return loft(r, m, sides, &o);
}

static void add(Geo *g, Geo piece, Vector3 colour, Vector3 pos, Vector3 rot, float jitter) {
    part(g, piece, colour, pos, rot, one3(), jitter);
}

// A chisel of 0 leaves the box's plain faces.
static Geo box(float w, float h, float d, float chisel) {
    Geo b = prim_box(w, h, d);
    if (chisel != 0.0f) chisel_geo(&b, chisel);
    return b;
}

// rx of a ring table at height y, linearly between the rings around it.
static float ring_rx(const LoftRing *rings, int m, float y) {
    // Returns the first span that holds y. Example: TRM at y = 0.3 lies halfway between 0.185 and
    // 0.205, giving 0.195.
    for (int k = 0; k + 1 < m; k++) {
        float y0 = rings[k].y, y1 = rings[k + 1].y;
        if (y < y0 || y > y1) continue;
        if (y1 == y0) return rings[k].rx;
        float t = (y - y0) / (y1 - y0);
        return rings[k].rx + (rings[k + 1].rx - rings[k].rx) * t;
    }
    // A y below the bottom ring gets this same top-ring value.
    return rings[m - 1].rx;
}

// Turns the segment's Geo into its mesh; an empty Geo gives none.
static void seg_mesh(Person *p, int seg, Geo *g) {
    Segment *s = &p->seg[seg];
    // The empty Geo is freed here and the segment is marked meshless. build_back relies on this
    // for figures without a cloak.
    if (g->count == 0) {
        geo_free(g);
        s->has_mesh = false;
        return;
    }
    s->mesh = geo_mesh(g);
    s->has_mesh = true;
}

// ---- cloth ----

void cloth(Geo *g, const LoftRing *rings, int ring_count, int sides, const Vector3 *colour, float chisel,
           float gap, float ragged, float flare, bool inner, bool dark_hem) {
    // With no rings, no ring table or no sides, nothing is added.
    if (!rings || ring_count < 1 || sides <= 0) return;
    // The hem is chosen on the unchiselled loft: chiselling first would move
    // many hem vertices out of the hem's height band.
    Geo s = lofted(rings, ring_count, sides, 0.0f, gap);
    if (s.count == 0) {
        geo_free(&s);
        return;
    }
    // The hem is the bottom ring. Positions are 3 floats per vertex and 3 vertices per triangle.
    float y0 = rings[0].y;
    int tris = s.count / 3;
    // One flag per triangle, set only where all three vertices lie within 1e-4 of the hem height.
    uint8_t *dark = dark_hem ? (uint8_t *)calloc((size_t)tris, 1) : nullptr;
    if (dark) {
        for (int t = 0; t < tris; t++) {
            bool on = true;
            for (int k = 0; k < 3; k++) on = on && fabsf(s.pos[(t * 3 + k) * 3 + 1] - y0) < 1e-4f;
            dark[t] = on;
        }
    }
    if (ragged > 0.0f || flare != 0.0f) {
        for (int v = 0; v < s.count; v++) {
            float *q = s.pos + v * 3;
            // Only vertices at or just above the hem (within 0.004) are moved.
            if (!(q[1] <= y0 + 0.004f)) continue;
            if (ragged > 0.0f) {
                // The drop is hashed from x and z quantised at 97 per unit. Triangles that share a
                // hem vertex get the same drop, so the ragged edge stays closed.
                uint32_t ix = (uint32_t)(int32_t)lroundf(q[0] * 97.0f);
                uint32_t iz = (uint32_t)(int32_t)lroundf(q[2] * 97.0f);
                q[1] -= noise_hash(ix, iz) * ragged;
            }
            // Lifts only the front half (z > 0), by z times flare. Example: MN's hem rz of 0.17
            // with flare 0.75 rises 0.1275 at the front.
            if (flare != 0.0f && q[2] > 0.0f) q[1] += q[2] * flare;
        }
    }
    if (chisel != 0.0f) chisel_geo(&s, chisel);
    Geo in = {};
    if (inner) {
        // The inner side is each final triangle with its winding reversed (vertices 0, 2, 1). It
        // is made after chiselling so it matches the outer surface.
        for (int t = 0; t < tris; t++) {
            const float *q = s.pos + t * 9;
            geo_tri(&in, v3(q[0], q[1], q[2]), v3(q[6], q[7], q[8]), v3(q[3], q[4], q[5]));
        }
    }
    // The vertex count before part_m. Triangle t of s is then found at vertex first + 3t, 3 colour
    // bytes per vertex.
    int first = g->count;
    part_m(g, s, *colour, m4_identity(), JIT);
    if (dark) {
        for (int t = 0; t < tris; t++) {
            if (!dark[t]) continue;
            uint8_t *c = g->rgb + (size_t)(first + t * 3) * 3;
            // Dark hem triangles are cut to 35% brightness.
            for (int k = 0; k < 9; k++) c[k] = (uint8_t)((float)c[k] * 0.35f);
        }
        free(dark);
    }
    // The inner side is drawn at 42% of the colour and without jitter.
    if (inner) part_m(g, in, mulc(*colour, 0.42f), m4_identity(), 0.0f);
}

// ---- segments ----

struct FigureCtx {
    const Look *L;
    bool female, robed;
    float w;  // arm girth
    Vector3 skin, hair, boots, leather, tunic, trousers, dress, legs, robe, apron, kerchief, cap, cloak;
    const LoftRing *torso;
    int torso_n;
};

// Depth of the torso's front at height y, from the table's rz. Buttons, buckles and laces sit a
// few millimetres past it.
static float front(const FigureCtx *c, float y) { return ring_rz(c->torso, c->torso_n, y) * 0.9238795f; }

static void build_pelvis(Person *p, const FigureCtx *c) {
    Geo g = {};
    // Females get the dress colour and others the trousers. Robed figures add the robe skirt with
    // an inner side and an opening gap of 1.15.
    add(&g, lofted(R, 3, 8, 0.008f, 0), c->female ? c->dress : c->trousers, V(0, 0, 0), V(0, 0, 0), JIT);
    if (c->robed) cloth(&g, SKR, 4, 10, &c->robe, 0.012f, 1.15f, 0.05f, 0.0f, true, false);
    seg_mesh(p, SEG_PELVIS, &g);
}

// s is +1 for the left thigh and -1 for the right. It mirrors the robe panels' x offset and their
// z tilt.
static void build_thigh(Person *p, const FigureCtx *c, int seg, float s) {
    Geo g = {};
    add(&g, lofted(TH, 6, 8, 0.01f, 0), c->legs, V(0, 0, 0), V(0, 0, 0), JIT);
    if (c->robed) {
        add(&g, box(0.12f, 0.43f, 0.022f, 0.006f), c->robe, V(0.03f * s, -0.17f, 0.1f), V(-0.07f, 0, -0.05f * s), JIT);
        add(&g, box(0.065f, 0.41f, 0.016f, 0.004f), c->tunic, V(-0.055f * s, -0.16f, 0.092f), V(-0.06f, 0, 0), JIT);
    }
    seg_mesh(p, seg, &g);
}

static void build_shin(Person *p, const FigureCtx *c, int seg) {
    Geo g = {};
    add(&g, lofted(S1, 3, 8, 0.008f, 0), c->legs, V(0, 0, 0), V(0, 0, 0), JIT);
    // b is the boot top height; it also sets the last three boot rings and the cuff. Example for
    // robed: b = -0.01 puts those rings at -0.11, -0.04 and -0.01.
    float b = c->female ? -0.24f : (c->robed ? -0.01f : -0.07f);
    LoftRing boot[5] = {{-0.42f, 0.07f, 0.075f, 0, 0},
                        {-0.3f, 0.068f, 0.074f, 0, 0},
                        {b - 0.1f, 0.073f, 0.079f, 0, 0},
                        {b - 0.03f, 0.084f, 0.09f, 0, 0},
                        {b, 0.086f, 0.092f, 0, 0}};
    add(&g, lofted(boot, 5, 8, 0.01f, 0), c->boots, V(0, 0, 0), V(0, 0, 0), JIT);
    if (c->robed) {
        // Robed figures get a taller, brighter three-ring cuff; the others a thin, darker two-ring
        // one.
        LoftRing cuff[3] = {{b - 0.08f, 0.09f, 0.096f, 0, 0}, {b - 0.02f, 0.097f, 0.103f, 0, 0}, {b + 0.035f, 0.106f, 0.112f, 0, 0}};
        add(&g, lofted(cuff, 3, 8, 0.012f, 0), mulc(c->boots, 1.18f), V(0, 0, 0), V(0, 0, 0), JIT);
    } else {
        LoftRing cuff[2] = {{b - 0.02f, 0.089f, 0.095f, 0, 0}, {b + 0.025f, 0.091f, 0.097f, 0, 0}};
        add(&g, lofted(cuff, 2, 8, 0.006f, 0), mulc(c->boots, 0.82f), V(0, 0, 0), V(0, 0, 0), JIT);
    }
    add(&g, lofted(S4, 4, 8, 0.008f, 0), c->boots, V(0, -0.39f, 0), V(PI_F / 2, 0, 0), JIT);
    add(&g, prim_box(0.135f, 0.025f, 0.28f), hexlin("#2a1f17"), V(0, -0.432f, 0.045f), V(0, 0, 0), 0);
    seg_mesh(p, seg, &g);
}

static void build_chest(Person *p, const FigureCtx *c) {
    Geo g = {};
    const Look *L = c->L;
    // The torso takes the robe colour when robed and the tunic colour otherwise.
    add(&g, lofted(c->torso, c->torso_n, 8, 0.01f, 0), c->robed ? c->robe : c->tunic, V(0, 0, 0), V(0, 0, 0), JIT);
    if (c->robed) {
        // Mantle with a ragged hem and a front lifted by flare 0.75, no inner side.
        cloth(&g, MN, 6, 12, &c->cloak, 0.02f, 0.0f, 0.07f, 0.75f, false, false);
        add(&g, prim_cyl(0.032f, 0.032f, 0.014f, 8), hexlin("#9a948a"), V(0.075f, 0.465f, 0.15504f), V(1.2208f, 0, 0), 0);
        add(&g, prim_cyl(0.019f, 0.019f, 0.01f, 6), hexlin("#6c6a64"), V(0.075f, 0.467f, 0.16204f), V(1.2208f, 0, 0), 0);
        // A strap across the chest, following the torso's front.
        Vector3 pts[5];
        for (int k = 0; k < 5; k++) {
            // Five strap points run from (-0.17, 0.3) down to (0.15, 0.02). Each z comes from the
            // torso's elliptical section, with q floored at 0.05 so points near the sides don't
            // collapse onto the centre line. Example for TRM at k = 0: rx 0.195 and rz 0.121 give
            // q = 0.240 and z = 0.0593 + 0.012.
            float x = 0.08f * (float)k - 0.17f, y = 0.3f - 0.07f * (float)k;
            float rx = ring_rx(c->torso, c->torso_n, y), rz = ring_rz(c->torso, c->torso_n, y);
            float q = 1.0f - (x / rx) * (x / rx);
            pts[k] = V(x, y, rz * sqrtf(q > 0.05f ? q : 0.05f) + 0.012f);
        }
        for (int k = 0; k < 4; k++) {
            Vector3 d = v3_sub(pts[k + 1], pts[k]);
            float len = v3_len(d);
            Quat q = quat_from_to(V(0, 1, 0), v3_norm(d));
            Vector3 mid = v3_scale(v3_add(pts[k], pts[k + 1]), 0.5f);
            // Each strap piece is a box stretched 0.01 past its segment length so neighbours
            // overlap. It is turned from +y onto the segment and centred on its midpoint.
            part_m(&g, prim_box(0.04f, 0.01f + len, 0.012f), mulc(c->leather, 1.25f), m4_compose_q(mid, q, one3()), JIT);
        }
        add(&g, box(0.1f, 0.115f, 0.06f, 0.008f), hexlin("#7a4e2e"), V(-0.125f, -0.04f, 0.085f), V(0.05f, -0.55f, 0), JIT);
        add(&g, box(0.108f, 0.05f, 0.066f, 0.006f), mulc(hexlin("#7a4e2e"), 0.85f), V(-0.126f, 0, 0.088f),
            V(0.12f, -0.55f, 0), 0);
    } else {
        float off = c->female ? 0.168f : 0.205f;
        for (int s = -1; s <= 1; s += 2) {
            Geo cap = prim_ico(0.07f, 1);
            chisel_geo(&cap, 0.005f);
            // Two shoulder caps, mirrored through s and squashed by their scale.
            part(&g, cap, c->tunic, V((float)s * (off - 0.015f), 0.455f, 0), V(0, 0, 0), V(1, 0.85f, 0.95f), JIT);
        }
        if (c->female) {
            add(&g, lofted(BD, 4, 8, 0.008f, 0), c->dress, V(0, 0, 0), V(0, 0, 0), JIT);
            for (int k = 1; k <= 3; k++) {
                float y = 0.08f * (float)k;
                float f8 = 8.0f * y;
                // Lace tilt alternates with the fractional part of 8y: y = 0.08 gives 0.64 and
                // +0.5, y = 0.16 gives 0.28 and -0.5, y = 0.24 gives 0.92 and +0.5.
                float turn = f8 - floorf(f8) > 0.5f ? 0.5f : -0.5f;
                add(&g, prim_box(0.06f, 0.012f, 0.01f), hexlin("#e8dcc0"), V(0, y, front(c, y) + 0.016f), V(0, 0, turn), 0);
            }
            add(&g, prim_box(0.07f, 0.05f, 0.012f), c->skin, V(0, 0.5f, front(c, 0.5f) + 0.006f), V(-0.3f, 0, PI_F / 4), 0);
            add(&g, lofted(HEM, 2, 10, 0, 0), mulc(c->dress, 0.75f), V(0, 0, 0), V(0, 0, 0), JIT);
            add(&g, lofted(SK, 5, 10, 0.02f, 0), c->dress, V(0, 0, 0), V(0, 0, 0), JIT);
        } else {
            // Two collar flaps, mirrored by s in both x offset and tilt.
            for (int s = -1; s <= 1; s += 2) {
                add(&g, prim_box(0.055f, 0.085f, 0.014f), mulc(c->tunic, 1.06f),
                    V((float)s * 0.038f, 0.5f, front(c, 0.5f) + 0.012f), V(-0.25f, 0, -(float)s * 0.45f), 0);
            }
            add(&g, prim_box(0.04f, 0.04f, 0.01f), c->skin, V(0, 0.505f, front(c, 0.5f) + 0.006f), V(-0.25f, 0, PI_F / 4), 0);
            // Three darker buttons at y = 0.2, 0.3 and 0.4 on the torso front.
            for (int k = 2; k <= 4; k++) {
                float y = 0.1f * (float)k;
                add(&g, prim_box(0.016f, 0.016f, 0.01f), mulc(c->tunic, 0.65f), V(0, y, front(c, y) + 0.004f), V(0, 0, 0), 0);
            }
        }
    }
    if (L->vest) {
        // Room for the opening ring plus up to 8 torso rings. Only rings with y in [0.02, 0.47]
        // are kept, each grown by 0.013. With TRM that keeps 4, so n = 5.
        LoftRing vr[1 + 8];
        int n = 0;
        vr[n++] = {0.02f, 0.165f, ring_rz(c->torso, c->torso_n, 0.02f) + 0.013f, 0, 0};
        for (int k = 0; k < c->torso_n; k++) {
            LoftRing t = c->torso[k];
            if (t.y < 0.02f || t.y > 0.47f) continue;
            t.rx += 0.013f;
            t.rz += 0.013f;
            vr[n++] = t;
        }
        // The vest takes the robe colour and opens with a gap of 0.22.
        add(&g, lofted(vr, n, 8, 0.008f, 0.22f), c->robe, V(0, 0, 0), V(0, 0, 0), JIT);
    }
    add(&g, lofted(BR, 2, 8, 0, 0), c->leather, V(0, 0, 0), V(0, 0, 0), JIT);
    // The buckle colour depends on whether the figure is robed.
    add(&g, prim_box(0.072f, 0.062f, 0.016f), hexlin(c->robed ? "#8e8c86" : "#c9a227"),
        V(0, 0.033f, front(c, 0.033f) + 0.012f), V(0, 0, 0), 0);
    add(&g, prim_box(0.036f, 0.03f, 0.02f), c->leather, V(0, 0.033f, front(c, 0.033f) + 0.014f), V(0, 0, 0), 0);
    if (!c->female && !L->apron && !c->robed) {
        add(&g, lofted(B2, 2, 8, 0, 0), hexlin("#5a3d26"), V(0, 0, 0), V(0, 0, 0.13f), JIT);
    }
    if (L->apron) {
        // The female apron is a long sheet from the waist plus a bib on the chest front; the male
        // one is a single shorter sheet.
        if (c->female) {
            add(&g, prim_box(0.25f, 0.62f, 0.02f), c->apron, V(0, -0.25f, 0.22f), V(-0.17f, 0, 0), 0);
            add(&g, prim_box(0.17f, 0.16f, 0.02f), c->apron, V(0, 0.2f, front(c, 0.2f) + 0.03f), V(0, 0, 0), 0);
        } else {
            add(&g, prim_box(0.25f, 0.42f, 0.02f), c->apron, V(0, -0.12f, 0.15f), V(-0.1f, 0, 0), 0);
        }
    }
    if (L->headwear == LOOK_HW_HOOD) add(&g, lofted(HD, 2, 8, 0.01f, 0), c->cloak, V(0, 0, 0), V(0, 0, 0), JIT);
    seg_mesh(p, SEG_CHEST, &g);
}

static void build_neck(Person *p, const FigureCtx *c) {
    Geo g = {};
    add(&g, lofted(NK, 2, 7, 0.006f, 0), c->skin, V(0, 0, 0), V(0, 0, 0), JIT);
    seg_mesh(p, SEG_NECK, &g);
}

// Lofts a ring table at the segment origin with no rotation.
static void ring_loft(Geo *g, const LoftRing *r, int m, int sides, float chisel, float gap, Vector3 colour, float jit) {
    add(g, lofted(r, m, sides, chisel, gap), colour, V(0, 0, 0), V(0, 0, 0), jit);
}

static void build_head(Person *p, const FigureCtx *c) {
    Geo g = {};
    const Look *L = c->L;
    const LoftRing *hr = c->female ? HRF : HRM;
    LoftRing head[7];
    // The head rings are copied so they can be raised by 0.12 without touching the shared tables.
    for (int k = 0; k < 7; k++) {
        head[k] = hr[k];
        head[k].y += 0.12f;
    }
    ring_loft(&g, head, 7, 7, 0.006f, 0, c->skin, JIT);
    // Eyes and ears, mirrored by s.
    for (int s = -1; s <= 1; s += 2) {
        float x = (float)s;
        add(&g, prim_box(0.024f, 0.016f, 0.01f), hexlin("#1d1a18"), V(0.038f * x, 0.13f, 0.096f), V(0, 0, 0), 0);
        add(&g, prim_box(0.016f, 0.04f, 0.028f), mulc(c->skin, 0.95f), V(0.09f * x, 0.12f, 0), V(0, 0, 0), 0);
    }
    if (c->female) {
        for (int s = -1; s <= 1; s += 2) {
            add(&g, prim_box(0.04f, 0.008f, 0.012f), mulc(c->hair, 0.95f), V(0.04f * (float)s, 0.155f, 0.096f),
                V(0, 0, -0.12f * (float)s), 0);
        }
    } else if (c->robed) {
        add(&g, prim_box(0.115f, 0.024f, 0.03f), mulc(c->skin, 0.95f), V(0, 0.152f, 0.095f), V(0.2f, 0, 0), 0);
        for (int s = -1; s <= 1; s += 2) {
            add(&g, prim_box(0.05f, 0.015f, 0.014f), mulc(c->hair, 0.9f), V(0.038f * (float)s, 0.154f, 0.108f),
                V(0.2f, 0, 0.24f * (float)s), 0);
        }
    } else {
        add(&g, prim_box(0.15f, 0.028f, 0.035f), mulc(c->skin, 0.95f), V(0, 0.153f, 0.095f), V(0.2f, 0, 0), 0);
    }
    if (c->female) {
        add(&g, prim_box(0.026f, 0.055f, 0.035f), mulc(c->skin, 0.96f), V(0, 0.103f, 0.103f), V(-0.3f, 0, 0), 0);
    } else {
        add(&g, prim_box(0.032f, 0.068f, 0.035f), mulc(c->skin, 0.96f), V(0, 0.103f, 0.103f), V(-0.3f, 0, 0), 0);
    }
    // A mouth box appears only without a beard. With a beard, robed figures get a slightly shorter
    // beard loft.
    if (!L->beard) {
        if (c->female) add(&g, prim_box(0.038f, 0.013f, 0.01f), hexlin("#a0463c"), V(0, 0.06f, 0.095f), V(0, 0, 0), 0);
        else add(&g, prim_box(0.044f, 0.011f, 0.01f), hexlin("#7a3a2e"), V(0, 0.06f, 0.095f), V(0, 0, 0), 0);
    } else if (c->robed) {
        LoftRing br[4] = {{-0.015f, 0.038f, 0.036f, 0, 0.064f}, {0.012f, 0.068f, 0.066f, 0, 0.042f},
                          {0.05f, 0.089f, 0.097f, 0, 0.015f}, {0.085f, 0.093f, 0.104f, 0, 0.004f}};
        ring_loft(&g, br, 4, 7, 0.007f, 0, c->hair, JIT);
        add(&g, prim_box(0.078f, 0.018f, 0.022f), mulc(c->hair, 0.92f), V(0, 0.075f, 0.1f), V(0.15f, 0, 0), 0);
    } else {
        LoftRing br[4] = {{-0.015f, 0.04f, 0.04f, 0, 0.065f}, {0.01f, 0.068f, 0.066f, 0, 0.042f},
                          {0.05f, 0.088f, 0.096f, 0, 0.016f}, {0.095f, 0.094f, 0.108f, 0, 0.004f}};
        ring_loft(&g, br, 4, 7, 0.008f, 0, c->hair, JIT);
        add(&g, prim_box(0.085f, 0.024f, 0.025f), mulc(c->hair, 0.92f), V(0, 0.075f, 0.102f), V(0, 0, 0), 0);
    }
    int hw = L->headwear;
    // Hair is built only when not robed and not under a hood or kerchief. hair_style 1 is a short
    // ring with gap 1.3; any other style gets a cap loft and a back block.
    if (!c->robed && hw != LOOK_HW_HOOD && hw != LOOK_HW_KERCHIEF) {
        if (L->hair_style == 1) {
            LoftRing crop[2] = {{0.105f, 0.092f, 0.108f, 0, -0.01f}, {0.155f, 0.094f, 0.11f, 0, -0.012f}};
            ring_loft(&g, crop, 2, 7, 0, 1.3f, c->hair, JIT);
        } else {
            static const LoftRing CAP_F[4] = {{0.14f, 0.094f, 0.11f, 0, -0.012f}, {0.2f, 0.092f, 0.106f, 0, -0.012f},
                                              {0.25f, 0.073f, 0.088f, 0, -0.014f}, {0.285f, 0.035f, 0.048f, 0, -0.014f}};
            static const LoftRing CAP_M[4] = {{0.14f, 0.097f, 0.113f, 0, -0.012f}, {0.195f, 0.094f, 0.108f, 0, -0.012f},
                                              {0.235f, 0.077f, 0.092f, 0, -0.014f}, {0.265f, 0.04f, 0.055f, 0, -0.014f}};
            ring_loft(&g, c->female ? CAP_F : CAP_M, 4, 7, 0.006f, 0, c->hair, JIT);
            add(&g, prim_box(0.17f, 0.12f, 0.05f), c->hair, V(0, 0.13f, -0.075f), V(0, 0, 0), 0);
        }
        if (L->hair_style == 2) {
            add(&g, prim_box(0.19f, 0.24f, 0.05f), c->hair, V(0, 0.05f, -0.085f), V(0.12f, 0, 0), 0);
            for (int s = -1; s <= 1; s += 2)
                add(&g, prim_box(0.035f, 0.17f, 0.06f), c->hair, V(0.09f * (float)s, 0.085f, -0.015f), V(0, 0, 0), 0);
        } else if (L->hair_style == 3) {
            Geo bun = prim_ico(0.05f, 0);
            chisel_geo(&bun, 0.004f);
            add(&g, bun, c->hair, V(0, 0.21f, -0.1f), V(0, 0, 0), 0);
        }
    }
    // hair_style 4 adds four descending balls down the back. Unlike the other styles, it skips
    // only the hood.
    if (L->hair_style == 4 && hw != LOOK_HW_HOOD) {
        for (int k = 0; k < 4; k++)
            add(&g, prim_ico(0.038f, 0), c->hair, V(0, 0.07f - 0.062f * (float)k, -0.115f - 0.01f * (float)k), V(0, 0, 0), 0);
    }
    if (hw == LOOK_HW_HAT) {
        add(&g, prim_cyl(0.24f, 0.24f, 0.022f, 10), hexlin("#d9a94a"), V(0, 0.24f, 0), V(0, 0, 0), 0.04f);
        add(&g, prim_cyl(0.1f, 0.12f, 0.11f, 8), hexlin("#cf9d3e"), V(0, 0.3f, 0), V(0, 0, 0), 0.04f);
        add(&g, prim_cyl(0.122f, 0.122f, 0.028f, 8), hexlin("#6b4a2f"), V(0, 0.26f, 0), V(0, 0, 0), 0);
    } else if (hw == LOOK_HW_CAP) {
        LoftRing cap[3] = {{0.22f, 0.1f, 0.115f, 0, -0.01f}, {0.27f, 0.112f, 0.12f, 0, -0.01f}, {0.305f, 0.06f, 0.07f, 0, -0.01f}};
        ring_loft(&g, cap, 3, 8, 0.005f, 0, c->cap, JIT);
    } else if (hw == LOOK_HW_HOOD) {
        // Five rings split into two lofts that share ring 2 at y 0.21. Only the first three carry
        // the face opening.
        LoftRing hood[5] = {{0, 0.115f, 0.12f, 0, -0.03f},      {0.1f, 0.112f, 0.13f, 0, -0.03f},
                            {0.21f, 0.104f, 0.122f, 0, -0.03f}, {0.28f, 0.07f, 0.085f, 0, -0.03f},
                            {0.31f, 0.03f, 0.04f, 0, -0.03f}};
        // The face opening stops at the brow: a loft's opening runs through
        // every ring, and over the crown it would bare the forehead.
        ring_loft(&g, hood, 3, 7, 0.006f, 0.75f, c->cloak, JIT);
        ring_loft(&g, hood + 2, 3, 7, 0.006f, 0, c->cloak, JIT);
    } else if (hw == LOOK_HW_KERCHIEF) {
        LoftRing ker[4] = {{0.12f, 0.097f, 0.113f, 0, -0.014f}, {0.2f, 0.096f, 0.11f, 0, -0.014f},
                           {0.255f, 0.076f, 0.09f, 0, -0.016f}, {0.29f, 0.036f, 0.05f, 0, -0.016f}};
        ring_loft(&g, ker, 4, 7, 0.006f, 0, c->kerchief, JIT);
        add(&g, prim_ico(0.035f, 0), mulc(c->kerchief, 0.85f), V(0, 0.11f, -0.12f), V(0, 0, 0), 0);
    }
    if (c->robed) {
        LoftRing low[4] = {{-0.05f, 0.152f, 0.152f, 0, -0.035f}, {0.07f, 0.15f, 0.165f, 0, -0.02f},
                           {0.15f, 0.144f, 0.168f, 0, -0.016f}, {0.21f, 0.135f, 0.162f, 0, -0.02f}};
        LoftRing tip[4] = {{0.21f, 0.135f, 0.162f, 0, -0.02f}, {0.285f, 0.11f, 0.138f, 0, -0.04f},
                           {0.345f, 0.064f, 0.084f, 0, -0.078f}, {0.38f, 0.016f, 0.02f, 0, -0.11f}};
        // Robed cowl in two cloth pieces meeting at y 0.21: the lower one opens with gap 0.74 and
        // has an inner side. The tip's centre moves back as it rises (cz -0.02 to -0.11), and
        // dark_hem darkens triangles lying wholly on its bottom ring.
        cloth(&g, low, 4, 9, &c->cloak, 0.01f, 0.74f, 0, 0, true, false);
        cloth(&g, tip, 4, 9, &c->cloak, 0.01f, 0, 0, 0, false, true);
    }
    seg_mesh(p, SEG_HEAD, &g);
}

static void build_upper_arm(Person *p, const FigureCtx *c, int seg) {
    Geo g = {};
    // Girth scales both radii. Example: robed males get k = 1.12, so the widest ring becomes
    // 0.0784; females get 0.86.
    float k = c->w * (c->robed ? 1.12f : 1.0f);
    static const float RINGS[5][3] = {{-0.29f, 0.052f, 0.054f}, {-0.2f, 0.058f, 0.062f}, {-0.09f, 0.066f, 0.07f},
                                      {0, 0.07f, 0.072f}, {0.04f, 0.066f, 0.068f}};
    LoftRing r[5];
    for (int i = 0; i < 5; i++) r[i] = {RINGS[i][0], RINGS[i][1] * k, RINGS[i][2] * k, 0, 0};
    ring_loft(&g, r, 5, 8, 0.008f, 0, c->tunic, JIT);
    seg_mesh(p, seg, &g);
}

// Scales both radii, then adds grow; heights are left unchanged.
static void rings3(LoftRing *out, const float (*src)[3], int n, float scale, float grow) {
    for (int i = 0; i < n; i++) out[i] = {src[i][0], src[i][1] * scale + grow, src[i][2] * scale + grow, 0, 0};
}

// side is +1 for the left forearm and -1 for the right, mirroring the thumb's x offset and tilt.
// Robed figures have a sleeve end, bracer, band and strip. Otherwise a full sleeve or bare skin
// with a rolled cuff is chosen by sleeves.
static void build_forearm(Person *p, const FigureCtx *c, int seg, float side) {
    Geo g = {};
    static const float BARE[4][3] = {{-0.25f, 0.043f, 0.04f}, {-0.16f, 0.05f, 0.048f}, {-0.06f, 0.057f, 0.054f}, {0, 0.055f, 0.053f}};
    LoftRing r[4];
    if (c->robed) {
        static const float END[3][3] = {{-0.1f, 0.064f, 0.066f}, {-0.04f, 0.074f, 0.076f}, {0.03f, 0.07f, 0.072f}};
        static const float BRACER[3][3] = {{-0.255f, 0.054f, 0.051f}, {-0.16f, 0.06f, 0.058f}, {-0.07f, 0.066f, 0.063f}};
        static const float BAND[2][3] = {{-0.262f, 0.058f, 0.055f}, {-0.245f, 0.058f, 0.055f}};
        Vector3 lea = mulc(c->leather, 0.85f);
        rings3(r, END, 3, 1, 0);
        ring_loft(&g, r, 3, 8, 0.008f, 0, c->tunic, JIT);
        rings3(r, BRACER, 3, 1, 0);
        ring_loft(&g, r, 3, 8, 0.007f, 0, lea, JIT);
        rings3(r, BAND, 2, 1, 0);
        ring_loft(&g, r, 2, 8, 0, 0, mulc(lea, 1.3f), JIT);
        add(&g, prim_box(0.008f, 0.12f, 0.01f), mulc(lea, 1.5f), V(0, 0, 0.06f), V(0, 0, -0.35f), 0);
    } else if (c->L->sleeves) {
        static const float CUFF[2][3] = {{-0.24f, 0.05f, 0.048f}, {-0.2f, 0.053f, 0.051f}};
        // The full sleeve grows the bare-arm rings by 0.006.
        rings3(r, BARE, 4, c->w, 0.006f);
        ring_loft(&g, r, 4, 8, 0.006f, 0, c->tunic, JIT);
        rings3(r, CUFF, 2, c->w, 0);
        ring_loft(&g, r, 2, 8, 0.006f, 0, mulc(c->tunic, 0.88f), JIT);
    } else {
        static const float ROLL[3][3] = {{-0.08f, 0.064f, 0.066f}, {-0.02f, 0.067f, 0.069f}, {0.02f, 0.062f, 0.064f}};
        rings3(r, BARE, 4, c->w, 0);
        ring_loft(&g, r, 4, 8, 0.006f, 0, c->skin, JIT);
        rings3(r, ROLL, 3, c->w, 0);
        ring_loft(&g, r, 3, 8, 0.006f, 0, mulc(c->tunic, 1.05f), JIT);
    }
    // Female hands are scaled to 0.85, in the part scale and also in the finger block's height
    // offset.
    float s = c->female ? 0.85f : 1.0f;
    part(&g, box(0.082f, 0.09f, 0.042f, 0.008f), c->skin, V(0, -0.295f, 0.004f), V(0, 0, 0), V(s, s, s), 0);
    part(&g, box(0.078f, 0.06f, 0.036f, 0.008f), c->skin, V(0, -0.36f * s, 0.016f), V(-0.3f, 0, 0), V(s, s, s), 0);
    part(&g, prim_box(0.028f, 0.06f, 0.03f), c->skin, V(-0.048f * side, -0.285f, 0.03f), V(0, 0, 0.45f * side), V(s, s, s), 0);
    seg_mesh(p, seg, &g);
}

static void build_back(Person *p, const FigureCtx *c) {
    Geo g = {};
    // Only robed figures get a cloak. Otherwise the empty Geo leaves SEG_BACK without a mesh.
    if (c->robed) {
        Vector3 col = mulc(c->cloak, 0.95f);
        cloth(&g, CL, 5, 12, &col, 0.016f, 1.9f, 0.1f, 0.0f, true, false);
    }
    seg_mesh(p, SEG_BACK, &g);
}

// The axe a villager carries, handle along +z from the grip. It hangs from
// the hand at the rest pitch of 1.25 rad, so its far end must stay above
// the ground: the handle is 0.95 m and the head sits 0.56 m out, where the
// chop contact expects an axe head (a 1.35 m handle with the head at 0.96 m
// would bury both about 10 cm deep).
static void build_tool(Person *p) {
    Geo g = {};
    // The handle box is centred 0.16 out, so it spans z -0.315 to 0.635. The head box at 0.56 is
    // pitched 0.5 rad about x.
    add(&g, prim_box(0.032f, 0.032f, 0.95f), hexlin("#8a5a34"), V(0, 0, 0.16f), V(0, 0, 0), 0);
    add(&g, prim_box(0.16f, 0.025f, 0.11f), hexlin("#7d858c"), V(0, -0.05f, 0.56f), V(0.5f, 0, 0), 0);
    p->tool_mesh = geo_mesh(&g);
    p->has_tool = true;
}

// robed holds only for non-female looks with robe == 1. Females colour their legs from legs;
// others reuse the trousers colour. has_tool is set only when tool == 1; otherwise this function
// leaves it unchanged.
void person_build_meshes(Person *p) {
    const Look *L = &p->look;
    FigureCtx c = {};
    c.L = L;
    c.female = L->female != 0;
    c.robed = !c.female && L->robe == 1;
    c.w = c.female ? 0.86f : 1.0f;
    c.skin = rgblin((int)L->skin);
    c.hair = rgblin((int)L->hair);
    c.boots = rgblin((int)L->boots);
    c.leather = rgblin((int)L->leather);
    c.tunic = rgblin((int)L->tunic);
    c.trousers = rgblin((int)L->trousers);
    c.dress = rgblin((int)L->dress);
    c.legs = c.female ? rgblin((int)L->legs) : c.trousers;
    c.robe = rgblin((int)L->robe_col);
    c.apron = rgblin((int)L->apron_col);
    c.kerchief = rgblin((int)L->kerchief);
    c.cap = rgblin((int)L->cap);
    c.cloak = rgblin((int)L->cloak);
    c.torso = c.female ? TRF : TRM;
    c.torso_n = 7;

    build_pelvis(p, &c);
    // Side arguments: +1 for left pieces and -1 for right ones.
    build_thigh(p, &c, SEG_THIGH_L, 1.0f);
    build_thigh(p, &c, SEG_THIGH_R, -1.0f);
    build_shin(p, &c, SEG_SHIN_L);
    build_shin(p, &c, SEG_SHIN_R);
    build_chest(p, &c);
    build_neck(p, &c);
    build_head(p, &c);
    build_upper_arm(p, &c, SEG_ARM_L);
    build_upper_arm(p, &c, SEG_ARM_R);
    build_forearm(p, &c, SEG_FOREARM_L, 1.0f);
    build_forearm(p, &c, SEG_FOREARM_R, -1.0f);
    build_back(p, &c);
    if (L->tool == 1) build_tool(p);
}
