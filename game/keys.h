// The game's keys as the help panel names them, as bits of one held-key
// mask: the live input and a recorded script both come down to this mask
// and the mouse motion of each fixed step.
#pragma once
#include <cstdint>

enum {
    GK_W = 1u << 0,
    GK_A = 1u << 1,
    GK_S = 1u << 2,
    GK_D = 1u << 3,
    GK_SHIFT = 1u << 4,
    GK_SPACE = 1u << 5,
    GK_LMB = 1u << 6,
    GK_RMB = 1u << 7,
    GK_E = 1u << 8,
    GK_Q = 1u << 9,
    GK_I = 1u << 10,
    GK_B = 1u << 11,
    GK_C = 1u << 12,
    GK_F = 1u << 13,
    GK_1 = 1u << 14,
    GK_2 = 1u << 15,
    GK_3 = 1u << 16,
    GK_4 = 1u << 17,
    GK_Z = 1u << 18,
    GK_G = 1u << 19,
    GK_R = 1u << 20,
    GK_H = 1u << 21,
    GK_ESC = 1u << 22,
    // Further digits: with the crafting list open, 1-9 pick a recipe.
    GK_5 = 1u << 23,
    GK_6 = 1u << 24,
    GK_7 = 1u << 25,
    GK_8 = 1u << 26,
    GK_9 = 1u << 27,
    GK_COUNT = 28,
};

// The name of bit i ("w", "shift", "lmb", ...), null beyond GK_COUNT.
const char *keys_name(int bit);
// The bit of a name (case as written above), 0 when unknown.
uint32_t keys_bit(const char *name, int len);
