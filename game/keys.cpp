// Key names, in bit order.
#include "game/keys.h"

#include <cstring>

namespace {
// Index i names bit 1u << i of the GK_ enum, so this order must match it: the digits 5-9 come
// after "esc" because their bits do.
const char *const NAMES[GK_COUNT] = {"w", "a",  "s", "d", "shift", "space", "lmb", "rmb", "e", "q", "i", "b",
                                     "c", "f", "1", "2", "3",     "4",     "z",   "g",   "r", "h", "esc",
                                     "5", "6", "7", "8", "9"};
}

const char *keys_name(int bit) { return bit >= 0 && bit < GK_COUNT ? NAMES[bit] : nullptr; }

// Compares exact length and bytes, so name needs no terminator and a prefix such as "sh" matches
// nothing.
uint32_t keys_bit(const char *name, int len) {
    for (int i = 0; i < GK_COUNT; i++)
        if ((int)strlen(NAMES[i]) == len && memcmp(NAMES[i], name, (size_t)len) == 0) return 1u << i;
    return 0;
}
