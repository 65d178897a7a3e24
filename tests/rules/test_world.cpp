// Terrain, roads, village and forest: the invariants every world must keep,
// whatever its seed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "rules/world.h"

namespace {

const int32_t SEEDS[] = {0, -1, 1, 2, 42, 777, 12345, 99991, 20261117, INT32_MIN, INT32_MAX, 31337};

std::unique_ptr<World> build(int32_t seed) {
    std::unique_ptr<World> w(new World);
    world_build(w.get(), (uint32_t)seed);
    return w;
}

float d2(float ax, float az, float bx, float bz) {
    float dx = ax - bx, dz = az - bz;
    return dx * dx + dz * dz;
}

bool any_road_point_within(const World *w, float x, float z, float r2) {
    for (int i = 0; i < w->path_start[w->n_paths]; i++)
        if (d2(w->path_pts[i].x, w->path_pts[i].z, x, z) < r2) return true;
    return false;
}

// Index of the first trunk solid: everything before it is the village.
int village_solids(const World *w) {
    for (int i = 0; i < w->n_solids; i++)
        if (w->solids[i].owner >= 0) return i;
    return w->n_solids;
}

}  // namespace

TEST(Terrain, GroundAtNodesIsTheStoredHeight) {
    terrain_init();
    ASSERT_TRUE(terrain_ready);
    const int nodes[][2] = {{0, 0}, {130, 130}, {0, 130}, {130, 0}, {65, 65}, {17, 99}, {128, 3}};
    for (const auto &n : nodes) {
        int j = n[0], i = n[1];
        float x = (float)(j * 4 - 260), z = (float)(i * 4 - 260);
        // The last row and column are reached only up to 129.9999 cells.
        if (i == 130 || j == 130) {
            EXPECT_NEAR(ground_y(x, z), HGT[i][j], 1e-3f) << "node " << j << "," << i;
        } else {
            EXPECT_EQ(ground_y(x, z), HGT[i][j]) << "node " << j << "," << i;
        }
        EXPECT_EQ(terrain_height_at(j, i), HGT[i][j]);
    }
}

TEST(Terrain, PositionsBeyondTheGridAreClampedNotExtrapolated) {
    terrain_init();
    EXPECT_EQ(ground_y(-260, -260), HGT[0][0]);
    EXPECT_EQ(ground_y(-1000, -400), HGT[0][0]);
    // Beyond +260 the last row and column are used: far points agree with
    // the point just inside the edge and stay next to the last node.
    EXPECT_EQ(ground_y(300, 20), ground_y(5000, 20));
    EXPECT_EQ(ground_y(20, 300), ground_y(20, 1e9f));
    EXPECT_NEAR(ground_y(400, 400), HGT[130][130], 1e-3f);
    EXPECT_EQ(terrain_height_at(-5, 999), HGT[130][0]);
    // Broken input from the network lands on a node, never outside the table.
    EXPECT_TRUE(std::isfinite(ground_y(NAN, NAN)));
    EXPECT_TRUE(std::isfinite(ground_y(INFINITY, -INFINITY)));
}

TEST(Terrain, ContinuousAcrossTheCellDiagonal) {
    terrain_init();
    // Points just either side of the diagonal from (j+1, i) to (j, i+1) of
    // several cells, and across cell borders.
    const float cells[][2] = {{-100, -40}, {0, 0}, {36, -88}, {172, 140}, {-240, 220}};
    for (const auto &c : cells) {
        float x0 = c[0], z0 = c[1];
        for (float f = 0.1f; f < 1.0f; f += 0.2f) {
            float x = x0 + 4.0f * f, z = z0 + 4.0f * (1.0f - f);
            float below = ground_y(x - 1e-3f, z - 1e-3f), above = ground_y(x + 1e-3f, z + 1e-3f);
            EXPECT_NEAR(below, above, 0.02f) << x << "," << z;
        }
        EXPECT_NEAR(ground_y(x0 + 4.0f - 1e-3f, z0 + 1.5f), ground_y(x0 + 4.0f + 1e-3f, z0 + 1.5f), 0.02f);
    }
}

TEST(Terrain, CentreIsNearlyFlatAndTheRidgeRises) {
    terrain_init();
    for (int i = 0; i < HGT_N; i++)
        for (int j = 0; j < HGT_N; j++) {
            float x = (float)(j * 4 - 260), z = (float)(i * 4 - 260);
            float d = sqrtf(x * x + z * z);
            if (d <= 40.0f) {
                EXPECT_LE(fabsf(HGT[i][j]), 0.25f) << x << "," << z;
            }
            // Outside 250 m only the ridge remains: (e*30 + 18) plus the
            // hills of at most +-15 m and a ripple of +-2 m.
            if (d >= 250.0f) {
                EXPECT_GE(HGT[i][j], 18.0f - 15.0f - 2.0f) << x << "," << z;
                EXPECT_LE(HGT[i][j], 48.0f + 15.0f + 2.0f) << x << "," << z;
            }
        }
}

TEST(Roads, PointsFollowTheControlPointsAtEvenSpacing) {
    auto w = build(0);
    ASSERT_EQ(w->n_paths, WORLD_N_ROADS);
    EXPECT_EQ(w->path_start[0], 0);
    // First and last control point of each road.
    const float ends[WORLD_N_ROADS][4] = {{4, 75, -1, -28},    {1, 14, -7.6f, 16},     {0, 2, 8.1f, 4},
                                          {2, -8, 12.3f, -12.6f}, {0, -20, -10.5f, -22.5f},
                                          {0, -20, 13.4f, -30.6f}, {0, 2, -14.6f, 3.6f}};
    for (int r = 0; r < WORLD_N_ROADS; r++) {
        int a = w->path_start[r], b = w->path_start[r + 1];
        ASSERT_LT(a + 2, b) << "road " << r;
        const PathPt *p = w->path_pts;
        EXPECT_NEAR(p[a].x, ends[r][0], 1e-4f) << "road " << r;
        EXPECT_NEAR(p[a].z, ends[r][1], 1e-4f) << "road " << r;
        EXPECT_NEAR(p[b - 1].x, ends[r][2], 1e-3f) << "road " << r;
        EXPECT_NEAR(p[b - 1].z, ends[r][3], 1e-3f) << "road " << r;
        float first = 0, total = 0;
        for (int i = a + 1; i < b; i++) {
            float step = sqrtf(d2(p[i].x, p[i].z, p[i - 1].x, p[i - 1].z));
            if (i == a + 1) first = step;
            total += step;
            // Steps of at most 0.7 m along the sampled arc length; the
            // 200-sample table lets a real step overshoot by a few percent.
            EXPECT_LE(step, 0.72f) << "road " << r << " point " << i;
            EXPECT_NEAR(step, first, 0.02f) << "road " << r << " point " << i;
        }
        EXPECT_GT(total, 0.7f * (float)(b - a - 2)) << "road " << r;
        for (int i = a; i < b; i++) {
            bool end = i == a || i == b - 1;
            EXPECT_GE(p[i].w, end ? 0.4f : 0.7f) << "road " << r << " point " << i;
            EXPECT_LE(p[i].w, end ? 0.75f : 1.05f) << "road " << r << " point " << i;
        }
    }
}

TEST(Village, BuildingsDoorsAndFloors) {
    auto w = build(5);
    const struct {
        int style;
        float x, z, yaw;
    } want[10] = {{0, -12, 16, 1.5707964f}, {0, 12, 4, -1.5707964f}, {0, 16, -14, -1.2707963f},
                  {1, -5, -34, 0},          {1, 3, -34, 0},          {2, -26, -36, 0.3f},
                  {3, -30, -22, 1.3f},      {3, 14, -34, -0.2f},     {2, 23, -29, -0.5f},
                  {2, 28, -17, -1.2f}};
    ASSERT_EQ(w->n_buildings, 10);
    for (int i = 0; i < 10; i++) {
        const Building *b = &w->buildings[i];
        const BuildingStyle *st = &BUILDING_STYLES[want[i].style];
        EXPECT_EQ(b->style, want[i].style);
        EXPECT_EQ(b->x, want[i].x);
        EXPECT_EQ(b->z, want[i].z);
        EXPECT_FLOAT_EQ(b->yaw, want[i].yaw);
        float hx = st->width * 0.5f + 0.35f, hz = st->depth * 0.5f + 0.35f;
        // The door point lies 1.3 m in front of the front wall, on the local
        // +z axis (yaw 0 faces +z).
        EXPECT_NEAR(b->door_x, b->x + sinf(b->yaw) * (hz + 1.3f), 1e-4f) << i;
        EXPECT_NEAR(b->door_z, b->z + cosf(b->yaw) * (hz + 1.3f), 1e-4f) << i;
        EXPECT_EQ(w->spots[i].x, b->door_x);
        EXPECT_EQ(w->spots[i].z, b->door_z);
        // Floor 0.08 above the lowest of centre and corners.
        float lo = ground_y(b->x, b->z);
        for (int c = 0; c < 4; c++) {
            float lx = (c & 1) ? hx : -hx, lz = (c & 2) ? hz : -hz;
            float cx = b->x + lx * cosf(b->yaw) + lz * sinf(b->yaw);
            float cz = b->z - lx * sinf(b->yaw) + lz * cosf(b->yaw);
            lo = fminf(lo, ground_y(cx, cz));
        }
        EXPECT_NEAR(b->y, lo + 0.08f, 2e-4f) << i;
        EXPECT_EQ(b->chimney, st->chimney) << i;
        if (st->chimney) {
            EXPECT_NEAR(b->chimney_y, b->y + st->wall_h + 0.55f * st->roof_h + 1.7f, 1e-5f);
        }
        // Its solid: a box slightly inside the footprint, 6 m tall.
        const Solid *s = &w->solids[i];
        EXPECT_EQ(s->box, 1);
        EXPECT_EQ(s->owner, -1);
        EXPECT_EQ(s->top, 6.0f);
        EXPECT_NEAR(s->obb.hx, hx - 0.1f, 1e-6f);
        EXPECT_NEAR(s->obb.hz, hz - 0.1f, 1e-6f);
        EXPECT_FALSE(obb_contains(&s->obb, b->door_x, b->door_z, 0.5f)) << "door blocked " << i;
    }
}

TEST(Village, PenAreasYardAndSpots) {
    auto w = build(9);
    ASSERT_EQ(w->n_areas, 3);
    EXPECT_EQ(memcmp(&w->areas[2], &w->yard, sizeof(Obb)), 0);
    EXPECT_EQ(w->yard.rad, 5.0f);
    EXPECT_EQ(w->spot_a.x, -3.1213350f);
    EXPECT_EQ(w->spot_d.x, -21.0f);
    EXPECT_LE(w->n_spots, WORLD_MAX_SPOTS);
    // The gate gap: the inner and outer gate points and the gap between
    // them are free of fence boxes; the rest of the pen's edge is fenced.
    const float gate[][2] = {{-15.920483f, 3.5906830f}, {-14.129475f, 3.4109828f}, {-15.0f, 3.5f}};
    for (const auto &g : gate)
        for (int i = 0; i < village_solids(w.get()); i++)
            if (w->solids[i].box) {
                EXPECT_FALSE(obb_contains(&w->solids[i].obb, g[0], g[1], 0.2f)) << i;
            }
    // Every other edge midpoint of the octagon lies on a fence box.
    const GroundPt *o = field_outline();
    for (int e = 0; e < 8; e++) {
        if (e == 2) continue;
        float lx = (o[e].x + o[(e + 1) & 7].x) * 0.5f, lz = (o[e].z + o[(e + 1) & 7].z) * 0.5f;
        float x, z;
        world_to(-20, 4, 0.1f, lx, lz, &x, &z);
        bool fenced = false;
        for (int i = 0; i < village_solids(w.get()); i++)
            fenced |= w->solids[i].box && obb_contains(&w->solids[i].obb, x, z, 0.0f);
        EXPECT_TRUE(fenced) << "edge " << e;
    }
    // Road spots: every 14th road point within 40 m of the origin.
    int expect_spots = 13;
    for (int i = 0; i < w->path_start[w->n_paths]; i += 14)
        if (d2(w->path_pts[i].x, w->path_pts[i].z, 0, 0) < 1600.0f) expect_spots++;
    EXPECT_EQ(w->n_spots, expect_spots < WORLD_MAX_SPOTS ? expect_spots : WORLD_MAX_SPOTS);
}

TEST(Village, FieldRoute) {
    const float inside[2] = {-20, 4}, inside2[2] = {-22, 6}, outside[2] = {-30, 20};
    const float gate_in[2] = {-15.5f, 3.55f};  // local x about 4.5, at the gate
    const struct {
        const char *what;
        const float *from, *to;
        bool route;
        float wx, wz;
    } cases[] = {
        {"outside to inside: outer gate", outside, inside, true, -14.129475f, 3.4109828f},
        {"inside to outside: inner gate", inside, outside, true, -15.920483f, 3.5906830f},
        {"inside to inside", inside, inside2, false, 0, 0},
        {"outside to outside", outside, outside, false, 0, 0},
        {"at the gate, going out", gate_in, outside, false, 0, 0},
        {"at the gate, going in", gate_in, inside, false, 0, 0},
    };
    for (const auto &c : cases) {
        float wx = 1234, wz = 1234;
        bool r = field_route(c.from[0], c.from[1], c.to[0], c.to[1], &wx, &wz);
        EXPECT_EQ(r, c.route) << c.what;
        if (c.route) {
            EXPECT_EQ(wx, c.wx) << c.what;
            EXPECT_EQ(wz, c.wz) << c.what;
        }
    }
}

TEST(Geometry, YawConventionOfWorldToAndObb) {
    const float yaws[] = {0.0f, 0.3f, 1.5707964f, -2.0f, 3.0f};
    for (float yaw : yaws) {
        float x, z;
        // Local +x maps to (cos, -sin), local +z to (sin, cos).
        world_to(10, -5, yaw, 1, 0, &x, &z);
        EXPECT_NEAR(x, 10 + cosf(yaw), 1e-6f);
        EXPECT_NEAR(z, -5 - sinf(yaw), 1e-6f);
        world_to(10, -5, yaw, 0, 2, &x, &z);
        EXPECT_NEAR(x, 10 + 2 * sinf(yaw), 1e-6f);
        EXPECT_NEAR(z, -5 + 2 * cosf(yaw), 1e-6f);
        Obb o = obb_make(10, -5, 3, 1, yaw);
        EXPECT_NEAR(o.rad, sqrtf(10.0f), 1e-6f);
        // Points along the local axes, just inside and just outside.
        const struct {
            float lx, lz, margin;
            bool in;
        } pts[] = {{2.9f, 0, 0, true},   {3.1f, 0, 0, false}, {0, 0.9f, 0, true},   {0, 1.1f, 0, false},
                   {3.1f, 0, 0.2f, true}, {-2.9f, -0.9f, 0, true}, {0, -1.25f, 0.2f, false}};
        for (const auto &p : pts) {
            world_to(10, -5, yaw, p.lx, p.lz, &x, &z);
            EXPECT_EQ(obb_contains(&o, x, z, p.margin), p.in) << yaw << " " << p.lx << "," << p.lz;
        }
    }
}

// Worlds from the same seed are byte-identical; different seeds share the
// terrain, roads and village and differ only in the forest.
TEST(Forest, SameSeedSameBytesOtherSeedsSameVillage) {
    auto a = build(42), b = build(42);
    EXPECT_EQ(memcmp(a.get(), b.get(), sizeof(World)), 0);
    auto base = build(0);
    int nv = village_solids(base.get());
    for (int32_t seed : SEEDS) {
        auto w = build(seed);
        EXPECT_EQ(w->seed, (uint32_t)seed);
        ASSERT_EQ(village_solids(w.get()), nv) << seed;
        EXPECT_EQ(memcmp(w->solids, base->solids, sizeof(Solid) * nv), 0) << seed;
        EXPECT_EQ(memcmp(w->path_pts, base->path_pts, sizeof w->path_pts), 0) << seed;
        EXPECT_EQ(memcmp(w->path_start, base->path_start, sizeof w->path_start), 0) << seed;
        EXPECT_EQ(memcmp(w->areas, base->areas, sizeof w->areas), 0) << seed;
        EXPECT_EQ(memcmp(w->spots, base->spots, sizeof w->spots), 0) << seed;
        EXPECT_EQ(w->n_spots, base->n_spots) << seed;
        EXPECT_EQ(memcmp(w->buildings, base->buildings, sizeof w->buildings), 0) << seed;
        EXPECT_EQ(memcmp(w->hay, base->hay, sizeof w->hay), 0) << seed;
        if (seed != 0) {
            EXPECT_NE(memcmp(w->trees, base->trees, sizeof w->trees), 0) << seed;
        }
    }
}

TEST(Forest, TreesKeepTheirClearances) {
    for (int32_t seed : SEEDS) {
        auto w = build(seed);
        SCOPED_TRACE(seed);
        ASSERT_GT(w->n_trees, 1000);
        ASSERT_LE(w->n_trees, WORLD_MAX_TREES);
        int bad_spacing = 0, bad_spot = 0, bad_road = 0, bad_area = 0, bad_attr = 0;
        for (int i = 0; i < w->n_trees; i++) {
            const Tree *t = &w->trees[i];
            if (d2(t->x, t->z, 4, 30) < 49.0f) bad_spot++;
            if (any_road_point_within(w.get(), t->x, t->z, 4.0f)) bad_road++;
            if (world_blocked_area(w.get(), t->x, t->z, 2.4f)) bad_area++;
            for (int j = 0; j < i; j++)
                if (d2(t->x, t->z, w->trees[j].x, w->trees[j].z) < 6.7599993f) bad_spacing++;
            float r = sqrtf(t->x * t->x + t->z * t->z);
            bool ok = t->kind <= 3 && t->scale >= 0.85f && t->scale <= 1.3f && t->yaw >= 0.0f &&
                      t->yaw < 6.2831855f && t->y == ground_y(t->x, t->z) - 0.1f && r > 25.9f &&
                      r < 245.1f;
            if (!ok) bad_attr++;
        }
        EXPECT_EQ(bad_spacing, 0);
        EXPECT_EQ(bad_spot, 0);
        EXPECT_EQ(bad_road, 0);
        EXPECT_EQ(bad_area, 0);
        EXPECT_EQ(bad_attr, 0);
    }
}

TEST(Forest, EveryTrunkBelongsToItsTree) {
    for (int32_t seed : SEEDS) {
        auto w = build(seed);
        SCOPED_TRACE(seed);
        int trunks = 0;
        for (int i = 0; i < w->n_trees; i++) {
            const Tree *t = &w->trees[i];
            if (t->trunk < 0) {
                EXPECT_EQ(t->trunk, -1);
                continue;
            }
            trunks++;
            ASSERT_LT(t->trunk, w->n_solids);
            const Solid *s = &w->solids[t->trunk];
            EXPECT_EQ(s->box, 0);
            EXPECT_EQ(s->owner, i);
            EXPECT_EQ(s->x, t->x);
            EXPECT_EQ(s->z, t->z);
            EXPECT_EQ(s->r, 0.4f);
            EXPECT_EQ(s->top, 7.0f);
            // Trunks come only from the clearing ring (r up to 155 m).
            EXPECT_LT(sqrtf(t->x * t->x + t->z * t->z), 155.1f);
        }
        int owned = 0;
        for (int i = 0; i < w->n_solids; i++)
            if (w->solids[i].owner >= 0) {
                owned++;
                ASSERT_LT(w->solids[i].owner, w->n_trees);
                EXPECT_EQ(w->trees[w->solids[i].owner].trunk, i);
            }
        EXPECT_EQ(owned, trunks);
        EXPECT_LE(trunks, 1350);
        EXPECT_GT(trunks, 0);
    }
}

// Undergrowth is zero at every grid node within 1.8 m of a road point (the
// interpolated query between nodes may still be above zero on a road), near
// the spring at (4, 30), on fenced ground and in the clearing.
TEST(Forest, ThicketNodeRule) {
    for (int32_t seed : SEEDS) {
        auto w = build(seed);
        SCOPED_TRACE(seed);
        int nonzero = 0;
        for (int k = 0; k < THICKET_N; k++)
            for (int l = 0; l < THICKET_N; l++) {
                float x = (float)(l * 2 - 150), z = (float)(k * 2 - 150);
                uint8_t v = w->thicket[k * THICKET_N + l];
                // The query at a node is the node's own value.
                ASSERT_EQ(world_thicket(w.get(), x, z), (float)v / 255.0f);
                if (!v) continue;
                nonzero++;
                float d = sqrtf(x * x + z * z);
                ASSERT_TRUE(d > 18.0f && d < 140.0f) << x << "," << z;
                ASSERT_FALSE(any_road_point_within(w.get(), x, z, 3.2399998f)) << x << "," << z;
                ASSERT_GE(d2(x, z, 4, 30), 81.0f);
                ASSERT_FALSE(world_blocked_area(w.get(), x, z, 2.0f)) << x << "," << z;
            }
        EXPECT_GT(nonzero, 500);
        EXPECT_EQ(world_thicket(w.get(), 0, 0), 0.0f);
        const float out[][2] = {{-150.01f, 0}, {150, 0}, {0, 150}, {0, -151}, {NAN, 0}, {0, INFINITY}};
        for (const auto &p : out) EXPECT_EQ(world_thicket(w.get(), p[0], p[1]), 0.0f);
    }
}

TEST(Forest, ThicketQueryBlendsNodes) {
    auto w = build(42);
    // Find a node whose right and upper neighbours differ; the midpoint
    // query is their blend.
    for (int k = 10; k < 140; k++)
        for (int l = 10; l < 140; l++) {
            const uint8_t *g = &w->thicket[k * THICKET_N + l];
            if (g[0] == g[1]) continue;
            float x = (float)(l * 2 - 150), z = (float)(k * 2 - 150);
            EXPECT_NEAR(world_thicket(w.get(), x + 1, z), (g[0] + g[1]) / 510.0f, 1e-6f);
            float four = (g[0] + g[1] + g[THICKET_N] + g[THICKET_N + 1]) / (4.0f * 255.0f);
            EXPECT_NEAR(world_thicket(w.get(), x + 1, z + 1), four, 1e-6f);
            return;
        }
    FAIL() << "no neighbouring thicket nodes differ";
}

TEST(Forest, NearPathAndBlockedArea) {
    auto w = build(0);
    const PathPt *p = &w->path_pts[40];
    EXPECT_TRUE(world_near_path(w.get(), p->x + 0.5f, p->z, 1.0f));
    EXPECT_FALSE(world_near_path(w.get(), 100, 100, 1.0f));
    // Inside the pen area, beside a house wall, and in open field.
    EXPECT_TRUE(world_blocked_area(w.get(), -20, 4, 0));
    EXPECT_TRUE(world_blocked_area(w.get(), -5 + 3.55f + 0.3f, -34, 0.5f));
    EXPECT_FALSE(world_blocked_area(w.get(), -5 + 3.55f + 0.3f, -34, 0.1f));
    EXPECT_FALSE(world_blocked_area(w.get(), 40, 40, 1.0f));
}
