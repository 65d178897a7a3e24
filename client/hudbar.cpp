// UI kit ornaments: emblem, diamond gauge, triskele, meter bars, Ogham
// inscription, corner marks.
#include "client/hudbar.h"

#include <cmath>
#include <cstdio>

#include "client/cworld.h"
#include "platform/gfx.h"
#include "rules/content.h"

// Draws the UI kit's ornaments from triangles, lines and discs, and assembles the in-game bottom
// bar from them. Every filled polygon goes through hb_triangle, which puts the vertices in
// counter-clockwise screen order and shows them to an optional hook before drawing; hb_quad,
// hb_diamond, hb_ring, hexagon and the bar's fill spans are all built on it. diamond_point maps a
// perimeter fraction onto a diamond and drives the gauge's fill ring and its spark. bar layers a
// hexagonal frame, a fill that follows the bevels and has a soft leading edge, and an Ogham
// inscription clipped to the fill. hudbar_draw lays out two meters, four slot cells, the arrow
// cell and the central gauge around the screen centre, and reads the client world only once it is
// welcomed; g_hudbar starts at 1, so the bar is shown by default.
uint8_t g_hudbar = 1;

// The seven letters hold 22 strokes in all (3+5+5+4+2+2+1); ogham spaces its strokes from that
// total.
const OghamLetter VIRELDA[7] = {{0, 3}, {3, 5}, {2, 5}, {3, 4}, {0, 2}, {1, 2}, {3, 1}};

// Diamond corners from the top, clockwise on screen; the top is repeated so
// that side k runs from corner k to corner k + 1.
static const float X[5] = {0, 1, 0, -1, 0};
static const float Y[5] = {-1, 0, 1, 0, -1};

// Static, so it starts null and no observer is called until hudbar_set_triangle_hook sets one.
static void (*g_tri_hook)(Vector2, Vector2, Vector2, Color);

void hudbar_set_triangle_hook(void (*hook)(Vector2, Vector2, Vector2, Color)) { g_tri_hook = hook; }

void hb_triangle(Vector2 a, Vector2 b, Vector2 c, Color colour) {
    // Negative cross product with y pointing down: counter-clockwise on screen.
    float cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    // A zero cross product is a degenerate triangle; a non-finite one means NaN or infinite
    // coordinates. Both are dropped without a draw or a hook call.
    if (cross == 0 || !std::isfinite(cross)) return;
    // Example: a (0,0), b (1,0), c (0,1) gives cross 1, so b and c swap and the triangle goes out
    // as (0,0), (0,1), (1,0).
    if (cross > 0) {
        Vector2 t = b;
        b = c;
        c = t;
    }
    // The hook sees the vertices after the swap, in exactly the order DrawTriangle receives them.
    if (g_tri_hook) g_tri_hook(a, b, c, colour);
    DrawTriangle(a, b, c, colour);
}

// Fans the quad from a along the diagonal a-c. Both halves are re-ordered by hb_triangle, so
// callers may list the corners in either direction.
static void hb_quad(Vector2 a, Vector2 b, Vector2 c, Vector2 d, Color colour) {
    // a, b, c, d in order around the quad.
    hb_triangle(a, b, c, colour);
    hb_triangle(a, c, d, colour);
}

static unsigned char hb_clamp_byte(float v) {
    // Written as !(v > 0) so that NaN clamps to 0 along with negatives; in-range values truncate,
    // so 127.9 becomes 127.
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return (unsigned char)v;
}

// Channels scaled by k and clamped, alpha scaled by ka.
Color hudbar_shade(Color c, float k, float ka) {
    return Color{hb_clamp_byte(c.r * k), hb_clamp_byte(c.g * k), hb_clamp_byte(c.b * k), hb_clamp_byte(c.a * ka)};
}

// Example: s = 0.6 gives q = 2.4, i = 2, f = 0.4, which runs from the bottom corner (0, 1) towards
// the left (-1, 0), giving (x - 0.4r, y + 0.6r).
Vector2 diamond_point(float x, float y, float r, float s) {
    float q = 4 * s;
    int i = (int)floorf(q);
    // s = 1 is the top corner again: stay on the last side instead of reading
    // past the tables.
    if (i > 3) i = 3;
    if (i < 0) i = 0;
    float f = q - (float)i;
    return Vector2{x + r * (X[i] + (X[i + 1] - X[i]) * f), y + r * (Y[i] + (Y[i + 1] - Y[i]) * f)};
}

static void hb_diamond(float x, float y, float r, Color colour) {
    // Splits the diamond along its vertical diagonal into a left and a right triangle.
    Vector2 top = {x, y - r}, right = {x + r, y}, bottom = {x, y + r}, left = {x - r, y};
    hb_triangle(top, left, bottom, colour);
    hb_triangle(top, bottom, right, colour);
}

// The ring between half-diagonals ro and ri from perimeter position s0 to
// s1, split at the corners so every piece is a flat quad.
static void hb_ring(float x, float y, float ro, float ri, float s0, float s1, Color colour) {
    // Each side k covers [k/4, (k+1)/4] and is clipped to [s0, s1]. Example: s0 = 0 and s1 = 0.6
    // draw sides 0 and 1 in full, side 2 from 0.5 to 0.6, and skip side 3.
    for (int k = 0; k < 4; k++) {
        float a = k * 0.25f, b = a + 0.25f;
        if (s0 > a) a = s0;
        if (s1 < b) b = s1;
        if (b <= a) continue;
        hb_quad(diamond_point(x, y, ro, a), diamond_point(x, y, ro, b), diamond_point(x, y, ri, b),
                diamond_point(x, y, ri, a), colour);
    }
}

static void hb_diamond_lines(float x, float y, float r, float w, Color colour) {
    // The outline is four DrawLineEx segments, so these lines never pass through hb_triangle or
    // its hook.
    for (int k = 0; k < 4; k++) {
        Vector2 a = {x + r * X[k], y + r * Y[k]}, b = {x + r * X[k + 1], y + r * Y[k + 1]};
        DrawLineEx(a, b, w, colour);
    }
}

void frame_diamond(float x, float y, float r, float fill, float t) {
    // Layers from back to front: a shadow offset by (2, 4), the dark body, and a 7 px track
    // between r - 1.5 and r - 8.5. The fill is drawn clockwise from the top in two tones split at
    // r - 5, then come the gold outlines. A negative or NaN fill (hud_emblem passes -1) leaves the
    // track empty, and a fill above 1 is clamped.
    hb_diamond(x + 2, y + 4, r, Color{0, 0, 0, 90});
    hb_diamond(x, y, r, Color{20, 24, 22, 245});
    hb_ring(x, y, r - 1.5f, r - 8.5f, 0, 1, Color{6, 30, 34, 230});
    if (fill >= 0) {
        float f = fill < 1 ? fill : 1;
        float mid = r - 5.0f;
        hb_ring(x, y, r - 1.5f, mid, 0, f, Color{78, 239, 253, 255});
        hb_ring(x, y, mid, r - 8.5f, 0, f, Color{54, 166, 176, 255});
        if (fill > 0.003f && fill < 0.997f) {
            // k swings between 0.5 and 1.0, so the glow's alpha pulses between about 44 and 89 and
            // the spark line's between about 127 and 255. The spark shows only while the fill is
            // strictly between its ends.
            float k = 0.75f + 0.25f * sinf(7 * t);
            DrawCircleV(diamond_point(x, y, mid, f), 5, Color{150, 245, 255, hb_clamp_byte(k * 0.35f * 255)});
            Color spark = {220, 255, 255, hb_clamp_byte(k * 255)};
            Vector2 a = diamond_point(x, y, r - 0.5f, f), b = diamond_point(x, y, r - 9.5f, f);
            DrawLineEx(a, b, 2.2f, spark);
            DrawCircleV(a, 1.1f, spark);
            DrawCircleV(b, 1.1f, spark);
        }
    }
    hb_diamond_lines(x, y, r - 1, 1.6f, AU);
    hb_diamond_lines(x, y, r - 9, 1.2f, AU);
}

void triskele_rot(float x, float y, float size, float w, Color colour, float rotation) {
    const float PI = 3.14159265358979f;
    for (int i = 0; i < 3; i++) {
        // Arm i starts pointing up (-π/2) and the arms sit 120° apart, turned by rotation. Each
        // arm's eye lies half of size away from the centre.
        float th = i * 2 * PI / 3 + rotation - PI / 2;
        Vector2 eye = {x + 0.5f * size * cosf(th), y + 0.5f * size * sinf(th)};
        Vector2 prev = {x, y};
        for (int j = 1; j <= 48; j++) {
            float u = j / 48.0f;
            // At u = 0 this point is the centre itself, so each arm spirals out from the centre
            // through 1.3 turns. Its radius shrinks to 22 % of 0.5 size over 48 segments; the
            // discs at the joints round off the segment ends.
            float phi = th + PI + u * 2 * PI * 1.3f;
            float rho = 0.5f * size * (1 - 0.78f * u);
            Vector2 pt = {eye.x + rho * cosf(phi), eye.y + rho * sinf(phi)};
            DrawLineEx(prev, pt, w, colour);
            DrawCircleV(pt, w / 2, colour);
            prev = pt;
        }
    }
    DrawCircleV(Vector2{x, y}, 0.8f * w, colour);
}

void triskele(float x, float y, float size, Color colour) { triskele_rot(x, y, size, 2.2f, colour, 0); }

void hud_emblem(float x, float y, float size) {
    // The emblem is an empty gauge (fill -1) with a triskele at 62 % of the size, 1 px below
    // centre.
    frame_diamond(x, y, size, -1, 0);
    triskele(x, y + 1, 0.62f * size, AU);
}

void hexagon(float x0, float x1, float y, float h, float e, Color colour) {
    // The body runs between the bevel points inset 0.45 h from each end. e grows the shape up,
    // down and past both tips, so bar builds its borders by stacking larger hexagons behind
    // smaller ones.
    float l = x0 + 0.45f * h, r = x1 - 0.45f * h;
    float top = y - e, bot = y + h + e, mid = y + h / 2;
    hb_quad(Vector2{l, top}, Vector2{l, bot}, Vector2{r, bot}, Vector2{r, top}, colour);
    hb_triangle(Vector2{l, top}, Vector2{x0 - e, mid}, Vector2{l, bot}, colour);
    hb_triangle(Vector2{r, top}, Vector2{r, bot}, Vector2{x1 + e, mid}, colour);
}

// The fill of a bar in "distance from its starting end" u, 0..len: the
// upper half runs from the stem line up to the hexagon's top edge, the lower
// half down to one pixel above its bottom edge. bevel is 0.45 h.
struct HbFill {
    float x0, x1, y, h;
    bool reverse;
};

static float hb_ramp(const HbFill* b, float u) {
    // This is the share of the half height available at u: it rises linearly across the first
    // bevel and falls across the last. Example: h 22 (bevel 9.9) and len 228 give 0.505 at u = 5,
    // and 1 once u is past the bevel.
    float len = b->x1 - b->x0, bevel = 0.45f * b->h;
    float k = u / bevel;
    float k2 = (len - u) / bevel;
    if (k2 < k) k = k2;
    return k < 0 ? 0 : (k > 1 ? 1 : k);
}

// A reversed bar measures u from the right end, so it fills from right to left.
static float hb_x(const HbFill* b, float u) { return b->reverse ? b->x1 - u : b->x0 + u; }

// Solid halves from u0 to u1, split at the bevel corners.
static void hb_fill_span(const HbFill* b, float u0, float u1, Color upper, Color lower) {
    // Within each piece between consecutive cuts the ramp is linear, so one quad per half matches
    // the bevel exactly. Example: u0 0, u1 50 and bevel 9.9 give pieces 0..9.9 and 9.9..50; the
    // len - bevel cut is clipped to 50. The lower half stops 1 px short of the upper.
    float len = b->x1 - b->x0, bevel = 0.45f * b->h;
    float cuts[4] = {u0, bevel, len - bevel, u1};
    float mid = b->y + b->h / 2;
    float up = b->h / 2, down = b->h / 2 - 1;
    float prev = u0;
    for (int i = 1; i < 4; i++) {
        float c = cuts[i];
        if (c <= prev) continue;
        if (c > u1) c = u1;
        if (c <= prev) continue;
        float ra = hb_ramp(b, prev), rb = hb_ramp(b, c);
        float xa = hb_x(b, prev), xb = hb_x(b, c);
        hb_quad(Vector2{xa, mid - up * ra}, Vector2{xb, mid - up * rb}, Vector2{xb, mid}, Vector2{xa, mid}, upper);
        hb_quad(Vector2{xa, mid}, Vector2{xb, mid}, Vector2{xb, mid + down * rb}, Vector2{xa, mid + down * ra}, lower);
        prev = c;
    }
}

void bar(float x0, float x1, float y, float h, float f, bool reverse, Color colour) {
    // The frame is three hexagons: a dark edge 1 px lower and 2.2 px wider, a dark-gold border 1.4
    // px wider, and the near-black inside. Fractions of 0.005 or less draw this frame only.
    hexagon(x0, x1, y + 1, h, 2.2f, EDGE);
    hexagon(x0, x1, y, h, 1.4f, AU_DK);
    hexagon(x0, x1, y, h, 0, Color{10, 12, 10, 225});
    if (!(f >= 0)) return;  // negative (or NaN): an empty frame
    if (f > 1) f = 1;
    if (f <= 0.005f) return;

    HbFill b = {x0, x1, y, h, reverse};
    float len = x1 - x0;
    float uf = f * len;
    Color upper = hudbar_shade(colour, 1.12f, 1);
    Color lower = hudbar_shade(colour, 0.8f, 1);
    bool soft = f < 0.999f;
    // Below a full bar, the last 18 px of the fill become the gradient. Example: a 228 px bar at f
    // 0.5 reaches u 114, solid up to 96, then fades from 96 to 114. Fills shorter than 18 px are
    // all gradient.
    float solid_end = soft ? uf - 18 : uf;
    if (solid_end > 0) hb_fill_span(&b, 0, solid_end, upper, lower);

    // This highlight spans the whole interior between the bevels at any fill above the threshold,
    // not just the filled part.
    DrawLineEx(Vector2{x0 + 0.45f * h + 1, y + 2.5f}, Vector2{x1 - 0.45f * h - 1, y + 2.5f}, 1.2f,
               Color{255, 255, 255, 76});

    if (soft) {
        // The last 18 px fade from the fill's alpha to nothing, in the two
        // shades; kept inside the narrower of the hexagon's two heights.
        float ua = solid_end > 0 ? solid_end : 0;
        // Axis-aligned rectangles cannot follow the bevel's slope, so the gradient takes the
        // smaller ramp of its two ends and stays inside the hexagon.
        float r = hb_ramp(&b, ua) < hb_ramp(&b, uf) ? hb_ramp(&b, ua) : hb_ramp(&b, uf);
        float mid = y + h / 2;
        float xa = hb_x(&b, ua), xb = hb_x(&b, uf);
        float left = xa < xb ? xa : xb, width = fabsf(xb - xa);
        if (width > 0 && r > 0) {
            Color u0 = upper, u1 = upper, l0 = lower, l1 = lower;
            u1.a = 0;
            l1.a = 0;
            // Gradient corners: top-left, bottom-left, bottom-right, top-right;
            // the transparent side is the leading edge.
            Rectangle ru = {left, mid - (h / 2) * r, width, (h / 2) * r};
            Rectangle rl = {left, mid, width, (h / 2 - 1) * r};
            // The opaque side sits at the fill's start: on the left for a normal bar, on the right
            // for a reversed one.
            if (!reverse) {
                DrawRectangleGradientEx(ru, u0, u0, u1, u1);
                DrawRectangleGradientEx(rl, l0, l0, l1, l1);
            } else {
                DrawRectangleGradientEx(ru, u1, u1, u0, u0);
                DrawRectangleGradientEx(rl, l1, l1, l0, l0);
            }
        }
    }

    // The scissor box runs from the fill's start to its tip, rounded outward to whole pixels, so
    // the inscription shows only over the filled part. It stays active only between
    // BeginScissorMode and EndScissorMode.
    float fx = hb_x(&b, uf), sx = hb_x(&b, 0);
    float lo = fx < sx ? fx : sx, hi = fx < sx ? sx : fx;
    int cx = (int)floorf(lo), cw = (int)ceilf(hi) - cx;
    BeginScissorMode(cx, (int)floorf(y - 2), cw, (int)ceilf(h + 4));
    // The inscription sits between the bevels with 11 px margins. Example: h 22 and len 228 give
    // ox = x0 + 20.9 and ow = 186.2. A faint light copy 1 px lower is drawn under the darker one.
    float ox = x0 + 0.45f * h + 11, ow = (x1 - x0) - 0.9f * h - 22;
    ogham(ox, y + h / 2 + 1, ow, 0.34f * h, hudbar_shade(colour, 1.4f, 0.22f));
    ogham(ox, y + h / 2, ow, 0.34f * h, hudbar_shade(colour, 0.45f, 0.38f));
    EndScissorMode();
}

Vector2 og_at(const OgPath* path, float s, Vector2* dir) {
    float dx = path->b.x - path->a.x, dy = path->b.y - path->a.y;
    float len = sqrtf(dx * dx + dy * dy);
    // A zero-length path falls back to direction (1, 0), which avoids dividing by zero. s is not
    // clamped, so points can lie beyond b.
    Vector2 d = len > 0 ? Vector2{dx / len, dy / len} : Vector2{1, 0};
    if (dir) *dir = d;
    return Vector2{path->a.x + d.x * s, path->a.y + d.y * s};
}

static void hb_stroke(Vector2 a, Vector2 b, float w, Color colour) {
    // Discs of the line's width at both ends give the stroke round caps.
    DrawLineEx(a, b, w, colour);
    DrawCircleV(a, w / 2, colour);
    DrawCircleV(b, w / 2, colour);
}

void ogham(float x, float y, float width, float d, Color colour) {
    int strokes = 0, letters = 7;
    for (int i = 0; i < letters; i++) strokes += VIRELDA[i].strokes;
    // u is chosen so that the first stroke lands at x and the last at x + width: 21 gaps of u plus
    // 6 letter gaps of an extra 1.2 u. Example: width 186.2 gives u = 186.2 / 28.2, about 6.6. The
    // stem runs 1.4 u past both ends.
    float u = width / ((float)(strokes - 1) + 1.2f * (float)(letters - 1));
    OgPath stem = {Vector2{x - 1.4f * u, y}, Vector2{x + width + 1.4f * u, y}};
    hb_stroke(stem.a, stem.b, 1.36f, colour);
    float p = 1.4f * u;  // arc length of the first stroke along the stem
    for (int i = 0; i < letters; i++) {
        for (int k = 0; k < VIRELDA[i].strokes; k++) {
            Vector2 dir;
            Vector2 c = og_at(&stem, p, &dir);
            Vector2 n = {dir.y, -dir.x};  // "up" on screen for a left-to-right stem
            switch (VIRELDA[i].group) {
                // Group 0 strokes go down by d and group 1 strokes go up. Group 2 cuts diagonally
                // across the stem and reaches d on each side. Group 3 is a thicker notch of d/2
                // each way, centred on the stem.
                case 0:
                    hb_stroke(c, Vector2{c.x - n.x * d, c.y - n.y * d}, 1.7f, colour);
                    break;
                case 1:
                    hb_stroke(c, Vector2{c.x + n.x * d, c.y + n.y * d}, 1.7f, colour);
                    break;
                case 2:
                    hb_stroke(Vector2{c.x - dir.x * d / 2 - n.x * d, c.y - dir.y * d / 2 - n.y * d},
                              Vector2{c.x + dir.x * d / 2 + n.x * d, c.y + dir.y * d / 2 + n.y * d}, 1.7f, colour);
                    break;
                default:
                    hb_stroke(Vector2{c.x + n.x * d / 2, c.y + n.y * d / 2},
                              Vector2{c.x - n.x * d / 2, c.y - n.y * d / 2}, 2.21f, colour);
                    break;
            }
            p += u;
        }
        // Letters end up 2.2 u apart against u within a letter; the extra step after the last
        // letter goes unused.
        p += 1.2f * u;
    }
}

void corner_marks(Rectangle r, Color colour) {
    const float L = 9, W = 2;
    float xs[2] = {r.x, r.x + r.width}, ys[2] = {r.y, r.y + r.height};
    for (int i = 0; i < 2; i++) {
        for (int j = 0; j < 2; j++) {
            // sx and sy flip the arms of the right and bottom corners, so every bracket points
            // inward along both edges: 9 px arms, 2 px wide.
            float sx = i ? -1.0f : 1.0f, sy = j ? -1.0f : 1.0f;
            Vector2 c = {xs[i], ys[j]};
            DrawLineEx(c, Vector2{c.x + sx * L, c.y}, W, colour);
            DrawLineEx(c, Vector2{c.x, c.y + sy * L}, W, colour);
        }
    }
}

// With the bar shown its top is height - 136 (10 + 48 + 36 + 42). That lies above the gauge's top
// corner, which hudbar_draw places at height - 128. With the bar hidden nothing is reserved.
float hudbar_top(float screen_height) { return g_hudbar ? screen_height - 10 - 48 - 36 - 42 : screen_height; }

// ---------------------------------------------------------------- bottom bar

// Meter label: font slot 2 over a black shadow one pixel down and right.
static void hb_label(const char* text, float x, float y) {
    ui_text(2, text, x + 1, y + 1, Color{0, 0, 0, 190});
    ui_text(2, text, x, y, AU_LT);
}

// Heart centred on (x, y): two lobes and a point, grown by `grow` pixels
// all round (the dark rim drawn first keeps the gold heart readable over
// the bar's tip).
static void hb_heart(float x, float y, float grow, Color colour) {
    DrawCircleV(Vector2{x - 3.6f, y - 2}, 4.93f + grow, colour);
    DrawCircleV(Vector2{x + 3.6f, y - 2}, 4.93f + grow, colour);
    // The point grows by 1.4 times grow, against grow for the sides, which keeps the dark rim
    // visible around the sharp tip.
    hb_triangle(Vector2{x - 8.4f - grow, y - 0.6f}, Vector2{x, y + 8.5f + 1.4f * grow},
                Vector2{x + 8.4f + grow, y - 0.6f}, colour);
}

// Drumstick centred on (x, y): a round of meat on a bone with a knuckle.
static void hb_drumstick(float x, float y, float grow, Color colour) {
    DrawCircleV(Vector2{x - 2.5f, y - 2.5f}, 5.6f + grow, colour);
    // The bone's width grows by twice grow because the rim has to show on both sides of the line.
    DrawLineEx(Vector2{x - 1, y - 1}, Vector2{x + 5.5f, y + 5.5f}, 2.6f + 2 * grow, colour);
    DrawCircleV(Vector2{x + 6.5f, y + 4.5f}, 1.9f + grow, colour);
    DrawCircleV(Vector2{x + 4.5f, y + 6.5f}, 1.9f + grow, colour);
}

static void hb_slot_frame(Rectangle r, bool selected) {
    // A selected slot adds a gold tint at alpha 60 and a full-gold outline; others get a gold
    // outline at alpha 70. In both cases the corner marks sit 3 px outside the cell.
    DrawRectangleRounded(r, 0.14f, 4, Color{16, 20, 18, 205});
    if (selected) {
        DrawRectangleRounded(r, 0.14f, 4, Color{C_GOLD.r, C_GOLD.g, C_GOLD.b, 60});
        DrawRectangleRoundedLinesEx(r, 0.14f, 4, 1, AU);
    } else {
        DrawRectangleRoundedLinesEx(r, 0.14f, 4, 1, Color{AU.r, AU.g, AU.b, 70});
    }
    corner_marks(Rectangle{r.x - 3, r.y - 3, r.width + 6, r.height + 6}, selected ? AU_LT : AU_DK);
}

void hudbar_draw(const HudState* st, int width, int height) {
    if (!st) return;
    // Until the world is welcomed cw stays null: the food meter then uses a maximum of 100 and no
    // slot reads as held.
    const ClientWorld* cw = W.welcomed ? &W : nullptr;
    float cx = floorf(width / 2.0f);
    float row = height - 58.0f, m = row - 36;
    char text[48];

    bar(cx - 286, cx - 58, m, 22, 1.0f, false, Color{64, 176, 74, 255});
    hb_heart(cx - 286, m + 11, 1.6f, EDGE);
    hb_heart(cx - 286, m + 11, 0, AU);
    hb_label("100 / 100", cx - 276, m + 27);

    // The content's food_max is used only when it lies in (0, 1e6). Example: max 80 and food 95
    // clamp to f 80 for a full meter labelled "80 / 80", and a NaN food reads as 0.
    float max = cw && cw->content.rules.food_max > 0 && cw->content.rules.food_max < 1e6f ? cw->content.rules.food_max : 100;
    float food = std::isfinite(st->food) ? st->food : 0;
    float f = fminf(food, max);
    float fraction = food < 0 ? 0 : f / max;
    // The food bar is reversed, so it fills from its outer end at cx + 286 inward, mirroring the
    // health bar.
    bar(cx + 58, cx + 286, m, 22, fraction, true, hud_food_colour(fraction, st->sick));
    hb_drumstick(cx + 286, m + 11, 1.6f, EDGE);
    hb_drumstick(cx + 286, m + 11, 0, AU);
    // A negative food value reads as an empty meter, not a negative amount.
    snprintf(text, sizeof text, "%d / %d", (int)lroundf(fmaxf(f, 0)), (int)max);
    hb_label(text, cx + 276 - ui_width(2, text), m + 27);

    // Pairs of 48 px cells 6 px apart leave a 20 px gap from cx - 13 to cx + 7. The gauge's bottom
    // corner (row + 14) reaches down into that gap.
    const float xs[4] = {cx - 115, cx - 61, cx + 7, cx + 61};
    for (int i = 0; i < 4; i++) {
        int slot = i + 1;
        // Carried slots are numbered 1 to 4, which is why slot is i + 1 when compared with
        // inv.held.
        bool sel = cw && cw->inv.held == slot;
        Rectangle r = {xs[i], row, 48, 48};
        hb_slot_frame(r, sel);
        // The icon is inset 5.76 px at 36.48 px, which is 76 % of the cell. The count is
        // right-aligned at x + 44 and the wear bar is 36 px wide at y + 42.
        HudCell cell = {r.x + 5.76f, r.y + 5.76f, 36.48f, r.x + 44, r.y + 28, r.x + 6, r.y + 42, 36};
        hud_cell_contents(slot, &cell);
        char num[2] = {(char)('0' + slot), 0};
        ui_text(0, num, r.x + 6, r.y + 4, Color{0, 0, 0, 190});
        ui_text(0, num, r.x + 5, r.y + 3, sel ? AU_LT : Color{AU.r, AU.g, AU.b, 216});
    }

    if (hud_has_bow()) {
        int arrows = hud_arrows();
        Rectangle r = {cx + 140, row + 6, 40, 40};
        DrawRectangleRounded(r, 0.14f, 4, Color{16, 20, 18, 205});
        corner_marks(Rectangle{r.x - 3, r.y - 3, r.width + 6, r.height + 6}, AU_DK);
        Texture2D t = ui_icon(cw->content.ids.arrow);
        if (t.id)
            DrawTexturePro(t, Rectangle{0, 0, (float)t.width, (float)t.height}, Rectangle{r.x + 5, r.y + 5, 30, 30},
                           Vector2{0, 0}, 0, arrows > 0 ? WHITE : Color{255, 255, 255, 89});
        snprintf(text, sizeof text, "%d", arrows);
        ui_text_shadow(2, text, r.x + 36 - ui_width(2, text), r.y + 20,
                       arrows > 0 ? WHITE : Color{255, 154, 138, 255});
    }

    // The gauge is drawn last, so it covers the meters' inner ends. Its triskele uses the same
    // proportions as hud_emblem: 62 % of 42 is 26.04, placed 1 px lower.
    frame_diamond(cx, m + 8, 42, st->gauge, (float)st->time);
    triskele(cx, m + 9, 26.04f, AU);
}
