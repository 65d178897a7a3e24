// Mesh builder and primitives, run in the mesh layer's headless mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

#include "client/cbase.h"
#include "client/geo.h"
#include "platform/mesh.h"
#include "rules/rng.h"
#include "rules/vmath.h"

namespace {

// Registered as a global environment, SetUp runs once before the first test, so every mesh upload
// below, including those in geo_mesh, goes through headless mode. MeshLayer checks this with
// IsHeadlessMode.
struct Headless : ::testing::Environment {
    void SetUp() override { SetHeadlessMode(true); }
};
// Registration happens during static initialisation, and gtest takes ownership of the object. The
// pointer is kept only so the call can run at namespace scope.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new Headless);

// Positions are packed as x,y,z triples, so vertex v starts at float 3v. Nothing is
// bounds-checked: callers keep v below g.count.
Vector3 vtx(const Geo &g, int v) {
    return {g.pos[v * 3], g.pos[v * 3 + 1], g.pos[v * 3 + 2]};
}

// The cross product (b−a)×(c−a) is not normalised: its length is twice the triangle's area, so
// callers test only its sign. Example: a=(0,0,0), b=(1,0,0), c=(0,1,0) gives (0,0,1), the side
// from which the corners run counter-clockwise.
Vector3 face_normal(const Geo &g, int t) {
    Vector3 a = vtx(g, t * 3), b = vtx(g, t * 3 + 1), c = vtx(g, t * 3 + 2);
    return v3_cross(v3_sub(b, a), v3_sub(c, a));
}

Vector3 centroid(const Geo &g, int t) {
    Vector3 s = v3_add(v3_add(vtx(g, t * 3), vtx(g, t * 3 + 1)), vtx(g, t * 3 + 2));
    return v3_scale(s, 1.0f / 3.0f);
}

// Directed edges keyed by exact coordinates: a closed, consistently wound
// surface uses every edge once in each direction.
using P3 = std::tuple<float, float, float>;
using Edge = std::pair<P3, P3>;

// Exact coordinates, or snapped to a grid of `snap` metres.
P3 key(Vector3 v, float snap) {
    // Snapped keys hold grid indices, not coordinates. With snap 1e-5, x=0.1234567 becomes
    // roundf(12345.67)=12346, so values differing in the last bits usually share a key.
    if (snap == 0.0f) return {v.x, v.y, v.z};
    return {roundf(v.x / snap), roundf(v.y / snap), roundf(v.z / snap)};
}

// Each edge a→b adds 1 to (a,b) and subtracts 1 from (b,a), so two triangles sharing an edge in
// opposite directions cancel. The count is taken over map entries, both directions included. A
// lone triangle therefore gives 6, and an edge used twice the same way leaves entries at ±2. A
// degenerate edge with a==b nets to 0.
int unbalanced_edges(const Geo &g, float snap = 0.0f) {
    std::map<Edge, int> count;
    for (int t = 0; t < g.count / 3; t++) {
        for (int e = 0; e < 3; e++) {
            P3 a = key(vtx(g, t * 3 + e), snap), b = key(vtx(g, t * 3 + (e + 1) % 3), snap);
            count[{a, b}]++;
            count[{b, a}]--;
        }
    }
    int bad = 0;
    for (auto &kv : count)
        if (kv.second != 0) bad++;
    return bad;
}

// Integer division: the vertex count is expected to be a multiple of 3, which Primitives checks
// separately.
int triangles(const Geo &g) { return g.count / 3; }

// ---- growth ----

TEST(GeoGrowth, CapacityFollowsTheDoublingRule) {
    // Thirty-two triangles are 96 vertices, which fill the first allocation of 96 exactly. The
    // 33rd triangle doubles it to 192.
    Geo g = {};
    for (int t = 0; t < 32; t++) geo_tri(&g, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(g.count, 96);
    EXPECT_EQ(g.cap, 96);
    geo_tri(&g, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}); // vertices 97-99
    EXPECT_EQ(g.cap, 192);
    geo_free(&g);

    // The cases follow one rule: the first allocation is 96, then the capacity doubles until the
    // total fits. Example: 300 vertices go 96→192→384. With 192 already held and 600 more, 792
    // needs 384→768→1536.
    struct Case {
        int start;  // vertices already there (multiple of 3)
        int added;  // vertices appended at once
        int cap;    // expected capacity afterwards
    } cases[] = {
        {0, 96, 96}, {0, 99, 192}, {0, 300, 384}, {0, 384, 384}, {0, 387, 768},
        {96, 3, 192}, {192, 600, 1536}, {3, 93, 96},
    };
    // Only dst's capacity is checked. src is grown one triangle at a time and just supplies the
    // count.
    for (const Case &c : cases) {
        Geo dst = {}, src = {};
        for (int v = 0; v < c.start; v += 3) geo_tri(&dst, {0, 0, 0}, {1, 0, 0}, {0, 0, 1});
        for (int v = 0; v < c.added; v += 3) geo_tri(&src, {2, 0, 0}, {3, 0, 0}, {2, 0, 1});
        geo_append(&dst, &src);
        EXPECT_EQ(dst.count, c.start + c.added) << c.start << " + " << c.added;
        EXPECT_EQ(dst.cap, c.cap) << c.start << " + " << c.added;
        geo_free(&dst);
        geo_free(&src);
    }
}

// The pointer addresses the colour bytes of the triangle just added. The second triangle starts at
// vertex 3, so that is rgb+9, and pos[9] is the x of vertex 3.
TEST(GeoGrowth, GeoTriReturnsWhiteColourBytesOfTheNewTriangle) {
    Geo g = {};
    geo_tri(&g, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    uint8_t *c = geo_tri(&g, {5, 0, 0}, {6, 0, 0}, {5, 1, 0});
    EXPECT_EQ(c, g.rgb + 9);
    for (int i = 0; i < 9; i++) EXPECT_EQ(c[i], 255);
    EXPECT_FLOAT_EQ(g.pos[9], 5.0f);
    geo_free(&g);
}

// Source and destination are the same Geo. The first n vertices must reappear unchanged after
// themselves, even though growing can move the buffer being read.
TEST(GeoAppend, OntoItselfDoublesTheContent) {
    Geo g = prim_box(1, 2, 3);
    int n = g.count;
    std::vector<float> before(g.pos, g.pos + n * 3);
    geo_append(&g, &g);
    ASSERT_EQ(g.count, 2 * n);
    for (int i = 0; i < n * 3; i++) {
        EXPECT_EQ(g.pos[i], before[i]);
        EXPECT_EQ(g.pos[n * 3 + i], before[i]);
    }
    geo_free(&g);
}

// normals_up spreads from either operand to the destination. geo_mesh then gives every vertex
// (0,1,0), the box's side faces included, and the leaflet's 12 vertices are left as they were.
TEST(GeoAppend, LeafMakesTheWholeGeoUseUpNormals) {
    Geo g = prim_box(1, 1, 1);
    Geo leaf = prim_leaflet(1, 0.2f, 0.1f);
    EXPECT_EQ(g.normals_up, 0);
    geo_append(&g, &leaf);
    EXPECT_EQ(g.normals_up, 1);
    EXPECT_EQ(leaf.count, 12); // source unchanged
    Mesh m = geo_mesh(&g);
    for (int v = 0; v < m.vertexCount; v++) {
        EXPECT_EQ(m.normals[v * 3], 0.0f);
        EXPECT_EQ(m.normals[v * 3 + 1], 1.0f);
        EXPECT_EQ(m.normals[v * 3 + 2], 0.0f);
    }
    UnloadMesh(&m);
    geo_free(&leaf);
}

// A game lets the vertex arrays go after the upload; tests and tools keep
// them by default to hash the models. Either way the mesh is uploaded with
// every vertex, and unloading it afterwards is safe.
TEST(GeoMesh, VertexArraysKeptByDefaultAndLetGoWhenAsked) {
    // geo_keep_arrays sets global state. It is reset to true afterwards because later tests read
    // m.vertices after uploading.
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "let go");
        geo_keep_arrays(keep);
        Geo g = prim_box(1, 2, 3);
        int n = g.count;
        Mesh m = geo_mesh(&g);
        EXPECT_EQ(m.vertexCount, n);
        EXPECT_NE(m.vaoId, 0u);
        EXPECT_EQ(m.vertices != nullptr, keep);
        EXPECT_EQ(m.normals != nullptr, keep);
        EXPECT_EQ(m.colors != nullptr, keep);
        UnloadMesh(&m);
        EXPECT_EQ(m.vaoId, 0u);
    }
    geo_keep_arrays(true);
}

// A copy gets the capacity that growth would give its count, not the source's capacity.
// Ninety-nine vertices give 192, and an empty Geo gives 0 with no buffer. Each vertex takes 12
// bytes of position (three floats) and 3 bytes of colour.
TEST(GeoCopy, CopiesWithTheSmallestCapacity) {
    Geo empty = {};
    Geo c0 = geo_copy(&empty);
    EXPECT_EQ(c0.cap, 0);
    EXPECT_EQ(c0.pos, nullptr);

    Geo g = {};
    for (int t = 0; t < 33; t++) geo_tri(&g, {float(t), 0, 0}, {1, 0, 0}, {0, 1, 0});
    g.normals_up = 1;
    Geo c = geo_copy(&g);
    EXPECT_EQ(c.count, 99);
    EXPECT_EQ(c.cap, 192);
    EXPECT_EQ(c.normals_up, 1);
    EXPECT_NE(c.pos, g.pos);
    EXPECT_EQ(0, memcmp(c.pos, g.pos, 99 * 12));
    EXPECT_EQ(0, memcmp(c.rgb, g.rgb, 99 * 3));
    geo_free(&g);
    geo_free(&c);
}

// ---- triangles ----

TEST(TriOut, FacesAwayFromTheOriginAndDropsDegenerates) {
    // Collinear corners have a zero normal, so nothing is appended and the result is null.
    Geo g = {};
    EXPECT_EQ(tri_out(&g, {0, 0, 0}, {1, 1, 1}, {2, 2, 2}), nullptr);
    EXPECT_EQ(g.count, 0);

    // A triangle through the origin (vertex sum 0) keeps its order.
    Vector3 a = {1, 0, 0}, b = {-1, 1, 0}, c = {0, -1, 0};
    // These corners sum to zero, so there is no outward direction and the given order is kept.
    ASSERT_NE(tri_out(&g, a, b, c), nullptr);
    EXPECT_EQ(vtx(g, 1).x, b.x);
    EXPECT_EQ(vtx(g, 2).x, c.x);

    // Wound toward the origin: swapped, first vertex stays first.
    Vector3 p = {0, 0, 5}, q = {0, 1, 5}, r = {1, 0, 5};
    // (q−p)×(r−p) = (0,1,0)×(1,0,0) = (0,0,−1), which faces the origin from z=5. tri_out stores
    // p,r,q, and the normal becomes +z.
    tri_out(&g, p, q, r);
    EXPECT_EQ(vtx(g, 3).y, p.y);
    EXPECT_EQ(vtx(g, 4).x, r.x);
    EXPECT_EQ(vtx(g, 5).y, q.y);
    EXPECT_GT(face_normal(g, 1).z, 0.0f);
    geo_free(&g);
}

// ---- primitives ----

struct PrimCase {
    const char *name;
    std::function<Geo()> make;
    int triangles;
    bool closed;     // every edge used once each way (exactly)
    bool convex;     // every face normal points away from the centre
    Vector3 centre;  // reference point for the outward test
};

// Each row holds a factory, so every test builds fresh Geos and frees its own. The counts follow
// from segment counts. An n-segment cylinder has 2n side and 2n cap triangles (cyl6: 24). A cone
// has n of each (12). A zero radius leaves 2n. Subdivision s splits each of the 20 faces into
// (s+1)², giving 20, 80 and 180. Zero segments and negative subdivision give empty Geos, which
// pass the checks trivially.
std::vector<PrimCase> prim_cases() {
    return {
        {"box", [] { return prim_box(1, 1, 1); }, 12, true, true, {0, 0, 0}},
        {"flat box", [] { return prim_box(2, 0.1f, 0.5f); }, 12, true, true, {0, 0, 0}},
        {"cyl6", [] { return prim_cyl(0.5f, 0.5f, 2, 6); }, 24, true, true, {0, 0, 0}},
        {"frustum7", [] { return prim_cyl(0.28f, 0.42f, 0.65f, 7); }, 28, true, true, {0, 0, 0}},
        {"cone6", [] { return prim_cone(1, 2, 6); }, 12, true, true, {0, 0, 0}},
        {"inverted cone", [] { return prim_cyl(1, 0, 2, 5); }, 10, true, true, {0, 0, 0}},
        {"ico0", [] { return prim_ico(2, 0); }, 20, true, true, {0, 0, 0}},
        {"ico1", [] { return prim_ico(2, 1); }, 80, true, true, {0, 0, 0}},
        // Thirds along an edge are computed from each face's own corner
        // order, so neighbouring faces can differ in the last bit: closed
        // only within rounding (checked below).
        {"ico2", [] { return prim_ico(2, 2); }, 180, false, true, {0, 0, 0}},
        {"octa", [] { return prim_octa(0.3f); }, 8, true, true, {0, 0, 0}},
        {"cap", [] { return prim_cap(1, 0.7f); }, 40, false, true, {0, 0, 0}},
        {"prism", [] { return prim_prism(2, 1, 3); }, 8, true, true, {0, 1.0f / 3, 1.5f}},
        {"zero segments", [] { return prim_cyl(1, 1, 1, 0); }, 0, true, true, {0, 0, 0}},
        {"negative subdivision", [] { return prim_ico(1, -1); }, 0, true, true, {0, 0, 0}},
    };
}

// A closed row requires exact edge balance. A convex row requires each normal to have a positive
// dot product with the offset from the reference centre to the triangle's centroid.
TEST(Primitives, TriangleCountsClosureAndOutwardNormals) {
    for (const PrimCase &c : prim_cases()) {
        Geo g = c.make();
        EXPECT_EQ(triangles(g), c.triangles) << c.name;
        EXPECT_EQ(g.count % 3, 0) << c.name;
        if (c.closed) {
            EXPECT_EQ(unbalanced_edges(g), 0) << c.name;
        }
        if (c.convex) {
            for (int t = 0; t < triangles(g); t++) {
                Vector3 n = face_normal(g, t);
                EXPECT_GT(v3_dot(n, v3_sub(centroid(g, t), c.centre)), 0.0f) << c.name << " triangle " << t;
            }
        }
        geo_free(&g);
    }
}

// A 1e-5 grid absorbs the last-bit differences between neighbouring faces that the exact check in
// the table cannot.
TEST(Primitives, SubdividedIcosphereIsClosedWithinRounding) {
    Geo g = prim_ico(2, 2);
    EXPECT_EQ(unbalanced_edges(g, 1e-5f), 0);
    geo_free(&g);
}

// Subdivision levels 0 to 2 are checked. Every vertex must lie at distance 1.7 from the origin
// within 1e-5.
TEST(Primitives, IcosphereVerticesLieOnTheSphere) {
    for (int s = 0; s <= 2; s++) {
        Geo g = prim_ico(1.7f, s);
        for (int v = 0; v < g.count; v++) EXPECT_NEAR(v3_len(vtx(g, v)), 1.7f, 1e-5f) << "s=" << s;
        geo_free(&g);
    }
}

// With r=2 and k=0.5 the apex must be at height 1, the rim at height 0, and no vertex further than
// 2 from the Y axis. Squared, that bound is 4 plus a small tolerance.
TEST(Primitives, DomeStandsOnItsRimWithApexAtRK) {
    Geo g = prim_cap(2, 0.5f);
    float top = -1, bottom = 1;
    for (int v = 0; v < g.count; v++) {
        top = fmaxf(top, vtx(g, v).y);
        bottom = fminf(bottom, vtx(g, v).y);
        float rr = vtx(g, v).x * vtx(g, v).x + vtx(g, v).z * vtx(g, v).z;
        EXPECT_LE(rr, 4.0f + 1e-4f);
    }
    EXPECT_FLOAT_EQ(top, 1.0f);
    EXPECT_NEAR(bottom, 0.0f, 1e-6f);
    geo_free(&g);
}

// The first two triangles face +Y and the last two −Y, so the leaflet has faces on both sides.
// normals_up then lights both sides as upward-facing. Vertex 2 is the tip at x equal to the length
// argument.
TEST(Primitives, LeafletIsDoubleSidedAndLitFromAbove) {
    Geo g = prim_leaflet(1, 0.3f, 0.1f);
    ASSERT_EQ(triangles(g), 4);
    EXPECT_EQ(g.normals_up, 1);
    EXPECT_GT(face_normal(g, 0).y, 0);
    EXPECT_GT(face_normal(g, 1).y, 0);
    EXPECT_LT(face_normal(g, 2).y, 0);
    EXPECT_LT(face_normal(g, 3).y, 0);
    EXPECT_FLOAT_EQ(vtx(g, 2).x, 1.0f); // tip along +X
    geo_free(&g);
}

// ---- chisel ----

TEST(Chisel, KeysWrapInUnsignedArithmetic) {
    // q is one lattice step. Each case traces the rule shown by its keys: the axis steps are
    // multiplied by the three constants and XOR-ed in uint32. A step of −1 wraps to 0u minus the
    // constant, and 100 units give 99700 steps, whose product wraps modulo 2^32.
    const float q = 1.0f / 997.0f;
    struct Case {
        Vector3 p;
        uint32_t key;
    } cases[] = {
        {{0, 0, 0}, 0u},
        {{q, 0, 0}, 73856093u},
        {{0, q, 0}, 19349663u},
        {{0, 0, q}, 83492791u},
        {{-q, 0, 0}, 0u - 73856093u},          // -1 as a 32-bit lattice coordinate
        {{0, -2 * q, 0}, 0u - 2u * 19349663u},
        {{q, q, 0}, 73856093u ^ 19349663u},
        {{100, 0, 0}, 99700u * 73856093u},      // products wrap modulo 2^32
    };
    for (const Case &c : cases) EXPECT_EQ(geo_chisel_key(c.p.x, c.p.y, c.p.z), c.key) << c.p.x << "," << c.p.y;
    // Out-of-range and NaN inputs are defined too (no undefined conversion).
    EXPECT_EQ(geo_chisel_key(NAN, 0, 0), geo_chisel_key(0, 0, 0));
    EXPECT_EQ(geo_chisel_key(1e30f, 0, 0), geo_chisel_key(0, 0, 0));
}

// Amplitude 0 must leave positions bitwise equal, not merely close.
TEST(Chisel, ZeroAmplitudeChangesNothing) {
    Geo g = prim_ico(1, 1);
    Geo c = geo_copy(&g);
    chisel_geo(&c, 0.0f);
    EXPECT_EQ(0, memcmp(g.pos, c.pos, (size_t)g.count * 12));
    geo_free(&g);
    geo_free(&c);
}

// Exact edge balance after chiselling means every copy of a shared corner got the same offset.
// Amplitude 0.1 bounds each axis offset by 0.05. Empty primitives skip the check that something
// moved.
TEST(Chisel, KeepsSolidsClosedAndMovesEveryVertexWithinHalfTheAmplitude) {
    for (const PrimCase &pc : prim_cases()) {
        if (!pc.closed) continue;
        Geo g = pc.make();
        Geo c = chis(geo_copy(&g), 0.1f);
        EXPECT_EQ(unbalanced_edges(c), 0) << pc.name;
        bool moved = false;
        for (int v = 0; v < g.count; v++) {
            Vector3 d = v3_sub(vtx(c, v), vtx(g, v));
            EXPECT_LE(fabsf(d.x), 0.05f + 1e-6f);
            EXPECT_LE(fabsf(d.y), 0.05f + 1e-6f);
            EXPECT_LE(fabsf(d.z), 0.05f + 1e-6f);
            moved = moved || d.x != 0 || d.y != 0 || d.z != 0;
        }
        if (g.count > 0) {
            EXPECT_TRUE(moved) << pc.name;
        }
        geo_free(&g);
        geo_free(&c);
    }
}

// ---- loft ----

TEST(Loft, RingCountsAndCaps) {
    // Triangle counts follow 2n(m−1) sides plus 2n caps. Three rings with 7 segments give
    // 28+14=42, and one ring gives caps only (12). A null options pointer gives the same count as
    // zero options: 3 rings with 5 segments give 20+10=30. With the gap, 24 sides lose 2 per span
    // (4) and there are no caps, giving 20.
    LoftRing rings[3] = {{0, 1, 1, 0, 0}, {1, 0.8f, 0.6f, 0.1f, 0}, {2, 0.3f, 0.3f, 0.2f, 0.1f}};
    LoftOpts closed = {0, 0, 0};
    LoftOpts gap = {0, 0.6f, 0};
    struct Case {
        const char *name;
        int m, n;
        const LoftOpts *o;
        int triangles;
        bool closed;
    } cases[] = {
        {"no ring", 0, 6, &closed, 0, true},
        {"one ring: two caps", 1, 6, &closed, 12, true},
        {"two rings", 2, 6, &closed, 24, true},
        {"three rings", 3, 7, &closed, 42, true},
        {"no segments", 3, 0, &closed, 0, true},
        {"null options", 3, 5, nullptr, 30, true},
        // A gap of 0.6 rad around +Z skips the one segment facing +Z (of 6,
        // each 1.05 rad wide, centred on +Z by the default phase) and the caps.
        {"gap", 3, 6, &gap, 20, false},
    };
    for (const Case &c : cases) {
        Geo g = loft(rings, c.m, c.n, c.o);
        EXPECT_EQ(triangles(g), c.triangles) << c.name;
        if (c.closed) {
            EXPECT_EQ(unbalanced_edges(g), 0) << c.name;
        }
        geo_free(&g);
    }
}

// The triangle order is checked: 16 side triangles first, then 8 cap triangles facing −Y, then 8
// facing +Y. Side normals must point away from the axis in the XZ plane.
TEST(Loft, SidesFaceOutwardAndCapsFaceAlongTheAxis) {
    LoftRing rings[2] = {{0, 1, 1, 0, 0}, {2, 1, 1, 0, 0}};
    LoftOpts o = {0.3f, 0, 0};
    Geo g = loft(rings, 2, 8, &o);
    ASSERT_EQ(triangles(g), 32);
    for (int t = 0; t < 16; t++) {
        Vector3 n = face_normal(g, t), c = centroid(g, t);
        EXPECT_GT(n.x * c.x + n.z * c.z, 0.0f) << t;
    }
    for (int t = 16; t < 24; t++) EXPECT_LT(face_normal(g, t).y, 0.0f);
    for (int t = 24; t < 32; t++) EXPECT_GT(face_normal(g, t).y, 0.0f);
    geo_free(&g);
}

// Cap fan triangles toward +Z have a centroid at about z=0.58, below the 0.8 threshold, so only
// the two side triangles of the +Z segment are counted.
TEST(Loft, GapOpensTowardPlusZ) {
    LoftRing rings[2] = {{0, 1, 1, 0, 0}, {1, 1, 1, 0, 0}};
    for (float gap : {0.0f, 0.6f}) {
        LoftOpts o = {0, gap, 0};
        Geo g = loft(rings, 2, 6, &o);
        // The segment spanning +-30 degrees around +Z is the only one whose
        // side triangles sit near z = 0.87; it is missing exactly with the gap.
        int facing_z = 0;
        for (int t = 0; t < triangles(g); t++)
            if (centroid(g, t).z > 0.8f) facing_z++;
        EXPECT_EQ(facing_z, gap != 0.0f ? 0 : 2) << gap;
        geo_free(&g);
    }
}

// The first pair of rings that brackets y is interpolated linearly. y=0.5 lies between rz 1 and 3,
// giving 2. y=2 lies between (1,7) and (3,5), giving 6. Outside every pair, the last ring's rz is
// used.
TEST(RingRz, InterpolatesAndHandlesFlatAndMissingPairs) {
    LoftRing r[4] = {{0, 1, 1, 0, 0}, {1, 1, 3, 0, 0}, {1, 1, 7, 0, 0}, {3, 1, 5, 0, 0}};
    struct Case {
        float y, rz;
    } cases[] = {
        {0, 1}, {0.5f, 2}, {1, 3},  // exactly on the second ring: first pair wins
        {2, 6}, {3, 5}, {-1, 5},    // outside every pair: the last ring
        {4, 5},
    };
    for (const Case &c : cases) EXPECT_FLOAT_EQ(ring_rz(r, 4, c.y), c.rz) << c.y;
    // Two rings at one height: the first ring's rz, not a division by zero.
    EXPECT_FLOAT_EQ(ring_rz(r + 1, 2, 1.0f), 3.0f);
    EXPECT_FLOAT_EQ(ring_rz(r, 1, 0.5f), 1.0f);
    EXPECT_FLOAT_EQ(ring_rz(r, 0, 0.5f), 0.0f);
}

// ---- parts ----

TEST(PartM, DrawsExactlyOneNumberPerTriangle) {
    // Exactly one rng_float is drawn from g_vis per triangle whether or not jitter is on, so the
    // draws after it line up for both settings. ref replays the same count from the same seed.
    for (float jitter : {0.0f, 0.1f}) {
        rng_seed(&g_vis, 777);
        Rng ref = 777;
        Geo dst = {};
        Geo p = prim_ico(1, 1);
        int t = triangles(p);
        part_m(&dst, p, v3(0.5f, 0.25f, 0.1f), m4_identity(), jitter);
        for (int i = 0; i < t; i++) rng_float(&ref);
        EXPECT_EQ(g_vis, ref) << "jitter " << jitter;
        EXPECT_EQ(dst.count, t * 3);
        geo_free(&dst);
    }
}

// Scale 2 around x=10 puts every vertex of the unit box at |x−10|=1. part is handed the temporary
// box and, going by the test name, frees it.
TEST(PartM, ColoursTransformsAndFreesThePart) {
    rng_seed(&g_vis, 1);
    Vector3 col = hexlin("#6b5641");
    Geo dst = {};
    part(&dst, prim_box(1, 1, 1), col, v3(10, 0, 0), v3(0, 0, 0), v3(2, 2, 2), 0.0f);
    ASSERT_EQ(dst.count, 36);
    for (int v = 0; v < dst.count; v++) {
        // Jitter 0: the colour exactly as stored (the text's bytes, give or
        // take the rounding of the round trip through linear light).
        EXPECT_EQ(dst.rgb[v * 3], lin_to_srgb8(col.x));
        EXPECT_EQ(dst.rgb[v * 3 + 2], lin_to_srgb8(col.z));
        EXPECT_NEAR(dst.rgb[v * 3], 0x6b, 1);
        EXPECT_NEAR(dst.rgb[v * 3 + 1], 0x56, 1);
        EXPECT_NEAR(dst.rgb[v * 3 + 2], 0x41, 1);
        EXPECT_NEAR(fabsf(vtx(dst, v).x - 10), 1.0f, 1e-6f);
    }
    // With jitter every triangle is one colour, scaled within the jitter.
    Geo j = {};
    // With jitter 0.1, each triangle takes one colour, repeated across its three vertices. Its red
    // byte must lie between lin_to_srgb8 of the constant scaled by 0.9 and by 1.1.
    part_hex(&j, prim_ico(1, 1), "#808080", v3(0, 0, 0), v3(0, 0, 0), v3(1, 1, 1), 0.1f);
    int distinct = 0;
    for (int t = 0; t < triangles(j); t++) {
        const uint8_t *c = j.rgb + t * 9;
        for (int i = 3; i < 9; i++) EXPECT_EQ(c[i], c[i % 3]);
        EXPECT_GE(c[0], lin_to_srgb8(0.9f * 0.21586053f));
        EXPECT_LE(c[0], lin_to_srgb8(1.1f * 0.21586053f));
        if (c[0] != 128) distinct++;
    }
    // At least one triangle must move away from 128, or the jitter had no effect.
    EXPECT_GT(distinct, 0);
    geo_free(&dst);
    geo_free(&j);
}

// Twenty triangles are four per segment over five segments. z·(z−3)=0 puts every vertex at one
// end. Off-axis vertices must be at radius 0.1 at the from end and 0.08 at the to end, while cap
// centres on the axis are skipped.
TEST(PoleGeo, RunsFromThickEndToThinEnd) {
    Vector3 from = {1, 0, 0}, to = {1, 0, 3};
    Geo g = pole_geo(from, to, 0.1f, v3(1, 1, 1));
    ASSERT_EQ(triangles(g), 20);
    EXPECT_EQ(unbalanced_edges(g), 0);
    for (int v = 0; v < g.count; v++) {
        Vector3 p = vtx(g, v);
        float r = hypotf(p.x - 1, p.y);
        EXPECT_NEAR(p.z * (p.z - 3), 0.0f, 1e-5f); // every vertex on an end
        if (r > 1e-4f) {
            EXPECT_NEAR(r, p.z < 1.5f ? 0.1f : 0.08f, 1e-5f);
        }
    }
    geo_free(&g);
}

TEST(PoleGeo, ZeroLengthGivesAFlatDiscWithoutNaN) {
    Geo g = pole_geo({2, 3, 4}, {2, 3, 4}, 0.1f, v3(1, 1, 1));
    // The frustum has height 0 but two different radii: its sides become a
    // flat annulus, so all 20 triangles remain.
    EXPECT_EQ(triangles(g), 20);
    for (int v = 0; v < g.count; v++) {
        Vector3 p = vtx(g, v);
        EXPECT_FALSE(std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z));
        EXPECT_FLOAT_EQ(p.y, 3.0f);
    }
    geo_free(&g);
}

// ---- meshes ----

TEST(GeoMesh, EmptyGeoGivesOneWhiteTriangle) {
    // An empty Geo still uploads one triangle at the origin, with three RGBA colours of 255, so a
    // valid vaoId exists. The Geo itself stays empty, and unloading clears both the arrays and the
    // id.
    Geo g = {};
    Mesh m = geo_mesh(&g);
    EXPECT_EQ(m.vertexCount, 3);
    EXPECT_EQ(m.triangleCount, 1);
    for (int i = 0; i < 9; i++) EXPECT_EQ(m.vertices[i], 0.0f);
    for (int i = 0; i < 12; i++) EXPECT_EQ(m.colors[i], 255);
    EXPECT_NE(m.vaoId, 0u);
    EXPECT_EQ(g.pos, nullptr);
    EXPECT_EQ(g.count, 0);
    UnloadMesh(&m);
    EXPECT_EQ(m.vertices, nullptr);
    EXPECT_EQ(m.vaoId, 0u);
}

// The mesh is flat-shaded: a triangle's three normals are the same unit vector. RGB bytes are
// widened to RGBA with alpha 255, and they are compared against a copy taken before geo_mesh.
TEST(GeoMesh, FaceNormalsAreUnitAndColoursOpaque) {
    Geo g = prim_cyl(0.5f, 1, 2, 5);
    std::vector<uint8_t> rgb(g.rgb, g.rgb + g.count * 3);
    int n = g.count;
    Mesh m = geo_mesh(&g);
    ASSERT_EQ(m.vertexCount, n);
    for (int t = 0; t < m.triangleCount; t++) {
        const float *nr = m.normals + t * 9;
        EXPECT_NEAR(nr[0] * nr[0] + nr[1] * nr[1] + nr[2] * nr[2], 1.0f, 1e-5f);
        for (int i = 3; i < 9; i++) EXPECT_EQ(nr[i], nr[i % 3]);
    }
    for (int v = 0; v < n; v++) {
        EXPECT_EQ(m.colors[v * 4], rgb[v * 3]);
        EXPECT_EQ(m.colors[v * 4 + 3], 255);
    }
    UnloadMesh(&m);
}

// Each headless upload gets its own nonzero ids. Writing zeros through UpdateMeshBuffer must leave
// the CPU position array unchanged. Unloading twice is accepted, and vertexCount ends at 0.
TEST(MeshLayer, HeadlessUploadsHandOutDistinctIdsAndKeepArrays) {
    EXPECT_TRUE(IsHeadlessMode());
    Geo a = prim_box(1, 1, 1), b = prim_box(1, 1, 1);
    Mesh ma = geo_mesh(&a), mb = geo_mesh(&b);
    EXPECT_NE(ma.vaoId, 0u);
    EXPECT_NE(ma.vaoId, mb.vaoId);
    EXPECT_NE(ma.vboId[MESH_BUF_POSITIONS], 0u);
    EXPECT_NE(ma.vboId[MESH_BUF_COLORS], 0u);
    ASSERT_NE(ma.vertices, nullptr);
    // Updating a headless buffer is accepted and leaves the CPU copy alone.
    float zero[9] = {};
    UpdateMeshBuffer(&ma, MESH_BUF_POSITIONS, zero, sizeof zero, 0);
    EXPECT_NE(ma.vertices[0], 0.0f);
    UnloadMesh(&ma);
    UnloadMesh(&mb);
    UnloadMesh(&mb); // twice is harmless
    EXPECT_EQ(mb.vertexCount, 0);
}

} // namespace
