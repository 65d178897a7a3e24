// Crafting and inventory panels: centred UI-kit panels with a gold caption,
// one row per craftable recipe (its number, the product's icon, its name and
// ingredients) and one cell per inventory slot (equipment on top, the pack
// below in three rows of ten).
#include "game/panels.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/cworld.h"
#include "client/hud.h"
#include "client/hudbar.h"
#include "platform/gfx.h"

// open holds PANEL_NONE or the one panel shown; only one panel can be open at a time.
Panels g_panels;

namespace {

const float CRAFT_W = 460.0f;
const float ROW_H = 46.0f;
const float HEAD_H = 44.0f;  // caption and the space below it
const float FOOT_H = 34.0f;  // the keys line
const float CELL = 46.0f;
const float GAP = 6.0f;
const int PACK_COLS = 10;
const float PAD = 16.0f;
const float PANEL_TOP = 128.0f;  // below the goal panel (top 64, two lines)

// Checks the index against both the content's item count and the array size; label_one is used
// only for a count of exactly 1 and only when it is non-empty.
const char *item_label(const Content *c, int item, int n) {
    if (item < 0 || item >= c->n_items || item >= CONTENT_MAX_ITEMS) return "?";
    const ItemDef *it = &c->items[item];
    return n == 1 && it->label_one[0] ? it->label_one : it->label;
}

void caption(const char *text, float x, float y) { ui_text(0, text, x, y, C_GOLD); }

// The craftable list is rebuilt from W.inv each frame by the same call panels_click makes, so row
// i on screen is the row a click hits.
void draw_craft(int width, int height) {
    const Content *c = &W.content;
    int list[PANEL_RECIPES];
    int n = panels_craftable(c, &W.inv, list, PANEL_RECIPES);
    Rectangle box = panels_craft_box(n, width, height);
    ui_panel(box, 1.0f);
    caption("CRAFTING", box.x + PAD, box.y + 14);
    corner_marks(Rectangle{box.x + 4, box.y + 4, box.width - 8, box.height - 8}, AU_DK);
    if (n == 0) {
        const char *none = "Nothing to make from what you carry";
        ui_text(2, none, box.x + PAD, box.y + HEAD_H + 6, Color{255, 255, 255, 200});
    }
    for (int i = 0; i < n; i++) {
        const RecipeDef *r = &c->recipes[list[i]];
        Rectangle row = panels_craft_row(i, n, width, height);
        DrawRectangleRounded(row, 0.2f, 4, Color{255, 255, 255, 18});
        // Only the first nine rows show a key, matching the digit keys 1-9.
        if (i < 9) {
            char key[4];
            snprintf(key, sizeof key, "%d", i + 1);
            ui_kbd(key, row.x + 8, row.y + 14);
        }
        Texture2D t = ui_icon(r->out);
        // The icon is drawn only when its texture has a nonzero id.
        if (t.id)
            DrawTexturePro(t, Rectangle{0, 0, (float)t.width, (float)t.height},
                           Rectangle{row.x + 34, row.y + 5, 36, 36}, Vector2{0, 0}, 0, WHITE);
        // An output count of 0 is shown as 1, and the suffix appears only for counts above 1.
        int count = r->out_n ? r->out_n : 1;
        char name[200];
        if (count > 1)
            snprintf(name, sizeof name, "%s x%d", r->name, count);
        else
            snprintf(name, sizeof name, "%s", r->name);
        ui_text_shadow(2, name, row.x + 80, row.y + 5, WHITE);
        char need[160];
        panels_ingredients(c, r, need, sizeof need);
        ui_text(0, need, row.x + 80, row.y + 26, Color{255, 228, 150, 220});
    }
    float fy = box.y + box.height - FOOT_H + 6;
    ui_rich(n > 0 ? "[1]-[9] or click: craft   [C] close" : "[C] close", box.x + PAD, fy, WHITE, true);
}

void draw_inventory(int width, int height) {
    Rectangle box = panels_inv_box(width, height);
    ui_panel(box, 1.0f);
    caption("INVENTORY", box.x + PAD, box.y + 14);
    corner_marks(Rectangle{box.x + 4, box.y + 4, box.width - 8, box.height - 8}, AU_DK);
    const char *groups[3] = {"Armour", "Back", "Belt"};
    // The first slot of each group; they match the extra 14 px gaps panels_inv_cell adds at slots
    // 1 and 3.
    const int first[3] = {0, 1, 3};
    for (int g = 0; g < 3; g++) {
        Rectangle cell = panels_inv_cell(first[g], width, height);
        ui_text(0, groups[g], cell.x, cell.y - 16, Color{255, 255, 255, 170});
    }
    Rectangle p0 = panels_inv_cell(INV_EQUIP, width, height);
    ui_text(0, "Pack", p0.x, p0.y - 16, Color{255, 255, 255, 170});
    for (int s = 0; s < INV_SLOTS; s++) {
        Rectangle cell = panels_inv_cell(s, width, height);
        bool held = W.inv.held == s;
        DrawRectangleRounded(cell, 0.14f, 4, Color{16, 20, 18, 205});
        if (held) {
            DrawRectangleRounded(cell, 0.14f, 4, Color{C_GOLD.r, C_GOLD.g, C_GOLD.b, 60});
            DrawRectangleRoundedLinesEx(cell, 0.14f, 4, 1.0f, AU);
        } else {
            DrawRectangleRoundedLinesEx(cell, 0.14f, 4, 1.0f, Color{AU.r, AU.g, AU.b, 70});
        }
        HudCell hc = {cell.x + 5, cell.y + 5, cell.width - 10, cell.x + cell.width - 4, cell.y + cell.height - 21,
                      cell.x + 5, cell.y + cell.height - 5, cell.width - 10};
        hud_cell_contents(s, &hc);
        // Number labels go on equipment slots 1 and up, so the armour slot 0 has none.
        if (s >= 1 && s < INV_EQUIP) {
            char num[2] = {(char)('0' + s), 0};
            ui_text_shadow(0, num, cell.x + 4, cell.y + 2, Color{255, 255, 255, 200});
        }
    }
    float fy = box.y + box.height - FOOT_H + 6;
    ui_rich("[1]-[4] take in hand   [Z] put away   [Q] eat   [I] close", box.x + PAD, fy, WHITE, true);
}

}  // namespace

// Toggling the open panel closes it; toggling the other switches to it directly.
void panels_toggle(int which) { g_panels.open = g_panels.open == which ? (uint8_t)PANEL_NONE : (uint8_t)which; }

void panels_close(void) { g_panels.open = PANEL_NONE; }

bool panels_any_open(void) { return g_panels.open != PANEL_NONE; }

bool panels_can_make(const RecipeDef *r, const Inv *inv) {
    // At most four ingredients are read, whatever in_n says; a recipe with none is always
    // makeable.
    int n = r->in_n < 4 ? r->in_n : 4;
    for (int k = 0; k < n; k++)
        if (inv_count(inv, r->in[k].item) < r->in[k].count) return false;
    return true;
}

// Writes indices into c->recipes, not row numbers, skipping products out of range or marked
// not_carried, and stops at cap even if more recipes qualify.
int panels_craftable(const Content *c, const Inv *inv, int *out, int cap) {
    int n = 0;
    int nr = c->n_recipes < CONTENT_MAX_RECIPES ? c->n_recipes : CONTENT_MAX_RECIPES;
    for (int i = 0; i < nr && n < cap; i++) {
        const RecipeDef *r = &c->recipes[i];
        if (r->out >= c->n_items || r->out >= CONTENT_MAX_ITEMS || c->items[r->out].not_carried) continue;
        if (panels_can_make(r, inv)) out[n++] = i;
    }
    return n;
}

void panels_ingredients(const Content *c, const RecipeDef *r, char *out, int cap) {
    int len = 0;
    out[0] = 0;
    int n = r->in_n < 4 ? r->in_n : 4;
    // snprintf returns the length it wanted, so after a truncated write len can reach or pass cap
    // and the loop stops; the output reads like "2 x + 1 y", with " + " between ingredients.
    for (int k = 0; k < n && len < cap - 1; k++) {
        int w = snprintf(out + len, (size_t)(cap - len), "%s%d %s", k ? " + " : "", r->in[k].count,
                         item_label(c, r->in[k].item, r->in[k].count));
        if (w < 0) break;
        len += w;
    }
    // Terminates the buffer at its end when the text was cut short.
    if (len >= cap) out[cap - 1] = 0;
}

namespace {

// Columns of the crafting list: a second one when the rows would not fit
// between the goal panel and the bottom of the screen.
int craft_columns(int n, int height) {
    // Rows that fit below PANEL_TOP: at height 720, (720 - 128 - 44 - 34 - 14) / 46 = 10, so 11
    // recipes need two columns; fit is taken as at least 1.
    int fit = (int)((height - PANEL_TOP - HEAD_H - FOOT_H - 14) / ROW_H);
    return n > (fit > 1 ? fit : 1) ? 2 : 1;
}

int craft_rows(int n, int height) {
    int cols = craft_columns(n, height);
    // Rounds up: 11 recipes in 2 columns give 6 rows; an empty list still gets one row, which
    // leaves room for the "nothing to make" line.
    int rows = (n + cols - 1) / cols;
    return rows > 0 ? rows : 1;
}

// A panel centred on the screen, kept below the goal panel and the top strip.
Rectangle centred(float w, float h, int width, int height) {
    // Centred vertically, but never higher than PANEL_TOP.
    float y = floorf((height - h) / 2);
    return Rectangle{floorf((width - w) / 2), y > PANEL_TOP ? y : PANEL_TOP, w, h};
}

}  // namespace

Rectangle panels_craft_box(int n, int width, int height) {
    float w = CRAFT_W * craft_columns(n, height);
    return centred(w, HEAD_H + craft_rows(n, height) * ROW_H + FOOT_H, width, height);
}

Rectangle panels_craft_row(int i, int n, int width, int height) {
    Rectangle box = panels_craft_box(n, width, height);
    int rows = craft_rows(n, height);
    float col_w = CRAFT_W - 2 * PAD + 8;
    // Recipes fill the first column top to bottom, then the second: with 6 rows, i = 7 is column
    // 1, row 1.
    return Rectangle{box.x + PAD - 4 + (i / rows) * CRAFT_W, box.y + HEAD_H + (i % rows) * ROW_H, col_w, ROW_H - 4};
}

Rectangle panels_inv_box(int width, int height) {
    // 10 cells of 46 px, 9 gaps of 6 px and 16 px padding on both sides give 546 px.
    float w = PACK_COLS * CELL + (PACK_COLS - 1) * GAP + 2 * PAD;
    // Caption, an 18 px group-label line, the equipment row, 26 px for the "Pack" label, three
    // pack rows with two gaps, the footer and an 8 px margin.
    float h = HEAD_H + 18 + CELL + 26 + 3 * CELL + 2 * GAP + FOOT_H + 8;
    return centred(w, h, width, height);
}

Rectangle panels_inv_cell(int slot, int width, int height) {
    Rectangle box = panels_inv_box(width, height);
    float top = box.y + HEAD_H + 18;
    if (slot < INV_EQUIP) {
        // Armour, then the two back slots, then the two belt slots, each
        // group a little apart.
        float x = box.x + PAD + slot * (CELL + GAP) + (slot >= 1 ? 14 : 0) + (slot >= 3 ? 14 : 0);
        return Rectangle{x, top, CELL, CELL};
    }
    int k = slot - INV_EQUIP;
    // Pack slot k goes in row k / 10 and column k % 10, below the equipment row and the pack
    // label.
    float y = top + CELL + 26 + (k / PACK_COLS) * (CELL + GAP);
    return Rectangle{box.x + PAD + (k % PACK_COLS) * (CELL + GAP), y, CELL, CELL};
}

// Returns a recipe index into W.content.recipes, or -1 when the crafting panel is closed or the
// click misses every row; each row's right and bottom edges are excluded.
int panels_click(float x, float y, int width, int height) {
    if (g_panels.open != PANEL_CRAFT) return -1;
    int list[PANEL_RECIPES];
    int n = panels_craftable(&W.content, &W.inv, list, PANEL_RECIPES);
    for (int i = 0; i < n; i++) {
        Rectangle r = panels_craft_row(i, n, width, height);
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return list[i];
    }
    return -1;
}

void panels_draw(int width, int height) {
    // Nothing is drawn before the welcome, since W.content and W.inv come from it.
    if (!W.welcomed) return;
    if (g_panels.open == PANEL_CRAFT) draw_craft(width, height);
    if (g_panels.open == PANEL_INV) draw_inventory(width, height);
}
