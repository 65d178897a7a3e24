// Figure sheets: rigid villagers built from looks, the player's skinned
// body at rest and in each pose of the library, the chop styles through a
// swing and the gait at walk, run and side-step.
#include "tools/models/people.h"

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "client/geo.h"
#include "client/models_parts.h"
#include "client/person.h"
#include "client/pmodel.h"
#include "platform/mesh.h"
#include "rules/look.h"
#include "rules/rng.h"
#include "tools/models/view.h"

namespace {

// lo and hi mean something only once any is set. A zero-initialised Box is empty, and box_add
// fills it.
struct Box {
    Vector3 lo, hi;
    bool any;
};

// The first point sets both corners. Later points widen them one axis at a time.
void box_add(Box *b, Vector3 p) {
    if (!b->any) {
        b->lo = b->hi = p;
        b->any = true;
        return;
    }
    b->lo = {fminf(b->lo.x, p.x), fminf(b->lo.y, p.y), fminf(b->lo.z, p.z)};
    b->hi = {fmaxf(b->hi.x, p.x), fmaxf(b->hi.y, p.y), fmaxf(b->hi.z, p.z)};
}

// One FNV-1a pass that starts from h rather than the basis, so calls chain: a hash of many pieces
// is the fold of one call per piece.
uint64_t fnv(uint64_t h, const void *p, size_t n) {
    const unsigned char *b = (const unsigned char *)p;
    for (size_t i = 0; i < n; i++) {
        h ^= b[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

// The 64-bit FNV-1a offset basis, the starting value of every fresh hash here.
const uint64_t FNV0 = 0xcbf29ce484222325ull;

// World-space box and hash of a mesh placed by m (identity for skinned).
void mesh_measure(const Mesh *mesh, const M4 &m, Box *b, uint64_t *h) {
    // Each vertex is moved by m first, so the box and hash are in world space. The hash folds in
    // the placed position's three floats, then that vertex's four colour bytes, so vertex order
    // matters and normals do not count.
    for (int v = 0; v < mesh->vertexCount; v++) {
        const float *p = mesh->vertices + v * 3;
        Vector3 w = m4_point(m, v3(p[0], p[1], p[2]));
        box_add(b, w);
        *h = fnv(*h, &w, sizeof w);
        *h = fnv(*h, mesh->colors + v * 4, 4);
    }
}

// Adds to what the caller passed in, so tris, b and h must start at 0, {} and FNV0. Only segments
// with a mesh count. The tool is measured in the same frame cell_person draws it with.
void person_measure(const Person *p, int *tris, Box *b, uint64_t *h) {
    for (int i = 0; i < SEG_COUNT; i++) {
        if (!p->seg[i].has_mesh) continue;
        *tris += p->seg[i].mesh.triangleCount;
        mesh_measure(&p->seg[i].mesh, p->seg[i].world, b, h);
    }
    if (p->has_tool) {
        *tris += p->tool_mesh.triangleCount;
        mesh_measure(&p->tool_mesh, chop_tool_frame(p, true), b, h);
    }
}

// The third column is b.hi.y, the top of the box. Because figures are built at the origin, it
// reads as the figure's height in metres.
void print_line(const char *name, int tris, const Box &b, uint64_t h) {
    printf("%-22s %5d  %.3f m  [%7.3f %7.3f %7.3f] .. [%7.3f %7.3f %7.3f]  %016" PRIx64 "\n", name, tris,
           (double)b.hi.y, (double)b.lo.x, (double)b.lo.y, (double)b.lo.z, (double)b.hi.x, (double)b.hi.y,
           (double)b.hi.z, h);
}

// Shared by the stats and sheet paths. g_player and g_model are built once by build_player and
// reposed for each cell. g_person is rebuilt and freed per figure.
Person g_person, g_player;
PlayerModel g_model;

// A villager at rest at the origin; the cosmetic stream starts fresh so a
// figure does not depend on what was built before it.
void build_villager(Person *p, const Look *look) {
    rng_seed(&g_vis, G_VIS_SEED);
    person_build(p, look);
    Vector3 o = v3(0, 0, 0);
    person_world(p, &o, 0.0f);
}

// pmodel_build reads the person just built, so the order matters. Teardown frees g_model before
// g_player.
void build_player(void) {
    Look look;
    look_player(&look);
    person_build(&g_player, &look);
    pmodel_build(&g_model, &g_player);
}

}  // namespace

// Prints 3 kinds × 24 seeds = 72 villager lines, then the zero look and the player body, 74 in
// all. It then prints one hash that folds each line's hash in order, so any changed figure or
// reordering shows in the last line.
int people_figures(void) {
    SetHeadlessMode(true);
    uint64_t all = FNV0;
    char name[48];
    for (int kind = 0; kind < 3; kind++) {
        for (int seed = 0; seed < 24; seed++) {
            Look look;
            Rng r;
            rng_seed(&r, seed);
            look_random(&look, &r, kind);
            build_villager(&g_person, &look);
            int tris = 0;
            Box b = {};
            uint64_t h = FNV0;
            person_measure(&g_person, &tris, &b, &h);
            snprintf(name, sizeof name, "villager %d/%02d", kind, seed);
            print_line(name, tris, b, h);
            all = fnv(all, &h, sizeof h);
            person_free(&g_person);
        }
    }
    // A look with every field zero, built and measured like the rolled ones and folded into the
    // overall hash.
    Look zero = {};
    build_villager(&g_person, &zero);
    int tris = 0;
    Box b = {};
    uint64_t h = FNV0;
    person_measure(&g_person, &tris, &b, &h);
    print_line("all-zero look", tris, b, h);
    all = fnv(all, &h, sizeof h);
    person_free(&g_person);

    build_player();
    b = {};
    h = FNV0;
    // The skinned mesh is already in body space, so the identity placement is used. The triangle
    // count is g_model.count / 3, three per triangle.
    mesh_measure(&g_model.mesh, m4_identity(), &b, &h);
    print_line("player body", g_model.count / 3, b, h);
    all = fnv(all, &h, sizeof h);
    pmodel_free(&g_model);
    person_free(&g_player);
    printf("figures %016" PRIx64 "\n", all);
    return 0;
}

// ---- sheets ----

namespace {

// One cell reused for every view. Each cell is initialised again before use.
ViewCell g_cell;
Mesh g_axe;
const char *g_only;
int g_shown;

// A trailing '*' makes a prefix match. A lone "*" has an empty prefix and so matches every label.
bool matches(const char *label, const char *pat) {
    size_t n = strlen(pat);
    if (n > 0 && pat[n - 1] == '*') return strncmp(label, pat, n - 1) == 0;
    return strcmp(label, pat) == 0;
}

void show(const ViewCell *c) {
    // Unlike the model sheets, a '*' pattern is also tried against the description, and a cell is
    // drawn if either matches. g_shown counts all four sheet sets together.
    if (g_only && !matches(c->name, g_only) && !matches(c->what, g_only)) return;
    view_add(c);
    g_shown++;
}

Matrix rl(const M4 &m) { return m4_to_rl(m); }

// Draws the same segments and tool frame that person_measure measures, so a sheet shows what the
// stats hash.
void cell_person(ViewCell *c, const Person *p) {
    for (int i = 0; i < SEG_COUNT; i++)
        if (p->seg[i].has_mesh) view_cell_add(c, &p->seg[i].mesh, rl(p->seg[i].world));
    if (p->has_tool) view_cell_add(c, &p->tool_mesh, rl(chop_tool_frame(p, true)));
}

// The player's body after posing: settles the cloak, then skins.
void show_player(const char *name, const char *what, bool axe) {
    // Thirty steps of 0.05 s give 1.5 s of simulated time for the cloak before the mesh is read.
    for (int k = 0; k < 30; k++) pmodel_update(&g_model, &g_player, 0.05f);
    view_cell_init(&g_cell, name, what);
    view_cell_add(&g_cell, &g_model.mesh, view_identity());
    if (axe) view_cell_add(&g_cell, &g_axe, rl(chop_tool_frame(&g_player, true)));
    show(&g_cell);
}

// Resets the body to a still gait before each pose, so one case's pose does not carry into the
// next.
void stand(Person *p) {
    Gait g = {};
    g.seed = 1.0f;
    anim_person(p, &g);
}

// Fixes the figure at the origin, facing heading 0. The sheets call it after posing, before the
// cell is filled.
void place(Person *p) {
    Vector3 o = v3(0, 0, 0);
    person_world(p, &o, 0.0f);
}

// Returns 0 if the sheet set cannot start. Otherwise it returns view_sheets_end's result.
int villager_sheets(const char *dir) {
    if (!view_sheets_begin(dir, "people-villagers")) return 0;
    struct Variant {
        const char *what;
        int kind, seed;
        // Each non-negative value overrides the matching rolled field after the roll.
        int female, hair, beard, sleeves, headwear, vest, apron, robe;  // -1 keeps the rolled value
    };
    static const Variant V[] = {
        {"villager", 0, 1, -1, -1, -1, -1, -1, -1, -1, -1},
        {"villager", 0, 2, -1, -1, -1, -1, -1, -1, -1, -1},
        {"villager with an axe", 1, 3, -1, -1, -1, -1, -1, -1, -1, -1},
        {"man with an apron", 2, 4, -1, -1, -1, -1, -1, -1, -1, -1},
        {"man, hair cap", 0, 5, 0, 0, 0, 0, 0, 0, 0, 0},
        {"man, crop", 0, 5, 0, 1, 0, 0, 0, 0, 0, 0},
        {"man, long hair", 0, 5, 0, 2, 1, 0, 0, 0, 0, 0},
        {"man, bun", 0, 5, 0, 3, 0, 1, 0, 0, 0, 0},
        {"man, braid", 0, 5, 0, 4, 0, 0, 0, 0, 0, 0},
        {"woman, hair cap", 0, 6, 1, 0, 0, 0, 0, 0, 0, 0},
        {"woman, crop", 0, 6, 1, 1, 0, 0, 0, 0, 0, 0},
        {"woman, long hair", 0, 6, 1, 2, 0, 1, 0, 0, 0, 0},
        {"woman, bun", 0, 6, 1, 3, 0, 0, 0, 0, 0, 0},
        {"woman, braid", 0, 6, 1, 4, 0, 0, 0, 0, 0, 0},
        {"man, hat", 0, 7, 0, 0, 1, 0, 1, 0, 0, 0},
        {"man, cap", 0, 7, 0, 0, 0, 1, 2, 1, 0, 0},
        {"man, hood", 0, 7, 0, 0, 0, 0, 3, 0, 0, 0},
        {"man, kerchief", 0, 7, 0, 4, 0, 0, 4, 0, 1, 0},
        {"woman, hat", 0, 8, 1, 2, 0, 0, 1, 0, 0, 0},
        {"woman, cap", 0, 8, 1, 0, 0, 0, 2, 1, 0, 0},
        {"woman, hood", 0, 8, 1, 4, 0, 1, 3, 0, 0, 0},
        {"woman, kerchief, braid", 0, 8, 1, 4, 0, 0, 4, 0, 1, 0},
        {"man with vest", 0, 9, 0, 0, 1, 1, 0, 1, 0, 0},
        {"woman with vest", 0, 9, 1, 3, 0, 0, 0, 1, 0, 0},
        {"man with apron", 0, 10, 0, 2, 0, 0, 0, 0, 1, 0},
        {"woman with apron", 0, 10, 1, 0, 0, 1, 0, 0, 1, 0},
        {"robed man", 0, 11, 0, 0, 1, 0, 0, 0, 0, 1},
        {"robed man, vest, braid", 0, 11, 0, 4, 0, 1, 0, 1, 0, 1},
        {"robed woman (as a woman)", 0, 12, 1, 2, 0, 0, 0, 0, 0, 1},
        {"player's rigid figure", -1, 0, -1, -1, -1, -1, -1, -1, -1, -1},
    };
    for (const Variant &v : V) {
        Look look;
        int seed = v.seed;
        // The player's look is used as it stands. seed stays 0 and only picks the palette fills
        // below.
        if (v.kind < 0) {
            look_player(&look);
        } else {
            // The first roll from the given seed on whose sex (and, for a
            // robed man, robe) the variant asks for, so its colours fit.
            for (;; seed++) {
                Rng r;
                rng_seed(&r, seed);
                look_random(&look, &r, v.kind);
                bool sex_ok = v.female < 0 || look.female == v.female;
                bool robe_ok = v.robe != 1 || v.female == 1 || look.robe == 1;
                if (sex_ok && robe_ok) break;
            }
        }
        // Kept in step with vals below: index k of both names the same look field.
        uint8_t *fields[8] = {&look.female, &look.hair_style, &look.beard, &look.sleeves,
                              &look.headwear, &look.vest, &look.apron, &look.robe};
        int vals[8] = {v.female, v.hair, v.beard, v.sleeves, v.headwear, v.vest, v.apron, v.robe};
        for (int k = 0; k < 8; k++)
            if (vals[k] >= 0) *fields[k] = (uint8_t)vals[k];
        // Rolls leave the slots of pieces a sex never wears empty; the grid
        // shows every piece on both, so those get a palette colour.
        if (!look.cap) look.cap = CAPS[seed % 4];
        // Picks use the seed actually accepted. For example, seed 5 gives CAPS[1], HOODS[2],
        // SCARFS[5], VESTS[0] and APRONS[2].
        if (!look.cloak) look.cloak = HOODS[seed % 3];
        if (!look.kerchief) look.kerchief = SCARFS[seed % 6];
        if (!look.robe_col) look.robe_col = VESTS[seed % 5];
        if (!look.apron_col) look.apron_col = APRONS[seed % 3];
        build_villager(&g_person, &look);
        char name[64];
        if (v.kind < 0) snprintf(name, sizeof name, "look_player");
        else snprintf(name, sizeof name, "kind %d seed %d", v.kind, seed);
        view_cell_init(&g_cell, name, v.what);
        cell_person(&g_cell, &g_person);
        show(&g_cell);
        person_free(&g_person);
    }
    return view_sheets_end();
}

// Adapters fix each pose's extra arguments, so every case takes one progress x. The sheet samples
// x at 0, 0.5 and 1.
typedef void (*PoseFn)(Person *p, float x);
struct PoseCase {
    const char *name;
    PoseFn fn;
};

void p_punch0(Person *p, float x) { pose_punch(p, x, 0); }
void p_punch1(Person *p, float x) { pose_punch(p, x, 1); }
void p_punch2(Person *p, float x) { pose_punch(p, x, 2); }
void p_guard(Person *p, float x) { pose_guard(p, x); }
void p_pierce(Person *p, float x) { pose_pierce(p, x); }
void p_throw(Person *p, float x) { pose_throw(p, x); }
void p_bash(Person *p, float x) { pose_bash(p, x); }
void p_holster1(Person *p, float x) { pose_holster(p, x, 1); }
void p_holster2(Person *p, float x) { pose_holster(p, x, 2); }
void p_holster3(Person *p, float x) { pose_holster(p, x, 3); }
void p_gather0(Person *p, float x) { pose_gather(p, x, 0); }
void p_gather1(Person *p, float x) { pose_gather(p, x, 1); }
void p_gather2(Person *p, float x) { pose_gather(p, x, 2); }
template <int T> void p_craft(Person *p, float x) { pose_craft(p, x, T, 0.4f); }
// Build progress is x / 0.9, so x = 0.5 gives about 0.556 and x = 1 about 1.11. Bench progress is
// x / 2, so 0, 0.25 and 0.5.
void p_build(Person *p, float x) { pose_build(p, 1.0f, x / 0.9f); }
void p_bench(Person *p, float x) { pose_bench(p, 1.0f, x / 2.0f); }
void p_tie(Person *p, float x) { pose_tie(p, x, false); }
void p_tie_loop(Person *p, float x) { pose_tie(p, x, true); }
// Drag takes an angle of 2π·x, so the three samples are 0, π and 2π.
void p_drag(Person *p, float x) { pose_drag(p, 6.2831855f * x, 1.0f, 1.0f, 0.3f); }
void p_eat(Person *p, float x) { pose_eat(p, x); }
void p_plant(Person *p, float x) { pose_plant(p, x); }
void p_torch(Person *p, float x) { pose_torch(p, x); }
void p_sit(Person *p, float x) { pose_sit(p, x); }
void p_hurt(Person *p, float x) { pose_hurt(p, x, 1.0f); }
// Talk and listen take 2x as time, so 0, 1 and 2.
void p_talk(Person *p, float x) { pose_talk(p, true, 2.0f * x, 6.0f); }
void p_listen(Person *p, float x) { pose_talk(p, false, 2.0f * x, 1.0f); }
void p_hoe(Person *p, float x) { pose_hoe(p, 1.0f, x / 0.9f, 0.0f); }
// Beckon takes 3x + 1, so 1, 2.5 and 4.
void p_beckon(Person *p, float x) { pose_beckon(p, 3.0f * x + 1.0f, 0.0f); }
void p_bow_rest(Person *p, float x) { pose_bow_rest(p, x); }
// The archer stands side-on: the aim runs where the pose turns the head.
void p_bow(Person *p, float x) {
    // Places the figure before posing too, and pose_sheets places it again afterwards. The aim
    // vector is close to unit length already (its squared length is about 1.0009), and v3_norm
    // makes it exact. The last argument runs -0.2, -0.475, -0.75 over the three samples.
    place(p);
    pose_bow(p, 1.0f, x, v3_norm(v3(0.93f, 0.08f, 0.36f)), -0.2f - 0.55f * x);
}

// 37 cases at three progress values give 111 cells, after the rest-pose cell.
const PoseCase POSES[] = {
    {"pose_punch 0 (right jab)", p_punch0}, {"pose_punch 1 (left jab)", p_punch1},
    {"pose_punch 2 (overhand)", p_punch2},  {"pose_guard (w)", p_guard},
    {"pose_pierce", p_pierce},              {"pose_throw", p_throw},
    {"pose_bash", p_bash},                  {"pose_holster 1", p_holster1},
    {"pose_holster 2", p_holster2},         {"pose_holster 3", p_holster3},
    {"pose_gather 0 (reach)", p_gather0},   {"pose_gather 1 (pick up)", p_gather1},
    {"pose_gather 2 (cut)", p_gather2},     {"pose_craft 0 (w)", p_craft<0>},
    {"pose_craft 1 (w)", p_craft<1>},       {"pose_craft 2 (w)", p_craft<2>},
    {"pose_craft 3 (w)", p_craft<3>},       {"pose_craft 4 (w)", p_craft<4>},
    {"pose_craft 5 (w)", p_craft<5>},       {"pose_craft 6 (w)", p_craft<6>},
    {"pose_craft 7 (w)", p_craft<7>},       {"pose_build (cycle)", p_build},
    {"pose_bench (cycle)", p_bench},        {"pose_tie", p_tie},
    {"pose_tie looping", p_tie_loop},       {"pose_drag (cycle)", p_drag},
    {"pose_eat", p_eat},                    {"pose_plant", p_plant},
    {"pose_torch (w)", p_torch},            {"pose_sit (w)", p_sit},
    {"pose_hurt (a)", p_hurt},              {"pose_talk speaking", p_talk},
    {"pose_talk listening", p_listen},      {"pose_hoe (cycle)", p_hoe},
    {"pose_beckon", p_beckon},              {"pose_bow_rest (draw)", p_bow_rest},
    {"pose_bow (draw)", p_bow},
};

int pose_sheets(const char *dir) {
    if (!view_sheets_begin(dir, "people-poses")) return 0;
    // The rest pose is drawn as built, with no stand call, so it shows the figure before any gait
    // is applied.
    place(&g_player);
    show_player("player body", "rest pose", false);
    char name[64], what[64];
    for (const PoseCase &pc : POSES) {
        // k = 0, 1, 2 gives x = 0, 0.5, 1.0. Each sample starts from stand, so the poses are
        // independent.
        for (int k = 0; k <= 2; k++) {
            float x = 0.5f * (float)k;
            stand(&g_player);
            pc.fn(&g_player, x);
            place(&g_player);
            snprintf(name, sizeof name, "%s", pc.name);
            snprintf(what, sizeof what, "progress %.1f", (double)x);
            show_player(name, what, false);
        }
    }
    return view_sheets_end();
}

// 5 styles × 8 phases give 40 cells. Phases step by 0.125 from 0 to 0.875, so phase 1 itself is
// not drawn. Each cell runs pose, place, chop_edge, then chop_grip before the axe is added.
int chop_sheets(const char *dir) {
    if (!view_sheets_begin(dir, "people-chop")) return 0;
    static const char *const STYLE[5] = {"side chop", "overhead chop", "forehand sweep", "backhand sweep",
                                         "overhead lunge"};
    char name[64], what[64];
    for (int style = 0; style < 5; style++) {
        for (int k = 0; k < 8; k++) {
            float ph = (float)k / 8.0f;
            stand(&g_player);
            pose_chop(&g_player, ph, 1.0f, false, style);
            place(&g_player);
            chop_edge(&g_player, 1.0f, style, ph, -1.0f, 1.0f);
            chop_grip(&g_player, cut_grip(style));
            snprintf(name, sizeof name, "style %d phase %.3f", style, (double)ph);
            snprintf(what, sizeof what, "%s", STYLE[style]);
            show_player(name, what, true);
        }
    }
    return view_sheets_end();
}

int gait_sheets(const char *dir) {
    if (!view_sheets_begin(dir, "people-gait")) return 0;
    struct GaitCase {
        const char *what;
        float speed, run, heading;
    };
    // Side-step keeps the walk's leg cycle but turns the heading by π/2.
    static const GaitCase G[3] = {{"walk", 0.5f, 0.0f, 0.0f}, {"run", 1.0f, 1.0f, 0.0f}, {"side-step", 0.6f, 0.0f, 1.5707964f}};
    Look look;
    Rng r;
    rng_seed(&r, 3);
    look_random(&look, &r, LOOK_AXEMAN);
    build_villager(&g_person, &look);
    char name[64], what[64];
    // Pass 0 drives the skinned player and pass 1 a rigid axeman villager with the same gaits: 2 ×
    // 3 × 4 = 24 cells.
    for (int who = 0; who < 2; who++) {
        for (const GaitCase &gc : G) {
            for (int k = 0; k < 4; k++) {
                Gait g = {};
                // Phase steps by π/2, giving 0, 1.57, 3.14 and 4.71.
                g.phase = 1.5707964f * (float)k;
                g.speed = gc.speed;
                g.run = gc.run;
                g.heading = gc.heading;
                g.seed = 1.0f;
                snprintf(name, sizeof name, "%s phase %.2f", who == 0 ? "player" : "villager", (double)g.phase);
                snprintf(what, sizeof what, "%s", gc.what);
                if (who == 0) {
                    anim_person(&g_player, &g);
                    place(&g_player);
                    show_player(name, what, false);
                } else {
                    anim_person(&g_person, &g);
                    place(&g_person);
                    view_cell_init(&g_cell, name, what);
                    cell_person(&g_cell, &g_person);
                    show(&g_cell);
                }
            }
        }
    }
    // The villager was built once before the loops and is freed after all of its cells.
    person_free(&g_person);
    return view_sheets_end();
}

}  // namespace

// Builds the shared player and the axe once, then runs all four sheet sets. In `ok = x && ok` the
// call comes first, so a failed set does not skip the later ones. Teardown runs even when a set
// fails, and the no-match check uses g_shown counted across all four sets.
int people_sheets(const char *dir, const char *only) {
    g_only = only;
    build_player();
    rng_seed(&g_vis, G_VIS_SEED);
    g_axe = axe_iron_mesh();
    int ok = villager_sheets(dir);
    ok = pose_sheets(dir) && ok;
    ok = chop_sheets(dir) && ok;
    ok = gait_sheets(dir) && ok;
    UnloadMesh(&g_axe);
    pmodel_free(&g_model);
    person_free(&g_player);
    if (g_only && g_shown == 0) {
        fprintf(stderr, "virelda-models: no figure named %s\n", g_only);
        return 1;
    }
    // The summary prints only when every set succeeded.
    if (ok) printf("%d views on %d sheets\n", view_cells_drawn(), view_sheets_written());
    return ok ? 0 : 1;
}
