// The host's action keys against the in-process stand-in: each key reaches
// the server as the request it stands for (seen in the server's own state),
// the prediction is told about actions that hold the player, the left
// button is no attack while it throws or places, building mode goes
// through its structures and turns the ghost, and the crafting list's
// numbers and rows pick the recipes the pack allows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "client/cworld.h"
#include "game/actions.h"
#include "game/keys.h"
#include "game/panels.h"
#include "game/session.h"
#include "rules/sample_content.h"
#include "server/server.h"
#include "tests/support/test_server.h"

namespace {

// One step is a thirtieth of a second; waits below are given in seconds and turned into steps by
// multiplying by 30, so 0.6 s becomes 18 steps.
const double STEP = 1.0 / 30.0;

// Drives an offline session step by step with a clock and camera of its own: each step sends the
// held keys, then takes in whatever the server answered.
struct Play {
    double now = 0.0;
    GameCamera cam = cam_default();

    // Resets the clock and camera and uses the same seed on every open, so each reopen starts from
    // the same world; it waits up to 300 steps (ten seconds) for the session to go live.
    bool open() {
        OfflineConfig c = {20261117, -1.0f, 0.0f, 0.0f, 0.0f};
        now = 0.0;
        cam = cam_default();
        if (!session_open_offline(&c, "Tester", 0.0)) return false;
        for (int i = 0; i < 300 && !session_live(); i++) keys(0);
        return session_live();
    }
    void keys(uint32_t k, int n = 1) {
        for (int i = 0; i < n; i++) {
            now += STEP;
            ReplayStep s = {k, 0, 0};
            // Until the session is live no step is passed at all, so keys held before that are
            // dropped rather than kept for later.
            session_play(session_live() ? &s : nullptr, &cam, now);
            session_receive(now);
        }
    }
    // The key is down for exactly one step and up the next.
    void press(uint32_t k) {
        keys(k);
        keys(0);
    }
    // The server's own record of this client's player, read directly so checks see what a request
    // did on the server rather than what the client predicted.
    SrvPlayer *me() { return &offline_server()->players[offline_player()]; }
    // Puts items in the player's pack, as the server would have sent them.
    void give(int item, int n) {
        // The item goes into the server's pack, then that same pack is handed to the client world,
        // so targets, hints and the crafting list agree at once without waiting for a message.
        inv_add(&offline_server()->content, &me()->inv, item, n);
        cw_inventory(&me()->inv);
    }
    // Counts in the server's pack, not in W.inv.
    int count(int item) { return inv_count(&me()->inv, item); }
};

// First slot that holds the item with a nonzero count, or -1; a slot whose item field still names
// the item but whose count is zero is skipped.
int slot_of(const Inv *inv, int item) {
    for (int s = 0; s < INV_SLOTS; s++)
        if (inv->slot[s].item == item && inv->slot[s].count) return s;
    return -1;
}

class Actions : public ::testing::Test {
protected:
    TestDir dir;
    Play p;
    // XDG_CONFIG_HOME is pointed at a directory of the test's own before the session opens and is
    // removed only after it closes.
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
        ASSERT_TRUE(p.open());
    }
    void TearDown() override {
        session_close();
        unsetenv("XDG_CONFIG_HOME");
    }
    // Item numbers as resolved in the client's copy of the content.
    const ContentIds &ids() { return W.content.ids; }
};

TEST_F(Actions, KeysReachTheServerAsTheirRequests) {
    const struct {
        const char *what;
        std::function<void(Play *)> setup;
        uint32_t keys[3];  // held in turn, one step each, then let go
        float wait;        // seconds afterwards
        std::function<bool(Play *)> done;
    } cases[] = {
        {"2 takes the spear from the back",
         [](Play *q) { q->give(W.content.ids.spear, 1); }, {GK_2}, 0.6f,
         [](Play *q) { return q->me()->inv.held == 2 && q->me()->hold == HOLD_SPEAR; }},
        {"Z puts the axe away", [](Play *) {}, {GK_Z}, 0.6f,
         [](Play *q) { return q->me()->inv.held == -1 && q->me()->hold == HOLD_NONE; }},
        {"Q eats the roast meat",
         [](Play *q) { q->give(W.content.ids.roastMeat, 2); }, {GK_Q}, 1.6f,
         [](Play *q) { return q->count(W.content.ids.roastMeat) == 1; }},
        {"G plants the torch taken in hand with 3",
         [](Play *q) {
             // The torch is taken in hand with 3 and given 20 steps to reach the server before G
             // is held.
             q->give(W.content.ids.torch, 2);
             q->press(GK_3);
             q->keys(0, 20);
         },
         {GK_G}, 1.2f,
         [](Play *q) { return q->count(W.content.ids.torch) == 1 && offline_server()->acts.torches[0].on; }},
        {"the right button squares up, the left throws the spear without a swing",
         [](Play *q) {
             // The spear is taken in hand first; then the right button is held alone for one step
             // and with the left for two, and afterwards the spear must be gone without a swing.
             q->give(W.content.ids.spear, 1);
             q->press(GK_2);
             q->keys(0, 20);
         },
         {GK_RMB, GK_RMB | GK_LMB, GK_RMB | GK_LMB}, 0.5f,
         [](Play *q) { return q->count(W.content.ids.spear) == 0 && q->me()->act != SACT_SWING; }},
        {"the left button alone swings the axe", [](Play *) {}, {GK_LMB}, 0.1f,
         [](Play *q) { return q->me()->act == SACT_SWING; }},
    };
    // Each case reopens the session, so a pack or held item from the case before does not carry
    // over.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(p.open());
        c.setup(&p);
        for (uint32_t k : c.keys) p.keys(k);
        // For example the 1.6 s wait after Q is 48 idle steps.
        p.keys(0, (int)(c.wait * 30.0f));
        EXPECT_TRUE(c.done(&p));
    }
}

TEST_F(Actions, GatheringHoldsThePredictedPlayerWhileTheServerDoes) {
    // Stand beside the nearest thing lying about.
    int best = -1;
    // The thing chosen is the one with the smallest z among those shown, not the one closest to
    // the player.
    for (int i = 0; i < W.n_loose; i++)
        if (W.loose_on[i] && W.loose[i].shown && (best < 0 || W.loose[i].z < W.loose[best].z)) best = i;
    ASSERT_GE(best, 0);
    // The player is set one unit along x from it, and 20 steps let the client settle on it as the
    // target.
    srv_place(offline_server(), offline_player(), W.loose[best].x + 1.0f, W.loose[best].z);
    p.keys(0, 20);
    ASSERT_EQ(g_actions.target.kind, TARGET_THING);
    ASSERT_EQ(g_actions.target.idx, best);
    int item = W.content.gathers[W.loose[best].kind].item;
    int before = inv_count(&W.inv, item);
    p.keys(GK_E);
    // Checked right after the step that sent E, before the server could have answered.
    EXPECT_EQ(W.act, PACT_LOCKED) << "the prediction knows at once";
    float x = W.pred.x, z = W.pred.z;
    p.keys(GK_W | GK_E, 15);  // pushing forward does not walk away
    EXPECT_FLOAT_EQ(W.pred.x, x);
    EXPECT_FLOAT_EQ(W.pred.z, z);
    // Thirty more steps, one second, for the server to finish the gathering and hide the thing.
    p.keys(0, 30);
    EXPECT_GT(inv_count(&W.inv, item), before);
    EXPECT_FALSE(W.loose[best].shown);
}

TEST_F(Actions, BuildingModeGoesThroughTheStructuresTurnsAndPlaces) {
    p.press(GK_B);
    ASSERT_TRUE(g_actions.building);
    // With an empty pack nothing is affordable, so the mode opens at the campfire; ten sticks and
    // three twine then make the tent the first choice and one more B moves on to the bench.
    EXPECT_EQ(g_actions.build_kind, STRUCT_CAMPFIRE) << "nothing affordable: the list's first";
    EXPECT_FALSE(g_actions.allowed);
    ASSERT_NE(g_actions.problem, nullptr);
    EXPECT_STREQ(g_actions.problem, "Not enough materials");
    p.press(GK_ESC);
    EXPECT_FALSE(g_actions.building);

    p.give(ids().stick, 10);
    p.give(ids().twine, 3);
    p.press(GK_B);
    EXPECT_EQ(g_actions.build_kind, STRUCT_TENT) << "opens at the first structure the pack allows";
    p.press(GK_B);
    EXPECT_EQ(g_actions.build_kind, STRUCT_BENCH);
    float yaw = g_actions.ghost_yaw;
    p.press(GK_R);
    // R turns the ghost by a quarter of pi; adding a full turn before fmodf keeps the difference
    // positive even when the yaw wraps past zero.
    EXPECT_NEAR(fmodf(g_actions.ghost_yaw - yaw + 6.28318531f, 6.28318531f), 0.785398f, 1e-4f);
    // Look round until the ghost has room, then place it with the left button.
    for (int i = 0; i < 120 && !g_actions.allowed; i++) {
        // The camera turns 0.1 radian per step, up to 12 radians in all, almost two full turns.
        p.cam.yaw = fmodf(p.cam.yaw + 0.1f, 6.28318531f);
        p.keys(0);
    }
    ASSERT_TRUE(g_actions.allowed);
    int n = offline_server()->world_msg.n_structs;
    // The left button is held for six steps; the structure count must still rise by exactly one.
    p.keys(GK_LMB);
    p.keys(GK_LMB, 5);
    EXPECT_FALSE(g_actions.building) << "placing ends the mode";
    EXPECT_EQ(offline_server()->world_msg.n_structs, n + 1);
    EXPECT_NE(p.me()->act, SACT_SWING) << "the click that placed is no attack";
    // The bench uses up all ten sticks given.
    EXPECT_EQ(p.count(ids().stick), 0);
    const Structure &s = offline_server()->world_msg.structs[n];
    EXPECT_EQ(s.kind, STRUCT_BENCH);
}

TEST_F(Actions, TheCraftingListsWhatThePackAllowsAndItsNumbersPick) {
    p.give(ids().hemp, 3);
    p.give(ids().stone, 2);
    p.give(ids().stick, 1);
    int list[PANEL_RECIPES];
    int n = panels_craftable(&W.content, &W.inv, list, PANEL_RECIPES);
    std::string names;
    for (int i = 0; i < n; i++) names += std::string(W.content.recipes[list[i]].name) + ";";
    // Three hemp, two stone and one stick allow exactly these three recipes, in this order.
    EXPECT_EQ(names, "Twine;Sharp stone;Torch;");

    // With the list closed, 2 is a slot of the back: nothing to craft.
    p.press(GK_2);
    p.keys(0, 10);
    // The hand stays at slot 1, where it was before 2 was pressed.
    EXPECT_EQ(p.me()->inv.held, 1) << "an empty slot is not taken in hand";
    EXPECT_EQ(offline_server()->acts.doing[offline_player()].kind, SACT_NONE);

    p.press(GK_C);
    ASSERT_EQ(g_panels.open, PANEL_CRAFT);
    // With the panel open, 2 picks the second row of the list, the sharp stone.
    p.press(GK_2);
    EXPECT_EQ(offline_server()->acts.doing[offline_player()].kind, SACT_CRAFT);
    p.keys(0, 60);
    // Both stones are used and the hemp is untouched, so only the sharp stone's recipe ran in the
    // 60 steps.
    EXPECT_EQ(p.count(ids().sharp), 1);
    EXPECT_EQ(p.count(ids().stone), 0);
    EXPECT_EQ(p.count(ids().hemp), 3);

    // A click on a row picks its recipe: the first row is twine now.
    int width = 960, height = 540;
    n = panels_craftable(&W.content, &W.inv, list, PANEL_RECIPES);
    Rectangle row = panels_craft_row(0, n, width, height);
    // On a 960 by 540 screen, a point 5 pixels inside row 0 picks list[0], while one 5 pixels left
    // of the panel box picks nothing.
    EXPECT_EQ(panels_click(row.x + 5, row.y + row.height / 2, width, height), list[0]);
    Rectangle box = panels_craft_box(n, width, height);
    EXPECT_EQ(panels_click(box.x - 5, row.y + 5, width, height), -1);
    actions_pick(panels_click(row.x + 5, row.y + 5, width, height));
    // 75 steps, two and a half seconds, for the twine to be made.
    p.keys(0, 75);
    EXPECT_EQ(p.count(ids().twine), 1);
    p.press(GK_C);
    EXPECT_EQ(g_panels.open, PANEL_NONE);
}

TEST_F(Actions, ETakesTheAxeToTheTrunkFTiesTheLogEFeedsTheFireAndButchersTheHare) {
    Server *srv = offline_server();
    int me = offline_player();
    // A tree felled by the player: E at its trunk limbs it.
    // One standing alone, so no other trunk is nearer than its own.
    int tree = -1;
    // Only a standing trunk with no other trunk within 12 units qualifies, so once it falls its
    // log is the only one near.
    for (int i = 0; i < W.world.n_trees && tree < 0; i++) {
        const Tree &t = W.world.trees[i];
        if (t.trunk < 0 || W.gone[i]) continue;
        bool alone = true;
        for (int k = 0; k < W.world.n_trees && alone; k++)
            alone = k == i || W.world.trees[k].trunk < 0 ||
                    hypotf(W.world.trees[k].x - t.x, W.world.trees[k].z - t.z) > 12.0f;
        if (alone) tree = i;
    }
    ASSERT_GE(tree, 0);
    // The player stands 1.6 units along x from the trunk; up to 300 steps, ten seconds, are
    // allowed for the fall.
    srv_place(srv, me, W.world.trees[tree].x - 1.6f, W.world.trees[tree].z);
    p.keys(0, 20);
    ASSERT_EQ(g_actions.target.kind, TARGET_TREE);
    p.press(GK_E);
    for (int i = 0; i < 300 && !W.gone[tree]; i++) p.keys(0);
    ASSERT_TRUE(W.gone[tree]);
    // Forty steps for the felled log to become the target.
    p.keys(0, 40);
    ASSERT_EQ(g_actions.target.kind, TARGET_LOG);
    EXPECT_STREQ(g_actions.hint, "[E] limb the tree");
    p.press(GK_E);
    EXPECT_EQ(srv->acts.doing[me].kind, SACT_CHOP);
    EXPECT_EQ(srv->acts.doing[me].target, tree) << "limbing names the felled tree";
    for (int i = 0; i < 200 && srv->acts.doing[me].kind != SACT_NONE; i++) p.keys(0);
    ASSERT_EQ(srv->acts.doing[me].kind, SACT_NONE) << "limbing ends";
    // F ties a rope to the limbed log, and F again unties it.
    p.give(ids().rope, 1);
    p.press(GK_F);
    // Each of F's two presses is followed by 45 steps so the server's drag state is settled before
    // it is read.
    p.keys(0, 45);
    EXPECT_NE(srv->acts.drag[me], ACT_NO_TARGET) << "the log is on the rope";
    p.press(GK_F);
    p.keys(0, 45);
    EXPECT_EQ(srv->acts.drag[me], ACT_NO_TARGET) << "and off it again";

    // A campfire laid by the player, burning low: E puts a stick on.
    p.give(ids().stick, 4);
    p.give(ids().stone, 5);
    p.press(GK_B);
    ASSERT_EQ(g_actions.build_kind, STRUCT_CAMPFIRE);
    for (int i = 0; i < 120 && !g_actions.allowed; i++) {
        p.cam.yaw = fmodf(p.cam.yaw + 0.1f, 6.28318531f);
        p.keys(0);
    }
    ASSERT_TRUE(g_actions.allowed);
    int n = srv->world_msg.n_structs;
    // Here E, not the left button, places the campfire.
    p.press(GK_E);
    p.keys(0, 10);
    ASSERT_EQ(srv->world_msg.n_structs, n + 1);
    // The fire's timer is set to 5 on the server, so feeding must raise it above that.
    srv->world_msg.structs[n].timer = 5.0f;
    p.press(GK_Z);  // the axe away: the logs are no targets
    p.keys(0, 20);
    EXPECT_NE(g_actions.target.kind, TARGET_STRUCT) << "no fuel: the fire is not a target";
    p.give(ids().stick, 2);
    // Two sticks are given and two steps later the fire is a target again.
    p.keys(0, 2);
    ASSERT_EQ(g_actions.target.kind, TARGET_STRUCT);
    EXPECT_EQ(g_actions.target.idx, srv->world_msg.structs[n].id);
    EXPECT_STREQ(g_actions.hint, "[E] feed the fire");
    p.press(GK_E);
    p.keys(0, 30);
    // Of the two sticks given, one is left, so one feed takes one stick.
    EXPECT_EQ(p.count(ids().stick), 1);
    EXPECT_GT(srv->world_msg.structs[n].timer, 5.0f);

    // A dead hare at the player's feet: E butchers it.
    SrvAnimal *h = &srv->hares[0];
    h->x = p.me()->hero.x + 1.0f;
    h->z = p.me()->hero.z - 1.0f;
    // Its height is taken from the ground at its new spot.
    h->y = ground_y(h->x, h->z);
    h->state = 3;
    p.keys(0, 5);
    ASSERT_EQ(g_actions.target.kind, TARGET_HARE);
    EXPECT_EQ(g_actions.target.idx, 0);
    p.press(GK_E);
    p.keys(0, 75);
    // The player had no meat before, so butchering this hare gave two.
    EXPECT_EQ(p.count(ids().meat), 2);
}

TEST(ActionsFood, CookedFoodIsEatenFirst) {
    // Only the client world is used here, without a session; it is reset at both ends so nothing
    // leaks into other tests.
    cw_reset();
    sample_content(&W.content);
    char msg[160];
    ASSERT_EQ(content_resolve(&W.content, msg, sizeof msg), 1) << msg;
    const ContentIds &k = W.content.ids;
    inv_clear(&W.inv);
    // An empty pack has no food slot; sticks never count, and raw meat comes before the fly
    // agaric.
    EXPECT_EQ(actions_food_slot(), -1);
    inv_add(&W.content, &W.inv, k.stick, 4);
    inv_add(&W.content, &W.inv, k.amanita, 1);
    inv_add(&W.content, &W.inv, k.meat, 2);
    EXPECT_EQ(actions_food_slot(), slot_of(&W.inv, k.meat)) << "raw meat before the fly agaric";
    inv_add(&W.content, &W.inv, k.roastMeat, 1);
    EXPECT_EQ(actions_food_slot(), slot_of(&W.inv, k.roastMeat));
    inv_take(&W.inv, k.roastMeat, 1);
    inv_take(&W.inv, k.meat, 2);
    EXPECT_EQ(actions_food_slot(), slot_of(&W.inv, k.amanita));
    cw_reset();
}

}  // namespace
