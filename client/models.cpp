// The model set's entry points: the fixed build order that fixes how the
// cosmetic stream is consumed, the partial rebuilds and the gatherable
// lookup.
#include "client/models.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include "client/models_parts.h"
#include "rules/content.h"
#include "rules/rng.h"

// The set does not depend on the world seed, so one build serves the whole
// process; building again on every reconnection would leak the last set.
static bool g_models_built;

static void release_meshes(void);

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
    // A partial rebuild that ran first left meshes in M: release them rather
    // than zeroing over them.
    release_meshes();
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

// Every Mesh member of M in the record's order: a name, where it lives and
// its shape (rows 0: a single mesh; rows 1: a list of cols meshes).
struct SlotGroup {
    const char *name;
    size_t offset;
    int rows, cols;
};
#define SLOT_ONE(m) {#m, offsetof(ModelSet, m), 0, 1}
#define SLOT_LIST(m) {#m, offsetof(ModelSet, m), 1, (int)(sizeof M.m / sizeof(Mesh))}
#define SLOT_GRID(m) \
    {#m, offsetof(ModelSet, m), (int)(sizeof M.m / sizeof M.m[0]), (int)(sizeof M.m[0] / sizeof(Mesh))}
static const SlotGroup SLOT_GROUPS[] = {
    SLOT_ONE(terrain),     SLOT_ONE(paths),        SLOT_ONE(village),       SLOT_ONE(village_glass),
    SLOT_ONE(far_hill),    SLOT_LIST(clouds),      SLOT_GRID(tree_models),  SLOT_ONE(stump),
    SLOT_ONE(log),         SLOT_ONE(firewood),     SLOT_LIST(cover),        SLOT_GRID(gather),
    SLOT_LIST(fire_parts), SLOT_LIST(fire_extra),  SLOT_LIST(chips),        SLOT_LIST(tent_parts),
    SLOT_LIST(bench_parts), SLOT_LIST(structures), SLOT_LIST(tools),        SLOT_LIST(hand_items),
    SLOT_ONE(hare),        SLOT_ONE(sheep_body),   SLOT_ONE(sheep_head),    SLOT_ONE(sheep_leg),
    SLOT_ONE(unit_box),    SLOT_ONE(ring),         SLOT_ONE(disc),          SLOT_ONE(disc2),
};
#undef SLOT_ONE
#undef SLOT_LIST
#undef SLOT_GRID

static int group_size(const SlotGroup *g) {
    return g->rows == 0 ? 1 : g->rows * g->cols;
}

// Every Mesh slot of M, in the record's order. Returns the count.
static int all_meshes(Mesh **out) {
    int n = 0;
    for (const SlotGroup &g : SLOT_GROUPS) {
        Mesh *first = (Mesh *)((char *)&M + g.offset);
        for (int i = 0; i < group_size(&g); i++) out[n++] = first + i;
    }
    return n;
}

// Unloads every mesh of M and zeroes the record.
static void release_meshes(void) {
    Mesh *all[MODEL_MESH_SLOTS];
    int n = all_meshes(all);
    // Should two slots ever share one mesh, it is freed once. Sharing is
    // judged before anything is unloaded, since unloading clears the
    // pointers and names the comparison needs (the vertex arrays, or the
    // vertex array object when the arrays were let go after upload).
    static bool shared[MODEL_MESH_SLOTS];
    for (int i = 0; i < n; i++) {
        shared[i] = false;
        for (int j = 0; j < i && !shared[i]; j++)
            shared[i] = (all[i]->vertices && all[i]->vertices == all[j]->vertices) ||
                        (all[i]->vaoId && all[i]->vaoId == all[j]->vaoId);
    }
    for (int i = 0; i < n; i++)
        if (!shared[i]) UnloadMesh(all[i]);
    memset(&M, 0, sizeof M);
}

void models_free(void) {
    release_meshes();
    g_models_built = false;
}

int models_mesh_slots(Mesh **out) {
    return all_meshes(out);
}

int models_slot_name(int slot, char *buf, int cap) {
    if (!buf || cap <= 0) return 0;
    buf[0] = 0;
    if (slot < 0) return 0;
    for (const SlotGroup &g : SLOT_GROUPS) {
        int size = group_size(&g);
        if (slot >= size) {
            slot -= size;
            continue;
        }
        if (g.rows == 0) snprintf(buf, (size_t)cap, "%s", g.name);
        else if (g.rows == 1) snprintf(buf, (size_t)cap, "%s[%d]", g.name, slot);
        else snprintf(buf, (size_t)cap, "%s[%d][%d]", g.name, slot / g.cols, slot % g.cols);
        return 1;
    }
    return 0;
}

// 64-bit FNV-1a, continued from h.
static uint64_t fnv1a(uint64_t h, const void *p, size_t n) {
    const unsigned char *b = (const unsigned char *)p;
    for (size_t i = 0; i < n; i++) {
        h ^= b[i];
        h *= 0x100000001b3ull;
    }
    return h;
}
static const uint64_t FNV_BASIS = 0xcbf29ce484222325ull;

uint64_t models_mesh_hash(const Mesh *m) {
    uint64_t h = FNV_BASIS;
    int32_t n = m->vertexCount > 0 ? m->vertexCount : 0;
    h = fnv1a(h, &n, sizeof n);
    if (m->vertices) h = fnv1a(h, m->vertices, (size_t)n * 12);
    if (m->normals) h = fnv1a(h, m->normals, (size_t)n * 12);
    if (m->colors) h = fnv1a(h, m->colors, (size_t)n * 4);
    return h;
}

uint64_t models_set_hash(void) {
    Mesh *all[MODEL_MESH_SLOTS];
    int n = all_meshes(all);
    uint64_t h = FNV_BASIS;
    for (int i = 0; i < n; i++) {
        uint64_t mh = models_mesh_hash(all[i]);
        h = fnv1a(h, &mh, sizeof mh);
    }
    // The members that are not meshes take part too: placements, trunk
    // profiles and piece counts.
    h = fnv1a(h, M.cloud_at, sizeof M.cloud_at);
    h = fnv1a(h, M.firewood_at, sizeof M.firewood_at);
    h = fnv1a(h, M.bole, sizeof M.bole);
    h = fnv1a(h, M.gather_n, sizeof M.gather_n);
    h = fnv1a(h, &M.tent_n, sizeof M.tent_n);
    h = fnv1a(h, &M.bench_n, sizeof M.bench_n);
    return h;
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
