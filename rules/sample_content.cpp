/*
 * Builds a fixed example Content catalogue from constant tables: SVG icon strings, an ItemSpec
 * table of 26 items, a RecipeSpec table of 13 recipes, and inline tables for axes, structures,
 * gatherables and rules. sample_content zeroes the output, copies each table in order into the
 * matching Content array and sets the count beside it. Items are referred to by their index in
 * ITEMS through the I_ enum, and bonus places by their index in the structure table through S_, so
 * both enums must keep their tables' order. The ids block is filled with 0xFF bytes and left for
 * content_resolve.
 */
#include "rules/sample_content.h"

#include <cstring>

namespace {

// Icons: 32 x 32 user units, y down; groups carry the paint, shapes are
// self-closing so no closing tag ends a group early.
const char ICON_STICK[] =
    "<svg><g fill=\"none\" stroke=\"#7a5230\" stroke-width=\"3\" stroke-linecap=\"round\">"
    "<path d=\"M5 27 L27 5\"/><path d=\"M15 17 L23 16\"/><path d=\"M11 21 L9 14\"/></g>"
    "<g fill=\"none\" stroke=\"#a67c52\" stroke-width=\"1\"><path d=\"M7 24 L25 6\"/></g></svg>";

// The outline is one closed quadratic path; the lighter ellipse group comes later, so it paints
// over the outline as a highlight, rotated -20 degrees about its own centre (13, 14).
const char ICON_STONE[] =
    "<svg><g fill=\"#8c8a84\" stroke=\"#55534d\" stroke-width=\"1.5\">"
    "<path d=\"M4 22 Q3 12 13 9 Q24 6 28 15 Q30 25 18 26 Q7 28 4 22 Z\"/></g>"
    "<g fill=\"#b5b3ac\"><ellipse cx=\"13\" cy=\"14\" rx=\"5\" ry=\"2.5\" transform=\"rotate(-20 13 14)\"/></g></svg>";

// The stem is stroked first, then the four leaves and the tip are filled on top of it, so they
// hide the stem where they overlap.
const char ICON_HEMP[] =
    "<svg><g fill=\"none\" stroke=\"#4f7a2e\" stroke-width=\"2\" stroke-linecap=\"round\">"
    "<path d=\"M16 30 L16 4\"/></g><g fill=\"#6a9c3a\" stroke=\"#3f6624\" stroke-width=\"0.8\">"
    "<path d=\"M16 10 Q8 8 4 12 Q10 14 16 12 Z\"/><path d=\"M16 10 Q24 8 28 12 Q22 14 16 12 Z\"/>"
    "<path d=\"M16 18 Q9 15 5 20 Q11 22 16 20 Z\"/><path d=\"M16 18 Q23 15 27 20 Q21 22 16 20 Z\"/>"
    "<path d=\"M16 5 Q13 1 16 0 Q19 1 16 5 Z\"/></g></svg>";

// The same two circles are drawn twice: first a wide solid stroke, then a thin dashed stroke over
// it. The last open path is the loose end trailing off the outer ring.
const char ICON_TWINE[] =
    "<svg><g fill=\"none\" stroke=\"#c9a66b\" stroke-width=\"2.5\">"
    "<circle cx=\"16\" cy=\"16\" r=\"10\"/><circle cx=\"16\" cy=\"16\" r=\"6\"/></g>"
    "<g fill=\"none\" stroke=\"#8f6f3e\" stroke-width=\"1\" stroke-dasharray=\"2 2\">"
    "<circle cx=\"16\" cy=\"16\" r=\"10\"/><circle cx=\"16\" cy=\"16\" r=\"6\"/></g>"
    "<g fill=\"none\" stroke=\"#c9a66b\" stroke-width=\"2\" stroke-linecap=\"round\">"
    "<path d=\"M26 16 Q30 24 24 29\"/></g></svg>";

const char ICON_SHARP[] =
    "<svg><g fill=\"#4a4d52\" stroke=\"#25272a\" stroke-width=\"1\">"
    "<path d=\"M6 27 L12 8 L20 3 L27 10 L22 20 Z\"/></g>"
    "<g fill=\"#7d838a\"><path d=\"M12 8 L20 3 L18 12 Z\"/><path d=\"M18 12 L27 10 L22 20 Z\"/></g>"
    "<g fill=\"none\" stroke=\"#d8dde2\" stroke-width=\"0.8\"><path d=\"M20 3 L27 10\"/></g></svg>";

const char ICON_ROPE[] =
    "<svg><g fill=\"none\" stroke=\"#b08850\" stroke-width=\"3.5\">"
    "<circle cx=\"16\" cy=\"16\" r=\"11\"/><circle cx=\"16\" cy=\"16\" r=\"6\"/></g>"
    "<g fill=\"none\" stroke=\"#7a5a2c\" stroke-width=\"1.2\" stroke-dasharray=\"1.5 1.5\">"
    "<circle cx=\"16\" cy=\"16\" r=\"11\"/><circle cx=\"16\" cy=\"16\" r=\"6\"/></g>"
    "<g fill=\"#b08850\"><circle cx=\"16\" cy=\"16\" r=\"2\"/></g></svg>";

const char ICON_AXE[] =
    "<svg><g fill=\"none\" stroke=\"#7a5230\" stroke-width=\"3\" stroke-linecap=\"round\">"
    "<path d=\"M9 29 L20 6\"/></g>"
    "<g fill=\"#8c8a84\" stroke=\"#4a4843\" stroke-width=\"1\">"
    "<path d=\"M17 6 Q22 2 28 5 Q30 11 26 15 Q23 11 17 10 Z\"/></g>"
    "<g fill=\"none\" stroke=\"#c9a66b\" stroke-width=\"1.5\">"
    "<path d=\"M16 8 L21 11\"/><path d=\"M15 10 L20 13\"/></g></svg>";

// Two blade paths share one group: the large one reaches toward +x and the small spike toward -x.
// The pale edge line along the outer curve comes after them, so it stays visible.
const char ICON_HEAVY_AXE[] =
    "<svg><g fill=\"none\" stroke=\"#5e3d22\" stroke-width=\"3.5\" stroke-linecap=\"round\">"
    "<path d=\"M8 30 L19 4\"/></g>"
    "<g fill=\"#5f5d58\" stroke=\"#2e2c29\" stroke-width=\"1\">"
    "<path d=\"M15 5 Q21 0 30 3 Q32 12 27 19 Q22 12 14 11 Z\"/>"
    "<path d=\"M15 6 Q10 4 6 7 Q8 11 14 10 Z\"/></g>"
    "<g fill=\"none\" stroke=\"#9c9890\" stroke-width=\"1\"><path d=\"M30 4 Q31 12 27 18\"/></g>"
    "<g fill=\"none\" stroke=\"#8a6a3a\" stroke-width=\"1.6\"><path d=\"M14 9 L20 12\"/></g></svg>";

const char ICON_HAMMER[] =
    "<svg><g fill=\"none\" stroke=\"#7a5230\" stroke-width=\"3\" stroke-linecap=\"round\">"
    "<path d=\"M16 29 L16 12\"/></g>"
    "<g fill=\"#8c8a84\" stroke=\"#4a4843\" stroke-width=\"1\">"
    "<rect x=\"6\" y=\"4\" width=\"20\" height=\"9\" rx=\"3\"/></g>"
    "<g fill=\"none\" stroke=\"#c9a66b\" stroke-width=\"1.5\"><path d=\"M13 14 L19 16\"/></g></svg>";

const char ICON_KNIFE[] =
    "<svg><g fill=\"#d3d6d9\" stroke=\"#6c7075\" stroke-width=\"1\">"
    "<path d=\"M14 18 L26 4 Q29 6 27 9 L18 21 Z\"/></g>"
    "<g fill=\"#6b4a2f\" stroke=\"#3e2c1e\" stroke-width=\"1\">"
    "<path d=\"M14 18 L18 21 L9 30 Q6 29 5 27 Z\"/></g></svg>";

const char ICON_SPEAR[] =
    "<svg><g fill=\"none\" stroke=\"#8a6a42\" stroke-width=\"2.2\" stroke-linecap=\"round\">"
    "<path d=\"M4 30 L22 10\"/></g>"
    "<g fill=\"#55575a\" stroke=\"#2a2b2d\" stroke-width=\"1\">"
    "<path d=\"M20 9 L30 2 L24 13 Z\"/></g>"
    "<g fill=\"none\" stroke=\"#c9a66b\" stroke-width=\"1.6\"><path d=\"M19 12 L22 15\"/></g></svg>";

const char ICON_BOW[] =
    "<svg><g fill=\"none\" stroke=\"#7a5230\" stroke-width=\"3\" stroke-linecap=\"round\">"
    "<path d=\"M9 3 Q30 16 9 29\"/></g>"
    "<g fill=\"none\" stroke=\"#e2d6b8\" stroke-width=\"1\"><path d=\"M9 3 L9 29\"/></g>"
    "<g fill=\"none\" stroke=\"#3e2c1e\" stroke-width=\"3.2\"><path d=\"M19 14 L19 18\"/></g></svg>";

const char ICON_ARROW[] =
    "<svg><g fill=\"none\" stroke=\"#a67c52\" stroke-width=\"1.8\"><path d=\"M6 26 L24 8\"/></g>"
    "<g fill=\"#55575a\"><path d=\"M22 6 L29 3 L26 10 Z\"/></g>"
    "<g fill=\"#e6dcc4\" stroke=\"#a8483a\" stroke-width=\"0.6\">"
    "<path d=\"M7 25 L3 24 L6 21 L10 22 Z\"/><path d=\"M7 25 L8 29 L11 26 L10 22 Z\"/></g></svg>";

const char ICON_MEAT[] =
    "<svg><g fill=\"#e2d6b8\" stroke=\"#9a8f72\" stroke-width=\"1\">"
    "<circle cx=\"25\" cy=\"25\" r=\"3\"/><circle cx=\"28\" cy=\"22\" r=\"2.5\"/></g>"
    "<g fill=\"none\" stroke=\"#e2d6b8\" stroke-width=\"3\"><path d=\"M18 18 L25 24\"/></g>"
    "<g fill=\"#c4545a\" stroke=\"#7a2a2e\" stroke-width=\"1.2\">"
    "<ellipse cx=\"13\" cy=\"13\" rx=\"10\" ry=\"8\" transform=\"rotate(40 13 13)\"/></g>"
    "<g fill=\"#eab0a8\"><ellipse cx=\"11\" cy=\"11\" rx=\"4\" ry=\"2.5\" transform=\"rotate(40 11 11)\"/></g></svg>";

// The bone knob and shaft groups are character for character those of ICON_MEAT. Only the meat
// fill and the three sear strokes drawn over it differ.
const char ICON_ROAST_MEAT[] =
    "<svg><g fill=\"#e2d6b8\" stroke=\"#9a8f72\" stroke-width=\"1\">"
    "<circle cx=\"25\" cy=\"25\" r=\"3\"/><circle cx=\"28\" cy=\"22\" r=\"2.5\"/></g>"
    "<g fill=\"none\" stroke=\"#e2d6b8\" stroke-width=\"3\"><path d=\"M18 18 L25 24\"/></g>"
    "<g fill=\"#8a4a22\" stroke=\"#4a2410\" stroke-width=\"1.2\">"
    "<ellipse cx=\"13\" cy=\"13\" rx=\"10\" ry=\"8\" transform=\"rotate(40 13 13)\"/></g>"
    "<g fill=\"none\" stroke=\"#5a2c12\" stroke-width=\"1.2\" stroke-linecap=\"round\">"
    "<path d=\"M8 12 L14 8\"/><path d=\"M10 16 L17 11\"/><path d=\"M13 19 L19 15\"/></g></svg>";

const char ICON_BOLETE[] =
    "<svg><g fill=\"#e6dcc4\" stroke=\"#9a8f72\" stroke-width=\"1\">"
    "<path d=\"M11 16 L21 16 Q24 28 18 29 L14 29 Q8 28 11 16 Z\"/></g>"
    "<g fill=\"#7a4a26\" stroke=\"#4a2c14\" stroke-width=\"1\">"
    "<path d=\"M3 17 Q4 4 16 4 Q28 4 29 17 Z\"/></g>"
    "<g fill=\"#a06a3a\"><ellipse cx=\"12\" cy=\"9\" rx=\"4\" ry=\"2\"/></g></svg>";

const char ICON_CHANTERELLE[] =
    "<svg><g fill=\"#e8a83a\" stroke=\"#a8661c\" stroke-width=\"1\">"
    "<path d=\"M4 9 Q16 14 28 9 Q27 16 19 18 L18 29 L14 29 L13 18 Q5 16 4 9 Z\"/></g>"
    "<g fill=\"none\" stroke=\"#c07a22\" stroke-width=\"0.8\">"
    "<path d=\"M8 12 L14 18\"/><path d=\"M16 13 L16 19\"/><path d=\"M24 12 L18 18\"/></g></svg>";

const char ICON_AMANITA[] =
    "<svg><g fill=\"#f2ede0\" stroke=\"#a8a08a\" stroke-width=\"1\">"
    "<path d=\"M13 16 L19 16 L20 29 L12 29 Z\"/><rect x=\"10\" y=\"20\" width=\"12\" height=\"2.5\" rx=\"1\"/></g>"
    "<g fill=\"#c8302a\" stroke=\"#7a1a16\" stroke-width=\"1\">"
    "<path d=\"M3 17 Q3 4 16 4 Q29 4 29 17 Z\"/></g>"
    "<g fill=\"#ffffff\"><circle cx=\"10\" cy=\"11\" r=\"1.6\"/><circle cx=\"17\" cy=\"8\" r=\"1.8\"/>"
    "<circle cx=\"23\" cy=\"12\" r=\"1.5\"/><circle cx=\"14\" cy=\"14\" r=\"1.2\"/></g></svg>";

const char ICON_ROAST[] =
    "<svg><g fill=\"none\" stroke=\"#a67c52\" stroke-width=\"1.8\" stroke-linecap=\"round\">"
    "<path d=\"M3 29 L29 3\"/></g>"
    "<g fill=\"#8a5a2a\" stroke=\"#4a2c14\" stroke-width=\"1\">"
    "<ellipse cx=\"10\" cy=\"22\" rx=\"5\" ry=\"3.5\" transform=\"rotate(-45 10 22)\"/>"
    "<ellipse cx=\"16\" cy=\"16\" rx=\"5\" ry=\"3.5\" transform=\"rotate(-45 16 16)\"/>"
    "<ellipse cx=\"22\" cy=\"10\" rx=\"5\" ry=\"3.5\" transform=\"rotate(-45 22 10)\"/></g>"
    "<g fill=\"#c98a4a\"><circle cx=\"15\" cy=\"15\" r=\"1.2\"/><circle cx=\"21\" cy=\"9\" r=\"1.2\"/></g></svg>";

const char ICON_WOOD[] =
    "<svg><g fill=\"#7a5230\" stroke=\"#4a3018\" stroke-width=\"1\">"
    "<rect x=\"3\" y=\"10\" width=\"22\" height=\"13\" rx=\"2\"/></g>"
    "<g fill=\"#d8b07a\" stroke=\"#7a5230\" stroke-width=\"1\">"
    "<ellipse cx=\"25\" cy=\"16.5\" rx=\"5\" ry=\"6.5\"/></g>"
    "<g fill=\"none\" stroke=\"#a67c52\" stroke-width=\"0.8\">"
    "<circle cx=\"25\" cy=\"16.5\" r=\"3\"/><path d=\"M5 14 L20 14\"/><path d=\"M7 19 L22 19\"/></g></svg>";

// The crossed logs come first, the orange flame over them, and the yellow core last, so each layer
// covers part of the one before.
const char ICON_CAMPFIRE[] =
    "<svg><g fill=\"none\" stroke=\"#6b4a2f\" stroke-width=\"3.5\" stroke-linecap=\"round\">"
    "<path d=\"M4 28 L28 22\"/><path d=\"M4 22 L28 28\"/></g>"
    "<g fill=\"#e8702a\" stroke=\"#b8401a\" stroke-width=\"1\">"
    "<path d=\"M16 2 Q26 12 22 20 Q19 25 16 25 Q9 25 9 18 Q9 12 14 9 Q13 14 16 15 Q15 8 16 2 Z\"/></g>"
    "<g fill=\"#f6c84a\"><path d=\"M16 12 Q21 18 18 22 Q16 24 14 22 Q12 18 16 12 Z\"/></g></svg>";

const char ICON_TENT[] =
    "<svg><g fill=\"#b89a6a\" stroke=\"#6b5436\" stroke-width=\"1.2\">"
    "<path d=\"M2 28 L16 5 L30 28 Z\"/></g>"
    "<g fill=\"#4a3a2a\"><path d=\"M12 28 L16 15 L20 28 Z\"/></g>"
    "<g fill=\"none\" stroke=\"#6b4a2f\" stroke-width=\"1.5\" stroke-linecap=\"round\">"
    "<path d=\"M16 5 L13 1\"/><path d=\"M16 5 L19 1\"/><path d=\"M1 29 L31 29\"/></g></svg>";

const char ICON_BENCH[] =
    "<svg><g fill=\"#a67c52\" stroke=\"#5a3d26\" stroke-width=\"1\">"
    "<rect x=\"2\" y=\"11\" width=\"28\" height=\"5\" rx=\"1\"/>"
    "<rect x=\"5\" y=\"16\" width=\"3\" height=\"12\" rx=\"0.5\"/>"
    "<rect x=\"24\" y=\"16\" width=\"3\" height=\"12\" rx=\"0.5\"/></g>"
    "<g fill=\"none\" stroke=\"#7a5230\" stroke-width=\"1.5\"><path d=\"M7 22 L25 22\"/></g>"
    "<g fill=\"none\" stroke=\"#c9a070\" stroke-width=\"0.8\"><path d=\"M4 13 L28 13\"/></g></svg>";

const char ICON_FIREWOOD[] =
    "<svg><g fill=\"#8a5a30\" stroke=\"#4a3018\" stroke-width=\"1\">"
    "<path d=\"M3 27 L24 27 L26 21 L5 21 Z\"/><path d=\"M6 20 L27 20 L29 14 L8 14 Z\"/>"
    "<path d=\"M9 13 L24 13 L26 7 L11 7 Z\"/></g>"
    "<g fill=\"#e0bb84\" stroke=\"#8a5a30\" stroke-width=\"0.8\">"
    "<path d=\"M24 27 L28 27 L30 21 L26 21 Z\"/><path d=\"M27 20 L31 20 L31 14 L29 14 Z\"/>"
    "<path d=\"M24 13 L28 13 L29 7 L26 7 Z\"/></g></svg>";

const char ICON_TORCH[] =
    "<svg><g fill=\"none\" stroke=\"#7a5230\" stroke-width=\"3\" stroke-linecap=\"round\">"
    "<path d=\"M12 30 L18 13\"/></g>"
    "<g fill=\"none\" stroke=\"#c9a66b\" stroke-width=\"3.5\"><path d=\"M17 13 L18.5 9.5\"/></g>"
    "<g fill=\"#e8702a\" stroke=\"#b8401a\" stroke-width=\"0.8\">"
    "<path d=\"M20 1 Q27 6 24 11 Q21 14 18 12 Q14 9 17 5 Q18 8 20 8 Q19 4 20 1 Z\"/></g>"
    "<g fill=\"#f6c84a\"><circle cx=\"20\" cy=\"9.5\" r=\"1.8\"/></g></svg>";

// The stitches are one path of ten separate two-unit M/L segments, leaving gaps between them. The
// dark belt band and then the buckle are drawn last, with the buckle on top of the band.
const char ICON_LEATHER_ARMOUR[] =
    "<svg><g fill=\"#8a5a32\" stroke=\"#4a2c14\" stroke-width=\"1.2\">"
    "<path d=\"M10 3 L13 3 Q16 7 19 3 L22 3 L29 8 L26 14 L24 13 L24 29 L8 29 L8 13 L6 14 L3 8 Z\"/></g>"
    "<g fill=\"none\" stroke=\"#c9a070\" stroke-width=\"0.8\">"  // stitches
    "<path d=\"M10 10 L10 12 M10 14 L10 16 M10 18 L10 20 M10 24 L10 26 M13 27 L15 27 M17 27 L19 27 "
    "M22 24 L22 26 M22 18 L22 20 M22 14 L22 16 M22 10 L22 12\"/></g>"
    "<g fill=\"#3e2c1e\"><rect x=\"8\" y=\"20\" width=\"16\" height=\"3\"/></g>"
    "<g fill=\"#c9a24a\"><rect x=\"14.5\" y=\"20\" width=\"3\" height=\"3\" rx=\"0.5\"/></g></svg>";

// One row per item, as copied into ItemDef: strings go into fixed-size fields and numbers are
// copied unchanged.
struct ItemSpec {
    // label_one is empty for Hemp, Twine, Raw meat, Roast meat, Firewood and Leather armour, whose
    // labels have no separate singular in this table.
    const char *name, *label, *label_one;
    // not_carried is 1 only for campfire, tent and bench, the three structure items. carry takes
    // one of the CARRY_ constants.
    uint8_t not_carried, carry;
    // Stacks here run from 1 to 20. Every tool, every structure item and the armour use 1.
    uint16_t stack;
    // Points at one of the SVG strings above.
    const char *icon;
};

// In the order of the well-known identifiers, so item k is ids entry k.
const ItemSpec ITEMS[] = {
    {"stick", "Sticks", "Stick", 0, CARRY_PACK, 20, ICON_STICK},
    {"stone", "Stones", "Stone", 0, CARRY_PACK, 20, ICON_STONE},
    {"hemp", "Hemp", "", 0, CARRY_PACK, 20, ICON_HEMP},
    {"twine", "Twine", "", 0, CARRY_PACK, 10, ICON_TWINE},
    {"sharp", "Sharp stones", "Sharp stone", 0, CARRY_PACK, 10, ICON_SHARP},
    {"rope", "Ropes", "Rope", 0, CARRY_PACK, 5, ICON_ROPE},
    {"axe", "Stone axes", "Stone axe", 0, CARRY_BACK, 1, ICON_AXE},
    {"heavyAxe", "Heavy axes", "Heavy axe", 0, CARRY_BACK, 1, ICON_HEAVY_AXE},
    {"hammer", "Stone hammers", "Stone hammer", 0, CARRY_BELT, 1, ICON_HAMMER},
    {"knife", "Knives", "Knife", 0, CARRY_BELT, 1, ICON_KNIFE},
    {"spear", "Spears", "Spear", 0, CARRY_BACK, 1, ICON_SPEAR},
    {"bow", "Bows", "Bow", 0, CARRY_BACK, 1, ICON_BOW},
    {"arrow", "Arrows", "Arrow", 0, CARRY_PACK, 20, ICON_ARROW},
    {"meat", "Raw meat", "", 0, CARRY_PACK, 5, ICON_MEAT},
    {"roastMeat", "Roast meat", "", 0, CARRY_PACK, 5, ICON_ROAST_MEAT},
    {"bolete", "Boletes", "Bolete", 0, CARRY_PACK, 10, ICON_BOLETE},
    {"chanterelle", "Chanterelles", "Chanterelle", 0, CARRY_PACK, 10, ICON_CHANTERELLE},
    {"amanita", "Fly agarics", "Fly agaric", 0, CARRY_PACK, 10, ICON_AMANITA},
    {"roast", "Roast mushrooms", "Roast mushroom", 0, CARRY_PACK, 5, ICON_ROAST},
    {"wood", "Logs", "Log", 0, CARRY_PACK, 10, ICON_WOOD},
    {"campfire", "Campfires", "Campfire", 1, CARRY_PACK, 1, ICON_CAMPFIRE},
    {"tent", "Tents", "Tent", 1, CARRY_PACK, 1, ICON_TENT},
    {"bench", "Workbenches", "Workbench", 1, CARRY_PACK, 1, ICON_BENCH},
    {"firewood", "Firewood", "", 0, CARRY_PACK, 10, ICON_FIREWOOD},
    {"torch", "Torches", "Torch", 0, CARRY_BELT, 5, ICON_TORCH},
    {"leatherArmour", "Leather armour", "", 0, CARRY_ARMOUR, 1, ICON_LEATHER_ARMOUR},
};

// Each enumerator must equal the position of its row in ITEMS, because recipes, axes and gathers
// store these numbers and sample_content copies ITEMS in order. For example, I_AXE is 6, the
// seventh row, "axe".
enum {
    I_STICK, I_STONE, I_HEMP, I_TWINE, I_SHARP, I_ROPE, I_AXE, I_HEAVY_AXE, I_HAMMER, I_KNIFE, I_SPEAR, I_BOW,
    I_ARROW, I_MEAT, I_ROAST_MEAT, I_BOLETE, I_CHANTERELLE, I_AMANITA, I_ROAST, I_WOOD, I_CAMPFIRE, I_TENT,
    I_BENCH, I_FIREWOOD, I_TORCH, I_LEATHER_ARMOUR,
};

// Structure indices, used as bonus places.
enum { S_CAMPFIRE, S_TENT, S_BENCH };

// A recipe row as copied into RecipeDef. The recipe makes out_n of item out, and only the first
// in_n entries of in count.
struct RecipeSpec {
    const char *name;
    uint8_t out, out_n;
    uint8_t in_n;
    RecipeIn in[4];
    // bonus_at is -1 for no place, otherwise an S_ index. bonus_speed and bonus_yield stay 0 where
    // a row leaves them unset: Roast mushrooms has a place but no bonus values.
    int8_t bonus_at;
    float bonus_speed, bonus_yield, time;
    // timed is -1 in every row except Firewood, which has 0. instant is 1 only for Campfire.
    int8_t timed;
    uint8_t instant;
};

// Inputs are (item index, count) pairs. Costs pass through intermediates: a Stone axe needs a
// stick, a sharp stone (2 stones) and a twine (3 hemp), so 3 hemp and 2 stones in raw terms.
const RecipeSpec RECIPES[] = {
    {"Twine", I_TWINE, 1, 1, {{I_HEMP, 3}}, -1, 0, 0, 2.0f, -1, 0},
    {"Sharp stone", I_SHARP, 1, 1, {{I_STONE, 2}}, -1, 0, 0, 1.5f, -1, 0},
    {"Stone axe", I_AXE, 1, 3, {{I_STICK, 1}, {I_SHARP, 1}, {I_TWINE, 1}}, -1, 0, 0, 4.0f, -1, 0},
    // Twisting rope goes twice as fast at the workbench.
    {"Rope", I_ROPE, 1, 1, {{I_TWINE, 3}}, S_BENCH, 2.0f, 0, 3.0f, -1, 0},
    {"Tent", I_TENT, 1, 2, {{I_STICK, 8}, {I_TWINE, 2}}, -1, 0, 0, 8.0f, -1, 0},
    {"Workbench", I_BENCH, 1, 2, {{I_STICK, 10}, {I_TWINE, 3}}, -1, 0, 0, 6.0f, -1, 0},
    // Laying a fire is instant: timed but exempt.
    {"Campfire", I_CAMPFIRE, 1, 2, {{I_STICK, 4}, {I_STONE, 5}}, -1, 0, 0, 0.0f, -1, 1},
    // Roasting at the campfire yields half again as much.
    {"Roast meat", I_ROAST_MEAT, 2, 1, {{I_MEAT, 2}}, S_CAMPFIRE, 1.0f, 1.5f, 5.0f, -1, 0},
    {"Roast mushrooms", I_ROAST, 1, 1, {{I_BOLETE, 2}}, S_CAMPFIRE, 0, 0, 4.0f, -1, 0},
    {"Torch", I_TORCH, 2, 2, {{I_STICK, 1}, {I_HEMP, 1}}, -1, 0, 0, 1.0f, -1, 0},
    {"Spear", I_SPEAR, 1, 3, {{I_STICK, 2}, {I_SHARP, 1}, {I_TWINE, 1}}, -1, 0, 0, 3.0f, -1, 0},
    {"Firewood", I_FIREWOOD, 4, 1, {{I_WOOD, 1}}, S_BENCH, 1.5f, 0, 2.0f, 0, 0},
    {"Heavy axe", I_HEAVY_AXE, 1, 3, {{I_WOOD, 1}, {I_STONE, 3}, {I_ROPE, 1}}, S_BENCH, 1.25f, 0, 6.0f, -1, 0},
};

}  // namespace

// Fills *out in a fixed order: items, recipes, axes, structures, gatherables, rules, ids. Nothing
// is read from *out first, so any earlier contents are lost.
void sample_content(Content *out) {
    // The zeroing is what terminates every string field. Each strncpy below writes at most size -
    // 1 bytes, so the last byte stays 0 even when the source is longer and gets cut.
    memset(out, 0, sizeof *out);
    // The count comes from the table itself, 26 here. out->items must have room for that many.
    const int n_items = (int)(sizeof ITEMS / sizeof ITEMS[0]);
    for (int i = 0; i < n_items; i++) {
        const ItemSpec &s = ITEMS[i];
        ItemDef *it = &out->items[i];
        strncpy(it->name, s.name, sizeof it->name - 1);
        strncpy(it->label, s.label, sizeof it->label - 1);
        strncpy(it->label_one, s.label_one, sizeof it->label_one - 1);
        // The icons are the longest strings here. One longer than it->icon is cut at size - 1
        // bytes, which leaves an incomplete SVG.
        strncpy(it->icon, s.icon, sizeof it->icon - 1);
        it->not_carried = s.not_carried;
        it->carry = s.carry;
        it->stack = s.stack;
    }
    // The count is set only after every row has been written.
    out->n_items = n_items;

    const int n_recipes = (int)(sizeof RECIPES / sizeof RECIPES[0]);
    for (int i = 0; i < n_recipes; i++) {
        const RecipeSpec &s = RECIPES[i];
        RecipeDef *r = &out->recipes[i];
        strncpy(r->name, s.name, sizeof r->name - 1);
        r->out = s.out;
        r->out_n = s.out_n;
        r->in_n = s.in_n;
        // The whole array is copied, so entries past in_n come along too. They are zero wherever
        // the initialiser left them out.
        memcpy(r->in, s.in, sizeof r->in);
        r->bonus_at = s.bonus_at;
        r->bonus_speed = s.bonus_speed;
        r->bonus_yield = s.bonus_yield;
        r->time = s.time;
        r->timed = s.timed;
        r->instant = s.instant;
    }
    out->n_recipes = n_recipes;

    // Axe rows name items by index: I_AXE is 6 and I_HEAVY_AXE is 7. The heavy axe has 1.8 times
    // the power and twice the wear figure of the stone axe.
    out->axes[0].item = I_AXE;
    out->axes[0].power = 1.0f;
    out->axes[0].wear = 60;
    out->axes[1].item = I_HEAVY_AXE;
    out->axes[1].power = 1.8f;
    out->axes[1].wear = 120;
    out->n_axes = 2;

    // The rows must follow S_CAMPFIRE, S_TENT and S_BENCH, so that a recipe's bonus_at selects the
    // intended entry. The names match the singular labels of the structure items.
    const struct {
        const char *name;
        // Halves of width and depth: the workbench's 0.9 and 0.35 give a footprint of 1.8 by 0.7.
        float half_w, half_d;
    } structs[CONTENT_MAX_STRUCTS] = {
        {"Campfire", 0.6f, 0.6f},
        {"Tent", 1.1f, 1.45f},
        {"Workbench", 0.9f, 0.35f},
    };
    // Runs over all CONTENT_MAX_STRUCTS slots, and this function sets no structure count.
    for (int i = 0; i < CONTENT_MAX_STRUCTS; i++) {
        strncpy(out->structs[i].name, structs[i].name, sizeof out->structs[i].name - 1);
        out->structs[i].half_w = structs[i].half_w;
        out->structs[i].half_d = structs[i].half_d;
    }

    // Item index and amount per gather: sticks give 3.0, stones and hemp 2.0, and each of the
    // three mushrooms 1.0.
    const struct {
        uint8_t item;
        float amount;
    } gathers[] = {
        {I_STICK, 3.0f}, {I_STONE, 2.0f}, {I_HEMP, 2.0f}, {I_BOLETE, 1.0f}, {I_CHANTERELLE, 1.0f}, {I_AMANITA, 1.0f},
    };
    // Six rows, so out->n_gathers becomes 6 and out->gathers needs at least that many slots.
    const int n_gathers = (int)(sizeof gathers / sizeof gathers[0]);
    for (int i = 0; i < n_gathers; i++) {
        out->gathers[i].item = gathers[i].item;
        out->gathers[i].amount = gathers[i].amount;
    }
    out->n_gathers = n_gathers;

    // Plain constants that no table above refers to.
    out->rules.tree_hp = 6.0f;
    out->rules.food_max = 100.0f;
    out->rules.day_length = 600.0f;
    out->rules.torch_burn = 120.0f;
    memset(&out->ids, 0xFF, sizeof out->ids);  // unresolved until content_resolve
}
