// The content catalogue: items, recipes, axes, structures, gatherables and a
// few numeric rules, sent by the server as one flat record. The rules never
// hard-code an item number: content_resolve looks up the well-known items by
// name into `ids` and checks the record once after it is received.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
    CONTENT_MAX_ITEMS = 40,
    CONTENT_MAX_RECIPES = 40,
    CONTENT_MAX_AXES = 4,
    CONTENT_MAX_STRUCTS = 3,
    CONTENT_MAX_GATHERS = 8,
    CONTENT_N_IDS = 26,
    ITEM_ICON_CAP = 1400,  // icon text of at most 1,399 characters plus NUL
};

// Where an item may be carried (ItemDef.carry).
enum { CARRY_PACK = 0, CARRY_ARMOUR = 1, CARRY_BACK = 2, CARRY_BELT = 3 };

struct ItemDef {
    char name[64];       // identifier, unique, NUL-terminated
    char label[40];      // display name for any amount but one
    char label_one[25];  // display name for exactly one; empty: use label
    uint8_t not_carried; // nonzero: never enters an inventory
    uint8_t carry;       // CARRY_*; above 3 is invalid
    uint8_t unread0;
    uint16_t stack;      // most units per slot; 0 counts as 1
    char icon[ITEM_ICON_CAP];  // SVG text
};

struct RecipeIn {
    uint8_t item;
    uint8_t count;
};

struct RecipeDef {
    uint8_t out;         // item produced
    uint8_t out_n;       // units produced; 0 means 1
    char name[136];
    RecipeIn in[4];
    uint8_t in_n;        // ingredients used, 0-4
    int8_t bonus_at;     // >= 0: has a bonus place
    float bonus_speed;   // time divisor at the bonus place (when > 0)
    float bonus_yield;   // output multiplier at the bonus place (when > 0)
    float time;          // seconds
    uint8_t unread0[2];
    int8_t timed;        // negative: must have a time
    uint8_t instant;     // nonzero: a timed recipe may have no time
    uint8_t unread1[4];
};

struct AxeDef {
    uint8_t item;
    uint8_t unread[43];
    float power;         // chopping strength; the better axe is larger
    uint16_t wear;       // durability of a fresh axe, nonzero
    uint8_t pad[2];
};

struct StructDef {
    char name[40];
    float half_w, half_d;  // half footprint along local x and z, metres
    uint8_t unread[8];
};

struct GatherDef {
    uint8_t item;
    uint8_t pad[3];
    float amount;          // > 0
    uint8_t unread[64];
};

// The rules block: 22 four-byte values, four of which the client reads.
struct ContentRules {
    float tree_hp;
    uint32_t unread0[9];
    float food_max;
    uint32_t unread1[2];
    float day_length;
    uint32_t unread2[6];
    float torch_burn;
    uint32_t unread3;
};

// Resolved numbers of the well-known items, -1 when unresolved.
struct ContentIds {
    int8_t stick, stone, hemp, twine, sharp, rope, axe, heavyAxe, hammer, knife, spear, bow, arrow, meat,
        roastMeat, bolete, chanterelle, amanita, roast, wood, campfire, tent, bench, firewood, torch,
        leatherArmour;
};

struct Content {
    ItemDef items[CONTENT_MAX_ITEMS];
    int32_t n_items;
    RecipeDef recipes[CONTENT_MAX_RECIPES];
    int32_t n_recipes;
    uint8_t unread0[196];  // the host's own data, copied unchanged
    AxeDef axes[CONTENT_MAX_AXES];
    int32_t n_axes;
    StructDef structs[CONTENT_MAX_STRUCTS];
    uint8_t unread1[4];
    GatherDef gathers[CONTENT_MAX_GATHERS];
    int32_t n_gathers;
    ContentRules rules;
    ContentIds ids;
    uint8_t pad[2];
};

// The record is sent and copied as one block: its layout is fixed.
static_assert(sizeof(ItemDef) == 1534, "ItemDef layout");
static_assert(offsetof(ItemDef, not_carried) == 129 && offsetof(ItemDef, carry) == 130 &&
                  offsetof(ItemDef, stack) == 132 && offsetof(ItemDef, icon) == 134,
              "ItemDef layout");
static_assert(sizeof(RecipeDef) == 168, "RecipeDef layout");
static_assert(offsetof(RecipeDef, name) == 2 && offsetof(RecipeDef, in) == 138 && offsetof(RecipeDef, in_n) == 146 &&
                  offsetof(RecipeDef, bonus_at) == 147 && offsetof(RecipeDef, bonus_speed) == 148 &&
                  offsetof(RecipeDef, bonus_yield) == 152 && offsetof(RecipeDef, time) == 156 &&
                  offsetof(RecipeDef, timed) == 162 && offsetof(RecipeDef, instant) == 163,
              "RecipeDef layout");
static_assert(sizeof(AxeDef) == 52 && offsetof(AxeDef, power) == 44 && offsetof(AxeDef, wear) == 48,
              "AxeDef layout");
static_assert(sizeof(StructDef) == 56 && offsetof(StructDef, half_w) == 40 && offsetof(StructDef, half_d) == 44,
              "StructDef layout");
static_assert(sizeof(GatherDef) == 72 && offsetof(GatherDef, amount) == 4, "GatherDef layout");
static_assert(sizeof(ContentRules) == 88 && offsetof(ContentRules, food_max) == 40 &&
                  offsetof(ContentRules, day_length) == 52 && offsetof(ContentRules, torch_burn) == 80,
              "rules block layout");
static_assert(sizeof(ContentIds) == CONTENT_N_IDS, "one byte per well-known item");
static_assert(sizeof(Content) == 69364, "Content layout");
static_assert(offsetof(Content, n_items) == 61360 && offsetof(Content, recipes) == 61364 &&
                  offsetof(Content, n_recipes) == 68084 && offsetof(Content, axes) == 68284 &&
                  offsetof(Content, n_axes) == 68492 && offsetof(Content, structs) == 68496 &&
                  offsetof(Content, gathers) == 68668 && offsetof(Content, n_gathers) == 69244 &&
                  offsetof(Content, rules) == 69248 && offsetof(Content, ids) == 69336,
              "Content layout");

// Identifier of well-known item k (0..25, the order of ContentIds), or null.
const char *content_id_name(int k);
// Resolved number of well-known item k, or -1.
int content_id(const Content *c, int k);

// Fills `ids` and checks the record. 1 when usable; 0 with a one-line message
// (cut to cap) naming the first problem.
int content_resolve(Content *c, char *msg, int cap);
// Number of the first item named exactly `name`, or -1.
int content_item(const Content *c, const char *name);
// Index of the first axe entry (among the first n_axes) for the item, or -1.
int content_axe_of_item(const Content *c, int item);
// Index of the first gatherable entry for the item, or -1.
int content_gather_of_item(const Content *c, int item);
// Crafting time in seconds (divided by bonus_speed at the bonus place).
float recipe_time(const RecipeDef *r, bool at_bonus);
// Units produced, 1-99.
int recipe_count(const RecipeDef *r, bool at_bonus);
