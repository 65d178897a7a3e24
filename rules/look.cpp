/*
 * Rolls villager appearances from fixed colour and style tables, and fills the fixed look of the
 * local player's figure. look_random zeroes the record and then makes its draws in an order set by
 * sex and kind, so the same generator state and kind always give the same record and leave the
 * generator in the same state. Each table pick is one rng_int draw with the table's length. Fields
 * a branch does not set stay zero.
 */
#include "rules/look.h"

#include <cstring>

// Changing the order or length of any table changes what a given generator state rolls.
const uint32_t SKINS[6] = {0xe0a878, 0xd49a6a, 0xc08458, 0x9a6440, 0x744a30, 0xecb88c};
const uint32_t HAIRS[7] = {0x3b2a1d, 0x6b4a2f, 0x8a5a32, 0xb07a40, 0x2a2420, 0x8a8a8a, 0xc9bfae};
const uint32_t BOOTS[4] = {0x6b4a2f, 0x5a3d26, 0x4a3426, 0x7a5638};
const uint32_t BELTS[3] = {0x3e2c1e, 0x5a3a22, 0x2a2420};
const uint32_t BLOUSES[3] = {0xe2d6b8, 0xd6c8a6, 0xc9b896};
const uint32_t DRESSES[6] = {0x6a3b3c, 0x3d4f6a, 0x5a6a3a, 0x7a4a5a, 0x8a5a3a, 0x4f5f6a};
const uint32_t APRONS[3] = {0xe6dcc4, 0xd8cbb0, 0xc9b896};
const uint32_t SCARFS[6] = {0xa8483a, 0xc9a24a, 0x4f6a8a, 0xe2d6b8, 0x5a7a4a, 0x7a4a5a};
const uint32_t SHIRTS[9] = {0xd9c9a0, 0xcbb88e, 0xb9a27a, 0x8a6a4a, 0x6f7d5a,
                            0x7a5a5a, 0x5f6f80, 0xa0523d, 0x9a8a6a};
const uint32_t PANTS[5] = {0x4f3f2a, 0x5a4a35, 0x3e3a33, 0x6a5a42, 0x45392b};
const uint32_t VESTS[5] = {0x6e4a2e, 0x5a3d26, 0x4a3a2e, 0x7a5a3a, 0x3e4a3a};
const uint32_t CAPS[4] = {0x7a3a32, 0x3d4f6a, 0x5a6a3a, 0x6b4a2f};
const uint32_t HOODS[3] = {0x5a4a3a, 0x4a5a4a, 0x6a5040};
const uint32_t CLOAKS[6] = {0x4e3a2e, 0x3f4a35, 0x4a4844, 0x5a3a30, 0x3a3f4a, 0x5b4a36};
const uint32_t COATS[4] = {0x5b4436, 0x4a3c30, 0x55503e, 0x604838};
const uint32_t PALE[4] = {0xa88c68, 0x9a8f72, 0xb09676, 0x8f8670};

namespace {

// Hair styles and headwear by sex.
const uint8_t HS_MEN[4] = {0, 0, 1, 2};
const uint8_t HS_WOMEN[4] = {2, 3, 4, 3};
// Repeated entries weight the draw. Men get hair style 0 in 2 of 4 picks and no headwear in 2 of
// 5, while women get no headwear or a kerchief (4), each in half the picks.
const uint8_t HT_MEN[5] = {0, 0, 1, 2, 3};
const uint8_t HT_WOMEN[4] = {0, 0, 4, 4};

template <typename T, int N>
T pick(Rng *rng, const T (&table)[N]) {
    return table[rng_int(rng, N)];
}

}  // namespace

void look_random(Look *look, Rng *rng, int kind) {
    // Zeroing first clears the padding and every field the chosen branch leaves alone.
    memset(look, 0, sizeof *look);
    // The apron man makes no sex draw, so his sequence starts one draw later than the other
    // kinds'.
    look->female = kind == LOOK_APRON_MAN ? 0 : rng_chance(rng, 0.45f);
    look->skin = pick(rng, SKINS);
    look->hair = pick(rng, HAIRS);
    look->boots = pick(rng, BOOTS);
    look->leather = pick(rng, BELTS);
    // Long sleeves are given unless the 0.6 chance hits.
    look->sleeves = !rng_chance(rng, 0.6f);
    if (look->female) {
        // Women are scaled 0.86-0.93 and men 0.93-1.0.
        look->height = rng_range(rng, 0.86f, 0.93f);
        look->tunic = pick(rng, BLOUSES);
        look->dress = pick(rng, DRESSES);
        look->legs = 0x5a4a3a;
        look->hair_style = pick(rng, HS_WOMEN);
        look->apron = rng_chance(rng, 0.4f);
        look->apron_col = pick(rng, APRONS);
        // A woman with an axe gets a fixed hat in place of the headwear draw, though her kerchief
        // is still drawn.
        if (kind == LOOK_AXEMAN) {
            look->headwear = LOOK_HW_HAT;
            look->kerchief = pick(rng, SCARFS);
            look->tool = 1;
        } else {
            look->headwear = pick(rng, HT_WOMEN);
            look->kerchief = pick(rng, SCARFS);
        }
        return;
    }
    look->height = rng_range(rng, 0.93f, 1.0f);
    look->tunic = pick(rng, SHIRTS);
    look->trousers = pick(rng, PANTS);
    look->hair_style = pick(rng, HS_MEN);
    look->beard = rng_chance(rng, 0.55f);
    look->vest = rng_chance(rng, 0.5f);
    look->robe_col = pick(rng, VESTS);
    look->apron_col = 0xe2d6b8;
    look->apron = kind == LOOK_APRON_MAN;
    // A man with an axe gets a fixed hat in place of the headwear draw, then cap and hood draws,
    // and he skips the robe roll.
    if (kind == LOOK_AXEMAN) {
        look->headwear = LOOK_HW_HAT;
        look->cap = pick(rng, CAPS);
        look->cloak = pick(rng, HOODS);
        look->tool = 1;
        return;
    }
    // Headwear, cap and cloak are drawn even when the robe branch below overrides them, so those
    // draws always come before the robe roll.
    look->headwear = pick(rng, HT_MEN);
    look->cap = pick(rng, CAPS);
    look->cloak = pick(rng, HOODS);
    // The robe chance is drawn only for ordinary villagers; for the apron man the && skips the
    // draw.
    if (kind == LOOK_VILLAGER && rng_chance(rng, 0.35f)) {
        look->robe = 1;
        look->cloak = pick(rng, CLOAKS);
        look->robe_col = pick(rng, COATS);
        look->trousers = 0x3e2e24;
        look->tunic = pick(rng, PALE);
        look->sleeves = 1;
        look->headwear = LOOK_HW_NONE;
        look->boots = 0x5e4230;
        look->leather = 0x5a3a22;
        look->vest = 0;
        look->apron = 0;
    }
}

// No generator is used: every field is fixed, and tool 2 marks this as the player's own figure.
void look_player(Look *look) {
    memset(look, 0, sizeof *look);
    look->hair_style = 0;
    look->beard = 1;
    look->sleeves = 1;
    look->headwear = LOOK_HW_NONE;
    look->tool = 2;
    look->robe = 1;
    look->height = 0.97f;
    look->skin = 0xd9a07a;
    look->hair = 0x3a2a20;
    look->boots = 0x5e4230;
    look->leather = 0x5a3a22;
    look->tunic = 0xa88c68;
    look->trousers = 0x3e2e24;
    look->robe_col = 0x5b4436;
    look->cloak = 0x4e3a2e;
}
