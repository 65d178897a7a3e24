// Terrain, village, roads, forest and thickets; collision and missiles.
#include "rules/world.h"

#include <cmath>
#include <cstring>

#include "rules/dmath.h"
#include "rules/rng.h"

// Indexed by the style byte of each house; place_building reads width, depth, wall and roof
// heights and the chimney flag from these entries.
const BuildingStyle BUILDING_STYLES[4] = {
    {5.4f, 7.6f, 3.0f, 2.6f, 1, 0, 2, "#6c82a3", "#5b3c27", "#f5b941", "#e3a12f", "#80858c"},
    {6.6f, 9.0f, 4.2f, 3.0f, 0, 1, 1, "#c4483a", "#ece4d4", "#3f4a5f", "#353f52", "#6d6a66"},
    {4.0f, 4.6f, 2.5f, 2.0f, 0, 0, 2, "#8d6c4c", "#4e3524", "#7b5b42", "#694c36", "#80858c"},
    {4.2f, 4.8f, 2.5f, 2.0f, 1, 0, 2, "#8d6c4c", "#4e3524", "#f2b440", "#e0a030", "#80858c"},
};

// Height samples on a 4 m grid starting at (-260, -260); filled once by terrain_init and shared by
// every World, since it depends on no seed.
float HGT[HGT_N][HGT_N];
bool terrain_ready = false;

namespace {

const float TAU_F = 6.28318530718f;

// A road as n control points (at most 8) for cr_point.
struct RoadDef {
    int n;
    float p[8][2];
};

// Road 0 is the spine; each later road starts on one of its control points, for example (1, 14) or
// (0, -20), so the branches join it.
const RoadDef PATHS[WORLD_N_ROADS] = {
    {8, {{4, 75}, {3, 48}, {4, 28}, {1, 14}, {0, 2}, {2, -8}, {0, -20}, {-1, -28}}},
    {3, {{1, 14}, {-4, 15}, {-7.6f, 16}}},
    {3, {{0, 2}, {5, 3}, {8.1f, 4}}},
    {3, {{2, -8}, {8, -10}, {12.3f, -12.6f}}},
    {3, {{0, -20}, {-6, -22}, {-10.5f, -22.5f}}},
    {3, {{0, -20}, {8, -24}, {13.4f, -30.6f}}},
    {3, {{0, 2}, {-7, 2.5f}, {-14.6f, 3.6f}}},
};

struct HouseDef {
    uint8_t style;
    float x, z, yaw;
};

// Placed in this order, which fixes each building's index and the order of the door spots.
const HouseDef HOUSES[10] = {
    {0, -12, 16, 1.57079633f},  {0, 12, 4, -1.57079633f},   {0, 16, -14, -1.2707963f},
    {1, -5, -34, 0},            {1, 3, -34, 0},             {2, -26, -36, 0.3f},
    {3, -30, -22, 1.3f},        {3, 14, -34, -0.2f},        {2, 23, -29, -0.5f},
    {2, 28, -17, -1.2f},
};

// Barrel offsets in the table's local frame, turned by the table's cosine and sine in
// build_village.
const float BAR[2][2] = {{2.25f, 0.4f}, {2.3f, -0.5f}};
const GroundPose HAY[4] = {{-10, -31, 0.3f}, {-10.5f, -33.5f, 1.2f}, {8.5f, -31, 0.2f}, {9, -37, 1.0f}};

// Octagon inside the pen's 5 by 4 half extents, with its corners cut off.
const GroundPt FIELD_OUTLINE[8] = {{-3.7f, -4}, {3.7f, -4}, {5, -2.7f}, {5, 2.7f},
                                   {3.7f, 4},   {-3.7f, 4}, {-5, 2.7f}, {-5, -2.7f}};
const float FIELD_X = -20, FIELD_Z = 4, FIELD_YAW = 0.1f;

// The thicket's noise window 0.54 .. 0.68 as its width was first computed,
// in float: one unit in the last place below the float nearest to 0.14.
constexpr float THICKET_SPAN = 0.13999999f;
static_assert(THICKET_SPAN == 0.68f - 0.54f && THICKET_SPAN < 0.14f, "thicket span");

const GroundPt YARD_CORNERS[4] = {{-5, -3.5f}, {5, -3.5f}, {5, 3.5f}, {-5, 3.5f}};

inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Smoothstep on 0..1: 0 to 0, 0.5 to 0.5, 1 to 1, with zero slope at both ends.
inline float smooth01(float v) { return v * v * (3.0f - 2.0f * v); }

// Records are copied byte for byte: a member-wise assignment need not carry
// the zero padding along, and the whole World is hashed.
void add_solid(World *w, const Solid *s) {
    // A full table drops the record without any signal; callers such as try_tree read n_solids
    // first when they need the index.
    if (w->n_solids >= WORLD_MAX_SOLIDS) return;
    memcpy(&w->solids[w->n_solids++], s, sizeof *s);
}

void add_cyl(World *w, float x, float z, float r, float top, int owner) {
    Solid s;
    memset(&s, 0, sizeof s);
    // box 0 marks a cylinder; push_solid, solid_out_of_reach and missile_vs branch on this flag.
    s.box = 0;
    s.x = x;
    s.z = z;
    s.r = r;
    s.top = top;
    // Owner indexes the gone array of a CollideView; -1 means the solid can never be skipped.
    s.owner = (int16_t)owner;
    add_solid(w, &s);
}

void add_box(World *w, const Obb *o, float top) {
    Solid s;
    memset(&s, 0, sizeof s);
    s.box = 1;
    s.x = o->cx;
    s.z = o->cz;
    s.obb = *o;
    s.top = top;
    // Boxes are always unowned, so solid_skipped never drops them.
    s.owner = -1;
    add_solid(w, &s);
}

void add_spot(World *w, float x, float z) {
    // Spots past WORLD_MAX_SPOTS are dropped.
    if (w->n_spots >= WORLD_MAX_SPOTS) return;
    w->spots[w->n_spots].x = x;
    w->spots[w->n_spots].z = z;
    w->n_spots++;
}

void add_area(World *w, const Obb *o) {
    if (w->n_areas >= WORLD_MAX_AREAS) return;
    memcpy(&w->areas[w->n_areas++], o, sizeof *o);
}

// An Obb from an explicit cosine and sine, as some village pieces are given.
Obb obb_cs(float cx, float cz, float hx, float hz, float c, float s) {
    Obb o;
    memset(&o, 0, sizeof o);
    o.cx = cx;
    o.cz = cz;
    o.hx = hx;
    o.hz = hz;
    o.c = c;
    o.s = s;
    // rad is the half-diagonal, the radius of the circle around the box, used for cheap reach
    // tests; for hx = 3, hz = 4 it is 5.
    o.rad = sqrtf(hx * hx + hz * hz);
    return o;
}

// Catmull-Rom with centripetal knots through n points at t in 0..1.
void cr_point(const float (*p)[2], int n, float t, float *ox, float *oz) {
    // With a single point the curve is that point for every t.
    if (n <= 1) {
        *ox = p[0][0];
        *oz = p[0][1];
        return;
    }
    int k;
    float s;
    // t at or past 1 is mapped onto the last segment with s = 1 rather than onto k = n - 1, which
    // has no following point.
    if (t >= 1.0f) {
        k = n - 2;
        s = 1.0f;
    } else {
        // Example: n = 3, t = 0.75 gives ft = 1.5, so segment k = 1 at s = 0.5.
        float ft = (float)(n - 1) * t;
        k = (int)floorf(ft);
        s = ft - (float)k;
        if (k < 0) {  // t below 0: start of the curve
            k = 0;
            s = 0.0f;
        }
        if (k > n - 2) k = n - 2;
    }
    float P1[2] = {p[k][0], p[k][1]};
    float P2[2] = {p[k + 1][0], p[k + 1][1]};
    float P0[2], P3[2];
    if (k > 0) {
        P0[0] = p[k - 1][0];
        P0[1] = p[k - 1][1];
    } else {
        // The absent neighbor before the first point is mirrored: 2 p0 - p1 continues the first
        // segment backward; the end is handled the same way.
        P0[0] = 2.0f * p[0][0] - p[1][0];
        P0[1] = 2.0f * p[0][1] - p[1][1];
    }
    if (k + 2 <= n - 1) {
        P3[0] = p[k + 2][0];
        P3[1] = p[k + 2][1];
    } else {
        P3[0] = 2.0f * p[n - 1][0] - p[n - 2][0];
        P3[1] = 2.0f * p[n - 1][1] - p[n - 2][1];
    }
    float d0x = P1[0] - P0[0], d0z = P1[1] - P0[1];
    float d1x = P2[0] - P1[0], d1z = P2[1] - P1[1];
    float d2x = P3[0] - P2[0], d2z = P3[1] - P2[1];
    // The fourth root of a squared length is the square root of the distance, the centripetal knot
    // spacing.
    float t0 = sqrtf(sqrtf(d0x * d0x + d0z * d0z));
    float t1 = sqrtf(sqrtf(d1x * d1x + d1z * d1z));
    float t2 = sqrtf(sqrtf(d2x * d2x + d2z * d2z));
    // Coincident points would give zero knot spacing and divide by zero in the tangents; fallbacks
    // of 1 or t1 keep them finite.
    if (t1 < 0.0001f) t1 = 1.0f;
    if (t0 < 0.0001f) t0 = t1;
    if (t2 < 0.0001f) t2 = t1;
    float m1[2], m2[2], r[2];
    for (int a = 0; a < 2; a++) {
        // Tangents at P1 and P2 for the non-uniform knots, scaled by t1 to the segment's 0..1
        // parameter.
        m1[a] = ((P1[a] - P0[a]) / t0 - (P2[a] - P0[a]) / (t0 + t1) + (P2[a] - P1[a]) / t1) * t1;
        m2[a] = ((P2[a] - P1[a]) / t1 - (P3[a] - P1[a]) / (t1 + t2) + (P3[a] - P2[a]) / t2) * t1;
    }
    float s2 = s * s, s3 = s2 * s;
    for (int a = 0; a < 2; a++) {
        float c2 = 3.0f * (P2[a] - P1[a]) - 2.0f * m1[a] - m2[a];
        float c3 = 2.0f * (P1[a] - P2[a]) + m1[a] + m2[a];
        // Cubic Hermite form: s = 0 gives P1 and s = 1 gives P1 + m1 + c2 + c3 = P2, so segments
        // join exactly.
        r[a] = P1[a] + m1[a] * s + c2 * s2 + c3 * s3;
    }
    *ox = r[0];
    *oz = r[1];
}

void build_paths(World *w) {
    // Cumulative chord length at 201 evenly spaced parameters, used to invert arc length back to
    // t.
    float len[201];
    for (int road = 0; road < WORLD_N_ROADS; road++) {
        const RoadDef *rd = &PATHS[road];
        // path_start[0] is zero from world_build's memset; every road writes path_start[road + 1],
        // so roads are stored back to back.
        int first = w->path_start[road];  // 0 for the first road, else the previous total

        float px, pz;
        cr_point(rd->p, rd->n, 0.0f, &px, &pz);
        len[0] = 0.0f;
        for (int j = 1; j <= 200; j++) {
            float x, z;
            cr_point(rd->p, rd->n, (float)j / 200.0f, &x, &z);
            float dx = x - px, dz = z - pz;
            len[j] = len[j - 1] + sqrtf(dx * dx + dz * dz);
            px = x;
            pz = z;
        }
        float L = len[200];
        // Splits the road into N equal arcs of at most 0.7 m: L = 10 gives N = 15, points 0.667 m
        // apart, N + 1 points in all.
        int N = (int)ceilf(L / 0.7f);
        int count = first;
        int j = 0;
        for (int k = 0; k <= N; k++) {
            // Targets grow with k, so j only moves forward across the whole loop.
            float target = N > 0 ? (float)k * L / (float)N : 0.0f;
            while (j < 199 && len[j + 1] < target) j++;
            float span = len[j + 1] - len[j];
            // Linear inverse within one sample interval gives the parameter at the target arc
            // length.
            float f = span > 0.0f ? (target - len[j]) / span : 0.0f;
            f = clampf(f, 0.0f, 1.0f);
            float t = ((float)j + f) / 200.0f;
            float x, z;
            cr_point(rd->p, rd->n, t, &x, &z);
            // Half width is 0.7 plus 0.35 times the noise at the point; both end points are
            // narrowed by 0.3.
            float hw = noise_value(x * 0.4f, z * 0.4f) * 0.35f + 0.7f;
            if (k == 0 || k == N) hw -= 0.3f;
            // Points past WORLD_MAX_PATH_PTS are dropped and count stops, so path_start still
            // records what was stored.
            if (count < WORLD_MAX_PATH_PTS) {
                w->path_pts[count].x = x;
                w->path_pts[count].z = z;
                w->path_pts[count].w = hw;
                count++;
            }
        }
        w->path_start[road + 1] = count;
    }
    w->n_paths = WORLD_N_ROADS;
}

void place_building(World *w, uint8_t style, float x, float z, float yaw) {
    if (w->n_buildings >= WORLD_MAX_BUILDINGS) return;
    const BuildingStyle *bs = &BUILDING_STYLES[style];
    // Footprint half extents with a 0.35 m margin around the walls.
    float hx = bs->width * 0.5f + 0.35f, hz = bs->depth * 0.5f + 0.35f;
    // The building sits on the lowest ground under its center and four corners, 0.08 m above it.
    float lo = ground_y(x, z);
    for (int c = 0; c < 4; c++) {
        // Bits of c pick the corner: c = 0 is (-hx, -hz), 1 is (+hx, -hz), 2 is (-hx, +hz), 3 is
        // (+hx, +hz).
        float lx = (c & 1) ? hx : -hx, lz = (c & 2) ? hz : -hz;
        float wx, wz;
        world_to(x, z, yaw, lx, lz, &wx, &wz);
        float g = ground_y(wx, wz);
        if (g < lo) lo = g;
    }
    Building *b = &w->buildings[w->n_buildings++];
    memset(b, 0, sizeof *b);
    b->style = style;
    b->x = x;
    b->z = z;
    b->yaw = yaw;
    b->y = lo + 0.08f;
    // The door point lies 1.3 m beyond the local +z face and becomes a spot.
    world_to(x, z, yaw, 0.0f, hz + 1.3f, &b->door_x, &b->door_z);
    add_spot(w, b->door_x, b->door_z);
    if (bs->chimney) {
        b->chimney = 1;
        // Chimney stands at a quarter of width and depth toward local +x and -z, its height above
        // the walls set by roof_h.
        world_to(x, z, yaw, 0.25f * bs->width, -0.25f * bs->depth, &b->chimney_x, &b->chimney_z);
        b->chimney_y = b->y + bs->wall_h + 0.55f * bs->roof_h + 1.7f;
    }
    // Collision box is 0.1 m inside the margin footprint, 6 m tall.
    Obb o = obb_make(x, z, hx - 0.1f, hz - 0.1f, yaw);
    add_box(w, &o, 6.0f);
}

// One fence box along the piece from local point a to local point b of a
// frame at (ox, oz) turned by yaw; ext lengthens each end.
void fence_piece(World *w, float ox, float oz, float yaw, const float a[2], const float b[2],
                 float ext) {
    // A box along the segment, half thickness 0.12 m, half length extended by ext at each end so
    // adjoining pieces overlap at corners.
    float dx = b[0] - a[0], dz = b[1] - a[1];
    float len = sqrtf(dx * dx + dz * dz);
    float mx = (a[0] + b[0]) * 0.5f, mz = (a[1] + b[1]) * 0.5f;
    float cx, cz;
    world_to(ox, oz, yaw, mx, mz, &cx, &cz);
    // Subtracting the segment's local angle from the frame yaw turns the box so its long axis
    // follows the segment in the world.
    Obb o = obb_make(cx, cz, len * 0.5f + ext, 0.12f, yaw - dm_atan2f(dz, dx));
    add_box(w, &o, 1.2f);
}

void build_village(World *w) {
    for (int i = 0; i < 10; i++) place_building(w, HOUSES[i].style, HOUSES[i].x, HOUSES[i].z, HOUSES[i].yaw);

    // The table and its two benches (barrels) by the well road.
    Obb table = obb_cs(-5, 8, 1.75f, 0.85f, -0.14943816f, 0.9887711f);
    add_box(w, &table, 2.7f);
    for (int i = 0; i < 2; i++) {
        // Same transform as world_to, using the table's stored c and s.
        float bx = table.cx + BAR[i][0] * table.c + BAR[i][1] * table.s;
        float bz = table.cz - BAR[i][0] * table.s + BAR[i][1] * table.c;
        add_cyl(w, bx, bz, 0.42f, 1.1f, -1);
    }
    w->spot_a.x = -3.1213350f;
    w->spot_a.z = 7.7160673f;
    add_spot(w, w->spot_a.x, w->spot_a.z);

    add_cyl(w, 6, -3, 1.25f, 1.1f, -1);
    add_spot(w, 7.8f, -2.5f);

    // The pen: an octagon of fence boxes with a gate gap in edge 2.
    for (int i = 0; i < 8; i++) {
        const GroundPt *p0 = &FIELD_OUTLINE[i], *p1 = &FIELD_OUTLINE[(i + 1) & 7];
        float a[2] = {p0->x, p0->z}, b[2] = {p1->x, p1->z};
        if (i != 2) {
            fence_piece(w, FIELD_X, FIELD_Z, FIELD_YAW, a, b, 0.08f);
            continue;
        }
        float dx = b[0] - a[0], dz = b[1] - a[1];
        float L = sqrtf(dx * dx + dz * dz);
        // Gap of 0.85 m each side of the edge's middle. Edge 2 runs (5, -2.7) to (5, 2.7), L =
        // 5.4, so pieces cover 0..0.343 and 0.657..1.
        float cut[2][2] = {{0.0f, 0.5f - 0.85f / L}, {0.5f + 0.85f / L, 1.0f}};
        for (int q = 0; q < 2; q++) {
            float f0 = cut[q][0], f1 = cut[q][1];
            // Pieces shorter than 1% of the edge are skipped.
            if ((f1 - f0) * L < 0.01f * L) continue;
            float pa[2] = {a[0] + dx * f0, a[1] + dz * f0};
            float pb[2] = {a[0] + dx * f1, a[1] + dz * f1};
            fence_piece(w, FIELD_X, FIELD_Z, FIELD_YAW, pa, pb, 0.08f);
        }
    }
    // The pen is also an area, so world_blocked_area keeps trees and thicket out of it.
    Obb pen = obb_make(FIELD_X, FIELD_Z, 5, 4, FIELD_YAW);
    add_area(w, &pen);

    // The fenced rectangle, no gate.
    for (int i = 0; i < 4; i++) {
        float a[2] = {YARD_CORNERS[i].x, YARD_CORNERS[i].z};
        float b[2] = {YARD_CORNERS[(i + 1) & 3].x, YARD_CORNERS[(i + 1) & 3].z};
        // No end extension for these four pieces.
        fence_piece(w, -16, -24, 0.0f, a, b, 0.0f);
    }
    Obb rect = obb_make(-16, -24, 5, 3.5f, 0.0f);
    add_area(w, &rect);
    add_spot(w, -9.8f, -23);

    for (int i = 0; i < 4; i++) {
        w->hay[i] = HAY[i];
        add_cyl(w, HAY[i].x, HAY[i].z, 0.75f, 1.5f, -1);
    }

    w->spot_d.x = -21;
    w->spot_d.z = -39;
    Obb stack = obb_make(-21, -39, 0.4f, 1.2f, 0.0f);
    add_box(w, &stack, 1.4f);
    w->spot_b.x = -1.8f;
    w->spot_b.z = -29;
    w->spot_b.yaw = 0.2f;
    w->spot_c.x = 7.2f;
    w->spot_c.z = -29.5f;
    w->spot_c.yaw = 0.9f;
    add_cyl(w, w->spot_b.x, w->spot_b.z, 0.55f, 0.9f, -1);
    add_cyl(w, w->spot_c.x, w->spot_c.z, 0.55f, 0.9f, -1);

    // Every 14th road point within 40 m of the origin (1600 = 40 squared) becomes a spot; needs
    // build_paths to have run.
    int total = w->path_start[w->n_paths];
    for (int i = 0; i < total; i += 14) {
        float x = w->path_pts[i].x, z = w->path_pts[i].z;
        if (x * x + z * z < 1600.0f) add_spot(w, x, z);
    }

    // The yard is only an area, with no solid, so it blocks placement but not walkers.
    w->yard = obb_cs(-12, -10, 4, 3, 0.98006660f, 0.19866933f);
    w->yard.rad = 5.0f;
    add_area(w, &w->yard);
}

// Linear scan over every stored road point; d2 is a squared distance.
bool near_road_point(const World *w, float x, float z, float d2) {
    int total = w->path_start[w->n_paths];
    for (int i = 0; i < total; i++) {
        float dx = w->path_pts[i].x - x, dz = w->path_pts[i].z - z;
        if (dx * dx + dz * dz < d2) return true;
    }
    return false;
}

void try_tree(World *w, Rng *rng, float x, float z, bool with_trunk) {
    if (w->n_trees >= WORLD_MAX_TREES) return;
    // Trees stay out of a 7 m circle around (4, 30).
    float cx = x - 4.0f, cz = z - 30.0f;
    if (cx * cx + cz * cz < 49.0f) return;
    if (world_blocked_area(w, x, z, 2.4f)) return;
    if (near_road_point(w, x, z, 4.0f)) return;
    for (int i = 0; i < w->n_trees; i++) {
        float dx = w->trees[i].x - x, dz = w->trees[i].z - z;
        // The bound is the float square of 2.6: trees stay at least about 2.6 m apart.
        if (dx * dx + dz * dz < 6.7599993f) return;
    }
    int idx = w->n_trees++;
    Tree *t = &w->trees[idx];
    memset(t, 0, sizeof *t);
    t->x = x;
    t->z = z;
    // Rejected candidates return before any draw here, so only accepted trees consume random
    // numbers; reordering these draws changes every later tree.
    t->kind = rng_chance(rng, 0.25f) ? 3 : (uint8_t)rng_int(rng, 3);
    t->y = ground_y(x, z) - 0.1f;
    t->yaw = rng_float(rng) * TAU_F;
    t->scale = rng_range(rng, 0.85f, 1.3f);
    t->trunk = -1;
    if (with_trunk && w->n_solids < WORLD_MAX_SOLIDS) {
        // trunk records the solid index of the trunk; its owner is the tree index so a gone array
        // can drop it.
        t->trunk = (int16_t)w->n_solids;
        add_cyl(w, x, z, 0.4f, 7.0f, idx);
    }
}

void build_forest(World *w) {
    Rng rng;
    // Seeded from the world seed alone, so the same seed gives the same forest.
    rng_seed(&rng, (int32_t)w->seed);

    int added = 0;
    for (int a = 0; a < 9000 && added < 1350; a++) {
        // r squared uniform in 676..24025 spreads candidates evenly by area over radii 26..155 m.
        float r2 = 23349.0f * rng_float(&rng) + 676.0f;
        float r = sqrtf(r2);
        float th = rng_float(&rng) * TAU_F;
        float f = rng_float(&rng);
        // Density is 0.05 inside 38 m and rises by smoothstep to 1.0 at 60 m.
        float dens = r < 38.0f ? 0.05f : smooth01(fminf((r - 38.0f) / 22.0f, 1.0f)) * 0.95f + 0.05f;
        if (f <= dens) {
            int before = w->n_trees;
            float st, ct;
            dm_sincosf(th, &st, &ct);
            try_tree(w, &rng, r * ct, r * st, true);
            // added counts accepted trees only; the loop stops at 1350 trees or 9000 candidates.
            added += w->n_trees - before;
        }
    }
    // Outer ring of radii 155..245 m, gated by low-frequency noise, with no trunk solids.
    for (int a = 0; a < 3000; a++) {
        float r2 = 36000.0f * rng_float(&rng) + 24025.0f;
        float r = sqrtf(r2);
        float th = rng_float(&rng) * TAU_F;
        float st, ct;
        dm_sincosf(th, &st, &ct);
        float x = r * ct, z = r * st;
        if (noise_value(x * 0.03f, z * 0.03f) >= 0.35f) try_tree(w, &rng, x, z, false);
    }
}

void build_thicket(World *w) {
    // 50 by 50 cells of 6 m covering -150..150 on both axes.
    uint16_t cells[50][50];  // trees per 6 m cell
    memset(cells, 0, sizeof cells);
    for (int i = 0; i < w->n_trees; i++) {
        float cxf = floorf((w->trees[i].x + 150.0f) / 6.0f);
        float czf = floorf((w->trees[i].z + 150.0f) / 6.0f);
        if (cxf < 0.0f || cxf >= 50.0f || czf < 0.0f || czf >= 50.0f) continue;
        cells[(int)czf][(int)cxf]++;
    }
    for (int k = 0; k < THICKET_N; k++) {
        for (int l = 0; l < THICKET_N; l++) {
            float x = (float)(l * 2 - 150), z = (float)(k * 2 - 150);
            uint8_t *out = &w->thicket[k * THICKET_N + l];
            *out = 0;
            float d = sqrtf(x * x + z * z);
            // Thicket only grows in the ring 18..140 m from the origin.
            if (!(d > 18.0f && d < 140.0f)) continue;
            // Noise between 0.54 and 0.68 maps to 0..1, then smoothstep.
            float t = smooth01(clampf((noise_fbm(x * 0.03f + 130.0f, z * 0.03f - 60.0f) - 0.54f) /
                                          THICKET_SPAN,
                                      0.0f, 1.0f));
            int cx = (int)floorf((x + 150.0f) / 6.0f), cz = (int)floorf((z + 150.0f) / 6.0f);
            int n = 0;
            for (int a = cz - 1; a <= cz + 1; a++)
                for (int b = cx - 1; b <= cx + 1; b++)
                    if (a >= 0 && a < 50 && b >= 0 && b < 50) n += cells[a][b];
            // Trees in the 3 by 3 cells around the point thin the thicket: 5 or fewer leave it, 12
            // or more remove it (M = (12 - 5) / 7 = 1).
            float M = (float)(n - 5) / 7.0f;
            if (M >= 0.0f) t = t * (1.0f - smooth01(fminf(M, 1.0f)));
            if (!(t > 0.0f)) continue;
            float ex = x - 4.0f, ez = z - 30.0f;
            // Keeps a 9 m circle around (4, 30) clear.
            if (ex * ex + ez * ez < 81.0f) continue;
            // The bound is the float square of 1.8 m of road clearance.
            if (near_road_point(w, x, z, 3.2399998f)) continue;
            if (world_blocked_area(w, x, z, 2.0f)) continue;
            *out = (uint8_t)floorf(t * 255.0f + 0.5f);
        }
    }
}

}  // namespace

// Idempotent; later calls return at once.
void terrain_init(void) {
    if (terrain_ready) return;
    for (int i = 0; i < HGT_N; i++) {
        for (int j = 0; j < HGT_N; j++) {
            float x = (float)(j * 4 - 260), z = (float)(i * 4 - 260);
            // The distance is taken in double, then rounded to float.
            float d = (float)sqrt((double)x * (double)x + (double)z * (double)z);
            float e = noise_fbm(x * 0.013f + 7.0f, z * 0.013f + 3.0f);
            float f = noise_fbm(20.0f + x * 0.045f, z * 0.045f + 40.0f);
            // g ramps from 0 at 40 m to 1 at 100 m, flattening the middle; m ramps over 160..250 m
            // to raise the outer rim.
            float g = smooth01(clampf((d - 40.0f) / 60.0f, 0.0f, 1.0f));
            float h = (e - 0.45f) * 30.0f;
            float l = f - 0.5f;
            float a = (3.5f * g + 0.5f) * l + g * h;
            float m = smooth01(clampf((d - 160.0f) / 90.0f, 0.0f, 1.0f));
            HGT[i][j] = (e * 30.0f + 18.0f) * m + a;
        }
    }
    terrain_ready = true;
}

// Out-of-range indices clamp to the edge nodes.
float terrain_height_at(int col, int row) {
    if (!terrain_ready) terrain_init();
    if (col < 0) col = 0;
    if (col > HGT_N - 1) col = HGT_N - 1;
    if (row < 0) row = 0;
    if (row > HGT_N - 1) row = HGT_N - 1;
    return HGT[row][col];
}

float ground_y(float x, float z) {
    if (!terrain_ready) terrain_init();
    // Grid coordinates; clamping u and v below 130 keeps i + 1 and j + 1 at most 130.
    float u = (x + 260.0f) * 0.25f, v = (z + 260.0f) * 0.25f;
    // Written so that NaN lands on the first node instead of indexing wild.
    if (!(u > 0.0f)) u = 0.0f;
    if (!(u < 129.9999f)) u = 129.9999f;
    if (!(v > 0.0f)) v = 0.0f;
    if (!(v < 129.9999f)) v = 129.9999f;
    float fi = floorf(v), fj = floorf(u);
    int i = (int)fi, j = (int)fj;
    float fu = u - fj, fv = v - fi;
    float h00 = HGT[i][j], h10 = HGT[i][j + 1], h01 = HGT[i + 1][j], h11 = HGT[i + 1][j + 1];
    // Each cell is two triangles split on fu + fv = 1; fu = fv = 0.25 uses the h00, h10, h01
    // plane.
    if (fu + fv <= 1.0f) return h00 + (h10 - h00) * fu + (h01 - h00) * fv;
    return h11 + (h01 - h11) * (1.0f - fu) + (h10 - h11) * (1.0f - fv);
}

void world_to(float ox, float oz, float yaw, float lx, float lz, float *wx, float *wz) {
    float s, c;
    // Local +x maps to (c, -s) in world and local +z to (s, c).
    dm_sincosf(yaw, &s, &c);
    *wx = ox + (lx * c + lz * s);
    *wz = oz + (-lx * s + lz * c);
}

Obb obb_make(float cx, float cz, float hx, float hz, float yaw) {
    float s, c;
    dm_sincosf(yaw, &s, &c);
    return obb_cs(cx, cz, hx, hz, c, s);
}

bool obb_contains(const Obb *o, float x, float z, float margin) {
    float dx = x - o->cx, dz = z - o->cz;
    // Inverse of the obb_cs rotation, taking the offset into the box frame.
    float lx = o->c * dx - o->s * dz;
    float lz = dx * o->s + dz * o->c;
    // Strict bounds, with margin enlarging both half extents.
    return fabsf(lx) < o->hx + margin && fabsf(lz) < o->hz + margin;
}

void world_build(World *w, uint32_t seed) {
    terrain_init();
    // Zeroing resets every count and path_start[0]. The order matters: the village uses road
    // points, the forest tests village areas and roads, and the thicket counts trees.
    memset(w, 0, sizeof *w);
    w->seed = seed;
    build_paths(w);
    build_village(w);
    build_forest(w);
    build_thicket(w);
}

float world_thicket(const World *w, float x, float z) {
    float a = (x + 150.0f) * 0.5f, b = (z + 150.0f) * 0.5f;
    // Outside the 2 m grid, and for NaN, there is no thicket.
    if (!(a >= 0.0f && a < 150.0f && b >= 0.0f && b < 150.0f)) return 0.0f;
    float fa = floorf(a), fb = floorf(b);
    int l = (int)fa, k = (int)fb;
    float ta = a - fa, tb = b - fb;
    const uint8_t *g = w->thicket;
    float v00 = g[k * THICKET_N + l], v10 = g[k * THICKET_N + l + 1];
    float v01 = g[(k + 1) * THICKET_N + l], v11 = g[(k + 1) * THICKET_N + l + 1];
    float top = v00 + (v10 - v00) * ta;
    float bot = v01 + (v11 - v01) * ta;
    // Bilinear blend of the four samples, scaled from 0..255 to 0..1.
    return (top + (bot - top) * tb) / 255.0f;
}

bool world_near_path(const World *w, float x, float z, float dist) {
    return near_road_point(w, x, z, dist * dist);
}

bool world_blocked_area(const World *w, float x, float z, float margin) {
    // Only box solids block; cylinders such as trunks and barrels do not.
    for (int i = 0; i < w->n_solids; i++)
        if (w->solids[i].box && obb_contains(&w->solids[i].obb, x, z, margin)) return true;
    for (int i = 0; i < w->n_areas; i++)
        if (obb_contains(&w->areas[i], x, z, margin)) return true;
    return false;
}

const GroundPt *field_outline(void) { return FIELD_OUTLINE; }

bool field_route(float x0, float z0, float x1, float z1, float *wx, float *wz) {
    // Pen-local coordinates: the constants are the cosine and sine of FIELD_YAW 0.1 about the pen
    // center (-20, 4), matching obb_contains.
    float lx0 = (x0 + 20.0f) * 0.9950042f - (z0 - 4.0f) * 0.09983342f;
    float lz0 = (x0 + 20.0f) * 0.09983342f + (z0 - 4.0f) * 0.9950042f;
    float lx1 = (x1 + 20.0f) * 0.9950042f - (z1 - 4.0f) * 0.09983342f;
    float lz1 = (x1 + 20.0f) * 0.09983342f + (z1 - 4.0f) * 0.9950042f;
    bool in0 = fabsf(lx0) < 5.0f && fabsf(lz0) < 4.0f;
    bool in1 = fabsf(lx1) < 5.0f && fabsf(lz1) < 4.0f;
    bool gate0 = fabsf(lz0) < 0.55f && fabsf(lx0 - 5.0f) < 1.0f;
    // A waypoint is given only when exactly one end is inside the pen and the start is not at the
    // gate: the point inside the gate (local x about 4.1) when leaving, the one outside (about
    // 5.85) when entering.
    if (in0) {
        if (in1 || gate0) return false;
        *wx = -15.920483f;
        *wz = 3.5906830f;
        return true;
    }
    if (!in1 || gate0) return false;
    *wx = -14.129475f;
    *wz = 3.4109828f;
    return true;
}

// Collision.

namespace {

inline bool solid_skipped(const CollideView *v, const Solid *s) {
    // Only owned solids can be skipped, and only when the view supplies a gone array.
    return v->gone && s->owner >= 0 && v->gone[s->owner];
}

// Obstacles placed by players arrive over the network. One holding NaN or
// infinities (a broken record) must push nothing rather than spread NaN into
// the walker: the early-out tests are written negated so NaN fails them, and
// a push whose result is not finite is dropped.

void push_circle(float cx, float cz, float rc, float *x, float *z, float R) {
    float L = rc + R;
    float dx = *x - cx, dz = *z - cz;
    // Cheap square reject before the distance.
    if (!(fabsf(dx) <= L && fabsf(dz) <= L)) return;
    float d2 = dx * dx + dz * dz;
    // A point exactly at the center stays put, as no direction is defined.
    if (d2 < L * L && d2 > 1e-8f) {
        float d = sqrtf(d2);
        // Scaling the offset to length L puts the walker on the circle: center 0, L = 1, walker at
        // (0.5, 0) moves to (1, 0).
        float k = L / d;
        float nx = cx + dx * k, nz = cz + dz * k;
        if (!(std::isfinite(nx) && std::isfinite(nz))) return;
        *x = nx;
        *z = nz;
    }
}

void push_capsule(const Capsule *c, float *x, float *z, float R) {
    float dx = c->x1 - c->x0, dz = c->z1 - c->z0;
    float len2 = dx * dx + dz * dz;
    float u = 0.0f;
    // Projection onto the segment, clamped to its ends; a zero-length capsule acts as a circle at
    // (x0, z0).
    if (len2 > 0.0f) u = clampf(((*x - c->x0) * dx + (*z - c->z0) * dz) / len2, 0.0f, 1.0f);
    float px = c->x0 + dx * u, pz = c->z0 + dz * u;
    float ox = *x - px, oz = *z - pz;
    double d = sqrt((double)ox * ox + (double)oz * oz);
    float L = c->r + R;
    if (!(d < (double)L)) return;
    // On the axis itself the walker is moved along +x by L.
    if (d <= 0.000001) {
        if (std::isfinite(*x + L)) *x += L;
        return;
    }
    double k = (double)L / d;
    float nx = (float)((double)px + (double)ox * k), nz = (float)((double)pz + (double)oz * k);
    if (!(std::isfinite(nx) && std::isfinite(nz))) return;
    *x = nx;
    *z = nz;
}

inline float sign1(float v) { return v < 0.0f ? -1.0f : 1.0f; }

void push_solid(const Solid *s, const float *prev, float *x, float *z, float R) {
    if (s->box)
        push_obb_from(x, z, R, &s->obb, prev);
    else
        push_circle(s->x, s->z, s->r, x, z, R);
}

// The first test of push_obb_from and of the circle rule, done in the loop
// over all solids so the far ones cost only a few instructions.
inline bool solid_out_of_reach(const Solid *s, float x, float z, float R) {
    // Box and circle reach tests share one form: the center plus rad or r.
    float cx = s->box ? s->obb.cx : s->x, cz = s->box ? s->obb.cz : s->z;
    float ext = (s->box ? s->obb.rad : s->r) + R;
    return !(fabsf(x - cx) <= ext && fabsf(z - cz) <= ext);
}

}  // namespace

void push_obb_from(float *x, float *z, float R, const Obb *o, const float *prev) {
    float dx = *x - o->cx, dz = *z - o->cz;
    if (!(fabsf(dx) <= o->rad + R && fabsf(dz) <= o->rad + R)) return;
    float lx = o->c * dx - o->s * dz;
    float lz = dx * o->s + dz * o->c;
    // ex and ez are the offset from the nearest box point, both zero when the center is inside.
    float ex = lx - clampf(lx, -o->hx, o->hx);
    float ez = lz - clampf(lz, -o->hz, o->hz);
    float q = ex * ex + ez * ez;
    if (!(q < R * R)) return;
    // Outside the box but within R: move out to exactly R from the nearest point.
    if (q > 1e-8f) {
        float sq = sqrtf(q);
        float k = (R - sq) / sq;
        lx += ex * k;
        lz += ez * k;
    } else if (prev) {
        float pdx = prev[0] - o->cx, pdz = prev[1] - o->cz;
        float pu = o->c * pdx - o->s * pdz;
        float pv = pdx * o->s + pdz * o->c;
        if (fabsf(pu) - o->hx > fabsf(pv) - o->hz)
            lx = sign1(pu) * (o->hx + R);
        else
            lz = sign1(pv) * (o->hz + R);
    } else {
        // Without a previous position, exit across the nearer face: more room to the z face than
        // to the x face means leaving in x.
        if (o->hz - fabsf(lz) > o->hx - fabsf(lx))
            lx = sign1(lx) * (o->hx + R);
        else
            lz = sign1(lz) * (o->hz + R);
    }
    // Back to world, the inverse of the rotation above.
    float nx = o->c * lx + o->cx + o->s * lz;
    float nz = o->cz - lx * o->s + lz * o->c;
    if (!(std::isfinite(nx) && std::isfinite(nz))) return;
    *x = nx;
    *z = nz;
}

void world_push_out(const Solid *s, float *x, float *z, float R) { push_solid(s, nullptr, x, z, R); }

// Capsules, then world solids, then extras; each push sees the position moved by earlier ones, so
// the order changes the result.
void world_resolve_from(const CollideView *v, const float *prev, float *x, float *z, float R) {
    if (!v) return;
    if (v->caps)
        for (int i = 0; i < v->n_caps; i++) push_capsule(&v->caps[i], x, z, R);
    if (v->world) {
        const World *w = v->world;
        for (int i = 0; i < w->n_solids; i++) {
            const Solid *s = &w->solids[i];
            // Reach is tested against the current position, already moved by earlier pushes.
            if (solid_out_of_reach(s, *x, *z, R) || solid_skipped(v, s)) continue;
            push_solid(s, prev, x, z, R);
        }
    }
    if (v->extra)
        for (int i = 0; i < v->n_extra; i++) push_solid(&v->extra[i], prev, x, z, R);
}

void world_resolve(const CollideView *v, float *x, float *z, float R) {
    world_resolve_from(v, nullptr, x, z, R);
}

namespace {

// A top of 0 means a default: 3 m for boxes, 2 m for cylinders, measured from the ground under the
// point or the cylinder center.
int missile_vs(const Solid *s, float x, float y, float z) {
    if (s->box) {
        float top = s->top == 0.0f ? 3.0f : s->top;
        if (obb_contains(&s->obb, x, z, 0.0f) && y - ground_y(x, z) < top) return MISSILE_BOX;
        return MISSILE_NONE;
    }
    float top = s->top == 0.0f ? 2.0f : s->top;
    float dx = x - s->x, dz = z - s->z;
    // 0.03 m of slack widens the cylinder for missiles.
    if (sqrtf(dx * dx + dz * dz) < s->r + 0.03f && y - ground_y(s->x, s->z) < top)
        return MISSILE_CYLINDER;
    return MISSILE_NONE;
}

}  // namespace

// Returns the first solid hit in order; extras are not filtered by gone and capsules are not
// tested.
int world_missile_hit(const CollideView *v, float x, float y, float z) {
    if (!v) return MISSILE_NONE;
    if (v->world) {
        const World *w = v->world;
        for (int i = 0; i < w->n_solids; i++) {
            const Solid *s = &w->solids[i];
            if (solid_skipped(v, s)) continue;
            int r = missile_vs(s, x, y, z);
            if (r) return r;
        }
    }
    if (v->extra)
        for (int i = 0; i < v->n_extra; i++) {
            int r = missile_vs(&v->extra[i], x, y, z);
            if (r) return r;
        }
    return MISSILE_NONE;
}
