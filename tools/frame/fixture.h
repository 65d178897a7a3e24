// The fixture world of virelda-frame, shared with the scene benchmark: the
// stand-in server with its picture fixture feeding the client world, and
// the five named views. Header-only; one includer per program.
#pragma once
#include <cmath>
#include <cstring>

#include "client/cworld.h"
#include "client/models.h"
#include "client/scene.h"
#include "rules/inv.h"
#include "rules/world.h"
#include "server/server.h"

static Server g_srv;
static double g_now;
static int g_me = -1;
static bool g_models;

static void deliver(const SrvMsg &m)
{
    switch (m.kind) {
    case MSG_WELCOME:
        cw_welcome(m.welcome);
        break;
    case MSG_WORLD:
        cw_world(m.world);
        break;
    case MSG_SNAP:
        cw_snapshot(m.snap, g_now);
        break;
    case MSG_EVENT:
        cw_event(m.event);
        break;
    case MSG_INV:
        cw_inventory(m.inv);
        break;
    case MSG_INFO:
        cw_player_info(m.info);
        break;
    default:
        break;
    }
    if (m.kind == MSG_WELCOME && !g_models) {
        models_build(&W.world);
        scene_init();
        g_models = true;
    }
}

// Runs the server and the client world for `seconds` at the given clock.
static void fixture_run(float seconds, float clock)
{
    const double step = 1.0 / 30.0;
    for (double end = g_now + seconds; g_now < end;) {
        g_now += step;
        g_srv.clock = clock;
        srv_fixture_step(&g_srv, g_now);
        srv_advance(&g_srv, g_now);
        SrvMsg m;
        while (srv_poll(&g_srv, g_me, g_now, &m)) deliver(m);
        cw_tick((float)step);
    }
}

// The camera input that puts the eye at e looking at f.
static SceneIn camera_at(Vector3 e, Vector3 f)
{
    SceneIn in = {};
    Vector3 d = v3_sub(e, f);
    float len = v3_len(d);
    in.cam_dist = len;
    in.cam_pitch = asinf(d.y / (len > 1e-6f ? len : 1.0f));
    in.cam_yaw = atan2f(d.x, d.z);
    in.focus = f;
    return in;
}

// The densest forest spot within 120 m of the village, by the tree index.
static Vector3 forest_spot(void)
{
    Vector3 best = v3(60, 0, 60);
    float bd = -1.0f;
    for (int i = 0; i < 48; i++) {
        for (int r = 40; r <= 110; r += 14) {
            float a = 6.2831853f * (float)i / 48.0f, x = (float)r * sinf(a), z = (float)r * cosf(a);
            float near;
            float g = forest_at(x, z, &near);
            if (near < 2.0f || world_blocked_area(&W.world, x, z, 0.5f)) continue;
            if (g > bd) bd = g, best = v3(x, 0, z);
        }
    }
    best.y = ground_y(best.x, best.z);
    return best;
}


struct FrameView {
    const char *name;
    Vector3 eye, at, stand;  // camera, its target, where the own player stands
};
enum { FRAME_VIEWS = 5 };

// Starts the server with its fixture, joins and runs 3 s at the clock; false
// when no welcome or snapshot arrived.
static bool fixture_start(int seed, float clock)
{
    cw_reset();
    g_me = srv_start_small(&g_srv, seed, nullptr, true, "Viewer", 0.0, nullptr);
    if (g_me < 0) return false;
    fixture_run(3.0f, clock);
    return g_models && cw_latest();
}

// The named views: village (over the square), forest (inside the trees at
// eye height), camp, overview (high above the village), player (behind the
// own player, as the game's camera).
static void fixture_views(FrameView out[FRAME_VIEWS])
{
    Vector3 spawn = cw_hero_pos();
    Vector3 fire = v3(-1.0f, ground_y(-1.0f, 35.0f), 35.0f);
    Vector3 forest = forest_spot();
    float g0 = ground_y(0, 8);
    out[0] = {"village", v3(16, g0 + 16, 30), v3(0, g0 + 1, 6), v3(3, 0, 12)};
    out[1] = {"forest", v3(forest.x, forest.y + 1.7f, forest.z), v3(forest.x * 1.2f, forest.y + 1.4f, forest.z * 1.2f),
              v3(forest.x * 0.97f, 0, forest.z * 0.97f)};
    out[2] = {"camp", v3(fire.x + 9, fire.y + 5, fire.z + 10), v3(fire.x, fire.y + 0.8f, fire.z),
              v3(fire.x + 2.5f, 0, fire.z + 3)};
    out[3] = {"overview", v3(0, g0 + 110, 95), v3(0, g0, 10), v3(0, 0, 10)};
    out[4] = {"player", v3(0, 0, 0), v3(0, 0, 0), spawn};
}

// Gives the own player a bow and arrows and takes the bow in hand; false
// when the catalogue has no bow or arrows.
static inline bool fixture_arm_bow(void)
{
    const Content *c = &g_srv.content;
    if (c->ids.bow < 0 || c->ids.arrow < 0 || g_me < 0) return false;
    Inv *inv = &g_srv.players[g_me].inv;
    inv_add(c, inv, c->ids.arrow, 12);
    if (inv_count(inv, c->ids.bow) == 0) inv_add(c, inv, c->ids.bow, 1);
    for (int slot = 1; slot <= 4; slot++) {
        if (inv->slot[slot].count == 0 || inv->slot[slot].item != (uint8_t)c->ids.bow) continue;
        ActionReq r = {};
        r.action = ACT_TAKE;
        r.arg = (uint8_t)slot;
        r.target = ACT_NO_TARGET;
        srv_action(&g_srv, g_me, &r, g_now);
        return true;
    }
    return false;
}

// Takes an item into the own player's hand (added to the pack when it has
// none): false when it cannot be held.
static inline bool fixture_take(int item, int count)
{
    const Content *c = &g_srv.content;
    if (item < 0 || g_me < 0) return false;
    Inv *inv = &g_srv.players[g_me].inv;
    if (inv_count(inv, item) == 0) inv_add(c, inv, item, count);
    for (int slot = 1; slot <= 4; slot++) {
        if (inv->slot[slot].count == 0 || inv->slot[slot].item != (uint8_t)item) continue;
        ActionReq r = {};
        r.action = ACT_TAKE;
        r.arg = (uint8_t)slot;
        r.target = ACT_NO_TARGET;
        srv_action(&g_srv, g_me, &r, g_now);
        return true;
    }
    return false;
}

// The own player plants a torch where it stands (it takes a moment).
static inline bool fixture_plant_torch(float clock)
{
    if (!fixture_take(g_srv.content.ids.torch, 1)) return false;
    fixture_run(0.6f, clock);
    ActionReq r = {};
    r.action = ACT_TORCH;
    r.target = ACT_NO_TARGET;
    srv_action(&g_srv, g_me, &r, g_now);
    fixture_run(2.0f, clock);
    return true;
}

// Puts the own player at the view's place (grass grows and shadows centre
// around it), lets the snapshots catch up, and aims the player view.
static void fixture_place(FrameView *v, float clock)
{
    srv_place(&g_srv, g_me, v->stand.x, v->stand.z);
    fixture_run(0.6f, clock);
    if (strcmp(v->name, "player") == 0) {
        Vector3 me = cw_hero_pos();
        float yaw = cw_hero_drawn().yaw;
        v->eye = v3(me.x - 6.0f * sinf(yaw), me.y + 3.2f, me.z - 6.0f * cosf(yaw));
        v->at = v3(me.x, me.y + 1.4f, me.z);
    }
}
