// Aiming and effects allocate nothing per frame: 100 frames of the fixture
// world with the own player drawing a bow (aim line and end marker), arrows
// in flight (streaks), a burning campfire (smoke column), the fixture's
// torch (flames, embers, smoke puffs) and a swing ribbon, heap calls
// counted through the linker's wraps (only calls made by code linked into
// this executable are seen).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "client/cworld.h"
#include "client/models.h"
#include "client/render.h"
#include "client/scene.h"
#include "client/scene_internal.h"
#include "platform/mesh.h"
#include "server/server.h"

#include "tests/support/heap_count.h"
#include "tests/support/srv_client.h"

namespace {

TEST(SceneFxAlloc, AimingAndEffectsAllocateNothingPerFrame)
{
    SetHeadlessMode(true);
    cw_reset();
    SrvConfig cfg = {};
    cfg.seed = 1;
    cfg.villagers = 8;
    cfg.hares = 4;
    cfg.sheep = 3;
    srv_init(&g_srv, &cfg, 0.0);
    int ids[2];
    srv_fixture(&g_srv, 0.0, ids);
    int me = srv_join(&g_srv, "Tester", 0.0);
    ASSERT_GE(me, 0);
    // A bow in hand and arrows.
    const Content *c = &g_srv.content;
    ASSERT_GE(c->ids.bow, 0);
    ASSERT_GE(c->ids.arrow, 0);
    Inv *inv = &g_srv.players[me].inv;
    inv_add(c, inv, c->ids.arrow, 99);
    if (inv_count(inv, c->ids.bow) == 0) inv_add(c, inv, c->ids.bow, 1);
    int bow_slot = -1;
    for (int s = 1; s <= 4; s++)
        if (inv->slot[s].count > 0 && inv->slot[s].item == (uint8_t)c->ids.bow) bow_slot = s;
    ASSERT_GT(bow_slot, 0);

    double now = 0.0;
    bool models = false;
    uint32_t seq = 0;
    SceneIn in = {};
    in.cam_dist = 5.0f;
    in.cam_pitch = 0.2f;
    in.aiming = 1;
    in.aim_weapon = 1;
    in.draw = 1.0f;
    in.aim_held = 4.0f;
    scene_bow_arc(true);
    int frame_no = 0;
    auto frame = [&](bool count) {
        now += 1.0 / 30.0;
        frame_no++;
        srv_fixture_step(&g_srv, now);
        if (frame_no == 5) {
            ActionReq r = {};
            r.action = ACT_TAKE;
            r.arg = (uint8_t)bow_slot;
            r.target = ACT_NO_TARGET;
            srv_action(&g_srv, me, &r, now);
        }
        // An arrow every half second, so some are always in flight.
        if (frame_no > 30 && frame_no % 15 == 0) {
            ActionReq r = {};
            r.action = ACT_SHOOT;
            r.target = ACT_NO_TARGET;
            r.yaw = 0.1f * (float)(frame_no % 7);
            r.pitch = 0.35f;
            srv_action(&g_srv, me, &r, now);
        }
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
        Input inp = {};
        inp.seq = ++seq;
        inp.keys = INPUT_FOCUS;
        srv_input(&g_srv, me, &inp, now);
        cw_predict_input(&inp);
        cw_tick(1.0f / 30.0f);
        Vector3 p = cw_hero_pos();
        // A burning campfire beside the player.
        Structure *s = &W.structs[NET_STRUCTS - 1];
        memset(s, 0, sizeof *s);
        s->id = NET_STRUCTS - 1;
        s->kind = STRUCT_CAMPFIRE;
        s->x = p.x + 2.5f;
        s->z = p.z + 1.0f;
        s->complete = 1;
        s->progress = 1.0f;
        s->state = 1;
        s->timer = 600.0f;
        W.structs_on[NET_STRUCTS - 1] = 1;
        // A ribbon behind the own player's tool.
        SceneTrail *tr = &g_trail[me];
        tr->n = 6;
        for (int i = 0; i < tr->n; i++) {
            tr->a[i] = v3(p.x + 0.1f * (float)i, p.y + 1.5f, p.z + 0.5f);
            tr->b[i] = v3(p.x + 0.1f * (float)i, p.y + 1.2f, p.z + 0.4f);
            tr->t[i] = (float)now - 0.02f * (float)i;
            tr->k[i] = 1.0f;
        }
        in.focus = v3(p.x, p.y + 1.55f, p.z);
        in.cam_yaw = 0.2f * sinf((float)now * 0.3f);
        in.anim_time = (float)now;
        RenderView view;
        g_counting = count;
        scene_build(&in, now, 1.0f / 30.0f, &view);
        render_frame(&view, 960, 540);
        g_counting = false;
    };
    for (int i = 0; i < 90; i++) frame(false);
    ASSERT_TRUE(models);
    g_allocs = 0;
    int lines = 0, live = 0, streaks = 0;
    for (int i = 0; i < 100; i++) {
        frame(true);
        lines += scene_aim().valid;
        if (fx_live() > live) live = fx_live();
        for (int k = 0; k < render_item_count(); k++)
            if (render_items()[k].mesh == &M.unit_box &&
                render_items()[k].flags == (RF_UNLIT | RF_TRANSPARENT | RF_NOFOG))
                streaks++;
    }
    EXPECT_EQ(g_allocs, 0);
    EXPECT_EQ(lines, 100) << "the bow's line should be drawn every frame";
    EXPECT_GT(live, 0) << "the torch and the campfire should have emitted";
    EXPECT_GT(streaks, 0) << "arrows in flight should have drawn streaks";
    scene_bow_arc(false);
}

}  // namespace
