// UI kit ornaments: the emblem (diamond gauge with a triskele), bevelled
// hexagonal meter bars with their Ogham inscription, slot corner marks, and
// the height of the in-game bottom bar. All shapes are triangles, lines and
// discs; every computed triangle is put in counter-clockwise screen order
// before it is drawn (the drawing layer skips clockwise ones).
#pragma once
#include <cstdint>

#include "client/hud.h"
#include "platform/types.h"

constexpr Color AU = {226, 182, 82, 255};     // outlines, triskele, accents
constexpr Color AU_DK = {120, 84, 28, 255};    // bar border, unselected marks
constexpr Color AU_LT = {255, 228, 150, 255};  // selected marks
constexpr Color EDGE = {10, 10, 8, 235};       // outer edge of bars

// One letter of the inscription: stroke group and number of strokes.
struct OghamLetter {
    uint8_t group;    // 0 below the stem, 1 above, 2 long diagonal, 3 notch
    uint8_t strokes;
};
extern const OghamLetter VIRELDA[7];

// A straight path for the inscription.
struct OgPath {
    Vector2 a, b;
};

// Non-zero while the in-game bottom bar is shown.
extern uint8_t g_hudbar;

// Point on the perimeter of a diamond of half-diagonal r around (x, y) at
// position s (0 top, 0.25 right, 0.5 bottom, 0.75 left, 1 top again).
Vector2 diamond_point(float x, float y, float r, float s);

void hud_emblem(float x, float y, float size);
void frame_diamond(float x, float y, float r, float fill, float t);
void triskele_rot(float x, float y, float size, float thickness, Color colour, float rotation);
void triskele(float x, float y, float size, Color colour);
void hexagon(float x0, float x1, float y, float h, float e, Color colour);
void bar(float x0, float x1, float y, float h, float fraction, bool reverse, Color colour);
void ogham(float x, float y, float width, float stroke, Color colour);
// Point at arc length s along the path; its unit direction into *dir.
Vector2 og_at(const OgPath* path, float s, Vector2* dir);
void corner_marks(Rectangle rect, Color colour);
float hudbar_top(float screen_height);

// The colour with R, G, B scaled by k and alpha by ka, each clamped to
// 0..255 (the bars' light and dark shades).
Color hudbar_shade(Color c, float k, float ka);

// Every ornament triangle goes through here: put in counter-clockwise
// screen order (degenerate ones dropped) and drawn.
void hb_triangle(Vector2 a, Vector2 b, Vector2 c, Color colour);
// Observer of the triangles hb_triangle hands to the drawing layer (tests;
// null: none). Called with the vertices in the order they are drawn.
void hudbar_set_triangle_hook(void (*hook)(Vector2 a, Vector2 b, Vector2 c, Color colour));

struct HudState;
// The bottom bar: health and food meters, the four carried slots, the arrow
// cell and the central gauge. Drawn by hud_draw while g_hudbar is set.
void hudbar_draw(const HudState* state, int width, int height);
