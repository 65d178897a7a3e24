// Terrain, path ribbons, the village (buildings and props), the three camp
// structures with their piece lists, the fire's extra shapes, the backdrop
// hill and the clouds. Every random number comes from g_vis in a fixed
// order, so every client builds the same village.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "client/cbase.h"
#include "client/geo.h"
#include "client/models.h"
#include "client/models_parts.h"
#include "client/models_shapes.h"
#include "rules/dmath.h"
#include "rules/rng.h"
#include "rules/vmath.h"
#include "rules/world.h"

static const float PI_F = 3.14159265f;
// Each road ribbon lies this much above the road before it.
static const float ROAD_LIFT = 0.003f;

static float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
static float smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// A box part: the most common call of the builders below.
static void box(Geo *g, float w, float h, float d, const char *hex, Vector3 pos, Vector3 rot, float jitter) {
    part_hex(g, prim_box(w, h, d), hex, pos, rot, one(), jitter);
}

static void set_rgb(uint8_t *p, Vector3 c) {
    for (int v = 0; v < 3; v++) {
        p[v * 3] = (uint8_t)lin_to_srgb8(c.x);
        p[v * 3 + 1] = (uint8_t)lin_to_srgb8(c.y);
        p[v * 3 + 2] = (uint8_t)lin_to_srgb8(c.z);
    }
}

// Both windings of one triangle (thin leaves and blades show from both sides).
static void tri2(Geo *g, Vector3 a, Vector3 b, Vector3 c) {
    geo_tri(g, a, b, c);
    geo_tri(g, a, c, b);
}

// Winds (a, b, c) so that its face normal points up (or down).
static void tri_facing(Geo *g, Vector3 a, Vector3 b, Vector3 c, bool up) {
    float ny = v3_cross(v3_sub(b, a), v3_sub(c, a)).y;
    if ((ny >= 0.0f) == up)
        geo_tri(g, a, b, c);
    else
        geo_tri(g, a, c, b);
}

// Winds (a, b, c) so that its face normal points away from `from`.
static void tri_away(Geo *g, Vector3 a, Vector3 b, Vector3 c, Vector3 from) {
    Vector3 n = v3_cross(v3_sub(b, a), v3_sub(c, a));
    Vector3 m = v3_scale(v3_add(v3_add(a, b), c), 1.0f / 3.0f);
    if (v3_dot(n, v3_sub(m, from)) >= 0.0f)
        geo_tri(g, a, b, c);
    else
        geo_tri(g, a, c, b);
}

// Moves an already coloured Geo into place and merges it; src is consumed.
static void merge_at(Geo *dst, Geo *src, M4 m) {
    geo_apply(src, m);
    geo_append(dst, src);
    geo_free(src);
}

// A ground frame: origin on the ground at (x, z), turned by the yaw of the
// layout's convention (local (lx, lz) -> (lx c + lz s, -lx s + lz c)).
struct Frame {
    float x, z, c, s, gy;
};

static Frame frame_cs(float x, float z, float c, float s) {
    Frame f = {x, z, c, s, ground_y(x, z)};
    return f;
}

static Frame frame_yaw(float x, float z, float yaw) {
    return frame_cs(x, z, dm_cosf(yaw), dm_sinf(yaw));
}

static void frame_world(const Frame *f, float lx, float lz, float *wx, float *wz) {
    *wx = f->x + (lx * f->c + lz * f->s);
    *wz = f->z + (-lx * f->s + lz * f->c);
}

// Ground height at a local point, relative to the frame's origin.
static float frame_ground(const Frame *f, float lx, float lz) {
    float wx, wz;
    frame_world(f, lx, lz, &wx, &wz);
    return ground_y(wx, wz) - f->gy;
}

static M4 frame_m4(const Frame *f) {
    M4 m = m4_identity();
    m.m[0] = f->c;
    m.m[2] = -f->s;
    m.m[8] = f->s;
    m.m[10] = f->c;
    m.m[12] = f->x;
    m.m[13] = f->gy;
    m.m[14] = f->z;
    return m;
}

// ---- terrain ----

static Vector3 terrain_node(int j, int i) {
    return v3((float)(4 * j - 260), terrain_height_at(j, i), (float)(4 * i - 260));
}

static void terrain_tri(Geo *g, Vector3 a, Vector3 b, Vector3 c, const Vector3 *pal) {
    Vector3 m = v3_scale(v3_add(v3_add(a, b), c), 1.0f / 3.0f);
    float u1 = rf();
    float s = noise_fbm(0.05f * m.x + 50.0f, 0.05f * m.z + 50.0f);
    Vector3 col = v3_lerp(pal[0], pal[1], s);
    col = v3_lerp(col, pal[2], 0.45f * u1);
    float t = clamp01((noise_fbm(0.035f * m.x - 20.0f, 0.035f * m.z + 70.0f) - 0.42f) / 0.28f);
    col = v3_lerp(col, pal[3], 0.65f * smooth(t));
    if (m.y > 8.0f) col = v3_lerp(col, pal[4], fminf((m.y - 8.0f) / 25.0f, 0.8f));
    Vector3 n = v3_cross(v3_sub(b, a), v3_sub(c, a));
    float len = v3_len(n);
    float ny = len > 0.0f ? n.y / len : 1.0f;
    if (ny < 0.82f) col = v3_lerp(col, pal[5], fminf((0.82f - ny) * 4.0f, 0.85f));
    float u2 = rf();
    set_rgb(geo_tri(g, a, b, c), v3_scale(col, 0.95f + 0.08f * u2));
}

Mesh build_terrain(void) {
    terrain_init();
    const Vector3 pal[6] = {hexlin("#4b7230"), hexlin("#6a8f3e"), hexlin("#5e8538"),
                            hexlin("#8f8a48"), hexlin("#8e9c58"), hexlin("#948d74")};
    Geo g = {};
    for (int i = 0; i < 130; i++) {
        for (int j = 0; j < 130; j++) {
            Vector3 P = terrain_node(j, i), Q = terrain_node(j, i + 1);
            Vector3 R = terrain_node(j + 1, i + 1), S = terrain_node(j + 1, i);
            terrain_tri(&g, P, Q, S, pal);
            terrain_tri(&g, Q, R, S, pal);
        }
    }
    return geo_mesh(&g);
}

// ---- paths ----

void path_edges(const World *w, int first, int n, int i, Vector3 *left, Vector3 *right) {
    const PathPt *p = &w->path_pts[first];
    int a = i > 0 ? i - 1 : i, b = i < n - 1 ? i + 1 : i;
    float dx = p[b].x - p[a].x, dz = p[b].z - p[a].z;
    float len = sqrtf(dx * dx + dz * dz);
    if (len > 1e-6f) {
        dx /= len;
        dz /= len;
    }
    // (-dz, dx) is the left of the direction of travel with +Y up, which
    // makes the ribbon's triangles face the sky.
    float hw = p[i].w;
    float lx = p[i].x - dz * hw, lz = p[i].z + dx * hw;
    float rx = p[i].x + dz * hw, rz = p[i].z - dx * hw;
    *left = v3(lx, ground_y(lx, lz) + 0.07f, lz);
    *right = v3(rx, ground_y(rx, rz) + 0.07f, rz);
}

Mesh models_paths(const World *world) {
    Geo g = {};
    Vector3 ca = hexlin("#a95b3b"), cb = hexlin("#8f4a30");
    int roads = world->n_paths < WORLD_N_ROADS ? world->n_paths : WORLD_N_ROADS;
    for (int r = 0; r < roads; r++) {
        int first = world->path_start[r], end = world->path_start[r + 1];
        if (first < 0 || end > WORLD_MAX_PATH_PTS || end - first < 2) continue;
        int n = end - first;
        // Where roads cross or join, each lies a little above the one
        // before, so the overlapping ribbons never share a plane.
        Vector3 lift = v3(0, ROAD_LIFT * (float)r, 0);
        Vector3 l0, r0, l1, r1;
        path_edges(world, first, n, 0, &l0, &r0);
        l0 = v3_add(l0, lift);
        r0 = v3_add(r0, lift);
        for (int i = 0; i + 1 < n; i++) {
            path_edges(world, first, n, i + 1, &l1, &r1);
            l1 = v3_add(l1, lift);
            r1 = v3_add(r1, lift);
            set_rgb(geo_tri(&g, l0, l1, r0), v3_lerp(ca, cb, 0.6f * rf()));
            set_rgb(geo_tri(&g, r0, l1, r1), v3_lerp(ca, cb, 0.6f * rf()));
            l0 = l1;
            r0 = r1;
        }
    }
    return geo_mesh(&g);
}

// ---- buildings ----

// The window of a long wall: frame, cross and dark back, the pane into glass.
static void building_window(Geo *o, Geo *glass, const BuildingStyle *st, float sx, float zc) {
    float x0 = sx * (st->width / 2 + 0.05f), yc = 0.58f * st->wall_h;
    const char *tim = st->timber;
    box(o, 0.1f, 0.95f, 0.95f, "#2a2e38", v3(x0, yc, zc), zero(), 0);
    box(o, 0.16f, 0.14f, 1.15f, tim, v3(x0, yc + 0.5f, zc), zero(), 0);
    box(o, 0.16f, 0.14f, 1.15f, tim, v3(x0, yc - 0.5f, zc), zero(), 0);
    box(o, 0.16f, 1.1f, 0.14f, tim, v3(x0, yc, zc - 0.5f), zero(), 0);
    box(o, 0.16f, 1.1f, 0.14f, tim, v3(x0, yc, zc + 0.5f), zero(), 0);
    box(o, 0.14f, 0.95f, 0.08f, tim, v3(x0, yc, zc), zero(), 0);
    box(o, 0.14f, 0.08f, 0.95f, tim, v3(x0, yc, zc), zero(), 0);
    if (!st->wide_door)
        part(glass, prim_box(0.02f, 0.86f, 0.86f), one(), v3(sx * (st->width / 2 + 0.105f), yc, zc), zero(),
             one(), 0);
}

void make_building(Geo *o, Geo *glass, const BuildingStyle *st) {
    float w = st->width, d = st->depth, h = st->wall_h, rh = st->roof_h;
    const char *tim = st->timber;

    box(o, w + 0.5f, 1.6f, d + 0.5f, st->stone, v3(0, -0.6f, 0), zero(), 0.04f);
    box(o, w, h, d, st->wall, v3(0, h / 2, 0), zero(), 0);
    part_hex(o, prim_prism(w, rh, d - 0.1f), st->wall, v3(0, h, -(d - 0.1f) / 2), zero(), one(), 0);

    // Timber frame.
    for (int k = 0; k < 4; k++) {
        float sx = (k & 1) ? 1.0f : -1.0f, sz = (k & 2) ? 1.0f : -1.0f;
        box(o, 0.26f, h, 0.26f, tim, v3(sx * w / 2, h / 2, sz * d / 2), zero(), 0);
    }
    for (int k = 0; k < 2; k++) {
        float sx = k ? 1.0f : -1.0f;
        box(o, 0.26f, 0.26f, d + 0.26f, tim, v3(sx * w / 2, h - 0.13f, 0), zero(), 0);
        box(o, 0.26f, 0.26f, d + 0.26f, tim, v3(sx * w / 2, 0.23f, 0), zero(), 0);
        box(o, 0.208f, h, 0.208f, tim, v3(sx * w / 2, h / 2, 0), zero(), 0);
    }
    float slope = dm_atan2f(rh, w / 2);
    float span = sqrtf((w / 2) * (w / 2) + rh * rh);
    float door_half = st->wide_door ? 1.5f : 0.6f;
    for (int k = 0; k < 2; k++) {
        float sz = k ? 1.0f : -1.0f;
        box(o, w + 0.26f, 0.26f, 0.26f, tim, v3(0, h - 0.13f, sz * d / 2), zero(), 0);
        if (sz < 0) {
            box(o, w + 0.26f, 0.26f, 0.26f, tim, v3(0, 0.23f, sz * d / 2), zero(), 0);
        } else {
            // The front sill stops at the door instead of running across it.
            float half = (w + 0.26f) / 2, len = half - door_half;
            for (int s = -1; s <= 1; s += 2)
                box(o, len, 0.26f, 0.26f, tim, v3((float)s * (door_half + len / 2), 0.23f, d / 2), zero(), 0);
        }
        for (int s = -1; s <= 1; s += 2)
            box(o, span + 0.2f, 0.22f, 0.22f, tim, v3((float)s * w / 4, h + rh / 2, sz * d / 2),
                v3(0, 0, -(float)s * slope), 0);
        if (!st->wide_door) box(o, 0.208f, rh, 0.208f, tim, v3(0, h + rh / 2, sz * d / 2), zero(), 0);
    }

    // Roof: overlapping slabs from the eave up, the longest at the eave.
    int n = st->roof_bands > 0 ? st->roof_bands : 1;
    float ss, cs;
    dm_sincosf(slope, &ss, &cs);
    const float overhang = 0.6f;
    float total = span + overhang;
    for (int s = -1; s <= 1; s += 2) {
        float sx = (float)s;
        Vector3 up_slope = v3(-sx * cs, ss, 0), normal = v3(sx * ss, cs, 0);
        for (int i = 0; i < n; i++) {
            float t0 = -overhang + total * (float)i / (float)n - (i > 0 ? 0.25f : 0.0f);
            float t1 = -overhang + total * (float)(i + 1) / (float)n + (i == n - 1 ? 0.12f : 0.0f);
            float lift = 0.26f + 0.06f * (float)i;
            Vector3 c = v3_add(v3(sx * w / 2, h, 0),
                               v3_add(v3_scale(up_slope, 0.5f * (t0 + t1)), v3_scale(normal, lift)));
            const char *col = (i & 1) ? st->band_b : st->band_a;
            box(o, t1 - t0, 0.3f, d + 1.4f + 0.12f * (float)(n - i - 1), col, c, v3(0, 0, -sx * slope), 0.03f);
        }
    }
    box(o, 0.55f, 0.55f, d + 1.55f, st->band_b, v3(0, h + rh + 0.3f, 0), v3(0, 0, PI_F / 4), 0);

    if (st->chimney) {
        float H = 0.55f * rh + 1.7f;
        box(o, 0.8f, H, 0.8f, "#5f7491", v3(w / 4, h - 0.3f + H / 2, -d / 4), zero(), 0.05f);
        box(o, 1.0f, 0.22f, 1.0f, "#4c5d75", v3(w / 4, h - 0.3f + H + 0.11f, -d / 4), zero(), 0);
    }

    float zf = d / 2 + 0.05f;
    if (st->wide_door) {
        box(o, 2.6f, 3.0f, 0.12f, "#7b5134", v3(0, 1.5f, zf), zero(), 0);
        box(o, 2.9f, 0.2f, 0.18f, tim, v3(0, 3.0f, zf), zero(), 0);
        box(o, 0.2f, 3.0f, 0.18f, tim, v3(-1.4f, 1.5f, zf), zero(), 0);
        box(o, 0.2f, 3.0f, 0.18f, tim, v3(1.4f, 1.5f, zf), zero(), 0);
        box(o, 3.77f, 0.16f, 0.14f, tim, v3(0, 1.5f, zf + 0.03f), v3(0, 0, 0.857f), 0);
        box(o, 3.77f, 0.16f, 0.14f, tim, v3(0, 1.5f, zf + 0.03f), v3(0, 0, -0.857f), 0);
        // The hay loft hatch in the gable above the door.
        box(o, 1.0f, 1.0f, 0.12f, "#2b2a2f", v3(0, h + 0.75f, d / 2), zero(), 0);
    } else {
        box(o, 1.1f, 2.0f, 0.12f, "#5a3a24", v3(0, 1.0f, zf), zero(), 0);
        box(o, 1.4f, 0.18f, 0.2f, tim, v3(0, 2.05f, d / 2 + 0.06f), zero(), 0);
    }

    for (int s = -1; s <= 1; s += 2) {
        building_window(o, glass, st, (float)s, -d / 4);
        if (d > 6.0f) building_window(o, glass, st, (float)s, d / 4);
    }
}

// ---- garden plants ----

// A leaf blade: 0.55 of its length along (azimuth, tilt from vertical), the
// rest bent further; both windings.
static void fg_blade(Geo *g, Vector3 base, float az, float tilt, float bend, float len, float hw, Vector3 col) {
    float sa, ca, st, ct, sb, cb;
    dm_sincosf(az, &sa, &ca);
    dm_sincosf(tilt, &st, &ct);
    dm_sincosf(tilt + bend, &sb, &cb);
    Vector3 d0 = v3(ca * st, ct, sa * st), d1 = v3(ca * sb, cb, sa * sb);
    Vector3 side = v3(-sa * hw, 0, ca * hw);
    Vector3 mid = v3_add(base, v3_scale(d0, 0.55f * len));
    Vector3 tip = v3_add(mid, v3_scale(d1, 0.45f * len));
    Vector3 b0 = v3_sub(base, side), b1 = v3_add(base, side);
    Vector3 m0 = v3_sub(mid, v3_scale(side, 0.7f)), m1 = v3_add(mid, v3_scale(side, 0.7f));
    Geo b = {};
    tri2(&b, b0, b1, m1);
    tri2(&b, b0, m1, m0);
    tri2(&b, m0, m1, tip);
    part_m(g, b, col, m4_identity(), 0.06f);
}

static void fg_leek(Geo *g, Vector3 base, float height) {
    static const char *const LEEK[] = {"#4f9a3a", "#5fae3c", "#76c04a", "#3f8a34"};
    int n = 6 + ri(4);
    for (int k = 0; k < n; k++) {
        float az = TAU * rf();
        float tilt = 0.08f + 0.35f * rf();
        Vector3 col = hexlin(LEEK[ri(4)]);
        float len = (0.6f + 0.45f * rf()) * height;
        float bend = 0.15f + 0.35f * rf();
        float s, c;
        dm_sincosf(az, &s, &c);
        fg_blade(g, v3_add(base, v3(0.04f * c, 0, 0.04f * s)), az, tilt, bend, len, 0.035f, col);
    }
}

// A cabbage head on the ground point with six leaves spread round it.
static void cabbage(Geo *g, Vector3 at, const char *head) {
    static const char *const LEAF[] = {"#6f9f4a", "#5b8a3e"};
    part_hex(g, prim_ico(0.2f, 0), head, v3_add(at, v3(0, 0.13f, 0)), v3(0, rf() * 3.0f, 0), v3(1, 0.8f, 1),
             0.06f);
    for (int k = 0; k < 6; k++) {
        float az = (float)k * (TAU / 6.0f) + rr(-0.25f, 0.25f);
        float tilt = rr(0.95f, 1.2f);
        float len = rr(0.28f, 0.36f);
        const char *leaf = LEAF[ri(2)];
        fg_blade(g, v3_add(at, v3(0, 0.03f, 0)), az, tilt, 0.35f, len, 0.09f, hexlin(leaf));
    }
}

static void pumpkin(Geo *g, Vector3 at, float size, const char *hex) {
    float r = 0.26f * size;
    part_hex(g, prim_ico(r, 1), hex, v3_add(at, v3(0, 0.78f * r - 0.02f, 0)), v3(0, rf() * 3.0f, 0),
             v3(1, 0.78f, 1), 0.05f);
    part_hex(g, prim_cyl(0.03f, 0.045f, 0.12f, 5), "#5d6b2e", v3_add(at, v3(0, 1.56f * r + 0.03f, 0)),
             v3(0.2f, 0, 0.1f), one(), 0.05f);
    for (int k = 0; k < 3; k++) {
        float az = rf() * TAU;
        float s, c;
        dm_sincosf(az, &s, &c);
        Vector3 base = v3_add(at, v3(c * r * 0.8f, 0.02f, s * r * 0.8f));
        float tilt = rr(1.15f, 1.35f);
        float len = rr(0.35f, 0.5f);
        fg_blade(g, base, az, tilt, 0.2f, len, 0.11f, hexlin("#4f8a38"));
    }
}

// ---- village props ----

// The stall is built in the frame of its layout solid (local x along the
// counter, +z toward the customer), so the two barrels stand exactly on the
// barrel solids of the layout.
static const float STALL_C = -0.14943816f, STALL_S = 0.9887711f;
static const float STALL_BARRELS[2][2] = {{2.25f, 0.4f}, {2.3f, -0.5f}};

void village_market_stall(Geo *o) {
    Frame f = frame_cs(-5, 8, STALL_C, STALL_S);
    Geo g = {};
    box(&g, 3.2f, 1.0f, 1.2f, "#8a5c3a", v3(0, 0.5f, 0), zero(), 0.04f);
    box(&g, 3.5f, 0.12f, 1.5f, "#a87648", v3(0, 1.06f, 0), zero(), 0);
    // Posts 1 cm in from the top's edges: flush with them, the side faces
    // would share planes and flicker.
    for (int k = 0; k < 4; k++) {
        float sx = (k & 1) ? 1.0f : -1.0f, sz = (k & 2) ? 1.0f : -1.0f;
        float H = sz < 0 ? 2.95f : 2.35f;
        box(&g, 0.14f, H, 0.14f, "#5e3d26", v3(sx * 1.67f, H / 2, sz * 0.67f), zero(), 0);
    }
    // Awning: stripes sloping from the back posts down to the front ones.
    float tilt = dm_atan2f(0.6f, 1.36f);
    float st, ct;
    dm_sincosf(tilt, &st, &ct);
    for (int i = 0; i < 7; i++) {
        const char *col = (i & 1) ? "#c63b40" : "#8f2433";
        float x = ((float)i - 3.0f) * 0.543f;
        box(&g, 0.543f, 0.1f, 2.1f, col, v3(x, 2.72f, 0), v3(tilt, 0, 0), 0);
        box(&g, 0.543f, 0.32f, 0.04f, col, v3(x, 2.72f - 1.05f * st - 0.16f, 1.05f * ct), zero(), 0);
    }
    float top = 1.12f;
    box(&g, 0.6f, 0.35f, 0.5f, "#c08a52", v3(-1.15f, top + 0.175f, -0.25f), v3(0, 0.1f, 0), 0);
    static const float APPLES[6][3] = {{-1.3f, 0.36f, -0.35f}, {-1.1f, 0.36f, -0.38f}, {-1.0f, 0.37f, -0.18f},
                                       {-1.25f, 0.37f, -0.15f}, {-1.18f, 0.46f, -0.27f}, {-0.98f, 0.45f, -0.3f}};
    for (const auto &a : APPLES) {
        float rx = rf();
        float ry = rf();
        part_hex(&g, prim_ico(0.11f, 0), "#d63a2f", v3(a[0], top + a[1], a[2]), v3(rx, ry, 0), one(), 0.05f);
    }
    static const float PUMPKINS[3][2] = {{0.35f, -0.3f}, {0.85f, -0.15f}, {1.3f, -0.35f}};
    for (const auto &p : PUMPKINS)
        part_hex(&g, prim_ico(0.22f, 1), "#e8892b", v3(p[0], top + 0.16f, p[1]), v3(0, rf() * 3.0f, 0),
                 v3(1, 0.75f, 1), 0.05f);
    static const float LOAVES[3][3] = {{-0.4f, 0.3f, 0.2f}, {0.0f, 0.35f, -0.15f}, {0.45f, 0.33f, 0.3f}};
    for (const auto &l : LOAVES)
        box(&g, 0.38f, 0.15f, 0.2f, "#d8a457", v3(l[0], top + 0.075f, l[1]), v3(0, l[2], 0), 0.04f);
    for (const auto &b : STALL_BARRELS) {
        part_hex(&g, prim_cyl(0.38f, 0.38f, 0.9f, 8), "#8b5a32", v3(b[0], 0.45f, b[1]), zero(), one(), 0);
        for (float y : {0.2f, 0.7f})
            part_hex(&g, prim_cyl(0.4f, 0.4f, 0.07f, 8), "#3f3a36", v3(b[0], y, b[1]), zero(), one(), 0);
    }
    merge_at(o, &g, frame_m4(&f));
}

static void well(Geo *o) {
    Frame f = frame_yaw(6, -3, 0);
    Geo g = {};
    part_hex(&g, prim_cyl(1.1f, 1.2f, 0.9f, 8), "#8b9097", v3(0, 0.45f, 0), zero(), one(), 0.06f);
    part_hex(&g, prim_cyl(0.85f, 0.85f, 0.05f, 8), "#2e5c7a", v3(0, 0.8f, 0), zero(), one(), 0);
    box(&g, 0.16f, 2.2f, 0.16f, "#5e3d26", v3(-0.98f, 1.1f, 0), zero(), 0);
    box(&g, 0.16f, 2.2f, 0.16f, "#5e3d26", v3(0.98f, 1.1f, 0), zero(), 0);
    box(&g, 2.1f, 0.12f, 0.12f, "#5e3d26", v3(0, 1.95f, 0), zero(), 0);
    // A gable of two boards over the posts, its ridge across the crossbar.
    const float a = 0.45f;
    float sa, ca;
    dm_sincosf(a, &sa, &ca);
    float hx = 0.675f * ca, hy = 0.675f * sa;
    box(&g, 1.35f, 0.12f, 1.7f, "#f2b440", v3(-hx, 2.72f - hy, 0), v3(0, 0, a), 0);
    box(&g, 1.35f, 0.12f, 1.7f, "#e0a030", v3(hx, 2.72f - hy, 0), v3(0, 0, -a), 0);
    box(&g, 0.03f, 0.5f, 0.03f, "#c9b48a", v3(0.25f, 1.64f, 0), zero(), 0);
    part_hex(&g, prim_cyl(0.18f, 0.15f, 0.25f, 6), "#7a5638", v3(0.25f, 1.265f, 0), zero(), one(), 0);
    merge_at(o, &g, frame_m4(&f));
}

// A post-and-rail fence along local points a -> b of a frame, posts at most
// `gap` apart, standing on the ground.
static void fence_run(Geo *g, const Frame *f, Vector3 a, Vector3 b, float post_h, const char *post,
                      const char *rail, float gap) {
    float dx = b.x - a.x, dz = b.z - a.z;
    float L = sqrtf(dx * dx + dz * dz);
    if (L < 0.01f) return;
    int n = (int)ceilf(L / gap);
    float yaw = -dm_atan2f(dz, dx);
    for (int k = 0; k <= n; k++) {
        float t = (float)k / (float)n;
        float x = a.x + dx * t, z = a.z + dz * t;
        float y = frame_ground(f, x, z);
        box(g, 0.16f, post_h, 0.16f, post, v3(x, y + post_h / 2 - 0.05f, z), v3(0, yaw, 0), 0.05f);
        if (k == n) break;
        float x1 = a.x + dx * (t + 1.0f / (float)n), z1 = a.z + dz * (t + 1.0f / (float)n);
        float y1 = frame_ground(f, x1, z1);
        float seg = L / (float)n;
        float pitch = dm_atan2f(y1 - y, seg);
        for (float h : {0.45f * post_h, 0.85f * post_h})
            box(g, seg + 0.1f, 0.1f, 0.06f, rail, v3((x + x1) / 2, (y + y1) / 2 + h, (z + z1) / 2),
                v3(0, yaw, pitch), 0.04f);
    }
}

// Inset of a convex polygon (counter-clockwise or not) by d, corner by corner.
static void inset_polygon(const GroundPt *p, int n, float d, GroundPt *out) {
    // Sign of the area decides which side of an edge is inside.
    float area = 0;
    for (int i = 0; i < n; i++) {
        const GroundPt &a = p[i], &b = p[(i + 1) % n];
        area += a.x * b.z - b.x * a.z;
    }
    float side = area > 0 ? 1.0f : -1.0f;
    for (int i = 0; i < n; i++) {
        const GroundPt &pv = p[(i + n - 1) % n], &c = p[i], &nx = p[(i + 1) % n];
        float e1x = c.x - pv.x, e1z = c.z - pv.z, e2x = nx.x - c.x, e2z = nx.z - c.z;
        float l1 = sqrtf(e1x * e1x + e1z * e1z), l2 = sqrtf(e2x * e2x + e2z * e2z);
        // Inward normals of both edges.
        float n1x = -e1z / l1 * side, n1z = e1x / l1 * side;
        float n2x = -e2z / l2 * side, n2z = e2x / l2 * side;
        float k = d / (1.0f + n1x * n2x + n1z * n2z);
        out[i].x = c.x + (n1x + n2x) * k;
        out[i].z = c.z + (n1z + n2z) * k;
    }
}

static void pen(Geo *o) {
    Frame f = frame_yaw(-20, 4, 0.1f);
    const GroundPt *outline = field_outline();
    Geo g = {};

    // The tilled patch: a slab whose top lies 0.16 above the highest ground.
    GroundPt in[8];
    inset_polygon(outline, 8, 0.55f, in);
    float top = frame_ground(&f, 0, 0), lo = top;
    for (int i = 0; i < 8; i++) {
        float a = frame_ground(&f, in[i].x, in[i].z);
        float m = frame_ground(&f, (in[i].x + in[(i + 1) & 7].x) / 2, (in[i].z + in[(i + 1) & 7].z) / 2);
        top = fmaxf(top, fmaxf(a, m));
        lo = fminf(lo, fminf(a, m));
    }
    top += 0.16f;
    float bottom = lo - 0.25f;
    Vector3 mid = v3(0, (top + bottom) / 2, 0);
    Geo slab = {};
    for (int i = 0; i < 8; i++) {
        const GroundPt &a = in[i], &b = in[(i + 1) & 7];
        Vector3 at = v3(a.x, top, a.z), bt = v3(b.x, top, b.z), ab = v3(a.x, bottom, a.z), bb = v3(b.x, bottom, b.z);
        tri_facing(&slab, v3(0, top, 0), at, bt, true);
        tri_facing(&slab, v3(0, bottom, 0), ab, bb, false);
        tri_away(&slab, at, ab, bb, mid);
        tri_away(&slab, at, bb, bt, mid);
    }
    part_hex(&g, slab, "#5a3622", zero(), zero(), one(), 0.05f);

    // Soil ridges along x with darker furrows between them, crops on top.
    static const float RIDGE_Z[6] = {-2.55f, -1.53f, -0.51f, 0.51f, 1.53f, 2.55f};
    for (int r = 0; r < 6; r++) {
        part_hex(&g, prim_prism(0.75f, 0.14f, 7.8f), "#63402a", v3(-3.9f, top, RIDGE_Z[r]), v3(0, PI_F / 2, 0),
                 one(), 0.04f);
        if (r < 5)
            box(&g, 7.4f, 0.02f, 0.2f, "#4a2c1c", v3(0, top + 0.01f, RIDGE_Z[r] + 0.51f), zero(), 0.04f);
    }
    for (int r = 0; r < 6; r++) {
        Vector3 base = v3(0, top + 0.12f, RIDGE_Z[r]);
        if (r & 1) {
            for (int k = 0; k < 4; k++) {
                base.x = -2.9f + 1.9f * (float)k + rr(-0.2f, 0.2f);
                float size = rr(0.8f, 1.15f);
                pumpkin(&g, base, size, ri(2) ? "#e2a33a" : "#d9822b");
            }
        } else {
            for (int k = 0; k < 6; k++) {
                base.x = -3.2f + 1.28f * (float)k + rr(-0.12f, 0.12f);
                cabbage(&g, base, "#9cc46a");
            }
        }
    }

    // The fence, leaving the layout's gate in edge 2 open.
    for (int i = 0; i < 8; i++) {
        Vector3 a = v3(outline[i].x, 0, outline[i].z), b = v3(outline[(i + 1) & 7].x, 0, outline[(i + 1) & 7].z);
        if (i != 2) {
            fence_run(&g, &f, a, b, 1.45f, "#5e3d26", "#6e4b30", 1.8f);
            continue;
        }
        float L = v3_dist(a, b);
        float f0 = 0.5f - 0.85f / L, f1 = 0.5f + 0.85f / L;
        fence_run(&g, &f, a, v3_lerp(a, b, f0), 1.45f, "#5e3d26", "#6e4b30", 1.8f);
        fence_run(&g, &f, v3_lerp(a, b, f1), b, 1.45f, "#5e3d26", "#6e4b30", 1.8f);
    }

    // Grass at the foot of the fence and a few flowers by the gate.
    static const char *const GRASS_A[] = {"#5f8f6a", "#6f9f74"};
    static const char *const GRASS_B[] = {"#5e9a3a", "#6fb043", "#4f8a34", "#7cbf4a"};
    for (int i = 0; i < 8; i++) {
        for (int h = 0; h < 2; h++) {
            Vector3 p = v3_lerp(v3(outline[i].x, 0, outline[i].z),
                                v3(outline[(i + 1) & 7].x, 0, outline[(i + 1) & 7].z), 0.3f + 0.4f * (float)h);
            p.x *= 0.97f;
            p.z *= 0.97f;
            p.y = frame_ground(&f, p.x, p.z) - 0.02f;
            for (int k = 0; k < 5; k++) {
                Vector3 col = hexlin(k < 2 ? GRASS_A[ri(2)] : GRASS_B[ri(4)]);
                float az = TAU * rf();
                float tilt = rr(0.1f, 0.5f);
                float bend = rr(0.1f, 0.4f);
                float len = rr(0.25f, 0.45f);
                fg_blade(&g, p, az, tilt, bend, len, 0.03f, col);
            }
        }
    }
    static const char *const FLOWERS[] = {"#8fc0ea", "#f2efe6", "#e8c84a", "#8fc0ea"};
    for (int k = 0; k < 10; k++) {
        float x = 5.35f + rr(0.0f, 0.5f), z = (k < 5 ? -1.0f : 1.0f) * (1.0f + rr(0.0f, 1.2f));
        float y = frame_ground(&f, x, z);
        float h = rr(0.22f, 0.38f);
        float tx = rr(-0.04f, 0.04f);
        float tz = rr(-0.04f, 0.04f);
        Vector3 tip = v3(x + tx, y + h, z + tz);
        Geo stem = pole_geo(v3(x, y - 0.02f, z), tip, 0.008f, hexlin("#5f8f6a"));
        geo_append(&g, &stem);
        geo_free(&stem);
        part_hex(&g, prim_ico(0.035f, 0), FLOWERS[k & 3], tip, zero(), one(), 0.05f);
    }
    // Stepping stones leading out of the gate.
    for (int k = 0; k < 4; k++) {
        float x = 5.8f + 0.95f * (float)k, z = rr(-0.2f, 0.2f);
        part_hex(&g, prim_cyl(0.42f, 0.48f, 0.06f, 7), "#8f4a30", v3(x, frame_ground(&f, x, z) + 0.01f, z),
                 v3(0, rf() * 3.0f, 0), one(), 0.05f);
    }
    merge_at(o, &g, frame_m4(&f));
}

static void garden(Geo *o) {
    Frame f = frame_yaw(-16, -24, 0);
    Geo g = {};
    static const float BED_Z[3] = {-2.2f, 0.0f, 2.2f};
    for (int b = 0; b < 3; b++) {
        float zc = BED_Z[b];
        float y = frame_ground(&f, 0, zc);
        box(&g, 8.3f, 0.2f, 1.36f, "#5a3622", v3(0, y + 0.06f, zc), zero(), 0.05f);
        for (int s = -1; s <= 1; s += 2) {
            box(&g, 8.4f, 0.24f, 0.07f, "#6e4d32", v3(0, y + 0.08f, zc + (float)s * 0.715f), zero(), 0.05f);
            box(&g, 0.07f, 0.24f, 1.5f, "#8d6644", v3((float)s * 4.165f, y + 0.08f, zc), zero(), 0.05f);
        }
        float soil = y + 0.16f;
        if (b == 0) {
            for (int k = 0; k < 24; k++) {
                float x = -3.8f + 0.66f * (float)(k % 12), z = zc + ((k < 12) ? -0.32f : 0.32f);
                fg_leek(&g, v3(x, soil, z), rr(0.45f, 0.6f));
            }
        } else if (b == 1) {
            for (int k = 0; k < 14; k++) {
                float x = -3.6f + 1.03f * (float)(k % 7) + ((k < 7) ? 0.0f : 0.5f);
                float z = zc + ((k < 7) ? -0.3f : 0.3f);
                cabbage(&g, v3(x, soil, z), (k & 1) ? "#9cc46a" : "#6fa3d6");
            }
        } else {
            for (int k = 0; k < 5; k++) {
                float dz = rr(-0.2f, 0.2f);
                float size = rr(0.9f, 1.2f);
                pumpkin(&g, v3(-3.4f + 1.7f * (float)k, soil, zc + dz), size, ri(2) ? "#e2a33a" : "#d9822b");
            }
        }
    }
    // A closed fence of rails with upright boards.
    static const char *const BOARDS[] = {"#7b5536", "#8e6542", "#6a462c", "#84603e"};
    static const float C[4][2] = {{-5, -3.5f}, {5, -3.5f}, {5, 3.5f}, {-5, 3.5f}};
    for (int e = 0; e < 4; e++) {
        Vector3 a = v3(C[e][0], 0, C[e][1]), b = v3(C[(e + 1) & 3][0], 0, C[(e + 1) & 3][1]);
        fence_run(&g, &f, a, b, 1.2f, "#6e4b30", "#6e4b30", 1.25f);
        float L = v3_dist(a, b);
        int n = (int)(L / 0.3f);
        float yaw = -dm_atan2f(b.z - a.z, b.x - a.x);
        for (int k = 1; k < n; k++) {
            Vector3 p = v3_lerp(a, b, (float)k / (float)n);
            // Boards on the outside of the rails.
            float ox = -(b.z - a.z) / L * 0.07f, oz = (b.x - a.x) / L * 0.07f;
            p.x -= ox;
            p.z -= oz;
            float h = rr(0.85f, 1.0f);
            float y = frame_ground(&f, p.x, p.z);
            const char *board = BOARDS[ri(4)];
            float lean = rr(-0.04f, 0.04f);
            box(&g, 0.11f, h, 0.025f, board, v3(p.x, y + h / 2 - 0.02f, p.z), v3(0, yaw, lean), 0.05f);
        }
    }
    merge_at(o, &g, frame_m4(&f));
}

static void hay_bale(Geo *o, const GroundPose *p) {
    Frame f = frame_yaw(p->x, p->z, p->yaw);
    Geo g = {};
    part_hex(&g, prim_cyl(0.7f, 0.7f, 1.3f, 8), "#e4c35e", v3(0, 0.7f, 0), v3(0, 0, PI_F / 2), one(), 0.05f);
    for (int s = -1; s <= 1; s += 2)
        part_hex(&g, prim_cyl(0.72f, 0.72f, 0.08f, 8), "#b8923a", v3((float)s * 0.65f, 0.7f, 0), v3(0, 0, PI_F / 2),
                 one(), 0);
    merge_at(o, &g, frame_m4(&f));
}

// Six logs stacked three, two, one. Their solid is 0.8 m across, so the
// logs are 0.148 m hexagonal prisms (flat sides across x, a corner down)
// packed like a honeycomb with a few millimetres between them.
void village_log_stack(Geo *o, float x, float z) {
    Frame f = frame_yaw(x, z, 0);
    const float r = 0.148f, across = 1.7320508f * r + 0.006f, rise = 1.5f * r + 0.004f, y0 = 0.14f;
    const float AT[6][2] = {{-across, y0},           {0, y0},
                            {across, y0},            {-across / 2, y0 + rise},
                            {across / 2, y0 + rise}, {0, y0 + 2 * rise}};
    Geo g = {};
    for (const auto &a : AT) {
        part_hex(&g, prim_cyl(r, r, 2.2f, 6), "#7a5232", v3(a[0], a[1], 0), v3(PI_F / 2, 0, 0), one(), 0.05f);
        for (int s = -1; s <= 1; s += 2)
            part_hex(&g, prim_cyl(0.82f * r, 0.82f * r, 0.02f, 6), "#d1a86c", v3(a[0], a[1], (float)s * 1.11f),
                     v3(PI_F / 2, 0, 0), one(), 0);
    }
    merge_at(o, &g, frame_m4(&f));
}

// A crate inside its round solid (radius 0.55): a 0.74 m box whose corner
// battens stand 1.5 cm proud of its faces and reach 0.545 m from the centre.
void village_crate(Geo *o, const GroundPose *p) {
    Frame f = frame_yaw(p->x, p->z, p->yaw);
    Geo g = {};
    box(&g, 0.74f, 0.74f, 0.74f, "#a8784a", v3(0, 0.37f, 0), zero(), 0.05f);
    // Dark corner battens so the box reads as a crate.
    for (int k = 0; k < 4; k++) {
        float sx = (k & 1) ? 1.0f : -1.0f, sz = (k & 2) ? 1.0f : -1.0f;
        box(&g, 0.09f, 0.76f, 0.09f, "#5e3d26", v3(sx * 0.34f, 0.38f, sz * 0.34f), zero(), 0.05f);
    }
    merge_at(o, &g, frame_m4(&f));
}

static void wood_corner(Geo *o) {
    Frame f = frame_cs(-12, -10, 0.98006660f, 0.19866933f);
    Geo g = {};
    // Sawhorse with a log across it.
    box(&g, 1.6f, 0.14f, 0.16f, "#8a6a4a", v3(1.5f, 0.75f, 0.6f), zero(), 0);
    for (int k = 0; k < 4; k++) {
        float sx = (k & 1) ? 1.0f : -1.0f, sz = (k & 2) ? 1.0f : -1.0f;
        box(&g, 0.09f, 0.8f, 0.09f, "#5e3d26", v3(1.5f + sx * 0.6f, 0.38f, 0.6f + sz * 0.12f), v3(sz * 0.3f, 0, 0),
            0.05f);
    }
    part_hex(&g, prim_cyl(0.16f, 0.16f, 1.9f, 7), "#6b4a2f", v3(1.45f, 0.98f, 0.6f), v3(0, 0.15f, PI_F / 2), one(),
             0.06f);
    // Chopping block with its pale cut face.
    part_hex(&g, prim_cyl(0.3f, 0.34f, 0.55f, 7), "#6b4a2f", v3(-0.6f, 0.275f, 0.9f), zero(), one(), 0.06f);
    part_hex(&g, prim_cyl(0.28f, 0.28f, 0.02f, 7), "#d6b07a", v3(-0.6f, 0.56f, 0.9f), zero(), one(), 0);
    // A crate of kindling.
    box(&g, 0.7f, 0.5f, 0.55f, "#a8784a", v3(2.7f, 0.25f, -1.3f), v3(0, 0.3f, 0), 0.05f);
    // Sleepers under the firewood stack.
    for (int s = -1; s <= 1; s += 2)
        box(&g, 2.5f, 0.17f, 0.1f, "#4a3424", v3(-1.2f, 0.085f, -2.35f + (float)s * 0.13f), zero(), 0.05f);
    merge_at(o, &g, frame_m4(&f));
}

void models_village(const World *world, Geo *opaque, Geo *glass) {
    int nb = world->n_buildings < WORLD_MAX_BUILDINGS ? world->n_buildings : WORLD_MAX_BUILDINGS;
    for (int i = 0; i < nb; i++) {
        const Building *b = &world->buildings[i];
        if (b->style >= 4) continue;
        Geo o = {}, gl = {};
        make_building(&o, &gl, &BUILDING_STYLES[b->style]);
        M4 m = m4_compose(v3(b->x, b->y, b->z), v3(0, b->yaw, 0), one());
        merge_at(opaque, &o, m);
        merge_at(glass, &gl, m);
    }
    village_market_stall(opaque);
    well(opaque);
    pen(opaque);
    garden(opaque);
    for (int i = 0; i < 4; i++) hay_bale(opaque, &world->hay[i]);
    village_log_stack(opaque, world->spot_d.x, world->spot_d.z);
    village_crate(opaque, &world->spot_b);
    village_crate(opaque, &world->spot_c);
    wood_corner(opaque);

    // The wood yard's firewood stack: 12 pieces a layer, every other layer
    // shifted by half a piece, five layers.
    float gy = ground_y(-12, -10);
    for (int k = 0; k < FIREWOOD_STACK; k++) {
        float lx = (float)((k / 12) % 2) * 0.095f + (float)(k % 12) * 0.19f - 2.3f;
        float wx, wz;
        world_to(-12, -10, 0.2f, lx, -2.35f, &wx, &wz);
        float y = gy + 0.26f + 0.165f * (float)(k / 12);
        M.firewood_at[k] = m4_to_rl(m4_compose(v3(wx, y, wz), v3(0, 0.2f, 0), one()));
    }
}

// ---- camp structures ----

// Pieces in building order, each also merged into the whole structure.
struct Pieces {
    Mesh *out;
    int max;
    int n;
    Geo whole;
};

static void piece_add(Pieces *p, Geo *g) {
    if (p->n >= p->max) {
        geo_free(g);
        return;
    }
    geo_append(&p->whole, g);
    p->out[p->n++] = geo_mesh(g);
}

// Furthest horizontal reach of a Geo from the vertical axis.
static float reach_xz(const Geo *g) {
    float m = 0;
    for (int v = 0; v < g->count; v++) {
        float x = g->pos[v * 3], z = g->pos[v * 3 + 2];
        m = fmaxf(m, sqrtf(x * x + z * z));
    }
    return m;
}

// The campfire's solid, as the rules collide with it: a cylinder of this
// radius and height.
static const float FIRE_SOLID_R = 0.5f;

void build_fire(void) {
    static const char *const STONES[] = {"#8d9399", "#7e858b", "#999186", "#6f767c"};
    static const char *const LOGS[] = {"#6b4a2f", "#5e4029", "#4a3424"};
    Pieces p = {M.fire_parts, FIRE_PARTS, 0, {}};
    for (int i = 0; i < 9; i++) {
        float ang = (float)i / 9.0f * TAU + rr(-0.1f, 0.1f);
        float rad = rr(0.44f, 0.5f);
        Vector3 scl, rot;
        scl.x = rr(1.0f, 1.3f);
        scl.y = rr(0.65f, 0.85f);
        scl.z = rr(0.9f, 1.1f);
        rot.x = rr(-0.3f, 0.3f);
        rot.y = rf() * TAU;
        rot.z = rr(-0.3f, 0.3f);
        const char *col = STONES[ri(4)];
        float s, c;
        dm_sincosf(ang, &s, &c);
        Geo g = {};
        part_hex(&g, chis(prim_ico(0.1f, 0), 0.02f), col, v3(c * rad, 0.05f, s * rad), rot, scl, 0.08f);
        // A long stone turned outward would stick out of the fire's solid
        // (radius 0.5): pull it in until it fits.
        for (int k = 0; k < 4; k++) {
            float over = reach_xz(&g) - (FIRE_SOLID_R - 0.005f);
            if (over <= 0) break;
            geo_apply(&g, m4_translate(-c * (over + 0.002f), 0, -s * (over + 0.002f)));
        }
        piece_add(&p, &g);
    }
    for (int i = 0; i < 6; i++) {
        float az = (float)i / 6.0f * TAU + rr(-0.2f, 0.2f);
        const char *col = LOGS[ri(3)];
        float s, c;
        dm_sincosf(az, &s, &c);
        // Stand it on its end, lean its top toward the centre, turn it to its
        // azimuth and move it out to 0.2. Logs 0.36 long leaning 0.6 rad
        // meet over the centre and stay under the solid's 0.35 m top.
        const float len = 0.36f;
        M4 m = m4_translate(0, len / 2, 0);
        m = m4_mul(m4_compose(zero(), v3(0, 0, 0.6f), one()), m);
        m = m4_mul(m4_rot_y(-az), m);
        m = m4_mul(m4_translate(0.2f * c, 0.02f, 0.2f * s), m);
        Geo g = {};
        part_m(&g, prim_cyl(0.026f, 0.034f, len, 5), hexlin(col), m, 0.08f);
        piece_add(&p, &g);
    }
    M.structures[0] = geo_mesh(&p.whole);

    // Burnt-out bed: ash mound with charred pieces.
    Geo bed = {};
    part_hex(&bed, prim_cyl(0.3f, 0.38f, 0.09f, 7), "#9a948e", v3(0, 0.045f, 0), zero(), one(), 0.1f);
    box(&bed, 0.4f, 0.08f, 0.09f, "#2a201c", v3(0.02f, 0.1f, 0.04f), v3(0, rf() * 3.0f, 0.05f), 0);
    box(&bed, 0.32f, 0.08f, 0.08f, "#3a2e28", v3(-0.06f, 0.1f, -0.07f), v3(0, rf() * 3.0f, -0.04f), 0);
    box(&bed, 0.22f, 0.07f, 0.07f, "#241c18", v3(0.08f, 0.12f, -0.02f), v3(0, rf() * 3.0f, 0), 0);
    M.fire_extra[0] = geo_mesh(&bed);

    Geo embers = {};
    for (int k = 0; k < 7; k++) {
        float x = rr(-0.17f, 0.17f), z = rr(-0.17f, 0.17f), yaw = rf() * 3.0f;
        part(&embers, prim_box(0.08f, 0.05f, 0.06f), one(), v3(x, 0.04f, z), v3(0, yaw, 0), one(), 0);
    }
    M.fire_extra[1] = geo_mesh(&embers);

    Geo flame = {};
    part(&flame, prim_cone(1, 1, 5), one(), v3(0, 0.5f, 0), zero(), one(), 0);
    M.fire_extra[2] = geo_mesh(&flame);

    Geo spark = {};
    part(&spark, prim_box(0.035f, 0.035f, 0.035f), one(), zero(), zero(), one(), 0);
    M.fire_extra[3] = geo_mesh(&spark);

    Geo puff = {};
    part(&puff, prim_ico(0.42f, 0), one(), zero(), zero(), one(), 0);
    M.fire_extra[4] = geo_mesh(&puff);
}

// Tent: a stick shelter along z, open at the front (+z). Feet at x = +-0.95,
// the ridge pole resting in the crossed A-frames.
static const float TENT_HALF = 0.95f, TENT_RIDGE = 1.35f, TENT_FRAME_Z = 1.2f;

static void tent_stick(Geo *g, Vector3 from, Vector3 to, float r, const char *hex) {
    Geo s = pole_geo(from, to, r, hexlin(hex));
    geo_append(g, &s);
    geo_free(&s);
}

void build_tent(void) {
    static const char *const STICKS[] = {"#5e4029", "#4a3424", "#6b4a2f", "#3e2c1e", "#574030"};
    Pieces p = {M.tent_parts, TENT_PARTS_MAX, 0, {}};

    Geo floor = {};
    box(&floor, 1.9f, 0.05f, 2.7f, "#7a6a3a", v3(0, 0.025f, 0), zero(), 0.12f);
    box(&floor, 0.8f, 0.06f, 1.1f, "#6a7a3a", v3(0.25f, 0.08f, -0.3f), v3(0, 0.08f, 0), 0.12f);
    piece_add(&p, &floor);

    // A-frames: two legs crossing just above the ridge line.
    for (int k = 0; k < 2; k++) {
        float z = k == 0 ? TENT_FRAME_Z : -TENT_FRAME_Z;
        Geo fr = {};
        for (int s = -1; s <= 1; s += 2) {
            Vector3 foot = v3((float)s * TENT_HALF, -0.02f, z);
            Vector3 apex = v3(0, TENT_RIDGE, z);
            Vector3 dir = v3_norm(v3_sub(apex, foot));
            tent_stick(&fr, foot, v3_add(apex, v3_scale(dir, 0.2f)), 0.06f, s < 0 ? "#5a3d26" : "#523822");
        }
        piece_add(&p, &fr);
    }

    Geo ridge = {};
    tent_stick(&ridge, v3(0, TENT_RIDGE + 0.07f, -1.36f), v3(0, TENT_RIDGE + 0.07f, 1.36f), 0.065f, "#4f3722");
    piece_add(&p, &ridge);

    // Sloping sticks laid in pairs from the ground over the ridge pole, their
    // tops crossing above it.
    for (int k = 0; k < 11; k++) {
        float zc = -1.15f + 2.3f * (float)k / 10.0f;
        Geo pair = {};
        for (int s = -1; s <= 1; s += 2) {
            float dz = rr(-0.04f, 0.04f);
            float over = rr(0.12f, 0.4f);
            float out = rr(-0.04f, 0.06f);
            float r = rr(0.045f, 0.06f);
            const char *col = STICKS[ri(5)];
            Vector3 foot = v3((float)s * (TENT_HALF + 0.08f + out), -0.02f, zc + dz);
            Vector3 rest = v3(0, TENT_RIDGE + 0.07f + 0.065f + r, zc - dz);
            Vector3 dir = v3_norm(v3_sub(rest, foot));
            tent_stick(&pair, foot, v3_add(rest, v3_scale(dir, over)), r, col);
        }
        piece_add(&p, &pair);
    }

    // The back wall: upright sticks under the roof line.
    float z = -TENT_FRAME_Z - 0.09f;
    for (float x = -TENT_HALF + 0.12f; x < TENT_HALF - 0.1f && p.n < p.max; x += 0.115f) {
        float r = rr(0.04f, 0.05f);
        const char *col = STICKS[ri(5)];
        float h = TENT_RIDGE * (1.0f - fabsf(x) / (TENT_HALF + 0.08f)) + 0.05f;
        if (h < 0.15f) continue;
        Geo st = {};
        tent_stick(&st, v3(x, -0.02f, z), v3(x * 0.96f, h, z + 0.02f), r, col);
        piece_add(&p, &st);
    }
    M.tent_n = p.n;
    M.structures[1] = geo_mesh(&p.whole);
}

// Bench: a workbench along x whose planks start at the left end, with the
// chopping block standing at its right end under the overhang. Everything
// stays in x -0.8 .. 1.3, z -0.42 .. 0.42, below 0.9.
void build_bench(void) {
    static const char *const LEGS[] = {"#5e4029", "#574030", "#4a3424", "#5a3d26"};
    static const char *const PLANKS[] = {"#a07a4c", "#8e6a40", "#b08454", "#94704a", "#a88050", "#86643e"};
    Pieces p = {M.bench_parts, BENCH_PARTS_MAX, 0, {}};

    static const float LEG_AT[5][2] = {{-0.62f, -0.15f}, {-0.62f, 0.15f}, {0.52f, -0.15f}, {0.52f, 0.15f}, {-0.05f, -0.15f}};
    for (const auto &a : LEG_AT) {
        float w = rr(0.08f, 0.1f), d = rr(0.06f, 0.075f);
        float lean = rr(-0.05f, 0.05f), turn = rr(-0.3f, 0.3f);
        const char *col = LEGS[ri(4)];
        Geo g = {};
        part_hex(&g, prim_box(w, 0.82f, d), col, v3(a[0], 0.41f, a[1]), v3(lean, turn, 0), one(), 0.06f);
        piece_add(&p, &g);
    }

    // Four planks side by side on top, the last two as aprons along the long
    // sides just under it, outside the legs. All six are drawn first so the
    // top can be centred on its real width.
    struct Plank {
        float L, wd, th, ox, oz, tx, ty;
        const char *col;
    } pk[6];
    for (auto &k : pk) {
        k.L = rr(1.42f, 1.72f);
        k.wd = rr(0.11f, 0.165f);
        k.th = rr(0.03f, 0.042f);
        k.ox = rr(0.0f, 0.02f);
        k.oz = rr(-0.006f, 0.006f);
        k.tx = rr(-0.02f, 0.02f);
        k.ty = rr(-0.015f, 0.015f);
        k.col = PLANKS[ri(6)];
    }
    const float gap = 0.008f, left = -0.76f;
    float cursor = -(pk[0].wd + pk[1].wd + pk[2].wd + pk[3].wd + 3 * gap) / 2;
    for (int k = 0; k < 6; k++) {
        const Plank &q = pk[k];
        Geo g = {};
        M4 m;
        if (k < 4) {
            part_hex(&g, prim_box(q.L, q.th, q.wd), q.col, zero(), zero(), one(), 0.07f);
            part_hex(&g, prim_box(0.9f * q.L, 0.004f, 0.01f), "#2a2622", v3(0, q.th / 2 + 0.002f, 0), zero(), one(), 0);
            for (int s = -1; s <= 1; s += 2)
                part_hex(&g, prim_box(0.016f, 0.008f, 0.016f), "#2a2622",
                         v3((float)s * (q.L / 2 - 0.09f), q.th / 2 + 0.004f, 0), zero(), one(), 0);
            float zc = cursor + q.wd / 2 + q.oz;
            cursor += q.wd + gap;
            m = m4_compose(v3(left + q.L / 2 + q.ox, 0.82f + q.th / 2, zc), v3(q.tx, q.ty, 0), one());
        } else {
            float s = k == 4 ? -1.0f : 1.0f;
            part_hex(&g, prim_box(q.L, q.wd, q.th), q.col, zero(), zero(), one(), 0.07f);
            part_hex(&g, prim_box(0.9f * q.L, 0.01f, 0.004f), "#2a2622", v3(0, 0, s * (q.th / 2 + 0.002f)), zero(),
                     one(), 0);
            for (int e = -1; e <= 1; e += 2)
                part_hex(&g, prim_box(0.016f, 0.016f, 0.008f), "#2a2622",
                         v3((float)e * (q.L / 2 - 0.09f), 0, s * (q.th / 2 + 0.004f)), zero(), one(), 0);
            m = m4_compose(v3(left + q.L / 2 + q.ox, 0.815f - q.wd / 2, s * (0.235f + q.oz)), v3(0, q.ty, q.tx * 0.3f),
                           one());
        }
        geo_apply(&g, m);
        piece_add(&p, &g);
    }

    // Stretchers low between the legs: the two ends, then the long one.
    Geo ends = {};
    for (float x : {-0.62f, 0.52f})
        part_hex(&ends, prim_box(0.06f, 0.07f, 0.36f), LEGS[ri(4)], v3(x, 0.22f, 0), zero(), one(), 0.06f);
    piece_add(&p, &ends);
    Geo mid = {};
    part_hex(&mid, prim_box(1.2f, 0.07f, 0.06f), LEGS[ri(4)], v3(-0.05f, 0.24f, 0), zero(), one(), 0.06f);
    piece_add(&p, &mid);

    Geo block = {};
    part_hex(&block, prim_cyl(0.24f, 0.28f, 0.5f, 7), "#6b4a2f", v3(1.0f, 0.25f, 0), zero(), one(), 0.06f);
    part_hex(&block, prim_cyl(0.23f, 0.23f, 0.02f, 7), "#d6b07a", v3(1.0f, 0.505f, 0), zero(), one(), 0);
    piece_add(&p, &block);

    Geo chips = {};
    for (int k = 0; k < 6; k++) {
        float x = rr(0.62f, 1.22f), z = rr(-0.36f, 0.36f);
        part_hex(&chips, prim_box(0.07f, 0.012f, 0.035f), "#d6b07a", v3(x, 0.006f, z), v3(0, rf() * 3.0f, 0), one(), 0.08f);
    }
    piece_add(&p, &chips);

    // A split billet standing on the block, waiting for the axe.
    Geo billet = {};
    part_hex(&billet, prim_cyl(0.06f, 0.06f, 0.28f, 6), "#7a5638", v3(1.06f, 0.655f, 0.02f), zero(), one(), 0.06f);
    part_hex(&billet, prim_cyl(0.055f, 0.055f, 0.01f, 6), "#d6b07a", v3(1.06f, 0.8f, 0.02f), zero(), one(), 0);
    piece_add(&p, &billet);

    M.bench_n = p.n;
    M.structures[2] = geo_mesh(&p.whole);
}

// ---- sky and backdrop ----

// Rounds to the nearest integer for the hash, defined for negative values too.
static uint32_t hash_coord(float v) {
    return (uint32_t)(int32_t)floorf(v + 0.5f);
}

// Height of the hill's surface above (x, z): the highest triangle hit by a
// vertical line, or the fallback when none is.
static float hill_height(const Geo *g, int tris, float x, float z, float fallback) {
    float best = -1e30f;
    for (int t = 0; t < tris; t++) {
        const float *p = g->pos + t * 9;
        float ax = p[0], az = p[2], bx = p[3], bz = p[5], cx = p[6], cz = p[8];
        float det = (bz - cz) * (ax - cx) + (cx - bx) * (az - cz);
        if (fabsf(det) < 1e-9f) continue;
        float l1 = ((bz - cz) * (x - cx) + (cx - bx) * (z - cz)) / det;
        float l2 = ((cz - az) * (x - cx) + (ax - cx) * (z - cz)) / det;
        float l3 = 1.0f - l1 - l2;
        if (l1 < -1e-5f || l2 < -1e-5f || l3 < -1e-5f) continue;
        best = fmaxf(best, l1 * p[1] + l2 * p[4] + l3 * p[7]);
    }
    return best > -1e29f ? best : fallback;
}

Mesh far_hill_mesh(void) {
    Vector3 pt[5][15];
    for (int k = 0; k < 5; k++) {
        float y = 40.0f - 20.0f * (float)k, r = 27.5f * (float)k;
        for (int l = 0; l < 15; l++) {
            float s, c;
            // The last point repeats the first exactly, so the seam closes.
            dm_sincosf((float)(l % 14) / 14.0f * TAU, &s, &c);
            Vector3 p = v3(s * r, y, c * r);
            if (k > 0) {
                uint32_t a = hash_coord(10.0f * s * r), b = hash_coord(10.0f * y), cc = hash_coord(10.0f * c * r);
                float n = noise_hash(a, 7u * b + cc);
                float push = 1.0f + 0.16f * (n - 0.5f);
                p = v3(p.x * push, y + 4.0f * (n - 0.5f), p.z * push);
            }
            pt[k][l] = p;
        }
    }
    // Fan from the top, then strips down; every triangle faces outward.
    Geo hill = {};
    for (int l = 0; l < 14; l++) geo_tri(&hill, pt[0][l], pt[1][l], pt[1][l + 1]);
    for (int k = 1; k < 4; k++) {
        for (int l = 0; l < 14; l++) {
            geo_tri(&hill, pt[k][l], pt[k + 1][l], pt[k + 1][l + 1]);
            geo_tri(&hill, pt[k][l], pt[k + 1][l + 1], pt[k][l + 1]);
        }
    }
    Geo g = {};
    part_hex(&g, hill, "#e9c46a", v3(60, 30, -310), zero(), one(), 0.05f);
    int hill_tris = g.count / 3;

    // Trees on the side facing the village. The formula's height already
    // holds the hill's 30 m lift; the base then goes onto the noisy surface
    // itself and sinks a little so the cone does not float on the slope.
    for (int t = 0; t < 260; t++) {
        float ang = rr(0.2f, PI_F - 0.2f);
        float q = rr(0.02f, 0.8f);
        float rad = (1.0f - q) * 110.0f * 0.99f;
        float yaw = 3.0f * rf();
        float s, c;
        dm_sincosf(ang, &s, &c);
        float x = 60.0f + c * rad, z = -310.0f + s * rad;
        float base = hill_height(&g, hill_tris, x, z, NAN);
        // At the very foot the noise can pull the hill's edge inside the
        // tree: move the tree up the slope until it stands on the hill.
        for (int k = 0; k < 16 && std::isnan(base); k++) {
            rad *= 0.985f;
            x = 60.0f + c * rad;
            z = -310.0f + s * rad;
            base = hill_height(&g, hill_tris, x, z, NAN);
        }
        if (std::isnan(base)) base = q * 80.0f - 10.0f;
        base -= 0.9f;
        part_hex(&g, prim_cone(1.6f, 3.2f, 4), "#2f5d2f", v3(x, base + 1.6f, z), v3(0, yaw, 0), one(), 0.06f);
    }
    return geo_mesh(&g);
}

void build_clouds(void) {
    for (int k = 0; k < CLOUD_COUNT; k++) {
        int n = 3 + (int)(4.0f * rf());
        Geo g = {};
        for (int p = 0; p < n; p++) {
            float o = 7.0f * (float)p;
            float rx = 3.0f * rf(), ry = 3.0f * rf();
            float x = rr(-2, 2) + o - 3.5f * (float)n, y = rr(-1, 2), z = rr(-3, 3);
            float r = rr(5, 9);
            part(&g, prim_ico(r, 0), one(), v3(x, y, z), v3(rx, ry, 0), v3(1, 0.6f, 1), 0);
        }
        M.clouds[k] = geo_mesh(&g);
        float z = rr(-400, 200), y = rr(80, 110), x = rr(-400, 400);
        M.cloud_at[k] = m4_to_rl(m4_translate(x, y, z));
    }
}
