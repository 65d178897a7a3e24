// Inventory and goal lines. Names come from the catalogue, so a line reads
// the same whatever numbers the server gave its items.
#include "game/trace.h"

#include <cstring>

#include "client/cworld.h"
#include "game/goals.h"

namespace {

// A copy of the inventory at the last printed line. It is compared byte for byte, so a change in
// wear alone also prints a line.
Inv g_last;
uint8_t g_last_goals;
bool g_printed;

void totals(FILE *out) {
    fprintf(out, "held %d", (int)W.inv.held);
    // Bounded by both the catalogue's count and the table size. Items with a zero total are left
    // out.
    int n = W.content.n_items < CONTENT_MAX_ITEMS ? W.content.n_items : CONTENT_MAX_ITEMS;
    for (int i = 0; i < n; i++) {
        int c = inv_count(&W.inv, i);
        if (c) fprintf(out, " %s=%d", W.content.items[i].name, c);
    }
    fputc('\n', out);
}

}  // namespace

void trace_reset(void) {
    memset(&g_last, 0, sizeof g_last);
    g_last_goals = 0;
    g_printed = false;
}

void trace_check(FILE *out, int32_t step) {
    if (!W.welcomed) return;
    // The first check after trace_reset always prints, since g_printed is false.
    if (g_printed && memcmp(&g_last, &W.inv, sizeof g_last) == 0 && g_last_goals == goals_bits()) return;
    g_last = W.inv;
    g_last_goals = goals_bits();
    g_printed = true;
    fprintf(out, "step %d goals %02x ", (int)step, (unsigned)g_last_goals);
    totals(out);
}

void trace_final(FILE *out) {
    fputs("inventory: ", out);
    totals(out);
    fputs("slots:", out);
    for (int s = 0; s < INV_SLOTS; s++) {
        const InvSlot *is = &W.inv.slot[s];
        // Empty slots are skipped. Unlike the totals, the item is printed as its number, not its
        // name.
        if (is->count) fprintf(out, " %d:%u*%u/%u", s, (unsigned)is->item, (unsigned)is->count, (unsigned)is->wear);
    }
    fputc('\n', out);
    fprintf(out, "goals: %02x\n", (unsigned)goals_bits());
}
