// The model set's entry points: the fixed build order that fixes how the
// cosmetic stream is consumed, the partial rebuilds and the gatherable
// lookup.
#include "client/models.h"

#include <cstring>
#include "client/models_parts.h"
#include "rules/content.h"
#include "rules/rng.h"

// The set does not depend on the world seed, so one build serves the whole
// process; building again on every reconnection would leak the last set.
static bool g_models_built;

static void replace(Mesh *slot, Mesh m) {
    UnloadMesh(slot);
    *slot = m;
}

// Grip, both limbs and the whole strung bow: the three parts are kept as
// they are and copies of them are merged with the string.
static void build_bow(void) {
    Geo grip = bow_grip_geo();
    Geo upper = bow_limb();
    Geo lower = bow_limb_lower();
    Geo whole = {};
    geo_append(&whole, &grip);
    geo_append(&whole, &upper);
    geo_append(&whole, &lower);
    bow_string(&whole);
    replace(&M.tools[TOOL_BOW_GRIP], geo_mesh(&grip));
    replace(&M.tools[TOOL_BOW_UPPER], geo_mesh(&upper));
    replace(&M.tools[TOOL_BOW_LOWER], geo_mesh(&lower));
    replace(&M.tools[TOOL_BOW], geo_mesh(&whole));
}

void models_build(const World *world) {
    if (g_models_built) return;
    g_models_built = true;
    memset(&M, 0, sizeof M);
    rng_seed(&g_vis, G_VIS_SEED);

    M.terrain = build_terrain();
    M.paths = models_paths(world);
    Geo opaque = {}, glass = {};
    models_village(world, &opaque, &glass);
    M.village = geo_mesh(&opaque);
    M.village_glass = geo_mesh(&glass);

    for (int s = 0; s < TREE_SPECIES; s++) tree_set(s);
    M.stump = stump_mesh();
    build_log();
    M.firewood = firewood_mesh();

    build_cover();
    build_gather();

    build_fire();
    build_tent();
    build_bench();
    build_tools();

    M.tools[TOOL_IRON_AXE] = axe_iron_mesh();
    M.tools[TOOL_FLINT_AXE] = axe_flint_mesh();
    M.tools[TOOL_STONE_SPEAR] = spear_stone_mesh();
    M.tools[TOOL_STONE_HAMMER] = hammer_stone_mesh();
    build_bow();

    M.hare = hare_mesh();
    M.sheep_body = sheep_body_mesh();
    M.sheep_head = sheep_head_mesh();
    M.sheep_leg = sheep_leg_mesh();

    M.far_hill = far_hill_mesh();
    build_clouds();
    M.unit_box = unit_box_mesh();
    M.ring = ring_mesh();
    Geo disc = disc_geo();
    Geo disc2 = geo_copy(&disc);
    M.disc = geo_mesh(&disc);
    M.disc2 = geo_mesh(&disc2);

    build_chips();
}

void models_tools(void) {
    rng_seed(&g_vis, 20261119);
    replace(&M.tools[TOOL_STONE_SPEAR], spear_stone_mesh());
    replace(&M.tools[TOOL_STONE_HAMMER], hammer_stone_mesh());
    build_bow();
    replace(&M.tools[TOOL_IRON_AXE], axe_iron_mesh());
    replace(&M.tools[TOOL_FLINT_AXE], axe_flint_mesh());
}

void models_trees(void) {
    rng_seed(&g_vis, G_VIS_SEED);
    for (int s = 0; s < TREE_SPECIES; s++) tree_set(s);
    build_log();
    build_chips();
}

// Every Mesh slot of M, in the record's order. Returns the count.
static int all_meshes(Mesh **out) {
    int n = 0;
    Mesh *named[] = {&M.terrain, &M.paths, &M.village, &M.village_glass, &M.far_hill, &M.stump, &M.log,
                     &M.firewood, &M.hare, &M.sheep_body, &M.sheep_head, &M.sheep_leg, &M.unit_box,
                     &M.ring, &M.disc, &M.disc2};
    for (Mesh *m : named) out[n++] = m;
    for (Mesh &m : M.clouds) out[n++] = &m;
    for (auto &row : M.tree_models)
        for (Mesh &m : row) out[n++] = &m;
    for (Mesh &m : M.cover) out[n++] = &m;
    for (auto &row : M.gather)
        for (Mesh &m : row) out[n++] = &m;
    for (Mesh &m : M.fire_parts) out[n++] = &m;
    for (Mesh &m : M.fire_extra) out[n++] = &m;
    for (Mesh &m : M.chips) out[n++] = &m;
    for (Mesh &m : M.tent_parts) out[n++] = &m;
    for (Mesh &m : M.bench_parts) out[n++] = &m;
    for (Mesh &m : M.structures) out[n++] = &m;
    for (Mesh &m : M.tools) out[n++] = &m;
    for (Mesh &m : M.hand_items) out[n++] = &m;
    return n;
}

void models_free(void) {
    Mesh *all[MODEL_MESH_SLOTS];
    int n = all_meshes(all);
    for (int i = 0; i < n; i++) {
        // Some slots share one mesh (hand item 6 is hand item 0): free it once.
        bool shared = false;
        for (int j = 0; j < i && !shared; j++)
            shared = all[i]->vertices && all[i]->vertices == all[j]->vertices;
        if (!shared) UnloadMesh(all[i]);
    }
    memset(&M, 0, sizeof M);
    g_models_built = false;
}

int models_mesh_slots(Mesh **out) {
    return all_meshes(out);
}

int gather_model_of(const Content *content, int i) {
    if (!content || i < 0 || i >= CONTENT_MAX_GATHERS) return GATHER_AMANITA;
    int item = content->gathers[i].item;
    if (item == content->ids.stick) return GATHER_STICKS;
    if (item == content->ids.stone) return GATHER_STONE;
    if (item == content->ids.hemp) return GATHER_HEMP;
    if (item == content->ids.bolete) return GATHER_BOLETE;
    if (item == content->ids.chanterelle) return GATHER_CHANTERELLE;
    return GATHER_AMANITA;
}
