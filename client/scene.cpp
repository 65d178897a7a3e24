// Per-frame scene assembly and the vegetation it draws from.
#include "client/scene.h"
#include "client/scene_internal.h"

#include <cmath>
#include <cstring>

#include "client/cworld.h"
#include "client/models.h"
#include "client/pmodel.h"
#include "rules/rng.h"
#include "rules/world.h"

// ---------------------------------------------------------------- vegetation

struct VegSet {
    // Most instances the set may hold; place_grass stops drawing candidates once n reaches it, and
    // the value must stay at or below GRASS_MAX.
    int cap;
    // rad is the radius of the disc around the world origin that the set is scattered over; each
    // instance gets a uniform scale drawn between smin and smax.
    float rad, smin, smax;
};
// Sets 0 to 2 are thinned with distance beyond 60 m, and set 3 follows world_thicket instead. Its
// 26000 cap is the largest, which is what sizes GRASS_MAX.
static const VegSet GRASS[SCENE_GRASS_SETS] = {
    {22000, 120.0f, 0.8f, 1.3f},
    {4000, 100.0f, 1.0f, 1.6f},
    {4500, 100.0f, 0.9f, 1.4f},
    {26000, 140.0f, 0.9f, 1.3f},
};
// Per flora kind, the low and high ends of the uniform scale drawn in place_flora.
static const float FLORA_SCALE[SCENE_FLORA_KINDS][2] = {
    {0.8f, 1.35f}, {0.7f, 1.3f}, {0.85f, 1.3f}, {0.9f, 1.3f}, {0.85f, 1.35f}, {0.8f, 1.3f},
};
// Each Veg holds GRASS_MAX instances, so every GRASS cap must stay at or below it. GRID is 54
// cells of 6 m, offset by 27, so it spans about -162..162 m on each axis. TREE_LINKS allows one
// list link per tree.
enum { GRASS_MAX = 26000, FLORA_MAX = 16000, GRID = 54, TREE_LINKS = WORLD_MAX_TREES };

// Cover meshes: grass sets 0-2 to cover 0-2, undergrowth to 3, flora kinds
// 0-5 to 4-9.
static const int GRASS_MESH[SCENE_GRASS_SETS] = {0, 1, 2, 3};
// Flora kind k is drawn with cover mesh FLORA_MESH0 + k.
static const int FLORA_MESH0 = 4;

// One grass set. at and xz hold all n placed instances (the draw matrix and the ground position
// used for distance tests). vis holds the nvis matrices picked by the last rebuild_lists, which
// are the ones handed to render_batch.
struct Veg {
    Matrix at[GRASS_MAX];
    float xz[GRASS_MAX][2];
    int n;
    Matrix vis[GRASS_MAX];
    int nvis;
};
// Same layout as Veg, one per flora kind. Instances of a kind past FLORA_MAX are dropped while
// placing.
struct Flora {
    Matrix at[FLORA_MAX];
    float xz[FLORA_MAX][2];
    int n;
    Matrix vis[FLORA_MAX];
    int nvis;
};

// Filled once by scene_init, using a seeded stream, so they stay the same for a given world seed.
static Veg g_grass[SCENE_GRASS_SETS];
static Flora g_flora[SCENE_FLORA_KINDS];
// Head of each 6 m cell's tree list, or -1 if the cell is empty. g_tree_next chains tree indices
// within a cell, and a chain ends at -1.
static int g_cell_head[GRID][GRID];
static int g_tree_next[TREE_LINKS];
// Set by scene_init. Until then scene_build skips the statics, vegetation, trees, things,
// structures and logs.
static bool g_inited;
// Player positions at the last grass and flora rebuilds, against which rebuild_step's distance is
// measured.
static Vector3 g_grass_at, g_flora_at;
// structs_hash values at those rebuilds. A different hash means a structure came or went, so the
// cover under it must be recut.
static uint32_t g_grass_structs, g_flora_structs;
// False forces both lists to be rebuilt on the next draw_vegetation. scene_init and a quality
// change clear it.
static bool g_lists_valid;
static int g_lists_level; // quality level the lists were made at
// Counts rebuild passes (one per frame that rebuilt either list); scene_list_rebuilds reports it.
static int g_rebuilds;

// Written as !(x > 0) so that NaN gives 0 as well. Example: x = 0.5 gives 0.25 * 2 = 0.5, and x =
// 0.25 gives 0.0625 * 2.5 = 0.15625.
static float smooth01(float x)
{
    if (!(x > 0.0f)) return 0.0f;
    if (x > 1.0f) return 1.0f;
    return x * x * (3.0f - 2.0f * x);
}

// Example: v = -3 gives floor(-0.5) + 27 = 26, and v = 200 gives 33 + 27 = 60, clamped to 53.
// Positions outside the grid pile into the edge cells.
static int cell_of(float v)
{
    int c = (int)floorf(v / 6.0f) + 27;
    return c < 0 ? 0 : (c >= GRID ? GRID - 1 : c);
}

// Scans the 5x5 cells around (x, z). Because a point is at least 12 m from the far side of a ring
// two cells out, every tree within 9 m is counted. nearest gets the closest trunk among the
// scanned cells, or 1e9 if they hold none. The index must have been built by scene_init first.
float forest_at(float x, float z, float *nearest)
{
    const World *w = &W.world;
    int cx = cell_of(x), cz = cell_of(z), count = 0;
    float best = 1e9f;
    for (int i = cx - 2; i <= cx + 2; i++) {
        for (int j = cz - 2; j <= cz + 2; j++) {
            if (i < 0 || j < 0 || i >= GRID || j >= GRID) continue;
            for (int t = g_cell_head[i][j]; t >= 0; t = g_tree_next[t]) {
                float dx = w->trees[t].x - x, dz = w->trees[t].z - z;
                float d = sqrtf(dx * dx + dz * dz);
                if (d < 9.0f) count++;
                if (d < best) best = d;
            }
        }
    }
    if (nearest) *nearest = best;
    // The first tree nearby adds nothing. Example: 5 trees within 9 m give 4/9 ≈ 0.44, and 10 or
    // more give 1.
    float g = ((float)count - 1.0f) / 9.0f;
    return g < 0.0f ? 0.0f : (g > 1.0f ? 1.0f : g);
}

// Sits the instance 0.02 m below the terrain height, with uniform scale s except height, which is
// s * hf.
static Matrix plant(float x, float z, float s, float hf, float yaw)
{
    return m4_to_rl(m4_compose(v3(x, ground_y(x, z) - 0.02f, z), v3(0, yaw, 0), v3(s, s * hf, s)));
}

// Scatters one set over its disc from the g_vis stream, which scene_init seeds. Each candidate is
// rejected by density, blocked area, paths and (for sets 1 and 2) noise patches. The loop ends
// after a fixed number of attempts, so n can end below cap.
static void place_grass(int set)
{
    const World *w = &W.world;
    const VegSet *d = &GRASS[set];
    Veg *v = &g_grass[set];
    v->n = 0;
    // Set 3 accepts few candidates (only thicket areas, with probability t), so it gets a fixed,
    // larger budget. The other sets try three times their cap.
    int attempts = set == 3 ? 312000 : 3 * d->cap;
    for (int a = 0; a < attempts && v->n < d->cap; a++) {
        // Taking the square root of a uniform number makes the density uniform over the disc's
        // area, not bunched at the centre.
        float r = d->rad * sqrtf(rng_float(&g_vis));
        float ang = 6.2831855f * rng_float(&g_vis);
        float x = r * sinf(ang), z = r * cosf(ang);
        if (set == 3) {
            float t = world_thicket(w, x, z);
            if (t < 0.08f || rng_float(&g_vis) >= t) continue;
        } else if (r > 60.0f && rng_float(&g_vis) < (r - 60.0f) / (d->rad - 60.0f) * 0.7f) {
            continue;
        }
        // Keeps cover off areas world_blocked_area reports within 0.2 m and off anything within 1
        // m of a path.
        if (world_blocked_area(w, x, z, 0.2f) || world_near_path(w, x, z, 1.0f)) continue;
        // Sets 1 and 2 only grow where their own noise field is high, which gives them patches
        // instead of an even spread.
        if (set == 1 && noise_value(0.06f * x + 9.0f, 0.06f * z - 4.0f) < 0.45f) continue;
        if (set == 2 && noise_value(0.08f * x - 27.0f, 0.08f * z + 13.0f) < 0.42f) continue;
        // The draws come in a fixed order from one seeded stream. Adding, removing or reordering
        // any draw here moves every later placement for the same seed.
        float s = rng_range(&g_vis, d->smin, d->smax);
        float yaw = 6.2831855f * rng_float(&g_vis);
        float hf = rng_range(&g_vis, 0.8f, 1.2f);
        v->at[v->n] = plant(x, z, s, hf, yaw);
        v->xz[v->n][0] = x;
        v->xz[v->n][1] = z;
        v->n++;
    }
}

// Scatters all flora kinds in one pass. It reads forest_at, so the tree grid must already be
// built. Each accepted point picks its kind by weights drawn from forest density and four noise
// fields.
static void place_flora(void)
{
    const World *w = &W.world;
    for (int k = 0; k < SCENE_FLORA_KINDS; k++) g_flora[k].n = 0;
    for (int a = 0; a < 90000; a++) {
        // Uniform over the ring from 16 m (u = 0 gives sqrt(256)) to 150 m (u = 1 gives
        // sqrt(22500)).
        float r = sqrtf(22244.0f * rng_float(&g_vis) + 256.0f);
        float ang = 6.2831855f * rng_float(&g_vis);
        float x = r * sinf(ang), z = r * cosf(ang);
        float d;
        float g = forest_at(x, z, &d);
        // Keeps 0.75 m clear of any trunk, and accepts with probability 0.12 + 0.88 g: 12% in the
        // open and 100% in full forest. With no tree nearby, d is 1e9 and passes.
        if (d < 0.75f || rng_float(&g_vis) > 0.88f * g + 0.12f) continue;
        if (world_blocked_area(w, x, z, 0.3f) || world_near_path(w, x, z, 1.1f)) continue;
        float na = noise_value(0.07f * x + 11.0f, 0.07f * z - 7.0f);
        float nb = noise_value(0.09f * x - 31.0f, 0.09f * z + 5.0f);
        float nc = noise_value(0.06f * x + 3.0f, 0.06f * z + 41.0f);
        float nd = noise_value(0.05f * x - 17.0f, 0.05f * z - 23.0f);
        float wt[SCENE_FLORA_KINDS];
        // Each weight is clamped at zero so that the cumulative pick below stays valid.
        wt[0] = fmaxf((nd + 0.4f) * g, 0.0f);
        wt[1] = 0.22f * g;
        wt[2] = fmaxf((0.2f + g) * smooth01((na - 0.4f) / 0.22f) * 2.4f, 0.0f);
        wt[3] = fmaxf(smooth01((nb - 0.38f) / 0.22f) * (0.6f * (1.0f - g) + 0.35f) * 2.0f, 0.0f);
        wt[4] = fmaxf((1.0f - 1.6f * fabsf(g - 0.45f)) * smooth01((nc - 0.58f) / 0.2f) * 0.8f, 0.0f);
        // This weight is always at least 0.25, so sum is positive and the pick always lands on a
        // kind.
        wt[5] = fmaxf(0.35f * (1.0f - g) + 0.25f + 0.5f * smooth01(4.0f * (0.45f - nd)), 0.0f);
        float sum = 0.0f;
        for (int k = 0; k < SCENE_FLORA_KINDS; k++) sum += wt[k];
        float pick = rng_float(&g_vis) * sum;
        // Fallback in case rounding leaves pick at or above the last cumulative weight.
        int kind = SCENE_FLORA_KINDS - 1;
        for (int k = 0; k < SCENE_FLORA_KINDS; k++) {
            if (pick < wt[k]) {
                kind = k;
                break;
            }
            pick -= wt[k];
        }
        Flora *f = &g_flora[kind];
        // A full kind skips this point without drawing its scale and yaw, so later draws shift.
        if (f->n >= FLORA_MAX) continue;
        float s = rng_range(&g_vis, FLORA_SCALE[kind][0], FLORA_SCALE[kind][1]);
        float hf = rng_range(&g_vis, 0.85f, 1.15f);
        float yaw = 6.2831855f * rng_float(&g_vis);
        f->at[f->n] = plant(x, z, s, hf, yaw);
        f->xz[f->n][0] = x;
        f->xz[f->n][1] = z;
        f->n++;
    }
}

// Seeds g_vis from the world seed and restores it afterwards, so vegetation depends only on the
// seed and the stream other users see is left as it was. Grass comes first, then the tree grid,
// then flora, which needs the grid through forest_at. Clearing g_lists_valid makes the next frame
// pick visible instances.
void scene_init(void)
{
    Rng saved = g_vis;
    rng_seed(&g_vis, (int32_t)((uint32_t)W.seed ^ 0x9E3779B9u));
    // Sets are placed in order 0 to 3 on one stream, and changing this order reshuffles them.
    for (int s = 0; s < 3; s++) place_grass(s);
    place_grass(3);
    // Empties the grid before linking, so a repeated scene_init does not chain onto old lists.
    for (int i = 0; i < GRID; i++)
        for (int j = 0; j < GRID; j++) g_cell_head[i][j] = -1;
    // Trees at TREE_LINKS or beyond are not indexed, so forest_at does not see them.
    for (int t = 0; t < W.world.n_trees && t < TREE_LINKS; t++) {
        int cx = cell_of(W.world.trees[t].x), cz = cell_of(W.world.trees[t].z);
        // Pushes the tree onto the front of its cell's list, so each list runs from the highest
        // index down.
        g_tree_next[t] = g_cell_head[cx][cz];
        g_cell_head[cx][cz] = t;
    }
    place_flora();
    g_vis = saved;
    fx_reset();
    g_inited = true;
    g_lists_valid = false;
}

// These getters return 0 for an index outside the valid range.
int scene_veg_count(int set) { return set >= 0 && set < SCENE_GRASS_SETS ? g_grass[set].n : 0; }
int scene_flora_count(int k) { return k >= 0 && k < SCENE_FLORA_KINDS ? g_flora[k].n : 0; }
int scene_veg_visible(int set) { return set >= 0 && set < SCENE_GRASS_SETS ? g_grass[set].nvis : 0; }
int scene_flora_visible(int k) { return k >= 0 && k < SCENE_FLORA_KINDS ? g_flora[k].nvis : 0; }
int scene_list_rebuilds(void) { return g_rebuilds; }

// Returns 1 when (x, z) lies within 1.1 m of an active campfire, or inside any other active
// structure's collider grown by 0.4 m. rebuild_lists uses it to hide cover under structures. It
// loops over every structure slot on each call.
int cut_at(float x, float z)
{
    for (int i = 0; i < NET_STRUCTS; i++) {
        if (!W.structs_on[i]) continue;
        const Structure *s = &W.structs[i];
        // Campfires are tested by radius alone and never reach the collider lookup.
        if (s->kind == STRUCT_CAMPFIRE) {
            float dx = x - s->x, dz = z - s->z;
            if (dx * dx + dz * dz < 1.1f * 1.1f) return 1;
            continue;
        }
        Solid c;
        if (!cw_struct_collider(s, &c)) continue;
        // Inside the collider grown by 0.4 m.
        if (c.box) {
            if (obb_contains(&c.obb, x, z, 0.4f)) return 1;
        } else {
            float dx = x - c.x, dz = z - c.z, r = c.r + 0.4f;
            if (dx * dx + dz * dz < r * r) return 1;
        }
    }
    return 0;
}

// Folds the ids of the active slots in slot order. The +1 makes id 0 count, so adding or removing
// any structure changes the value that draw_vegetation compares.
static uint32_t structs_hash(void)
{
    uint32_t h = 0;
    for (int i = 0; i < NET_STRUCTS; i++)
        if (W.structs_on[i]) h = h * 31u + (uint32_t)W.structs[i].id + 1u;
    return h;
}

// Every n-th of four kept: the quality level's cover density.
static bool kept(int i, float density)
{
    // i & 3 runs 0..3. Example: density 0.75 gives 2.999, which keeps 0, 1 and 2 (3 of 4), and
    // density 1 keeps all. The -0.001 stops 0.75 * 4 = 3 from also keeping index 3.
    return (float)(i & 3) < density * 4.0f - 0.001f;
}

// A level with a full-cover radius keeps every instance within it, thins
// linearly to its density over the next half of that radius, and keeps a
// fixed scattered choice beyond (by a hash of the index, so the same
// instances stay from one rebuild to the next and nothing flickers).
static bool kept_near(int i, float d2, const RenderQuality *q)
{
    // Also takes this branch when cover_full is NaN.
    if (!(q->cover_full > 0.0f)) return kept(i, q->cover_density);
    float full = q->cover_full;
    if (d2 <= full * full) return true;
    float d = sqrtf(d2), edge = 1.5f * full;
    // Example: full 6 and density 0.05 give edge 9, and at d = 7.5 keep = 1 - 0.95 * 1.5 / 3 =
    // 0.525.
    float keep = d >= edge ? q->cover_density : 1.0f + (q->cover_density - 1.0f) * (d - full) / (edge - full);
    // Mixes the index so that the kept instances are scattered, not every fourth one.
    uint32_t h = (uint32_t)i * 2654435761u;
    h ^= h >> 15;
    // The low 10 bits are compared to keep * 1024. Example: keep 0.05 gives a threshold of 51.2,
    // which passes about 5% of indices.
    return (float)(h & 1023u) < keep * 1024.0f;
}

// How far the player may move before the lists are rebuilt: 6 m, or a third
// of the full-cover radius where a level has one, so the player never walks
// out of the dense patch.
static float rebuild_step(void)
{
    // Example: cover_full 6 gives a 2 m step, so the 6 m full patch never falls more than 2 m
    // behind the player.
    RenderQuality q = render_quality();
    return q.cover_full > 0.0f ? q.cover_full / 3.0f : 6.0f;
}

// Refills the visible lists around p for the chosen halves: grass within 75 m and flora within 65
// m, both times distance_scale. The cheap distance test comes first and cut_at comes last, because
// cut_at walks every structure. vis never outgrows its array, since nvis ≤ n.
static void rebuild_lists(Vector3 p, bool grass, bool flora)
{
    RenderQuality q = render_quality();
    if (grass) {
        float r = 75.0f * q.distance_scale;
        for (int s = 0; s < SCENE_GRASS_SETS; s++) {
            Veg *v = &g_grass[s];
            v->nvis = 0;
            for (int i = 0; i < v->n; i++) {
                float dx = v->xz[i][0] - p.x, dz = v->xz[i][1] - p.z, d2 = dx * dx + dz * dz;
                // Uses the instance index within its set, so kept_near's hash keeps the same
                // instances every rebuild.
                if (d2 > r * r || !kept_near(i, d2, &q)) continue;
                if (cut_at(v->xz[i][0], v->xz[i][1])) continue;
                v->vis[v->nvis++] = v->at[i];
            }
        }
    }
    if (flora) {
        float r = 65.0f * q.distance_scale;
        for (int k = 0; k < SCENE_FLORA_KINDS; k++) {
            Flora *f = &g_flora[k];
            f->nvis = 0;
            for (int i = 0; i < f->n; i++) {
                float dx = f->xz[i][0] - p.x, dz = f->xz[i][1] - p.z, d2 = dx * dx + dz * dz;
                if (d2 > r * r || !kept_near(i, d2, &q)) continue;
                if (cut_at(f->xz[i][0], f->xz[i][1])) continue;
                f->vis[f->nvis++] = f->at[i];
            }
        }
    }
}

// ---------------------------------------------------------------- frame

#include "client/scene_internal.h"

// The own player's drawn pose and gear. scene_build clears valid each frame it has a snapshot, and
// draw_player sets it when it draws the own player.
SceneDoll g_doll;
// This frame's animation clock, copied from in->anim_time.
float g_time;

// One light candidate for pick_fires. k is its strength, and always marks the own torch, which is
// chosen before any by-distance pick.
struct FireLight {
    Vector3 pos;
    float k;
    bool always;
};

// Per-frame draw state. hl_kind picks what the highlight index refers to: 1 a loose thing, 2 a
// structure, 3 a tree, 4 a log, 6 a missile. vsit and haze carry over between frames for
// smoothing; the rest is reset in scene_build.
struct SceneFrame {
    int hl_kind, hl_idx;
    bool skeleton, bow_arc;
    float haze;
    bool haze_set;
    // Sitting blend per villager id, from 0 to 1, eased toward the target each frame.
    float vsit[NET_VILLAGERS];
    FireLight fires[SCENE_FIRES_MAX];
    int nfires;
    // Per entry: x, y, z, and a fixed 0.85. Unused entries stay zero because scene_build clears
    // the array.
    float pushers[RENDER_PUSHERS][4];
    int npushers;
};
static SceneFrame g_sf;

// Per-frame instance matrices per species. Each tree lands in at most one of them, so
// WORLD_MAX_TREES per species is enough.
static Matrix g_tree_near[TREE_SPECIES][WORLD_MAX_TREES], g_tree_far[TREE_SPECIES][WORLD_MAX_TREES];
static Matrix g_wood[FIREWOOD_STACK];
// One group per gather kind and variant: group = kind * GATHER_VARIANTS + variant.
enum { THING_GROUPS = GATHER_KINDS * GATHER_VARIANTS };
static Matrix g_things[THING_GROUPS][NET_THINGS];
static int g_nthings[THING_GROUPS];

void scene_skeleton(bool on) { g_sf.skeleton = on; }
bool scene_skeleton_on(void) { return g_sf.skeleton; }
void scene_bow_arc(bool on) { g_sf.bow_arc = on; }
bool scene_bow_arc_on(void) { return g_sf.bow_arc; }

static const Color NO_TINT = {255, 255, 255, 255};
// Flame colours, picked by column 0 of FLAMES.
static const char *const FC[3] = {"#ff6a1a", "#ffa22e", "#ffe07a"};
// Per flame: colour index, width scale, height scale, x offset and z offset from the fire centre.
static const float FLAMES[6][5] = {
    {0, 0.24f, 0.95f, 0, 0},         {1, 0.17f, 0.72f, 0.02f, 0.03f}, {2, 0.1f, 0.48f, -0.02f, 0.01f},
    {0, 0.12f, 0.5f, 0.16f, -0.06f}, {1, 0.1f, 0.42f, -0.14f, 0.1f},  {0, 0.1f, 0.4f, -0.04f, -0.16f},
};

// Parses the hex to linear colour (hexlin), then converts it to a drawable colour with alpha 1.
static Color hex_colour(const char *hex) { return lin_color(hexlin(hex), 1.0f); }

// Lights beyond SCENE_FIRES_MAX are dropped silently; pick_fires chooses from those kept.
static void add_fire(Vector3 p, float k, bool always)
{
    if (g_sf.nfires >= SCENE_FIRES_MAX) return;
    g_sf.fires[g_sf.nfires++] = FireLight{p, k, always};
}

static void add_pusher(Vector3 p)
{
    // Skips positions below -500 in y, and stops silently once RENDER_PUSHERS entries are used.
    if (g_sf.npushers >= RENDER_PUSHERS || p.y < -500.0f) return;
    float *q = g_sf.pushers[g_sf.npushers++];
    q[0] = p.x;
    q[1] = p.y;
    q[2] = p.z;
    q[3] = 0.85f;
}

// Rotation about an axis; axes shorter than 1e-6 leave the rotation out.
static Quat axis_turn(Vector3 axis, float angle)
{
    if (v3_len(axis) < 1e-6f) return quat_identity();
    return quat_axis_angle(v3_norm(axis), angle);
}

static float clamp01(float v)
{
    if (!(v > 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

// Draws the fixed world. The window glass tint moves from dark to warm as night goes 0→1. Clouds
// drift, and the firewood pile shows as many logs as the stock holds.
static void draw_statics(float t, float night)
{
    render_item(&M.terrain, m4_identity(), RF_RECEIVE, NO_TINT);
    render_item(&M.paths, m4_translate(0, 0.005f, 0), RF_RECEIVE, NO_TINT);
    render_item(&M.village, m4_identity(), RF_SHADOW | RF_RECEIVE, NO_TINT);
    Vector3 glass = v3_lerp(hexlin("#2a2e38"), hexlin("#ffc65a"), night);
    render_item(&M.village_glass, m4_identity(), RF_UNLIT, lin_color(glass, 1.0f));
    render_item(&M.far_hill, m4_identity(), 0, NO_TINT);
    for (int i = 0; i < CLOUD_COUNT; i++) {
        Matrix c = M.cloud_at[i];
        // m12..m14 are the stored translation. Clouds move +2.5 m/s along x and wrap over 900 m.
        // Example: m12 = 0 at t = 180 gives 900 mod 900 = 0, which puts the cloud at -450, on the
        // far side.
        float x = fmodf(450.0f + 2.5f * t + c.m12, 900.0f);
        // fmodf keeps the dividend's sign, so a negative result is shifted into 0..900.
        if (x < 0.0f) x += 900.0f;
        render_item(&M.clouds[i], m4_translate(x - 450.0f, c.m13, c.m14), RF_NOFOG | RF_GLOW, NO_TINT);
    }
    // The pile shows at most FIREWOOD_STACK logs, however much wood there is.
    int wood = W.wood < (int)FIREWOOD_STACK ? (int)W.wood : (int)FIREWOOD_STACK;
    if (wood > 0) {
        for (int i = 0; i < wood; i++) g_wood[i] = M.firewood_at[i];
        render_batch(&M.firewood, g_wood, wood, RF_SHADOW);
    }
}

// Combines the extra tilt with the tree's yaw about +y, at the tree's base position with uniform
// scale.
static M4 tree_matrix(const Tree *t, Quat extra, float scale)
{
    Quat q = quat_mul(extra, quat_axis_angle(v3(0, 1, 0), t->yaw));
    return m4_compose_q(v3(t->x, t->y, t->z), q, v3(scale, scale, scale));
}

// A level with a tree reach draws no tree beyond it, and leaves out far
// trees (which cast no shadow) that lie well outside the view: outside a
// cone of 70 degrees around the view direction, widened by a tree's size.
static bool far_tree_shown(const Tree *t, Vector3 cam, Vector3 fwd, float reach)
{
    // Aims at a point 5 * scale above the tree's base, so taller trees are judged by a higher
    // point.
    Vector3 d = v3(t->x - cam.x, t->y + 5.0f * t->scale - cam.y, t->z - cam.z);
    float len = v3_len(d);
    if (len > reach) return false;
    // 0.342 is about cos 70°, and fwd is unit length. Example: len 50 and scale 1 need d·fwd ≥
    // 17.1 - 8 = 9.1.
    return v3_dot(d, fwd) >= 0.342f * len - 8.0f * t->scale;
}

// Sorts standing trees into near batches (model 0, shadow and fade) and far batches (model 1, no
// flags) by horizontal distance to the camera against lod. A highlighted tree is drawn alone.
// Felled trees draw a stump, plus model 2 tipping over for 1.3 s. Unknown kinds use species 0.
static void draw_trees(Vector3 cam, Vector3 fwd, Vector3 me, float lod)
{
    float reach = render_quality().tree_reach;
    const World *w = &W.world;
    int nn[TREE_SPECIES] = {0}, nf[TREE_SPECIES] = {0};
    for (int i = 0; i < w->n_trees; i++) {
        const Tree *t = &w->trees[i];
        int k = t->kind < TREE_SPECIES ? t->kind : 0;
        bool hl = g_sf.hl_kind == 3 && g_sf.hl_idx == i;
        if (W.gone[i] & TREE_FELLED) {
            render_item(&M.stump, m4_compose(v3(t->x, t->y, t->z), v3(0, t->yaw, 0), v3(t->scale, t->scale, t->scale)),
                        RF_SHADOW | RF_RECEIVE, NO_TINT);
            float ft = W.fall_t[i];
            if (ft >= 0.0f && ft < 1.3f) {
                float u = ft / 1.3f;
                // Eases in quadratically, up to 0.97 * 90° at the end. Example: ft = 0.65 gives u
                // = 0.5 and 0.25 * 1.5708 * 0.97 ≈ 0.38 rad.
                float ang = fminf(u * u, 1.0f) * 1.5707964f * 0.97f;
                // A horizontal axis perpendicular to (fall_a, fall_b), so the trunk tips along
                // that direction.
                Quat fall = axis_turn(v3(W.fall_b[i], 0, -W.fall_a[i]), ang);
                render_item(&M.tree_models[2][k], tree_matrix(t, fall, t->scale), RF_SHADOW, NO_TINT);
            }
            continue;
        }
        // While regrowing, the size follows smooth01 of the regrowth value. The 0.0001 keeps the
        // scale above zero at the start.
        float grow = W.regrow[i] > 0.0f ? clamp01(W.regrow[i]) : 1.0f;
        float scale = t->scale * smooth01(grow) + 0.0001f;
        Quat sway = quat_identity();
        float s = W.shake[i];
        if (s > 0.0f) {
            float dx = t->x - me.x, dz = t->z - me.z;
            // Leans about an axis perpendicular to the player-to-tree line, so the tree rocks
            // along that line. The amplitude fades with s, reaching 0.07 rad at s = 0.3.
            sway = axis_turn(v3(dz, 0, -dx), (s / 0.3f) * 0.07f * sinf(45.0f * s));
        }
        M4 m = tree_matrix(t, sway, scale);
        // Drawn on its own with the emissive flag, so it stays out of the batches.
        if (hl) {
            render_item(&M.tree_models[0][k], m, RF_SHADOW | RF_RECEIVE | RF_EMISSIVE, NO_TINT);
            continue;
        }
        float dx = t->x - cam.x, dz = t->z - cam.z;
        if (dx * dx + dz * dz <= lod * lod) g_tree_near[k][nn[k]++] = m4_to_rl(m);
        else if (!(reach > 0.0f) || far_tree_shown(t, cam, fwd, reach)) g_tree_far[k][nf[k]++] = m4_to_rl(m);
    }
    for (int k = 0; k < TREE_SPECIES; k++) {
        render_batch(&M.tree_models[0][k], g_tree_near[k], nn[k], RF_SHADOW | RF_FADE);
        render_batch(&M.tree_models[1][k], g_tree_far[k], nf[k], 0);
    }
}

// Rebuilds the visible cover only when needed: no valid lists, a different quality level, either
// list's anchor more than rebuild_step away, or a changed structs_hash. Grass and flora are
// tracked apart. The vis lists are then batched every frame.
static void draw_vegetation(Vector3 me)
{
    uint32_t h = structs_hash();
    float gdx = me.x - g_grass_at.x, gdz = me.z - g_grass_at.z;
    float fdx = me.x - g_flora_at.x, fdz = me.z - g_flora_at.z;
    float step = rebuild_step();
    // A new quality level changes distances and densities: rebuild at once.
    if (g_lists_level != render_quality().level) g_lists_valid = false;
    bool grass = !g_lists_valid || gdx * gdx + gdz * gdz >= step * step || h != g_grass_structs;
    bool flora = !g_lists_valid || fdx * fdx + fdz * fdz >= step * step || h != g_flora_structs;
    if (grass || flora) {
        rebuild_lists(me, grass, flora);
        g_rebuilds++;
        // Only the half that was rebuilt moves its anchor and stored hash, so the other half keeps
        // its own trigger.
        if (grass) g_grass_at = me, g_grass_structs = h;
        if (flora) g_flora_at = me, g_flora_structs = h;
        g_lists_valid = true;
        g_lists_level = render_quality().level;
    }
    for (int s = 0; s < SCENE_GRASS_SETS; s++)
        render_batch(&M.cover[GRASS_MESH[s]], g_grass[s].vis, g_grass[s].nvis, RF_GRASS);
    for (int k = 0; k < SCENE_FLORA_KINDS; k++)
        render_batch(&M.cover[FLORA_MESH0 + k], g_flora[k].vis, g_flora[k].nvis, RF_GRASS);
}

// Batches loose things by kind and variant. The highlighted one is drawn alone, emissive. Sticks
// never cast shadows.
static void draw_things(void)
{
    for (int g = 0; g < THING_GROUPS; g++) g_nthings[g] = 0;
    for (int i = 0; i < W.n_loose && i < NET_THINGS; i++) {
        const Thing *t = &W.loose[i];
        // Skips free or hidden slots and kinds beyond the loaded gather table.
        if (!W.loose_on[i] || !t->shown || t->kind >= W.content.n_gathers) continue;
        int k = gather_model_of(&W.content, t->kind);
        if (k < 0 || k >= GATHER_KINDS || M.gather_n[k] <= 0) continue;
        // Wraps the variant into the models loaded for the kind, so any stored variant draws
        // something.
        int v = t->variant % M.gather_n[k];
        M4 m = m4_compose(v3(t->x, ground_y(t->x, t->z) - 0.03f, t->z), v3(0, t->yaw, 0),
                          v3(t->scale, t->scale, t->scale));
        uint16_t shadow = k != GATHER_STICKS ? RF_SHADOW : 0;
        if (g_sf.hl_kind == 1 && g_sf.hl_idx == i) {
            render_item(&M.gather[k][v], m, shadow | RF_RECEIVE | RF_EMISSIVE, NO_TINT);
            continue;
        }
        int g = k * GATHER_VARIANTS + v;
        g_things[g][g_nthings[g]++] = m4_to_rl(m);
    }
    // Every group is submitted, even with a count of 0.
    for (int g = 0; g < THING_GROUPS; g++) {
        int k = g / GATHER_VARIANTS;
        render_batch(&M.gather[k][g % GATHER_VARIANTS], g_things[g], g_nthings[g],
                     k != GATHER_STICKS ? RF_SHADOW : 0);
    }
}

static int pieces(int n, const Structure *s)
{
    if (s->complete) return n;
    int k = (int)lroundf((float)n * clamp01(s->progress));
    return k > n ? n : k;
}

// Draws each active structure, with parts appearing as it is built. A complete campfire in state 2
// draws 9 parts plus extra model 0. A complete one in state 1 also gets flames, embers, smoke and
// a light whose strength scales with its timer.
static void draw_structures(float t)
{
    for (int i = 0; i < NET_STRUCTS; i++) {
        if (!W.structs_on[i]) continue;
        const Structure *s = &W.structs[i];
        // Positions that are not finite are skipped, because ground_y and the matrices would
        // spread them.
        if (!std::isfinite(s->x) || !std::isfinite(s->z)) continue;
        float gy = ground_y(s->x, s->z);
        M4 base = m4_compose(v3(s->x, gy, s->z), v3(0, s->yaw, 0), v3(1, 1, 1));
        uint16_t f = RF_SHADOW | RF_RECEIVE | ((g_sf.hl_kind == 2 && g_sf.hl_idx == i) ? RF_EMISSIVE : 0);
        if (s->kind == STRUCT_TENT) {
            for (int p = 0; p < pieces(M.tent_n, s); p++) render_item(&M.tent_parts[p], base, f, NO_TINT);
        } else if (s->kind == STRUCT_BENCH) {
            for (int p = 0; p < pieces(M.bench_n, s); p++) render_item(&M.bench_parts[p], base, f, NO_TINT);
        } else if (s->kind == STRUCT_CAMPFIRE) {
            int n = s->complete ? FIRE_PARTS : pieces(FIRE_PARTS, s);
            if (s->complete && s->state == 2) n = 9;
            for (int p = 0; p < n; p++) render_item(&M.fire_parts[p], base, f, NO_TINT);
            if (s->complete && s->state == 2) render_item(&M.fire_extra[0], base, f, NO_TINT);
            if (!s->complete || s->state != 1) continue;
            float k = s->timer / 25.0f;
            // Maps the timer onto 0.25..1. Example: timer 10 gives 0.4, and timer 40 gives 1.
            k = k < 0.25f ? 0.25f : (k > 1.0f ? 1.0f : k);
            // A NaN timer fails both comparisons above and stays NaN, so this check is what
            // catches it.
            if (!std::isfinite(k)) k = 0.25f;
            float ph = s->flicker;
            render_item(&M.fire_extra[1], base, RF_UNLIT, hex_colour("#ff5a16"));
            for (int m = 0; m < 6; m++) {
                const float *r = FLAMES[m];
                float fm = (float)m;
                // Each flame wobbles at its own phase (its index) at several frequencies, and
                // turns about y over time.
                Vector3 sc = v3(r[1] * k * (0.9f + 0.1f * sinf(fm + 7 * t)),
                                r[2] * k * (0.75f + 0.25f * sinf(1.7f * fm + 11 * t) + 0.12f * sinf(fm + 23 * t)),
                                r[1] * k * (0.9f + 0.1f * cosf(fm + 8 * t)));
                M4 tm = m4_compose(v3(s->x + r[3], gy + 0.06f, s->z + r[4]), v3(0, fm + 0.8f * t, 0), sc);
                render_item(&M.fire_extra[2], tm, RF_UNLIT, hex_colour(FC[(int)r[0]]));
            }
            for (int e = 0; e < 10; e++) {
                // g climbs 0.7 per second, and c is its fractional part. As c runs from 0 to 1, an
                // ember rises by 2.2 k c² and shrinks to nothing.
                float g = 0.7f * t + ph + 0.1f * (float)e, c = g - floorf(g);
                // The hashes change only when floor(g) steps, so each ember restarts at a new
                // offset of up to ±0.2 m.
                float h1 = noise_hash((uint32_t)(int32_t)floorf(g), (uint32_t)e) - 0.5f;
                float h2 = noise_hash((uint32_t)e, (uint32_t)(int32_t)floorf(g)) - 0.5f;
                Vector3 p = v3(s->x + 0.4f * h1 + 0.08f * c * sinf((float)e + 3 * t), gy + 0.35f + 2.2f * k * c * c,
                               s->z + 0.4f * h2);
                float sc = k * (1.0f - c);
                render_item(&M.fire_extra[3], m4_compose(p, v3(0, 0, 0), v3(sc, sc, sc)), RF_UNLIT,
                            hex_colour("#ffcf6a"));
            }
            smoke(v3(s->x, gy + 0.9f, s->z), ph, 0.55f, t);
            // Flickers between (9 - 4)k and (9 + 4)k. Example: k = 1 gives 5..13.
            float strength = (9.0f + 2.5f * sinf(ph + 13 * t) + 1.5f * sinf(ph + 29 * t)) * k;
            add_fire(v3(s->x, gy + 0.9f, s->z), strength, false);
        }
    }
}

// Trunk logs lie where their tree stood, tipped 0.97 * 90° toward their fall direction, and bounce
// while log_shake is positive. Free logs take their interpolated pose at rt when cw_log_at has
// one, and their stored pose otherwise. Every log is scaled radius, radius, length.
static void draw_logs(double rt)
{
    const World *w = &W.world;
    for (int i = 0; i < NET_LOGS; i++) {
        if (!W.logs_on[i]) continue;
        const Log *l = &W.logs[i];
        uint16_t f = RF_SHADOW | RF_RECEIVE | ((g_sf.hl_kind == 4 && g_sf.hl_idx == i) ? RF_EMISSIVE : 0);
        if (l->kind == LOG_TRUNK) {
            // A trunk naming a tree beyond the world's count is skipped.
            if (l->tree >= w->n_trees) continue;
            const Tree *t = &w->trees[l->tree];
            float h = W.log_shake[i];
            // Oscillates with an amplitude of 0.2 * h, which falls to zero as h does.
            float bounce = h > 0.0f ? sinf(60.0f * h) * 0.05f * 4.0f * h : 0.0f;
            Quat fall = axis_turn(v3(l->fall_z, 0, -l->fall_x), 0.97f * 1.5707964f);
            Quat q = quat_mul(fall, quat_axis_angle(v3(0, 1, 0), t->yaw));
            M4 m = m4_compose_q(v3(t->x, t->y + bounce, t->z), q, v3(t->scale, t->scale, t->scale));
            render_item(&M.tree_models[2][t->kind < TREE_SPECIES ? t->kind : 0], m, f, NO_TINT);
            continue;
        }
        Vector3 p = v3(l->x, l->y, l->z);
        Quat q = l->rot;
        SnapLog moving;
        if ((l->kind == LOG_FREE || l->kind == LOG_FREE_B) && cw_log_at(l->id, rt, &moving)) {
            p = v3(moving.x, moving.y, moving.z);
            q = moving.rot;
        }
        render_item(&M.log, m4_compose_q(p, quat_norm(q), v3(l->radius, l->radius, l->length)), f, NO_TINT);
    }
}

// Reuses one static buffer for the interpolated missiles. Kind 1 draws an arrow and any other kind
// a stone spear. The highlight only shows on a resting non-arrow within 2.8 m of the player.
static void draw_missiles(double rt, Vector3 me)
{
    static SnapMissile ms[NET_MISSILES];
    int n = cw_missiles_at(rt, ms, NET_MISSILES);
    for (int i = 0; i < n; i++) {
        const SnapMissile *m = &ms[i];
        Quat q = quat_mul(quat_axis_angle(v3(0, 1, 0), m->yaw), quat_axis_angle(v3(1, 0, 0), -m->pitch));
        M4 t = m4_compose_q(v3(m->x, m->y, m->z), q, v3(m->scale, m->scale, m->scale));
        uint16_t f = RF_SHADOW;
        if (m->kind != 1 && m->rest && g_sf.hl_kind == 6 && g_sf.hl_idx == i &&
            v3_dist(v3(m->x, m->y, m->z), me) <= 2.8f)
            f |= RF_EMISSIVE;
        render_item(m->kind == 1 ? &M.tools[TOOL_ARROW] : &M.tools[TOOL_STONE_SPEAR], t, f, NO_TINT);
        fx_streak(m, g_time);
    }
}

// Hares in state 3 lie on their side and sink 0.05 m per second once timer passes 12. States 1 and
// 2 pitch with the hop, and other states nod. A stuck arrow's side is mirrored by the sign of
// arrow. Sheep lower their head as walk falls, and swing legs 1 and 2 a phase of 3 rad from legs 0
// and 3.
static void draw_animals(const Snap *s, double rt, float t)
{
    for (int i = 0; i < s->n_hares && i < NET_HARES; i++) {
        SnapHare h;
        if (!cw_hare_at(s->hares[i].id, rt, &h)) continue;
        Vector3 p = v3(h.x, h.y, h.z);
        Vector3 rot = v3(0, h.heading, 0);
        if (h.state == 3) {
            p.y = ground_y(h.x, h.z) + 0.07f - (h.timer > 12.0f ? 0.05f * (h.timer - 12.0f) : 0.0f);
            rot.z = 1.5707964f;
        } else if (h.state == 1 || h.state == 2) {
            rot.x = -0.3f * cosf(h.hop);
        } else {
            rot.x = 0.12f * fmaxf(sinf(3 * t + (float)h.id), 0.0f);
        }
        M4 body = m4_compose(p, rot, v3(1, 1, 1));
        render_item(&M.hare, body, RF_SHADOW, NO_TINT);
        if (h.arrow != 0) {
            float sd = (float)h.arrow;
            Quat q = quat_from_to(v3(0, 0, 1), v3_norm(v3(-0.55f * sd, -0.35f, 0.75f)));
            render_item(&M.tools[TOOL_ARROW], m4_mul(body, m4_compose_q(v3(0.13f * sd, 0.3f, -0.12f), q, v3(1, 1, 1))),
                        RF_SHADOW, NO_TINT);
        }
    }
    static const float LEGS[4][3] = {{-0.22f, 0.5f, -0.35f}, {0.22f, 0.5f, -0.35f}, {-0.22f, 0.5f, 0.35f},
                                     {0.22f, 0.5f, 0.35f}};
    for (int i = 0; i < s->n_sheep && i < NET_SHEEP; i++) {
        SnapSheep sh;
        if (!cw_sheep_at(s->sheep[i].id, rt, &sh)) continue;
        M4 body = m4_compose(v3(sh.x, sh.y, sh.z), v3(0, sh.heading, 0), v3(1, 1, 1));
        render_item(&M.sheep_body, body, RF_SHADOW, NO_TINT);
        float graze = (1.0f - clamp01(sh.walk)) * (0.7f + 0.1f * sinf(3 * t + sh.x));
        render_item(&M.sheep_head, m4_mul(body, m4_compose(v3(0, 0.9f, 0.62f), v3(graze, 0, 0), v3(1, 1, 1))),
                    RF_SHADOW, NO_TINT);
        for (int g = 0; g < 4; g++) {
            float o = (g == 1 || g == 2) ? 3.0f : 0.0f;
            float swing = 0.5f * sh.walk * sinf(sh.phase + o);
            render_item(&M.sheep_leg,
                        m4_mul(body, m4_compose(v3(LEGS[g][0], LEGS[g][1], LEGS[g][2]), v3(swing, 0, 0), v3(1, 1, 1))),
                        RF_SHADOW, NO_TINT);
        }
    }
}

// Each villager is posed from its gait, then blended toward sitting, then given one activity pose,
// then hurt, and only then placed in the world and drawn. Ragdolls draw the villager's segment
// meshes at the bodies' poses. Figures are built on first use.
static void draw_villagers(const Snap *s, double rt, float t, float dt)
{
    // Frame-rate independent easing. Example: dt = 1/60 gives about 0.064 of the remaining gap per
    // frame.
    float ease = 1.0f - expf(-4.0f * dt);
    for (int i = 0; i < s->n_villagers && i < NET_VILLAGERS; i++) {
        int id = s->villagers[i].id;
        if (id >= NET_VILLAGERS || !W.look_on[id]) continue;
        SnapVillager v;
        if (!cw_villager_at(id, rt, &v)) continue;
        Person *p = &W.villager_fig[id];
        if (!p->built) person_build(p, &W.looks[id]);
        Gait g = {};
        g.phase = v.phase;
        g.speed = v.speed;
        g.run = v.run;
        g.time = t;
        // A per-villager offset from 0 to 9, derived from the id, so that figures don't move in
        // lockstep.
        g.seed = (float)((7 * id) % 10);
        anim_person(p, &g);
        float &sit = g_sf.vsit[id];
        sit += ((v.activity == 5 ? 1.0f : 0.0f) - sit) * ease;
        if (sit > 0.01f) {
            pose_sit(p, sit);
            // Fades out the head turn as the villager sits.
            p->seg[SEG_HEAD].rot.y *= 1.0f - sit;
        }
        if (v.activity == 3) pose_talk(p, v.speaking == 1, t, g.seed);
        else if (v.activity == 0 && v.task == 1 && 1.0f - v.speed > 0.01f) pose_hoe(p, 1.0f - v.speed, t, g.seed);
        else if (v.activity == 0 && v.task == 2) pose_beckon(p, t, g.seed);
        else if (v.activity == 6) p->seg[SEG_HEAD].rot.y = 0.0f;
        if (v.hurt > 0.0f) pose_hurt(p, sinf(3.1415927f * v.hurt), sinf(v.heading - v.hit_dir));
        Vector3 pos = v3(v.x, v.y, v.z);
        person_world(p, &pos, v.heading);
        draw_person(p, nullptr, RF_SHADOW, true);
    }
    // Maps each ragdoll body to the figure segment whose mesh it carries. Body 1 also carries the
    // neck and back meshes.
    static const int BONE[NET_RAGDOLL_BODIES] = {2, 7, 9, 3, 4, 5, 6, 10, 11, 12, 13};
    for (int r = 0; r < s->n_ragdolls && r < NET_RAGDOLLS; r++) {
        const SnapRagdoll *rd = &s->ragdolls[r];
        int id = rd->villager;
        if (id >= NET_VILLAGERS || !W.look_on[id]) continue;
        Person *p = &W.villager_fig[id];
        if (!p->built) person_build(p, &W.looks[id]);
        float sc = p->scale;
        for (int m = 0; m < NET_RAGDOLL_BODIES; m++) {
            const Segment *sg = &p->seg[BONE[m]];
            M4 body = m4_compose_q(rd->pos[m], quat_norm(rd->rot[m]), v3(sc, sc, sc));
            if (sg->has_mesh) render_item(&sg->mesh, body, RF_SHADOW, NO_TINT);
            if (m == 1) {
                if (p->seg[SEG_NECK].has_mesh)
                    render_item(&p->seg[SEG_NECK].mesh, m4_mul(body, m4_translate(0, 0.54f, 0)), RF_SHADOW, NO_TINT);
                if (p->seg[SEG_BACK].has_mesh)
                    render_item(&p->seg[SEG_BACK].mesh,
                                m4_mul(body, m4_compose(v3(0, 0.5f, -0.1f), v3(0.15f, 0, 0), v3(1, 1, 1))), RF_SHADOW,
                                NO_TINT);
            }
        }
    }
}

// One player in its gait with its gear; returns the drawn position.
static void draw_player(const SnapPlayer *rec, Vector3 pos, float facing, float heading, float speed, float phase,
                        bool grounded, bool own, const SceneIn *in, float dt)
{
    int slot = rec->id;
    // Records whose id is beyond the player figures are skipped.
    if (slot >= NET_PLAYERS) return;
    Person *p = &W.player_fig[slot];
    Gear gear;
    // pos is passed by address. The value after this call is the one the pusher and the doll
    // receive.
    pose_player(slot, rec, &pos, facing, heading, speed, phase, grounded, in, &gear, g_time);
    pmodel_update(&g_pm[slot], p, dt);
    render_item(&g_pm[slot].mesh, m4_identity(), RF_SHADOW, NO_TINT);
    draw_person(p, &gear, RF_SHADOW, false);
    trail_draw(slot, g_time);
    add_pusher(pos);
    if (own) aim_line(p, rec->hold, g_time);
    if (own) {
        g_doll.valid = true;
        g_doll.pos = pos;
        g_doll.facing = facing;
        g_doll.gear = gear;
        // The own torch lights the scene from its flame.
        if (gear.torch > 0.0f) {
            // Builds the flame's frame from the right forearm. The light sits 0.5 up in that
            // frame, at 6 * (0.55..1). Example: torch 0.1 gives smooth01(0.5) = 0.5, which gives
            // 4.65.
            M4 frame = m4_mul(p->seg[SEG_FOREARM_R].world,
                              m4_compose(v3(0, -0.33f, 0.035f), v3(1.8207964f, 0, 0), v3(1, 1, 1)));
            add_fire(m4_point(frame, v3(0, 0.5f, 0)), 6.0f * (0.55f + 0.45f * smooth01(5.0f * gear.torch)), true);
        }
    }
}

// Shows where a structure would go. The footprint is filled with strips of at most 0.5 m that
// follow the terrain, with segmented outline edges slightly above and a translucent model. All are
// green when allowed and red otherwise. Half sizes that are not positive, are NaN or exceed 50 m
// draw nothing, which caps the strip count.
static void draw_ghost(const SceneIn *in)
{
    if (!in->placing || in->place_kind < 0 || in->place_kind > 2) return;
    const StructDef *d = &W.content.structs[in->place_kind];
    float hw = d->half_w, hd = d->half_d;
    if (!(hw > 0.0f) || !(hd > 0.0f) || hw > 50.0f || hd > 50.0f) return;
    float pulse = 0.8f + 0.2f * sinf(4.5f * g_time);
    // The pulse runs 0.6..1, so fill alpha stays within 36..60 and outline alpha within 132..220.
    unsigned char fa = (unsigned char)(60.0f * pulse), oa = (unsigned char)(220.0f * pulse);
    Color fill = in->allowed ? Color{109, 255, 122, fa} : Color{255, 90, 74, fa};
    Color line = in->allowed ? Color{170, 255, 170, oa} : Color{255, 140, 120, oa};
    Color model = in->allowed ? Color{109, 255, 122, 107} : Color{255, 90, 74, 107};
    // About four strips per metre of width. Example: hw = 1.2 gives nx = 5 strips 0.48 m wide.
    int nx = (int)ceilf(4.0f * hw), nz = (int)ceilf(4.0f * hd);
    const uint16_t GF = RF_UNLIT | RF_TRANSPARENT | RF_NOFOG;
    auto world_pt = [&](float lx, float lz, float lift) {
        float wx, wz;
        world_to(in->ghost.x, in->ghost.z, in->ghost_yaw, lx, lz, &wx, &wz);
        return v3(wx, ground_y(wx, wz) + 0.06f + lift, wz);
    };
    auto piece = [&](Vector3 a, Vector3 b, float width, float extra, Color c) {
        Vector3 d3 = v3_sub(b, a);
        float len = v3_len(d3);
        if (len < 0.00001f) return;
        Quat q = quat_from_to(v3(0, 0, 1), v3_scale(d3, 1.0f / len));
        // The unit box is stretched from a toward b. extra lengthens it past b, and the flat
        // height keeps it a thin band.
        render_item(&M.unit_box, m4_compose_q(a, q, v3(width, 0.012f, len + extra)), GF, c);
    };
    for (int i = 0; i < nx; i++) {
        float lx = ((float)i + 0.5f) * 2.0f * hw / (float)nx - hw;
        for (int m = 0; m < nz; m++) {
            float z0 = (float)m * 2.0f * hd / (float)nz - hd, z1 = (float)(m + 1) * 2.0f * hd / (float)nz - hd;
            piece(world_pt(lx, z0, 0), world_pt(lx, z1, 0), 2.0f * hw / (float)nx, 0.0f, fill);
        }
    }
    for (int e = 0; e < 4; e++) {
        int n = (e % 2 == 0) ? nx : nz;
        for (int i = 0; i < n; i++) {
            float u0 = (float)i / (float)n, u1 = (float)(i + 1) / (float)n;
            Vector3 a, b;
            if (e == 0) a = world_pt(-hw + 2 * hw * u0, -hd, 0.005f), b = world_pt(-hw + 2 * hw * u1, -hd, 0.005f);
            else if (e == 1) a = world_pt(hw, -hd + 2 * hd * u0, 0.005f), b = world_pt(hw, -hd + 2 * hd * u1, 0.005f);
            else if (e == 2) a = world_pt(hw - 2 * hw * u0, hd, 0.005f), b = world_pt(hw - 2 * hw * u1, hd, 0.005f);
            else a = world_pt(-hw, hd - 2 * hd * u0, 0.005f), b = world_pt(-hw, hd - 2 * hd * u1, 0.005f);
            piece(a, b, 0.07f, 0.01f, line);
        }
    }
    float gy = ground_y(in->ghost.x, in->ghost.z);
    render_item(&M.structures[in->place_kind],
                m4_compose(v3(in->ghost.x, gy + 0.08f, in->ghost.z), v3(0, in->ghost_yaw, 0), v3(1, 1, 1)),
                RF_TRANSPARENT | RF_NOFOG, model);
}

// The four lights of the view: the always-shown ones first, then the
// nearest within 40 m of the player.
static void pick_fires(RenderView *v, Vector3 me)
{
    // Fills the slots with always-shown lights first, then keeps taking the nearest unused light
    // within 40 m of me. Slots left over are parked at y = -100 with zero strength.
    bool used[SCENE_FIRES_MAX] = {};
    int n = 0;
    for (int i = 0; i < g_sf.nfires && n < RENDER_FIRES; i++) {
        if (!g_sf.fires[i].always) continue;
        used[i] = true;
        v->fire_pos[n] = g_sf.fires[i].pos;
        v->fire_k[n++] = g_sf.fires[i].k;
    }
    while (n < RENDER_FIRES) {
        int best = -1;
        float bd = 40.0f * 40.0f;
        for (int i = 0; i < g_sf.nfires; i++) {
            if (used[i]) continue;
            float d = v3_len_sq(v3_sub(g_sf.fires[i].pos, me));
            if (d < bd) bd = d, best = i;
        }
        if (best < 0) break;
        used[best] = true;
        v->fire_pos[n] = g_sf.fires[best].pos;
        v->fire_k[n++] = g_sf.fires[best].k;
    }
    for (; n < RENDER_FIRES; n++) {
        v->fire_pos[n] = v3(0, -100, 0);
        v->fire_k[n] = 0.0f;
    }
}

// Assembles one frame: it resets per-frame state, then draws the world, the trees and what needs
// the camera, then the snapshot entities, then the placement ghost. Last it fills the view, with
// haze and lights. Without a snapshot, the clock stays at 0.5, rt at 0 and the player at
// in->focus.
void scene_build(const SceneIn *in, double time, float dt, RenderView *view)
{
    g_sf.hl_kind = in->hl_kind;
    g_sf.hl_idx = in->hl_idx;
    g_sf.nfires = 0;
    g_sf.npushers = 0;
    memset(g_sf.pushers, 0, sizeof g_sf.pushers);
    g_time = in->anim_time;
    // A negative, NaN or over-one-second dt becomes 0, so every eased value holds for the frame.
    if (!(dt >= 0.0f) || dt > 1.0f) dt = 0.0f;
    *view = RenderView{};
    render_begin();

    const Snap *snap = cw_latest();
    double rt = snap ? cw_render_time(time) : 0.0;
    g_pose_rt = rt;
    float day = snap ? snap->clock : 0.5f;
    SkyState sky = sky_at(day);
    // Example: sun_h 0.12 or higher gives 0, and -0.02 or lower gives 1.
    float night = smooth01((0.12f - sky.sun_h) / 0.14f);
    Vector3 me = snap ? cw_hero_pos() : in->focus;
    fx_begin(g_time, sky.sun_h);
    aim_weights(in, dt);

    if (g_inited) {
        draw_statics(g_time, night);
        draw_vegetation(me);
    }
    // Camera (needed for the tree level of detail and the bow's aim).
    Vector3 eye, focus;
    // Comes after vegetation and before trees, because draw_trees needs the eye.
    aim_camera(in, &eye, &focus);

    if (g_inited) {
        Vector3 fwd = v3_sub(in->focus, eye);
        float fl = v3_len(fwd);
        fwd = fl > 1e-6f ? v3_scale(fwd, 1.0f / fl) : v3(0, 0, -1);
        draw_trees(eye, fwd, me, 70.0f * render_quality().distance_scale);
        draw_things();
        draw_structures(g_time);
        draw_logs(rt);
    }
    if (snap) {
        draw_missiles(rt, me);
        fx_world(snap, g_time, g_sf.hl_kind, g_sf.hl_idx);
        draw_parts(g_time);
        draw_animals(snap, rt, g_time);
        draw_villagers(snap, rt, g_time, dt);
        // Stays false unless the own player is drawn below.
        g_doll.valid = false;
        for (int i = 0; i < snap->n_players && i < NET_PLAYERS; i++) {
            const SnapPlayer *r = &snap->players[i];
            if (r->id == W.me) {
                Hero h = cw_hero_drawn();
                float face = aim_facing(in, h.yaw, h.speed, dt);
                // The own record carries no travel direction: it is the
                // way the prediction moved in its last step.
                float mx = W.pred.x - W.pred_prev.x, mz = W.pred.z - W.pred_prev.z;
                // atan2f(mx, mz) measures the heading from +z. A still player keeps its facing.
                float heading = mx * mx + mz * mz > 1e-8f ? atan2f(mx, mz) : face;
                draw_player(r, me, face, heading, h.speed, h.phase, h.grounded != 0, true, in, dt);
                continue;
            }
            SnapPlayer p;
            if (!cw_player_at(r->id, rt, &p)) continue;
            draw_player(&p, v3(p.x, p.y, p.z), p.yaw, p.heading, p.speed, p.phase, (p.flags & 1u) != 0, false, in, dt);
        }
    }
    draw_ghost(in);
    aim_mark(in, me);

    view->cam_pos = eye;
    view->cam_target = focus;
    view->fovy = 55.0f;
    view->time = g_time;
    view->day = day;
    view->focus = me;
    memcpy(view->pushers, g_sf.pushers, sizeof view->pushers);
    float nearest;
    float dens = g_inited ? forest_at(me.x, me.z, &nearest) : 0.0f;
    // The first frame takes the density directly, with no fade in from zero.
    if (!g_sf.haze_set) g_sf.haze = dens, g_sf.haze_set = true;
    // Eases toward the forest density at 1.5 per second, capped at one step.
    g_sf.haze += (dens - g_sf.haze) * fminf(1.5f * dt, 1.0f);
    view->haze = g_sf.haze;
    // Pulses with wall time between 0.03 and 0.06.
    float pulse = 0.045f + 0.015f * sinf(3.0f * (float)time);
    view->emissive = v3_scale(v3(1.0f, 0.78f, 0.42f), pulse);
    pick_fires(view, me);
}
