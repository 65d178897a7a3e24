// Contact sheet cells: cameras, ground, ticks, origin marker and scale
// figure around placed meshes, and the sheets the cells are laid out on.
#include "tools/models/view.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "client/fonts.h"

namespace {

enum {
    SUPER = 2,      // rendered at SUPER times the size, then averaged
    STRIP_GAP = 3,  // between the main view and the strip, and within it
    LABEL_H = 36,   // two label lines under a cell
    PAD = 6,        // around cells
    MAX_COLS = 6,
    MAX_ROWS = 4,
    SHEET_MAX_W = 1480,
    SHEET_MAX_H = 1500,
    MAX_BOXES = 1200, // helper geometry of one view: ground, ticks, marker
};

const Color BACKDROP = {66, 74, 86, 255};
const Color BACKDROP_TOP = {52, 58, 68, 255};
const Color SHEET_BG = {30, 33, 38, 255};
const Color GROUND = {92, 90, 84, 255};
const Color EARTH = {50, 47, 43, 255}; // below the ground line, seen edge-on
const Color TICK = {138, 134, 124, 255};
const Color GROUND_LINE = {164, 158, 146, 255};
const Color AXIS_X = {206, 74, 62, 255};
const Color AXIS_Z = {74, 120, 214, 255};
const Color ORIGIN = {236, 214, 140, 255};
const Color FIGURE = {28, 31, 37, 255};

// The scale figure: 1.8 m tall, facing +Z, its feet centred on its origin.
const float FIGURE_HALF_W = 0.31f, FIGURE_HALF_D = 0.15f, FIGURE_H = 1.8f;

struct Sheet {
    bool open;
    bool unlit;
    int cell;            // main view, pixels
    int strip;           // each view of the strip, pixels
    int cell_h;          // cell picture height (main view, gap, strip)
    int cols, rows;
    int win_w, win_h;
    Font font, small;
    MeshTarget main_t, strip_t;
    unsigned char *scratch, *pic, *view;
    // the series being written
    char dir[900];
    char prefix[64];
    bool series_ok;
    int series_no;
    Texture2D tex[MAX_COLS * MAX_ROWS];
    ViewCell *labels; // name, what and info of the cells on the sheet
    char info[MAX_COLS * MAX_ROWS][96];
    int in_sheet;
    int drawn, written;
};
Sheet g_sheet;

// ---- helper geometry: axis-aligned boxes in flat colours ----

struct Boxes {
    float pos[MAX_BOXES * 36 * 3];
    unsigned char col[MAX_BOXES * 36 * 4];
    int n; // boxes
};
Boxes g_boxes;

void boxes_clear(void) {
    g_boxes.n = 0;
}

void boxes_add(Vector3 lo, Vector3 hi, Color c) {
    if (g_boxes.n >= MAX_BOXES) return;
    // Six faces, two triangles each, wound counter-clockwise from outside.
    static const int FACE[6][4] = {
        {0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5},
    };
    Vector3 corner[8];
    for (int k = 0; k < 8; k++)
        corner[k] = {(k & 4) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 1) ? hi.z : lo.z};
    float *p = g_boxes.pos + g_boxes.n * 36 * 3;
    unsigned char *q = g_boxes.col + g_boxes.n * 36 * 4;
    for (const auto &f : FACE) {
        static const int TRI[6] = {0, 1, 2, 0, 2, 3};
        for (int t : TRI) {
            Vector3 v = corner[f[t]];
            *p++ = v.x, *p++ = v.y, *p++ = v.z;
            *q++ = c.r, *q++ = c.g, *q++ = c.b, *q++ = 255;
        }
    }
    g_boxes.n++;
}

// The boxes so far as an uploaded mesh (the caller unloads it).
Mesh boxes_mesh(void) {
    Mesh m = {};
    int v = g_boxes.n * 36;
    if (v == 0) return m;
    m.vertexCount = v;
    m.triangleCount = v / 3;
    m.vertices = (float *)MemAlloc((unsigned)v * 12);
    m.normals = (float *)MemAlloc((unsigned)v * 12);
    m.colors = (unsigned char *)MemAlloc((unsigned)v * 4);
    memcpy(m.vertices, g_boxes.pos, (size_t)v * 12);
    memcpy(m.colors, g_boxes.col, (size_t)v * 4);
    for (int i = 0; i < v; i++) m.normals[i * 3 + 1] = 1.0f;
    UploadMesh(&m, false);
    return m;
}

void figure_boxes(Vector3 at) {
    auto box = [&](float x0, float y0, float z0, float x1, float y1, float z1) {
        boxes_add({at.x + x0, at.y + y0, at.z + z0}, {at.x + x1, at.y + y1, at.z + z1}, FIGURE);
    };
    box(-0.155f, 0, -0.08f, -0.025f, 0.86f, 0.08f);     // legs
    box(0.025f, 0, -0.08f, 0.155f, 0.86f, 0.08f);
    box(-0.2f, 0.84f, -0.11f, 0.2f, 1.46f, 0.11f);      // torso
    box(-0.31f, 0.78f, -0.055f, -0.215f, 1.44f, 0.055f); // arms
    box(0.215f, 0.78f, -0.055f, 0.31f, 1.44f, 0.055f);
    box(-0.05f, 1.45f, -0.05f, 0.05f, 1.55f, 0.05f);    // neck
    box(-0.1f, 1.54f, -0.11f, 0.1f, FIGURE_H, 0.12f);   // head
    box(-0.02f, 1.63f, 0.12f, 0.02f, 1.68f, 0.15f);     // nose: which way it faces
}

// ---- framing ----

Vector3 v3add(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 v3sub(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 v3mul(Vector3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float v3len(Vector3 a) { return sqrtf(a.x * a.x + a.y * a.y + a.z * a.z); }
Vector3 v3unit(Vector3 a) {
    float l = v3len(a);
    return l > 1e-12f ? v3mul(a, 1.0f / l) : a;
}
Vector3 v3cross(Vector3 a, Vector3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void box_add_point(ViewBox *b, Vector3 p) {
    if (!b->any) {
        b->lo = b->hi = p;
        b->any = true;
        return;
    }
    b->lo = {fminf(b->lo.x, p.x), fminf(b->lo.y, p.y), fminf(b->lo.z, p.z)};
    b->hi = {fmaxf(b->hi.x, p.x), fmaxf(b->hi.y, p.y), fmaxf(b->hi.z, p.z)};
}

Vector3 place(const Matrix &m, const float *p) {
    return {m.m0 * p[0] + m.m4 * p[1] + m.m8 * p[2] + m.m12, m.m1 * p[0] + m.m5 * p[1] + m.m9 * p[2] + m.m13,
            m.m2 * p[0] + m.m6 * p[1] + m.m10 * p[2] + m.m14};
}

// Everything a view of one cell is laid out by.
struct Frame {
    ViewBox model;    // the model (or the cell's chosen frame)
    Vector3 figure;   // where the scale figure stands
    ViewBox all;      // model and figure
    Vector3 centre;
    float radius;     // of the sphere around `all`
    float side;       // orthographic views: metres across
    float g_lo_x, g_hi_x, g_lo_z, g_hi_z; // ground extent
    float step;       // tick spacing, metres
    bool open_ground; // grid only, no fill: the model lies largely below y = 0
};

Frame frame_of(const ViewCell *c) {
    Frame f = {};
    f.model = c->frame.any ? c->frame : view_cell_box(c);
    if (!f.model.any) f.model = {{0, 0, 0}, {0, 0, 0}, true};
    Vector3 e = v3sub(f.model.hi, f.model.lo);
    float ext = fmaxf(e.x, fmaxf(e.y, e.z));
    // Beside the model on its left (+X) and behind it, so that no
    // orthographic view hides the figure behind the model.
    float gap = 0.25f + 0.06f * ext;
    f.figure = {f.model.hi.x + gap + FIGURE_HALF_W, 0, f.model.lo.z - gap - FIGURE_HALF_D};
    f.all = f.model;
    box_add_point(&f.all, {f.figure.x - FIGURE_HALF_W, 0, f.figure.z - FIGURE_HALF_D});
    box_add_point(&f.all, {f.figure.x + FIGURE_HALF_W, FIGURE_H, f.figure.z + FIGURE_HALF_D});
    f.centre = v3mul(v3add(f.all.lo, f.all.hi), 0.5f);
    f.radius = fmaxf(v3len(v3sub(f.all.hi, f.centre)), 0.01f);
    Vector3 a = v3sub(f.all.hi, f.all.lo);
    f.side = fmaxf(a.x, fmaxf(a.y, a.z)) * 1.08f;
    // The ground reaches under everything drawn, also beyond a chosen frame
    // (a quarter of the village), so that nothing seems to float.
    ViewBox under = f.all;
    ViewBox parts = view_cell_box(c);
    if (parts.any) box_add_point(&under, parts.lo), box_add_point(&under, parts.hi);
    float margin = fmaxf(0.3f, 0.08f * fmaxf(a.x, a.z));
    f.g_lo_x = under.lo.x - margin, f.g_hi_x = under.hi.x + margin;
    f.g_lo_z = under.lo.z - margin, f.g_hi_z = under.hi.z + margin;
    float span = fmaxf(a.x, a.z) + 2 * margin;
    // 1, 5, 10, 50, 100 ... metres: few enough lines to stay lines.
    f.step = 1.0f;
    for (int k = 0; span / f.step > 24.0f; k++) f.step *= k % 2 == 0 ? 5.0f : 2.0f;
    // Hand-held things hang from their grip at the origin, a leg from its
    // hip: a solid ground would hide most of them from above.
    float h = f.model.hi.y - f.model.lo.y;
    f.open_ground = f.model.lo.y < -0.02f && -f.model.lo.y > 0.25f * h;
    return f;
}

// ---- one view ----

// Camera, clip range and the size of one pixel (metres, at the target).
struct Shot {
    Camera3D cam;
    float near_z, far_z;
    float pixel;
};

Shot shot_of(const Frame &f, int view, int size) {
    Shot s = {};
    Camera3D &cam = s.cam;
    cam.target = f.centre;
    cam.up = {0, 1, 0};
    float r = f.radius, dist = 2.0f * r + 1.0f;
    if (view == VIEW_MAIN) {
        const float fov = 30.0f;
        dist = r / sinf(fov * 0.5f * 3.14159265f / 180.0f) * 1.02f;
        cam.fovy = fov;
        cam.projection = CAMERA_PERSPECTIVE;
        // From the front (+Z, where yaw 0 faces), a little to the right and above.
        cam.position = v3add(f.centre, v3mul(v3unit({0.5f, 0.42f, 1.0f}), dist));
        s.pixel = 2.0f * dist * tanf(fov * 0.5f * 3.14159265f / 180.0f) / (float)size;
    } else {
        cam.projection = CAMERA_ORTHOGRAPHIC;
        cam.fovy = f.side;
        Vector3 back = view == VIEW_FRONT ? Vector3{0, 0, 1} : view == VIEW_SIDE ? Vector3{-1, 0, 0} : Vector3{0, 1, 0};
        if (view == VIEW_TOP) cam.up = {0, 0, -1};
        cam.position = v3add(f.centre, v3mul(back, dist));
        s.pixel = f.side / (float)size;
    }
    s.near_z = fmaxf(0.01f, dist - 1.3f * r - 0.1f);
    s.far_z = dist + 1.3f * r + 0.1f;
    return s;
}

// Ground plane with a grid of ticks and the origin marker, for the views
// that look down on it.
void ground_plane(const Frame &f, float px) {
    float lift = 0.6f * px, w = 0.5f * px;
    // The fill's top lies a pixel under y = 0, so that flat models lying at
    // 0 (markers, road ribbons) do not fight with it.
    if (!f.open_ground) {
        boxes_add({f.g_lo_x, -3 * px, f.g_lo_z}, {f.g_hi_x, -px, f.g_hi_z}, GROUND);
    } else {
        // The bare grid keeps the plane's outline.
        boxes_add({f.g_lo_x, 0, f.g_lo_z - w}, {f.g_hi_x, lift, f.g_lo_z + w}, TICK);
        boxes_add({f.g_lo_x, 0, f.g_hi_z - w}, {f.g_hi_x, lift, f.g_hi_z + w}, TICK);
        boxes_add({f.g_lo_x - w, 0, f.g_lo_z}, {f.g_lo_x + w, lift, f.g_hi_z}, TICK);
        boxes_add({f.g_hi_x - w, 0, f.g_lo_z}, {f.g_hi_x + w, lift, f.g_hi_z}, TICK);
    }
    float s = f.step;
    for (float x = ceilf(f.g_lo_x / s) * s; x <= f.g_hi_x; x += s)
        boxes_add({x - w, 0, f.g_lo_z}, {x + w, lift, f.g_hi_z}, TICK);
    for (float z = ceilf(f.g_lo_z / s) * s; z <= f.g_hi_z; z += s)
        boxes_add({f.g_lo_x, 0, z - w}, {f.g_hi_x, lift, z + w}, TICK);
    // Origin: a short red bar along +X, a blue one along +Z (the front).
    float len = fmaxf(8 * px, 0.18f * f.step), t = 1.2f * px;
    boxes_add({0, 0, -t}, {len, 2 * lift, t}, AXIS_X);
    boxes_add({-t, 0, 0}, {t, 2 * lift, len}, AXIS_Z);
    boxes_add({-2 * t, 0, -2 * t}, {2 * t, 3 * lift, 2 * t}, ORIGIN);
}

// The ground seen edge-on from the front (across = x) or the side
// (across = z): earth below y = 0 behind everything, the ground line on
// top, a tick hanging below it every step and a longer one at the origin.
void ground_section(const Frame &f, const Shot &s, bool across_x) {
    float px = s.pixel;
    float bottom = f.centre.y - 0.5f * f.side - 1.0f;
    float lo = (across_x ? f.all.lo.x : f.all.lo.z) - f.side, hi = (across_x ? f.all.hi.x : f.all.hi.z) + f.side;
    // Depth (along the view) of the panel: just beyond the far side of everything.
    float d0, d1;
    if (across_x) d0 = f.all.lo.z - 0.2f, d1 = d0 - 0.01f;   // camera at +Z
    else d0 = f.all.hi.x + 0.2f, d1 = d0 + 0.01f;          // camera at -X
    // `nearer` moves a slab toward the camera, so the marks lie on the panel.
    auto slab = [&](float a0, float a1, float y0, float y1, float nearer, Color c) {
        float n0 = d0 + (across_x ? nearer : -nearer), n1 = d1 + (across_x ? nearer : -nearer);
        if (across_x) boxes_add({a0, y0, fminf(n0, n1)}, {a1, y1, fmaxf(n0, n1)}, c);
        else boxes_add({fminf(n0, n1), y0, a0}, {fmaxf(n0, n1), y1, a1}, c);
    };
    slab(lo, hi, bottom, 0, 0, EARTH);
    slab(lo, hi, -1.0f * px, 0, 0.02f, GROUND_LINE);
    float st = f.step, w = 0.5f * px;
    for (float a = ceilf(lo / st) * st; a <= hi; a += st) slab(a - w, a + w, -5 * px, 0, 0.04f, TICK);
    slab(-w * 1.5f, w * 1.5f, -9 * px, 0, 0.06f, ORIGIN);
}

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

// Direction toward a key light on the camera's left, a little above and
// in front of the model.
Vector3 key_light(const Camera3D &cam) {
    Vector3 fwd = v3unit(v3sub(cam.target, cam.position));
    Vector3 right = v3unit(v3cross(fwd, cam.up));
    Vector3 up = v3cross(right, fwd);
    return v3add(v3add(v3mul(right, -0.75f), v3mul(up, 0.6f)), v3mul(fwd, -0.45f));
}

MeshTarget *target_for(int size, MeshTarget *temp) {
    if (size * SUPER == g_sheet.main_t.width) return &g_sheet.main_t;
    if (size * SUPER == g_sheet.strip_t.width) return &g_sheet.strip_t;
    if (!mesh_target_load(temp, size * SUPER, size * SUPER)) return nullptr;
    return temp;
}

}  // namespace

// ---- cells ----

Matrix view_identity(void) {
    Matrix m = {};
    m.m0 = m.m5 = m.m10 = m.m15 = 1.0f;
    return m;
}

void view_cell_init(ViewCell *c, const char *name, const char *what) {
    memset(c, 0, sizeof *c);
    snprintf(c->name, sizeof c->name, "%s", name ? name : "");
    snprintf(c->what, sizeof c->what, "%s", what ? what : "");
}

void view_cell_add(ViewCell *c, const Mesh *m, Matrix at) {
    if (c->n >= VIEW_MAX_PARTS || !m) return;
    c->mesh[c->n] = m;
    c->at[c->n] = at;
    c->n++;
}

ViewBox view_cell_box(const ViewCell *c) {
    ViewBox b = {{0, 0, 0}, {0, 0, 0}, false};
    for (int i = 0; i < c->n; i++) {
        const Mesh *m = c->mesh[i];
        for (int v = 0; v < m->vertexCount; v++) box_add_point(&b, place(c->at[i], m->vertices + v * 3));
    }
    return b;
}

void view_render(const ViewCell *c, int view, int size, unsigned char *rgba) {
    if (size <= 0) return;
    if (!g_sheet.open || size > g_sheet.cell) {
        memset(rgba, 0, (size_t)size * size * 4); // the scratch buffer holds one cell
        return;
    }
    Frame f = frame_of(c);
    Shot s = shot_of(f, view, size);
    MeshTarget temp = {};
    MeshTarget *t = target_for(size, &temp);
    if (!t) {
        memset(rgba, 0, (size_t)size * size * 4);
        return;
    }
    mesh_target_begin(t, view == VIEW_TOP ? BACKDROP_TOP : BACKDROP);
    mesh_begin_3d_clip(&s.cam, 1.0f, s.near_z, s.far_z);

    // Surroundings first, unlit in flat colours.
    boxes_clear();
    if (view == VIEW_MAIN || view == VIEW_TOP) ground_plane(f, s.pixel);
    else ground_section(f, s, view == VIEW_FRONT);
    figure_boxes(f.figure);
    Mesh around = boxes_mesh();
    mesh_set_light({0, 1, 0}, false);
    DrawMesh(&around, view_identity(), WHITE);
    UnloadMesh(&around);

    mesh_set_light(key_light(s.cam), !g_sheet.unlit);
    for (int i = 0; i < c->n; i++) {
        Mesh both;
        if (both_sides_copy(c->mesh[i], &both)) {
            DrawMesh(&both, c->at[i], WHITE);
            UnloadMesh(&both);
        } else {
            DrawMesh(c->mesh[i], c->at[i], WHITE);
        }
    }
    mesh_set_light({0.45f, 0.8f, 0.35f}, true);
    mesh_target_end();
    mesh_target_read(t, g_sheet.scratch);
    if (t == &temp) mesh_target_unload(&temp);

    int big = size * SUPER;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++)
            for (int ch = 0; ch < 4; ch++) {
                int sum = 0;
                for (int sy = 0; sy < SUPER; sy++)
                    for (int sx = 0; sx < SUPER; sx++)
                        sum += g_sheet.scratch[((size_t)(y * SUPER + sy) * big + (x * SUPER + sx)) * 4 + ch];
                rgba[((size_t)y * size + x) * 4 + ch] = (unsigned char)(sum / (SUPER * SUPER));
            }
}

// ---- sheets ----

int view_open(int cell_px, bool unlit) {
    Sheet &g = g_sheet;
    if (g.open) return 1;
    if (cell_px < VIEW_CELL_MIN) cell_px = VIEW_CELL_MIN;
    if (cell_px > VIEW_CELL_MAX) cell_px = VIEW_CELL_MAX;
    g.unlit = unlit;
    g.cell = cell_px;
    g.strip = (cell_px - 2 * STRIP_GAP) / 3;
    g.cell_h = cell_px + STRIP_GAP + g.strip;
    g.cols = (SHEET_MAX_W - PAD) / (g.cell + PAD);
    g.cols = g.cols < 1 ? 1 : g.cols > MAX_COLS ? MAX_COLS : g.cols;
    g.rows = (SHEET_MAX_H - PAD) / (g.cell_h + LABEL_H + PAD);
    g.rows = g.rows < 1 ? 1 : g.rows > MAX_ROWS ? MAX_ROWS : g.rows;
    g.win_w = PAD + g.cols * (g.cell + PAD);
    g.win_h = PAD + g.rows * (g.cell_h + LABEL_H + PAD);

    SetTraceLogLevel(LOG_WARNING);
    SetConfigFlags(FLAG_WINDOW_HIDDEN);
    InitWindow(g.win_w, g.win_h, "virelda-models");
    if (!IsWindowReady()) {
        fprintf(stderr, "virelda-models: no window with a GL 3.3 context (try SDL_VIDEODRIVER=offscreen)\n");
        return 0;
    }
    SetTargetFPS(0);
    g.font = LoadFontFromMemory(".ttf", font_lato_Regular, font_lato_Regular_size, 15, nullptr, 0);
    g.small = LoadFontFromMemory(".ttf", font_lato_Regular, font_lato_Regular_size, 12, nullptr, 0);
    g.scratch = (unsigned char *)malloc((size_t)g.cell * SUPER * g.cell * SUPER * 4);
    g.pic = (unsigned char *)malloc((size_t)g.cell * g.cell_h * 4);
    g.view = (unsigned char *)malloc((size_t)g.cell * g.cell * 4);
    g.labels = (ViewCell *)calloc(MAX_COLS * MAX_ROWS, sizeof(ViewCell));
    if (!g.scratch || !g.pic || !g.view || !g.labels || !mesh_target_load(&g.main_t, g.cell * SUPER, g.cell * SUPER) ||
        !mesh_target_load(&g.strip_t, g.strip * SUPER, g.strip * SUPER)) {
        fprintf(stderr, "virelda-models: no offscreen render target\n");
        g.open = true;
        view_close();
        return 0;
    }
    g.open = true;
    return 1;
}

void view_close(void) {
    Sheet &g = g_sheet;
    if (!g.open) return;
    for (int k = 0; k < g.in_sheet; k++) UnloadTexture(g.tex[k]);
    g.in_sheet = 0;
    free(g.scratch);
    free(g.pic);
    free(g.view);
    free(g.labels);
    g.scratch = g.pic = g.view = nullptr;
    g.labels = nullptr;
    mesh_target_unload(&g.main_t);
    mesh_target_unload(&g.strip_t);
    UnloadFont(g.font);
    UnloadFont(g.small);
    CloseWindow();
    g.open = false;
}

int view_sheets_begin(const char *dir, const char *prefix) {
    Sheet &g = g_sheet;
    if (!g.open) return 0;
    // Made with its missing parents, as mkdir -p does.
    char path[sizeof g.dir];
    snprintf(path, sizeof path, "%s", dir);
    for (char *p = path + 1;; p++) {
        bool end = *p == 0;
        if (*p != '/' && !end) continue;
        *p = 0;
        if (mkdir(path, 0755) != 0 && errno != EEXIST) {
            fprintf(stderr, "virelda-models: cannot create %s: %s\n", path, strerror(errno));
            return 0;
        }
        if (end) break;
        *p = '/';
    }
    snprintf(g.dir, sizeof g.dir, "%s", dir);
    snprintf(g.prefix, sizeof g.prefix, "%s", prefix);
    g.series_ok = true;
    g.series_no = 0;
    g.in_sheet = 0;
    return 1;
}

namespace {

// Labels: the member name, what it is, and its size.
void draw_labels(int x, int y, const ViewCell *c, const char *info) {
    Sheet &g = g_sheet;
    BeginScissorMode(x, y, g.cell, LABEL_H);
    Vector2 at = {(float)x + 2, (float)y + 2};
    DrawTextEx(g.font, c->name, at, 15, 0, Color{236, 232, 220, 255});
    if (c->what[0]) {
        float w = MeasureTextEx(g.font, c->name, 15, 0).x;
        DrawTextEx(g.font, c->what, Vector2{at.x + w + 9, at.y}, 15, 0, Color{232, 196, 110, 255});
    }
    DrawTextEx(g.font, info, Vector2{at.x, at.y + 17}, 14, 0, Color{170, 176, 186, 255});
    EndScissorMode();
}

void sheet_write(void) {
    Sheet &g = g_sheet;
    if (g.in_sheet == 0) return;
    BeginDrawing();
    ClearBackground(SHEET_BG);
    static const char *const VIEW_NAME[3] = {"front", "side", "top"};
    for (int i = 0; i < g.in_sheet; i++) {
        int x = PAD + (i % g.cols) * (g.cell + PAD);
        int y = PAD + (i / g.cols) * (g.cell_h + LABEL_H + PAD);
        DrawTexture(g.tex[i], x, y, WHITE);
        for (int k = 0; k < 3; k++)
            DrawTextEx(g.small, VIEW_NAME[k],
                       Vector2{(float)(x + k * (g.strip + STRIP_GAP) + 3), (float)(y + g.cell + STRIP_GAP + 1)}, 12,
                       0, Color{200, 204, 212, 255});
        draw_labels(x, y + g.cell_h, &g.labels[i], g.info[i]);
    }
    EndDrawing();
    // Only the rows (and, on a single row, the columns) in use.
    int used_cols = g.in_sheet < g.cols ? g.in_sheet : g.cols;
    int used_rows = (g.in_sheet + g.cols - 1) / g.cols;
    int w = PAD + used_cols * (g.cell + PAD), h = PAD + used_rows * (g.cell_h + LABEL_H + PAD);
    Image shot = LoadImageFromScreen();
    bool ok = shot.data != nullptr;
    if (ok && (w < shot.width || h < shot.height)) {
        unsigned char *src = (unsigned char *)shot.data;
        for (int row = 0; row < h; row++) memmove(src + (size_t)row * w * 4, src + (size_t)row * shot.width * 4, (size_t)w * 4);
        shot.width = w;
        shot.height = h;
    }
    char path[1100];
    snprintf(path, sizeof path, "%.899s/%.63s-%02d.png", g.dir, g.prefix, ++g.series_no);
    ok = ok && ExportImage(shot, path);
    UnloadImage(shot);
    if (!ok) {
        fprintf(stderr, "virelda-models: cannot write %s\n", path);
        g.series_ok = false;
    } else {
        printf("%s\n", path);
        g.written++;
    }
    for (int k = 0; k < g.in_sheet; k++) UnloadTexture(g.tex[k]);
    g.in_sheet = 0;
}

}  // namespace

void view_add(const ViewCell *c) {
    Sheet &g = g_sheet;
    if (!g.open || !g.series_ok) return;
    int tris = 0;
    for (int i = 0; i < c->n; i++) tris += c->mesh[i]->triangleCount * (c->mesh[i]->vertexCount > 0);
    if (tris == 0) return;

    // The cell picture: main view on top, the strip of three below.
    for (size_t i = 0; i < (size_t)g.cell * g.cell_h; i++) memcpy(g.pic + i * 4, &SHEET_BG, 4);
    view_render(c, VIEW_MAIN, g.cell, g.view);
    memcpy(g.pic, g.view, (size_t)g.cell * g.cell * 4);
    for (int k = 0; k < 3; k++) {
        view_render(c, VIEW_FRONT + k, g.strip, g.view);
        int x0 = k * (g.strip + STRIP_GAP), y0 = g.cell + STRIP_GAP;
        for (int y = 0; y < g.strip; y++)
            memcpy(g.pic + ((size_t)(y0 + y) * g.cell + x0) * 4, g.view + (size_t)y * g.strip * 4, (size_t)g.strip * 4);
    }
    Image im = {g.pic, g.cell, g.cell_h, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
    int slot = g.in_sheet++;
    g.tex[slot] = LoadTextureFromImage(im);
    g.labels[slot] = *c;

    ViewBox b = c->frame.any ? c->frame : view_cell_box(c);
    Vector3 e = v3sub(b.hi, b.lo);
    float big = fmaxf(e.x, fmaxf(e.y, e.z));
    const char *unit = big < 1.0f ? "cm" : "m";
    float k = big < 1.0f ? 100.0f : 1.0f;
    Frame f = frame_of(c);
    snprintf(g.info[slot], sizeof g.info[slot], "%d tris  %.*f x %.*f x %.*f %s  ticks %g m", tris, big < 1.0f ? 1 : 2,
             (double)(e.x * k), big < 1.0f ? 1 : 2, (double)(e.y * k), big < 1.0f ? 1 : 2, (double)(e.z * k), unit,
             (double)f.step);
    g.drawn++;
    if (g.in_sheet == g.cols * g.rows) sheet_write();
}

int view_sheets_end(void) {
    Sheet &g = g_sheet;
    if (!g.open) return 0;
    if (g.series_ok) sheet_write();
    for (int k = 0; k < g.in_sheet; k++) UnloadTexture(g.tex[k]);
    g.in_sheet = 0;
    return g.series_ok ? 1 : 0;
}

int view_cells_drawn(void) {
    return g_sheet.drawn;
}

int view_sheets_written(void) {
    return g_sheet.written;
}
