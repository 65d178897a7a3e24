#include "rules/content.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

const char *const ID_NAMES[CONTENT_N_IDS] = {
    "stick", "stone",    "hemp",   "twine",  "sharp", "rope",        "axe",     "heavyAxe", "hammer",
    "knife", "spear",    "bow",    "arrow",  "meat",  "roastMeat",   "bolete",  "chanterelle", "amanita",
    "roast", "wood",     "campfire", "tent", "bench", "firewood",    "torch",   "leatherArmour",
};

int8_t ContentIds::*const ID_FIELDS[CONTENT_N_IDS] = {
    &ContentIds::stick,    &ContentIds::stone,     &ContentIds::hemp,        &ContentIds::twine,
    &ContentIds::sharp,    &ContentIds::rope,      &ContentIds::axe,         &ContentIds::heavyAxe,
    &ContentIds::hammer,   &ContentIds::knife,     &ContentIds::spear,       &ContentIds::bow,
    &ContentIds::arrow,    &ContentIds::meat,      &ContentIds::roastMeat,   &ContentIds::bolete,
    &ContentIds::chanterelle, &ContentIds::amanita, &ContentIds::roast,      &ContentIds::wood,
    &ContentIds::campfire, &ContentIds::tent,      &ContentIds::bench,       &ContentIds::firewood,
    &ContentIds::torch,    &ContentIds::leatherArmour,
};

int fail(char *msg, int cap, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int fail(char *msg, int cap, const char *fmt, ...) {
    if (msg && cap > 0) {
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(msg, (size_t)cap, fmt, ap);
        va_end(ap);
    }
    return 0;
}

bool terminated(const char *s, size_t cap) { return memchr(s, 0, cap) != nullptr; }

// Counts as the look-ups use them: never beyond the arrays, never negative.
int clamp_count(int32_t n, int max) { return n < 0 ? 0 : n > max ? max : n; }

}  // namespace

const char *content_id_name(int k) { return k >= 0 && k < CONTENT_N_IDS ? ID_NAMES[k] : nullptr; }

int content_id(const Content *c, int k) { return k >= 0 && k < CONTENT_N_IDS ? c->ids.*ID_FIELDS[k] : -1; }

int content_item(const Content *c, const char *name) {
    if (!name) return -1;
    size_t len = strnlen(name, sizeof c->items[0].name);
    if (len >= sizeof c->items[0].name) return -1;  // longer than any stored name
    int n = clamp_count(c->n_items, CONTENT_MAX_ITEMS);
    for (int i = 0; i < n; i++) {
        // Compare with the terminator so "stick" does not match "sticks";
        // memcmp stays inside the stored name's array.
        if (memcmp(c->items[i].name, name, len + 1) == 0) return i;
    }
    return -1;
}

int content_axe_of_item(const Content *c, int item) {
    int n = clamp_count(c->n_axes, CONTENT_MAX_AXES);
    for (int k = 0; k < n; k++)
        if (c->axes[k].item == item) return k;
    return -1;
}

int content_gather_of_item(const Content *c, int item) {
    int n = clamp_count(c->n_gathers, CONTENT_MAX_GATHERS);
    for (int k = 0; k < n; k++)
        if (c->gathers[k].item == item) return k;
    return -1;
}

float recipe_time(const RecipeDef *r, bool at_bonus) {
    if (at_bonus && r->bonus_at >= 0 && r->bonus_speed > 0.0f) return r->time / r->bonus_speed;
    return r->time;
}

int recipe_count(const RecipeDef *r, bool at_bonus) {
    float n = r->out_n ? (float)r->out_n : 1.0f;
    if (at_bonus && r->bonus_at >= 0 && r->bonus_yield > 0.0f) n = n * r->bonus_yield + 0.5f;
    // Clamp in float before converting: a huge or NaN product must not reach
    // the int conversion (undefined out of range).
    if (!(n >= 1.0f)) return 1;
    if (n > 99.0f) return 99;
    return (int)n;
}

int content_resolve(Content *c, char *msg, int cap) {
    // Nothing stale survives a failed resolve: unresolved entries read -1.
    for (int k = 0; k < CONTENT_N_IDS; k++) c->ids.*ID_FIELDS[k] = -1;
    // Counts and text first: every later step indexes the arrays by these
    // counts and prints or compares these texts.
    if (c->n_items < 1 || c->n_items > CONTENT_MAX_ITEMS)
        return fail(msg, cap, "items: %d items, the game needs 1 to %d", (int)c->n_items, CONTENT_MAX_ITEMS);
    if (c->n_recipes < 0 || c->n_recipes > CONTENT_MAX_RECIPES)
        return fail(msg, cap, "recipes: %d recipes, the game takes 0 to %d", (int)c->n_recipes, CONTENT_MAX_RECIPES);
    if (c->n_axes > CONTENT_MAX_AXES)
        return fail(msg, cap, "axes: %d entries, the game takes at most %d", (int)c->n_axes, CONTENT_MAX_AXES);
    if (c->n_gathers < 0 || c->n_gathers > CONTENT_MAX_GATHERS)
        return fail(msg, cap, "gatherables: %d entries, the game takes 0 to %d", (int)c->n_gathers, CONTENT_MAX_GATHERS);
    const int n_items = c->n_items;
    for (int i = 0; i < n_items; i++) {
        const ItemDef *it = &c->items[i];
        const char *field = !terminated(it->name, sizeof it->name)           ? "name"
                            : !terminated(it->label, sizeof it->label)         ? "label"
                            : !terminated(it->label_one, sizeof it->label_one) ? "label_one"
                            : !terminated(it->icon, sizeof it->icon)           ? "icon"
                                                                               : nullptr;
        if (field) return fail(msg, cap, "items: entry %d has an unterminated %s", i + 1, field);
    }
    for (int i = 0; i < c->n_recipes; i++) {
        if (!terminated(c->recipes[i].name, sizeof c->recipes[i].name))
            return fail(msg, cap, "recipe %d: unterminated name", i + 1);
    }
    for (int i = 0; i < CONTENT_MAX_STRUCTS; i++) {
        if (!terminated(c->structs[i].name, sizeof c->structs[i].name))
            return fail(msg, cap, "structures: entry %d has an unterminated name", i + 1);
    }

    // Resolve the well-known items every other module refers to by name.
    for (int k = 0; k < CONTENT_N_IDS; k++) {
        int found = -1;
        for (int i = 0; i < n_items && found < 0; i++)
            if (strcmp(c->items[i].name, ID_NAMES[k]) == 0) found = i;
        c->ids.*ID_FIELDS[k] = (int8_t)found;
        if (found < 0) return fail(msg, cap, "items: \"%s\" is missing (the game needs it)", ID_NAMES[k]);
    }
    // Every item has a valid carry slot and stack size; worn items do not
    // stack (torches excepted).
    for (int i = 0; i < n_items; i++) {
        const ItemDef *it = &c->items[i];
        if (it->carry > 3 || it->stack == 0) return fail(msg, cap, "items: %s has a bad carry or stack", it->name);
        if (it->carry != 0 && it->stack != 1 && i != c->ids.torch)
            return fail(msg, cap, "items: %s is worn, so it does not stack", it->name);
    }
    // The armour slot takes the leather armour.
    if (c->items[c->ids.leatherArmour].carry != CARRY_ARMOUR)
        return fail(msg, cap, "items: leatherArmour must be carry = \"armour\"");
    // Recipes name real items, and those that take time say how long.
    for (int i = 0; i < c->n_recipes; i++) {
        const RecipeDef *r = &c->recipes[i];
        if (r->out >= n_items) return fail(msg, cap, "recipe %d: bad output", i + 1);
        int n_in = r->in_n < 4 ? r->in_n : 4;
        for (int k = 0; k < n_in; k++) {
            if (r->in[k].item >= n_items || r->in[k].count == 0)
                return fail(msg, cap, "recipe %s: bad ingredient", r->name);
        }
        // "time <= 0" written so that NaN fails too.
        if (r->timed < 0 && r->instant == 0 && !(r->time > 0.0f))
            return fail(msg, cap, "recipe %s: needs a time", r->name);
    }
    // Axes name real items and wear out; the stone axe is among them.
    if (c->n_axes <= 0) return fail(msg, cap, "axes: the stone axe (\"axe\") is missing");
    bool stone_axe = false;
    for (int k = 0; k < c->n_axes; k++) {
        const AxeDef *a = &c->axes[k];
        if (a->item >= n_items || a->wear == 0) return fail(msg, cap, "axes: entry %d is broken", k + 1);
        if (a->item == c->ids.axe) stone_axe = true;
    }
    if (!stone_axe) return fail(msg, cap, "axes: the stone axe (\"axe\") is missing");
    // Gatherables yield a real item in a positive amount.
    for (int k = 0; k < c->n_gathers; k++) {
        const GatherDef *g = &c->gathers[k];
        if (g->item >= n_items || !(g->amount > 0.0f))
            return fail(msg, cap, "gatherables: entry %d is broken", k + 1);
    }
    // The rule values are set (negated comparisons reject NaN as well).
    const ContentRules *ru = &c->rules;
    if (!(ru->torch_burn > 0.0f)) return fail(msg, cap, "rules: torch_burn must be set");
    if (!(ru->tree_hp > 0.0f) || !(ru->day_length > 10.0f) || !(ru->food_max > 0.0f))
        return fail(msg, cap, "rules: tree_hp, day_length and food_max must be set");
    return 1;
}
