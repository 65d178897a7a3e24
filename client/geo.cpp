// Mesh builder and primitives. All angles go through the deterministic dm_
// trigonometry, so every machine builds the same vertices.
#include "client/geo.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "rules/dmath.h"
#include "rules/vmath.h"

// Shared generator for colour jitter: part_m takes one draw per triangle, so colours depend on the
// order in which parts are added.
Rng g_vis = {G_VIS_SEED};

static const float TWO_PI = 6.2831855f;
static const float PI_F = 3.14159265f;

// Angle of step k of n around a ring. Index n wraps to 0 so a ring's seam
// closes on exactly the same point it started from.
static float ring_angle(int k, int n) {
    // Handles k up to 2n - 1 only; ring_angle(n, n) gives exactly 0 rather than a rounded 2pi.
    if (k >= n) k -= n;
    return (float)k / (float)n * TWO_PI;
}

// ---- growth ----

static void geo_reserve(Geo *g, int add) {
    // Growth from empty starts at 96 vertices, or at 192 doubled until it fits if more is asked;
    // after that the capacity doubles. Adding 300 to an empty Geo gives 384. Each vertex takes 12
    // bytes of position (three floats) and 3 of colour.
    int need = g->count + add;
    if (need <= g->cap) return;
    int cap;
    if (g->cap == 0) {
        cap = 96;
        if (need > cap) {
            cap = 192;
            while (cap < need) cap *= 2;
        }
    } else {
        cap = g->cap;
        while (cap < need) cap *= 2;
    }
    float *pos = (float *)realloc(g->pos, (size_t)cap * 12);
    uint8_t *rgb = (uint8_t *)realloc(g->rgb, (size_t)cap * 3);
    if (!pos || !rgb) {
        // Nothing sensible can be drawn without the model set.
        fprintf(stderr, "geo: out of memory growing to %d vertices\n", cap);
        abort();
    }
    g->pos = pos;
    g->rgb = rgb;
    g->cap = cap;
}

// Positions are packed x, y, z per vertex; v is a vertex index, not a float offset.
static void put(Geo *g, int v, Vector3 p) {
    g->pos[v * 3] = p.x;
    g->pos[v * 3 + 1] = p.y;
    g->pos[v * 3 + 2] = p.z;
}

static Vector3 get(const Geo *g, int v) {
    return {g->pos[v * 3], g->pos[v * 3 + 1], g->pos[v * 3 + 2]};
}

// Appends one white triangle and returns its 9 colour bytes for the caller to set; the pointer is
// into rgb, which later growth may move.
uint8_t *geo_tri(Geo *g, Vector3 a, Vector3 b, Vector3 c) {
    geo_reserve(g, 3);
    int v = g->count;
    put(g, v, a);
    put(g, v + 1, b);
    put(g, v + 2, c);
    uint8_t *rgb = g->rgb + v * 3;
    memset(rgb, 255, 9);
    g->count += 3;
    return rgb;
}

uint8_t *tri_out(Geo *g, Vector3 a, Vector3 b, Vector3 c) {
    // Triangles whose cross product is near zero are dropped and give null. The rest are wound so
    // their normal points away from the origin, tested against the sum of the corners. Example:
    // (1,0,0), (0,1,0), (0,0,1) has normal (1,1,1), dot 3 with the sum, so the order stays.
    Vector3 n = v3_cross(v3_sub(b, a), v3_sub(c, a));
    if (v3_dot(n, n) < 1e-16f) return nullptr;
    Vector3 s = v3_add(v3_add(a, b), c);
    if (v3_dot(s, n) >= 0.0f) return geo_tri(g, a, b, c);
    return geo_tri(g, a, c, b);
}

void geo_append(Geo *dst, const Geo *src) {
    // Read the source size before growing: dst and src may be one Geo.
    int n = src->count;
    uint8_t up = src->normals_up;
    if (n > 0) {
        geo_reserve(dst, n);
        memcpy(dst->pos + dst->count * 3, src->pos, (size_t)n * 12);
        memcpy(dst->rgb + dst->count * 3, src->rgb, (size_t)n * 3);
        dst->count += n;
    }
    // normals_up is sticky: once either side has it, geo_mesh gives every triangle of the result
    // an upward normal.
    dst->normals_up = (uint8_t)(dst->normals_up | up);
}

// Builds an independent copy with capacity doubled from 96 until it holds every vertex.
Geo geo_copy(const Geo *src) {
    Geo g = {};
    g.normals_up = src->normals_up;
    if (src->count > 0) {
        int cap = 96;
        while (cap < src->count) cap *= 2;
        g.pos = (float *)malloc((size_t)cap * 12);
        g.rgb = (uint8_t *)malloc((size_t)cap * 3);
        if (!g.pos || !g.rgb) {
            fprintf(stderr, "geo: out of memory copying %d vertices\n", src->count);
            abort();
        }
        g.cap = cap;
        g.count = src->count;
        memcpy(g.pos, src->pos, (size_t)src->count * 12);
        memcpy(g.rgb, src->rgb, (size_t)src->count * 3);
    }
    return g;
}

void geo_apply(Geo *g, M4 m) {
    for (int v = 0; v < g->count; v++) put(g, v, m4_point(m, get(g, v)));
}

void geo_free(Geo *g) {
    free(g->pos);
    free(g->rgb);
    // Zeroing leaves a valid empty Geo that may be grown again.
    memset(g, 0, sizeof *g);
}

// ---- primitives ----

Geo prim_box(float w, float h, float d) {
    // Corner i has bit 0 for +x, bit 1 for +y and bit 2 for +z; each face is a quad of corner
    // indices split into two triangles, and tri_out sets the winding since the box is centred on
    // the origin. 36 vertices result.
    static const int FACES[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                    {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    Vector3 c[8];
    for (int i = 0; i < 8; i++) {
        c[i] = v3((i & 1) ? w / 2 : -w / 2, (i & 2) ? h / 2 : -h / 2, (i & 4) ? d / 2 : -d / 2);
    }
    Geo g = {};
    for (int f = 0; f < 6; f++) {
        const int *q = FACES[f];
        tri_out(&g, c[q[0]], c[q[1]], c[q[2]]);
        tri_out(&g, c[q[0]], c[q[2]], c[q[3]]);
    }
    return g;
}

// Axis along y and centred on the origin; n segments each add a side quad and, where that radius
// is positive, a fan triangle on the cap. n of zero or less gives an empty Geo.
Geo prim_cyl(float rt, float rb, float h, int n) {
    Geo g = {};
    if (n <= 0) return g;
    float yt = h / 2, yb = -h / 2;
    for (int k = 0; k < n; k++) {
        float s0, c0, s1, c1;
        dm_sincosf(ring_angle(k, n), &s0, &c0);
        dm_sincosf(ring_angle(k + 1, n), &s1, &c1);
        Vector3 t0 = v3(rt * s0, yt, rt * c0), t1 = v3(rt * s1, yt, rt * c1);
        Vector3 b0 = v3(rb * s0, yb, rb * c0), b1 = v3(rb * s1, yb, rb * c1);
        tri_out(&g, t0, b0, t1);
        tri_out(&g, b0, b1, t1);
        if (rt > 0) tri_out(&g, v3(0, yt, 0), t0, t1);
        if (rb > 0) tri_out(&g, v3(0, yb, 0), b1, b0);
    }
    return g;
}

Geo prim_cone(float r, float h, int n) {
    // Apex at +h/2, base of radius r at -h/2.
    return prim_cyl(0, r, h, n);
}

// Each of the 20 faces is cut into a barycentric grid of N = s + 1 steps and every grid point is
// pushed onto the sphere of radius r. A face yields (s+1)(s+2)/2 upright and s(s+1)/2 inverted
// triangles, (s+1)^2 in all, so s 0 gives 20 triangles and s 1 gives 80; negative s gives nothing.
Geo prim_ico(float r, int s) {
    static const float T = 1.618034f;
    static const float V[12][3] = {{-1, T, 0}, {1, T, 0}, {-1, -T, 0}, {1, -T, 0},
                                   {0, -1, T}, {0, 1, T}, {0, -1, -T}, {0, 1, -T},
                                   {T, 0, -1}, {T, 0, 1}, {-T, 0, -1}, {-T, 0, 1}};
    static const int F[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                 {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                 {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                 {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    Geo g = {};
    if (s < 0) return g;
    float N = (float)(s + 1);
    for (int f = 0; f < 20; f++) {
        Vector3 A = v3(V[F[f][0]][0], V[F[f][0]][1], V[F[f][0]][2]);
        Vector3 B = v3(V[F[f][1]][0], V[F[f][1]][1], V[F[f][1]][2]);
        Vector3 C = v3(V[F[f][2]][0], V[F[f][2]][1], V[F[f][2]][2]);
        auto P = [&](int i, int j) {
            float wa = 1.0f - (float)i / N - (float)j / N, wb = (float)i / N, wc = (float)j / N;
            Vector3 p = v3_add(v3_add(v3_scale(A, wa), v3_scale(B, wb)), v3_scale(C, wc));
            float l = sqrtf(v3_dot(p, p));
            return v3_scale(p, r / l);
        };
        for (int i = 0; i <= s; i++) {
            for (int j = 0; j <= s - i; j++) {
                tri_out(&g, P(i, j), P(i + 1, j), P(i, j + 1));
                if (i + j < s) tri_out(&g, P(i + 1, j), P(i + 1, j + 1), P(i, j + 1));
            }
        }
    }
    return g;
}

Geo prim_octa(float r) {
    static const float V[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    static const int F[8][3] = {{0, 2, 4}, {0, 4, 3}, {0, 3, 5}, {0, 5, 2},
                                {1, 2, 5}, {1, 5, 3}, {1, 3, 4}, {1, 4, 2}};
    Geo g = {};
    for (int f = 0; f < 8; f++) {
        Vector3 p[3];
        // Corners on the axes at distance r; tri_out sets the winding.
        for (int k = 0; k < 3; k++) p[k] = v3(V[F[f][k]][0] * r, V[F[f][k]][1] * r, V[F[f][k]][2] * r);
        tri_out(&g, p[0], p[1], p[2]);
    }
    return g;
}

// Dome above y = 0 from 4 rows (0 to pi/2 from the pole) by 9 points around, the ninth equal to
// the first; k stretches the height to r*k. Triangles touching the pole twice collapse and are
// skipped, so at most 40 remain.
Geo prim_cap(float r, float k) {
    Vector3 P[4][9];
    for (int i = 0; i <= 3; i++) {
        float sp, cp;
        dm_sincosf((float)i / 3.0f * (PI_F / 2), &sp, &cp);
        for (int j = 0; j <= 8; j++) {
            float st, ct;
            dm_sincosf(ring_angle(j, 8), &st, &ct);
            P[i][j] = v3(-r * ct * sp, r * k * cp, r * st * sp);
        }
    }
    Geo g = {};
    for (int i = 1; i <= 3; i++) {
        for (int j = 1; j <= 8; j++) {
            Vector3 p0 = P[i - 1][j - 1], p1 = P[i - 1][j], p2 = P[i][j], p3 = P[i][j - 1];
            // Winding is tested against p0 lifted by 0.001 rather than the origin: with k of 0 the
            // dome lies flat, the pole sits at the origin and a zero test would pick no side; the
            // lift turns such faces upward.
            Vector3 ref = v3(p0.x, p0.y + 0.001f, p0.z);
            Vector3 tri[2][3] = {{p0, p1, p2}, {p0, p2, p3}};
            for (int t = 0; t < 2; t++) {
                Vector3 a = tri[t][0], b = tri[t][1], c = tri[t][2];
                Vector3 n = v3_cross(v3_sub(b, a), v3_sub(c, a));
                if (v3_dot(n, n) <= 1e-16f) continue;
                if (v3_dot(ref, n) >= 0.0f) geo_tri(&g, a, b, c);
                else geo_tri(&g, a, c, b);
            }
        }
    }
    return g;
}

Geo prim_prism(float w, float h, float d) {
    // Triangle cross-section in x-y, base on y = 0 with apex at height h, extruded from z = 0 to
    // d; it is not centred on the origin, so the windings are written out instead of left to
    // tri_out.
    Vector3 L0 = v3(-w / 2, 0, 0), R0 = v3(w / 2, 0, 0), A0 = v3(0, h, 0);
    Vector3 L1 = v3(-w / 2, 0, d), R1 = v3(w / 2, 0, d), A1 = v3(0, h, d);
    Geo g = {};
    geo_tri(&g, L0, A0, R0);
    geo_tri(&g, L1, R1, A1);
    geo_tri(&g, L0, R0, R1);
    geo_tri(&g, L0, R1, L1);
    geo_tri(&g, R0, A0, A1);
    geo_tri(&g, R0, A1, R1);
    geo_tri(&g, L0, L1, A1);
    geo_tri(&g, L0, A1, A0);
    return g;
}

Geo prim_leaflet(float l, float b, float c) {
    // Flat leaf from the origin to a tip at x = l, dropped by c, with side points at z = ±b. Each
    // of its two triangles is emitted in both windings so it shows from either side, and
    // normals_up makes geo_mesh light both sides with (0, 1, 0).
    Vector3 O = v3(0, 0, 0), T = v3(l, -c, 0);
    Vector3 Sp = v3(0.38f * l, 0.02f, b), Sm = v3(0.38f * l, 0.02f, -b);
    Geo g = {};
    geo_tri(&g, O, Sp, T);
    geo_tri(&g, O, T, Sm);
    geo_tri(&g, O, T, Sp);
    geo_tri(&g, O, Sm, T);
    g.normals_up = 1;
    return g;
}

// ---- chisel ----

// Position rounded to 1/997 m as a 32-bit lattice coordinate. The integer
// wraps modulo 2^32 (well defined for negative values); values beyond any
// model's size, and NaN, map to 0 instead of undefined conversions.
static uint32_t chisel_coord(float v) {
    // Example: 0.5 m gives floor(498.5 + 0.5) = 499.
    float f = floorf(v * 997.0f + 0.5f);
    if (!(f > -9.0e18f && f < 9.0e18f)) return 0u;
    return (uint32_t)(int64_t)f;
}

uint32_t geo_chisel_key(float x, float y, float z) {
    uint32_t qx = chisel_coord(x), qy = chisel_coord(y), qz = chisel_coord(z);
    // The key depends only on the rounded position, so every vertex that several triangles share
    // at one point gets the same key.
    return (qx * 73856093u) ^ (qy * 19349663u) ^ (qz * 83492791u);
}

void chisel_geo(Geo *g, float a) {
    // Each axis moves by (noise_hash(key, axis) - 0.5) * a; because the offset depends only on
    // position, coincident vertices move together and the surface stays closed.
    for (int v = 0; v < g->count; v++) {
        float *p = g->pos + v * 3;
        uint32_t key = geo_chisel_key(p[0], p[1], p[2]);
        p[0] += (noise_hash(key, 1) - 0.5f) * a;
        p[1] += (noise_hash(key, 2) - 0.5f) * a;
        p[2] += (noise_hash(key, 3) - 0.5f) * a;
    }
}

Geo chis(Geo g, float a) {
    // g's arrays are the caller's: the positions are changed in place and the same Geo handed
    // back.
    chisel_geo(&g, a);
    return g;
}

// ---- loft ----

static Vector3 ring_point(const LoftRing *r, float t) {
    // Angle 0 points to +z and grows toward +x; rx and rz are the half-axes of an ellipse centred
    // at (cx, y, cz).
    float s, c;
    dm_sincosf(t, &s, &c);
    return v3(r->cx + r->rx * s, r->y, r->cz + r->rz * c);
}

Geo loft(const LoftRing *rings, int m, int n, const LoftOpts *opts) {
    Geo g = {};
    // Without a ring or a segment there is no surface (and no ring to read).
    if (!rings || m < 1 || n <= 0) return g;
    float phase = opts ? opts->phase : 0.0f, gap = opts ? opts->gap : 0.0f;
    float chisel = opts ? opts->chisel : 0.0f;
    // Without a set phase the rings start half a segment in, at pi/n.
    float p0 = phase != 0.0f ? phase : PI_F / (float)n;
    if (m >= 2) {
        for (int r = 0; r + 1 < m; r++) {
            const LoftRing *R = &rings[r], *Q = &rings[r + 1];
            for (int k = 0; k < n; k++) {
                if (gap != 0.0f) {
                    // mu is the segment's middle angle; |t - pi| is its distance from angle 0
                    // modulo 2pi, and segments closer than gap are left open. With n 8 and the
                    // default phase, segment 7 sits at 2pi, distance 0, and is skipped for any
                    // positive gap.
                    float mu = ((float)k + 0.5f) / (float)n * TWO_PI + p0;
                    float t = fmodf(mu + PI_F, TWO_PI);
                    if (t < 0) t += TWO_PI;
                    if (gap > fabsf(t - PI_F)) continue;
                }
                float a0 = ring_angle(k, n) + p0, a1 = ring_angle(k + 1, n) + p0;
                Vector3 q0 = ring_point(R, a0), q1 = ring_point(R, a1);
                Vector3 u1 = ring_point(Q, a1), u0 = ring_point(Q, a0);
                geo_tri(&g, q0, q1, u1);
                geo_tri(&g, q0, u1, u0);
            }
        }
    }
    // Caps close the ends only when there is no gap: a fan at the first ring and one at the last,
    // wound oppositely. With one ring only the two caps are made, on that ring.
    if (gap == 0.0f) {
        const LoftRing *F = &rings[0], *L = &rings[m - 1];
        for (int k = 0; k < n; k++) {
            float a0 = ring_angle(k, n) + p0, a1 = ring_angle(k + 1, n) + p0;
            geo_tri(&g, v3(F->cx, F->y, F->cz), ring_point(F, a1), ring_point(F, a0));
        }
        for (int k = 0; k < n; k++) {
            float a0 = ring_angle(k, n) + p0, a1 = ring_angle(k + 1, n) + p0;
            geo_tri(&g, v3(L->cx, L->y, L->cz), ring_point(L, a0), ring_point(L, a1));
        }
    }
    // Chiselling after the caps are added moves each rim point by the same offset on side and cap.
    if (chisel != 0.0f) chisel_geo(&g, chisel);
    return g;
}

float ring_rz(const LoftRing *rings, int m, float y) {
    // Takes the first pair of rings whose height range holds y and interpolates rz linearly: rings
    // at y 0 with rz 1 and at y 2 with rz 3 give 1.5 at y 0.5. A y outside every range gives the
    // last ring's rz.
    if (!rings || m < 1) return 0.0f;
    for (int k = 0; k + 1 < m; k++) {
        float y0 = rings[k].y, y1 = rings[k + 1].y;
        float lo = y0 < y1 ? y0 : y1, hi = y0 < y1 ? y1 : y0;
        if (y < lo || y > hi) continue;
        // Two rings at one height: no slope to follow, the first ring wins.
        if (y1 == y0) return rings[k].rz;
        float t = (y - y0) / (y1 - y0);
        return rings[k].rz + (rings[k + 1].rz - rings[k].rz) * t;
    }
    return rings[m - 1].rz;
}

// ---- placing parts ----

void part_m(Geo *dst, Geo g, Vector3 colour, M4 m, float jitter) {
    // Takes ownership of g: it is transformed, coloured, appended to dst and freed, so the caller
    // must not use it again. Each triangle gets one flat colour scaled by 1 + (2u - 1) * jitter
    // for its own draw u.
    geo_apply(&g, m);
    for (int t = 0; t * 3 < g.count; t++) {
        float u = rng_float(&g_vis);
        float f = (2.0f * u - 1.0f) * jitter + 1.0f;
        uint8_t r = (uint8_t)lin_to_srgb8(f * colour.x);
        uint8_t gr = (uint8_t)lin_to_srgb8(f * colour.y);
        uint8_t b = (uint8_t)lin_to_srgb8(f * colour.z);
        uint8_t *c = g.rgb + t * 9;
        for (int v = 0; v < 3; v++) {
            c[v * 3] = r;
            c[v * 3 + 1] = gr;
            c[v * 3 + 2] = b;
        }
    }
    geo_append(dst, &g);
    geo_free(&g);
}

void part(Geo *dst, Geo g, Vector3 colour, Vector3 pos, Vector3 rot, Vector3 scl, float jitter) {
    part_m(dst, g, colour, m4_compose(pos, rot, scl), jitter);
}

void part_hex(Geo *dst, Geo g, const char *hex, Vector3 pos, Vector3 rot, Vector3 scl, float jitter) {
    part(dst, g, hexlin(hex), pos, rot, scl, jitter);
}

Geo pole_geo(Vector3 from, Vector3 to, float r, Vector3 colour) {
    // Builds a 5-sided cylinder tapering to 0.8 r at the to end, rotated from +y onto the
    // direction from -> to and placed at the midpoint, since prim_cyl is centred on its own
    // origin.
    Vector3 d = v3_sub(to, from);
    float L = sqrtf(v3_dot(d, d));
    Vector3 u = L > 1e-12f ? v3_scale(d, 1.0f / L) : v3(0, 0, 0);
    Quat q = quat_from_to(v3(0, 1, 0), u);
    Vector3 mid = v3_scale(v3_add(from, to), 0.5f);
    Geo g = {};
    part_m(&g, prim_cyl(0.8f * r, r, L, 5), colour, m4_compose_q(mid, q, v3(1, 1, 1)), 0.07f);
    return g;
}

// ---- mesh ----

// Vertex arrays stay beside the uploaded mesh unless a game lets them go.
static bool g_keep_arrays = true;

Mesh geo_mesh(Geo *g) {
    // An empty Geo gets one zero-size triangle so the mesh never has zero vertices.
    if (g->count == 0) geo_tri(g, v3(0, 0, 0), v3(0, 0, 0), v3(0, 0, 0));
    Mesh mesh = {};
    int n = g->count;
    mesh.vertexCount = n;
    mesh.triangleCount = n / 3;
    mesh.vertices = (float *)MemAlloc((unsigned int)n * 12);
    mesh.normals = (float *)MemAlloc((unsigned int)n * 12);
    mesh.colors = (unsigned char *)MemAlloc((unsigned int)n * 4);
    if (!mesh.vertices || !mesh.normals || !mesh.colors) {
        fprintf(stderr, "geo: out of memory making a mesh of %d vertices\n", n);
        abort();
    }
    memcpy(mesh.vertices, g->pos, (size_t)n * 12);
    for (int v = 0; v < n; v++) {
        // Colours widen to four bytes per vertex with alpha 255.
        mesh.colors[v * 4] = g->rgb[v * 3];
        mesh.colors[v * 4 + 1] = g->rgb[v * 3 + 1];
        mesh.colors[v * 4 + 2] = g->rgb[v * 3 + 2];
        mesh.colors[v * 4 + 3] = 255;
    }
    // Normals are flat per triangle: the normalised cross product of two edges, or (0, 1, 0)
    // throughout when normals_up is set. A zero-length cross product is divided by 1 and stays
    // zero.
    for (int t = 0; t < n / 3; t++) {
        Vector3 nr = v3(0, 1, 0);
        if (!g->normals_up) {
            Vector3 a = get(g, t * 3), b = get(g, t * 3 + 1), c = get(g, t * 3 + 2);
            nr = v3_cross(v3_sub(b, a), v3_sub(c, a));
            float l = sqrtf(v3_dot(nr, nr));
            nr = v3_scale(nr, 1.0f / (l < 1e-20f ? 1.0f : l));
        }
        for (int v = 0; v < 3; v++) {
            float *o = mesh.normals + (t * 3 + v) * 3;
            o[0] = nr.x;
            o[1] = nr.y;
            o[2] = nr.z;
        }
    }
    // The Geo is consumed here; its arrays are freed before upload because the mesh holds its own
    // copies.
    geo_free(g);
    UploadMesh(&mesh, false);
    // The mesh's own arrays are released only when keeping is off and the upload produced a vertex
    // array id.
    if (!g_keep_arrays && mesh.vaoId != 0) {
        MemFree(mesh.vertices);
        MemFree(mesh.normals);
        MemFree(mesh.colors);
        mesh.vertices = mesh.normals = nullptr;
        mesh.colors = nullptr;
    }
    return mesh;
}

void geo_keep_arrays(bool keep) { g_keep_arrays = keep; }
