// The Esc menu. Volume moves in tenths; a change is reported at once so the
// host can apply and save it while the menu stays open.
#include "game/menu.h"

#include <cmath>
#include <cstdio>

#include "client/hud.h"
#include "client/hudbar.h"
#include "platform/gfx.h"

namespace {

const float BOX_W = 300.0f;
const float ITEM_H = 40.0f;
const float TOP = 58.0f;  // title above the first item

// Rounds to the nearest tenth before stepping, so a stored 0.33 with dir +1 becomes 3 + 1 = 4,
// giving 0.4; the result is clamped to 0-1, and dir 0 only snaps the value to the grid.
float step_volume(float v, int dir) {
    float tenths = roundf(v * 10.0f) + (float)dir;
    if (tenths < 0.0f) tenths = 0.0f;
    if (tenths > 10.0f) tenths = 10.0f;
    return tenths / 10.0f;
}

// dir 0 means plain activation (Enter, Space or a click on a non-volume row); -1 and +1 come from
// the arrow keys or a click on a half of the volume row.
int activate(Menu *m, int item, int dir) {
    switch (item) {
    case MENU_VOLUME: {
        float v = step_volume(m->volume, dir == 0 ? 1 : dir);
        if (dir == 0 && v == m->volume) v = 0.0f;  // past the top wraps to silence
        // An unchanged value, such as Left at 0.0, reports nothing, so the host does not reapply
        // or save the volume.
        if (v == m->volume) return MENU_NOTHING;
        m->volume = v;
        return MENU_SET_VOLUME;
    }
    case MENU_FULLSCREEN:
        m->fullscreen = !m->fullscreen;
        return MENU_SET_FULLSCREEN;
    case MENU_RESUME:
        m->open = false;
        return MENU_CLOSE;
    case MENU_QUIT:
        return MENU_EXIT;
    default:
        return MENU_NOTHING;
    }
}

}  // namespace

void menu_open(Menu *m, float volume, bool fullscreen) {
    m->open = true;
    m->selected = MENU_RESUME;
    // Snapping to tenths here keeps the equality tests in activate on the same grid as
    // step_volume's results, e.g. 0.47 opens as 0.5.
    m->volume = step_volume(volume, 0);
    m->fullscreen = fullscreen;
}

int menu_key(Menu *m, int key) {
    if (!m->open) return MENU_NOTHING;
    switch (key) {
    // Adding MENU_ITEMS - 1 rather than subtracting 1 keeps the modulo non-negative: from item 0,
    // Up goes to 3, Quit.
    case KEY_UP: m->selected = (m->selected + MENU_ITEMS - 1) % MENU_ITEMS; return MENU_NOTHING;
    case KEY_DOWN: m->selected = (m->selected + 1) % MENU_ITEMS; return MENU_NOTHING;
    case KEY_LEFT:
    case KEY_RIGHT:
        if (m->selected != MENU_VOLUME) return MENU_NOTHING;
        return activate(m, MENU_VOLUME, key == KEY_LEFT ? -1 : 1);
    case KEY_ENTER:
    case KEY_SPACE: return activate(m, m->selected, 0);
    case KEY_ESCAPE: m->open = false; return MENU_CLOSE;
    default: return MENU_NOTHING;
    }
}

Rectangle menu_box(int width, int height) {
    // Height is the 58 px title band, 4 items of 40 px and a 16 px bottom margin, 234 px in all;
    // floorf keeps the box on whole pixels.
    float h = TOP + ITEM_H * (float)MENU_ITEMS + 16.0f;
    return Rectangle{floorf(((float)width - BOX_W) / 2), floorf(((float)height - h) / 2), BOX_W, h};
}

Rectangle menu_item_box(int i, int width, int height) {
    Rectangle b = menu_box(width, height);
    // Each item is inset 14 px on both sides and is 6 px shorter than its 40 px slot, which leaves
    // a gap between rows.
    return Rectangle{b.x + 14, b.y + TOP + ITEM_H * (float)i, b.width - 28, ITEM_H - 6};
}

int menu_click(Menu *m, float x, float y, int width, int height) {
    if (!m->open) return MENU_NOTHING;
    // Item boxes do not overlap, so at most one row can match the click; a click outside them all
    // does nothing.
    for (int i = 0; i < MENU_ITEMS; i++) {
        Rectangle r = menu_item_box(i, width, height);
        if (!CheckCollisionPointRec(Vector2{x, y}, r)) continue;
        m->selected = i;
        // The volume row: its left half turns down, its right half up.
        if (i == MENU_VOLUME) return activate(m, i, x < r.x + r.width / 2 ? -1 : 1);
        return activate(m, i, 0);
    }
    return MENU_NOTHING;
}

void menu_draw(const Menu *m, int width, int height) {
    if (!m->open) return;
    // A translucent layer over the whole screen dims the game behind the menu box.
    DrawRectangle(0, 0, width, height, Color{5, 7, 12, 110});
    Rectangle b = menu_box(width, height);
    ui_panel(b, 1.4f);
    const char *title = "Menu";
    ui_text_shadow(3, title, b.x + (b.width - ui_width(3, title)) / 2, b.y + 16, C_GOLD);
    char line[64];
    for (int i = 0; i < MENU_ITEMS; i++) {
        Rectangle r = menu_item_box(i, width, height);
        bool sel = i == m->selected;
        DrawRectangleRounded(r, 0.3f, 4, sel ? Color{255, 214, 90, 60} : Color{255, 255, 255, 20});
        if (sel) DrawRectangleRoundedLinesEx(r, 0.3f, 4, 1.0f, AU);
        switch (i) {
        // The volume is shown as a rounded percent, e.g. 0.3 prints as 30 %.
        case MENU_VOLUME: snprintf(line, sizeof line, "<   Volume  %d %%   >", (int)lroundf(m->volume * 100.0f)); break;
        case MENU_FULLSCREEN: snprintf(line, sizeof line, "Full screen: %s", m->fullscreen ? "on" : "off"); break;
        case MENU_RESUME: snprintf(line, sizeof line, "Back to the game"); break;
        default: snprintf(line, sizeof line, "Quit"); break;
        }
        ui_text_shadow(2, line, r.x + (r.width - ui_width(2, line)) / 2, r.y + 8, sel ? AU_LT : WHITE);
    }
}
