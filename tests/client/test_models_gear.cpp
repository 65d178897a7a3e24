// Tools, weapons, carried items and animals, built in the mesh layer's
// headless mode: triangle counts, the frames other code relies on (axe
// blades against the chop tables, bow tips, arrow and torch), closed
// solids, and the order in which the builders use the cosmetic stream.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

#include "client/cbase.h"
#include "client/geo.h"
#include "client/models.h"
#include "client/models_parts.h"
#include "client/models_shapes.h"
#include "platform/mesh.h"
#include "rules/rng.h"
#include "rules/vmath.h"

namespace {

struct Headless : ::testing::Environment {
    void SetUp() override { SetHeadlessMode(true); }
};
const auto *g_env = ::testing::AddGlobalTestEnvironment(new Headless);

// A mesh or Geo as plain triangles with their colours.
struct Soup {
    std::vector<Vector3> v;
    std::vector<uint8_t> rgb; // 3 bytes per vertex
    int tris() const { return (int)v.size() / 3; }
};

Soup soup_of(const Mesh &m) {
    Soup s;
    for (int i = 0; i < m.vertexCount; i++) {
        s.v.push_back({m.vertices[i * 3], m.vertices[i * 3 + 1], m.vertices[i * 3 + 2]});
        for (int c = 0; c < 3; c++) s.rgb.push_back(m.colors[i * 4 + c]);
    }
    return s;
}

Soup soup_of(const Geo &g) {
    Soup s;
    for (int i = 0; i < g.count; i++) {
        s.v.push_back({g.pos[i * 3], g.pos[i * 3 + 1], g.pos[i * 3 + 2]});
        for (int c = 0; c < 3; c++) s.rgb.push_back(g.rgb[i * 3 + c]);
    }
    return s;
}

// Builds with a known stream and frees the mesh afterwards.
Soup built(Mesh (*make)(void), uint32_t seed = 4242) {
    rng_seed(&g_vis, (int32_t)seed);
    Mesh m = make();
    Soup s = soup_of(m);
    UnloadMesh(&m);
    return s;
}

Soup built_geo(Geo (*make)(void), uint32_t seed = 4242) {
    rng_seed(&g_vis, (int32_t)seed);
    Geo g = make();
    Soup s = soup_of(g);
    geo_free(&g);
    return s;
}

struct Box3 {
    Vector3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
};

Box3 bounds(const Soup &s, int first = 0, int count = -1) {
    Box3 b;
    int end = count < 0 ? (int)s.v.size() : first + count;
    for (int i = first; i < end; i++) {
        const Vector3 &p = s.v[i];
        b.lo = {fminf(b.lo.x, p.x), fminf(b.lo.y, p.y), fminf(b.lo.z, p.z)};
        b.hi = {fmaxf(b.hi.x, p.x), fmaxf(b.hi.y, p.y), fmaxf(b.hi.z, p.z)};
    }
    return b;
}

Vector3 mean_of(const Soup &s, int first, int count) {
    Vector3 m = {0, 0, 0};
    for (int i = first; i < first + count; i++) m = v3_add(m, s.v[i]);
    return v3_scale(m, 1.0f / (float)count);
}

// Exact-position keys: parts of one solid share their corners bit for bit.
using P3 = std::tuple<float, float, float>;
P3 key(Vector3 v) { return {v.x, v.y, v.z}; }

// Splits the soup into pieces that share vertex positions and reports, for
// each piece, whether every edge is used once in each direction and its
// signed volume (positive when the faces point outward).
struct Piece {
    int tris = 0;
    int unbalanced = 0;
    double volume = 0;
};

std::vector<Piece> pieces(const Soup &s) {
    std::map<P3, int> ids;
    std::vector<int> parent;
    auto find = [&](int a) {
        while (parent[a] != a) a = parent[a] = parent[parent[a]];
        return a;
    };
    std::vector<int> vid(s.v.size());
    for (size_t i = 0; i < s.v.size(); i++) {
        auto it = ids.find(key(s.v[i]));
        if (it == ids.end()) {
            it = ids.emplace(key(s.v[i]), (int)parent.size()).first;
            parent.push_back((int)parent.size());
        }
        vid[i] = it->second;
    }
    for (int t = 0; t < s.tris(); t++)
        for (int e = 1; e < 3; e++) {
            int a = find(vid[t * 3]), b = find(vid[t * 3 + e]);
            if (a != b) parent[a] = b;
        }
    std::map<int, Piece> out;
    std::map<int, std::map<std::pair<int, int>, int>> edges;
    for (int t = 0; t < s.tris(); t++) {
        int root = find(vid[t * 3]);
        Piece &p = out[root];
        p.tris++;
        Vector3 a = s.v[t * 3], b = s.v[t * 3 + 1], c = s.v[t * 3 + 2];
        p.volume += (double)v3_dot(a, v3_cross(b, c)) / 6.0;
        for (int e = 0; e < 3; e++) {
            int u = vid[t * 3 + e], w = vid[t * 3 + (e + 1) % 3];
            edges[root][{u, w}]++;
            edges[root][{w, u}]--;
        }
    }
    std::vector<Piece> list;
    for (auto &kv : out) {
        for (auto &e : edges[kv.first])
            if (e.second != 0) kv.second.unbalanced++;
        list.push_back(kv.second);
    }
    return list;
}

bool finite(const Soup &s) {
    for (const Vector3 &p : s.v)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
    return true;
}

// Distance from p to the segment a-b.
float seg_dist(Vector3 p, Vector3 a, Vector3 b) {
    Vector3 d = v3_sub(b, a);
    float t = v3_dot(v3_sub(p, a), d) / v3_dot(d, d);
    t = fminf(fmaxf(t, 0.0f), 1.0f);
    return v3_dist(p, v3_add(a, v3_scale(d, t)));
}

// The three sRGB bytes part_m writes for colour `hex` with draw u.
std::array<uint8_t, 3> jittered(const char *hex, float u, float jitter) {
    Vector3 c = hexlin(hex);
    float f = (2.0f * u - 1.0f) * jitter + 1.0f;
    return {(uint8_t)lin_to_srgb8(f * c.x), (uint8_t)lin_to_srgb8(f * c.y), (uint8_t)lin_to_srgb8(f * c.z)};
}

// ---- cords ----

TEST(GearCords, LacingBuildsOneSegmentPerTenthOfATurnPlusOne) {
    struct Case {
        float turns, z0, z1, radius, phase;
        int segments;
    } cases[] = {
        {2.5f, 0.2f, 0.25f, 0.02f, 0.0f, 26}, {0.0f, 0.0f, 0.1f, 0.03f, 0.7f, 1},
        {-1.5f, -0.2f, 0.0f, 0.035f, 3.14f, 16}, {3.0f, 1.0f, 1.035f, 0.044f, 0.2f, 31},
    };
    for (const Case &c : cases) {
        Geo g = {};
        lacing(&g, c.z0, c.z1, c.turns, c.radius, c.phase, 0.003f, hexlin("#c9a86a"));
        Soup s = soup_of(g);
        geo_free(&g);
        ASSERT_EQ(s.tris(), c.segments * 20) << c.turns; // a pole is a capped five-sided frustum
        // Segment m follows the helix from point m to point m + 1.
        int n = c.segments;
        for (int m = 0; m < n; m++) {
            float a0 = c.phase + c.turns * 6.2831855f * (float)m / (float)n;
            float a1 = c.phase + c.turns * 6.2831855f * (float)(m + 1) / (float)n;
            Vector3 p0 = {c.radius * cosf(a0), c.radius * sinf(a0), c.z0 + (c.z1 - c.z0) * (float)m / (float)n};
            Vector3 p1 = {c.radius * cosf(a1), c.radius * sinf(a1), c.z0 + (c.z1 - c.z0) * (float)(m + 1) / (float)n};
            for (int v = m * 60; v < (m + 1) * 60; v++)
                ASSERT_LE(seg_dist(s.v[v], p0, p1), 0.003f * 1.001f) << "turns " << c.turns << " segment " << m;
        }
    }
}

TEST(GearCords, CordLoopClosesThroughItsPointsWithAKnotAtEach) {
    const Vector3 pts[4] = {{0.05f, 0, 0}, {0, 0.05f, 0.02f}, {-0.05f, 0, 0.04f}, {0, -0.05f, 0.02f}};
    Geo g = {};
    cord_loop(&g, pts, 4, hexlin("#b8965a"));
    Soup s = soup_of(g);
    geo_free(&g);
    ASSERT_EQ(s.tris(), 4 * 20 + 4 * 8);
    for (int i = 0; i < 4; i++)
        for (int v = i * 60; v < (i + 1) * 60; v++)
            ASSERT_LE(seg_dist(s.v[v], pts[i], pts[(i + 1) % 4]), 0.0024f * 1.001f) << "segment " << i;
    for (int k = 0; k < 4; k++) {
        Vector3 c = mean_of(s, 240 + k * 24, 24);
        EXPECT_LT(v3_dist(c, pts[k]), 1e-5f) << "knot " << k;
        Box3 b = bounds(s, 240 + k * 24, 24);
        EXPECT_NEAR(b.hi.x - b.lo.x, 2 * 0.00252f, 1e-5f);
    }
}

TEST(GearCords, StrapWrapOverlapsAlongItsSpan) {
    Geo g = {};
    strap_wrap(&g, 0.1f, 0.2f, 0.02f, 4);
    Soup s = soup_of(g);
    geo_free(&g);
    ASSERT_EQ(s.tris(), 4 * 28);
    Box3 b = bounds(s);
    EXPECT_LT(b.lo.z, 0.1f);
    EXPECT_GT(b.hi.z, 0.2f);
    // Consecutive bands overlap: each reaches past the next one's start.
    for (int k = 0; k + 1 < 4; k++) EXPECT_GT(bounds(s, k * 84, 84).hi.z, bounds(s, (k + 1) * 84, 84).lo.z);
    // Each band stands proud of the haft all round.
    for (int k = 0; k < 4; k++) {
        float lo = 1, hi = 0;
        for (int v = k * 84; v < (k + 1) * 84; v++) {
            float r = hypotf(s.v[v].x, s.v[v].y);
            if (r > 0.01f) lo = fminf(lo, r);
            hi = fmaxf(hi, r);
        }
        EXPECT_GT(lo, 0.02f) << k;
        EXPECT_LT(hi, 0.026f) << k;
    }
}

TEST(GearCords, BranchPointFollowsTheHaftStations) {
    struct Case {
        float position, radius, bow;
    } cases[] = {{-0.185f, 0.025f, 0}, {0.0f, 0.0225f, 0.007f}, {0.14f, 0.0225f, 0.0105f}, {0.625f, 0.026f, 0}};
    for (const Case &c : cases)
        for (float a : {0.0f, 1.3f, 3.1f, 5.0f}) {
            Vector3 p = branch_pt(a, c.position, 0.0f);
            Vector3 q = branch_pt(a, c.position, 0.01f);
            EXPECT_FLOAT_EQ(p.z, c.position);
            EXPECT_NEAR(hypotf(p.x, p.y + c.bow), c.radius, 1e-6f) << c.position;
            EXPECT_NEAR(hypotf(q.x, q.y + c.bow), c.radius + 0.01f, 1e-6f) << c.position;
        }
}

// ---- animals ----

TEST(GearAnimals, HarePartsInOrderWithOneDrawPerTriangle) {
    struct PartRow {
        const char *name, *hex;
        int tris;
        Vector3 at;
    };
    std::vector<PartRow> rows = {{"body", "#8a7660", 20, {0, 0.2125f, 0}}};
    for (float s : {-1.0f, 1.0f}) {
        // Haunches, feet and ears as moved to join the body (see below).
        rows.push_back({"haunch", "#6e5c48", 20, {0.08125f * s, 0.1405f, -0.1f}});
        rows.push_back({"hind foot", "#6e5c48", 12, {0.0875f * s, 0.0325f, -0.0375f}});
        rows.push_back({"foreleg", "#8a7660", 12, {0.05f * s, 0.075f, 0.15f}});
        rows.push_back({"ear", "#8a7660", 12, {0.035f * s, 0.465f, 0.125f}});
        rows.push_back({"ear tip", "#3a3028", 12, {0.04125f * s, 0.57125f, 0.09375f}});
        rows.push_back({"eye", "#1d1a18", 12, {0.05625f * s, 0.3625f, 0.2625f}});
    }
    rows.push_back({"head", "#8a7660", 20, {0, 0.3375f, 0.2f}});
    rows.push_back({"tail", "#f2efe6", 20, {0, 0.25f, -0.225f}});
    rows.push_back({"nose", "#c98a8a", 12, {0, 0.33125f, 0.30625f}});

    Soup s = built(hare_mesh, 777);
    ASSERT_EQ(s.tris(), 232);
    Rng ref;
    rng_seed(&ref, 777);
    int t = 0;
    for (const PartRow &r : rows) {
        // Chiselled parts move a few millimetres; the rest sit exactly.
        EXPECT_LT(v3_dist(mean_of(s, t * 3, r.tris * 3), r.at), 0.006f) << r.name << " at triangle " << t;
        for (int k = 0; k < r.tris; k++, t++) {
            auto want = jittered(r.hex, rng_float(&ref), 0.06f);
            for (int c = 0; c < 3; c++) ASSERT_EQ(s.rgb[t * 9 + c], want[c]) << r.name << " triangle " << t;
        }
    }
    rng_seed(&g_vis, 777);
    Mesh m = hare_mesh();
    EXPECT_EQ(g_vis, ref) << "the hare draws exactly one number per triangle";
    UnloadMesh(&m);
    // Sitting on the ground, facing +z.
    Box3 b = bounds(s);
    EXPECT_NEAR(b.lo.y, 0.025f - 0.01875f, 1e-4f);
    EXPECT_GT(b.hi.z, 0.3f);
    EXPECT_LT(b.lo.z, -0.2f);
}

// How deep p lies inside the closed convex piece of `tris` triangles from
// triangle `first` (faces wound outward): the distance to the nearest face
// plane, negative outside.
float depth_inside(const Soup &s, int first, int tris, Vector3 p) {
    float depth = 1e9f;
    for (int t = first; t < first + tris; t++) {
        Vector3 a = s.v[t * 3], b = s.v[t * 3 + 1], c = s.v[t * 3 + 2];
        Vector3 n = v3_norm(v3_cross(v3_sub(b, a), v3_sub(c, a)));
        depth = fminf(depth, -v3_dot(n, v3_sub(p, a)));
    }
    return depth;
}

// Deepest vertex of one piece inside the other, either way round.
float overlap(const Soup &s, int first_a, int tris_a, int first_b, int tris_b) {
    float best = -1e9f;
    for (int i = first_a * 3; i < (first_a + tris_a) * 3; i++) best = fmaxf(best, depth_inside(s, first_b, tris_b, s.v[i]));
    for (int i = first_b * 3; i < (first_b + tris_b) * 3; i++) best = fmaxf(best, depth_inside(s, first_a, tris_a, s.v[i]));
    return best;
}

// Ears grow out of the head and the hind feet carry the haunches: each pair
// must overlap, not float apart.
TEST(GearAnimals, HareEarsAndHindFeetAreAttached) {
    Soup s = built(hare_mesh, 777);
    ASSERT_EQ(s.tris(), 232);
    const int head = 180, head_tris = 20;
    for (int side = 0; side < 2; side++) {
        int base = 20 + 80 * side;
        int haunch = base, foot = base + 20, ear = base + 44;
        EXPECT_GT(overlap(s, ear, 12, head, head_tris), 0.005f) << "ear of side " << side;
        EXPECT_GT(overlap(s, foot, 12, haunch, 20), 0.003f) << "hind foot of side " << side;
    }
}

TEST(GearAnimals, SheepMeshes) {
    Soup body = built(sheep_body_mesh);
    Soup head = built(sheep_head_mesh);
    Soup leg = built(sheep_leg_mesh);
    ASSERT_EQ(body.tris(), 80);
    ASSERT_EQ(head.tris(), 44);
    ASSERT_EQ(leg.tris(), 12);
    // The fleece is the scaled sphere around a centre 0.78 up.
    for (const Vector3 &p : body.v) {
        float e = powf(p.x / 0.45f, 2) + powf((p.y - 0.78f) / 0.39f, 2) + powf(p.z / 0.625f, 2);
        ASSERT_NEAR(e, 1.0f, 1e-4f);
    }
    // The head's colours are exact (no jitter): face, ears, then the tuft.
    struct Run {
        int first, count;
        const char *hex;
    } runs[] = {{0, 12, "#2f2f2f"}, {12, 12, "#2f2f2f"}, {24, 20, "#f3f1ea"}};
    for (const Run &r : runs)
        for (int t = r.first; t < r.first + r.count; t++) {
            auto want = jittered(r.hex, 0.5f, 0.0f);
            for (int c = 0; c < 3; c++) ASSERT_EQ(head.rgb[t * 9 + c], want[c]) << t;
        }
    Box3 face = bounds(head, 0, 36);
    EXPECT_NEAR(face.hi.z, 0.3f, 1e-6f);
    EXPECT_NEAR(face.lo.z, -0.06f, 1e-6f);
    // The leg hangs from its hip at the origin down to -0.5.
    Box3 b = bounds(leg);
    EXPECT_FLOAT_EQ(b.hi.y, 0.0f);
    EXPECT_FLOAT_EQ(b.lo.y, -0.5f);
    EXPECT_FLOAT_EQ(b.hi.x, 0.05f);
}

// ---- the whole gear set ----

struct Built {
    std::string name;
    Soup s;
    bool open; // has a surface with a rim on purpose
};

std::vector<Built> all_gear() {
    std::vector<Built> out;
    out.push_back({"flint axe", built(axe_flint_mesh), false});
    out.push_back({"iron axe", built(axe_iron_mesh), false});
    out.push_back({"spear", built(spear_stone_mesh), false});
    out.push_back({"hammer", built(hammer_stone_mesh), false});
    out.push_back({"bow grip", built_geo(bow_grip_geo), false});
    out.push_back({"upper limb", built_geo(bow_limb), false});
    out.push_back({"lower limb", built_geo(bow_limb_lower), false});
    out.push_back({"hare", built(hare_mesh), false});
    out.push_back({"sheep body", built(sheep_body_mesh), false});
    out.push_back({"sheep head", built(sheep_head_mesh), false});
    out.push_back({"sheep leg", built(sheep_leg_mesh), false});
    memset(&M, 0, sizeof M);
    rng_seed(&g_vis, 4242);
    build_tools();
    const char *tool_names[] = {"hoe", "arrow", "knife"};
    int tool_slots[] = {TOOL_HOE, TOOL_ARROW, TOOL_KNIFE};
    for (int i = 0; i < 3; i++) out.push_back({tool_names[i], soup_of(M.tools[tool_slots[i]]), false});
    for (int i = 0; i < HAND_ITEM_COUNT; i++)
        out.push_back({"hand item " + std::to_string(i), soup_of(M.hand_items[i]), i == 7});
    UnloadMesh(&M.tools[TOOL_HOE]);
    UnloadMesh(&M.tools[TOOL_ARROW]);
    UnloadMesh(&M.tools[TOOL_KNIFE]);
    for (Mesh &m : M.hand_items) UnloadMesh(&m);
    return out;
}

TEST(GearSet, EverySolidIsClosedAndFacesOutward) {
    for (const Built &b : all_gear()) {
        SCOPED_TRACE(b.name);
        ASSERT_GT(b.s.tris(), 1);
        EXPECT_TRUE(finite(b.s));
        std::vector<Piece> ps = pieces(b.s);
        if (b.open) {
            // The check sees a rim where there is one.
            int open = 0;
            for (const Piece &p : ps) open += p.unbalanced;
            EXPECT_GT(open, 0);
            continue;
        }
        double total = 0;
        for (const Piece &p : ps) {
            EXPECT_EQ(p.unbalanced, 0) << "a piece of " << p.tris << " triangles is open";
            EXPECT_GT(p.volume, -1e-12) << "a piece of " << p.tris << " triangles is inside out";
            total += p.volume;
        }
        EXPECT_GT(total, 0.0);
    }
}

TEST(GearSet, SameStreamGivesTheSameBytes) {
    std::vector<Built> a = all_gear(), b = all_gear();
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) {
        ASSERT_EQ(a[i].s.v.size(), b[i].s.v.size()) << a[i].name;
        EXPECT_EQ(0, memcmp(a[i].s.v.data(), b[i].s.v.data(), a[i].s.v.size() * sizeof(Vector3))) << a[i].name;
        EXPECT_EQ(a[i].s.rgb, b[i].s.rgb) << a[i].name;
    }
}

TEST(GearSet, ToolBuildersDrawOneNumberPerTriangle) {
    struct Case {
        const char *name;
        Mesh (*make)(void);
    } cases[] = {{"flint axe", axe_flint_mesh},   {"iron axe", axe_iron_mesh},     {"spear", spear_stone_mesh},
                 {"hammer", hammer_stone_mesh},   {"sheep body", sheep_body_mesh}, {"sheep head", sheep_head_mesh},
                 {"sheep leg", sheep_leg_mesh}};
    for (const Case &c : cases) {
        rng_seed(&g_vis, 99);
        Mesh m = c.make();
        Rng ref;
        rng_seed(&ref, 99);
        for (int t = 0; t < m.triangleCount; t++) rng_float(&ref);
        EXPECT_EQ(g_vis, ref) << c.name;
        UnloadMesh(&m);
    }
}

TEST(GearSet, CordCoilShowsTwiceWithBuffersOfItsOwn) {
    memset(&M, 0, sizeof M);
    build_tools();
    // Building again replaces every slot (the old meshes are unloaded).
    build_tools();
    const Mesh &a = M.hand_items[0], &b = M.hand_items[6];
    ASSERT_GT(a.vertexCount, 3);
    ASSERT_EQ(a.vertexCount, b.vertexCount);
    EXPECT_NE(a.vertices, b.vertices);
    EXPECT_NE(a.vaoId, b.vaoId);
    EXPECT_EQ(0, memcmp(a.vertices, b.vertices, (size_t)a.vertexCount * 12));
    EXPECT_EQ(0, memcmp(a.colors, b.colors, (size_t)a.vertexCount * 4));
    for (int i = 0; i < HAND_ITEM_COUNT; i++) EXPECT_GT(M.hand_items[i].triangleCount, 1) << i;
    for (Mesh &m : M.hand_items) UnloadMesh(&m);
    for (Mesh &m : M.tools) UnloadMesh(&m);
}

// ---- frames other code relies on ----

// The chop contact tables: (y, z) of each point in the tool frame, and
// whether the blade edge should reach it (positive margin) or cover it.
struct ChopPoint {
    float y, z;
    bool edge;
};

// Largest y among vertices near height z (the silhouette's reach there).
float reach_at(const Soup &s, float z, float window) {
    float best = -1;
    for (const Vector3 &p : s.v)
        if (fabsf(p.z - z) < window) best = fmaxf(best, p.y);
    return best;
}

// Whether (y, z) lies inside some triangle of the y-z projection.
bool covers(const Soup &s, float y, float z) {
    for (int t = 0; t < s.tris(); t++) {
        float d = 0;
        int sign = 0;
        bool in = true;
        for (int e = 0; e < 3 && in; e++) {
            Vector3 a = s.v[t * 3 + e], b = s.v[t * 3 + (e + 1) % 3];
            d = (b.y - a.y) * (z - a.z) - (b.z - a.z) * (y - a.y);
            int sg = d > 0 ? 1 : (d < 0 ? -1 : 0);
            if (sg != 0) {
                if (sign != 0 && sg != sign) in = false;
                sign = sg;
            }
        }
        if (in && sign != 0) return true;
    }
    return false;
}

TEST(GearFrames, AxeHeadsMeetTheChopTables) {
    struct Case {
        const char *name;
        Mesh (*make)(void);
        std::vector<ChopPoint> pts;
        float edge_y; // the stand-off search's edge point
    } cases[] = {
        {"flint", axe_flint_mesh, {{0.08f, 0.55f, false}, {0.177f, 0.55f, true}, {0.165f, 0.605f, true},
                                   {0.165f, 0.495f, true}}, 0.177f},
        {"iron", axe_iron_mesh, {{0.13f, 0.55f, false}, {0.12f, 0.47f, false}, {0.236f, 0.6f, true},
                                 {0.237f, 0.54f, true}, {0.214f, 0.46f, true}, {0.16f, 0.39f, true}}, 0.237f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Soup s = built(c.make);
        for (const ChopPoint &p : c.pts) {
            EXPECT_TRUE(covers(s, p.y, p.z)) << "(" << p.y << ", " << p.z << ") not on the head";
            if (p.edge) { EXPECT_NEAR(reach_at(s, p.z, 0.025f), p.y, 0.015f) << "edge near z " << p.z; }
        }
        // The head lies in the y-z plane: away from the haft it is thin in x.
        for (const Vector3 &v : s.v)
            if (v.y > 0.06f) { ASSERT_LT(fabsf(v.x), 0.02f) << v.y << " " << v.z; }
        Box3 b = bounds(s);
        EXPECT_NEAR(b.hi.y, c.edge_y, 0.004f);
        // Along +z, gripped near the origin, the eye at 0.55 under the top.
        EXPECT_GT(b.lo.z, -0.2f);
        EXPECT_LT(b.lo.z, -0.1f);
        EXPECT_GT(b.hi.z, 0.6f);
        EXPECT_LT(b.hi.z, 0.66f);
        EXPECT_LT(b.lo.y, -0.02f);
        EXPECT_GT(b.lo.y, -0.06f);
    }
}

// Hafted tools lie along +z, the bow, knife and torch stand along +y; each
// runs well past the origin on both sides (the grip is near the origin).
TEST(GearFrames, LongAxes) {
    memset(&M, 0, sizeof M);
    rng_seed(&g_vis, 4242);
    build_tools();
    struct Case {
        const char *name;
        Soup s;
        int axis; // 1 y, 2 z
    } cases[] = {
        {"flint axe", built(axe_flint_mesh), 2}, {"iron axe", built(axe_iron_mesh), 2},
        {"spear", built(spear_stone_mesh), 2},   {"hammer", built(hammer_stone_mesh), 2},
        {"hoe", soup_of(M.tools[TOOL_HOE]), 2},  {"arrow", soup_of(M.tools[TOOL_ARROW]), 2},
        {"knife", soup_of(M.tools[TOOL_KNIFE]), 1}, {"torch", soup_of(M.hand_items[9]), 1},
        {"bow grip", built_geo(bow_grip_geo), 1},
    };
    for (Mesh &m : M.hand_items) UnloadMesh(&m);
    for (Mesh &m : M.tools) UnloadMesh(&m);
    for (const Case &c : cases) {
        Box3 b = bounds(c.s);
        float lo[3] = {b.lo.x, b.lo.y, b.lo.z}, hi[3] = {b.hi.x, b.hi.y, b.hi.z};
        float len = hi[c.axis] - lo[c.axis];
        for (int a = 0; a < 3; a++)
            if (a != c.axis) {
                EXPECT_GT(len, 2.5f * (hi[a] - lo[a])) << c.name << " axis " << a;
            }
        EXPECT_LT(lo[c.axis], -0.05f) << c.name;
        EXPECT_GT(hi[c.axis], 0.05f) << c.name;
    }
}

TEST(GearFrames, SpearPointEdgeAndBladeFollowTheWidthRule) {
    Soup s = built(spear_stone_mesh);
    int edge = 0, blade = 0;
    for (int t = 0; t < s.tris(); t++) {
        Vector3 c = v3_scale(v3_add(v3_add(s.v[t * 3], s.v[t * 3 + 1]), s.v[t * 3 + 2]), 1.0f / 3.0f);
        if (c.z <= 1.16f) continue; // nothing but the point reaches above the lashing
        bool want_edge = fabsf(c.x) > 0.62f * spear_half_width(c.z);
        // Edge "#a7acb0" within 8 %, blade "#727981" within 16 %: the blue
        // channels cannot meet.
        bool is_edge = s.rgb[t * 9 + 2] > 156;
        EXPECT_EQ(is_edge, want_edge) << "triangle " << t << " at " << c.z;
        (want_edge ? edge : blade)++;
    }
    EXPECT_GT(edge, 0);
    EXPECT_GT(blade, 0);
    Box3 b = bounds(s);
    EXPECT_NEAR(b.hi.z, 1.52f, 0.005f);
    EXPECT_NEAR(b.lo.z, -0.351f, 0.001f);
    EXPECT_NEAR(b.hi.x, 0.083f, 0.005f);
    EXPECT_FLOAT_EQ(spear_half_width(1.235f), 0.083f);
    EXPECT_FLOAT_EQ(spear_half_width(1.29f), 0.0715f);
    EXPECT_FLOAT_EQ(spear_half_width(1.6f), 0.002f);
    EXPECT_FLOAT_EQ(spear_half_width(1.0f), 0.022f);
}

TEST(GearFrames, BowTipsStringAndWholeBow) {
    Soup grip = built_geo(bow_grip_geo);
    Soup upper = built_geo(bow_limb);
    Soup lower = built_geo(bow_limb_lower);
    struct Tip {
        const Soup *s;
        float dir;
    } tips[] = {{&upper, 1}, {&lower, -1}};
    for (const Tip &t : tips) {
        // The outermost point is the horn at the limb's tip.
        Vector3 far = t.s->v[0];
        for (const Vector3 &p : t.s->v)
            if (p.y * t.dir > far.y * t.dir) far = p;
        EXPECT_NEAR(far.y, 0.66f * t.dir + 0.035f * t.dir, 0.006f);
        EXPECT_NEAR(far.z, -0.2f, 0.006f);
        EXPECT_NEAR(far.x, 0.0f, 0.006f);
        // Nothing of the limb reaches behind the string's line.
        EXPECT_GT(bounds(*t.s).lo.z, -0.2f - 0.02f);
    }
    // The three parts carry no string: nothing thin runs along y at z = -0.2
    // between the limbs' roots.
    for (const Soup *s : {&grip, &upper, &lower})
        for (const Vector3 &p : s->v)
            if (fabsf(p.y) < 0.5f) { ASSERT_GT(fabsf(p.z + 0.2f) + fabsf(p.x), 0.01f); }

    // The whole bow is the three parts then the string.
    rng_seed(&g_vis, 4242);
    Geo g0 = bow_grip_geo(), g1 = bow_limb(), g2 = bow_limb_lower();
    Geo whole = {};
    geo_append(&whole, &g0);
    geo_append(&whole, &g1);
    geo_append(&whole, &g2);
    int parts = whole.count;
    bow_string(&whole);
    ASSERT_EQ(whole.count, parts + 36);
    Soup w = soup_of(whole);
    Box3 str = bounds(w, parts, 36);
    EXPECT_FLOAT_EQ(str.lo.y, -0.65f);
    EXPECT_FLOAT_EQ(str.hi.y, 0.65f);
    EXPECT_NEAR(0.5f * (str.lo.z + str.hi.z), -0.2f, 1e-6f);
    EXPECT_NEAR(str.hi.x - str.lo.x, 0.005f, 1e-6f);
    geo_free(&g0);
    geo_free(&g1);
    geo_free(&g2);
    geo_free(&whole);
}

TEST(GearFrames, ArrowTorchAndHoe) {
    memset(&M, 0, sizeof M);
    rng_seed(&g_vis, 4242);
    build_tools();
    Soup arrow = soup_of(M.tools[TOOL_ARROW]);
    Soup torch = soup_of(M.hand_items[9]);
    Soup end = soup_of(M.hand_items[10]);
    Soup hoe = soup_of(M.tools[TOOL_HOE]);
    for (Mesh &m : M.hand_items) UnloadMesh(&m);
    for (Mesh &m : M.tools) UnloadMesh(&m);

    // Arrow along +z, its origin near the middle, the tip 0.39 ahead.
    Box3 a = bounds(arrow);
    EXPECT_NEAR(a.hi.z, 0.39f, 0.004f);
    EXPECT_LT(fabsf(a.hi.z + a.lo.z), 0.02f);
    EXPECT_GT(a.hi.z - a.lo.z, 0.72f);
    EXPECT_LT(fmaxf(a.hi.y - a.lo.y, a.hi.x - a.lo.x), 0.08f);

    // Torch along +y: the head's top at the flame point (0, 0.5, 0); the
    // burning end is drawn in the same frame and covers the head's top.
    Box3 t = bounds(torch);
    EXPECT_NEAR(t.hi.y, 0.5f, 0.003f);
    EXPECT_LT(t.lo.y, -0.2f);
    EXPECT_LT(fmaxf(fmaxf(t.hi.x, -t.lo.x), fmaxf(t.hi.z, -t.lo.z)), 0.035f);
    Box3 e = bounds(end);
    EXPECT_LT(e.lo.y, 0.38f);
    EXPECT_GT(e.hi.y, 0.5f);
    EXPECT_LT(e.hi.y, 0.6f);
    EXPECT_GT(e.hi.x, t.hi.x);

    // Items held in the fist stay out of the forearm, which runs up +y
    // from the hand frame's origin, and are held, not floating away.
    memset(&M, 0, sizeof M);
    build_tools();
    for (int i = 0; i <= 8; i++) {
        Box3 h = bounds(soup_of(M.hand_items[i]));
        EXPECT_LT(h.hi.y, 0.07f) << "hand item " << i;
        bool grips = h.lo.x <= 0.02f && h.hi.x >= -0.02f && h.lo.y <= 0.02f && h.hi.y >= -0.02f &&
                     h.lo.z <= 0.02f && h.hi.z >= -0.02f;
        EXPECT_TRUE(grips) << "hand item " << i << " does not reach the palm";
    }
    for (Mesh &m : M.hand_items) UnloadMesh(&m);
    for (Mesh &m : M.tools) UnloadMesh(&m);

    // Hoe: the haft box and the tilted blade, 12 triangles each.
    ASSERT_EQ(hoe.tris(), 24);
    Box3 haft = bounds(hoe, 0, 36);
    EXPECT_FLOAT_EQ(0.5f * (haft.lo.z + haft.hi.z), 0.3f);
    EXPECT_NEAR(haft.hi.z - haft.lo.z, 1.35f, 1e-5f);
    EXPECT_LT(v3_dist(mean_of(hoe, 36, 36), {0, -0.05f, 0.96f}), 1e-5f);
}

} // namespace
