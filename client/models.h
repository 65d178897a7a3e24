// The model set: every generated mesh the scene draws (except the
// characters' bodies), built once at start-up into the global record M.
#pragma once
#include <cstdint>
#include "platform/types.h"
#include "platform/mesh.h"
#include "client/geo.h"

struct World;
struct Content;

// Trunk centre line and thickness of one tree species, for axe cuts.
struct BoleProfile {
    int32_t n;    // rings used, at most 8
    float y[8];   // ring heights, ascending
    float r[8];   // mean radius at each ring
    float cx[8];  // trunk centre offset at each ring
    float cz[8];
};

enum {
    TREE_SPECIES = 4,
    TREE_VARIANTS = 3, // 0 full with roots, 1 reduced, 2 full without roots
    COVER_MODELS = 10,
    GATHER_KINDS = 6,
    GATHER_VARIANTS = 4,
    CLOUD_COUNT = 12,
    FIRE_PARTS = 15,
    FIRE_EXTRA = 5,
    TENT_PARTS_MAX = 40,
    BENCH_PARTS_MAX = 16,
    TOOL_COUNT = 11,
    HAND_ITEM_COUNT = 11,
    FIREWOOD_STACK = 60,
};

// Indices into M.tools.
enum {
    TOOL_FLINT_AXE = 0,
    TOOL_IRON_AXE = 1,
    TOOL_HOE = 2,
    TOOL_STONE_SPEAR = 3,
    TOOL_BOW_GRIP = 4,
    TOOL_BOW_UPPER = 5,
    TOOL_BOW_LOWER = 6,
    TOOL_BOW = 7,
    TOOL_ARROW = 8,
    TOOL_STONE_HAMMER = 9,
    TOOL_KNIFE = 10,
};

// Gatherable model kinds (first index of M.gather).
enum {
    GATHER_STICKS = 0,
    GATHER_STONE = 1,
    GATHER_HEMP = 2,
    GATHER_BOLETE = 3,
    GATHER_CHANTERELLE = 4,
    GATHER_AMANITA = 5,
};

struct ModelSet {
    Mesh terrain;
    Mesh paths;
    Mesh village;
    Mesh village_glass;
    Mesh far_hill;
    Mesh clouds[CLOUD_COUNT];
    Matrix cloud_at[CLOUD_COUNT];
    Mesh tree_models[TREE_VARIANTS][TREE_SPECIES]; // [variant][species]
    Mesh stump;
    Mesh log;
    Mesh firewood;
    BoleProfile bole[TREE_SPECIES];
    Mesh cover[COVER_MODELS];
    Mesh gather[GATHER_KINDS][GATHER_VARIANTS];    // [kind][variant]
    int32_t gather_n[GATHER_KINDS];
    Mesh fire_parts[FIRE_PARTS];
    Mesh fire_extra[FIRE_EXTRA];
    Mesh chips[3];                                 // chip, leaf, unit cube
    Mesh tent_parts[TENT_PARTS_MAX];
    int32_t tent_n;
    Mesh bench_parts[BENCH_PARTS_MAX];
    int32_t bench_n;
    Mesh structures[3];                            // campfire, tent, bench
    Mesh tools[TOOL_COUNT];
    Mesh hand_items[HAND_ITEM_COUNT];
    Mesh hare;
    Mesh sheep_body;
    Mesh sheep_head;
    Mesh sheep_leg;
    Mesh unit_box;
    Mesh ring;
    Mesh disc;
    Mesh disc2;
    Matrix firewood_at[FIREWOOD_STACK];
};

extern ModelSet M;

// Fills all of M. The set does not depend on the world seed beyond the
// layout it is given, and is built once per process: later calls return at
// once (the first set stays; it is never unloaded).
void models_build(const World *world);
// Rebuild only the tool models / the trees, log and particle shapes. The
// meshes they replace are unloaded first.
void models_tools(void);
void models_trees(void);

// Gatherable model kind 0-5 of catalogue entry i.
int gather_model_of(const Content *content, int i);
// 1 and the trunk centre offset and radius at height y of a species, or 0
// outside its trunk (outputs then untouched).
int bole_at_height(int species, float y, float *cx, float *cz, float *r);

// ---- Trees, stumps and wood ----

// The three variants of one species into M.tree_models and its profile
// into M.bole.
void tree_set(int species);
// One broadleaf tree; writes the species' trunk profile to a file-level
// profile (see tree_last_profile).
Mesh broadleaf_mesh(int species, bool reduced, bool roots);
// The conifer, same contract as broadleaf_mesh.
Mesh conifer_mesh(bool reduced, bool roots);
const BoleProfile *tree_last_profile(void);
// Seeds the tree stream as tree_set does before each variant.
void tree_stream_seed(uint32_t seed);
// A tapered prism between two points (nothing when closer than 0.0001).
void limb(Geo *g, Vector3 from, Vector3 to, float r0, float r1, int sides, Vector3 colour, float jitter);
// Recolours every triangle from vertex `first` on as foliage.
void shade_leaves(Geo *g, int first, float h, float jitter);
Mesh stump_mesh(void);
Mesh firewood_mesh(void);
void build_log(void);
void build_chips(void);

// ---- Utility meshes ----

Mesh unit_box_mesh(void);
Mesh ring_mesh(void);
Geo disc_geo(void);

// Unloads every mesh of M and zeroes it, so models_build builds again
// (tests and an orderly shutdown).
void models_free(void);

// Every Mesh slot of M in the record's order (for tools and tests); out
// must hold MODEL_MESH_SLOTS pointers. Returns the number written.
enum { MODEL_MESH_SLOTS = 178 };
int models_mesh_slots(Mesh **out);
// The member name of slot i as written in code ("terrain", "clouds[3]",
// "tree_models[1][2]"); 1, or 0 (empty text) past the last slot.
int models_slot_name(int slot, char *buf, int cap);
// 64-bit FNV-1a over a mesh's vertex count, positions, normals and colours.
uint64_t models_mesh_hash(const Mesh *mesh);
// One hash of the whole set: every mesh slot in order plus the placements,
// trunk profiles and piece counts.
uint64_t models_set_hash(void);
