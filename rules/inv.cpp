/*
 * Keeps the inventory rules over a fixed array of 35 slots: slots 0-4 are equipment, each taking
 * only the carry kind inv_slot_carry gives it, and slots 5-34 are the pack, which takes any
 * carriable item. The helpers below fix what counts as empty (item INV_EMPTY or count 0), which
 * item numbers the catalogue knows, and how many units stack, and every public operation is built
 * from them. Operations that empty, move or replace the contents of the slot in hand set held to
 * -1. An emptied slot is always rewritten in the canonical form set_empty writes.
 */
#include "rules/inv.h"

#include <cstring>

namespace {

bool slot_ok(int slot) { return slot >= 0 && slot < INV_SLOTS; }

// Either marker makes a slot empty, so a slot arriving with a real item and count 0 is treated as
// free.
bool is_empty(const InvSlot *s) { return s->item == INV_EMPTY || s->count == 0; }

// All three fields are rewritten, so two empty slots compare equal in same_slot and copy as
// identical bytes.
void set_empty(InvSlot *s) {
    s->item = INV_EMPTY;
    s->count = 0;
    s->wear = 0;
}

// The catalogue's count is clamped to 0..CONTENT_MAX_ITEMS, so a bad count in a received catalogue
// cannot index past items.
int n_items(const Content *c) {
    return c->n_items < 0 ? 0 : c->n_items > CONTENT_MAX_ITEMS ? CONTENT_MAX_ITEMS : c->n_items;
}

bool valid_item(const Content *c, int item) { return item >= 0 && item < n_items(c); }

bool carriable(const Content *c, int item) { return valid_item(c, item) && !c->items[item].not_carried; }

bool is_axe(const Content *c, int item) { return valid_item(c, item) && content_axe_of_item(c, item) >= 0; }

// The slot in hand, or -1 when `held` names no slot.
int held_slot(const Inv *inv) { return slot_ok(inv->held) ? inv->held : -1; }

bool holds(const InvSlot *s, int item) { return !is_empty(s) && s->item == item; }

// Overwrites the slot whole. An axe starts at its catalogue wear and any other item at 0. Callers
// pass units no larger than the item's stack.
void put(const Content *c, InvSlot *s, int item, int units) {
    s->item = (uint8_t)item;
    s->count = (uint16_t)units;
    int axe = content_axe_of_item(c, item);
    s->wear = axe >= 0 ? c->axes[axe].wear : 0;
}

int min_int(int a, int b) { return a < b ? a : b; }

bool same_slot(const InvSlot *a, const InvSlot *b) {
    return a->item == b->item && a->count == b->count && a->wear == b->wear;
}

// Sort order of the pack: item ascending, then wear and count descending.
bool sorts_before(const InvSlot *a, const InvSlot *b) {
    // Example: two slots of the same item with wear 80 and 50 sort as 80 first; at equal wear the
    // larger count comes first.
    if (a->item != b->item) return a->item < b->item;
    if (a->wear != b->wear) return a->wear > b->wear;
    return a->count > b->count;
}

}  // namespace

void inv_clear(Inv *inv) {
    memset(inv, 0, sizeof *inv);  // padding bytes zero too: the record is sent as a block
    for (int i = 0; i < INV_SLOTS; i++) set_empty(&inv->slot[i]);
    inv->held = -1;
}

int inv_count(const Inv *inv, int item) {
    // Negative numbers and the empty marker give 0. Slots of the item with count 0 add nothing.
    if (item < 0 || item >= INV_EMPTY) return 0;
    int total = 0;
    for (int i = 0; i < INV_SLOTS; i++)
        total += inv->slot[i].item == item ? inv->slot[i].count : 0;
    return total;
}

int inv_stack(const Content *c, int item) {
    // Both an unknown item and a stack of 0 give 1, so every slot can always take at least one
    // unit.
    if (!valid_item(c, item)) return 1;
    int s = c->items[item].stack;
    return s ? s : 1;
}

int inv_slot_carry(int slot) {
    // Slot 0 is armour, slots 1-2 back and 3-4 belt; every other index is a pack slot.
    static const int CARRY[INV_EQUIP] = {CARRY_ARMOUR, CARRY_BACK, CARRY_BACK, CARRY_BELT, CARRY_BELT};
    return slot >= 0 && slot < INV_EQUIP ? CARRY[slot] : CARRY_PACK;
}

bool inv_fits(const Content *c, int slot, int item) {
    if (!slot_ok(slot) || !carriable(c, item)) return false;
    if (slot >= INV_PACK_FIRST) return true;
    return c->items[item].carry == inv_slot_carry(slot);
}

// Counts exactly the slots inv_add fills, so adding up to this many units always leaves none over.
// Example: stack 10, one slot holding 7 and two empty pack slots give 3 + 10 + 10 = 23.
int inv_room(const Content *c, const Inv *inv, int item) {
    if (!carriable(c, item)) return 0;
    const int s = inv_stack(c, item);
    const int carry = c->items[item].carry;
    int room = 0;
    for (int i = 0; i < INV_SLOTS; i++) {
        const InvSlot *sl = &inv->slot[i];
        if (holds(sl, item)) {
            // An overfull slot (possible only in a record from elsewhere)
            // takes nothing, and does not eat the room of other slots.
            if (sl->count < s) room += s - sl->count;
        } else if (is_empty(sl) && (i >= INV_PACK_FIRST || inv_slot_carry(i) == carry)) {
            room += s;
        }
    }
    return room;
}

// An item that cannot be carried is returned whole. Example: stack 10, n = 25, one slot holding 8
// and both belt slots empty for a belt item: 2 top up, 10 go to slot 3, 10 to slot 4, and the last
// 3 to the first empty pack slot.
int inv_add(const Content *c, Inv *inv, int item, int n) {
    if (n <= 0) return 0;
    if (!carriable(c, item)) return n;
    const int s = inv_stack(c, item);
    const int carry = c->items[item].carry;
    // Top up what is already there.
    for (int i = 0; i < INV_SLOTS && n > 0; i++) {
        InvSlot *sl = &inv->slot[i];
        if (holds(sl, item) && sl->count < s) {
            int m = min_int(n, s - sl->count);
            sl->count = (uint16_t)(sl->count + m);
            n -= m;
        }
    }
    // Its own equipment slots before the pack.
    for (int i = 0; i < INV_EQUIP && n > 0; i++) {
        InvSlot *sl = &inv->slot[i];
        if (is_empty(sl) && inv_slot_carry(i) == carry) {
            int m = min_int(n, s);
            put(c, sl, item, m);
            n -= m;
        }
    }
    for (int i = INV_PACK_FIRST; i < INV_SLOTS && n > 0; i++) {
        InvSlot *sl = &inv->slot[i];
        if (is_empty(sl)) {
            int m = min_int(n, s);
            put(c, sl, item, m);
            n -= m;
        }
    }
    return n;
}

int inv_take_slot(Inv *inv, int slot, int n) {
    if (!slot_ok(slot) || n <= 0) return 0;
    InvSlot *sl = &inv->slot[slot];
    if (is_empty(sl)) return 0;
    // A partial removal keeps the slot and the hand. Removing the whole count empties the slot
    // and, if it was in hand, releases it.
    if (n < sl->count) {
        sl->count = (uint16_t)(sl->count - n);
        return n;
    }
    int removed = sl->count;
    set_empty(sl);
    if (inv->held == slot) inv->held = -1;
    return removed;
}

int inv_take(Inv *inv, int item, int n) {
    if (n <= 0 || item < 0 || item >= INV_EMPTY) return 0;
    const int h = held_slot(inv);
    int removed = 0;
    // Pack from its end, then the equipment, then the slot in hand.
    for (int pass = 0; pass < 3 && removed < n; pass++) {
        for (int i = INV_SLOTS - 1; i >= 0 && removed < n; i--) {
            bool in_pass = pass == 0   ? i >= INV_PACK_FIRST && i != h
                           : pass == 1 ? i < INV_PACK_FIRST && i != h
                                       : i == h;
            if (!in_pass || !holds(&inv->slot[i], item)) continue;
            removed += inv_take_slot(inv, i, n - removed);
        }
    }
    return removed;
}

int inv_refill(const Content *c, Inv *inv, int slot, int item) {
    // Only an empty equipment slot is refilled; anything else returns 0 without a scan.
    if (slot < 0 || slot >= INV_EQUIP || !is_empty(&inv->slot[slot])) return 0;
    const bool want_axe = is_axe(c, item);
    int best = -1;
    float best_power = 0.0f;
    for (int i = INV_PACK_FIRST; i < INV_SLOTS; i++) {
        const InvSlot *sl = &inv->slot[i];
        // inv_fits checks against the target slot, so only pack items of that slot's carry kind
        // are candidates.
        if (is_empty(sl) || !inv_fits(c, slot, sl->item)) continue;
        if (!want_axe) {
            // For an item other than an axe, the lowest pack slot holding that same item wins.
            if (sl->item == item) {
                best = i;
                break;
            }
            continue;
        }
        int axe = content_axe_of_item(c, sl->item);
        if (axe < 0) continue;
        float power = c->axes[axe].power;
        // Any axe counts, whatever its item number. Only a strictly greater power replaces the
        // choice, so ties keep the lowest slot; the best < 0 test accepts a first axe of any
        // power.
        if (best < 0 || power > best_power) {
            best = i;
            best_power = power;
        }
    }
    if (best < 0) return 0;
    // The whole slot moves, count and wear included.
    inv->slot[slot] = inv->slot[best];
    set_empty(&inv->slot[best]);
    if (inv->held == best) inv->held = -1;  // what was in hand left that slot
    return 1;
}

bool inv_move(const Content *c, Inv *inv, int from, int to) {
    if (!slot_ok(from) || !slot_ok(to) || from == to) return false;
    InvSlot *a = &inv->slot[from];
    InvSlot *b = &inv->slot[to];
    if (is_empty(a) || !carriable(c, a->item)) return false;
    // Only an equipment target checks the carry kind; the pack accepts any carriable item.
    if (to < INV_EQUIP && c->items[a->item].carry != inv_slot_carry(to)) return false;
    const int s = inv_stack(c, a->item);
    // Merging needs the same item and a stack above 1, so two units of a non-stacking item, such
    // as axes of different wear, swap instead. Example: stack 10, target 7, source 5: 3 move and
    // the source keeps 2.
    if (holds(b, a->item) && s > 1) {
        int m = min_int(s - b->count, a->count);
        // A full or overfull target takes nothing, and the call reports no move.
        if (m <= 0) return false;
        b->count = (uint16_t)(b->count + m);
        a->count = (uint16_t)(a->count - m);
        if (a->count == 0) set_empty(a);
    } else {
        // In a swap the target's contents land in `from`, so they must suit it when `from` is an
        // equipment slot.
        if (!is_empty(b)) {
            if (!carriable(c, b->item)) return false;
            if (from < INV_EQUIP && c->items[b->item].carry != inv_slot_carry(from)) return false;
        }
        InvSlot t = *a;
        *a = *b;
        *b = t;
        if (is_empty(a)) set_empty(a);  // an empty slot stays in its canonical form
    }
    // Any move touching the slot in hand releases it, merges included.
    if (inv->held == from || inv->held == to) inv->held = -1;
    return true;
}

int inv_auto_target(const Content *c, const Inv *inv, int slot) {
    if (!slot_ok(slot)) return -1;
    const InvSlot *sl = &inv->slot[slot];
    if (is_empty(sl)) return -1;
    const int s = inv_stack(c, sl->item);
    // From equipment: the first pack slot of the same item that can take the whole count, else the
    // first empty pack slot. For a stack of 1 the sum is at least 2, so such items always go to an
    // empty slot.
    if (slot < INV_EQUIP) {
        for (int i = INV_PACK_FIRST; i < INV_SLOTS; i++)
            if (holds(&inv->slot[i], sl->item) && s >= inv->slot[i].count + sl->count) return i;
        for (int i = INV_PACK_FIRST; i < INV_SLOTS; i++)
            if (is_empty(&inv->slot[i])) return i;
        return -1;
    }
    if (!carriable(c, sl->item)) return -1;
    // Whether equipment slot e is empty or holds this item with room.
    auto open = [&](int e) {
        const InvSlot *q = &inv->slot[e];
        return is_empty(q) || (q->item == sl->item && q->count < s);
    };
    // Armour always goes to slot 0, occupied or not, so a move there swaps. A back item takes slot
    // 1 when it is open, else slot 2 when it is open, else slot 1. A belt item takes slot 3 or 4
    // when open, else slot 3. Any other carry kind has no target.
    switch (c->items[sl->item].carry) {
    case CARRY_ARMOUR:
        return 0;
    case CARRY_BACK:
        if (open(1)) return 1;
        if (is_empty(&inv->slot[2])) return 2;
        if (inv->slot[2].item == sl->item) return inv->slot[2].count < s ? 2 : 1;
        return 1;
    case CARRY_BELT:
        if (open(3)) return 3;
        if (open(4)) return 4;
        return 3;
    default:
        return -1;
    }
}

// The axe test comes first, so an axe whose item number is also one of the named ids counts as
// HAND_AXE.
int inv_hand_kind(const Content *c, int item) {
    if (!valid_item(c, item)) return HAND_NONE;
    if (is_axe(c, item)) return HAND_AXE;
    if (item == c->ids.spear) return HAND_SPEAR;
    if (item == c->ids.bow) return HAND_BOW;
    if (item == c->ids.torch) return HAND_TORCH;
    return HAND_NONE;
}

int inv_axe_slot(const Content *c, const Inv *inv) {
    const int h = held_slot(inv);
    // The slot in hand wins even when it is a pack slot; after it only back slots 1 and 2 are
    // searched.
    if (h >= 0 && !is_empty(&inv->slot[h]) && is_axe(c, inv->slot[h].item)) return h;
    for (int i = 1; i <= 2; i++)
        if (!is_empty(&inv->slot[i]) && is_axe(c, inv->slot[i].item)) return i;
    return -1;
}

// Builds the new pack in list: each stacking item tops up the earlier entries of the same item in
// list order, and only its remainder becomes a new entry. Items with a stack below 2 and unknown
// items are kept as they are.
int inv_sort(const Content *c, Inv *inv) {
    enum { PACK = INV_SLOTS - INV_PACK_FIRST };
    InvSlot list[PACK];
    int n = 0;
    for (int i = INV_PACK_FIRST; i < INV_SLOTS; i++) {
        InvSlot sl = inv->slot[i];
        if (is_empty(&sl)) continue;
        const bool stackable = valid_item(c, sl.item) && inv_stack(c, sl.item) >= 2;
        bool seen = false;
        for (int k = 0; k < n && !seen; k++) seen = list[k].item == sl.item;
        if (stackable && seen) {
            const int s = inv_stack(c, sl.item);
            // Example: stack 10, an earlier entry of 6 and this slot of 7: the entry is topped up
            // to 10 and this slot keeps 3, which becomes its own entry.
            for (int k = 0; k < n && sl.count > 0; k++) {
                if (list[k].item != sl.item || list[k].count >= s) continue;
                int m = min_int(sl.count, s - list[k].count);
                list[k].count = (uint16_t)(list[k].count + m);
                sl.count = (uint16_t)(sl.count - m);
            }
            if (sl.count == 0) continue;
        }
        list[n++] = sl;  // each pack slot adds at most one entry
    }
    // Stable insertion sort.
    for (int i = 1; i < n; i++) {
        InvSlot v = list[i];
        int k = i - 1;
        // A strict comparison lets equal entries keep their collection order.
        while (k >= 0 && sorts_before(&v, &list[k])) {
            list[k + 1] = list[k];
            k--;
        }
        list[k + 1] = v;
    }
    for (int k = n; k < PACK; k++) set_empty(&list[k]);

    bool changed = false;
    // When the result equals the pack slot by slot, nothing is written and held is untouched.
    for (int k = 0; k < PACK && !changed; k++) changed = !same_slot(&list[k], &inv->slot[INV_PACK_FIRST + k]);
    if (!changed) return 0;
    // A pack slot in hand now holds something else: nothing is in hand.
    const int h = held_slot(inv);
    // An item in hand in a pack slot whose contents end up unchanged stays in hand; a slot in hand
    // among the equipment is not affected.
    if (h >= INV_PACK_FIRST && !same_slot(&list[h - INV_PACK_FIRST], &inv->slot[h])) inv->held = -1;
    for (int k = 0; k < PACK; k++) inv->slot[INV_PACK_FIRST + k] = list[k];
    return 1;
}
