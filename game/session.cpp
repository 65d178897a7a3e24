// The session: message delivery in arrival order, one operation of the
// client world per message, and the fixed-step input.
#include "game/session.h"

#include <cstdio>
#include <cstring>

#include "client/cworld.h"
#include "game/actions.h"
#include "game/goals.h"
#include "game/stats.h"

Session g_session;

namespace {

// The welcome's catalogue is resolved in a copy the host owns: the link's
// record is read-only and lasts only until the next poll.
Welcome g_welcome;

void take_welcome(const Welcome *w) {
    memcpy(&g_welcome, w, sizeof g_welcome);
    char msg[160];
    if (!content_resolve(&g_welcome.content, msg, sizeof msg)) {
        snprintf(g_session.problem, sizeof g_session.problem, "The server's catalogue cannot be used: %s", msg);
        g_session.refused = 1;
        return;
    }
    cw_welcome(&g_welcome);
    g_session.welcomed = 1;
}

void take_snapshot(const Snap *s, double now) {
    bool had = cw_latest() != nullptr;
    float before[3] = {W.pred.x, W.pred.y, W.pred.z};
    uint32_t newest = cw_latest() ? cw_latest()->step : 0;
    cw_snapshot(s, now);
    if (cw_latest() && (!had || cw_latest()->step != newest)) goals_snapshot(cw_latest(), W.me, now);
    if (!had) return;
    float after[3] = {W.pred.x, W.pred.y, W.pred.z};
    float offset[3] = {W.offset.x, W.offset.y, W.offset.z};
    stats_correction(before, after, offset);
}

}  // namespace

int session_open_offline(const OfflineConfig *cfg, const char *nick, double now) {
    session_close();
    memset(&g_session, 0, sizeof g_session);
    cw_reset();
    actions_reset();
    goals_start(nick);
    return offline_open(&g_session.link, cfg, nick, now);
}

void session_close(void) { link_close(&g_session.link); }

int session_receive(double now) {
    int welcomed = 0;
    link_pump(&g_session.link, now);
    LinkMsg m;
    while (link_poll(&g_session.link, now, &m)) {
        // Until a usable welcome, the rest has no world to go into.
        if (m.kind != LINK_WELCOME && !g_session.welcomed) continue;
        switch (m.kind) {
        case LINK_WELCOME:
            if (!g_session.welcomed && !g_session.refused) {
                take_welcome(m.welcome);
                welcomed = g_session.welcomed;
            }
            break;
        case LINK_WORLD: cw_world(m.world); break;
        case LINK_SNAP: take_snapshot(m.snap, now); break;
        case LINK_EVENT:
            if (m.event->kind == EV_TREE_FELLED) g_session.felled = 1;
            cw_event(m.event);
            goals_event(m.event);
            break;
        case LINK_INV:
            cw_inventory(m.inv);
            goals_inventory(&W.content, &W.inv);
            break;
        case LINK_INFO: cw_player_info(m.info); break;
        default: break;
        }
    }
    return welcomed;
}

bool session_live(void) { return g_session.welcomed && cw_latest() != nullptr; }

void session_face(GameCamera *cam) {
    if (g_session.faced || !session_live()) return;
    cam_behind(cam, W.pred.yaw);
    g_session.faced = 1;
}

void session_step(uint32_t keys, GameCamera *cam, double now) {
    if (!session_live()) return;
    session_face(cam);
    uint32_t seq = ++g_session.seq;
    // Action requests first: one that starts at this input is announced to
    // the prediction before the input is predicted.
    keys = actions_step(&g_session.link, keys, cam, seq, now);
    Input in = cam_input(keys, cam, seq);
    link_send(&g_session.link, &in, now);
    cw_predict_input(&in);
}

void session_play(const ReplayStep *s, GameCamera *cam, double now) {
    session_face(cam);
    if (s) cam_turn(cam, s->dx, s->dy, 1.0f);
    session_step(s ? s->keys : 0, cam, now);
}

void session_position(float out[3]) {
    out[0] = W.pred.x;
    out[1] = W.pred.y;
    out[2] = W.pred.z;
}
