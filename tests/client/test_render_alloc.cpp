// render_frame allocates nothing per frame once warmed up. The build links
// this test with --wrap for malloc, calloc, realloc and operator new, which
// reroutes only the calls made by code linked into the executable (the
// client core and the graphics layer); the GL driver is a shared library,
// so its own allocations are not counted.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "client/cbase.h"
#include "client/geo.h"
#include "client/render.h"
#include "platform/gfx.h"

#include "tests/support/heap_count.h"

namespace {

enum { BIG = 3000 };
Matrix g_grass[BIG], g_trees[BIG], g_rocks[200];

Mesh box_mesh(const char *hex)
{
    Geo g = {};
    part_hex(&g, prim_box(1, 1, 1), hex, v3(0, 0.5f, 0), v3(0, 0, 0), v3(1, 1, 1), 0.0f);
    return geo_mesh(&g);
}

// One frame of a scene that uses every path of the renderer: shadow casters
// and receivers, plain, unlit, glowing, emissive, fog-free, transparent and
// overlay items, plain, fading and grass batches that together wrap the instance
// stream every few frames, fires and pushers.
void submit(const Mesh *ground, const Mesh *box, const Mesh *blade, float t)
{
    render_begin();
    render_item(ground, m4_compose(v3(0, -0.5f, 0), v3(0, 0, 0), v3(300, 1, 300)), RF_RECEIVE, WHITE);
    static const uint16_t FLAGS[] = {RF_SHADOW | RF_RECEIVE, RF_UNLIT, RF_GLOW | RF_NOFOG, RF_EMISSIVE | RF_SHADOW,
                                     RF_TRANSPARENT, RF_OVERLAY, 0};
    for (int i = 0; i < 300; i++) {
        uint16_t f = FLAGS[i % 7];
        render_item(box, m4_translate((float)(i % 30) * 3 - 45, 0, (float)(i / 30) * 3 - 40), f,
                    Color{200, 180, 160, (unsigned char)(f & RF_TRANSPARENT ? 120 : 255)});
    }
    render_batch(blade, g_grass, BIG, RF_GRASS);
    render_batch(box, g_trees, BIG, RF_SHADOW | RF_FADE);
    render_batch(box, g_rocks, 200, RF_SHADOW);
    (void)t;
}

TEST(RenderAlloc, NoHeapAllocationPerFrameAfterWarmUp)
{
    SetTraceLogLevel(LOG_WARNING);
    SetConfigFlags(FLAG_WINDOW_HIDDEN);
    InitWindow(320, 180, "render alloc");
    ASSERT_TRUE(IsWindowReady());
    SetTargetFPS(0);
    ASSERT_EQ(render_init(), 1);
    Mesh ground = box_mesh("#6a8a40"), box = box_mesh("#a09080"), blade = box_mesh("#80b040");
    for (int i = 0; i < BIG; i++) {
        float x = (float)(i % 55) - 27.0f, z = (float)(i / 55) - 27.0f;
        g_grass[i] = m4_to_rl(m4_compose(v3(x, 0, z), v3(0, 0, 0), v3(0.05f, 0.4f, 0.05f)));
        g_trees[i] = m4_to_rl(m4_compose(v3(z, 0, x), v3(0, 0, 0), v3(0.3f, 2.0f, 0.3f)));
    }
    for (int i = 0; i < 200; i++) g_rocks[i] = m4_to_rl(m4_translate((float)(i % 20) - 10, 0, (float)(i / 20) - 5));

    RenderView v = {};
    v.cam_pos = v3(0, 12, 30);
    v.cam_target = v3(0, 0, 0);
    v.fovy = 55;
    v.focus = v3(0, 0, 10);
    v.fire_pos[0] = v3(0, 1, 10);
    v.fire_k[0] = 9;
    v.pushers[0][3] = 0.85f;
    v.haze = 0.4f;
    auto run = [&](int frames) {
        for (int f = 0; f < frames; f++) {
            v.day = 0.2f + 0.003f * (float)f;
            v.time = 0.05f * (float)f;
            BeginDrawing();
            submit(&ground, &box, &blade, v.time);
            render_frame(&v, 320, 180);
            EndDrawing();
        }
    };
    run(5);
    g_allocs = 0;
    g_counting = true;
    run(100);
    g_counting = false;
    EXPECT_EQ(g_allocs, 0);

    // The counters do see the core's calls: making a mesh allocates.
    g_allocs = 0;
    g_counting = true;
    Mesh extra = box_mesh("#ffffff");
    g_counting = false;
    EXPECT_GT(g_allocs, 0);
    UnloadMesh(&extra);

    UnloadMesh(&ground);
    UnloadMesh(&box);
    UnloadMesh(&blade);
    CloseWindow();
}

}  // namespace
