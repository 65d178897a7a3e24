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
            }
        }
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
    srv_init(&p->srv, &c, 0.0);
    p->me = srv_join(&p->srv, "Tamsin", 0.0);
    inv_clear(&p->inv);
    memset(&p->snap, 0, sizeof p->snap);
    run(p, 0.5);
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

TEST(ServerActions, ArrowStrikesTheTrunkItIsAimedAt) {
    Play *p = &g_a;
    start(p);
    const ContentIds &id = cat(p).ids;
    const World *w = &p->srv.world;
    int tree = -1;
    for (int i = 0; i < w->n_trees && tree < 0; i++)
        if (w->trees[i].trunk >= 0 && !p->srv.gone[i]) tree = i;
    ASSERT_GE(tree, 0);
    // The bow from the back, five arrows in the pack, five metres south of the trunk.
    Inv *inv = &p->srv.players[p->me].inv;
    inv_clear(inv);
    give(p, id.bow, 1);
    give(p, id.arrow, 5);
    request(p, ACT_TAKE, 1, ACT_NO_TARGET);
    run(p, 0.6);
    const Tree &t = w->trees[tree];
    srv_place(&p->srv, p->me, t.x, t.z - 5.0f);
    request(p, ACT_SHOOT, 0, ACT_NO_TARGET, 0, 0, 0.0f, 0.0f);
    run(p, 1.0);
    EXPECT_EQ(inv_count(&p->inv, id.arrow), 4);
    EXPECT_EQ(count(p, EV_SOUND, 12), 1) << "struck wood";
    ASSERT_EQ(p->snap.n_missiles, 1);
    EXPECT_EQ(p->snap.missiles[0].kind, 1);
    EXPECT_EQ(p->snap.missiles[0].rest, 1);
    EXPECT_NEAR(p->snap.missiles[0].z, t.z - 0.43f, 0.16f) << "stopped at the bark";
}

TEST(ServerActions, SpearThroughAHareKillsItAndGivesItsMeat) {
    Play *p = &g_a;
    start(p);
    const ContentIds &id = cat(p).ids;
    give(p, id.spear, 1);
    request(p, ACT_TAKE, 2, ACT_NO_TARGET);
    run(p, 0.6);
    // A hare nibbling in place four metres ahead of a player facing +z.
    SrvAnimal *h = &p->srv.hares[0];
    h->x = 4.0f;
    h->z = 34.0f;
    h->y = ground_y(h->x, h->z);
    h->state = 0;
    h->timer = 100.0f;
    srv_place(&p->srv, p->me, 4.0f, 30.0f);
    // Aimed low enough to come down through the hare.
    float pitch = -0.33f;
    request(p, ACT_THROW, 0, ACT_NO_TARGET, 0, 0, 0.0f, pitch);
    run(p, 1.5);
    EXPECT_EQ(h->state, 3);
    EXPECT_EQ(inv_count(&p->inv, id.meat), 2);
    int dead = 0;
    for (int i = 0; i < p->snap.n_hares; i++) dead += p->snap.hares[i].id == 0 && p->snap.hares[i].state == 3;
    EXPECT_EQ(dead, 1);
    float x = h->x;
    run(p, 2.0);
    EXPECT_EQ(h->x, x) << "a dead hare lies still";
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

}  // namespace
