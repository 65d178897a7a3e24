// virelda-models [--seed N] --stats
// virelda-models [--seed N] [--only NAME] [--cell PX] [--unlit] --sheet DIR
// virelda-models --figures
// virelda-models [--only NAME] [--cell PX] [--unlit] --people DIR
//
// --figures and --people are the characters' counterparts (people.h): one
// line per figure of a fixed set, and the figure contact sheets.
//
// --stats builds the model set without a GL context and prints one line per
// filled member of M: name, triangles, bounding box and a hash of its
// positions, normals and colours; then the placements and profiles, and one
// hash of the whole set. Two builds or two machines compare line by line.
//
// --sheet renders every model into labelled PNG contact sheets
// DIR/models-NN.png (cells as view.h describes: a three-quarter view over a
// front, side and top strip, ground, ticks, origin and a 1.8 m figure);
// meshes with up-normals show both sides, as the game draws them. After the
// members come the assembled sheep, closer views of the village's four
// quarters and each building style. --only shows just the cells whose name
// or description is NAME (a trailing * matches names starting with the
// rest), --cell sets the size of a cell's main view in pixels, --unlit shows
// the authored colours without light. It needs a GL 3.3 context;
// SDL_VIDEODRIVER=offscreen gives one without a display.
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/fonts.h"
#include "client/models.h"
#include "client/models_shapes.h"
#include "platform/gfx.h"
#include "platform/mesh.h"
#include "rules/world.h"
#include "tools/models/people.h"
#include "tools/models/view.h"

namespace {

World g_world;

struct Box {
    Vector3 lo, hi;
    bool any;
};

Box mesh_box(const Mesh *m) {
    Box b = {{0, 0, 0}, {0, 0, 0}, false};
    for (int v = 0; v < m->vertexCount; v++) {
        const float *p = m->vertices + v * 3;
        if (!b.any) {
            b.lo = b.hi = {p[0], p[1], p[2]};
            b.any = true;
            continue;
        }
        b.lo = {fminf(b.lo.x, p[0]), fminf(b.lo.y, p[1]), fminf(b.lo.z, p[2])};
        b.hi = {fmaxf(b.hi.x, p[0]), fmaxf(b.hi.y, p[1]), fmaxf(b.hi.z, p[2])};
    }
    return b;
}

bool parse_seed(const char *s, uint32_t *out) {
    if (!s || !*s) return false;
    errno = 0;
    char *end = nullptr;
    unsigned long long v = strtoull(s, &end, 10);
    if (errno || *end || s[0] == '-' || v > 0xFFFFFFFFull) return false;
    *out = (uint32_t)v;
    return true;
}

uint64_t fnv1a(const void *p, size_t n) {
    const unsigned char *b = (const unsigned char *)p;
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < n; i++) {
        h ^= b[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

void print_stats(void) {
    Mesh *slots[MODEL_MESH_SLOTS];
    int n = models_mesh_slots(slots);
    char name[48];
    int filled = 0;
    long long tris = 0;
    for (int i = 0; i < n; i++) {
        const Mesh *m = slots[i];
        if (m->vertexCount == 0) continue; // slots past a group's count stay empty
        models_slot_name(i, name, sizeof name);
        Box b = mesh_box(m);
        printf("%-18s %6d  [%9.3f %9.3f %9.3f] .. [%9.3f %9.3f %9.3f]  %016" PRIx64 "\n", name,
               m->triangleCount, (double)b.lo.x, (double)b.lo.y, (double)b.lo.z, (double)b.hi.x,
               (double)b.hi.y, (double)b.hi.z, models_mesh_hash(m));
        filled++;
        tris += m->triangleCount;
    }
    printf("%-18s %016" PRIx64 "\n", "cloud_at", fnv1a(M.cloud_at, sizeof M.cloud_at));
    printf("%-18s %016" PRIx64 "\n", "firewood_at", fnv1a(M.firewood_at, sizeof M.firewood_at));
    printf("%-18s %016" PRIx64 "\n", "bole", fnv1a(M.bole, sizeof M.bole));
    printf("gather_n %d %d %d %d %d %d, tent_n %d, bench_n %d\n", M.gather_n[0], M.gather_n[1], M.gather_n[2],
           M.gather_n[3], M.gather_n[4], M.gather_n[5], M.tent_n, M.bench_n);
    printf("meshes %d, triangles %lld\n", filled, tris);
    printf("set %016" PRIx64 "\n", models_set_hash());
}

// ---- what each member is ----

const char *const COVER_WHAT[COVER_MODELS] = {"meadow tuft", "straw grass", "blue grass", "thick tuft", "fern",
                                              "bush",        "bluebells",   "daisies",    "lupins",     "dry tuft"};
const char *const GATHER_WHAT[GATHER_KINDS] = {"stick pile", "stone", "hemp plant", "bolete group",
                                               "chanterelle cluster", "fly agaric"};
const char *const FIRE_EXTRA_WHAT[FIRE_EXTRA] = {"burnt-out fire bed", "embers, tinted", "flame, tinted",
                                                 "spark, tinted", "smoke puff, tinted"};
const char *const CHIP_WHAT[3] = {"wood chip particle", "leaf particle", "cube particle"};
const char *const TOOL_WHAT[TOOL_COUNT] = {"flint axe", "iron axe", "hoe", "stone spear", "bow grip",
                                           "upper bow limb", "lower bow limb", "strung bow", "arrow",
                                           "stone hammer", "knife in its sheath"};
const char *const HAND_WHAT[HAND_ITEM_COUNT] = {"cord coil", "stone", "flint shard", "stick", "wood billet",
                                                "hemp bundle", "cord coil (as 0)", "roast mushroom",
                                                "roast meat", "torch", "spent torch"};
const char *const BENCH_WHAT[BENCH_PARTS_MAX] = {
    "bench leg", "bench leg", "bench leg", "bench leg", "bench leg", "bench top plank", "bench top plank",
    "bench top plank", "bench top plank", "bench apron plank", "bench apron plank", "bench end stretchers",
    "bench long stretcher", "chopping block", "wood chips", "billet on the block"};

struct Named {
    const char *name;
    const char *what;
};
const Named SINGLE_WHAT[] = {
    {"terrain", "ground of the world"},   {"paths", "road ribbons"},
    {"village", "buildings and props"},   {"village_glass", "window panes, tinted"},
    {"far_hill", "backdrop hill and forest"}, {"stump", "tree stump"},
    {"log", "felled log, unit size"},     {"firewood", "split firewood piece"},
    {"hare", "hare"},                     {"sheep_body", "sheep fleece"},
    {"sheep_head", "sheep head"},         {"sheep_leg", "sheep leg"},
    {"unit_box", "unit box for lines and markers"}, {"ring", "ring marker"},
    {"disc", "disc marker"},              {"disc2", "disc marker"},
};

// What the model in slot `name` is, in words.
void what_of(const char *name, char *out, size_t cap) {
    int a = -1, b = -1;
    const char *br = strchr(name, '[');
    if (br) sscanf(br, "[%d][%d]", &a, &b);
    size_t stem = br ? (size_t)(br - name) : strlen(name);
    auto is = [&](const char *g) { return strlen(g) == stem && strncmp(name, g, stem) == 0; };
    out[0] = 0;
    if (is("clouds")) snprintf(out, cap, "cloud");
    else if (is("tree_models")) {
        static const char *const VARIANT[TREE_VARIANTS] = {"full detail with roots", "reduced detail",
                                                           "full detail, no roots"};
        if (b == 3) snprintf(out, cap, "conifer, %s", VARIANT[a]);
        else snprintf(out, cap, "broadleaf %d, %s", b, VARIANT[a]);
    } else if (is("cover")) snprintf(out, cap, "%s", COVER_WHAT[a]);
    else if (is("gather")) snprintf(out, cap, "%s", GATHER_WHAT[a]);
    else if (is("fire_parts")) snprintf(out, cap, "%s", a < 9 ? "campfire ring stone" : "campfire log");
    else if (is("fire_extra")) snprintf(out, cap, "%s", FIRE_EXTRA_WHAT[a]);
    else if (is("chips")) snprintf(out, cap, "%s", CHIP_WHAT[a]);
    else if (is("tent_parts")) {
        snprintf(out, cap, "%s",
                 a == 0 ? "tent floor and mat" : a <= 2 ? "tent A-frame" : a == 3 ? "tent ridge pole"
                 : a <= 14 ? "tent roof sticks, a pair" : "tent back-wall stick");
    } else if (is("bench_parts")) snprintf(out, cap, "%s", BENCH_WHAT[a]);
    else if (is("structures")) {
        static const char *const S[3] = {"campfire", "tent, a stick shelter", "workbench"};
        snprintf(out, cap, "%s", S[a]);
    } else if (is("tools")) snprintf(out, cap, "%s", TOOL_WHAT[a]);
    else if (is("hand_items")) snprintf(out, cap, "%s", HAND_WHAT[a]);
    else
        for (const Named &n : SINGLE_WHAT)
            if (is(n.name)) snprintf(out, cap, "%s", n.what);
}

// ---- contact sheets ----

const char *g_only; // show only the cells this selects (null: all)

bool selected(const ViewCell *c) {
    if (!g_only) return true;
    size_t n = strlen(g_only);
    if (n > 0 && g_only[n - 1] == '*') return strncmp(c->name, g_only, n - 1) == 0;
    return strcmp(c->name, g_only) == 0 || strcmp(c->what, g_only) == 0;
}

int g_shown;

void show(const ViewCell *c) {
    if (!selected(c)) return;
    view_add(c);
    g_shown++;
}

Matrix placed(Vector3 pos, Vector3 euler) {
    return m4_to_rl(m4_compose(pos, euler, Vector3{1, 1, 1}));
}

int make_sheets(const char *dir) {
    if (!view_sheets_begin(dir, "models")) return 1;
    static ViewCell c;
    Mesh *slots[MODEL_MESH_SLOTS];
    int n = models_mesh_slots(slots);
    char name[48], what[64];
    for (int i = 0; i < n; i++) {
        models_slot_name(i, name, sizeof name);
        what_of(name, what, sizeof what);
        view_cell_init(&c, name, what);
        Matrix at = view_identity();
        // A cloud at the height it floats at, above the ground and the figure.
        if (strncmp(name, "clouds[", 7) == 0) at = placed(Vector3{0, M.cloud_at[atoi(name + 7)].m13, 0}, Vector3{});
        view_cell_add(&c, slots[i], at);
        show(&c);
    }

    // The sheep as the scene puts it together, walking.
    view_cell_init(&c, "sheep", "sheep, assembled");
    view_cell_add(&c, &M.sheep_body, view_identity());
    view_cell_add(&c, &M.sheep_head, placed(Vector3{0, 0.9f, 0.62f}, Vector3{}));
    static const float LEG[4][2] = {{-0.22f, -0.35f}, {0.22f, -0.35f}, {-0.22f, 0.35f}, {0.22f, 0.35f}};
    for (int k = 0; k < 4; k++) {
        float swing = 0.5f * sinf(k == 1 || k == 2 ? 3.0f : 0.0f);
        view_cell_add(&c, &M.sheep_leg, placed(Vector3{LEG[k][0], 0.5f, LEG[k][1]}, Vector3{swing, 0, 0}));
    }
    show(&c);

    // The village is too wide to judge in one cell: its four quarters
    // closer, then each building style on its own.
    ViewBox v = {};
    view_cell_init(&c, "village", nullptr);
    view_cell_add(&c, &M.village, view_identity());
    v = view_cell_box(&c);
    Vector3 mid = {(v.lo.x + v.hi.x) * 0.5f, 0, (v.lo.z + v.hi.z) * 0.5f};
    static const char *const QUARTER[4] = {"village -x -z", "village +x -z", "village -x +z", "village +x +z"};
    for (int q = 0; q < 4; q++) {
        view_cell_init(&c, QUARTER[q], "a quarter of the village");
        view_cell_add(&c, &M.village, view_identity());
        view_cell_add(&c, &M.village_glass, view_identity());
        c.frame = v;
        if (q & 1) c.frame.lo.x = mid.x; else c.frame.hi.x = mid.x;
        if (q & 2) c.frame.lo.z = mid.z; else c.frame.hi.z = mid.z;
        show(&c);
    }
    // The village props the layout gives solids, close up, each moved from
    // its place in the village to the origin.
    struct Prop {
        const char *name, *what;
        float x, z;
    } props[] = {{"market stall", "village prop", -5, 8},
                 {"log stack", "village prop", g_world.spot_d.x, g_world.spot_d.z},
                 {"crate", "village prop", g_world.spot_b.x, g_world.spot_b.z}};
    for (int k = 0; k < 3; k++) {
        const Prop &p = props[k];
        Geo g = {};
        if (k == 0) village_market_stall(&g);
        else if (k == 1) village_log_stack(&g, p.x, p.z);
        else village_crate(&g, &g_world.spot_b);
        Mesh m = geo_mesh(&g);
        view_cell_init(&c, p.name, p.what);
        view_cell_add(&c, &m, placed(Vector3{-p.x, -ground_y(p.x, p.z), -p.z}, Vector3{}));
        show(&c);
        UnloadMesh(&m);
    }
    static const char *const STYLE_WHAT[4] = {"blue house with chimney", "red barn, wide door", "small cottage",
                                              "small cottage with chimney"};
    for (int k = 0; k < 4; k++) {
        Geo opaque = {}, glass = {};
        make_building(&opaque, &glass, &BUILDING_STYLES[k]);
        Mesh mo = geo_mesh(&opaque), mg = geo_mesh(&glass);
        snprintf(name, sizeof name, "building style %d", k);
        view_cell_init(&c, name, STYLE_WHAT[k]);
        view_cell_add(&c, &mo, view_identity());
        if (BUILDING_STYLES[k].wide_door == 0) view_cell_add(&c, &mg, view_identity());
        show(&c);
        UnloadMesh(&mo);
        UnloadMesh(&mg);
    }
    int ok = view_sheets_end();
    if (g_only && g_shown == 0) {
        fprintf(stderr, "virelda-models: no model named %s\n", g_only);
        return 1;
    }
    if (ok) printf("%d views on %d sheets\n", view_cells_drawn(), view_sheets_written());
    return ok ? 0 : 1;
}

bool parse_cell(const char *s, int *out) {
    uint32_t v;
    if (!parse_seed(s, &v) || v < VIEW_CELL_MIN || v > VIEW_CELL_MAX) return false;
    *out = (int)v;
    return true;
}

int usage(void) {
    fprintf(stderr,
            "usage: virelda-models [--seed N] --stats\n"
            "       virelda-models [--seed N] [--only NAME] [--cell PX] [--unlit] --sheet DIR\n"
            "       virelda-models --figures\n"
            "       virelda-models [--only NAME] [--cell PX] [--unlit] --people DIR\n"
            "  --cell PX: size of a cell's main view, %d to %d (default %d)\n",
            VIEW_CELL_MIN, VIEW_CELL_MAX, VIEW_CELL_DEFAULT);
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    uint32_t seed = 1;
    bool stats = false;
    const char *sheet_dir = nullptr;
    const char *people_dir = nullptr;
    bool figures = false;
    int cell = VIEW_CELL_DEFAULT;
    bool unlit = false;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--stats") == 0) {
            stats = true;
        } else if (strcmp(argv[i], "--sheet") == 0 && i + 1 < argc) {
            sheet_dir = argv[++i];
        } else if (strcmp(argv[i], "--figures") == 0) {
            figures = true;
        } else if (strcmp(argv[i], "--people") == 0 && i + 1 < argc) {
            people_dir = argv[++i];
        } else if (strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            g_only = argv[++i];
        } else if (strcmp(argv[i], "--cell") == 0 && i + 1 < argc) {
            if (!parse_cell(argv[++i], &cell)) return usage();
        } else if (strcmp(argv[i], "--unlit") == 0) {
            unlit = true;
        } else if (strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            if (!parse_seed(argv[++i], &seed)) return usage();
        } else {
            return usage();
        }
    }
    if ((int)stats + (sheet_dir != nullptr) + figures + (people_dir != nullptr) != 1) return usage();
    if (figures) return people_figures();
    if (people_dir) {
        if (!view_open(cell, unlit)) return 1;
        int rc = people_sheets(people_dir, g_only);
        view_close();
        return rc;
    }

    world_build(&g_world, seed);
    if (stats) {
        SetHeadlessMode(true);
        models_build(&g_world);
        print_stats();
        models_free();
        return 0;
    }
    if (!view_open(cell, unlit)) return 1;
    models_build(&g_world);
    int rc = make_sheets(sheet_dir);
    models_free();
    view_close();
    return rc;
}
