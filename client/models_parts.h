// The per-group model builders that models_build and models_tools call, in
// their fixed order. Internal to the model set: only the models_*.cpp files
// include this. Every builder draws its randomness from g_vis in the order
// its group defines, so the set comes out identical on every machine.
#pragma once
#include "client/geo.h"
#include "client/models.h"
#include "rules/rng.h"
#include "rules/vmath.h"

struct World;

// Short forms the builders share: draws from the cosmetic stream and the
// constants they place parts with.
inline constexpr float TAU = 6.2831855f;
inline float rr(float lo, float hi) { return rng_range(&g_vis, lo, hi); }
inline float rf(void) { return rng_float(&g_vis); }
inline int ri(int n) { return rng_int(&g_vis, n); }
inline Vector3 one(void) { return v3(1, 1, 1); }
inline Vector3 zero(void) { return v3(0, 0, 0); }

// ---- Terrain, village, camp and sky (models_land.cpp) ----

// The ground of the whole world (reads the terrain heights of the layout).
Mesh build_terrain(void);
// The path ribbons of the layout. (Named apart from the world layout's own
// path and village builders.)
Mesh models_paths(const World *world);
// All buildings and props appended to the two Geos (opaque, glass); also
// fills M.firewood_at.
void models_village(const World *world, Geo *opaque, Geo *glass);
// Pieces, counts and the finished M.structures[0], [1], [2].
void build_fire(void);   // M.fire_parts, M.fire_extra, M.structures[0]
void build_tent(void);   // M.tent_parts, M.tent_n, M.structures[1]
void build_bench(void);  // M.bench_parts, M.bench_n, M.structures[2]
Mesh far_hill_mesh(void);
// The 12 clouds into M.clouds and their placements into M.cloud_at.
void build_clouds(void);

// ---- Tools, weapons, carried items and animals (models_gear.cpp) ----

// Hoe, arrow and knife into M.tools, and the eleven M.hand_items.
void build_tools(void);
Mesh axe_iron_mesh(void);
Mesh axe_flint_mesh(void);
Mesh spear_stone_mesh(void);
Mesh hammer_stone_mesh(void);
// Bow parts as Geos; the caller turns each into a mesh and merges copies
// of all three with the string into the whole bow.
Geo bow_grip_geo(void);
Geo bow_limb(void);        // upper limb, with the string nock
Geo bow_limb_lower(void);
// Appends the bow string to the whole bow's Geo.
void bow_string(Geo *whole);
Mesh hare_mesh(void);
Mesh sheep_body_mesh(void);
Mesh sheep_head_mesh(void);
Mesh sheep_leg_mesh(void);

// ---- Ground cover and gatherables (models_cover.cpp) ----

// The ten M.cover models in their table order.
void build_cover(void);
// M.gather in kind order (3 stick piles, 4 stones, 3 hemp plants, 2 bolete
// groups, 2 chanterelle clusters, 2 fly agarics) and M.gather_n.
void build_gather(void);
