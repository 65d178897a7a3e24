// libFuzzer entry over the client world: every record a server message can
// carry after the welcome, with any bytes, through every cw_ operation in
// any order. (The welcome itself runs once, at start: growing a world takes
// seconds under the sanitizers and its record holds nothing but a seed and
// a catalogue the host has checked.) Besides
// the sanitizers it checks what the scene, HUD and prediction rely on after
// each operation: counts and indices within their capacities and received
// texts terminated inside their arrays.
//
// Input: a sequence of commands, each an operation byte, a 16-bit offset and
// a 16-bit length, then that many bytes laid over the operation's record at
// the offset. Records persist from command to command within one input, so
// a few bytes can change one field of a snapshot that is sent again.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "client/cworld.h"
#include "platform/gfx.h"
#include "rules/sample_content.h"

namespace {

void must(bool cond) {
    if (!cond) abort();
}

bool terminated(const char *s, size_t cap) { return memchr(s, 0, cap) != nullptr; }

struct Records {
    WorldMsg world;
    Snap snap;
    Event event;
    Inv inv;
    PlayerInfo info;
    Input input;
    struct {
        double time;  // host clock or render time
        float dt;
        int32_t id;
        int32_t cap;
        float alpha;
        uint32_t input;
        int32_t kind;
        float time_f;
        uint8_t reset;
    } misc;
};

Records g_rec;
ClientWorld *g_welcomed;  // W right after a welcome, restored for each input

void check(void) {
    must(W.n_snaps >= 0 && W.n_snaps <= CW_RING);
    must(W.next >= 0 && W.next < CW_RING);
    must(W.n_snaps == 0 || (W.newest >= 0 && W.newest < CW_RING));
    must(W.n_history >= 0 && W.n_history <= CW_HISTORY);
    must(W.n_intents >= 0 && W.n_intents <= CW_INTENTS);
    must(W.n_loose >= 0 && W.n_loose <= NET_THINGS);
    must(W.view.n_extra >= 0 && W.view.n_extra <= NET_STRUCTS);
    must(W.view.n_caps >= 0 && W.view.n_caps <= NET_LOGS);
    must(W.puff_next >= 0 && W.puff_next < CW_PUFFS);
    must(W.act <= PACT_SWING && W.cut_style < 3 && W.cut_next < 3);
    must(W.alpha >= 0.0f && W.alpha <= 1.0f);
    must(terminated(W.toast, sizeof W.toast));
    for (int i = 0; i < CW_BUBBLES; i++) must(terminated(W.bubbles[i], CW_TEXT));
    for (int i = 0; i < CW_POPUPS; i++) must(terminated(W.popups[i].text, CW_TEXT));
    for (int i = 0; i < NET_PLAYERS; i++) must(terminated(W.names[i], NET_NAME));
    for (int i = 0; i < NET_LOGS; i++)
        if (W.logs_on[i] && W.logs[i].kind == LOG_TRUNK) must(W.logs[i].tree < W.world.n_trees);
    for (int i = 0; i < NET_STRUCTS; i++) must(!W.structs_on[i] || W.structs[i].id == i);
    if (W.n_snaps) must(cw_latest() == &W.ring[W.newest]);
    if (const Snap *s = cw_latest()) {
        must(s->n_players <= NET_PLAYERS && s->n_hares <= NET_HARES && s->n_villagers <= NET_VILLAGERS &&
             s->n_sheep <= NET_SHEEP && s->n_missiles <= NET_MISSILES && s->n_logs <= NET_MOVING_LOGS &&
             s->n_ragdolls <= NET_RAGDOLLS && s->n_torches <= NET_TORCHES);
        for (int i = 0; i < s->n_players; i++) must(s->players[i].id < NET_PLAYERS);
        for (int i = 0; i < s->n_villagers; i++) must(s->villagers[i].id < NET_VILLAGERS);
        for (int i = 0; i < s->n_ragdolls; i++) must(s->ragdolls[i].villager < NET_VILLAGERS);
        for (int i = 0; i < s->n_logs; i++) must(s->logs[i].id < NET_LOGS);
    }
}

void queries(void) {
    double t = g_rec.misc.time;
    int id = g_rec.misc.id;
    SnapPlayer p;
    SnapHare h;
    SnapVillager v;
    SnapSheep s;
    SnapLog l;
    static SnapMissile m[NET_MISSILES];
    cw_player_at(id, t, &p);
    cw_hare_at(id, t, &h);
    cw_villager_at(id, t, &v);
    cw_sheep_at(id, t, &s);
    cw_log_at(id, t, &l);
    int cap = g_rec.misc.cap % (NET_MISSILES + 1);
    if (cap < 0) cap = -cap;
    int n = cw_missiles_at(t, m, cap);
    must(n >= 0 && n <= cap);
    float age = cw_snap_age();
    must(age >= 0.0f && age <= 0.1f);
    const Structure *st = cw_struct(id);
    if (st) {
        Solid solid;
        cw_struct_collider(st, &solid);
    }
}

void run(int op) {
    switch (op) {
    case 0:
        cw_world(&g_rec.world);
        break;
    case 1:
        cw_snapshot(&g_rec.snap, g_rec.misc.time);
        break;
    case 2:
        cw_event(&g_rec.event);
        break;
    case 3:
        cw_inventory(&g_rec.inv);
        break;
    case 4:
        cw_player_info(&g_rec.info);
        break;
    case 5:
        cw_predict_input(&g_rec.input);
        break;
    case 6:
        cw_intent(g_rec.misc.input, g_rec.misc.kind, g_rec.misc.time_f, g_rec.misc.reset);
        break;
    case 7:
        cw_tick(g_rec.misc.dt);
        break;
    case 8:
        cw_render_time(g_rec.misc.time);
        queries();
        break;
    case 11:
        cw_latest();
        cw_reset();
        memcpy(&W, g_welcomed, sizeof W);
        break;
    case 9: {
        cw_set_alpha(g_rec.misc.alpha);
        cw_hero_pos();
        cw_hero_drawn();
        cw_focused();
        cw_pred_idle();
        cw_pred_cutting();
        break;
    }
    case 10:
        cw_update_coll();
        break;
    default:
        break;
    }
}

void *record_of(int op, size_t *size) {
    switch (op) {
    case 0: *size = sizeof g_rec.world; return &g_rec.world;
    case 1: *size = sizeof g_rec.snap; return &g_rec.snap;
    case 2: *size = sizeof g_rec.event; return &g_rec.event;
    case 3: *size = sizeof g_rec.inv; return &g_rec.inv;
    case 4: *size = sizeof g_rec.info; return &g_rec.info;
    case 5: *size = sizeof g_rec.input; return &g_rec.input;
    default: *size = sizeof g_rec.misc; return &g_rec.misc;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The prediction's notes still run, but are not written out each time.
    SetTraceLogLevel(LOG_WARNING);
    static Welcome w;
    sample_content(&w.content);
    char msg[128];
    content_resolve(&w.content, msg, sizeof msg);
    w.me = 1;
    w.seed = 20261117;
    cw_reset();
    cw_welcome(&w);
    g_welcomed = (ClientWorld *)malloc(sizeof(ClientWorld));
    memcpy(g_welcomed, &W, sizeof W);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    memcpy(&W, g_welcomed, sizeof W);
    memset(&g_rec, 0, sizeof g_rec);
    size_t at = 0;
    while (at + 5 <= size) {
        int op = data[at] % 12;
        size_t off = (size_t)data[at + 1] | (size_t)data[at + 2] << 8;
        size_t len = (size_t)data[at + 3] | (size_t)data[at + 4] << 8;
        at += 5;
        if (len > size - at) len = size - at;
        size_t rsize;
        uint8_t *rec = (uint8_t *)record_of(op, &rsize);
        if (rsize > 0) {
            off %= rsize;
            size_t n = len < rsize - off ? len : rsize - off;
            memcpy(rec + off, data + at, n);
        }
        at += len;
        run(op);
        check();
    }
    return 0;
}
