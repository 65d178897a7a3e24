// Posing allocates nothing once the figures are built: eight players
// chopping at trees (the contact fit re-posing each many times, the chips
// flying), cutting, aiming and walking, with heap calls counted through the
// linker's wraps.
#include <gtest/gtest.h>

#include <cmath>

#include "client/cworld.h"
#include "client/models.h"
#include "client/pmodel.h"
#include "client/scene.h"
#include "platform/mesh.h"
#include "server/server.h"

#include "tests/support/heap_count.h"

namespace {

Server g_srv;

TEST(ScenePoseAlloc, ChoppingPlayersAllocateNothing)
{
    SetHeadlessMode(true);
    g_counting = false;
    cw_reset();
    SrvConfig cfg = {};
    cfg.seed = 1;
    srv_init(&g_srv, &cfg, 0.0);
    int me = srv_join(&g_srv, "Tester", 0.0);
    double now = 0.0;
    for (int i = 0; i < 30; i++) {
        now += 1.0 / 30.0;
        srv_advance(&g_srv, now);
        SrvMsg m;
        while (srv_poll(&g_srv, me, now, &m)) {
            if (m.kind == MSG_WELCOME) cw_welcome(m.welcome);
            if (m.kind == MSG_WORLD) cw_world(m.world);
            if (m.kind == MSG_SNAP) cw_snapshot(m.snap, now);
        }
    }
    models_trees();
    // Eight standing trees, each with a player 0.9 m away facing it.
    Vector3 at[NET_PLAYERS];
    float facing[NET_PLAYERS];
    int found = 0;
    for (int i = 0; i < W.world.n_trees && found < NET_PLAYERS; i += 5) {
        const Tree *t = &W.world.trees[i];
        if (t->trunk < 0 || W.gone[i]) continue;
        float a = 0.7f * (float)found;
        at[found] = v3(t->x - 0.9f * sinf(a), 0, t->z - 0.9f * cosf(a));
        at[found].y = ground_y(at[found].x, at[found].z);
        facing[found++] = a;
    }
    ASSERT_EQ(found, NET_PLAYERS);
    SnapPlayer r[NET_PLAYERS] = {};
    for (int k = 0; k < NET_PLAYERS; k++) {
        r[k].id = (uint8_t)k;
        r[k].flags = PF_GROUNDED | PF_AXE | (k & 1 ? PF_IRON_AXE : 0);
        r[k].hold = HOLD_CUTTING;
        r[k].action = 1;
        r[k].arg = (uint8_t)(k & 2);
        r[k].target = 0xFFFF;
    }
    // One of them mows, one aims a bow, one walks with a torch.
    r[5].action = 13;
    r[6].hold = HOLD_BOW;
    r[6].action = 0;
    r[6].flags |= PF_AIMING;
    r[6].aim_k = 1.0f;
    r[7].hold = HOLD_TORCH;
    r[7].action = 0;
    r[7].speed = 1.5f;
    float t = 10.0f;
    auto frame = [&](bool count) {
        t += 1.0f / 30.0f;
        for (int k = 0; k < NET_PLAYERS; k++) {
            r[k].progress = fmodf(t, 1.0f);
            r[k].elapsed = r[k].progress;
            Vector3 pos = at[k];
            Gear gear;
            g_counting = count;
            pose_player(k, &r[k], &pos, facing[k], facing[k], r[k].speed, 3.0f * t, true, nullptr, &gear, t);
            pmodel_update(&g_pm[k], &W.player_fig[k], 1.0f / 30.0f);
            g_counting = false;
        }
    };
    for (int i = 0; i < 40; i++) frame(false);
    g_allocs = 0;
    for (int i = 0; i < 120; i++) frame(true);
    EXPECT_EQ(g_allocs, 0);
}

}  // namespace
