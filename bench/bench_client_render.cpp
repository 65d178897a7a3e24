// Renderer cost on a test scene made of the real model set: the terrain,
// village, clouds, every tree of the world (near and far level of detail
// by distance) and ground cover around the viewer, at each quality level
// and several views, 960x540 in a hidden window on whatever GL the machine
// has (software GL here).
//
// Reports per view and level: the CPU time of the submission calls
// (render_begin .. render_item/render_batch), of render_frame, and whole
// frames per second (render_frame plus presenting, GL finished).
//
// bench_client_render [frames] [--noop] [--png DIR]
//   frames     timed frames per view (default 20, after 3 warm-up frames)
//   --noop     Mesa's no-op driver (GALLIUM_NOOP=1): GL calls do no drawing,
//              so render_frame's time is what the submission itself costs.
//   --png DIR  also writes each view at dawn, noon, dusk and night (high
//              quality) as DIR/<view>_<time>.png, to look at.
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/cbase.h"
#include "client/models.h"
#include "client/render.h"
#include "platform/gfx.h"
#include "rules/rng.h"
#include "rules/world.h"

static World g_world;

// Ground cover of the test scene: the three grass meshes and the
// undergrowth (the flowering flora meshes are left out).
constexpr int MAX_TREE = WORLD_MAX_TREES, COVER_KINDS = 4, COVER_EACH = 6000;
static Matrix g_near[TREE_SPECIES][MAX_TREE], g_far[TREE_SPECIES][MAX_TREE];
static int g_nnear[TREE_SPECIES], g_nfar[TREE_SPECIES];
// Ground cover placed once around the origin, per cover mesh.
static Matrix g_cover_all[COVER_KINDS][COVER_EACH];
static float g_cover_xz[COVER_KINDS][COVER_EACH][2];
static int g_ncover_all[COVER_KINDS];
static Matrix g_cover[COVER_KINDS][COVER_EACH];
static int g_ncover[COVER_KINDS];

static double now_ms(void)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

static void place_cover(void)
{
    Rng r;
    rng_seed(&r, 77);
    for (int k = 0; k < COVER_KINDS; k++) {
        for (int i = 0; i < COVER_EACH; i++) {
            float rad = 120.0f * sqrtf(rng_float(&r)), a = 6.2831853f * rng_float(&r);
            float x = rad * sinf(a), z = rad * cosf(a);
            if (world_blocked_area(&g_world, x, z, 0.2f)) continue;
            float s = rng_range(&r, 0.8f, 1.3f);
            int n = g_ncover_all[k]++;
            g_cover_all[k][n] = m4_to_rl(m4_compose(v3(x, ground_y(x, z) - 0.02f, z), v3(0, 6.28f * rng_float(&r), 0),
                                                    v3(s, s * rng_range(&r, 0.8f, 1.2f), s)));
            g_cover_xz[k][n][0] = x;
            g_cover_xz[k][n][1] = z;
        }
    }
}

// The frame's lists for a viewer at (px, pz) and camera at cam.
static void submit(Vector3 cam, float px, float pz, RenderQuality q)
{
    render_begin();
    render_item(&M.terrain, m4_identity(), RF_RECEIVE, WHITE);
    render_item(&M.paths, m4_translate(0, 0.005f, 0), RF_RECEIVE, WHITE);
    render_item(&M.village, m4_identity(), RF_SHADOW | RF_RECEIVE, WHITE);
    render_item(&M.village_glass, m4_identity(), RF_UNLIT, lin_color(hexlin("#2a2e38"), 1));
    render_item(&M.far_hill, m4_identity(), 0, WHITE);
    for (int i = 0; i < CLOUD_COUNT; i++) {
        Matrix c = M.cloud_at[i];
        M4 m = m4_translate(c.m12, c.m13, c.m14);
        render_item(&M.clouds[i], m, RF_NOFOG | RF_GLOW, WHITE);
    }
    float lod = 70.0f * q.distance_scale;
    for (int k = 0; k < TREE_SPECIES; k++) g_nnear[k] = g_nfar[k] = 0;
    for (int i = 0; i < g_world.n_trees; i++) {
        const Tree *t = &g_world.trees[i];
        Matrix m = m4_to_rl(m4_compose(v3(t->x, t->y, t->z), v3(0, t->yaw, 0), v3(t->scale, t->scale, t->scale)));
        float dx = t->x - cam.x, dz = t->z - cam.z;
        if (dx * dx + dz * dz <= lod * lod) g_near[t->kind][g_nnear[t->kind]++] = m;
        else if (!(q.tree_reach > 0.0f) || dx * dx + dz * dz <= q.tree_reach * q.tree_reach)
            g_far[t->kind][g_nfar[t->kind]++] = m;
    }
    for (int k = 0; k < TREE_SPECIES; k++) {
        render_batch(&M.tree_models[0][k], g_near[k], g_nnear[k], RF_SHADOW | RF_FADE);
        render_batch(&M.tree_models[1][k], g_far[k], g_nfar[k], 0);
    }
    float reach = 75.0f * q.distance_scale;
    // Density keeps every n-th instance by a fixed stride pattern (the
    // cheapest level thins by distance instead, as the scene does).
    int keep = (int)lroundf(q.cover_density * 4.0f);
    for (int k = 0; k < COVER_KINDS; k++) {
        g_ncover[k] = 0;
        for (int i = 0; i < g_ncover_all[k]; i++) {
            float dx = g_cover_xz[k][i][0] - px, dz = g_cover_xz[k][i][1] - pz, d2 = dx * dx + dz * dz;
            if (q.cover_full > 0.0f) {
                // The cheapest level: all of it near the viewer, a scattered
                // share (by a hash of the index) beyond.
                uint32_t h = (uint32_t)i * 2654435761u;
                h ^= h >> 15;
                if (d2 > q.cover_full * q.cover_full && (float)(h & 1023u) >= q.cover_density * 1024.0f) continue;
            } else if ((i & 3) >= keep) {
                continue;
            }
            if (d2 <= reach * reach) g_cover[k][g_ncover[k]++] = g_cover_all[k][i];
        }
        render_batch(&M.cover[k], g_cover[k], g_ncover[k], RF_GRASS);
    }
}

struct ViewDef {
    const char *name;
    Vector3 cam, target;
};

int main(int argc, char **argv)
{
    int frames = 20;
    const char *png_dir = nullptr;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--noop") == 0) setenv("GALLIUM_NOOP", "1", 1);
        else if (strcmp(argv[i], "--png") == 0 && i + 1 < argc) png_dir = argv[++i];
        else frames = std::max(1, atoi(argv[i]));
    }
    SetTraceLogLevel(LOG_WARNING);
    SetConfigFlags(FLAG_WINDOW_HIDDEN);
    InitWindow(960, 540, "render bench");
    if (!IsWindowReady()) {
        fprintf(stderr, "no window\n");
        return 1;
    }
    SetTargetFPS(0);
    if (!render_init()) {
        fprintf(stderr, "renderer did not initialise\n");
        return 1;
    }
    world_build(&g_world, 1);
    double t0 = now_ms();
    models_build(&g_world);
    printf("model set built and uploaded in %.0f ms; %d trees\n", now_ms() - t0, g_world.n_trees);
    place_cover();

    float gy = ground_y(0, 0);
    const ViewDef views[] = {
        {"village", v3(0, gy + 14, 22), v3(0, gy + 1, 0)},
        {"forest", v3(60, ground_y(60, 60) + 1.7f, 60), v3(40, ground_y(60, 60) + 1.5f, 40)},
        {"player", v3(0, gy + 3.5f, 7), v3(0, gy + 1.2f, 0)},
        {"overview", v3(0, gy + 90, 90), v3(0, gy, 0)},
    };
    if (png_dir) {
        static const struct {
            const char *name;
            float day;
        } TIMES[] = {{"dawn", 0.26f}, {"noon", 0.5f}, {"dusk", 0.74f}, {"night", 0.0f}};
        render_set_quality(QUALITY_HIGH);
        for (const ViewDef &vd : views) {
            for (const auto &t : TIMES) {
                RenderView v = {};
                v.cam_pos = vd.cam;
                v.cam_target = vd.target;
                v.fovy = 55;
                v.day = t.day;
                v.focus = vd.target;
                v.haze = 0.3f;
                for (int i = 0; i < RENDER_FIRES; i++) v.fire_pos[i] = v3(0, -100, 0);
                BeginDrawing();
                submit(vd.cam, vd.target.x, vd.target.z, render_quality());
                render_frame(&v, 960, 540);
                EndDrawing();
                Image im = LoadImageFromScreen();
                char path[512];
                snprintf(path, sizeof path, "%s/%s_%s.png", png_dir, vd.name, t.name);
                if (!ExportImage(im, path)) fprintf(stderr, "cannot write %s\n", path);
                UnloadImage(im);
            }
        }
    }
    printf("%-9s %-7s %9s %10s %12s %8s %9s\n", "view", "quality", "submit ms", "frame ms", "render_frame",
           "fps", "triangles");
    for (int level = 0; level < QUALITY_LEVELS; level++) {
        render_set_quality(level);
        RenderQuality q = render_quality();
        for (const ViewDef &vd : views) {
            RenderView v = {};
            v.cam_pos = vd.cam;
            v.cam_target = vd.target;
            v.fovy = 55;
            v.day = 0.5f;
            v.focus = vd.target;
            v.haze = 0.3f;
            for (int i = 0; i < RENDER_FIRES; i++) v.fire_pos[i] = v3(0, -100, 0);
            std::vector<double> sub, rf, whole;
            long tris = 0;
            for (int f = 0; f < frames + 3; f++) {
                v.time = 0.033f * (float)f;
                double a = now_ms();
                BeginDrawing();
                submit(vd.cam, vd.target.x, vd.target.z, q);
                double b = now_ms();
                render_frame(&v, 960, 540);
                double c = now_ms();
                EndDrawing();
                glFinish();
                double d = now_ms();
                if (f < 3) continue;
                sub.push_back(b - a);
                rf.push_back(c - b);
                whole.push_back(d - a);
                if (f == 3) {
                    for (int i = 0; i < render_item_count(); i++) tris += render_items()[i].mesh->triangleCount;
                    for (int i = 0; i < render_batch_count(); i++) {
                        const RenderBatch *bt = &render_batches()[i];
                        tris += (long)bt->mesh->triangleCount * bt->count;
                    }
                }
            }
            auto median = [](std::vector<double> x) {
                std::sort(x.begin(), x.end());
                return x[x.size() / 2];
            };
            double w = median(whole);
            printf("%-9s %-7s %9.3f %10.2f %12.2f %8.1f %9ld\n", vd.name, render_quality_name(level), median(sub),
                   w, median(rf), 1000.0 / w, tris);
            fflush(stdout);
        }
    }
    CloseWindow();
    return 0;
}
