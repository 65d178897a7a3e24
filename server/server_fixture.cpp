// A fixed scene for pictures of the world: more of everything the scene
// draws, placed around the clearing's campfire.
#include <cmath>
#include <cstring>

#include "rules/dmath.h"
#include "server/server_act.h"
#include "server/server_parts.h"

static const float FIRE_X = -1.0f, FIRE_Z = 35.0f;

// Fixture state shared by the calls below: srv_fixture resets the walker's sequence and clock and
// clears the chopper, srv_fixture_chop fills the chopping fields, and keep_chopping and
// srv_fixture_step read them on every call.
struct Fixture {
    int ids[2];
    int n;
    // Sequence number of the last scripted input sent for the second player; it is
    // pre-incremented, so the first input carries 1.
    uint32_t seq;
    // Server time up to which scripted inputs have been sent, advanced in whole steps of 1/30 s.
    double last;
    int chopper, chop_tree, chop_style;  // the chopping player, -1 for none
};
// chopper starts at -1, so keep_chopping does nothing until srv_fixture_chop picks a player.
static Fixture g_fix = {{-1, -1}, 0, 0, 0.0, -1, -1, 0};

// Appends a structure with its index as id; when NET_STRUCTS are already used it returns without
// adding. A progress of 1 or more marks it complete, so the tent at 0.5 and the bench at 0.4 stay
// unfinished.
static void add_struct(WorldMsg *m, int kind, float x, float z, float yaw, float progress)
{
    if (m->n_structs >= NET_STRUCTS) return;
    Structure *st = &m->structs[m->n_structs];
    memset(st, 0, sizeof *st);
    st->id = (uint16_t)m->n_structs;
    st->kind = (uint8_t)kind;
    st->x = x;
    st->z = z;
    st->yaw = yaw;
    st->progress = progress;
    st->complete = progress >= 1.0f;
    m->n_structs++;
}

// Appends a zeroed log with identity rotation and its index as id for the caller to fill, or
// returns nullptr when NET_LOGS are already used.
static Log *add_log(WorldMsg *m, int kind)
{
    if (m->n_logs >= NET_LOGS) return nullptr;
    Log *l = &m->logs[m->n_logs];
    memset(l, 0, sizeof *l);
    l->id = (uint16_t)m->n_logs;
    l->kind = (uint8_t)kind;
    l->rot = quat_identity();
    m->n_logs++;
    return l;
}

// Builds the scene on an initialised server: two structures, two free logs, one felled trunk, then
// two joined players. Each join result goes to ids, negative where joining failed, and the count
// that joined is returned.
int srv_fixture(Server *s, double now, int ids[2])
{
    WorldMsg *m = &s->world_msg;
    add_struct(m, STRUCT_TENT, FIRE_X - 7.0f, FIRE_Z + 3.0f, -0.5f, 0.5f);
    add_struct(m, STRUCT_BENCH, FIRE_X + 3.5f, FIRE_Z - 2.5f, 0.9f, 0.4f);
    // Each row holds x, z, yaw about the vertical axis and length.
    static const float LOGS[2][4] = {{FIRE_X + 5.0f, FIRE_Z + 4.0f, 0.3f, 2.6f}, {FIRE_X + 6.0f, FIRE_Z + 5.2f, 0.5f, 2.2f}};
    for (const auto &d : LOGS) {
        Log *l = add_log(m, LOG_FREE);
        if (!l) break;
        l->length = d[3];
        l->radius = 0.2f;
        l->x = d[0];
        l->z = d[1];
        // Raised by its radius so the log rests on the ground rather than half inside it.
        l->y = ground_y(l->x, l->z) + l->radius;
        l->rot = quat_axis_angle(v3(0.0f, 1.0f, 0.0f), d[2]);
    }
    // The standing tree nearest the fire falls toward it.
    int best = -1;
    float bd = 1e9f;
    for (int i = 0; i < s->world.n_trees; i++) {
        if (s->gone[i]) continue;
        float dx = s->world.trees[i].x - FIRE_X, dz = s->world.trees[i].z - FIRE_Z;
        float d = dx * dx + dz * dz;
        // Squared distances are compared, so only trees farther than 9 m (81 squared) count,
        // keeping the trunk out of the clearing; the nearest of those wins.
        if (d > 9.0f * 9.0f && d < bd) bd = d, best = i;
    }
    if (best >= 0) {
        Log *l = add_log(m, LOG_TRUNK);
        if (l) {
            const Tree *t = &s->world.trees[best];
            // Sets bit best & 7 of byte best >> 3 in the felled bitmap; tree 13 sets bit 5 of byte
            // 1.
            m->felled[best >> 3] |= (uint8_t)(1 << (best & 7));
            s->gone[best] = SRV_TREE_FELLED;
            // The tree lies more than 9 m from the fire, so len is never zero and the fall
            // direction is a unit vector pointing at the fire.
            float dx = FIRE_X - t->x, dz = FIRE_Z - t->z, len = sqrtf(dx * dx + dz * dz);
            l->tree = (uint16_t)best;
            l->fall_x = dx / len;
            l->fall_z = dz / len;
            l->length = 6.0f * t->scale;
            l->radius = 0.25f * t->scale;
            l->x = t->x;
            l->z = t->z;
            l->y = t->y;
        }
    }
    // Rebuilt after the additions so movement collides with what the world message now holds.
    srv_rebuild_view(s);

    static const char *const NAMES[2] = {"Ayla", "Bren"};
    g_fix.n = 0;
    // Each player stands 3 m from the fire at angle 2.2 + 1.4k radians, x by sine and z by cosine:
    // 2.2 for the first, 3.6 for the second.
    for (int k = 0; k < 2; k++) {
        int id = srv_join(s, NAMES[k], now);
        ids[k] = id;
        g_fix.ids[k] = id;
        if (id < 0) continue;
        g_fix.n++;
        float a = 2.2f + 1.4f * (float)k;
        srv_place(s, id, FIRE_X + 3.0f * dm_sinf(a), FIRE_Z + 3.0f * dm_cosf(a));
    }
    if (ids[0] >= 0) {
        SrvPlayer *p = &s->players[ids[0]];
        p->hold = HOLD_TORCH;
        p->flags = 0;
        // atan2 of the x then z offsets gives 0 along +z, the same convention as the sine-for-x
        // placement above.
        p->hero.yaw = dm_atan2f(FIRE_X - p->hero.x, FIRE_Z - p->hero.z);
    }
    // Setting the clock to now keeps srv_fixture_step from sending a backlog of inputs for time
    // before the scene existed.
    g_fix.seq = 0;
    g_fix.last = now;
    g_fix.chopper = -1;
    return g_fix.n;
}

// Keeps the chopping player at work: the swing restarts when it stops and
// the tree and the axe take no lasting harm, so pictures never fell it.
static void keep_chopping(Server *s)
{
    int id = g_fix.chopper;
    // Returns quietly when no chopper is set, the id is out of range or the player has left.
    if (id < 0 || id >= SRV_PLAYERS || !s->players[id].on) return;
    SrvPlayer *p = &s->players[id];
    // Damage is wiped on every call, so swings never accumulate on this tree.
    s->acts.tree_dmg[g_fix.chop_tree] = 0.0f;
    int h = p->inv.held;
    // Only an in-range held slot is touched; wear below 50 is lifted to 50 and higher wear is left
    // alone.
    if (h >= 0 && h < INV_SLOTS && p->inv.slot[h].wear < 50) p->inv.slot[h].wear = 50;
    SrvDoing *d = &s->acts.doing[id];
    // A chop starts only when the player is doing something else; if act_start_chop refuses, the
    // style bits are not written this call.
    if (d->kind != SACT_CHOP && !act_start_chop(s, id, g_fix.chop_tree)) return;
    // Bit 0 is kept as the action left it and bit 1 carries the style: arg 1 becomes 3 with style
    // on and stays 1 with it off.
    d->arg = (uint8_t)((d->arg & 1) | (g_fix.chop_style ? 2 : 0));
}

// Joins a player named Cara and sets her chopping the chosen tree from dist metres away; returns
// her id, or -1 when no tree qualifies or the join fails. The tree is searched first, so nobody
// joins when none qualifies.
int srv_fixture_chop(Server *s, double now, float dist, int style)
{
    // The standing tree nearest the campfire, beyond the clearing.
    int best = -1;
    float bd = 1e9f;
    for (int i = 0; i < s->world.n_trees; i++) {
        const Tree *t = &s->world.trees[i];
        // Trees with a negative trunk are skipped too, unlike the search in srv_fixture.
        if (s->gone[i] || t->trunk < 0) continue;
        float dx = t->x - FIRE_X, dz = t->z - FIRE_Z;
        float d = dx * dx + dz * dz;
        if (d > 9.0f * 9.0f && d < bd) bd = d, best = i;
    }
    if (best < 0) return -1;
    int id = srv_join(s, "Cara", now);
    if (id < 0) return -1;
    const Tree *t = &s->world.trees[best];
    // She stands on the side of the trunk that faces the fire.
    float dx = FIRE_X - t->x, dz = FIRE_Z - t->z, len = sqrtf(dx * dx + dz * dz);
    // With the fire 12 m along +z from the trunk, dist 1.5 puts her at the trunk's x and 1.5 m
    // toward the fire.
    srv_place(s, id, t->x + dx / len * dist, t->z + dz / len * dist);
    g_fix.chopper = id;
    g_fix.chop_tree = best;
    g_fix.chop_style = style ? 1 : 0;
    // Called now so the swing begins at once rather than on the next srv_fixture_step.
    keep_chopping(s);
    return id;
}

void srv_fixture_chop_style(Server *s, int style)
{
    // Applied at once; with no chopper keep_chopping returns without effect.
    g_fix.chop_style = style ? 1 : 0;
    keep_chopping(s);
}

// Keeps the chopper working, then drives the second scripted player with one input per elapsed
// 1/30 s, each stamped with its own step time.
void srv_fixture_step(Server *s, double now)
{
    keep_chopping(s);
    int id = g_fix.ids[1];
    if (id < 0 || id >= SRV_PLAYERS || !s->players[id].on) return;
    const double step = 1.0 / 30.0;
    // Catches up in whole steps: a call 0.1 s after last sends three inputs, and a remainder waits
    // for the next call.
    while (g_fix.last + step <= now) {
        g_fix.last += step;
        const Hero *h = &s->players[id].hero;
        // Walk along the circle of radius 4 round the fire, counter-clockwise.
        float dx = h->x - FIRE_X, dz = h->z - FIRE_Z;
        // The heading along the circle is corrected by 0.25 rad per metre of distance from radius
        // 4; at 6 m from the fire the correction is 0.5 rad.
        float yaw = dm_atan2f(-dz, dx) - 0.25f * (sqrtf(dx * dx + dz * dz) - 4.0f);
        // Turned by half a turn and wrapped into [0, 2π) before scaling, the same conversion
        // Host::toward uses.
        float a = yaw - 3.14159265f;
        while (a < 0.0f) a += 6.2831853f;
        Input in;
        memset(&in, 0, sizeof in);
        in.seq = ++g_fix.seq;
        in.mx = 1;
        // Scaled to 16 bits: an angle of π gives 32768.
        in.aim = (uint16_t)(a / 6.2831853f * 65536.0f);
        // Stamped with the step time, not now, so inputs sent in one catch-up carry distinct
        // times.
        srv_input(s, id, &in, g_fix.last);
    }
}

// Initialises a server with 12 villagers, 6 hares and 5 sheep, using net when given and zeroed
// settings otherwise, optionally builds the picture scene, then joins the named player and returns
// its id. When ids is null, scripted ids go to a local array.
int srv_start_small(Server *s, int32_t seed, const SrvNet *net, bool pictures, const char *name, double t0,
                    int ids[2])
{
    SrvConfig cfg;
    memset(&cfg, 0, sizeof cfg);
    cfg.seed = seed;
    cfg.villagers = 12;
    cfg.hares = 6;
    cfg.sheep = 5;
    if (net) cfg.net = *net;
    srv_init(s, &cfg, t0);
    if (pictures) {
        int scripted[2];
        srv_fixture(s, t0, ids ? ids : scripted);
    }
    return srv_join(s, name, t0);
}
