// Terrain, the fixed village and roads, the seeded forest and thickets, and
// collision of walking circles and flying missiles against the obstacles.
//
// Every party grows the same world from one 32-bit seed, so the whole
// module is bit-exact: float where the arithmetic is float, double only
// where stated, no platform trigonometry, and every record written into
// zeroed storage so padding bytes are zero and a World can be hashed whole.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
    WORLD_MAX_SOLIDS = 2048,
    WORLD_MAX_AREAS = 8,
    WORLD_MAX_PATH_PTS = 1024,
    WORLD_N_ROADS = 7,
    WORLD_MAX_SPOTS = 64,
    WORLD_MAX_BUILDINGS = 16,
    WORLD_MAX_TREES = 3200,
    HGT_N = 131,      // height grid nodes per side, 4 m apart from -260
    THICKET_N = 151,  // thicket grid nodes per side, 2 m apart from -150
};

// Oriented rectangle on the ground. c, s: cosine and sine of its yaw;
// rad: bounding radius, for early rejection.
struct Obb {
    float cx, cz;
    float hx, hz;
    float c, s;
    float rad;
};

// One obstacle: an oriented box (box = 1) or an upright cylinder (box = 0).
// top 0 means the default height (3 m for boxes, 2 m for cylinders).
// owner: index of the tree a trunk belongs to, -1 for none.
struct Solid {
    uint8_t box;
    float x, z;
    float r;
    Obb obb;
    float top;
    int16_t owner;
};

struct Building {
    uint8_t style;  // index into BUILDING_STYLES
    float x, z, yaw;
    float y;        // floor height
    float door_x, door_z;
    uint8_t chimney;
    float chimney_x, chimney_y, chimney_z;
};

struct Tree {
    float x, z;
    float y;  // ground height minus 0.1
    float yaw;
    float scale;
    uint8_t kind;   // 0-3
    int16_t trunk;  // index of its trunk solid, -1 without one
};

struct PathPt {
    float x, z;
    float w;  // half width
};

struct GroundPt {
    float x, z;
};

struct GroundPose {
    float x, z, yaw;
};

struct World {
    uint32_t seed;
    Solid solids[WORLD_MAX_SOLIDS];
    int32_t n_solids;
    Obb areas[WORLD_MAX_AREAS];  // fenced or reserved ground, nothing grows
    int32_t n_areas;
    Obb yard;                    // also the last entry of areas
    PathPt path_pts[WORLD_MAX_PATH_PTS];
    int32_t path_start[WORLD_N_ROADS + 1];  // first point of each road, then the total
    int32_t n_paths;
    GroundPt spots[WORLD_MAX_SPOTS];
    int32_t n_spots;
    Building buildings[WORLD_MAX_BUILDINGS];
    int32_t n_buildings;
    GroundPt spot_a;
    GroundPose hay[4];
    GroundPose spot_b, spot_c;
    GroundPt spot_d;
    Tree trees[WORLD_MAX_TREES];
    int32_t n_trees;
    uint8_t thicket[THICKET_N * THICKET_N];  // row-major by z, density 0-255
};

// The layout of these records is part of what peers and hashes rely on.
static_assert(sizeof(Obb) == 28 && offsetof(Obb, hx) == 8 && offsetof(Obb, c) == 16 &&
                  offsetof(Obb, rad) == 24,
              "Obb layout");
static_assert(sizeof(GroundPt) == 8 && sizeof(GroundPose) == 12, "ground point layout");
static_assert(sizeof(Solid) == 52 && offsetof(Solid, x) == 4 && offsetof(Solid, r) == 12 &&
                  offsetof(Solid, obb) == 16 && offsetof(Solid, top) == 44 &&
                  offsetof(Solid, owner) == 48,
              "Solid layout");
static_assert(sizeof(Building) == 44 && offsetof(Building, y) == 16 &&
                  offsetof(Building, chimney) == 28 && offsetof(Building, chimney_x) == 32,
              "Building layout");
static_assert(sizeof(Tree) == 24 && offsetof(Tree, scale) == 16 && offsetof(Tree, kind) == 20 &&
                  offsetof(Tree, trunk) == 22,
              "Tree layout");
static_assert(sizeof(PathPt) == 12, "PathPt layout");
static_assert(offsetof(World, solids) == 4 && offsetof(World, n_solids) == 106500 &&
                  offsetof(World, areas) == 106504 && offsetof(World, n_areas) == 106728 &&
                  offsetof(World, yard) == 106732 && offsetof(World, path_pts) == 106760 &&
                  offsetof(World, path_start) == 119048 && offsetof(World, n_paths) == 119080 &&
                  offsetof(World, spots) == 119084 && offsetof(World, n_spots) == 119596 &&
                  offsetof(World, buildings) == 119600 && offsetof(World, n_buildings) == 120304 &&
                  offsetof(World, spot_a) == 120308 && offsetof(World, hay) == 120316 &&
                  offsetof(World, spot_b) == 120364 && offsetof(World, spot_c) == 120376 &&
                  offsetof(World, spot_d) == 120388 && offsetof(World, trees) == 120396 &&
                  offsetof(World, n_trees) == 197196 && offsetof(World, thicket) == 197200 &&
                  sizeof(World) == 220004,
              "World layout");

struct BuildingStyle {
    float width, depth, wall_h, roof_h;
    uint8_t chimney, wide_door;
    int32_t roof_bands;  // per side
    const char *wall, *timber, *band_a, *band_b, *stone;  // band_b is also the ridge
};

extern const BuildingStyle BUILDING_STYLES[4];

// Process-wide height grid, row-major by z: HGT[i][j] is the height at
// x = 4j - 260, z = 4i - 260. Filled once by terrain_init.
extern float HGT[HGT_N][HGT_N];
extern bool terrain_ready;

void terrain_init(void);
float terrain_height_at(int col, int row);  // indices are clamped to the grid
float ground_y(float x, float z);

void world_build(World *w, uint32_t seed);
float world_thicket(const World *w, float x, float z);  // 0..1
bool world_near_path(const World *w, float x, float z, float dist);
bool world_blocked_area(const World *w, float x, float z, float margin);

// Local offset (lx, lz) of an object at (ox, oz) turned by yaw, in world x, z.
void world_to(float ox, float oz, float yaw, float lx, float lz, float *wx, float *wz);
Obb obb_make(float cx, float cz, float hx, float hz, float yaw);
bool obb_contains(const Obb *o, float x, float z, float margin);  // strictly inside

// The sheep pen: its eight corners in its own frame, and the gate waypoint
// a walker needs when the straight way from start to goal crosses its fence.
const GroundPt *field_outline(void);
bool field_route(float x0, float z0, float x1, float z1, float *wx, float *wz);

// Collision. Walkers are upright circles on the ground plane.

struct Capsule {  // a log lying on the ground
    float x0, z0, x1, z1, r;
};

// What movement bumps into. gone, when present, is indexed by a trunk
// solid's owner (the tree index) and must hold an entry for every tree of
// the world; nonzero means the tree no longer blocks.
struct CollideView {
    const World *world;
    const uint8_t *gone;
    const Solid *extra;  // structures placed by players
    int32_t n_extra;
    const Capsule *caps;
    int32_t n_caps;
};

// Pushes the circle (x, z, radius r) out of every obstacle in one pass:
// capsules, world solids, extra solids. prev_xz (two floats) is where the
// mover came from, or null; it decides which side a box is left through.
void world_resolve_from(const CollideView *v, const float *prev_xz, float *x, float *z, float r);
void world_resolve(const CollideView *v, float *x, float *z, float r);
void push_obb_from(float *x, float *z, float r, const Obb *o, const float *prev_xz);
void world_push_out(const Solid *s, float *x, float *z, float r);

enum { MISSILE_NONE = 0, MISSILE_CYLINDER = 1, MISSILE_BOX = 2 };
int world_missile_hit(const CollideView *v, float x, float y, float z);
