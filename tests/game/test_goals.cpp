// Tutorial goal bits: each comes from the player's own doing only (the
// starting axe, another player's tree or tent, a log let go of outside the
// wood yard, a hare nobody speared do not count), and the settings file keeps them per name, other names untouched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "client/cworld.h"
#include "client/hud.h"
#include "game/goals.h"
#include "rules/sample_content.h"
#include "tests/support/test_server.h"

namespace {

// Each test sends the settings file into its own temporary directory through XDG_CONFIG_HOME,
// builds the sample content the goal checks need, and starts goal tracking under the name Tamsin.
class Goals : public ::testing::Test {
protected:
    TestDir dir;
    Content c;
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
        sample_content(&c);
        char msg[160];
        // content_resolve must succeed before the content is used; if it fails, its message
        // explains why.
        ASSERT_EQ(content_resolve(&c, msg, sizeof msg), 1) << msg;
        goals_start("Tamsin");
    }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

    // Reports an inventory that holds the given number of axes and nothing else; one axe is what
    // the player starts with.
    void inventory(int axes) {
        Inv inv;
        inv_clear(&inv);
        inv_add(&c, &inv, c.ids.axe, axes);
        goals_inventory(&c, &inv);
    }
    // The event is zeroed first, so every field a test does not set reads as 0.
    static Event ev(int kind, int id) {
        Event e;
        memset(&e, 0, sizeof e);
        e.kind = (uint8_t)kind;
        e.id = (uint16_t)id;
        return e;
    }
    static Event structure(int id, int kind, float x, float z, int complete) {
        Event e = ev(EV_STRUCT, id);
        e.structure.id = (uint16_t)id;
        e.structure.kind = (uint8_t)kind;
        e.structure.x = x;
        e.structure.z = z;
        e.structure.complete = (uint8_t)complete;
        return e;
    }
    // Builds one player with the given id and target, and two hares. The hare at index dead_hare
    // gets state 3, and -1 leaves both hares at 0. The snapshot lives in one static and is
    // returned by value, so every call overwrites the same storage before the copy is made.
    static Snap snap(int me, uint16_t target, int dead_hare) {
        static Snap s;
        memset(&s, 0, sizeof s);
        s.n_players = 1;
        s.players[0].id = (uint8_t)me;
        s.players[0].target = target;
        s.n_hares = 2;
        s.hares[0].id = 0;
        s.hares[1].id = 1;
        if (dead_hare >= 0) s.hares[dead_hare].state = 3;
        return s;
    }
};

// A second report of one axe still earns nothing, so a single axe never counts however often it is
// seen; dropping back from two axes to one keeps the bit.
TEST_F(Goals, TheStartingAxeDoesNotCountACraftedOneDoes) {
    inventory(1);
    EXPECT_EQ(goals_bits(), 0);
    inventory(1);
    EXPECT_EQ(goals_bits(), 0);
    inventory(2);
    EXPECT_EQ(goals_bits(), HUD_GOAL_TOOLS);
    inventory(1);  // one broke: the goal stays met
    EXPECT_EQ(goals_bits(), HUD_GOAL_TOOLS);
}

// A felled tree counts only if its id matches the one passed to goals_note_chop; with no chop
// noted, no felled tree counts.
TEST_F(Goals, OnlyTheTreeThePlayerChoppedCounts) {
    Event other = ev(EV_TREE_FELLED, 41);
    goals_event(&other);
    EXPECT_EQ(goals_bits(), 0) << "no chop asked for";
    goals_note_chop(40);
    goals_event(&other);
    EXPECT_EQ(goals_bits(), 0) << "another tree";
    Event mine = ev(EV_TREE_FELLED, 40);
    goals_event(&mine);
    EXPECT_EQ(goals_bits(), HUD_GOAL_FELL);
}

TEST_F(Goals, StructuresCountWhenTheyAreThePlayersOwn) {
    // Each case asks to build one kind at one spot and then sees one structure event. A tent
    // counts as soon as one of that kind appears at that spot, even unfinished; a workbench there
    // does not count yet.
    const struct {
        const char *what;
        int asked_kind;
        float ax, az;
        Event e;
        uint8_t bits;
    } cases[] = {
        {"a tent elsewhere", STRUCT_TENT, 5, 5, structure(7, STRUCT_TENT, 20, 5, 0), 0},
        {"a campfire where the tent was asked for", STRUCT_TENT, 5, 5, structure(7, STRUCT_CAMPFIRE, 5, 5, 1), 0},
        {"the player's tent, still going up", STRUCT_TENT, 5, 5, structure(7, STRUCT_TENT, 5, 5, 0), HUD_GOAL_TENT},
        {"the player's workbench, still going up", STRUCT_BENCH, -3, 8, structure(2, STRUCT_BENCH, -3, 8, 0), 0},
    };
    // Each case starts under a new name, so a bit set in one case is not read back in the next.
    int n = 0;
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        goals_start(("Builder" + std::to_string(n++)).c_str());
        goals_note_build(k.asked_kind, k.ax, k.az);
        goals_event(&k.e);
        EXPECT_EQ(goals_bits(), k.bits);
    }
    // The workbench counts once it is complete.
    goals_start("Bench");
    goals_note_build(STRUCT_BENCH, -3, 8);
    // other is a finished bench, but it stands away from the asked spot, so it earns nothing.
    Event placed = structure(2, STRUCT_BENCH, -3, 8, 0), other = structure(9, STRUCT_BENCH, 30, 8, 1),
          done = structure(2, STRUCT_BENCH, -3, 8, 1);
    goals_event(&placed);
    goals_event(&other);
    EXPECT_EQ(goals_bits(), 0) << "someone else's bench";
    goals_event(&done);
    EXPECT_EQ(goals_bits(), HUD_GOAL_BENCH);
}

TEST_F(Goals, ALogDraggedIntoTheWoodYardCounts) {
    // A wood yard ten metres square about the origin.
    W.world.yard = Obb{0.0f, 0.0f, 5.0f, 5.0f, 1.0f, 0.0f, 7.1f};
    // In each case the player first targets log 12, seen at seen_x, seen_z. A later snapshot no
    // longer targets it, and then a free-log event reports where a log came to rest. Only log 12
    // counts, and only when it was seen outside the yard and let go inside it.
    const struct {
        const char *what;
        float seen_x, seen_z;  // the dragged log in the last snapshot
        int left_id;           // the log let go of
        float left_x, left_z;
        uint8_t bits;
    } cases[] = {
        {"brought in from outside", 6.0f, 0.0f, 12, 4.5f, 0.0f, HUD_GOAL_DRAG},
        {"let go of outside", 9.0f, 0.0f, 12, 8.0f, 0.0f, 0},
        {"another log lies in the yard", 6.0f, 0.0f, 11, 4.5f, 0.0f, 0},
        {"tied and let go inside", 1.0f, 1.0f, 12, 2.0f, 1.0f, 0},
    };
    int n = 0;
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        goals_start(("Puller" + std::to_string(n++)).c_str());
        Snap s = snap(3, 12, -1);
        s.n_logs = 1;
        s.logs[0].id = 12;
        s.logs[0].x = k.seen_x;
        s.logs[0].z = k.seen_z;
        goals_snapshot(&s, 3, 1.0);
        Snap after = snap(3, 0xFFFF, -1);
        // The second snapshot, 0.1 s later, drops the target, so the player has already let go
        // when the event arrives.
        goals_snapshot(&after, 3, 1.1);
        Event e = ev(EV_LOG, k.left_id);
        e.log.id = (uint16_t)k.left_id;
        e.log.kind = LOG_FREE;
        e.log.x = k.left_x;
        e.log.z = k.left_z;
        goals_event(&e);
        EXPECT_EQ(goals_bits(), k.bits);
    }
    // W is shared, so the yard is cleared for the tests that follow.
    memset(&W.world.yard, 0, sizeof W.world.yard);
}

TEST_F(Goals, AHareFallingSoonAfterTheSpearLeftCounts) {
    // The hunt bit needs a hare to fall within GOALS_SPEAR_WINDOW seconds after goals_note_throw.
    // A hare already lying in the first snapshot does not count when it is seen lying again.
    const struct {
        const char *what;
        int dead_at_join;  // hare lying when the player came, -1 none
        double thrown;     // -1: no throw
        double falls;
        uint8_t bits;
    } cases[] = {
        {"no throw", -1, -1.0, 5.0, 0},
        {"thrown long before", -1, 1.0, 1.0 + GOALS_SPEAR_WINDOW + 1.0, 0},
        {"thrown just before", -1, 4.0, 5.0, HUD_GOAL_HUNT},
        {"already lying at the join", 1, 4.0, 5.0, 0},
    };
    int n = 0;
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        goals_start(("Hunter" + std::to_string(n++)).c_str());
        Snap first = snap(0, 0xFFFF, k.dead_at_join);
        // The first snapshot, at 0.5 s, stands for the join: any hare already lying then is
        // remembered as such.
        goals_snapshot(&first, 0, 0.5);
        if (k.thrown >= 0) goals_note_throw(k.thrown);
        Snap later = snap(0, 0xFFFF, 1);
        goals_snapshot(&later, 0, k.falls);
        EXPECT_EQ(goals_bits(), k.bits);
    }
}

// Bits follow the name: switching to another name starts from that name's own bits, and switching
// back restores the earlier ones.
TEST_F(Goals, BitsAreKeptPerNameAcrossStarts) {
    goals_note_chop(3);
    Event e = ev(EV_TREE_FELLED, 3);
    goals_event(&e);
    inventory(1);
    inventory(2);
    goals_start("Wren");
    EXPECT_EQ(goals_bits(), 0) << "another name starts afresh";
    goals_set(HUD_GOAL_TENT);
    goals_start("Tamsin");
    EXPECT_EQ(goals_bits(), HUD_GOAL_TOOLS | HUD_GOAL_FELL);
    goals_start("Wren");
    EXPECT_EQ(goals_bits(), HUD_GOAL_TENT);
    std::string text = test_read_file(dir.file("config") + "/Quarrin/" GOALS_FILE);
    // Each name gets one line: "goals", the bits as two hex digits, then the name.
    EXPECT_EQ(text, "goals 03 Tamsin\ngoals 08 Wren\n");
}

TEST_F(Goals, FileKeepsOtherNamesAndSkipsWhatIsNotALine) {
    std::string path = dir.file("game.cfg");
    // Reading skips any line that is not "goals", two hex digits and a name: zz is not hex and 1ff
    // has three digits. A line ending in "\r\n" still reads, and its name may hold a space.
    ASSERT_TRUE(test_write_file(path,
                                "# a comment\n"
                                "goals 01 Ayla\n"
                                "goals zz Bren\n"
                                "goals 3f Player Two\r\n"
                                "goals 1ff Big\n"
                                "quality high\n"));
    const struct {
        const char *name;
        uint8_t bits;
    } reads[] = {{"Ayla", 0x01}, {"Bren", 0}, {"Player Two", 0x3f}, {"Big", 0}, {"Nobody", 0}};
    for (const auto &r : reads) EXPECT_EQ(goals_file_read(path.c_str(), r.name), r.bits) << r.name;
    // Writing rewrites the whole file. Ayla's old line goes and a new one is added at the end. The
    // comment, the skipped lines and the quality line are not kept, and 0xFF is stored as 3f.
    ASSERT_EQ(goals_file_write(path.c_str(), "Ayla", 0xFF), 1);
    EXPECT_EQ(test_read_file(path), "goals 3f Player Two\ngoals 3f Ayla\n") << "bits beyond the six goals are dropped";
    // A file that does not exist reads as no bits.
    EXPECT_EQ(goals_file_read(dir.file("missing.cfg").c_str(), "Ayla"), 0);
}

TEST_F(Goals, FileHoldsAtMostItsNumberOfNames) {
    std::string path = dir.file("many.cfg");
    // GOALS_NAMES + 6 different names are written one by one. Each gets bits from 1 to 63, so none
    // is 0, which would read the same as a missing name.
    for (int i = 0; i < GOALS_NAMES + 6; i++) {
        std::string name = "P" + std::to_string(i);
        ASSERT_EQ(goals_file_write(path.c_str(), name.c_str(), (uint8_t)(i % 63 + 1)), 1);
    }
    std::string text = test_read_file(path);
    int lines = 0;
    for (char ch : text) lines += ch == '\n';
    EXPECT_EQ(lines, GOALS_NAMES);
    // The six names written first are the ones dropped: P5 is gone and P6 is the oldest name kept.
    EXPECT_EQ(goals_file_read(path.c_str(), "P0"), 0) << "the oldest went";
    EXPECT_EQ(goals_file_read(path.c_str(), "P69"), 69 % 63 + 1);
    EXPECT_EQ(goals_file_read(path.c_str(), "P6"), 7) << "the newest sixty-four stay";
    EXPECT_EQ(goals_file_read(path.c_str(), "P5"), 0);
}

}  // namespace
