// Villager looks: one small appearance record rolled from a generator state.
// The server rolls it once and sends it; every client builds the same figure
// from it, so the order and number of draws is part of the protocol.
#pragma once
#include <cstddef>
#include <cstdint>

#include "rules/rng.h"

// Colours are packed 0xRRGGBB.
struct Look {
    uint8_t female;
    uint8_t hair_style;  // 0-4
    uint8_t beard;
    uint8_t sleeves;     // long sleeves with a wrist cuff
    uint8_t headwear;    // LOOK_HW_*
    uint8_t tool;        // 1: carries an axe; 2: the local player's figure
    uint8_t vest;        // open-fronted vest in the robe colour
    uint8_t apron;
    uint8_t robe;        // robed man
    float height;        // size factor
    uint32_t skin, hair, boots, leather, tunic, trousers, dress, legs, robe_col, apron_col, kerchief, cap, cloak;
};

static_assert(sizeof(Look) == 68, "Look layout");
static_assert(offsetof(Look, hair_style) == 1 && offsetof(Look, headwear) == 4 && offsetof(Look, tool) == 5 &&
                  offsetof(Look, robe) == 8 && offsetof(Look, height) == 12 && offsetof(Look, skin) == 16 &&
                  offsetof(Look, tunic) == 32 && offsetof(Look, dress) == 40 && offsetof(Look, robe_col) == 48 &&
                  offsetof(Look, apron_col) == 52 && offsetof(Look, kerchief) == 56 && offsetof(Look, cap) == 60 &&
                  offsetof(Look, cloak) == 64,
              "Look layout");

enum { LOOK_HW_NONE = 0, LOOK_HW_HAT = 1, LOOK_HW_CAP = 2, LOOK_HW_HOOD = 3, LOOK_HW_KERCHIEF = 4 };

// Kinds of look_random.
enum { LOOK_VILLAGER = 0, LOOK_AXEMAN = 1, LOOK_APRON_MAN = 2 };

// Palettes, each picked with rng_int of its length.
extern const uint32_t SKINS[6], HAIRS[7], BOOTS[4], BELTS[3], BLOUSES[3], DRESSES[6], APRONS[3], SCARFS[6],
    SHIRTS[9], PANTS[5], VESTS[5], CAPS[4], HOODS[3], CLOAKS[6], COATS[4], PALE[4];

// Rolls a look: kind 0 an ordinary villager, 1 a villager with an axe, 2 a
// man who always wears an apron. Draws from *rng in a fixed order.
void look_random(Look *look, Rng *rng, int kind);
// The fixed look of the local player's figure.
void look_player(Look *look);
