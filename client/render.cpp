// Submission lists, the sky and light for a time of day, the camera and
// screen projection. No GL here: all of it works headless.
#include "client/render_internal.h"

#include <cmath>
#include <cstdint>
#include <cstring>

RenderLists g_rl = {};

void render_begin(void)
{
    // Only the counts reset; old entries are overwritten as new ones arrive.
    g_rl.nitems = 0;
    g_rl.nbatches = 0;
}

static bool on_gpu(const Mesh *mesh)
{
    // Only meshes uploaded to the GPU (a nonzero vaoId) with at least one vertex are accepted.
    return mesh && mesh->vaoId != 0 && mesh->vertexCount > 0;
}

void render_item(const Mesh *mesh, M4 transform, uint16_t flags, Color colour)
{
    // Once RENDER_MAX_ITEMS is reached, further items are dropped without notice.
    if (!on_gpu(mesh) || g_rl.nitems >= RENDER_MAX_ITEMS) return;
    RenderItem *it = &g_rl.items[g_rl.nitems++];
    it->mesh = mesh;
    it->transform = m4_to_rl(transform);
    it->flags = flags;
    it->colour = colour;
}

void render_batch(const Mesh *mesh, const Matrix *transforms, int count, uint16_t flags)
{
    if (count <= 0 || !transforms || !on_gpu(mesh) || g_rl.nbatches >= RENDER_MAX_BATCHES) return;
    RenderBatch *b = &g_rl.batches[g_rl.nbatches++];
    b->mesh = mesh;
    // Only the pointer is kept, so the caller's matrix array must stay valid until the batch is
    // drawn.
    b->transforms = transforms;
    b->count = count;
    b->flags = flags;
}

// ---------------------------------------------------------------- culling

// Bounding spheres of item meshes, found from their vertices on first use
// and kept by mesh. Three sample vertices tell whether a mesh's vertices
// have changed since (a skinned figure rewrites its vertices every frame),
// and a small margin covers motion the samples miss.
enum { BOUND_SLOTS = 2048 };
struct MeshBound {
    const Mesh *mesh;
    const float *vertices;
    int count;
    float sample[9];
    Vector3 centre;
    float radius;
};
static MeshBound g_bounds[BOUND_SLOTS];

static void samples_of(const Mesh *m, float out[9])
{
    // Samples the first, middle and last vertex; a one-vertex mesh samples index 0 three times.
    const int at[3] = {0, m->vertexCount / 2, m->vertexCount - 1};
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++) out[3 * i + k] = m->vertices[3 * at[i] + k];
}

static bool mesh_bound(const Mesh *m, Vector3 *centre, float *radius)
{
    if (!m->vertices || m->vertexCount <= 0) return false;
    // Hashes the mesh pointer and takes bits 40 and up of the product as the starting slot among
    // 2048.
    uintptr_t h = (uintptr_t)m;
    h ^= h >> 17;
    h *= 0x9E3779B97F4A7C15ull;
    int slot = (int)(h >> 40) & (BOUND_SLOTS - 1);
    MeshBound *b = nullptr;
    // Up to 16 linear probes for this mesh's entry or an empty slot; entries are never removed, so
    // when all 16 are held by other meshes no bound is found.
    for (int probe = 0; probe < 16; probe++) {
        MeshBound *e = &g_bounds[(slot + probe) & (BOUND_SLOTS - 1)];
        if (e->mesh == m || !e->mesh) {
            b = e;
            break;
        }
    }
    if (!b) return false;
    float smp[9];
    samples_of(m, smp);
    // Measures again for a new entry or when the vertex pointer, the count or any sample differs
    // from what was stored.
    if (b->mesh != m || b->vertices != m->vertices || b->count != m->vertexCount ||
        memcmp(b->sample, smp, sizeof smp) != 0) {
        // The sphere around the box of the vertices: one pass, plain
        // comparisons (a skinned figure is measured anew every frame).
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        const float *v = m->vertices;
        for (int i = 0; i < m->vertexCount; i++, v += 3) {
            for (int k = 0; k < 3; k++) {
                if (v[k] < lo[k]) lo[k] = v[k];
                if (v[k] > hi[k]) hi[k] = v[k];
            }
        }
        // Also fails when any coordinate is NaN, since the comparisons then never set lo and hi.
        if (!(hi[0] >= lo[0] && hi[1] >= lo[1] && hi[2] >= lo[2])) return false; // NaN or empty
        Vector3 c = v3(0.5f * (lo[0] + hi[0]), 0.5f * (lo[1] + hi[1]), 0.5f * (lo[2] + hi[2]));
        float ex = hi[0] - lo[0], ey = hi[1] - lo[1], ez = hi[2] - lo[2];
        // r2 is a quarter of the box diagonal squared, so the radius is half the diagonal: a 2 x 2
        // x 2 box gives sqrt(3) ≈ 1.73, stored as 2.23 with the margin.
        float r2 = 0.25f * (ex * ex + ey * ey + ez * ez);
        b->mesh = m;
        b->vertices = m->vertices;
        b->count = m->vertexCount;
        memcpy(b->sample, smp, sizeof smp);
        b->centre = c;
        b->radius = sqrtf(r2) + 0.5f;
    }
    *centre = b->centre;
    *radius = b->radius;
    return true;
}

bool render_item_in_view(const RenderItem *it, Matrix vp)
{
    Vector3 c;
    float r;
    // With no bound the item is kept, never culled.
    if (!mesh_bound(it->mesh, &c, &r)) return true;
    const Matrix &t = it->transform;
    Vector3 wc = v3(t.m0 * c.x + t.m4 * c.y + t.m8 * c.z + t.m12, t.m1 * c.x + t.m5 * c.y + t.m9 * c.z + t.m13,
                    t.m2 * c.x + t.m6 * c.y + t.m10 * c.z + t.m14);
    // The radius is scaled by the longest of the three axis columns, so a scale of (2, 1, 1)
    // doubles it and the sphere still covers the stretched mesh.
    float sx = t.m0 * t.m0 + t.m1 * t.m1 + t.m2 * t.m2, sy = t.m4 * t.m4 + t.m5 * t.m5 + t.m6 * t.m6;
    float sz = t.m8 * t.m8 + t.m9 * t.m9 + t.m10 * t.m10;
    float s2 = sx > sy ? sx : sy;
    s2 = s2 > sz ? s2 : sz;
    float wr = r * sqrtf(s2);
    // An infinite or NaN radius or a NaN centre keeps the item.
    if (!(wr < 1e30f) || !(wc.x == wc.x && wc.y == wc.y && wc.z == wc.z)) return true;
    // The clip-space planes: w + x, w - x, w + y, w - y, w + z, w - z.
    const float row[4][4] = {{vp.m0, vp.m4, vp.m8, vp.m12},
                             {vp.m1, vp.m5, vp.m9, vp.m13},
                             {vp.m2, vp.m6, vp.m10, vp.m14},
                             {vp.m3, vp.m7, vp.m11, vp.m15}};
    // Each plane is the w row plus or minus the x, y or z row; dividing by its normal's length
    // gives distances in world units, and the item is culled only when the whole sphere lies
    // behind one plane.
    for (int p = 0; p < 6; p++) {
        float sign = (p & 1) ? -1.0f : 1.0f;
        const float *a = row[p / 2];
        float n[4];
        for (int k = 0; k < 4; k++) n[k] = row[3][k] + sign * a[k];
        float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A plane with a zero or NaN normal length is skipped.
        if (!(len > 0.0f)) continue;
        if ((n[0] * wc.x + n[1] * wc.y + n[2] * wc.z + n[3]) / len < -wr) return false;
    }
    return true;
}

int render_item_count(void) { return g_rl.nitems; }
const RenderItem *render_items(void) { return g_rl.items; }
int render_batch_count(void) { return g_rl.nbatches; }
const RenderBatch *render_batches(void) { return g_rl.batches; }

// ---------------------------------------------------------------- sky

struct SkyKey {
    float h;
    const char *top, *horizon, *hemi_sky, *hemi_ground;
    float ambient;
    const char *light;
    float intensity;
};

// Keys rise by sun height; the last repeats the one before it so heights up to 1 have a segment to
// fall in.
static const SkyKey KEYS[] = {
    {-1.0f, "#060b18", "#121a30", "#3a4a7a", "#121a12", 0.2f, "#8aa6ff", 0.24f},
    {-0.2f, "#0b1430", "#202c4c", "#3e4e80", "#141c14", 0.23f, "#8aa6ff", 0.26f},
    {-0.05f, "#283a6c", "#b8706a", "#8a7aa0", "#26341e", 0.8f, "#ff9a60", 0.0f},
    {0.08f, "#5684c8", "#f2b080", "#e0c8b0", "#4a6a30", 1.15f, "#ffad6a", 1.6f},
    {0.3f, "#5aa7e3", "#d8eef8", "#d4ebff", "#5a7a35", 1.65f, "#fff0d8", 2.7f},
    {1.01f, "#5aa7e3", "#d8eef8", "#d4ebff", "#5a7a35", 1.65f, "#fff0d8", 2.7f},
};
enum { NKEYS = sizeof KEYS / sizeof KEYS[0] };

float render_smooth(float x)
{
    if (!(x > 0.0f)) return 0.0f;
    if (x > 1.0f) x = 1.0f;
    return x * x * (3.0f - 2.0f * x);
}

Vector3 render_to_srgb(Vector3 c)
{
    auto enc = [](float v) {
        if (!(v > 0.0f)) v = 0.0f;
        if (v > 1.0f) v = 1.0f;
        return lin_to_srgb(v);
    };
    return Vector3{enc(c.x), enc(c.y), enc(c.z)};
}

static Vector3 mixv(Vector3 a, Vector3 b, float t) { return v3_lerp(a, b, t); }

SkyState sky_at(float day)
{
    SkyState s;
    // day 0.25 puts the sun on the horizon (sun_dir y = 0) and day 0.5 puts it highest, y = 0.95 /
    // 1.051 ≈ 0.904; the moon is always opposite in x and y.
    float a = 6.2831853f * (day - 0.25f);
    float ca = cosf(a), sa = sinf(a);
    s.sun_dir = v3_norm(v3(ca, 0.95f * sa, 0.45f));
    s.moon_dir = v3_norm(v3(-ca, -0.95f * sa, 0.45f));
    s.sun_h = s.sun_dir.y;

    // The segment whose upper bound is the first at or above the height.
    int i = 0;
    while (i < NKEYS - 2 && s.sun_h > KEYS[i + 1].h) i++;
    const SkyKey *lo = &KEYS[i], *hi = &KEYS[i + 1];
    float e = (s.sun_h - lo->h) / (hi->h - lo->h);
    // Clamping also turns a NaN into 0 and holds heights below the first key at its values.
    if (!(e > 0.0f)) e = 0.0f;
    if (e > 1.0f) e = 1.0f;
    float amb = lo->ambient + (hi->ambient - lo->ambient) * e;
    float k = lo->intensity + (hi->intensity - lo->intensity) * e;
    s.top = mixv(hexlin(lo->top), hexlin(hi->top), e);
    s.bottom = mixv(hexlin(lo->horizon), hexlin(hi->horizon), e);
    s.hemi_sky = v3_scale(mixv(hexlin(lo->hemi_sky), hexlin(hi->hemi_sky), e), amb);
    s.hemi_ground = v3_scale(mixv(hexlin(lo->hemi_ground), hexlin(hi->hemi_ground), e), amb);
    s.sun_col = v3_scale(mixv(hexlin(lo->light), hexlin(hi->light), e), k);

    // The sun lights the scene while above -0.05, otherwise the moon; flooring y at 8 on a
    // length-100 vector keeps the light at least slightly overhead, e.g. a horizon sun gets y 8
    // before normalising.
    Vector3 l = v3_scale(s.sun_h > -0.05f ? s.sun_dir : s.moon_dir, 100.0f);
    if (l.y < 8.0f) l.y = 8.0f;
    s.light_dir = v3_norm(l);
    return s;
}

// ---------------------------------------------------------------- camera

void render_camera(const RenderView *view, int width, int height, Matrix *proj, Matrix *v)
{
    Camera3D cam;
    cam.position = view->cam_pos;
    cam.target = view->cam_target;
    cam.up = Vector3{0, 1, 0};
    cam.fovy = view->fovy;
    cam.projection = CAMERA_PERSPECTIVE;
    // A zero or negative size falls back to an aspect of 1.
    float aspect = (width > 0 && height > 0) ? (float)width / (float)height : 1.0f;
    *proj = mesh_projection_matrix(&cam, aspect, GFX_NEAR, GFX_FAR);
    *v = mesh_view_matrix(&cam);
    // Stored for render_project and for culling with render_item_in_view.
    g_rl.view_proj = MatrixMultiply(*proj, *v);
}

Matrix render_view_proj(void) { return g_rl.view_proj; }
void render_set_view_proj(Matrix vp) { g_rl.view_proj = vp; }

Vector2 render_project(Vector3 p, int width, int height, bool *visible)
{
    Vector4 c = MatrixTransform4(g_rl.view_proj, p);
    // w is floored at 0.05 so points at or behind the eye neither divide by zero nor flip sides;
    // NDC y is negated because screen y grows downward, so NDC (0, 0) maps to the screen's centre.
    if (visible) *visible = c.w > 0.05f;
    float w = c.w > 0.05f ? c.w : 0.05f;
    return Vector2{((c.x / w) * 0.5f + 0.5f) * (float)width, (0.5f - (c.y / w) * 0.5f) * (float)height};
}
