// The player's inventory: five equipment slots (armour, two back, two belt),
// a pack of thirty and the slot in hand. The server changes inventories with
// these rules and the client predicts and displays with the same ones, so
// every operation is a fixed scan with no allocation and a fixed order.
//
// Every operation tolerates what may arrive over the network: slot indices
// outside 0-34 and unit counts <= 0 change nothing, a `held` outside 0-34
// counts as "nothing in hand", and a slot whose item is 255 or whose count is
// 0 counts as empty.
#pragma once
#include <cstddef>
#include <cstdint>

#include "rules/content.h"

enum {
    INV_SLOTS = 35,
    INV_EQUIP = 5,        // slots 0-4
    INV_PACK_FIRST = 5,   // slots 5-34
    INV_EMPTY = 255,      // InvSlot.item of an empty slot
};

// What the item in hand is good for (inv_hand_kind).
enum { HAND_NONE = 0, HAND_AXE = 1, HAND_SPEAR = 2, HAND_BOW = 3, HAND_TORCH = 4 };

struct InvSlot {
    uint8_t item;    // item number, INV_EMPTY for none
    uint16_t count;  // units
    uint16_t wear;   // remaining durability of an axe, else 0
};

struct Inv {
    InvSlot slot[INV_SLOTS];
    int8_t held;  // slot in hand, -1 for none
};

// Copied and sent as a block: the layout is fixed.
static_assert(sizeof(InvSlot) == 6 && offsetof(InvSlot, count) == 2 && offsetof(InvSlot, wear) == 4,
              "InvSlot layout");
static_assert(sizeof(Inv) == 212 && offsetof(Inv, held) == 210, "Inv layout");

// All slots empty, nothing in hand.
void inv_clear(Inv *inv);
// Total units of the item over all slots.
int inv_count(const Inv *inv, int item);
// Most units one slot holds (0, or an invalid item number, gives 1).
int inv_stack(const Content *c, int item);
// Carry kind slot 0-4 requires (1, 2, 2, 3, 3); 0 for every other index.
int inv_slot_carry(int slot);
// Whether the item may lie in the slot.
bool inv_fits(const Content *c, int slot, int item);
// How many more units of the item the inventory can take.
int inv_room(const Content *c, const Inv *inv, int item);
// Adds up to n units: tops up partial slots, then fills empty equipment
// slots of the item's carry kind, then empty pack slots. Returns the units
// that did not fit.
int inv_add(const Content *c, Inv *inv, int item, int n);
// Removes up to n units from one slot; returns the units removed.
int inv_take_slot(Inv *inv, int slot, int n);
// Removes up to n units of the item, pack first (from its end), then the
// equipment, the slot in hand last. Returns the units removed.
int inv_take(Inv *inv, int item, int n);
// Refills the emptied equipment slot from the pack with the item that was
// there (for an axe: the pack's strongest axe). 1 when something moved.
int inv_refill(const Content *c, Inv *inv, int slot, int item);
// Moves, merges or swaps the contents of two slots. True when something
// moved.
bool inv_move(const Content *c, Inv *inv, int from, int to);
// Where a quick move would send the slot's contents, or -1.
int inv_auto_target(const Content *c, const Inv *inv, int slot);
// HAND_* for the item.
int inv_hand_kind(const Content *c, int item);
// Slot of the axe to chop with (the one in hand, else back slot 1, else 2),
// or -1.
int inv_axe_slot(const Content *c, const Inv *inv);
// Merges and orders the pack (slots 5-34). 1 when the pack changed.
int inv_sort(const Content *c, Inv *inv);
