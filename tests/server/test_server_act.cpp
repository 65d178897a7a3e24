// The server's side of the player's actions, played through as a new player
// plays the first hour: gathering, crafting by recipe, felling a tree with
// the axe in hand and building a workbench. After every step the inventory
// the player was sent must be the server's and must differ from the one
// before by exactly what the recipe or the yield says.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "rules/vmath.h"
#include "server/server.h"

namespace {

const double TICK = 1.0 / 30.0;

struct Play {
    Server srv;
    int me = -1;
    double t = 0.0;
    Inv inv;                 // as the player last received it
    std::vector<Event> evs;  // events received since the last step began
    int invs = 0;            // inventory messages since then
    Snap snap;               // the newest snapshot received
    uint32_t seq = 0;        // inputs sent
    std::vector<Input> sent; // by number - 1
    std::vector<Snap> snaps; // every snapshot received, while keep_snaps is set
    bool keep_snaps = false;
    int watcher = -1;        // another player whose messages are taken too
    Snap watched;            // the newest snapshot it received
};

void run(Play *p, double seconds) {
    double end = p->t + seconds;
    while (p->t + 1e-9 < end) {
        p->t += TICK;
        srv_advance(&p->srv, p->t);
        SrvMsg m;
        while (srv_poll(&p->srv, p->me, p->t, &m)) {
            if (m.kind == MSG_INV) {
                p->inv = *m.inv;
                p->invs++;
            } else if (m.kind == MSG_EVENT) {
                p->evs.push_back(*m.event);
            } else if (m.kind == MSG_SNAP && m.snap->step > p->snap.step) {
                p->snap = *m.snap;
                if (p->keep_snaps) p->snaps.push_back(*m.snap);
            }
        }
        while (p->watcher >= 0 && srv_poll(&p->srv, p->watcher, p->t, &m))
            if (m.kind == MSG_SNAP && m.snap->step > p->watched.step) p->watched = *m.snap;
    }
}

void request(Play *p, int action, int arg, int target, float x = 0, float z = 0, float yaw = 0, float pitch = 0) {
    ActionReq r;
    memset(&r, 0, sizeof r);
    r.action = (uint8_t)action;
    r.arg = (uint8_t)arg;
    r.target = (uint16_t)target;
    r.x = x;
    r.z = z;
    r.yaw = yaw;
    r.pitch = pitch;
    p->evs.clear();
    p->invs = 0;
    srv_action(&p->srv, p->me, &r, p->t);
}

void start(Play *p) {
    SrvConfig c;
    memset(&c, 0, sizeof c);
    c.seed = 99;
    c.villagers = 4;
    c.hares = 3;
    c.sheep = 2;
    c.net.latency = 0.05f;
    c.net.seed = 7;
    p->t = 0.0;
    p->evs.clear();
    p->seq = 0;
    p->sent.clear();
    p->snaps.clear();
    p->keep_snaps = false;
    p->watcher = -1;
    memset(&p->watched, 0, sizeof p->watched);
    srv_init(&p->srv, &c, 0.0);
    p->me = srv_join(&p->srv, "Tamsin", 0.0);
    inv_clear(&p->inv);
    memset(&p->snap, 0, sizeof p->snap);
    run(p, 0.5);
}

// One input a step for the given time, as a host sends them: walking along
// the world heading yaw (or standing) with the keys held.
void drive(Play *p, double seconds, float yaw, bool walk, uint8_t keys) {
    float a = yaw - 3.14159265f;
    while (a < 0.0f) a += 6.2831853f;
    double end = p->t + seconds;
    while (p->t + 1e-9 < end) {
        Input in;
        memset(&in, 0, sizeof in);
        in.seq = ++p->seq;
        in.mx = walk ? 1 : 0;
        in.aim = (uint16_t)(a / 6.2831853f * 65536.0f);
        in.keys = keys;
        p->sent.push_back(in);
        srv_input(&p->srv, p->me, &in, p->t);
        run(p, TICK);
    }
}

int count(const Play *p, int kind, int sound = -1) {
    int n = 0;
    for (const Event &e : p->evs) n += e.kind == kind && (sound < 0 || e.sound == sound);
    return n;
}

const Content &cat(const Play *p) { return p->srv.content; }

std::map<int, int> totals(const Play *p) {
    std::map<int, int> m;
    for (int i = 0; i < cat(p).n_items; i++)
        if (inv_count(&p->inv, i)) m[i] = inv_count(&p->inv, i);
    return m;
}

// The received inventory is the server's own, byte for byte.
void expect_in_step(const Play *p) {
    const SrvPlayer *sp = srv_player(&p->srv, p->me);
    EXPECT_EQ(memcmp(&sp->inv, &p->inv, sizeof p->inv), 0) << "inventory message behind the server's";
}

// Gathers one thing yielding the item, waiting for a regrowth when none is
// left. Returns the units it gave.
int gather(Play *p, int item) {
    for (int tries = 0; tries < 3; tries++) {
        const WorldMsg *w = &p->srv.world_msg;
        for (int i = 0; i < w->n_things; i++) {
            const Thing &th = w->things[i];
            if (!th.shown || cat(p).gathers[th.kind].item != item) continue;
            srv_place(&p->srv, p->me, th.x + 1.2f, th.z);
            std::map<int, int> before = totals(p);
            request(p, ACT_GATHER, 0, th.id);
            run(p, 1.2);
            EXPECT_EQ(count(p, EV_THING), 1);
            for (const Event &e : p->evs)
                if (e.kind == EV_THING) {
                    EXPECT_EQ(e.thing.id, th.id);
                    EXPECT_EQ(e.thing.shown, 0) << "the gathered thing is gone";
                }
            EXPECT_EQ(count(p, EV_POPUP), 1);
            EXPECT_EQ(p->invs, 1);
            expect_in_step(p);
            std::map<int, int> after = totals(p);
            int got = after[item] - before[item];
            after.erase(item);
            before.erase(item);
            EXPECT_EQ(after, before) << "gathering touched only its own item";
            return got;
        }
        run(p, 61.0);  // everything gathered: wait for a regrowth
    }
    ADD_FAILURE() << "nothing yields item " << item;
    return 0;
}

int recipe_for(const Play *p, int item) {
    for (int i = 0; i < cat(p).n_recipes; i++)
        if (cat(p).recipes[i].out == item) return i;
    return -1;
}

// Crafts the item and checks the inventory changed by the recipe exactly.
void craft(Play *p, int item) {
    int r = recipe_for(p, item);
    ASSERT_GE(r, 0);
    const RecipeDef &rd = cat(p).recipes[r];
    std::map<int, int> want = totals(p);
    for (int k = 0; k < rd.in_n; k++) want[rd.in[k].item] -= rd.in[k].count;
    want[rd.out] += recipe_count(&rd, false);
    for (auto it = want.begin(); it != want.end();) it = it->second == 0 ? want.erase(it) : std::next(it);
    request(p, ACT_CRAFT, r, ACT_NO_TARGET);
    run(p, 0.2);
    EXPECT_NE(totals(p), want) << rd.name << " done before its time";
    run(p, rd.time + 0.3);
    EXPECT_EQ(totals(p), want) << rd.name;
    EXPECT_EQ(count(p, EV_SOUND, 13), 1) << rd.name;
    EXPECT_EQ(p->invs, 1) << rd.name;
    expect_in_step(p);
}

std::string final_state(Play *p) {
    std::string s((const char *)&p->srv.world_msg, sizeof p->srv.world_msg);
    s.append((const char *)&p->inv, sizeof p->inv);
    s.append((const char *)&p->srv.acts, sizeof p->srv.acts);
    return s;
}

// The tutorial's first hour; returns the final state.
std::string play_through(Play *p) {
    start(p);
    const ContentIds &id = cat(p).ids;
    EXPECT_EQ(inv_count(&p->inv, id.axe), 1) << "a new player starts with an axe";

    EXPECT_EQ(gather(p, id.stick), 3);
    EXPECT_EQ(gather(p, id.stone), 2);
    int hemp = 0;
    while (hemp < 3 && !::testing::Test::HasFailure()) hemp += gather(p, id.hemp);
    EXPECT_EQ(inv_count(&p->inv, id.hemp), hemp);

    craft(p, id.twine);
    craft(p, id.sharp);
    craft(p, id.axe);
    EXPECT_EQ(inv_count(&p->inv, id.axe), 2);

    // Fell the standing tree nearest the clearing with the axe in hand.
    const World *w = &p->srv.world;
    int tree = -1;
    float best = 1e9f;
    for (int i = 0; i < w->n_trees; i++) {
        if (w->trees[i].trunk < 0 || p->srv.gone[i]) continue;
        float dx = w->trees[i].x - 4.0f, dz = w->trees[i].z - 30.0f;
        if (dx * dx + dz * dz < best) best = dx * dx + dz * dz, tree = i;
    }
    EXPECT_GE(tree, 0);
    if (tree < 0) return "";
    srv_place(&p->srv, p->me, w->trees[tree].x - 1.3f, w->trees[tree].z);
    const SrvPlayer *sp = srv_player(&p->srv, p->me);
    int held = sp->inv.held;
    int wear = sp->inv.slot[held].wear;
    request(p, ACT_CHOP, 0, tree);
    run(p, 12.0);
    const AxeDef &axe = cat(p).axes[content_axe_of_item(&cat(p), id.axe)];
    int blows = (int)std::ceil(cat(p).rules.tree_hp / axe.power);
    EXPECT_EQ(count(p, EV_TREE_HIT), blows);
    EXPECT_EQ(count(p, EV_SOUND, 0), blows) << "every blow is heard";
    EXPECT_EQ(count(p, EV_TREE_FELLED), 1);
    EXPECT_EQ(count(p, EV_SOUND, 1), 1);
    EXPECT_EQ(p->inv.slot[held].wear, wear - blows) << "one unit of wear per blow";
    expect_in_step(p);
    EXPECT_TRUE(p->srv.gone[tree]);
    EXPECT_TRUE(p->srv.world_msg.felled[tree >> 3] & (1 << (tree & 7)));
    int trunks = 0;
    for (const Event &e : p->evs)
        if (e.kind == EV_LOG) {
            trunks += e.log.kind == LOG_TRUNK && e.log.tree == tree;
            EXPECT_GT(e.log.length, 1.0f);
        }
    EXPECT_EQ(trunks, 1) << "the trunk lies beside its stump";

    // What a workbench needs, then the bench itself.
    int r = recipe_for(p, id.bench);
    EXPECT_GE(r, 0);
    if (r < 0) return "";
    const RecipeDef &rd = cat(p).recipes[r];
    for (int k = 0; k < rd.in_n && !::testing::Test::HasFailure(); k++) {
        int item = rd.in[k].item;
        while (inv_count(&p->inv, item) < rd.in[k].count && !::testing::Test::HasFailure()) {
            if (item == id.twine) {
                while (inv_count(&p->inv, id.hemp) < 3 && !::testing::Test::HasFailure()) gather(p, id.hemp);
                craft(p, id.twine);
            } else {
                gather(p, item);
            }
        }
    }
    std::map<int, int> want = totals(p);
    for (int k = 0; k < rd.in_n; k++) want[rd.in[k].item] -= rd.in[k].count;
    for (auto it = want.begin(); it != want.end();) it = it->second == 0 ? want.erase(it) : std::next(it);
    sp = srv_player(&p->srv, p->me);
    int n_structs = p->srv.world_msg.n_structs;
    for (int a = 0; a < 8 && p->srv.world_msg.n_structs == n_structs; a++) {
        float ang = 0.785398f * (float)a;
        request(p, ACT_BUILD, STRUCT_BENCH, ACT_NO_TARGET, sp->hero.x + 2.5f * std::sin(ang),
                sp->hero.z + 2.5f * std::cos(ang));
        run(p, 0.2);
    }
    EXPECT_EQ(p->srv.world_msg.n_structs, n_structs + 1) << "no place for the bench";
    EXPECT_EQ(totals(p), want) << "the ingredients go when the bench is placed";
    run(p, rd.time + 0.5);
    float last = -1.0f;
    int updates = 0, done = 0;
    for (const Event &e : p->evs)
        if (e.kind == EV_STRUCT) {
            EXPECT_EQ(e.structure.kind, STRUCT_BENCH);
            EXPECT_GE(e.structure.progress, last) << "progress only grows";
            last = e.structure.progress;
            updates++;
            done += e.structure.complete;
        }
    EXPECT_GE(updates, 3) << "the build progress is shown as it goes";
    EXPECT_EQ(done, 1);
    EXPECT_FLOAT_EQ(last, 1.0f);
    EXPECT_EQ(count(p, EV_SOUND, 3), 1);
    expect_in_step(p);
    return final_state(p);
}

Play g_a, g_b;

// Puts items straight into the player's inventory, as a test fixture.
void give(Play *p, int item, int n) { inv_add(&p->srv.content, &p->srv.players[p->me].inv, item, n); }

const SnapPlayer *me_in_snap(const Play *p) {
    for (int i = 0; i < p->snap.n_players; i++)
        if (p->snap.players[i].id == p->me) return &p->snap.players[i];
    return nullptr;
}

TEST(ServerActions, TakingInHandSetsWhatTheHandsHold) {
    Play *p = &g_a;
    start(p);
    const ContentIds &id = cat(p).ids;
    give(p, id.spear, 1);
    give(p, id.torch, 2);
    const struct {
        int action, slot, hold, held;
    } cases[] = {
        {ACT_TAKE, 2, HOLD_SPEAR, 2},
        {ACT_TAKE, 3, HOLD_TORCH, 3},
        {ACT_TAKE, 1, HOLD_CUTTING, 1},
        {ACT_PUT_AWAY, 0, HOLD_NONE, -1},
        {ACT_TAKE, 4, HOLD_NONE, -1},  // an empty belt slot takes nothing
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.slot);
        request(p, c.action, c.slot, ACT_NO_TARGET);
        run(p, 0.6);
        EXPECT_EQ(p->inv.held, c.held);
        expect_in_step(p);
        const SnapPlayer *r = me_in_snap(p);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->hold, c.hold);
        EXPECT_EQ((r->flags & PF_AXE) != 0, c.hold == HOLD_CUTTING);
    }
}

TEST(ServerActions, SpearFliesComesToRestAndIsPickedUpAgain) {
    Play *p = &g_a;
    start(p);
    const ContentIds &id = cat(p).ids;
    give(p, id.spear, 1);
    request(p, ACT_TAKE, 2, ACT_NO_TARGET);
    run(p, 0.6);
    srv_place(&p->srv, p->me, 4.0f, 30.0f);
    request(p, ACT_THROW, 0, ACT_NO_TARGET, 0, 0, 0.0f, 0.15f);
    run(p, 0.5);
    EXPECT_EQ(inv_count(&p->inv, id.spear), 0) << "the spear has left the hand";
    EXPECT_EQ(p->inv.held, -1);
    EXPECT_EQ(count(p, EV_SOUND, 4), 1);
    ASSERT_EQ(p->snap.n_missiles, 1);
    EXPECT_EQ(p->snap.missiles[0].kind, 0);
    EXPECT_EQ(p->snap.missiles[0].rest, 0);
    run(p, 3.0);
    ASSERT_EQ(p->snap.n_missiles, 1);
    const SnapMissile m = p->snap.missiles[0];
    EXPECT_EQ(m.rest, 1);
    EXPECT_GT(m.z, 36.0f) << "thrown along the heading";
    EXPECT_NEAR(m.x, 4.0f, 0.5f);
    srv_place(&p->srv, p->me, m.x, m.z);
    run(p, 0.5);
    EXPECT_EQ(inv_count(&p->inv, id.spear), 1);
    EXPECT_EQ(p->snap.n_missiles, 0);
}

// Squares the bow in hand up and holds the string back for `hold` seconds
// (none: the string stays slack), then waits, sending nothing, until the
// server has taken every input: the draw stays where it got to.
void draw_bow(Play *p, double hold) {
    drive(p, 0.3, 0.0f, false, INPUT_FOCUS);
    if (hold > 0.0) drive(p, hold, 0.0f, false, INPUT_FOCUS | INPUT_USE);
    run(p, 0.3);
}

// Shoots along +z at the pitch, letting go of the string with the shot as
// the host does: the input that lets go is sent with the request. Returns
// the arrow once it flies, or null.
const SrvMissile *loose(Play *p, float pitch) {
    request(p, ACT_SHOOT, 0, ACT_NO_TARGET, 0, 0, 0.0f, pitch);
    drive(p, TICK, 0.0f, false, INPUT_FOCUS);
    for (int k = 0; k < 6; k++) {
        for (const SrvMissile &m : p->srv.acts.missiles)
            if (m.on && m.kind == 1 && !m.rest && m.owner == p->me) return &m;
        run(p, TICK);
    }
    return nullptr;
}

const SrvMissile *missile_by_id(const Play *p, int id) {
    for (const SrvMissile &m : p->srv.acts.missiles)
        if (m.on && m.id == id) return &m;
    return nullptr;
}

// The bow from the back with five arrows in the pack, five metres south of
// the first standing tree. Returns the tree, or -1.
int bow_before_trunk(Play *p) {
    const ContentIds &id = cat(p).ids;
    const World *w = &p->srv.world;
    int tree = -1;
    for (int i = 0; i < w->n_trees && tree < 0; i++)
        if (w->trees[i].trunk >= 0 && !p->srv.gone[i]) tree = i;
    if (tree < 0) return -1;
    inv_clear(&p->srv.players[p->me].inv);
    give(p, id.bow, 1);
    give(p, id.arrow, 5);
    request(p, ACT_TAKE, 1, ACT_NO_TARGET);
    run(p, 0.6);
    srv_place(&p->srv, p->me, w->trees[tree].x, w->trees[tree].z - 5.0f);
    return tree;
}

TEST(ServerActions, ArrowStrikesTheTrunkItIsAimedAt) {
    Play *p = &g_a;
    start(p);
    const ContentIds &id = cat(p).ids;
    int tree = bow_before_trunk(p);
    ASSERT_GE(tree, 0);
    const Tree &t = p->srv.world.trees[tree];
    draw_bow(p, 0.4);
    ASSERT_NE(loose(p, 0.0f), nullptr);
    run(p, 1.0);
    EXPECT_EQ(inv_count(&p->inv, id.arrow), 4);
    EXPECT_EQ(count(p, EV_SOUND, 12), 1) << "struck wood";
    ASSERT_EQ(p->snap.n_missiles, 1);
    const SnapMissile first = p->snap.missiles[0];
    EXPECT_EQ(first.kind, 1);
    EXPECT_EQ(first.rest, 1);
    EXPECT_NEAR(first.z, t.z - 0.43f, 0.16f) << "stopped at the bark";

    // The same shot again strikes the bark too, but the scatter puts it
    // somewhere else.
    draw_bow(p, 0.4);
    ASSERT_NE(loose(p, 0.0f), nullptr);
    run(p, 1.0);
    ASSERT_EQ(p->snap.n_missiles, 2);
    const SnapMissile second = p->snap.missiles[0].id == first.id ? p->snap.missiles[1] : p->snap.missiles[0];
    EXPECT_EQ(second.rest, 1);
    EXPECT_NEAR(second.z, t.z - 0.43f, 0.16f);
    EXPECT_TRUE(second.x != first.x || second.y != first.y) << "no scatter";
}

// Where the client's aim line ends for an arrow loosed from `from` toward
// `to` at speed v: the arrow's tip, 0.39 m ahead of its point, stepped
// under gravity with the mean of the old and the new velocity until, from
// the fourth point on, it meets what a missile meets or comes within 2 cm
// of the ground.
Vector3 aim_line_end(const CollideView *view, Vector3 from, Vector3 to, float v) {
    Vector3 vel = bow_shot(nullptr, from, to, v, 0.0f);
    float dt = std::fmin(0.25f / v3_len(vel), 0.02f);
    Vector3 pos = from, tip = from;
    for (int i = 0; i < 600; i++) {
        tip = v3_add(pos, v3_scale(vel, 0.39f / v3_len(vel)));
        if (i >= 3 && (world_missile_hit(view, tip.x, tip.y, tip.z) != MISSILE_NONE ||
                       tip.y <= ground_y(tip.x, tip.z) + 0.02f))
            break;
        Vector3 next = v3(vel.x, vel.y - 9.8f * dt, vel.z);
        pos = v3_add(pos, v3_scale(v3_add(vel, next), 0.5f * dt));
        vel = next;
    }
    return tip;
}

// The aim line shows an arrow at 21 m/s off a slack string and 60 m/s
// faster at full draw, by the draw in the shooter's record: the server
// looses it at that speed (the draw as the string was let go, though the
// input letting go reaches the server with the shot), and it comes to rest
// where the line ends, give or take the scatter.
TEST(ServerActions, ArrowFliesAtTheSpeedOfItsDrawAndEndsWhereTheAimLineDoes) {
    const struct {
        const char *what;
        double hold;          // seconds the string is held back
        float draw_lo, draw_hi;
    } cases[] = {
        {"slack", 0.0, 0.0f, 0.0f},
        {"half drawn", 4 * TICK, 0.3f, 0.7f},
        {"full draw", 0.4, 1.0f, 1.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Play *p = &g_a;
        start(p);
        ASSERT_GE(bow_before_trunk(p), 0);
        draw_bow(p, c.hold);
        const SnapPlayer *r = me_in_snap(p);
        ASSERT_NE(r, nullptr);
        float draw = r->draw;
        EXPECT_GE(draw, c.draw_lo);
        EXPECT_LE(draw, c.draw_hi);
        const Hero h = srv_player(&p->srv, p->me)->hero;
        const SrvMissile *m = loose(p, 0.0f);
        ASSERT_NE(m, nullptr);
        // Only gravity has acted on it since it left the string.
        Vector3 v0 = v3(m->vel.x, m->vel.y + 9.8f * m->age, m->vel.z);
        float speed = 21.0f + 60.0f * draw;
        EXPECT_NEAR(v3_len(v0), speed, speed * 1e-3f);
        int16_t arrow = m->id;
        run(p, 2.0);
        m = missile_by_id(p, arrow);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->rest, 1);
        // The server looses from the hand, 1.55 m up, at a point 60 m along
        // the view.
        Vector3 from = v3(h.x, h.y + 1.55f, h.z);
        Vector3 end = aim_line_end(&p->srv.view, from, v3_add(from, v3(0.0f, 0.0f, 60.0f)), speed);
        EXPECT_LT(v3_len(v3_sub(m->pos, end)), 0.25f)
            << "at " << m->pos.x << " " << m->pos.y << " " << m->pos.z << ", the line ends at " << end.x << " "
            << end.y << " " << end.z;
    }
}

const SnapHare *hare_in_snap(const Play *p, int hare) {
    for (int i = 0; i < p->snap.n_hares; i++)
        if (p->snap.hares[i].id == hare) return &p->snap.hares[i];
    return nullptr;
}

// Hare 0 nibbling in place four metres ahead of the player, who faces +z
// with the weapon in hand (the bow fully drawn), and the weapon let fly low
// enough to come down through it. True when the hare died.
bool kill_hare(Play *p, int weapon, float pitch) {
    const ContentIds &id = cat(p).ids;
    if (weapon == id.spear) {
        give(p, id.spear, 1);
        request(p, ACT_TAKE, 2, ACT_NO_TARGET);
    } else {
        give(p, id.bow, 1);
        give(p, id.arrow, 5);
        request(p, ACT_TAKE, 2, ACT_NO_TARGET);  // the axe has slot 1
    }
    run(p, 0.6);
    srv_place(&p->srv, p->me, 4.0f, 30.0f);
    if (weapon != id.spear) draw_bow(p, 0.4);
    SrvAnimal *h = &p->srv.hares[0];
    h->x = 4.0f;
    h->z = 34.0f;
    h->y = ground_y(h->x, h->z);
    h->state = 0;
    h->timer = 100.0f;
    if (weapon == id.spear)
        request(p, ACT_THROW, 0, ACT_NO_TARGET, 0, 0, 0.0f, pitch);
    else
        loose(p, pitch);
    run(p, 1.5);
    return h->state == 3;
}

TEST(ServerActions, HareStruckDownIsButcheredForItsMeat) {
    const struct {
        bool bow;
        float pitch;        // low enough to come down through the hare
        int missiles_left;  // lying about after the kill
        bool arrow_in_it;
        int arrows_after;   // in the pack once butchered
    } cases[] = {
        {false, -0.33f, 1, false, 0},  // the spear drops beside the hare
        {true, -0.37f, 0, true, 5},    // the arrow stays in it and comes back with the meat
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bow ? "bow" : "spear");
        Play *p = &g_a;
        start(p);
        const ContentIds &id = cat(p).ids;
        ASSERT_TRUE(kill_hare(p, c.bow ? id.bow : id.spear, c.pitch));
        EXPECT_EQ(inv_count(&p->inv, id.meat), 0) << "nothing until it is butchered";
        EXPECT_EQ(p->snap.n_missiles, c.missiles_left);
        const SnapHare *r = hare_in_snap(p, 0);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->state, 3);
        EXPECT_EQ(r->arrow != 0, c.arrow_in_it);
        const SrvAnimal *h = &p->srv.hares[0];
        float x = h->x;
        run(p, 1.0);
        EXPECT_EQ(h->x, x) << "a dead hare lies still";

        // Out of reach nothing happens; beside it (not on the spear, which
        // would be picked up) the butchering takes its time.
        srv_place(&p->srv, p->me, h->x + 4.0f, h->z);
        request(p, ACT_BUTCHER, 0, 0);
        run(p, 2.5);
        EXPECT_EQ(inv_count(&p->inv, id.meat), 0);
        srv_place(&p->srv, p->me, h->x + 1.8f, h->z);
        request(p, ACT_BUTCHER, 0, 0);
        run(p, 1.0);
        EXPECT_EQ(inv_count(&p->inv, id.meat), 0) << "done before its time";
        const SnapPlayer *me = me_in_snap(p);
        ASSERT_NE(me, nullptr);
        EXPECT_EQ(me->action, SACT_GATHER) << "kneeling over the hare";
        EXPECT_EQ(me->arg, GATHER_ARG_KNEEL);
        run(p, 1.5);
        EXPECT_EQ(inv_count(&p->inv, id.meat), 2);
        EXPECT_EQ(inv_count(&p->inv, id.arrow), c.arrows_after);
        EXPECT_EQ(p->invs, 1);
        EXPECT_EQ(count(p, EV_SOUND, 18), 1) << "heard as the butchering begins";
        EXPECT_EQ(count(p, EV_SOUND, 23), 1);
        EXPECT_EQ(count(p, EV_POPUP), c.arrow_in_it ? 2 : 1);
        expect_in_step(p);
        EXPECT_EQ(hare_in_snap(p, 0), nullptr) << "the body is gone";

        request(p, ACT_BUTCHER, 0, 0);
        run(p, 2.5);
        EXPECT_EQ(inv_count(&p->inv, id.meat), 2) << "a hare is butchered once";
    }
}

TEST(ServerActions, DeadHareSinksAwayAndComesBackElsewhere) {
    Play *p = &g_a;
    start(p);
    ASSERT_TRUE(kill_hare(p, cat(p).ids.spear, -0.33f));
    const SrvAnimal *h = &p->srv.hares[0];
    float x = h->x, z = h->z;
    run(p, 14.0);
    const SnapHare *r = hare_in_snap(p, 0);
    ASSERT_NE(r, nullptr) << "the body still lies while it sinks";
    EXPECT_GT(r->timer, 12.0f);
    run(p, 2.0);
    EXPECT_EQ(hare_in_snap(p, 0), nullptr) << "sunk away";
    srv_place(&p->srv, p->me, x + 1.0f, z);
    request(p, ACT_BUTCHER, 0, 0);
    run(p, 2.5);
    EXPECT_EQ(inv_count(&p->inv, cat(p).ids.meat), 0) << "nothing left to butcher";
    run(p, 89.0 - h->timer);
    EXPECT_EQ(hare_in_snap(p, 0), nullptr);
    run(p, 1.5);
    r = hare_in_snap(p, 0);
    ASSERT_NE(r, nullptr) << "back after a while";
    EXPECT_NE(r->state, 3);
    EXPECT_EQ(r->arrow, 0);
    EXPECT_TRUE(r->x != x || r->z != z) << "somewhere new";
    float dx = r->x - 4.0f, dz = r->z - 42.0f;
    EXPECT_LT(dx * dx + dz * dz, 23.0f * 23.0f) << "in the hares' ground";
}

TEST(ServerActions, TorchIsPlantedAndBurnsDown) {
    Play *p = &g_a;
    start(p);
    give(p, cat(p).ids.torch, 2);
    request(p, ACT_TAKE, 3, ACT_NO_TARGET);
    run(p, 0.6);
    request(p, ACT_TORCH, 0, ACT_NO_TARGET);
    run(p, 1.0);
    EXPECT_EQ(inv_count(&p->inv, cat(p).ids.torch), 1);
    ASSERT_EQ(p->snap.n_torches, 1);
    float burn = p->snap.torches[0].burn;
    EXPECT_GT(burn, 0.9f);
    run(p, 10.0);
    ASSERT_EQ(p->snap.n_torches, 1);
    EXPECT_LT(p->snap.torches[0].burn, burn);
    run(p, cat(p).rules.torch_burn);
    EXPECT_EQ(p->snap.n_torches, 0) << "burnt out";
}

TEST(ServerActions, EatingTakesOneFromTheSlot) {
    Play *p = &g_a;
    start(p);
    give(p, cat(p).ids.roastMeat, 2);
    int slot = -1;
    for (int i = 0; i < INV_SLOTS; i++)
        if (p->srv.players[p->me].inv.slot[i].item == cat(p).ids.roastMeat) slot = i;
    ASSERT_GE(slot, 0);
    p->srv.acts.food[p->me] = 10.0f;
    request(p, ACT_EAT, slot, ACT_NO_TARGET);
    run(p, 1.5);
    EXPECT_EQ(inv_count(&p->inv, cat(p).ids.roastMeat), 1);
    EXPECT_GT(p->srv.acts.food[p->me], 10.0f);
    EXPECT_EQ(count(p, EV_SOUND, 16), 1);
    expect_in_step(p);
}

TEST(ServerActions, FirstHourPlaysThroughByTheRecipesAndRepeatsExactly) {
    std::string a = play_through(&g_a);
    ASSERT_FALSE(HasFailure());
    std::string b = play_through(&g_b);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b) << "the same script gives the same final state";
}

// ---- logs ----

int nearest_standing_tree(const Play *p, float x, float z) {
    const World *w = &p->srv.world;
    int tree = -1;
    float best = 1e9f;
    for (int i = 0; i < w->n_trees; i++) {
        if (w->trees[i].trunk < 0 || p->srv.gone[i]) continue;
        float dx = w->trees[i].x - x, dz = w->trees[i].z - z;
        if (dx * dx + dz * dz < best) best = dx * dx + dz * dz, tree = i;
    }
    return tree;
}

// Fells the tree with the axe in hand from 1.3 m west of it, so its trunk
// lies eastward. Returns the trunk's log id, or -1.
int fell(Play *p, int tree) {
    const Tree &t = p->srv.world.trees[tree];
    srv_place(&p->srv, p->me, t.x - 1.3f, t.z);
    request(p, ACT_CHOP, 0, tree);
    run(p, 8.0);
    for (const Event &e : p->evs)
        if (e.kind == EV_LOG && e.log.kind == LOG_TRUNK && e.log.tree == tree) return e.log.id;
    return -1;
}

const Log *log_rec(const Play *p, int log_id) {
    const WorldMsg *m = &p->srv.world_msg;
    for (int i = 0; i < m->n_logs; i++)
        if (m->logs[i].id == log_id) return &m->logs[i];
    return nullptr;
}

std::vector<Event> events_of(const Play *p, int kind) {
    std::vector<Event> out;
    for (const Event &e : p->evs)
        if (e.kind == kind) out.push_back(e);
    return out;
}

TEST(ServerLogs, FelledTrunkIsLimbedIntoAFreeLog) {
    Play *p = &g_a;
    start(p);
    int tree = nearest_standing_tree(p, 4.0f, 30.0f);
    ASSERT_GE(tree, 0);
    int log_id = fell(p, tree);
    ASSERT_GE(log_id, 0);
    Log trunk = *log_rec(p, log_id);
    int caps = p->srv.view.n_caps;
    int held = p->inv.held;
    int wear = p->inv.slot[held].wear;

    request(p, ACT_CHOP, 0, tree);
    run(p, 0.5);
    const SnapPlayer *me = me_in_snap(p);
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(me->action, SACT_CHOP);
    EXPECT_EQ(log_rec(p, log_id)->kind, LOG_TRUNK) << "limbing takes its blows";
    run(p, 4.0);
    // Half a tree's work with the stone axe: three blows.
    std::vector<Event> hits = events_of(p, EV_TREE_HIT);
    ASSERT_EQ(hits.size(), 3u);
    for (const Event &e : hits) {
        EXPECT_EQ(e.id, tree);
        EXPECT_LT(e.a, 0.0f) << "the lying trunk shakes, not the stump";
    }
    EXPECT_EQ(count(p, EV_SOUND, 0), 3);
    EXPECT_EQ(p->inv.slot[held].wear, wear - 3);
    EXPECT_EQ(p->invs, 3) << "every blow's wear goes out";
    expect_in_step(p);
    std::vector<Event> logs = events_of(p, EV_LOG);
    ASSERT_EQ(logs.size(), 1u);
    const Log &l = logs[0].log;
    EXPECT_EQ(l.id, log_id);
    EXPECT_EQ(l.kind, LOG_FREE);
    EXPECT_FLOAT_EQ(l.length, trunk.length);
    EXPECT_FLOAT_EQ(l.radius, trunk.radius);
    EXPECT_NEAR(l.y, ground_y(l.x, l.z) + l.radius, 1e-4f) << "resting on the ground";
    EXPECT_GT(l.x, p->srv.world.trees[tree].x) << "where the trunk lay";
    EXPECT_EQ(memcmp(&l, log_rec(p, log_id), sizeof l), 0) << "a joining player gets the same record";
    EXPECT_EQ(p->srv.view.n_caps, caps + 1) << "a free log is in the way";
    me = me_in_snap(p);
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(me->action, SACT_NONE);
}

TEST(ServerLogs, FreeLogIsCutToLengthIntoWood) {
    Play *p = &g_a;
    start(p);
    const Log l0 = *log_rec(p, 0);  // the 3 m log by the clearing
    ASSERT_EQ(l0.kind, LOG_FREE);
    int caps = p->srv.view.n_caps;
    // Beside the log, 1.5 m off its middle.
    Vector3 ax = quat_rotate(l0.rot, v3(0.0f, 0.0f, 1.0f));
    srv_place(&p->srv, p->me, l0.x + 1.5f * ax.z, l0.z - 1.5f * ax.x);
    int held = p->inv.held;
    int wear = p->inv.slot[held].wear;
    int wood = cat(p).ids.wood;
    request(p, ACT_CUT, 0, 0);
    run(p, 7.5);
    // Three pieces of 1.2 m or so, two blows each.
    EXPECT_EQ(inv_count(&p->inv, wood), 3);
    EXPECT_EQ(count(p, EV_POPUP), 3);
    EXPECT_EQ(count(p, EV_SOUND, 0), 6);
    EXPECT_EQ(p->inv.slot[held].wear, wear - 6);
    expect_in_step(p);
    std::vector<Event> logs = events_of(p, EV_LOG);
    ASSERT_EQ(logs.size(), 3u);
    int left = 4;
    for (const Event &e : logs) {
        EXPECT_EQ(e.log.kind, LOG_CUTTING);
        EXPECT_EQ(e.log.pieces_all, 3);
        EXPECT_LT(e.log.pieces_left, left) << "shorter with every piece";
        left = e.log.pieces_left;
    }
    std::vector<Event> gone = events_of(p, EV_LOG_GONE);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].id, 0);
    EXPECT_EQ(log_rec(p, 0), nullptr);
    EXPECT_EQ(p->srv.view.n_caps, caps - 1);
}

TEST(ServerLogs, LogWorkNeedsTheRightThings) {
    const struct {
        const char *what;
        int action;
        int target;       // log 0 is the free log, 1 a felled trunk
        bool rope, axe;
        const char *toast;  // or null: refused without a word
    } cases[] = {
        {"tie without a rope", ACT_TIE, 0, false, true, "You need a rope to drag a log"},
        {"tie a trunk", ACT_TIE, 1, true, true, "Limb the tree first"},
        {"cut a trunk", ACT_CUT, 1, true, true, "Limb the tree first"},
        {"cut with empty hands", ACT_CUT, 0, true, false, "Take an axe in hand to chop"},
        {"tie a log that is not there", ACT_TIE, 7, true, true, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Play *p = &g_a;
        start(p);
        int tree = nearest_standing_tree(p, 4.0f, 30.0f);
        ASSERT_EQ(fell(p, tree), 1);
        const Log *l = log_rec(p, c.target == 1 ? 1 : 0);
        if (l) srv_place(&p->srv, p->me, l->x + 1.0f, l->z + 1.0f);
        if (c.rope) give(p, cat(p).ids.rope, 1);
        if (!c.axe) {
            request(p, ACT_PUT_AWAY, 0, ACT_NO_TARGET);
            run(p, 0.6);
        }
        const WorldMsg *w = &p->srv.world_msg;
        std::string before((const char *)w->logs, sizeof w->logs);
        int n_logs = w->n_logs;
        request(p, c.action, 0, c.target);
        run(p, 3.0);
        EXPECT_EQ(w->n_logs, n_logs);
        EXPECT_TRUE(before == std::string((const char *)w->logs, sizeof w->logs)) << "the logs are as they were";
        EXPECT_EQ(count(p, EV_LOG) + count(p, EV_LOG_GONE), 0);
        EXPECT_EQ(p->invs, 0);
        std::vector<Event> toasts = events_of(p, EV_TOAST);
        ASSERT_EQ(toasts.size(), c.toast ? 1u : 0u);
        if (c.toast) {
            EXPECT_STREQ(toasts[0].text, c.toast);
        }
    }
}

// The persistent log moved beside the player, lying along x east of it.
void log_beside(Play *p, float x, float z) {
    Log *l = &p->srv.world_msg.logs[0];
    l->x = x + 2.0f;
    l->z = z;
    l->y = ground_y(l->x, l->z) + l->radius;
    l->rot = quat_axis_angle(v3(0.0f, 1.0f, 0.0f), 1.5707964f);
    srv_place(&p->srv, p->me, x, z);
}

TEST(ServerLogs, LogOnTheRopeFollowsAndIsUntiedWhereItLies) {
    Play *p = &g_a;
    start(p);
    give(p, cat(p).ids.rope, 1);
    log_beside(p, 0.0f, 20.0f);
    request(p, ACT_TIE, 0, 0);
    run(p, 0.5);
    const SnapPlayer *me = me_in_snap(p);
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(me->action, SACT_TIE);
    EXPECT_EQ(me->arg, TIE_ARG_TIE);
    run(p, 0.8);
    std::vector<Event> logs = events_of(p, EV_LOG);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].log.kind, LOG_FREE_B) << "a log on the rope blocks nobody";
    // The client lists no log on the rope among what movement bumps into;
    // nor does the server.
    EXPECT_EQ(p->srv.view.n_caps, 0);
    EXPECT_EQ(count(p, EV_SOUND, 24), 1);
    me = me_in_snap(p);
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(me->target, 0);
    EXPECT_TRUE(p->snap.mods & MOVE_PULL);
    EXPECT_GT(p->snap.pull, 0.5f);
    EXPECT_LT(p->snap.pull, 1.8f);
    ASSERT_EQ(p->snap.n_logs, 1);
    EXPECT_EQ(p->snap.logs[0].id, 0);

    // Walking north, the log swings round and trails behind at the rope.
    drive(p, 5.0, 0.0f, true, 0);
    const SrvPlayer *sp = srv_player(&p->srv, p->me);
    EXPECT_GT(sp->hero.z, 23.0f) << "a log is heavy, but it moves";
    EXPECT_LT(sp->hero.z, 30.0f);
    ASSERT_EQ(p->snap.n_logs, 1);
    const SnapLog m = p->snap.logs[0];
    const Log *l = log_rec(p, 0);
    float dx = sp->hero.x - m.x, dz = sp->hero.z - m.z, d = std::sqrt(dx * dx + dz * dz);
    EXPECT_GT(dz, 2.0f) << "behind the player";
    EXPECT_LT(d, 2.2f + 0.45f * l->length + 0.5f) << "at the rope's length";
    Vector3 ax = quat_rotate(m.rot, v3(0.0f, 0.0f, 1.0f));
    EXPECT_GT(std::fabs(ax.x * dx + ax.z * dz) / d, 0.95f) << "lined up behind its puller";
    // Other requests wait while the hands hold the rope.
    request(p, ACT_GATHER, 0, 0);
    run(p, 0.3);
    EXPECT_NE(me_in_snap(p)->action, SACT_GATHER);

    request(p, ACT_TIE, 0, ACT_NO_TARGET);
    run(p, 1.3);
    logs = events_of(p, EV_LOG);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].log.kind, LOG_FREE);
    EXPECT_EQ(p->srv.view.n_caps, 1) << "untied, it blocks again";
    EXPECT_NEAR(logs[0].log.x, m.x, 0.2f) << "left where it was";
    EXPECT_NEAR(logs[0].log.z, m.z, 0.2f);
    EXPECT_FALSE(obb_contains(&p->srv.world.yard, logs[0].log.x, logs[0].log.z, 0.0f));
    EXPECT_EQ(me_in_snap(p)->target, 0xFFFF);
    EXPECT_FALSE(p->snap.mods & MOVE_PULL);
    EXPECT_EQ(p->snap.n_logs, 0);
    EXPECT_EQ(inv_count(&srv_player(&p->srv, p->me)->inv, cat(p).ids.rope), 1) << "the rope comes back off";
}

TEST(ServerLogs, LogDraggedIntoTheWoodYardIsLeftThere) {
    Play *p = &g_a;
    start(p);
    give(p, cat(p).ids.rope, 1);
    const Obb &yard = p->srv.world.yard;
    // East of the yard, facing it with the log behind.
    log_beside(p, yard.cx + 7.0f, yard.cz);
    request(p, ACT_TIE, 0, 0);
    run(p, 1.3);
    ASSERT_EQ(me_in_snap(p)->target, 0);
    p->evs.clear();
    for (int i = 0; i < 20 && me_in_snap(p)->target != 0xFFFF; i++) drive(p, 1.0, -1.5707964f, true, 0);
    std::vector<Event> logs = events_of(p, EV_LOG);
    ASSERT_EQ(logs.size(), 1u) << "dropped once, in the yard";
    const Log &l = logs[0].log;
    EXPECT_EQ(l.kind, LOG_FREE);
    EXPECT_TRUE(obb_contains(&yard, l.x, l.z, 0.0f)) << "the host sees the log in the wood yard";
    std::vector<Event> toasts = events_of(p, EV_TOAST);
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_STREQ(toasts[0].text, "The log is in the wood yard");
    EXPECT_EQ(count(p, EV_SOUND, 19), 1);
    EXPECT_EQ(me_in_snap(p)->target, 0xFFFF);
    EXPECT_EQ(memcmp(&l, log_rec(p, 0), sizeof l), 0);

    // Tied again, it can be taken out of the yard: only coming in drops it.
    const Log *in = log_rec(p, 0);
    srv_place(&p->srv, p->me, in->x + 0.8f, in->z + 0.8f);
    request(p, ACT_TIE, 0, 0);
    run(p, 1.3);
    ASSERT_EQ(me_in_snap(p)->target, 0);
    drive(p, 8.0, 1.5707964f, true, 0);
    EXPECT_EQ(me_in_snap(p)->target, 0) << "still on the rope";
    in = log_rec(p, 0);
    EXPECT_FALSE(obb_contains(&yard, in->x, in->z, 0.0f)) << "out of the yard";
}

// Between two snapshots one input apart, the client's prediction steps the
// older snapshot's hero with that input, the movement modifiers and pull
// the snapshot carries and the action it shows: it must land where the
// server did.
TEST(ServerLogs, PullingAndChoppingArePredictedFromTheSnapshots) {
    const struct {
        const char *what;
        bool drag;
    } cases[] = {{"dragging", true}, {"chopping", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Play *p = &g_a;
        start(p);
        if (c.drag) {
            give(p, cat(p).ids.rope, 1);
            log_beside(p, 0.0f, 20.0f);
            request(p, ACT_TIE, 0, 0);
            run(p, 1.3);
            ASSERT_EQ(me_in_snap(p)->target, 0);
        } else {
            int tree = nearest_standing_tree(p, 4.0f, 30.0f);
            srv_place(&p->srv, p->me, p->srv.world.trees[tree].x - 1.3f, p->srv.world.trees[tree].z);
            request(p, ACT_CHOP, 0, tree);
            run(p, 0.3);
        }
        p->keep_snaps = true;
        drive(p, 3.0, 0.4f, true, INPUT_RUN);
        int checked = 0, mismatched = 0;
        for (size_t k = 0; k + 1 < p->snaps.size(); k++) {
            const Snap &a = p->snaps[k], &b = p->snaps[k + 1];
            if (b.ack != a.ack + 1 || a.ack == 0 || b.ack > p->sent.size()) continue;
            const SnapPlayer *r = nullptr;
            for (int i = 0; i < a.n_players; i++)
                if (a.players[i].id == p->me) r = &a.players[i];
            if (!r || r->action == SACT_SWING) continue;
            uint32_t flags = (a.mods & 0x78) | ((a.mods & SNAP_FOCUSED) ? MOVE_SOFT : 0);
            if (r->action == SACT_CHOP && a.steps_left) flags |= MOVE_HALT;
            if ((r->action == SACT_GATHER || r->action == SACT_TIE) && a.steps_left) flags |= MOVE_LOCKED;
            Hero h = a.hero;
            hero_step(&h, &p->sent[b.ack - 1], flags, a.pull, &p->srv.view, 1.0f / 30.0f);
            checked++;
            mismatched += memcmp(&h, &b.hero, sizeof h) != 0;
        }
        EXPECT_GT(checked, 40);
        EXPECT_EQ(mismatched, 0);
    }
}

// A tree growing back lets walkers and arrows through for its first 1.5 s,
// as the client's collision view does while it shows the tree growing, so
// the prediction does not snap at the trunk; then it blocks again.
TEST(ServerLogs, TreeGrownBackBlocksOnlyOnceItHasGrown) {
    Play *p = &g_a;
    start(p);
    int tree = nearest_standing_tree(p, 4.0f, 30.0f);
    ASSERT_GE(fell(p, tree), 0);
    p->srv.acts.tree_back[tree] = 0.5f;  // rather than minutes of waiting
    for (int i = 0; i < 60 && (p->srv.gone[tree] & SRV_TREE_FELLED); i++) run(p, TICK);
    ASSERT_FALSE(p->srv.gone[tree] & SRV_TREE_FELLED) << "not grown back";
    const double back = p->t;
    const Solid &trunk = p->srv.world.solids[p->srv.world.trees[tree].trunk];
    const struct {
        double after;  // seconds since it grew back
        bool blocks;
    } cases[] = {{0.0, false}, {1.2, false}, {1.8, true}, {5.0, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.after);
        run(p, back + c.after - p->t);
        float y = ground_y(trunk.x, trunk.z) + 1.0f;
        EXPECT_EQ(world_missile_hit(&p->srv.view, trunk.x, y, trunk.z) != MISSILE_NONE, c.blocks) << "an arrow";
        // Standing just off the middle of the trunk for one step.
        srv_place(&p->srv, p->me, trunk.x + 0.1f, trunk.z);
        drive(p, TICK, 0.0f, false, 0);
        run(p, 0.1);
        const Hero &h = srv_player(&p->srv, p->me)->hero;
        float d = std::hypot(h.x - trunk.x, h.z - trunk.z);
        if (c.blocks)
            EXPECT_GT(d, trunk.r) << "pushed out of the trunk";
        else
            EXPECT_NEAR(d, 0.1f, 0.01f) << "let through";
    }
    EXPECT_EQ(count(p, EV_TREE_BACK), 1) << "the client's 1.5 s start as it hears of it";
}

// ---- fire, food and the bow ----

TEST(ServerActions, CampfireTakesFuelAndBurnsLonger) {
    const struct {
        const char *what;
        int item;  // well-known item number k of ContentIds
        uint8_t state;
        float timer;
        float want;  // fuel afterwards, seconds, give or take the elapsed time
    } cases[] = {
        {"a stick", 0, 1, 600.0f, 620.0f},
        {"firewood", 23, 1, 600.0f, 720.0f},
        {"a log", 19, 1, 600.0f, 840.0f},
        {"firewood on a burnt-out fire", 23, 2, 0.0f, 120.0f},
        {"a log on a full fire", 19, 1, 1100.0f, 1200.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Play *p = &g_a;
        start(p);
        int item = content_id(&cat(p), c.item);
        give(p, item, 2);
        Structure *fire = &p->srv.world_msg.structs[1];
        ASSERT_EQ(fire->kind, STRUCT_CAMPFIRE);
        fire->state = c.state;
        fire->timer = c.timer;
        srv_place(&p->srv, p->me, fire->x + 1.5f, fire->z);
        int slot = -1;
        for (int i = INV_SLOTS - 1; i >= 0; i--)
            if (p->srv.players[p->me].inv.slot[i].item == item) slot = i;
        ASSERT_GE(slot, 0);
        request(p, ACT_FUEL, slot, fire->id);
        run(p, 1.0);
        EXPECT_EQ(inv_count(&p->inv, item), 1);
        EXPECT_EQ(p->invs, 1);
        expect_in_step(p);
        EXPECT_EQ(count(p, EV_SOUND, 21), 1);
        std::vector<Event> st = events_of(p, EV_STRUCT);
        ASSERT_EQ(st.size(), 1u);
        EXPECT_EQ(st[0].structure.id, fire->id);
        EXPECT_EQ(st[0].structure.state, 1) << "burning";
        EXPECT_NEAR(st[0].structure.timer, c.want, 1.0f);
        EXPECT_LE(st[0].structure.timer, 1200.0f);
    }
}

TEST(ServerActions, FireRefusesWhatDoesNotBurnAndWhatIsOutOfReach) {
    Play *p = &g_a;
    start(p);
    give(p, cat(p).ids.stone, 2);
    give(p, cat(p).ids.firewood, 1);
    const Structure *fire = &p->srv.world_msg.structs[1];
    int stone = -1, wood = -1;
    for (int i = 0; i < INV_SLOTS; i++) {
        if (p->srv.players[p->me].inv.slot[i].item == cat(p).ids.stone) stone = i;
        if (p->srv.players[p->me].inv.slot[i].item == cat(p).ids.firewood) wood = i;
    }
    const struct {
        const char *what;
        int slot, target;
        float away;
    } cases[] = {
        {"a stone", stone, 1, 1.5f},
        {"too far away", wood, 1, 6.0f},
        {"the tent", wood, 0, 1.5f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Structure before = *fire;
        srv_place(&p->srv, p->me, fire->x + c.away, fire->z);
        request(p, ACT_FUEL, c.slot, c.target);
        run(p, 1.0);
        EXPECT_EQ(count(p, EV_STRUCT), 0);
        EXPECT_EQ(p->invs, 0);
        EXPECT_LT(fire->timer, before.timer) << "it only burns down";
    }
}

TEST(ServerActions, HungerGrowsWithTimeAndStopsAtEmpty) {
    Play *p = &g_a;
    start(p);
    float full = p->srv.acts.food[p->me];
    run(p, 60.0);
    float later = p->srv.acts.food[p->me];
    EXPECT_LT(later, full);
    EXPECT_GT(later, full * 0.9f) << "a stomach lasts longer than ten minutes";
    p->srv.acts.food[p->me] = 0.01f;
    run(p, 1.0);
    EXPECT_EQ(p->srv.acts.food[p->me], 0.0f) << "empty, not below";
}

const SnapPlayer *player_in(const Snap &s, int id) {
    for (int i = 0; i < s.n_players; i++)
        if (s.players[i].id == id) return &s.players[i];
    return nullptr;
}

TEST(ServerActions, BowAimAndDrawShowInThePlayerRecord) {
    Play *p = &g_a;
    start(p);
    // Another player watches: the record is everybody's.
    p->watcher = srv_join(&p->srv, "Ness", p->t);
    ASSERT_GE(p->watcher, 0);
    give(p, cat(p).ids.bow, 1);
    give(p, cat(p).ids.arrow, 3);
    request(p, ACT_TAKE, 2, ACT_NO_TARGET);
    run(p, 0.6);
    const SnapPlayer *r = me_in_snap(p);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->hold, HOLD_BOW);
    EXPECT_EQ(r->has_arrow, 1);
    EXPECT_EQ(r->flags & PF_AIMING, 0);
    EXPECT_EQ(r->draw, 0.0f);

    // Squared up: the aim comes first, then the string.
    drive(p, 0.15, 0.0f, false, INPUT_FOCUS);
    r = me_in_snap(p);
    EXPECT_TRUE(r->flags & PF_AIMING);
    EXPECT_GT(r->aim_k, 0.2f);
    EXPECT_LT(r->aim_k, 1.0f);
    drive(p, 0.4, 0.0f, false, INPUT_FOCUS | INPUT_USE);
    r = me_in_snap(p);
    EXPECT_EQ(r->aim_k, 1.0f);
    EXPECT_EQ(r->draw, 1.0f);
    EXPECT_EQ(r->release, 0.0f);

    request(p, ACT_SHOOT, 0, ACT_NO_TARGET, 0, 0, 0.0f, 0.3f);
    drive(p, 0.17, 0.0f, false, INPUT_FOCUS);
    r = me_in_snap(p);
    EXPECT_GT(r->release, 0.5f) << "the string after the shot";
    EXPECT_FLOAT_EQ(r->pitch, 0.12f - 0.3f) << "the bow drawn at the shot's elevation";
    EXPECT_LT(r->draw, 1.0f);
    drive(p, 0.5, 0.0f, false, INPUT_FOCUS);
    r = me_in_snap(p);
    EXPECT_EQ(r->release, 0.0f);
    EXPECT_EQ(r->draw, 0.0f);

    // Without arrows the string stays; letting go of the aim lowers the bow.
    inv_take(&p->srv.players[p->me].inv, cat(p).ids.arrow, 10);
    drive(p, 0.4, 0.0f, false, INPUT_FOCUS | INPUT_USE);
    r = me_in_snap(p);
    EXPECT_EQ(r->has_arrow, 0);
    EXPECT_EQ(r->draw, 0.0f);
    drive(p, 0.4, 0.0f, false, 0);
    r = me_in_snap(p);
    EXPECT_EQ(r->aim_k, 0.0f);
    EXPECT_EQ(r->flags & PF_AIMING, 0);

    // What the other player was sent shows the same.
    ASSERT_EQ(p->watched.step, p->snap.step);
    const SnapPlayer *seen = player_in(p->watched, p->me);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(memcmp(seen, me_in_snap(p), sizeof *seen), 0);
}

// ---- a run through all of it ----

std::string wood_and_hunt(Play *p) {
    start(p);
    const ContentIds &id = cat(p).ids;
    int tree = nearest_standing_tree(p, 4.0f, 30.0f);
    int log_id = fell(p, tree);
    EXPECT_GE(log_id, 0);
    request(p, ACT_CHOP, 0, tree);
    run(p, 4.0);
    give(p, id.rope, 1);
    const Log *l = log_rec(p, log_id);
    EXPECT_NE(l, nullptr);
    if (!l) return "";
    EXPECT_EQ(l->kind, LOG_FREE);
    srv_place(&p->srv, p->me, l->x, l->z + 1.2f);
    request(p, ACT_TIE, 0, log_id);
    run(p, 1.3);
    drive(p, 4.0, 0.3f, true, 0);
    request(p, ACT_TIE, 0, ACT_NO_TARGET);
    run(p, 1.3);
    l = log_rec(p, log_id);
    srv_place(&p->srv, p->me, l->x, l->z + 1.0f);
    request(p, ACT_CUT, 0, log_id);
    run(p, 6.0);
    int slot = -1;
    for (int i = 0; i < INV_SLOTS; i++)
        if (p->srv.players[p->me].inv.slot[i].item == id.wood) slot = i;
    EXPECT_GE(slot, 0);
    const Structure *fire = &p->srv.world_msg.structs[1];
    srv_place(&p->srv, p->me, fire->x + 1.5f, fire->z);
    request(p, ACT_FUEL, slot, fire->id);
    run(p, 1.0);
    EXPECT_TRUE(kill_hare(p, id.spear, -0.33f));
    srv_place(&p->srv, p->me, p->srv.hares[0].x + 1.8f, p->srv.hares[0].z);
    request(p, ACT_BUTCHER, 0, 0);
    run(p, 2.5);
    EXPECT_EQ(inv_count(&p->inv, id.meat), 2);
    run(p, 90.0);
    std::string s = final_state(p);
    s.append((const char *)p->srv.hares, sizeof p->srv.hares);
    return s;
}

TEST(ServerLogs, WoodAndHuntPlayThroughRepeatsExactly) {
    std::string a = wood_and_hunt(&g_a);
    ASSERT_FALSE(HasFailure());
    std::string b = wood_and_hunt(&g_b);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b) << "the same script gives the same final state";
}

}  // namespace
