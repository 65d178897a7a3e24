// scene_build allocates nothing per frame once every figure it meets has
// been built: 100 frames of the fixture world, the server running, the
// player walking, with heap calls counted through the linker's wraps (only
// calls made by code linked into this executable are seen).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "client/cworld.h"
#include "client/models.h"
#include "client/render.h"
#include "client/scene.h"
#include "platform/mesh.h"
#include "server/server.h"

#include "tests/support/heap_count.h"
#include "tests/support/srv_client.h"

namespace {

TEST(SceneAlloc, HundredFramesOfTheFixtureWorldAllocateNothing)
{
    SetHeadlessMode(true);
    cw_reset();
    SrvConfig cfg = {};
    cfg.seed = 1;
    cfg.villagers = 12;
    cfg.hares = 6;
    cfg.sheep = 5;
    srv_init(&g_srv, &cfg, 0.0);
    int ids[2];
    srv_fixture(&g_srv, 0.0, ids);
    int me = srv_join(&g_srv, "Tester", 0.0);
    double now = 0.0;
    bool models = false;
    uint32_t seq = 0;
    SceneIn in = {};
    in.cam_dist = 6.0f;
    in.cam_pitch = 0.35f;
    auto frame = [&](bool count) {
        now += 1.0 / 30.0;
        srv_fixture_step(&g_srv, now);
        srv_advance(&g_srv, now);
        SrvMsg m;
        while (srv_poll(&g_srv, me, now, &m)) {
            srv_client_deliver(m, now);
            if (m.kind == MSG_WELCOME && !models) {
                models_build(&W.world);
                scene_init();
                models = true;
            }
        }
        if (!models || !cw_latest()) return;
        // Walk forward so the grass lists get rebuilt on the way.
        Input inp = {};
        inp.seq = ++seq;
        inp.mx = 1;
        inp.keys = INPUT_RUN;
        srv_input(&g_srv, me, &inp, now);
        cw_predict_input(&inp);
        cw_tick(1.0f / 30.0f);
        Vector3 p = cw_hero_pos();
        in.focus = v3(p.x, p.y + 1.4f, p.z);
        in.anim_time = (float)now;
        RenderView view;
        g_counting = count;
        scene_build(&in, now, 1.0f / 30.0f, &view);
        render_frame(&view, 960, 540);
        g_counting = false;
    };
    for (int i = 0; i < 90; i++) frame(false);
    ASSERT_TRUE(models);
    int rebuilds = scene_list_rebuilds();
    g_allocs = 0;
    for (int i = 0; i < 100; i++) frame(true);
    EXPECT_EQ(g_allocs, 0);
    EXPECT_GT(scene_list_rebuilds(), rebuilds) << "the walk should cross the 6 m rebuild distance";
    EXPECT_GT(render_item_count(), 100);
}

}  // namespace
