// UI kit text layer: eight font slots over three embedded typefaces, and the
// text helpers shared by the launcher screen and the in-game HUD (plain and
// shadowed text, width, panels, key caps, rich text with wrapping).
#pragma once
#include "platform/gfx.h"
#include "platform/types.h"

enum { UI_SLOTS = 8, UI_GLYPHS = 230 };

// The kit's bright gold (HUD texts, ornaments).
constexpr Color C_GOLD = {255, 214, 90, 255};

// Nominal pixel size of each slot. Glyphs are rasterised at twice this size
// and drawn at it.
extern const float SIZES[UI_SLOTS];
// Code points every slot holds: U+0020..U+00FF and six typographic marks.
// The list names U+00B7 twice; the font loader ignores the repeat.
extern const int UI_CODEPOINTS[UI_GLYPHS];
extern Font g_font[UI_SLOTS];

// Loads all eight slots; call once after the window exists.
void ui_init();
// Releases the fonts (window teardown, tests).
void ui_shutdown();
Font ui_font(int slot);
float ui_size(int slot);

// Text at whole-pixel positions (floor of x and y), spacing 0.
void ui_text(int slot, const char* text, float x, float y, Color colour);
// The same over a black shadow at (+1, +2) with 65 % of the colour's alpha.
void ui_text_shadow(int slot, const char* text, float x, float y, Color colour);
float ui_width(int slot, const char* text);
// Dark rounded panel (12 px corners) with a shadow; alpha 0..1.
void ui_panel(Rectangle rect, float alpha);
// A keyboard-key cap with its label, top-left at (x, y).
void ui_kbd(const char* text, float x, float y);
float ui_kbd_w(const char* text);

// Rich text, one line: "**" toggles bold, "[label]" is a key cap. Draws when
// draw is set; returns the width.
float ui_rich(const char* text, float x, float y, Color colour, bool draw);
// Rich text word-wrapped to lines of at most 262 px, 21 px apart. Returns
// the height used.
float rich_wrap(const char* text, float x, float y, Color colour, bool draw);

constexpr int RICH_WRAP_WIDTH = 262;
constexpr int RICH_LINE_HEIGHT = 21;
constexpr int RICH_WORD_MAX = 120;
constexpr int RICH_LINE_MAX = 255;
