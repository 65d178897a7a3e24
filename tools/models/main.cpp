// virelda-models [--seed N] --stats
// virelda-models [--seed N] --sheet DIR
//
// --stats builds the model set without a GL context and prints one line per
// filled member of M: name, triangles, bounding box and a hash of its
// positions, normals and colours; then the placements and profiles, and one
// hash of the whole set. Two builds or two machines compare line by line.
//
// --sheet renders every model from two fixed cameras (a three-quarter view
// from the front, and a small plan view in the corner) with the plain
// lit shader into labelled PNG contact sheets DIR/models-NN.png; meshes with
// up-normals show both sides, as the game draws them. After the members come
// closer views of the village's four quarters and each building style. It needs a
// GL 3.3 context; SDL_VIDEODRIVER=offscreen gives one without a display.
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "client/fonts.h"
#include "client/models.h"
#include "client/models_shapes.h"
#include "platform/gfx.h"
#include "platform/mesh.h"
#include "rules/world.h"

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

// ---- contact sheets ----

enum {
    CELL = 240,          // cell picture, pixels
    SUPER = 2,           // rendered at SUPER times the size, then averaged
    INSET = 84,          // view from above, top right corner of the cell
    LABEL_H = 34,        // two label lines under the picture
    COLS = 6,
    ROWS = 4,
    PAD = 6,
    SHEET_W = COLS * (CELL + PAD) + PAD,
    SHEET_H = ROWS * (CELL + LABEL_H + PAD) + PAD,
};

const Color BACKDROP = {66, 74, 86, 255};

// Meshes lit with up-normals throughout (grass, ferns, leafy crowns) are
// drawn by the game without back-face culling. The viewer's shader culls,
// so such a mesh is shown through a copy that holds every triangle in both
// windings. Returns false (nothing to free) for other meshes.
bool both_sides_copy(const Mesh *m, Mesh *out) {
    for (int v = 0; v < m->vertexCount; v++) {
        const float *n = m->normals + v * 3;
        if (n[0] != 0.0f || n[1] != 1.0f || n[2] != 0.0f) return false;
    }
    int count = m->vertexCount * 2;
    *out = {};
    out->vertexCount = count;
    out->triangleCount = count / 3;
    out->vertices = (float *)MemAlloc((unsigned)count * 12);
    out->normals = (float *)MemAlloc((unsigned)count * 12);
    out->colors = (unsigned char *)MemAlloc((unsigned)count * 4);
    memcpy(out->vertices, m->vertices, (size_t)m->vertexCount * 12);
    memcpy(out->colors, m->colors, (size_t)m->vertexCount * 4);
    for (int t = 0; t < m->vertexCount; t += 3) {
        static const int order[3] = {0, 2, 1};
        for (int k = 0; k < 3; k++) {
            int src = t + order[k], dst = m->vertexCount + t + k;
            memcpy(out->vertices + dst * 3, m->vertices + src * 3, 12);
            memcpy(out->colors + dst * 4, m->colors + src * 4, 4);
        }
    }
    for (int v = 0; v < count; v++) out->normals[v * 3 + 1] = 1.0f;
    UploadMesh(out, false);
    return true;
}

// Renders the mesh into an RGBA picture of size x size, averaging SUPER x
// SUPER samples per pixel, with the cameras framing box b. `above` picks
// the plan view.
void render_view(MeshTarget *t, const Mesh *m, const Box &b, bool above, int size, unsigned char *out,
                 unsigned char *scratch) {
    Vector3 c = {(b.lo.x + b.hi.x) * 0.5f, (b.lo.y + b.hi.y) * 0.5f, (b.lo.z + b.hi.z) * 0.5f};
    Vector3 e = {b.hi.x - c.x, b.hi.y - c.y, b.hi.z - c.z};
    float r = sqrtf(e.x * e.x + e.y * e.y + e.z * e.z);
    if (r < 1e-4f) r = 1e-4f;
    const float fov = 30.0f;
    float dist = r / sinf(fov * 0.5f * 3.14159265f / 180.0f) * 1.02f;
    Camera3D cam = {};
    cam.fovy = fov;
    cam.projection = CAMERA_PERSPECTIVE;
    cam.target = c;
    if (above) {
        // A plan view, orthographic and framed by the footprint alone.
        float hr = fmaxf(e.x, e.z);
        cam.projection = CAMERA_ORTHOGRAPHIC;
        cam.fovy = 2.0f * (hr > 1e-4f ? hr : 1e-4f) * 1.04f;
        cam.position = {c.x, b.hi.y + 1.0f, c.z};
        cam.up = {0, 0, -1};
    } else {
        // From the front (+Z, where yaw 0 faces), a little to the right and above.
        Vector3 d = {0.5f, 0.42f, 1.0f};
        float l = sqrtf(d.x * d.x + d.y * d.y + d.z * d.z);
        cam.position = {c.x + d.x / l * dist, c.y + d.y / l * dist, c.z + d.z / l * dist};
        cam.up = {0, 1, 0};
    }
    Color clear = above ? Color{44, 50, 60, 255} : BACKDROP;
    mesh_target_begin(t, clear);
    mesh_begin_3d(&cam, 1.0f);
    Matrix id = {};
    id.m0 = id.m5 = id.m10 = id.m15 = 1.0f;
    Mesh both;
    if (both_sides_copy(m, &both)) {
        DrawMesh(&both, id, WHITE);
        UnloadMesh(&both);
    } else {
        DrawMesh(m, id, WHITE);
    }
    mesh_target_end();
    mesh_target_read(t, scratch);
    int big = size * SUPER;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++)
            for (int ch = 0; ch < 4; ch++) {
                int sum = 0;
                for (int sy = 0; sy < SUPER; sy++)
                    for (int sx = 0; sx < SUPER; sx++)
                        sum += scratch[((size_t)(y * SUPER + sy) * big + (x * SUPER + sx)) * 4 + ch];
                out[((size_t)y * size + x) * 4 + ch] = (unsigned char)(sum / (SUPER * SUPER));
            }
}

struct Cell {
    Texture2D tex;
    char name[48];
    char info[64];
};

// Draws one sheet of up to ROWS x COLS cells and writes it as a PNG.
bool write_sheet(const Cell *cells, int n, Font font, const char *path) {
    BeginDrawing();
    ClearBackground(Color{30, 33, 38, 255});
    for (int i = 0; i < n; i++) {
        int x = PAD + (i % COLS) * (CELL + PAD);
        int y = PAD + (i / COLS) * (CELL + LABEL_H + PAD);
        DrawTexture(cells[i].tex, x, y, WHITE);
        DrawRectangleLines(x + CELL - INSET, y, INSET, INSET, Color{120, 128, 140, 255});
        DrawTextEx(font, cells[i].name, Vector2{(float)x + 2, (float)(y + CELL + 2)}, 15, 0,
                   Color{236, 232, 220, 255});
        DrawTextEx(font, cells[i].info, Vector2{(float)x + 2, (float)(y + CELL + 18)}, 14, 0,
                   Color{178, 184, 194, 255});
    }
    EndDrawing();
    Image shot = LoadImageFromScreen();
    bool ok = shot.data && ExportImage(shot, path);
    UnloadImage(shot);
    return ok;
}

// The sheets being filled: render targets, buffers and the cells of the
// current sheet.
struct Sheets {
    const char *dir;
    Font font;
    MeshTarget big, small;
    unsigned char *scratch, *pic, *inset;
    Cell cells[COLS * ROWS];
    int in_sheet, sheets, drawn;
    bool ok;
};

void sheet_flush(Sheets *s) {
    if (s->in_sheet == 0) return;
    char path[1024];
    snprintf(path, sizeof path, "%s/models-%02d.png", s->dir, ++s->sheets);
    if (!write_sheet(s->cells, s->in_sheet, s->font, path)) {
        fprintf(stderr, "virelda-models: cannot write %s\n", path);
        s->ok = false;
    } else {
        printf("%s\n", path);
    }
    for (int k = 0; k < s->in_sheet; k++) UnloadTexture(s->cells[k].tex);
    s->in_sheet = 0;
}

// One cell: the mesh framed by `frame` (its own bounding box when null).
void sheet_add(Sheets *s, const Mesh *m, const Box *frame, const char *name) {
    if (!s->ok || m->vertexCount == 0) return;
    Box own = mesh_box(m);
    const Box &b = frame ? *frame : own;
    render_view(&s->big, m, b, false, CELL, s->pic, s->scratch);
    render_view(&s->small, m, b, true, INSET, s->inset, s->scratch);
    for (int y = 0; y < INSET; y++)
        memcpy(s->pic + ((size_t)y * CELL + CELL - INSET) * 4, s->inset + (size_t)y * INSET * 4, INSET * 4);
    Image im = {s->pic, CELL, CELL, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
    Cell *c = &s->cells[s->in_sheet++];
    c->tex = LoadTextureFromImage(im);
    snprintf(c->name, sizeof c->name, "%s", name);
    snprintf(c->info, sizeof c->info, "%d tris  %.2f x %.2f x %.2f m", m->triangleCount,
             (double)(own.hi.x - own.lo.x), (double)(own.hi.y - own.lo.y), (double)(own.hi.z - own.lo.z));
    s->drawn++;
    if (s->in_sheet == COLS * ROWS) sheet_flush(s);
}

int make_sheets(const char *dir) {
    if (mkdir(dir, 0755) != 0 && errno != EEXIST) {
        fprintf(stderr, "virelda-models: cannot create %s: %s\n", dir, strerror(errno));
        return 1;
    }
    static Sheets s;
    s.dir = dir;
    s.ok = true;
    s.font = LoadFontFromMemory(".ttf", font_lato_Regular, font_lato_Regular_size, 15, nullptr, 0);
    if (!mesh_target_load(&s.big, CELL * SUPER, CELL * SUPER) ||
        !mesh_target_load(&s.small, INSET * SUPER, INSET * SUPER)) {
        fprintf(stderr, "virelda-models: no offscreen render target\n");
        s.ok = false;
    }
    s.scratch = (unsigned char *)malloc((size_t)CELL * SUPER * CELL * SUPER * 4);
    s.pic = (unsigned char *)malloc((size_t)CELL * CELL * 4);
    s.inset = (unsigned char *)malloc((size_t)INSET * INSET * 4);
    if (!s.scratch || !s.pic || !s.inset) s.ok = false;

    Mesh *slots[MODEL_MESH_SLOTS];
    int n = models_mesh_slots(slots);
    char name[48];
    for (int i = 0; i < n; i++) {
        models_slot_name(i, name, sizeof name);
        sheet_add(&s, slots[i], nullptr, name);
    }

    // The village is too wide to judge in one cell: its four quarters
    // closer, then each building style on its own.
    Box v = mesh_box(&M.village);
    Vector3 mid = {(v.lo.x + v.hi.x) * 0.5f, 0, (v.lo.z + v.hi.z) * 0.5f};
    static const char *const QUARTER[4] = {"village, -x -z quarter", "village, +x -z quarter",
                                           "village, -x +z quarter", "village, +x +z quarter"};
    for (int q = 0; q < 4; q++) {
        Box b = v;
        if (q & 1) b.lo.x = mid.x; else b.hi.x = mid.x;
        if (q & 2) b.lo.z = mid.z; else b.hi.z = mid.z;
        sheet_add(&s, &M.village, &b, QUARTER[q]);
    }
    for (int k = 0; k < 4; k++) {
        Geo opaque = {}, glass = {};
        make_building(&opaque, &glass, &BUILDING_STYLES[k]);
        geo_append(&opaque, &glass);
        geo_free(&glass);
        Mesh m = geo_mesh(&opaque);
        snprintf(name, sizeof name, "building style %d", k);
        sheet_add(&s, &m, nullptr, name);
        UnloadMesh(&m);
    }
    if (s.ok) sheet_flush(&s);
    for (int k = 0; k < s.in_sheet; k++) UnloadTexture(s.cells[k].tex);
    free(s.scratch);
    free(s.pic);
    free(s.inset);
    mesh_target_unload(&s.big);
    mesh_target_unload(&s.small);
    UnloadFont(s.font);
    if (s.ok) printf("%d views on %d sheets\n", s.drawn, s.sheets);
    return s.ok ? 0 : 1;
}

int usage(void) {
    fprintf(stderr, "usage: virelda-models [--seed N] --stats | --sheet DIR\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    uint32_t seed = 1;
    bool stats = false;
    const char *sheet_dir = nullptr;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--stats") == 0) {
            stats = true;
        } else if (strcmp(argv[i], "--sheet") == 0 && i + 1 < argc) {
            sheet_dir = argv[++i];
        } else if (strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            if (!parse_seed(argv[++i], &seed)) return usage();
        } else {
            return usage();
        }
    }
    if (stats == (sheet_dir != nullptr)) return usage();

    world_build(&g_world, seed);
    if (stats) {
        SetHeadlessMode(true);
        models_build(&g_world);
        print_stats();
        models_free();
        return 0;
    }
    SetTraceLogLevel(LOG_WARNING);
    SetConfigFlags(FLAG_WINDOW_HIDDEN);
    InitWindow(SHEET_W, SHEET_H, "virelda-models");
    if (!IsWindowReady()) {
        fprintf(stderr, "virelda-models: no window with a GL 3.3 context (try SDL_VIDEODRIVER=offscreen)\n");
        return 1;
    }
    SetTargetFPS(0);
    models_build(&g_world);
    int rc = make_sheets(sheet_dir);
    models_free();
    CloseWindow();
    return rc;
}
