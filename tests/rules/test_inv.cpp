/*
 * Exercises the inventory rules against the sample content catalogue: stack sizes, which slots
 * take which items, and the add, take, take-slot, refill, move, auto-target, sort and hand-kind
 * operations. By these tests, slot 0 and slots 1 to 4 are equipment slots of three carry kinds,
 * slots 5 to 34 form the pack, and held names the slot in hand or -1. make builds inventories from
 * raw slot lists, so tests can plant invalid records, and expect_slots demands that every unlisted
 * slot is canonically empty. The last test runs seeded random sequences of every operation. It
 * keeps per-item totals of what add and take moved, then checks conservation and the slot
 * invariants after every step.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "rules/inv.h"
#include "rules/rng.h"
#include "rules/sample_content.h"

namespace {

// Built once and cached in statics. If content_resolve does not return 1, its message is reported
// and ready stays false, so the next call builds it again.
const Content &catalogue() {
    static Content c;
    static bool ready = false;
    if (!ready) {
        sample_content(&c);
        char msg[128];
        ready = content_resolve(&c, msg, sizeof msg) == 1;
        EXPECT_TRUE(ready) << msg;
    }
    return c;
}

// The sample catalogue with sticks stacking to 5, as in the small examples.
const Content &sticks_of_five() {
    // A copy with sticks stacking to 5, leaving the shared catalogue at 20.
    static Content c;
    static bool ready = false;
    if (!ready) {
        c = catalogue();
        c.items[c.ids.stick].stack = 5;
        ready = true;
    }
    return c;
}

// Raw slot values are written without checks, so tests can plant item 200, zero counts or overfull
// stacks.
struct Put {
    int slot, item, count, wear;
};

// Starts from inv_clear, so every slot not listed is canonically empty. held defaults to -1, an
// empty hand.
Inv make(std::initializer_list<Put> puts, int held = -1) {
    Inv inv;
    inv_clear(&inv);
    for (const Put &p : puts) {
        inv.slot[p.slot].item = (uint8_t)p.item;
        inv.slot[p.slot].count = (uint16_t)p.count;
        inv.slot[p.slot].wear = (uint16_t)p.wear;
    }
    inv.held = (int8_t)held;
    return inv;
}

// Exactly the listed slots hold something, with these values; all others are
// empty in canonical form.
void expect_slots(const Inv &inv, std::initializer_list<Put> puts) {
    // Canonical empty means item INV_EMPTY with count 0 and wear 0.
    bool listed[INV_SLOTS] = {};
    for (const Put &p : puts) {
        listed[p.slot] = true;
        const InvSlot &s = inv.slot[p.slot];
        EXPECT_EQ(s.item, p.item) << "slot " << p.slot;
        EXPECT_EQ(s.count, p.count) << "slot " << p.slot;
        EXPECT_EQ(s.wear, p.wear) << "slot " << p.slot;
    }
    for (int i = 0; i < INV_SLOTS; i++) {
        if (listed[i]) continue;
        const InvSlot &s = inv.slot[i];
        EXPECT_TRUE(s.item == INV_EMPTY && s.count == 0 && s.wear == 0)
            << "slot " << i << " holds " << (int)s.item << " x" << s.count << " wear " << s.wear;
    }
}

// heavy and armour stand for the catalogue's heavyAxe and leatherArmour.
struct Ids {
    int stick, stone, hemp, axe, heavy, knife, spear, bow, arrow, torch, armour, campfire, hammer;
};

Ids ids(const Content &c) {
    const ContentIds &i = c.ids;
    return {i.stick, i.stone, i.hemp, i.axe,   i.heavyAxe,      i.knife,    i.spear,
            i.bow,   i.arrow, i.torch, i.leatherArmour, i.campfire, i.hammer};
}

// The wear of the axe record behind an item. Freshly added axes must carry this value.
int axe_wear(const Content &c, int item) { return c.axes[content_axe_of_item(&c, item)].wear; }

}  // namespace

TEST(Inv, ClearEmptiesEverySlotAndZeroesPadding) {
    Inv inv;
    // Filling with 0xAB first makes any byte that inv_clear skips visible.
    memset(&inv, 0xAB, sizeof inv);
    inv_clear(&inv);
    expect_slots(inv, {});
    EXPECT_EQ(inv.held, -1);
    const uint8_t *b = (const uint8_t *)&inv;
    // Slots are 6 bytes apart, and the byte after each item number is padding that must be zero.
    // Byte 211 is checked the same way.
    for (int i = 0; i < INV_SLOTS; i++) EXPECT_EQ(b[i * 6 + 1], 0) << "padding of slot " << i;
    EXPECT_EQ(b[211], 0);
}

// Carry kinds by slot: 0 is kind 1, slots 1 and 2 are kind 2, slots 3 and 4 are kind 3, and pack
// slots are kind 0. Indices out of range also give 0.
TEST(Inv, SlotCarryKinds) {
    const struct {
        int slot, carry;
    } cases[] = {{0, 1}, {1, 2}, {2, 2}, {3, 3}, {4, 3}, {5, 0}, {34, 0}, {35, 0}, {-1, 0}, {1000, 0}};
    for (auto &t : cases) EXPECT_EQ(inv_slot_carry(t.slot), t.carry) << "slot " << t.slot;
}

TEST(Inv, StackSizeTreatsZeroAndInvalidNumbersAsOne) {
    // A local copy, so setting hemp's stack to 0 does not leak into other tests.
    Content c = catalogue();
    const Ids id = ids(c);
    c.items[id.hemp].stack = 0;
    const struct {
        int item, stack;
    } cases[] = {{id.stick, 20}, {id.torch, 5}, {id.axe, 1}, {id.hemp, 1},
                 {-1, 1},        {c.n_items, 1}, {39, 1},    {255, 1}};
    // A stack of 0 and every item number outside the catalogue (-1, n_items, 39, 255) count as
    // stacks of 1.
    for (auto &t : cases) EXPECT_EQ(inv_stack(&c, t.item), t.stack) << "item " << t.item;
}

TEST(Inv, FitsFollowsCarryKindsAndRejectsWhatCannotBeCarried) {
    const Content &c = catalogue();
    const Ids id = ids(c);
    const struct {
        int slot, item;
        bool fits;
    } cases[] = {
        {0, id.armour, true},   {0, id.axe, false},    {0, id.stick, false},  {1, id.axe, true},
        {2, id.bow, true},      {2, id.torch, false},  {3, id.torch, true},   {4, id.knife, true},
        {3, id.axe, false},     {5, id.axe, true},     {34, id.stick, true},  {5, id.armour, true},
        {35, id.stick, false},  {-1, id.stick, false}, {5, id.campfire, false}, {0, -1, false},
        {5, -1, false},         {5, c.n_items, false}, {5, 255, false},
    };
    // Slot 0 takes armour only, the back slots take axes and bows, and the belt takes torches and
    // knives. Pack slots take any carried item, including armour and axes. Not-carried items, bad
    // slots and bad numbers never fit.
    for (auto &t : cases) EXPECT_EQ(inv_fits(&c, t.slot, t.item), t.fits) << "slot " << t.slot << " item " << t.item;
}

TEST(Inv, RoomCountsPartialSlotsAndEmptySlotsOfTheRightKind) {
    const Content &c = catalogue();
    const Ids id = ids(c);
    const struct {
        const char *what;
        Inv inv;
        int item, room;
    } cases[] = {
        {"sticks, empty", make({}), id.stick, 30 * 20},
        {"torches use the belt too", make({}), id.torch, 2 * 5 + 30 * 5},
        {"axes use both back slots", make({}), id.axe, 2 + 30},
        {"armour uses slot 0", make({}), id.armour, 1 + 30},
        {"partial slots", make({{5, id.stick, 15, 0}, {3, id.torch, 1, 0}}), id.stick, 5 + 29 * 20},
        {"partial belt slot", make({{3, id.torch, 1, 0}}), id.torch, 4 + 5 + 30 * 5},
        {"slot 0 taken", make({{0, id.armour, 1, 0}}), id.armour, 30},
        {"not carried", make({}), id.campfire, 0},
        {"invalid number", make({}), c.n_items, 0},
        {"negative number", make({}), -1, 0},
        // A record from elsewhere with an overfull slot: it offers no room,
        // and it does not eat the room of the other slots.
        {"overfull slot", make({{5, id.stick, 25, 0}}), id.stick, 29 * 20},
    };
    // Room is the top-up left in partial slots of the item plus a full stack per empty slot that
    // takes it. Example "partial slots": slot 5 takes 5 more sticks, and slot 3 holds a torch, so
    // 29 empty pack slots give 580, for 585 in all. An overfull stick slot counts as 0 rather than
    // negative.
    for (auto &t : cases) EXPECT_EQ(inv_room(&c, &t.inv, t.item), t.room) << t.what;
}

// Adding tops up partial stacks in slot order first, then fills empty equipment slots of the
// item's kind, then empty pack slots. It returns what did not fit. Example "top-up": slot 4 takes
// 2 and slot 9 takes 1, and the last torch goes to empty belt slot 3. Axes get the catalogue's
// wear.
TEST(Inv, AddFillsPartialSlotsThenEquipmentThenPack) {
    const Content &c = catalogue();
    const Ids id = ids(c);
    const int aw = axe_wear(c, id.axe), hw = axe_wear(c, id.heavy);
    struct Case {
        const char *what;
        Inv start;
        int item, n, left;
        Inv want;
    };
    const Case cases[] = {
        {"7 torches fill the belt", make({}), id.torch, 7, 0, make({{3, id.torch, 5, 0}, {4, id.torch, 2, 0}})},
        {"12 torches spill into the pack", make({}), id.torch, 12, 0,
         make({{3, id.torch, 5, 0}, {4, id.torch, 5, 0}, {5, id.torch, 2, 0}})},
        {"top-up comes first, in slot order", make({{4, id.torch, 3, 0}, {9, id.torch, 4, 0}}), id.torch, 4, 0,
         make({{4, id.torch, 5, 0}, {9, id.torch, 5, 0}, {3, id.torch, 1, 0}})},
        {"sticks only into the pack", make({}), id.stick, 45, 0,
         make({{5, id.stick, 20, 0}, {6, id.stick, 20, 0}, {7, id.stick, 5, 0}})},
        {"partial pack slot first", make({{9, id.stick, 15, 0}}), id.stick, 10, 0,
         make({{9, id.stick, 20, 0}, {5, id.stick, 5, 0}})},
        {"axes take their wear, back first", make({}), id.axe, 3, 0,
         make({{1, id.axe, 1, aw}, {2, id.axe, 1, aw}, {5, id.axe, 1, aw}})},
        {"heavy axe next to a stone axe", make({{1, id.axe, 1, 7}}), id.heavy, 1, 0,
         make({{1, id.axe, 1, 7}, {2, id.heavy, 1, hw}})},
        {"armour goes to slot 0", make({}), id.armour, 1, 0, make({{0, id.armour, 1, 0}})},
        {"armour behind other armour", make({{0, id.armour, 1, 0}}), id.armour, 1, 0,
         make({{0, id.armour, 1, 0}, {5, id.armour, 1, 0}})},
        {"not carried", make({}), id.campfire, 2, 2, make({})},
        {"invalid item", make({}), c.n_items, 4, 4, make({})},
        {"negative item", make({}), -1, 4, 4, make({})},
        {"zero units", make({}), id.stick, 0, 0, make({})},
        {"negative units", make({}), id.stick, -3, 0, make({})},
        // A slot marked with an item but no units is as good as empty.
        {"zero-count slot is empty", make({{0, id.stick, 0, 0}}), id.armour, 1, 0, make({{0, id.armour, 1, 0}})},
    };
    for (const Case &t : cases) {
        Inv inv = t.start;
        // Not-carried, invalid or negative items return every unit. Zero or negative unit counts
        // return 0 and change nothing.
        EXPECT_EQ(inv_add(&c, &inv, t.item, t.n), t.left) << t.what;
        for (int i = 0; i < INV_SLOTS; i++) {
            const InvSlot &a = inv.slot[i], &b = t.want.slot[i];
            EXPECT_TRUE(a.item == b.item && a.count == b.count && a.wear == b.wear)
                << t.what << ": slot " << i << " holds " << (int)a.item << " x" << a.count << " wear " << a.wear;
        }
        // Adding never takes anything into the hand.
        EXPECT_EQ(inv.held, -1) << t.what;
    }
}

TEST(Inv, AddToFullInventoryChangesNothing) {
    const Content &c = catalogue();
    const Ids id = ids(c);
    Inv inv;
    inv_clear(&inv);
    // 600 stones fill all 30 pack slots at 20 each. Armour, two axes and ten torches then fill
    // slot 0, the back and the belt, so no slot is left.
    EXPECT_EQ(inv_add(&c, &inv, id.stone, 30 * 20), 0);
    EXPECT_EQ(inv_add(&c, &inv, id.armour, 1), 0);  // slot 0 is still free
    EXPECT_EQ(inv_add(&c, &inv, id.axe, 2), 0);
    EXPECT_EQ(inv_add(&c, &inv, id.torch, 10), 0);
    const Inv before = inv;
    for (int item : {id.stone, id.stick, id.axe, id.torch, id.armour}) {
        EXPECT_EQ(inv_room(&c, &inv, item), 0) << item;
        EXPECT_EQ(inv_add(&c, &inv, item, 9), 9) << item;
    }
    // Every refused add must leave every byte untouched.
    EXPECT_EQ(memcmp(&before, &inv, sizeof inv), 0);
}

// Removes at most the slot's count. Emptying the slot lets go of the hand (held 5 becomes -1). Bad
// counts or slots remove nothing.
TEST(Inv, TakeSlot) {
    const Content &c = catalogue();
    const Ids id = ids(c);
    const struct {
        const char *what;
        int slot, n, removed, count_after, held_after;
    } cases[] = {
        {"part of a slot", 5, 3, 3, 5, 5},
        {"the whole slot", 5, 8, 8, 0, -1},
        {"more than the slot", 5, 50, 8, 0, -1},
        {"zero units", 5, 0, 0, 8, 5},
        {"negative units", 5, -2, 0, 8, 5},
        {"empty slot", 6, 4, 0, 8, 5},
        {"slot below range", -1, 4, 0, 8, 5},
        {"slot above range", 35, 4, 0, 8, 5},
    };
    for (auto &t : cases) {
        Inv inv = make({{5, id.stick, 8, 0}}, 5);
        EXPECT_EQ(inv_take_slot(&inv, t.slot, t.n), t.removed) << t.what;
        EXPECT_EQ(inv.slot[5].count, t.count_after) << t.what;
        // An emptied slot must be rewritten to canonical empty.
        if (t.count_after == 0) expect_slots(inv, {});
        EXPECT_EQ(inv.held, t.held_after) << t.what;
    }
}

// Units come first from pack slots, highest index first, then from equipment slots, and from the
// held slot last. The hand is let go only when that slot empties. Example "equipment before the
// hand": slot 20 gives 1, then slot 3 gives 1, and held slot 4 keeps both torches. A held value of
// 40 is no hand and is left as it is.
TEST(Inv, TakeUsesPackFromItsEndThenEquipmentThenHand) {
    const Content &c = catalogue();
    const Ids id = ids(c);
    struct Case {
        const char *what;
        Inv start;
        int item, n, removed;
        std::initializer_list<Put> want;
        int held;
    };
    const Case cases[] = {
        {"held torches last", make({{3, id.torch, 2, 0}, {12, id.torch, 2, 0}}, 3), id.torch, 3, 3,
         {{3, id.torch, 1, 0}}, 3},
        {"last unit from the hand", make({{3, id.torch, 1, 0}}, 3), id.torch, 1, 1, {}, -1},
        {"pack from its end", make({{5, id.stick, 4, 0}, {10, id.stick, 4, 0}}), id.stick, 3, 3,
         {{5, id.stick, 4, 0}, {10, id.stick, 1, 0}}, -1},
        {"across pack slots", make({{5, id.stick, 4, 0}, {10, id.stick, 4, 0}}), id.stick, 6, 6,
         {{5, id.stick, 2, 0}}, -1},
        {"equipment before the hand",
         make({{3, id.torch, 2, 0}, {4, id.torch, 2, 0}, {20, id.torch, 1, 0}}, 4), id.torch, 2, 2,
         {{4, id.torch, 2, 0}, {3, id.torch, 1, 0}}, 4},
        {"a held pack slot is used last", make({{5, id.stick, 2, 0}, {6, id.stick, 2, 0}}, 5), id.stick, 3, 3,
         {{5, id.stick, 1, 0}}, 5},
        {"less than asked", make({{5, id.stick, 2, 0}, {0, id.armour, 1, 0}}), id.stick, 5, 2,
         {{0, id.armour, 1, 0}}, -1},
        {"held out of range is no hand", make({{3, id.torch, 2, 0}, {5, id.torch, 2, 0}}, 40), id.torch, 3, 3,
         {{3, id.torch, 1, 0}}, 40},
        {"zero units", make({{5, id.stick, 2, 0}}), id.stick, 0, 0, {{5, id.stick, 2, 0}}, -1},
        {"negative units", make({{5, id.stick, 2, 0}}), id.stick, -4, 0, {{5, id.stick, 2, 0}}, -1},
        {"the empty marker is no item", make({{5, id.stick, 2, 0}}), INV_EMPTY, 3, 0, {{5, id.stick, 2, 0}}, -1},
        {"negative item", make({{5, id.stick, 2, 0}}), -1, 3, 0, {{5, id.stick, 2, 0}}, -1},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        Inv inv = t.start;
        EXPECT_EQ(inv_take(&inv, t.item, t.n), t.removed);
        expect_slots(inv, t.want);
        EXPECT_EQ(inv.held, t.held);
    }
}

TEST(Inv, RefillTakesTheSameItemOrTheStrongestAxe) {
    const Content &c = catalogue();
    const Ids id = ids(c);
    // The first case needs the heavy axe to be the stronger one.
    ASSERT_GT(c.axes[content_axe_of_item(&c, id.heavy)].power, c.axes[content_axe_of_item(&c, id.axe)].power);
    struct Case {
        const char *what;
        Inv start;
        int slot, item, moved;
        std::initializer_list<Put> want;
        int held;
    };
    // Refill moves a whole pack stack into an empty equipment slot and returns 1. For an axe slot
    // it takes the fitting axe of highest power, the earlier slot on ties, with its wear.
    // Otherwise it takes the first slot holding the same item: in the torch case, slot 7's 2
    // torches, not slot 9's 5. Moving the held slot lets go of the hand. Occupied slots, pack
    // slots and slots out of range are refused.
    const Case cases[] = {
        {"the strongest axe, not the same one",
         make({{6, id.axe, 1, 30}, {9, id.heavy, 1, 80}, {12, id.axe, 1, 60}}), 1, id.axe, 1,
         {{1, id.heavy, 1, 80}, {6, id.axe, 1, 30}, {12, id.axe, 1, 60}}, -1},
        {"equal power: the earlier slot", make({{8, id.axe, 1, 30}, {6, id.stick, 3, 0}, {11, id.axe, 1, 60}}), 2,
         id.axe, 1, {{2, id.axe, 1, 30}, {6, id.stick, 3, 0}, {11, id.axe, 1, 60}}, -1},
        {"the first matching item", make({{7, id.torch, 2, 0}, {9, id.torch, 5, 0}}), 3, id.torch, 1,
         {{3, id.torch, 2, 0}, {9, id.torch, 5, 0}}, -1},
        {"only the same item", make({{7, id.bow, 1, 0}, {9, id.spear, 1, 0}}), 1, id.spear, 1,
         {{1, id.spear, 1, 0}, {7, id.bow, 1, 0}}, -1},
        {"armour", make({{30, id.armour, 1, 0}}), 0, id.armour, 1, {{0, id.armour, 1, 0}}, -1},
        {"no candidate", make({{7, id.bow, 1, 0}}), 1, id.spear, 0, {{7, id.bow, 1, 0}}, -1},
        {"an axe needs an axe that fits", make({{7, id.knife, 1, 0}}), 1, id.axe, 0, {{7, id.knife, 1, 0}}, -1},
        {"slot not empty", make({{1, id.bow, 1, 0}, {7, id.axe, 1, 9}}), 1, id.axe, 0,
         {{1, id.bow, 1, 0}, {7, id.axe, 1, 9}}, -1},
        {"pack slots are not refilled", make({{7, id.stick, 1, 0}}), 5, id.stick, 0, {{7, id.stick, 1, 0}}, -1},
        {"slot out of range", make({{7, id.stick, 1, 0}}), -1, id.stick, 0, {{7, id.stick, 1, 0}}, -1},
        {"the slot in hand moves away", make({{7, id.torch, 2, 0}}, 7), 4, id.torch, 1, {{4, id.torch, 2, 0}}, -1},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        Inv inv = t.start;
        EXPECT_EQ(inv_refill(&c, &inv, t.slot, t.item), t.moved);
        expect_slots(inv, t.want);
        EXPECT_EQ(inv.held, t.held);
    }
}

TEST(Inv, MoveMergesSwapsAndChecksCarryKinds) {
    // Sticks stack to 5 here, so small merges hit the stack limit.
    const Content &c = sticks_of_five();
    const Ids id = ids(c);
    struct Case {
        const char *what;
        Inv start;
        int from, to;
        bool moved;
        std::initializer_list<Put> want;
        int held;
    };
    // Moves merge equal stackable items as far as the target's room allows and fail onto a full
    // stack. Different or unstackable items swap only if each fits the other's slot. Either slot
    // being held lets go of the hand. Invalid or not-carried items never move or swap.
    const Case cases[] = {
        {"back item onto the armour slot", make({{5, id.axe, 1, 9}}), 5, 0, false, {{5, id.axe, 1, 9}}, -1},
        {"partial merge", make({{5, id.stick, 3, 0}, {6, id.stick, 4, 0}}), 5, 6, true,
         {{5, id.stick, 2, 0}, {6, id.stick, 5, 0}}, -1},
        {"whole merge empties the source", make({{5, id.stick, 1, 0}, {6, id.stick, 4, 0}}), 5, 6, true,
         {{6, id.stick, 5, 0}}, -1},
        {"merge onto a full stack fails", make({{5, id.stick, 3, 0}, {6, id.stick, 5, 0}}), 5, 6, false,
         {{5, id.stick, 3, 0}, {6, id.stick, 5, 0}}, -1},
        {"same unstackable item swaps with its wear", make({{1, id.axe, 1, 10}, {7, id.axe, 1, 50}}), 7, 1, true,
         {{1, id.axe, 1, 50}, {7, id.axe, 1, 10}}, -1},
        {"into an empty slot", make({{5, id.stick, 3, 0}}), 5, 20, true, {{20, id.stick, 3, 0}}, -1},
        {"swap of different items", make({{5, id.stick, 3, 0}, {6, id.stone, 2, 0}}), 5, 6, true,
         {{5, id.stone, 2, 0}, {6, id.stick, 3, 0}}, -1},
        {"pack axe swaps with a back axe", make({{1, id.heavy, 1, 5}, {9, id.axe, 1, 7}}), 9, 1, true,
         {{1, id.axe, 1, 7}, {9, id.heavy, 1, 5}}, -1},
        {"belt item onto a back slot", make({{9, id.knife, 1, 0}}), 9, 1, false, {{9, id.knife, 1, 0}}, -1},
        {"equipment out onto an item that does not fit back", make({{1, id.axe, 1, 7}, {9, id.stick, 3, 0}}), 1,
         9, false, {{1, id.axe, 1, 7}, {9, id.stick, 3, 0}}, -1},
        {"equipment out onto one that fits back", make({{1, id.axe, 1, 7}, {9, id.bow, 1, 0}}), 1, 9, true,
         {{1, id.bow, 1, 0}, {9, id.axe, 1, 7}}, -1},
        {"between the back slots", make({{1, id.axe, 1, 7}}), 1, 2, true, {{2, id.axe, 1, 7}}, -1},
        {"torches merge into the belt", make({{3, id.torch, 4, 0}, {9, id.torch, 3, 0}}), 9, 3, true,
         {{3, id.torch, 5, 0}, {9, id.torch, 2, 0}}, -1},
        {"held slot moving resets the hand", make({{3, id.torch, 2, 0}}, 3), 3, 4, true, {{4, id.torch, 2, 0}},
         -1},
        {"held target resets the hand", make({{1, id.axe, 1, 1}, {7, id.bow, 1, 0}}, 1), 7, 1, true,
         {{1, id.bow, 1, 0}, {7, id.axe, 1, 1}}, -1},
        {"other held slot stays", make({{1, id.axe, 1, 1}, {5, id.stick, 1, 0}}, 1), 5, 6, true,
         {{1, id.axe, 1, 1}, {6, id.stick, 1, 0}}, 1},
        {"same slot", make({{5, id.stick, 3, 0}}), 5, 5, false, {{5, id.stick, 3, 0}}, -1},
        {"from empty", make({{5, id.stick, 3, 0}}), 6, 5, false, {{5, id.stick, 3, 0}}, -1},
        {"from out of range", make({{5, id.stick, 3, 0}}), -1, 5, false, {{5, id.stick, 3, 0}}, -1},
        {"to out of range", make({{5, id.stick, 3, 0}}), 5, 35, false, {{5, id.stick, 3, 0}}, -1},
        {"invalid item does not move", make({{5, 200, 3, 0}}), 5, 6, false, {{5, 200, 3, 0}}, -1},
        {"not-carried item does not move", make({{5, id.campfire, 1, 0}}), 5, 6, false,
         {{5, id.campfire, 1, 0}}, -1},
        {"no swap with an invalid item", make({{5, id.stick, 1, 0}, {6, 200, 1, 0}}), 5, 6, false,
         {{5, id.stick, 1, 0}, {6, 200, 1, 0}}, -1},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        Inv inv = t.start;
        EXPECT_EQ(inv_move(&c, &inv, t.from, t.to), t.moved);
        expect_slots(inv, t.want);
        EXPECT_EQ(inv.held, t.held);
    }
}

TEST(Inv, AutoTarget) {
    const Content &c = catalogue();
    const Ids id = ids(c);
    Inv full_pack;
    inv_clear(&full_pack);
    // Every pack slot holds a full stack of 20 stones, and back slot 1 holds an axe, so that axe
    // has nowhere to go.
    for (int i = INV_PACK_FIRST; i < INV_SLOTS; i++) full_pack.slot[i] = {(uint8_t)id.stone, 20, 0};
    full_pack.slot[1] = {(uint8_t)id.axe, 1, 5};
    struct Case {
        const char *what;
        Inv inv;
        int slot, target;
    };
    // Pack armour targets slot 0 even when it is taken. A back item targets the first empty back
    // slot, else slot 1. A belt item targets 3 if 3 is empty or the same item with room, else 4
    // under the same test, else 3. Equipment goes to a pack stack that takes all of it, else to
    // the first empty pack slot. Example: slot 9's 3 torches cannot take 3 more, so slot 6 is
    // chosen. -1 means no target.
    const Case cases[] = {
        {"armour in the pack goes to slot 0 even when it is taken",
         make({{0, id.armour, 1, 0}, {8, id.armour, 1, 0}}), 8, 0},
        {"back item to an empty slot 1", make({{8, id.bow, 1, 0}}), 8, 1},
        {"back item to slot 2 when 1 is taken", make({{1, id.axe, 1, 0}, {8, id.bow, 1, 0}}), 8, 2},
        {"back item to 1 when both are taken",
         make({{1, id.axe, 1, 0}, {2, id.spear, 1, 0}, {8, id.bow, 1, 0}}), 8, 1},
        {"back item: slot 2 holds the same full item",
         make({{1, id.axe, 1, 0}, {2, id.bow, 1, 0}, {8, id.bow, 1, 0}}), 8, 1},
        {"belt item to slot 3", make({{8, id.torch, 2, 0}}), 8, 3},
        {"belt item to 3 with room", make({{3, id.torch, 4, 0}, {8, id.torch, 2, 0}}), 8, 3},
        {"belt item to 4 when 3 is full", make({{3, id.torch, 5, 0}, {8, id.torch, 2, 0}}), 8, 4},
        {"belt item to 4 when 3 holds other", make({{3, id.knife, 1, 0}, {4, id.torch, 1, 0}, {8, id.torch, 2, 0}}),
         8, 4},
        {"belt item to 3 when both are taken",
         make({{3, id.knife, 1, 0}, {4, id.hammer, 1, 0}, {8, id.torch, 2, 0}}), 8, 3},
        {"pack item has no equipment slot", make({{8, id.stick, 2, 0}}), 8, -1},
        {"equipment to a pack stack that takes it all", make({{3, id.torch, 2, 0}, {9, id.torch, 3, 0}}), 3, 9},
        {"equipment to the first empty pack slot",
         make({{3, id.torch, 3, 0}, {5, id.stick, 3, 0}, {9, id.torch, 3, 0}}), 3, 6},
        {"equipment to nowhere", full_pack, 1, -1},
        {"empty slot", make({}), 8, -1},
        {"out of range", make({{8, id.bow, 1, 0}}), 35, -1},
        {"invalid item in the pack", make({{8, 200, 1, 0}}), 8, -1},
    };
    for (const Case &t : cases) EXPECT_EQ(inv_auto_target(&c, &t.inv, t.slot), t.target) << t.what;
}

TEST(Inv, HandKindsAndAxeSlot) {
    const Content &c = catalogue();
    const Ids id = ids(c);
    const struct {
        int item, kind;
    } kinds[] = {{id.axe, HAND_AXE},     {id.heavy, HAND_AXE}, {id.spear, HAND_SPEAR}, {id.bow, HAND_BOW},
                 {id.torch, HAND_TORCH}, {id.stick, HAND_NONE}, {id.knife, HAND_NONE}, {-1, HAND_NONE},
                 {c.n_items, HAND_NONE}, {255, HAND_NONE}};
    // Both axes, the spear, the bow and the torch have hand kinds. Everything else, including item
    // numbers outside the catalogue, is HAND_NONE.
    for (auto &t : kinds) EXPECT_EQ(inv_hand_kind(&c, t.item), t.kind) << "item " << t.item;

    struct Case {
        const char *what;
        Inv inv;
        int slot;
    };
    const Case cases[] = {
        {"the axe in hand", make({{1, id.axe, 1, 0}, {9, id.heavy, 1, 0}}, 9), 9},
        {"hand holds no axe: back slot 1", make({{1, id.axe, 1, 0}, {3, id.torch, 1, 0}}, 3), 1},
        {"back slot 2", make({{1, id.bow, 1, 0}, {2, id.heavy, 1, 0}}), 2},
        {"pack axes do not count", make({{9, id.axe, 1, 0}}), -1},
        {"held out of range", make({{2, id.axe, 1, 0}}, 99), 2},
        {"nothing", make({}), -1},
    };
    // The held slot wins if it holds an axe, else back slot 1, then 2. Pack axes and a held value
    // out of range are not considered.
    for (const Case &t : cases) EXPECT_EQ(inv_axe_slot(&c, &t.inv), t.slot) << t.what;
}

TEST(Inv, SortMergesAndOrdersThePackOnly) {
    const Content &c = sticks_of_five();
    const Ids id = ids(c);
    // Several expected orders rely on these id orders.
    ASSERT_LT(id.stick, id.stone);
    ASSERT_LT(id.axe, id.torch);
    struct Case {
        const char *what;
        Inv start;
        int changed;
        std::initializer_list<Put> want;
        int held;
    };
    // Sorting touches pack slots only. It tops up earlier entries of the same item in list order
    // (3 + 4 + 4 sticks become 5, 5, 1), closes gaps and orders by item number. Within one item it
    // puts higher wear first, then higher count. Invalid numbers are kept at the end, and count-0
    // or stray empty slots are dropped. It returns 1 on any change. A held pack slot is kept only
    // if its contents stay the same.
    const Case cases[] = {
        {"merge and order", make({{5, id.stick, 2, 0}, {6, id.stone, 1, 0}, {7, id.stick, 4, 0}}), 1,
         {{5, id.stick, 5, 0}, {6, id.stick, 1, 0}, {7, id.stone, 1, 0}}, -1},
        {"already in order", make({{5, id.stick, 5, 0}, {6, id.stick, 1, 0}, {7, id.stone, 1, 0}}), 0,
         {{5, id.stick, 5, 0}, {6, id.stick, 1, 0}, {7, id.stone, 1, 0}}, -1},
        {"gaps close", make({{9, id.stone, 1, 0}, {30, id.stick, 2, 0}}), 1,
         {{5, id.stick, 2, 0}, {6, id.stone, 1, 0}}, -1},
        {"tops up every earlier entry in list order",
         make({{5, id.stick, 3, 0}, {6, id.stick, 4, 0}, {7, id.stick, 4, 0}}), 1,
         {{5, id.stick, 5, 0}, {6, id.stick, 5, 0}, {7, id.stick, 1, 0}}, -1},
        {"axes by wear, then count", make({{5, id.axe, 1, 10}, {6, id.axe, 1, 60}, {7, id.torch, 2, 0},
                                           {8, id.torch, 5, 0}}),
         1, {{5, id.axe, 1, 60}, {6, id.axe, 1, 10}, {7, id.torch, 5, 0}, {8, id.torch, 2, 0}}, -1},
        {"equipment untouched", make({{1, id.axe, 1, 3}, {3, id.torch, 1, 0}, {6, id.stick, 1, 0}}, 3), 1,
         {{1, id.axe, 1, 3}, {3, id.torch, 1, 0}, {5, id.stick, 1, 0}}, 3},
        {"invalid numbers are kept, at the end", make({{5, 200, 3, 0}, {6, 200, 2, 0}, {7, id.stone, 1, 0}}), 1,
         {{5, id.stone, 1, 0}, {6, 200, 3, 0}, {7, 200, 2, 0}}, -1},
        {"count-0 slots are dropped", make({{5, id.stone, 0, 0}, {6, id.stick, 1, 0}}), 1, {{5, id.stick, 1, 0}},
         -1},
        {"a stray empty slot is rewritten", make({{5, id.stick, 1, 0}, {6, INV_EMPTY, 3, 9}}), 1,
         {{5, id.stick, 1, 0}}, -1},
        {"a pack slot in hand that changes is let go", make({{5, id.stone, 1, 0}, {6, id.stick, 1, 0}}, 5), 1,
         {{5, id.stick, 1, 0}, {6, id.stone, 1, 0}}, -1},
        {"a pack slot in hand that stays is kept", make({{5, id.stick, 1, 0}, {7, id.stone, 1, 0}}, 5), 1,
         {{5, id.stick, 1, 0}, {6, id.stone, 1, 0}}, 5},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        Inv inv = t.start;
        EXPECT_EQ(inv_sort(&c, &inv), t.changed);
        expect_slots(inv, t.want);
        EXPECT_EQ(inv.held, t.held);
        // Sorting a sorted pack must report no change.
        EXPECT_EQ(inv_sort(&c, &inv), 0) << "a sorted pack sorts to itself";
    }
}

TEST(Inv, SortComparesFieldsNotPaddingBytes) {
    const Content &c = catalogue();
    const Ids id = ids(c);
    Inv inv = make({{5, id.stick, 5, 0}, {6, id.stone, 1, 0}});
    uint8_t *b = (uint8_t *)&inv;
    // Marks the padding byte of every pack slot.
    for (int i = INV_PACK_FIRST; i < INV_SLOTS; i++) b[i * 6 + 1] = 0x5A;  // padding after item
    Inv before = inv;
    EXPECT_EQ(inv_sort(&c, &inv), 0);
    // An ordered pack must be recognised by its fields and left unwritten, padding included.
    EXPECT_EQ(memcmp(&before, &inv, sizeof inv), 0) << "an ordered pack is not written";
}

// Seeded random sequences of every operation, with arguments in and out of
// range: the invariants hold after each step and no unit appears or vanishes
// except through add and take.
TEST(Inv, RandomOperationSequencesKeepTheInvariants) {
    const Content &c = catalogue();
    const int n_items = c.n_items;
    for (int seed = 1; seed <= 60; seed++) {
        Rng r;
        rng_seed(&r, seed * 7919);
        Inv inv;
        inv_clear(&inv);
        // Running total per item number below INV_EMPTY of units added minus units taken.
        long expect[INV_EMPTY] = {};
        auto any_item = [&]() {
            int k = rng_int(&r, 20);
            // One draw in 20 each gives -1, n_items or INV_EMPTY. The rest are valid item numbers.
            return k == 0 ? -1 : k == 1 ? n_items : k == 2 ? INV_EMPTY : rng_int(&r, n_items);
        };
        // One draw in 20 picks from -20 to 59, which is mostly out of range.
        auto any_slot = [&]() { return rng_int(&r, 20) == 0 ? rng_int(&r, 80) - 20 : rng_int(&r, INV_SLOTS); };
        for (int step = 0; step < 400; step++) {
            const int op = rng_int(&r, 9);
            // n runs from -5 to 44, so zero and negative counts appear.
            int item = any_item(), slot = any_slot(), slot2 = any_slot(), n = rng_int(&r, 50) - 5;
            char what[96];
            snprintf(what, sizeof what, "seed %d step %d op %d item %d slot %d/%d n %d", seed, step, op, item, slot,
                     slot2, n);
            SCOPED_TRACE(what);
            switch (op) {
            case 0:
            case 1: {
                int room = inv_room(&c, &inv, item);
                int left = inv_add(&c, &inv, item, n);
                // Expected leftover: nothing for n of 0 or less, else whatever exceeds the room.
                // An invalid or not-carried item returns all of a positive n.
                int want_left = n <= 0 ? 0 : n > room ? n - room : 0;
                if (item < 0 || item >= n_items || c.items[item].not_carried) want_left = n > 0 ? n : 0;
                ASSERT_EQ(left, want_left);
                if (item >= 0 && item < n_items && n > 0) expect[item] += n - left;
                break;
            }
            case 2: {
                // The take can remove no more than the running total says is present.
                int had = item >= 0 && item < INV_EMPTY ? (int)expect[item] : 0;
                int got = inv_take(&inv, item, n);
                ASSERT_EQ(got, n <= 0 ? 0 : n < had ? n : had);
                if (got) expect[item] -= got;
                break;
            }
            case 3: {
                // The item is read before the take, since emptying the slot rewrites it to
                // INV_EMPTY. For a bad slot, got is 0, so -1 is never used as an index.
                int it = slot >= 0 && slot < INV_SLOTS ? inv.slot[slot].item : -1;
                int got = inv_take_slot(&inv, slot, n);
                if (got) expect[it] -= got;
                break;
            }
            case 4:
                inv_move(&c, &inv, slot, slot2);
                break;
            case 5: {
                int to = inv_auto_target(&c, &inv, slot);
                if (to >= 0) inv_move(&c, &inv, slot, to);
                break;
            }
            case 6:
                inv_sort(&c, &inv);
                break;
            case 7:
                // Empty an equipment slot and refill it, as after a broken tool.
                if (slot >= 0 && slot < INV_EQUIP && inv.slot[slot].item != INV_EMPTY) {
                    int it = inv.slot[slot].item;
                    // Taking 1000 empties the slot whatever its count, and the refill must not
                    // change any total.
                    expect[it] -= inv_take_slot(&inv, slot, 1000);
                    inv_refill(&c, &inv, slot, it);
                }
                break;
            case 8:
                // The host takes a slot in hand (or sends nonsense).
                inv.held = (int8_t)(rng_int(&r, 10) == 0 ? rng_int(&r, 100) - 50 : rng_int(&r, INV_EQUIP));
                // A hand on an empty slot is let go here, as the held check below demands.
                if (inv.held >= 0 && inv.held < INV_SLOTS && inv.slot[inv.held].item == INV_EMPTY) inv.held = -1;
                break;
            }

            // Every slot is either canonical empty or a valid carried item with 1 to a full stack
            // of units, in a slot it fits. Axes carry their catalogue wear and all other items 0.
            for (int i = 0; i < INV_SLOTS; i++) {
                const InvSlot &s = inv.slot[i];
                if (s.item == INV_EMPTY) {
                    ASSERT_TRUE(s.count == 0 && s.wear == 0) << "slot " << i;
                    continue;
                }
                ASSERT_LT(s.item, n_items) << "slot " << i;
                ASSERT_FALSE(c.items[s.item].not_carried) << "slot " << i;
                ASSERT_GE(s.count, 1) << "slot " << i;
                ASSERT_LE(s.count, inv_stack(&c, s.item)) << "slot " << i;
                ASSERT_TRUE(inv_fits(&c, i, s.item)) << "slot " << i << " item " << (int)s.item;
                int axe = content_axe_of_item(&c, s.item);
                ASSERT_EQ(s.wear, axe >= 0 ? c.axes[axe].wear : 0) << "slot " << i;
            }
            // Only add and take may change totals, so every item's count must still match.
            for (int it = 0; it < n_items; it++) ASSERT_EQ(inv_count(&inv, it), expect[it]) << "item " << it;
            if (inv.held >= 0 && inv.held < INV_SLOTS) {
                ASSERT_NE(inv.slot[inv.held].item, INV_EMPTY) << "held " << (int)inv.held;
            }
        }
    }
}
