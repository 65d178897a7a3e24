// The crafting panel ([C]: the recipes that can be made now with what the
// player carries, picked by their number or a click) and the inventory
// panel ([I]: the 35 slots). Plain panels of the UI kit over the HUD; while
// one is open the HUD's help panel stands back. The decisions are apart from
// the drawing, so they can be checked without a window.
#pragma once
#include <cstdint>

#include "platform/types.h"
#include "rules/content.h"
#include "rules/inv.h"

enum { PANEL_NONE = 0, PANEL_CRAFT = 1, PANEL_INV = 2 };
// Recipes the crafting panel lists at most; the first nine have a number.
enum { PANEL_RECIPES = 12 };

struct Panels {
    uint8_t open;  // PANEL_*
};

extern Panels g_panels;

// Opens the panel, or closes it when it is the one open.
void panels_toggle(int which);
void panels_close(void);
bool panels_any_open(void);

// Whether the inventory holds the recipe's ingredients.
bool panels_can_make(const RecipeDef *r, const Inv *inv);
// The recipes the player can make now, in catalogue order: carried items
// only (structures are built in building mode), ingredients at hand. Writes
// up to cap recipe numbers; returns how many.
int panels_craftable(const Content *c, const Inv *inv, int *out, int cap);
// "3 Hemp + 1 Stick": a recipe's ingredients with the items' labels.
void panels_ingredients(const Content *c, const RecipeDef *r, char *out, int cap);

// Layout on a width x height screen: the panel of n rows, the box of
// recipe row i and the cell of inventory slot s.
Rectangle panels_craft_box(int n, int width, int height);
Rectangle panels_craft_row(int i, int n, int width, int height);
Rectangle panels_inv_box(int width, int height);
Rectangle panels_inv_cell(int slot, int width, int height);
// A click at (x, y) on the open crafting panel: the recipe under it, or -1.
int panels_click(float x, float y, int width, int height);

// Draws the open panel from the client world's catalogue and inventory.
void panels_draw(int width, int height);
