// Terrain, paths, village, camp structures, backdrop hill and clouds, built
// in the mesh layer's headless mode.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

#include "client/cbase.h"
#include "client/cworld.h"
#include "client/geo.h"
#include "client/models.h"
#include "client/models_parts.h"
#include "client/models_shapes.h"
#include "platform/mesh.h"
#include "rules/net.h"
#include "rules/rng.h"
#include "rules/vmath.h"
#include "rules/world.h"

namespace {

struct Headless : ::testing::Environment {
    void SetUp() override { SetHeadlessMode(true); }
};
const auto *g_env = ::testing::AddGlobalTestEnvironment(new Headless);

// One world for every test (the layout does not depend on the seed).
const World *world() {
    // Built once on the first call and never freed, so every test reads the same layout; calloc
    // zeroes the World before world_build fills it, and callers that need to change it must copy
    // it first.
    static World *w = [] {
        auto *p = (World *)calloc(1, sizeof(World));
        world_build(p, 7u);
        return p;
    }();
    return w;
}

// A triangle soup as plain arrays, from a Geo or a Mesh.
struct Soup {
    // Borrowed pointers into a Geo or Mesh: a Soup owns nothing and is only valid until that Geo
    // is freed or that Mesh unloaded.
    const float *pos;
    // A Geo stores RGB (stride 3) and a Mesh stores RGBA (stride 4); only the first three bytes
    // are ever compared.
    const uint8_t *rgb; // 3 or 4 bytes per vertex (stride)
    int stride;
    // Triangles are count / 3, three vertices each with no index buffer.
    int count;          // vertices
    Vector3 v(int i) const { return {pos[i * 3], pos[i * 3 + 1], pos[i * 3 + 2]}; }
    const uint8_t *c(int i) const { return rgb + i * stride; }
};

Soup soup(const Geo &g) { return {g.pos, g.rgb, 3, g.count}; }
Soup soup(const Mesh &m) { return {m.vertices, m.colors, 4, m.vertexCount}; }

// Unnormalised: the length is twice the triangle's area, and the tests only look at the sign of a
// component.
Vector3 normal_of(const Soup &s, int t) {
    Vector3 a = s.v(t * 3), b = s.v(t * 3 + 1), c = s.v(t * 3 + 2);
    return v3_cross(v3_sub(b, a), v3_sub(c, a));
}

bool finite(const Soup &s) {
    // Each vertex has three floats, so count * 3 values are checked.
    for (int i = 0; i < s.count * 3; i++)
        if (!std::isfinite(s.pos[i])) return false;
    return true;
}

// A closed, consistently wound surface uses every edge once each way.
int unbalanced_edges(const Soup &s) {
    using P3 = std::tuple<float, float, float>;
    // Keyed by exact float positions, so corners that differ only by rounding count as different
    // points and show up as open edges.
    std::map<std::pair<P3, P3>, int> count;
    for (int t = 0; t < s.count / 3; t++) {
        for (int e = 0; e < 3; e++) {
            Vector3 a = s.v(t * 3 + e), b = s.v(t * 3 + (e + 1) % 3);
            P3 ka{a.x, a.y, a.z}, kb{b.x, b.y, b.z};
            // Each directed edge adds one and its reverse subtracts one; a neighbour wound the
            // same way cancels it. A lone triangle leaves all six entries at plus or minus one, so
            // one open edge adds two to the result.
            count[{ka, kb}]++;
            count[{kb, ka}]--;
        }
    }
    int bad = 0;
    for (auto &kv : count) bad += kv.second != 0;
    return bad;
}

// sRGB bytes an unjittered part of this colour gets.
std::array<uint8_t, 3> bytes_of(const char *hex) {
    // Colour with no jitter factor, i.e. the same as part_m's formula with factor 1.
    Vector3 c = hexlin(hex);
    return {(uint8_t)lin_to_srgb8(c.x), (uint8_t)lin_to_srgb8(c.y), (uint8_t)lin_to_srgb8(c.z)};
}

bool has_colour(const Soup &s, int i, std::array<uint8_t, 3> c) {
    const uint8_t *p = s.c(i);
    return p[0] == c[0] && p[1] == c[1] && p[2] == c[2];
}

// Highest point of the soup's triangles straight above or below (x, z).
bool height_at(const Soup &s, int first_tri, int tris, float x, float z, float *y) {
    bool hit = false;
    for (int t = first_tri; t < first_tri + tris; t++) {
        Vector3 a = s.v(t * 3), b = s.v(t * 3 + 1), c = s.v(t * 3 + 2);
        // Barycentric coordinates in the x-z plane; det is zero for triangles that stand vertical,
        // which are skipped because they have no single height at a point.
        float det = (b.z - c.z) * (a.x - c.x) + (c.x - b.x) * (a.z - c.z);
        if (std::fabs(det) < 1e-9f) continue;
        // At (x, z) equal to a, l1 is det / det = 1 and l2 is 0, so h is a.y.
        float l1 = ((b.z - c.z) * (x - c.x) + (c.x - b.x) * (z - c.z)) / det;
        float l2 = ((c.z - a.z) * (x - c.x) + (a.x - c.x) * (z - c.z)) / det;
        float l3 = 1 - l1 - l2;
        // The small negative slack lets a point on a shared edge hit both neighbours instead of
        // falling between them.
        if (l1 < -1e-4f || l2 < -1e-4f || l3 < -1e-4f) continue;
        float h = l1 * a.y + l2 * b.y + l3 * c.y;
        // *y is only written on a hit, and the highest of several hits wins.
        if (!hit || h > *y) *y = h;
        hit = true;
    }
    return hit;
}

// The collider the client world gives a structure of this kind placed at
// the origin with yaw 0.
Solid structure_solid(int kind) {
    // Only the kind is set, so position and yaw stay zero; if the collider call fails the failure
    // is recorded and a zeroed Solid is still returned.
    Structure st = {};
    st.kind = (uint8_t)kind;
    Solid s = {};
    EXPECT_EQ(cw_struct_collider(&st, &s), 1) << "kind " << kind;
    return s;
}

// Whether a point of a prop standing on the ground at the solid lies inside
// it (heights from that ground, 0.1 mm of slack for rounding).
bool inside_solid(const Solid &s, Vector3 p, float ground) {
    const float eps = 1e-4f;
    // Heights are measured from `ground`: a vertex may sink up to 10 cm below it but may not rise
    // past top. With ground 2 and top 1.1, y = 3.2 is 1.2 up and lies outside.
    if (p.y - ground > s.top + eps || p.y - ground < -0.1f) return false;
    // Box solids are tested as an oriented rectangle in x-z; round ones as a circle of radius r
    // around (x, z).
    if (s.box) return obb_contains(&s.obb, p.x, p.z, eps);
    return std::hypot(p.x - s.x, p.z - s.z) <= s.r + eps;
}

// ---- terrain ----

TEST(Terrain, EveryNodeOfTheGridOnTheHeightFieldFacingUp) {
    Mesh t = build_terrain();
    Soup s = soup(t);
    // The grid spans -260 to 260 in steps of 4: 130 cells a side, two triangles each, 130 * 130 *
    // 2 = 33800.
    ASSERT_EQ(t.triangleCount, 33800);
    float lo_x = 1e9f, hi_x = -1e9f, lo_z = 1e9f, hi_z = -1e9f;
    for (int i = 0; i < s.count; i++) {
        Vector3 p = s.v(i);
        // Grid spacing 4 from -260: x = -256 gives column 1, and any vertex off a node gives a
        // fractional value.
        float col = (p.x + 260) / 4, row = (p.z + 260) / 4;
        ASSERT_EQ(col, std::floor(col)) << "vertex " << i << " off the grid";
        ASSERT_EQ(row, std::floor(row)) << "vertex " << i << " off the grid";
        // Exact equality: drawn heights must be the height field's values bit for bit, not
        // recomputed.
        ASSERT_EQ(p.y, terrain_height_at((int)col, (int)row)) << "vertex " << i;
        lo_x = std::fmin(lo_x, p.x), hi_x = std::fmax(hi_x, p.x);
        lo_z = std::fmin(lo_z, p.z), hi_z = std::fmax(hi_z, p.z);
    }
    EXPECT_EQ(lo_x, -260.0f);
    EXPECT_EQ(hi_x, 260.0f);
    EXPECT_EQ(lo_z, -260.0f);
    EXPECT_EQ(hi_z, 260.0f);
    // Every triangle's normal must have positive y, so no cell is wound the wrong way.
    for (int tr = 0; tr < t.triangleCount; tr++) ASSERT_GT(normal_of(s, tr).y, 0.0f) << "triangle " << tr;
    // The split of each cell matches ground_y, so the ground the rules walk
    // on is the ground that is drawn: sample inside both halves of cells.
    for (float x : {-101.3f, 0.7f, 33.9f, 170.2f})
        for (float z : {-57.1f, 2.2f, 91.6f}) {
            float y;
            ASSERT_TRUE(height_at(s, 0, t.triangleCount, x, z, &y));
            EXPECT_NEAR(y, ground_y(x, z), 1e-3f) << x << ", " << z;
        }
    UnloadMesh(&t);
}

// ---- paths ----

TEST(Paths, RibbonsLieJustAboveTheGroundAndFaceUp) {
    const World *w = world();
    Mesh m = models_paths(w);
    Soup s = soup(m);
    // A road of n points gives n - 1 segments of two triangles; a road of one point gives none.
    int expected = 0;
    for (int r = 0; r < w->n_paths; r++) {
        int n = w->path_start[r + 1] - w->path_start[r];
        if (n >= 2) expected += 2 * (n - 1);
    }
    ASSERT_GT(expected, 0);
    EXPECT_EQ(m.triangleCount, expected);
    ASSERT_TRUE(finite(s));
    // Road r lies 7 cm plus r times 3 mm above the ground.
    int at = 0;
    for (int r = 0; r < w->n_paths; r++) {
        int n = w->path_start[r + 1] - w->path_start[r];
        for (int i = at * 3; i < (at + (n >= 2 ? 2 * (n - 1) : 0)) * 3; i++) {
            Vector3 p = s.v(i);
            // Road 0 sits 7 cm above the ground, road 2 at 7.6 cm: the 3 mm step keeps ribbons
            // from sharing a height.
            ASSERT_NEAR(p.y, ground_y(p.x, p.z) + 0.07f + 0.003f * (float)r, 1e-4f) << "road " << r << " vertex " << i;
        }
        if (n >= 2) at += 2 * (n - 1);
    }
    for (int t = 0; t < m.triangleCount; t++) ASSERT_GT(normal_of(s, t).y, 0.0f) << "triangle " << t;
    UnloadMesh(&m);
}

// Where two roads overlap, the later one is drawn above the earlier one by
// a clear margin everywhere, so the ribbons cannot flicker through each
// other.
TEST(Paths, OverlappingRoadsNeverShareAHeight) {
    const World *w = world();
    Mesh m = models_paths(w);
    Soup s = soup(m);
    // Prefix sums of triangle counts: road lengths 1, 4, 1 give first = 0, 0, 6, 6.
    std::vector<int> first(w->n_paths + 1, 0);
    for (int r = 0; r < w->n_paths; r++) {
        int n = w->path_start[r + 1] - w->path_start[r];
        first[r + 1] = first[r] + (n >= 2 ? 2 * (n - 1) : 0);
    }
    int overlaps = 0;
    float closest = 1e9f;
    for (int a = 0; a < w->n_paths; a++)
        for (int b = a + 1; b < w->n_paths; b++)
            for (int i = first[b] * 3; i < first[b + 1] * 3; i++) {
                Vector3 p = s.v(i);
                float y;
                // Only vertices with a triangle of road a under them count as an overlap.
                if (!height_at(s, first[a], first[a + 1] - first[a], p.x, p.z, &y)) continue;
                overlaps++;
                closest = std::fmin(closest, p.y - y);
                // The 1 mm bound is a third of the 3 mm step between roads.
                EXPECT_GT(p.y - y, 0.001f) << "roads " << a << " and " << b << " at " << p.x << ", " << p.z;
            }
    // Guards against a pass that checked nothing because no two roads crossed.
    EXPECT_GT(overlaps, 0) << "no roads overlap: the check saw nothing";
    UnloadMesh(&m);
}

// Synthetic roads: how many triangles each length of road gives, and which
// side the left edge is on.
TEST(Paths, TwoTrianglesPerSegmentNoneForASinglePoint) {
    struct Case {
        std::vector<int> lengths;
        int triangles; // 0: only the empty-mesh placeholder
    } cases[] = {{{1}, 0}, {{2}, 2}, {{3}, 4}, {{1, 4, 1}, 6}};
    for (const Case &c : cases) {
        // A fresh zeroed world per case, with only the path fields filled in.
        auto *w = (World *)calloc(1, sizeof(World));
        int k = 0;
        for (size_t r = 0; r < c.lengths.size(); r++) {
            w->path_start[r] = k;
            for (int i = 0; i < c.lengths[r]; i++, k++) w->path_pts[k] = {2.0f * (float)i, 10.0f * (float)r, 0.5f};
        }
        w->path_start[c.lengths.size()] = k;
        w->n_paths = (int)c.lengths.size();
        Mesh m = models_paths(w);
        Soup s = soup(m);
        if (c.triangles == 0) {
            // An empty result is still a one-triangle mesh with all nine coordinates zero.
            EXPECT_EQ(m.triangleCount, 1);
            for (int i = 0; i < 9; i++) EXPECT_EQ(m.vertices[i], 0.0f);
        } else {
            EXPECT_EQ(m.triangleCount, c.triangles);
            for (int t = 0; t < m.triangleCount; t++) EXPECT_GT(normal_of(s, t).y, 0.0f);
        }
        UnloadMesh(&m);

        // A road running along +x: its left edge lies toward +z.
        if (c.lengths[0] >= 2) {
            Vector3 l, r;
            path_edges(w, 0, c.lengths[0], 0, &l, &r);
            EXPECT_NEAR(l.z, 0.5f, 1e-6f);
            EXPECT_NEAR(r.z, -0.5f, 1e-6f);
        }
        // Freed only after the mesh is unloaded and path_edges has read it.
        free(w);
    }
}

// ---- buildings and village ----

TEST(Buildings, EveryStyleIsClosedWithPanesOnlyBesideNarrowDoors) {
    for (int st = 0; st < 4; st++) {
        const BuildingStyle *bs = &BUILDING_STYLES[st];
        Geo o = {}, g = {};
        // Opaque parts go to o and the window panes to g, each checked for closure on its own.
        make_building(&o, &g, bs);
        Soup so = soup(o), sg = soup(g);
        EXPECT_TRUE(finite(so));
        EXPECT_EQ(unbalanced_edges(so), 0) << "style " << st;
        EXPECT_EQ(unbalanced_edges(sg), 0) << "style " << st;
        // No panes for wide-door styles; otherwise two, or four when depth exceeds 6, at 12
        // triangles each. A narrow-door style of depth 8 gives 48 pane triangles.
        int panes = bs->wide_door ? 0 : 2 * (bs->depth > 6 ? 2 : 1);
        EXPECT_EQ(g.count / 3, 12 * panes) << "style " << st;
        // Panes sit on the long walls, just outside the wall.
        for (int i = 0; i < sg.count; i++) EXPECT_NEAR(std::fabs(sg.v(i).x), bs->width / 2 + 0.105f, 0.011f);
        // The door is on the +z gable.
        auto door = bytes_of(bs->wide_door ? "#7b5134" : "#5a3a24");
        // The door is found by its unjittered colour, which differs between wide- and narrow-door
        // styles.
        float door_z = -1e9f;
        for (int i = 0; i < so.count; i++)
            if (has_colour(so, i, door)) door_z = std::fmax(door_z, so.v(i).z);
        // The door's outermost vertex stands 0.11 past the +z gable.
        EXPECT_NEAR(door_z, bs->depth / 2 + 0.11f, 1e-4f) << "style " << st;
        geo_free(&o);
        geo_free(&g);
    }
}

// Frees both Geos when the scope ends, including when an ASSERT returns early from the test.
struct VillageGeo {
    Geo opaque = {}, glass = {};
    explicit VillageGeo(const World *w) { models_village(w, &opaque, &glass); }
    ~VillageGeo() {
        geo_free(&opaque);
        geo_free(&glass);
    }
};

TEST(Village, ClosedPartsAndOnePaneSetPerBuilding) {
    const World *w = world();
    VillageGeo v(w);
    Soup so = soup(v.opaque), sg = soup(v.glass);
    ASSERT_TRUE(finite(so));
    ASSERT_TRUE(finite(sg));
    EXPECT_EQ(unbalanced_edges(so), 0);
    int panes = 0;
    for (int i = 0; i < w->n_buildings; i++) {
        const BuildingStyle *bs = &BUILDING_STYLES[w->buildings[i].style];
        // Same pane rule as the single-building test, summed over the layout's buildings.
        if (!bs->wide_door) panes += 2 * (bs->depth > 6 ? 2 : 1);
    }
    EXPECT_EQ(v.glass.count / 3, 12 * panes);
    for (int i = 0; i < sg.count; i++) {
        const uint8_t *c = sg.c(i);
        // All glass vertices are pure white.
        ASSERT_TRUE(c[0] == 255 && c[1] == 255 && c[2] == 255) << "glass vertex " << i;
    }
}

TEST(Village, MarketBarrelsStandOnTheirSolids) {
    const World *w = world();
    VillageGeo v(w);
    Soup so = soup(v.opaque);
    std::vector<const Solid *> seats;
    for (int i = 0; i < w->n_solids; i++) {
        const Solid *s = &w->solids[i];
        // The two barrel seats are picked out by exact radius and top; any change to those values
        // breaks this match.
        if (!s->box && s->r == 0.42f && s->top == 1.1f) seats.push_back(s);
    }
    ASSERT_EQ(seats.size(), 2u);
    auto barrel = bytes_of("#8b5a32");
    std::vector<int> on(seats.size(), 0);
    int n = 0;
    for (int i = 0; i < so.count; i++) {
        if (!has_colour(so, i, barrel)) continue;
        n++;
        Vector3 p = so.v(i);
        int inside = -1;
        for (size_t k = 0; k < seats.size(); k++)
            if (std::hypot(p.x - seats[k]->x, p.z - seats[k]->z) <= seats[k]->r + 1e-3f) inside = (int)k;
        ASSERT_GE(inside, 0) << "barrel vertex at " << p.x << ", " << p.z << " outside both solids";
        on[inside]++;
        // Heights are compared against the ground at (-5, 8), where the market table solid is
        // found below, not the ground under each vertex.
        EXPECT_LE(p.y, ground_y(-5, 8) + seats[inside]->top);
    }
    EXPECT_GT(n, 0);
    for (size_t k = 0; k < seats.size(); k++) EXPECT_GT(on[k], 0) << "no barrel on seat " << k;
}

// What the player walks into is what is drawn: the log stack and the crates
// lie inside the solids the layout gives them.
TEST(Village, LogStackAndCratesStayInsideTheirSolids) {
    const World *w = world();
    struct Case {
        const char *name;
        float x, z;
        // std::function lets lambdas that capture w share one array type.
        std::function<void(Geo *)> build;
    } cases[] = {
        {"log stack", w->spot_d.x, w->spot_d.z, [w](Geo *g) { village_log_stack(g, w->spot_d.x, w->spot_d.z); }},
        {"crate b", w->spot_b.x, w->spot_b.z, [w](Geo *g) { village_crate(g, &w->spot_b); }},
        {"crate c", w->spot_c.x, w->spot_c.z, [w](Geo *g) { village_crate(g, &w->spot_c); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Solid *solid = nullptr;
        for (int i = 0; i < w->n_solids; i++) {
            const Solid *s = &w->solids[i];
            // Box solids store their centre in the OBB, round ones in x and z; matching is by
            // exact float equality, and the last match wins.
            float sx = s->box ? s->obb.cx : s->x, sz = s->box ? s->obb.cz : s->z;
            if (sx == c.x && sz == c.z) solid = s;
        }
        ASSERT_NE(solid, nullptr) << "no solid at the prop";
        Geo g = {};
        c.build(&g);
        Soup s = soup(g);
        ASSERT_GT(s.count, 0);
        float ground = ground_y(c.x, c.z), top = -1e9f;
        for (int i = 0; i < s.count; i++) {
            Vector3 p = s.v(i);
            ASSERT_TRUE(inside_solid(*solid, p, ground)) << "vertex at " << p.x << ", " << p.y << ", " << p.z;
            top = std::fmax(top, p.y - ground);
        }
        // The prop must also fill more than half its solid's height, so a flattened prop does not
        // pass.
        EXPECT_GT(top, 0.5f * solid->top) << "far lower than its solid";
        geo_free(&g);
    }
}

// The stall's posts hold up the counter top: set in from its edges, their
// side faces never share a plane with the top's.
TEST(Village, MarketStallPostsStandInsideTheTopsEdges) {
    const World *w = world();
    const Solid *table = nullptr;
    for (int i = 0; i < w->n_solids; i++)
        if (w->solids[i].box && w->solids[i].obb.cx == -5 && w->solids[i].obb.cz == 8) table = &w->solids[i];
    ASSERT_NE(table, nullptr);
    Geo g = {};
    village_market_stall(&g);
    Soup s = soup(g);
    auto post = bytes_of("#5e3d26"), top = bytes_of("#a87648");
    // Into the stall's own frame (x along the counter), where the parts are boxes.
    auto local = [&](Vector3 p) {
        // Rotates about the table's centre by the OBB's cosine and sine into the frame where the
        // counter's long side runs along x.
        float dx = p.x - table->obb.cx, dz = p.z - table->obb.cz;
        return Vector3{table->obb.c * dx - table->obb.s * dz, p.y, dx * table->obb.s + dz * table->obb.c};
    };
    float top_x = 0, top_z = 0, post_x = 0, post_z = 0;
    int posts = 0;
    for (int i = 0; i < s.count; i++) {
        Vector3 p = local(s.v(i));
        if (has_colour(s, i, top)) top_x = std::fmax(top_x, std::fabs(p.x)), top_z = std::fmax(top_z, std::fabs(p.z));
        if (has_colour(s, i, post)) {
            post_x = std::fmax(post_x, std::fabs(p.x)), post_z = std::fmax(post_z, std::fabs(p.z));
            posts++;
        }
    }
    // Four posts of 36 vertices, i.e. 12 triangles each.
    ASSERT_EQ(posts, 4 * 36);
    EXPECT_NEAR(top_x, 1.75f, 1e-3f);
    EXPECT_NEAR(top_z, 0.75f, 1e-3f);
    // At least 9 mm of inset on each axis keeps post and top side faces from sharing a plane.
    EXPECT_LE(post_x, top_x - 0.009f);
    EXPECT_LE(post_z, top_z - 0.009f);
    geo_free(&g);
}

TEST(Village, ChimneyCapsWhereTheLayoutPutsTheSmoke) {
    const World *w = world();
    VillageGeo v(w);
    Soup so = soup(v.opaque);
    auto cap = bytes_of("#4c5d75");
    int chimneys = 0;
    for (int b = 0; b < w->n_buildings; b++) {
        const Building *bd = &w->buildings[b];
        if (!bd->chimney) continue;
        chimneys++;
        double sx = 0, sz = 0;
        float top = -1e9f;
        int n = 0;
        for (int i = 0; i < so.count; i++) {
            Vector3 p = so.v(i);
            // Only cap-coloured vertices within 1 m of this building's chimney point count, so
            // neighbouring chimneys don't mix.
            if (!has_colour(so, i, cap) || std::hypot(p.x - bd->chimney_x, p.z - bd->chimney_z) > 1.0f) continue;
            sx += p.x, sz += p.z, n++;
            top = std::fmax(top, p.y);
        }
        ASSERT_GT(n, 0) << "building " << b;
        EXPECT_NEAR(sx / n, bd->chimney_x, 0.02) << "building " << b;
        EXPECT_NEAR(sz / n, bd->chimney_z, 0.02) << "building " << b;
        // The cap's top lies at most 0.3 below the smoke point and never above it.
        EXPECT_LE(top, bd->chimney_y) << "building " << b;
        EXPECT_GE(top, bd->chimney_y - 0.3f) << "building " << b;
    }
    EXPECT_GT(chimneys, 0);
}

TEST(Village, FirewoodStackFillsTheYardWithoutOverlaps) {
    const World *w = world();
    VillageGeo v(w);
    std::vector<Vector3> at;
    // m12, m13, m14 are the translation of each placement matrix that models_village left in M.
    for (const Matrix &m : M.firewood_at) at.push_back({m.m12, m.m13, m.m14});
    for (size_t i = 0; i < at.size(); i++) {
        EXPECT_TRUE(obb_contains(&w->yard, at[i].x, at[i].z, 0)) << "piece " << i;
        EXPECT_GT(at[i].y, ground_y(at[i].x, at[i].z) + 0.09f) << "piece " << i << " sunk into the ground";
        // Pieces at least 0.18 apart cannot overlap.
        for (size_t j = 0; j < i; j++) ASSERT_GE(v3_dist(at[i], at[j]), 0.18f) << i << " and " << j;
    }
    // Five layers.
    std::vector<float> layers;
    for (const Vector3 &p : at) {
        bool seen = false;
        // Pieces within 0.1 mm of height share a layer.
        for (float y : layers) seen |= std::fabs(y - p.y) < 1e-4f;
        if (!seen) layers.push_back(p.y);
    }
    EXPECT_EQ(layers.size(), 5u);
}

TEST(Village, PropsRemainWithoutBuildingsAndGlassStaysEmpty) {
    // A private copy, so zeroing n_buildings leaves the shared world untouched.
    auto *w = (World *)malloc(sizeof(World));
    memcpy(w, world(), sizeof(World));
    int full;
    {
        VillageGeo v(w);
        full = v.opaque.count;
    }
    w->n_buildings = 0;
    {
        VillageGeo v(w);
        EXPECT_EQ(v.glass.count, 0);
        EXPECT_GT(v.opaque.count, 0);
        EXPECT_LT(v.opaque.count, full);
        // Even empty glass gives the one-triangle placeholder mesh.
        Mesh g = geo_mesh(&v.glass);
        EXPECT_EQ(g.triangleCount, 1);
        UnloadMesh(&g);
    }
    free(w);
}

// ---- camp structures ----

struct Structure {
    const char *name;
    // `parts` holds max slots of which the first n are used; `whole` is the same geometry as one
    // mesh.
    Mesh *parts;
    int n;
    int max;
    Mesh *whole;
    Solid solid; // the collider in the structure's own frame
};

TEST(Structures, PiecesAddUpToTheWholeAndStayInsideTheColliders) {
    build_fire();
    build_tent();
    build_bench();
    const Structure all[] = {
        {"campfire", M.fire_parts, FIRE_PARTS, FIRE_PARTS, &M.structures[0], structure_solid(STRUCT_CAMPFIRE)},
        {"tent", M.tent_parts, M.tent_n, TENT_PARTS_MAX, &M.structures[1], structure_solid(STRUCT_TENT)},
        {"bench", M.bench_parts, M.bench_n, BENCH_PARTS_MAX, &M.structures[2], structure_solid(STRUCT_BENCH)},
    };
    for (const Structure &s : all) {
        SCOPED_TRACE(s.name);
        ASSERT_GT(s.n, 0);
        ASSERT_LE(s.n, s.max);
        // Slots past the count must stay empty.
        for (int k = s.n; k < s.max; k++) EXPECT_EQ(s.parts[k].vertexCount, 0) << "slot " << k << " past the count";
        Soup whole = soup(*s.whole);
        ASSERT_TRUE(finite(whole));
        int at = 0;
        for (int k = 0; k < s.n; k++) {
            const Mesh &m = s.parts[k];
            Soup p = soup(m);
            // The parts must appear in `whole` back to back in order: 12 bytes of position and 4
            // of colour per vertex.
            ASSERT_LE(at + m.vertexCount, whole.count) << "piece " << k;
            EXPECT_EQ(memcmp(m.vertices, whole.pos + at * 3, (size_t)m.vertexCount * 12), 0) << "piece " << k;
            EXPECT_EQ(memcmp(m.colors, whole.rgb + at * 4, (size_t)m.vertexCount * 4), 0) << "piece " << k;
            EXPECT_EQ(unbalanced_edges(p), 0) << "piece " << k;
            at += m.vertexCount;
        }
        EXPECT_EQ(at, whole.count);
        float top = 0;
        for (int i = 0; i < whole.count; i++) {
            Vector3 p = whole.v(i);
            // The structure stands at the origin on ground height 0, so vertices are tested
            // directly against its own-frame collider.
            EXPECT_TRUE(inside_solid(s.solid, p, 0)) << "vertex at " << p.x << ", " << p.y << ", " << p.z;
            top = std::fmax(top, p.y);
        }
        // Above 60 % of the collider's height, so a too-flat model fails.
        EXPECT_GT(top, 0.6f * s.solid.top) << "too flat to read";
    }
    EXPECT_EQ(M.structures[0].triangleCount, 300);

    // Every builder's meshes are unloaded so later tests start from empty slots.
    for (Mesh &m : M.fire_parts) UnloadMesh(&m);
    for (Mesh &m : M.fire_extra) UnloadMesh(&m);
    for (Mesh &m : M.tent_parts) UnloadMesh(&m);
    for (Mesh &m : M.bench_parts) UnloadMesh(&m);
    for (Mesh &m : M.structures) UnloadMesh(&m);
}

TEST(Structures, FireExtrasAreClosedAndTheFlameSpansOneMetre) {
    build_fire();
    for (int k = 0; k < FIRE_EXTRA; k++) {
        Soup s = soup(M.fire_extra[k]);
        EXPECT_TRUE(finite(s)) << "extra " << k;
        EXPECT_EQ(unbalanced_edges(s), 0) << "extra " << k;
    }
    // Extra 2 is the flame, spanning y 0 to 1 exactly; extra 1 is seven embers of 12 triangles
    // kept within 0.22 of the centre.
    Soup flame = soup(M.fire_extra[2]);
    float lo = 1e9f, hi = -1e9f;
    for (int i = 0; i < flame.count; i++) lo = std::fmin(lo, flame.v(i).y), hi = std::fmax(hi, flame.v(i).y);
    EXPECT_NEAR(lo, 0.0f, 1e-6f);
    EXPECT_NEAR(hi, 1.0f, 1e-6f);
    Soup embers = soup(M.fire_extra[1]);
    EXPECT_EQ(M.fire_extra[1].triangleCount, 7 * 12);
    for (int i = 0; i < embers.count; i++) {
        EXPECT_LE(std::fabs(embers.v(i).x), 0.22f);
        EXPECT_LE(std::fabs(embers.v(i).z), 0.22f);
    }
    for (Mesh &m : M.fire_parts) UnloadMesh(&m);
    for (Mesh &m : M.fire_extra) UnloadMesh(&m);
    UnloadMesh(&M.structures[0]);
}

// ---- backdrop hill and clouds ----

TEST(FarHill, FacesOutwardAndItsTreesStandOnIt) {
    Mesh m = far_hill_mesh();
    Soup s = soup(m);
    ASSERT_TRUE(finite(s));
    // 14 + 3 * 28 = 98 hill triangles come first, then 260 trees of 8: 2178 in all.
    const int hill = 14 + 3 * 28, per_tree = 8, trees = 260;
    ASSERT_EQ(m.triangleCount, hill + trees * per_tree);
    for (int t = 0; t < hill; t++) {
        Vector3 n = normal_of(s, t);
        Vector3 c = v3_scale(v3_add(v3_add(s.v(t * 3), s.v(t * 3 + 1)), s.v(t * 3 + 2)), 1.0f / 3);
        EXPECT_GT(n.y, 0.0f) << "hill triangle " << t;
        // Facing outward means the normal points away from the hill's centre at (60, -310) in x-z.
        EXPECT_GT(n.x * (c.x - 60) + n.z * (c.z + 310), 0.0f) << "hill triangle " << t;
    }
    for (int k = 0; k < trees; k++) {
        int first = hill + k * per_tree;
        Vector3 apex = s.v(first * 3);
        for (int i = first * 3; i < (first + per_tree) * 3; i++)
            if (s.v(i).y > apex.y) apex = s.v(i);
        // The base lies 3.2 below the apex and must be within 3 of the hill surface under it.
        Vector3 base = v3_sub(apex, v3(0, 3.2f, 0));
        float y;
        ASSERT_TRUE(height_at(s, 0, hill, base.x, base.z, &y)) << "tree " << k << " beside the hill";
        EXPECT_LE(std::fabs(base.y - y), 3.0f) << "tree " << k;
    }
    UnloadMesh(&m);
}

TEST(Clouds, PuffClustersPlacedHighOverTheWorld) {
    build_clouds();
    for (int k = 0; k < CLOUD_COUNT; k++) {
        Soup s = soup(M.clouds[k]);
        ASSERT_TRUE(finite(s));
        // Each puff is 20 triangles, so the count must divide evenly into three to six puffs.
        int puffs = M.clouds[k].triangleCount / 20;
        EXPECT_EQ(M.clouds[k].triangleCount % 20, 0);
        EXPECT_GE(puffs, 3);
        EXPECT_LE(puffs, 6);
        EXPECT_EQ(unbalanced_edges(s), 0);
        const Matrix &at = M.cloud_at[k];
        // The translation part keeps each cloud 80 to 110 up, within -400 to 400 in x and -400 to
        // 200 in z.
        EXPECT_GE(at.m12, -400.0f);
        EXPECT_LE(at.m12, 400.0f);
        EXPECT_GE(at.m13, 80.0f);
        EXPECT_LE(at.m13, 110.0f);
        EXPECT_GE(at.m14, -400.0f);
        EXPECT_LE(at.m14, 200.0f);
        UnloadMesh(&M.clouds[k]);
    }
}

} // namespace
