// UI kit text layer. Everything here works on fixed stack buffers: text is
// measured and drawn every frame and must not allocate.
#include "client/hud.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/cworld.h"
#include "client/fonts.h"
#include "client/hudbar.h"
#include "client/render.h"
#include "client/svg.h"
#include "rules/content.h"
#include "rules/inv.h"
#include "rules/world.h"

// Point size each font slot is drawn at, and also the base for the atlas size at which
// ui_init_slots rasterises that slot.
const float SIZES[UI_SLOTS] = {12, 14, 16, 20, 54, 27, 20, 14};

// Each R32 expands to 32 consecutive codepoints, so the seven bases cover 0x20 through 0xFF (224
// values). Six codepoints outside that range follow. Only these glyphs are baked into each atlas.
const int UI_CODEPOINTS[UI_GLYPHS] = {
#define R8(b) b, b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7
#define R32(b) R8(b), R8(b + 8), R8(b + 16), R8(b + 24)
    R32(0x20), R32(0x40), R32(0x60), R32(0x80), R32(0xA0), R32(0xC0), R32(0xE0),
#undef R32
#undef R8
    0x2014, 0x2013, 0x2026, 0x2022, 0x2019, 0x00B7,
};

// A slot that never loaded, or was released by ui_shutdown, is all zero, so its texture id is 0
// and drawing with it shows nothing.
Font g_font[UI_SLOTS];

// The mask has the low UI_SLOTS bits set, for example 0xFF with eight slots, so every slot loads.
void ui_init() { ui_init_slots((1u << UI_SLOTS) - 1); }

// Only slots whose bit is set in mask are (re)loaded; the others keep whatever they hold, so
// single slots can be loaded later by passing just their bit.
void ui_init_slots(unsigned mask) {
    // Parallel tables of font bytes and their lengths per slot: slots 0–1 use the regular face,
    // 2–4 the bold face and 5–7 the title face.
    const unsigned char* data[UI_SLOTS] = {font_lato_Regular, font_lato_Regular, font_lato_Bold, font_lato_Bold,
                                           font_lato_Bold,    font_title,        font_title,     font_title};
    const int sizes[UI_SLOTS] = {font_lato_Regular_size, font_lato_Regular_size, font_lato_Bold_size, font_lato_Bold_size,
                                 font_lato_Bold_size,    font_title_size,        font_title_size,     font_title_size};
    for (int i = 0; i < UI_SLOTS; i++) {
        if (!(mask & (1u << i))) continue;
        // Glyphs are rasterised at twice the draw size (for example 28 px for slot 1), so drawing
        // at SIZES samples them at half scale through the bilinear filter set below.
        g_font[i] = LoadFontFromMemory(".ttf", data[i], sizes[i], (int)(2 * SIZES[i]), UI_CODEPOINTS, UI_GLYPHS);
        // A font that fails to load draws nothing; there is no one to tell.
        if (g_font[i].texture.id != 0) SetTextureFilter(g_font[i].texture, TEXTURE_FILTER_BILINEAR);
    }
}

// Any slot with a texture or a glyph array is unloaded and then zeroed, so a second call does
// nothing and ui_font returns an empty font until the next init.
void ui_shutdown() {
    for (int i = 0; i < UI_SLOTS; i++) {
        if (g_font[i].texture.id != 0 || g_font[i].glyphs) UnloadFont(g_font[i]);
        memset(&g_font[i], 0, sizeof g_font[i]);
    }
}

// Every public text call maps its slot through here, so -1 or UI_SLOTS both fall back to slot 0
// and g_font and SIZES are never indexed out of range.
static int ui_slot(int slot) { return (slot < 0 || slot >= UI_SLOTS) ? 0 : slot; }

Font ui_font(int slot) { return g_font[ui_slot(slot)]; }
float ui_size(int slot) { return SIZES[ui_slot(slot)]; }

void ui_text(int slot, const char* text, float x, float y, Color colour) {
    slot = ui_slot(slot);
    // The position is floored to whole pixels, and spacing 0 matches the measurement in ui_width.
    DrawTextEx(g_font[slot], text, Vector2{floorf(x), floorf(y)}, SIZES[slot], 0, colour);
}

void ui_text_shadow(int slot, const char* text, float x, float y, Color colour) {
    slot = ui_slot(slot);
    float fx = floorf(x), fy = floorf(y);
    // The shadow is black at 65% of the text alpha (alpha 200 gives 130). It is drawn 1 px right
    // and 2 px down before the text, so the text covers it.
    Color shadow = {0, 0, 0, (unsigned char)(int)(colour.a * 0.65f)};
    DrawTextEx(g_font[slot], text, Vector2{fx + 1, fy + 2}, SIZES[slot], 0, shadow);
    DrawTextEx(g_font[slot], text, Vector2{fx, fy}, SIZES[slot], 0, colour);
}

// Same font, size and zero spacing as ui_text, so the width matches what ui_text draws.
float ui_width(int slot, const char* text) {
    slot = ui_slot(slot);
    return MeasureTextEx(g_font[slot], text, SIZES[slot], 0).x;
}

// raylib's corner radius is roundness times half the shorter side, so 24 / m gives a 12 px radius
// on any panel. A 290×100 panel gets 0.24, and a zero-sized one gets 0 rather than a division by
// zero.
void ui_panel(Rectangle rect, float alpha) {
    float m = rect.width < rect.height ? rect.width : rect.height;
    float roundness = m > 0 ? 24.0f / m : 0.0f;
    Rectangle sh = {rect.x, rect.y + 3, rect.width, rect.height};
    // alpha scales both layers: at 1 the shadow has alpha 28 and the body 148.
    DrawRectangleRounded(sh, roundness, 8, Color{0, 0, 0, (unsigned char)(int)(28 * alpha)});
    DrawRectangleRounded(rect, roundness, 8, Color{28, 36, 26, (unsigned char)(int)(148 * alpha)});
}

// The text width at 12 px in slot 0 plus 5 px padding on each side. This must stay in step with
// the cap ui_kbd draws.
float ui_kbd_w(const char* text) { return MeasureTextEx(g_font[0], text, 12, 0).x + 10; }

// Draws a 17 px tall translucent cap, with the label 5 px in and 2 px down.
void ui_kbd(const char* text, float x, float y) {
    float w = MeasureTextEx(g_font[0], text, 12, 0).x;
    DrawRectangleRounded(Rectangle{x, y, w + 10, 17}, 0.35f, 4, Color{255, 255, 255, 46});
    DrawTextEx(g_font[0], text, Vector2{floorf(x + 5), floorf(y + 2)}, 12, 0, Color{255, 255, 255, 255});
}

// Length of the longest prefix of s (at most max bytes) that does not cut a
// UTF-8 sequence; always at least 1 when s is not empty.
static size_t ui_utf8_cut(const char* s, size_t n, size_t max) {
    if (n <= max) return n;
    // Steps back over continuation bytes (10xxxxxx): with max 30 and s[30] the second byte of a
    // two-byte character, k becomes 29 and the cut lands before that character.
    size_t k = max;
    while (k > 1 && ((unsigned char)s[k] & 0xC0) == 0x80) k--;
    return k;
}

// Markup: "**" toggles bold and "[label]" draws a key cap; the rest is drawn as text runs. With
// draw false it only measures. Bold uses slot 2 at 16 px, plain uses slot 1 at 14 px drawn 1 px
// lower. The return value is the advance from x.
float ui_rich(const char* text, float x, float y, Color colour, bool draw) {
    float pen = x;
    bool bold = false;
    const char* p = text;
    while (*p) {
        // The toggle emits nothing. An unmatched "**" leaves the rest of this call bold; the state
        // does not carry into the next call.
        if (p[0] == '*' && p[1] == '*') {
            bold = !bold;
            p += 2;
            continue;
        }
        if (p[0] == '[') {
            // For "[E] gather" the label is "E": a cap is drawn at pen, and pen moves by the cap
            // width plus a 2 px gap.
            const char* close = strchr(p + 1, ']');
            if (close) {
                char label[31];
                size_t n = (size_t)(close - (p + 1));
                // Labels longer than 30 bytes are cut on a UTF-8 boundary to fit label[31] with
                // its terminator. The bytes between the cut and ']' are skipped.
                n = ui_utf8_cut(p + 1, n, 30);
                memcpy(label, p + 1, n);
                label[n] = 0;
                if (draw) ui_kbd(label, pen, y + 1);
                pen += ui_kbd_w(label) + 2;
                p = close + 1;
                continue;
            }
            // No closing bracket anywhere after it: the '[' is plain text and
            // starts the run below, so reading always moves on.
        }
        // A run: up to the next '[' or "**" (the first character is always
        // taken, which covers an unclosed '[').
        const char* q = p + 1;
        while (*q && *q != '[' && !(q[0] == '*' && q[1] == '*')) q++;
        // Runs longer than 250 bytes are cut to fit run[251]. Because p moves by n rather than to
        // q, the next pass continues from the cut and no text is dropped.
        size_t n = ui_utf8_cut(p, (size_t)(q - p), 250);
        char run[251];
        memcpy(run, p, n);
        run[n] = 0;
        // 16 and 14 are the SIZES of slots 2 and 1, so each face is drawn at the size it was
        // loaded for.
        Font f = bold ? g_font[2] : g_font[1];
        float size = bold ? 16.0f : 14.0f;
        if (draw) DrawTextEx(f, run, Vector2{floorf(pen), floorf(bold ? y : y + 1)}, size, 0, colour);
        pen += MeasureTextEx(f, run, size, 0).x;
        p += n;
    }
    return pen - x;
}

// Greedy word wrap: words separated by any number of spaces are joined with single spaces while
// the line, measured with its markup by ui_rich, stays within RICH_WRAP_WIDTH. Otherwise the line
// is flushed and the word starts a new one. The result is lines × RICH_LINE_HEIGHT, so a
// draw-false call can size a panel first.
float rich_wrap(const char* text, float x, float y, Color colour, bool draw) {
    // A null or empty text draws nothing and has height 0.
    if (!text || !text[0]) return 0;
    char line[RICH_LINE_MAX + 1] = "";
    size_t line_len = 0;
    float h = 0;
    const char* p = text;
    for (;;) {
        while (*p == ' ') p++;
        if (!*p) break;
        const char* e = p;
        while (*e && *e != ' ') e++;
        size_t n = (size_t)(e - p);
        // An overlong word is placed as pieces of RICH_WORD_MAX characters.
        if (n > RICH_WORD_MAX) n = ui_utf8_cut(p, n, RICH_WORD_MAX);
        char cand[RICH_LINE_MAX + 1];
        // For a line "Press [C]" (9 bytes) and the word "and", this is 9 + 1 + 3 = 13.
        size_t cand_len = line_len + (line_len ? 1 : 0) + n;
        bool fits = cand_len <= RICH_LINE_MAX;
        if (fits) {
            memcpy(cand, line, line_len);
            size_t k = line_len;
            if (line_len) cand[k++] = ' ';
            memcpy(cand + k, p, n);
            cand[cand_len] = 0;
        }
        // A candidate too long for the buffers is treated like one too wide,
        // so no text is ever cut away.
        if (line_len && (!fits || ui_rich(cand, 0, 0, colour, false) > RICH_WRAP_WIDTH)) {
            if (draw) ui_rich(line, x, y + h, colour, true);
            h += RICH_LINE_HEIGHT;
            memcpy(line, p, n);
            line[n] = 0;
            line_len = n;
        } else {
            // cand_len + 1 copies the terminator as well.
            memcpy(line, cand, cand_len + 1);
            line_len = cand_len;
        }
        p += n;
    }
    // The last, unflushed line is drawn and counted here.
    if (line_len) {
        if (draw) ui_rich(line, x, y + h, colour, true);
        h += RICH_LINE_HEIGHT;
    }
    return h;
}

// ---------------------------------------------------------------- item icons

static Texture2D g_icon[CONTENT_MAX_ITEMS];
// Unloading is driven by these flags, not by texture ids, so each loaded icon is unloaded exactly
// once.
static uint8_t g_has_icon[CONTENT_MAX_ITEMS];

// Every icon from the previous catalogue is unloaded first. Each item's SVG text is then rendered
// by svg_render with 72 and uploaded. A null catalogue only clears. An item whose texture fails
// keeps no icon.
void ui_icons(const Content* c) {
    for (int i = 0; i < CONTENT_MAX_ITEMS; i++) {
        if (!g_has_icon[i]) continue;
        UnloadTexture(g_icon[i]);
        memset(&g_icon[i], 0, sizeof g_icon[i]);
        g_has_icon[i] = 0;
    }
    if (!c) return;
    // A catalogue from the wire may claim more items than it holds, or an
    // icon text that fills its array without an end: read neither beyond.
    int n = c->n_items < CONTENT_MAX_ITEMS ? c->n_items : CONTENT_MAX_ITEMS;
    // Static, so the ITEM_ICON_CAP-byte buffer is not on the stack; it is reused for each item.
    static char text[ITEM_ICON_CAP];
    for (int i = 0; i < n; i++) {
        // Capped at ITEM_ICON_CAP - 1, so the copy plus its terminator fits in text even when the
        // icon field has no terminator.
        size_t len = strnlen(c->items[i].icon, ITEM_ICON_CAP - 1);
        memcpy(text, c->items[i].icon, len);
        text[len] = 0;
        Image im = svg_render(text, 72);
        Texture2D t = LoadTextureFromImage(im);
        // The image is released right after the upload; only the texture is kept.
        UnloadImage(im);
        if (t.id == 0) continue;
        SetTextureFilter(t, TEXTURE_FILTER_BILINEAR);
        g_icon[i] = t;
        g_has_icon[i] = 1;
    }
}

// Returns an all-zero texture (id 0) for an out-of-range item or one without an icon; callers test
// t.id before drawing.
Texture2D ui_icon(int item) {
    if (item < 0 || item >= CONTENT_MAX_ITEMS || !g_has_icon[item]) return Texture2D{};
    return g_icon[item];
}

// ---------------------------------------------------------------- game HUD

static HudHooks g_hooks;

// The hooks are copied. A null pointer resets them all to empty, after which hud_focus_mark and
// hud_bow_sight return without drawing.
void hud_hooks(const HudHooks* hooks) {
    if (hooks)
        g_hooks = *hooks;
    else
        g_hooks = HudHooks{};
}

// The client world once the server has welcomed us; before that there is
// no catalogue to read.
static const ClientWorld* hud_cw(void) { return W.welcomed ? &W : nullptr; }

// hud_byte clamps before the cast, so 300 becomes 255 and -5 becomes 0, and computed alphas never
// wrap.
static float hud_clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
static unsigned char hud_byte(float v) { return (unsigned char)hud_clampf(v, 0, 255); }
static Color hud_rgba(int r, int g, int b, float a) {
    return Color{(unsigned char)r, (unsigned char)g, (unsigned char)b, hud_byte(a)};
}
// Smoothstep on 0..1: 0 → 0, 0.5 → 0.5, 1 → 1, flat at both ends.
static float hud_smooth(float x) { return x * x * (3 - 2 * x); }

// Units of an item the player carries (0 for an unresolved item).
static int hud_total(const uint16_t* totals, int item) {
    // Negative ids (unresolved items) and ids past the table give 0.
    return item >= 0 && item < CONTENT_MAX_ITEMS ? totals[item] : 0;
}

// True only when render_project reports the point visible and both coordinates are finite, so
// labels are never placed at NaN or infinity.
static bool hud_project(Vector3 p, int width, int height, Vector2* out) {
    bool vis = false;
    *out = render_project(p, width, height, &vis);
    return vis && std::isfinite(out->x) && std::isfinite(out->y);
}

// Horizontal distance only; height differences are ignored.
static float hud_flat_dist(Vector3 a, Vector3 b) {
    float dx = a.x - b.x, dz = a.z - b.z;
    return sqrtf(dx * dx + dz * dz);
}

// Rounded rectangle with the kit's 12 px corners and its shadow 3 px lower.
static void hud_panel_rect(Rectangle r, int shadow_alpha, Color colour) {
    // Same 12 px corner math as ui_panel, but the caller chooses the shadow alpha and the fill.
    float m = fminf(r.width, r.height);
    float roundness = m > 0 ? 24.0f / m : 0;
    DrawRectangleRounded(Rectangle{r.x, r.y + 3, r.width, r.height}, roundness, 8, Color{0, 0, 0, (unsigned char)shadow_alpha});
    DrawRectangleRounded(r, roundness, 8, colour);
}

// ---- decisions

int hud_goal_text(const Content* c, const uint16_t* totals, int goals, char* out, int cap) {
    // Tutorial goals are checked in a fixed order, and the text is for the first one whose bit is
    // clear in goals. The result is 1 while a goal remains and 0 once all six are set, in which
    // case out gets an empty string.
    const char* text = nullptr;
    char buf[160];
    if (!(goals & HUD_GOAL_TOOLS)) {
        static const char* CRAFT = "Press [C] and craft twine, a sharp stone, then a stone axe";
        bool stick = hud_total(totals, c->ids.stick) > 0;
        bool sharp = hud_total(totals, c->ids.sharp) > 0;
        int stones_held = hud_total(totals, c->ids.stone);
        int hemp_held = hud_total(totals, c->ids.hemp);
        int sticks = stick ? 1 : 0;
        // Counters are capped at their targets: 1 stone held shows 1/2 and 5 shows 2/2. A sharp
        // stone counts as both stones, even with none held.
        int stones = sharp ? 2 : (stones_held < 2 ? stones_held : 2);
        int hemp = hemp_held < 3 ? hemp_held : 3;
        bool stone_ok = sharp || stones_held >= 2;
        bool craft;
        // Once twine is held, the hemp counter reads 3/3 and crafting needs only the stick and the
        // stones.
        if (hud_total(totals, c->ids.twine) > 0) {
            craft = stick && stone_ok;
            hemp = 3;  // the twine is made already
        } else {
            // hemp_held > 2 means at least the 3 hemp the twine needs.
            craft = stick && hemp_held > 2 && stone_ok;
        }
        if (craft) {
            text = CRAFT;
        } else {
            snprintf(buf, sizeof buf, "Gather with [E]: sticks %d/1, stones %d/2, hemp %d/3", sticks, stones, hemp);
            text = buf;
        }
    } else if (!(goals & HUD_GOAL_FELL)) {
        float hp = c->rules.tree_hp;
        // Non-finite values, or |hp| of 1e6 or more, show 0, which keeps the int cast in range;
        // 7.9 shows 7.
        int blows = std::isfinite(hp) && fabsf(hp) < 1e6f ? (int)hp : 0;
        snprintf(buf, sizeof buf, "Fell a tree with your stone axe (%d blows)", blows);
        text = buf;
    } else if (!(goals & HUD_GOAL_DRAG)) {
        text = hud_total(totals, c->ids.rope) > 0
                   ? "Limb the tree, tie the rope to the log ([F]) and drag it to the wood yard in the village"
                   : "Limb the tree ([LMB]) and craft a rope ([C]: 3 twine) to drag the log";
    } else if (!(goals & HUD_GOAL_TENT)) {
        text = "Put up a tent: [B], pick the tent, place it (8 sticks + 2 twine)";
    } else if (!(goals & HUD_GOAL_BENCH)) {
        text = "Build a workbench ([B]): 10 sticks + 3 twine, then craft better tools at it ([E] at it)";
    } else if (!(goals & HUD_GOAL_HUNT)) {
        text = "Make a spear at the workbench and hunt a hare in the forest (walk softly to get close)";
    }
    // With cap 0 nothing is written, but the return still says whether a goal remains. Longer text
    // is cut to cap - 1 bytes.
    if (cap > 0) snprintf(out, (size_t)cap, "%s", text ? text : "");
    return text != nullptr;
}

// Ramps up over the first second, holds until 1.8 and fades over the next second: t = 0.5 → 127,
// 1.5 → 255, 2.3 → 127, 2.8 and later → 0. NaN and t ≤ 0 give 0.
int hud_fade_alpha(float t) {
    if (!(t > 0)) return 0;
    float a = t < 1 ? t : (t < 1.8f ? 1 : fmaxf(1 - (t - 1.8f), 0));
    return (int)(a * 255);
}

// Sickness overrides the level. Otherwise above 0.5 gives the first colour, above 0.25 the second,
// and 0.25 or below the third.
Color hud_food_colour(float f, float sick) {
    if (sick > 0) return Color{140, 196, 66, 255};
    if (f > 0.5f) return Color{214, 160, 30, 255};
    if (f > 0.25f) return Color{222, 122, 44, 255};
    return Color{214, 64, 48, 255};
}

Color hud_wear_colour(float f) {
    if (f > 0.5f) return Color{159, 220, 106, 255};
    if (f > 0.2f) return Color{242, 200, 74, 255};
    return Color{255, 122, 90, 255};
}

// q blends the draw (clamped to 0..1, weighted 0.85) with the hold time. The eased l shrinks the
// angle from 0.1 toward 0.008 rad. With draw 1 and hold 0, q ≈ 0.472, smooth(q) ≈ 0.458 and the
// angle ≈ 0.058.
HudSight hud_sight_geometry(int width, int height, float draw, float hold, double time) {
    float r = height / 2.0f;
    float d = draw > 0 ? (draw < 1 ? draw : 1) : 0;
    float q = (d * 0.85f + hold) / 1.8f;
    float l = 0, angle = 0.1f, g = 0;
    if (q >= 0) {
        l = q < 1 ? q : 1;
        angle = 0.1f - 0.092f * hud_smooth(l);
        // Past hold 3 the sight widens again: u ramps over 1.2, and v adds up to 60% from hold 6
        // to 10. At hold 10, g = 1.6 and the angle is multiplied by 5 (0.008 becomes 0.04).
        if (hold > 3) {
            float u = fminf((hold - 3) / 1.2f, 1);
            float v = fminf(fmaxf(hold - 6, 0) * 0.25f, 1);
            g = (1 + 0.6f * v) * u;
            angle *= 1 + 2.5f * g;
        }
    }
    HudSight s;
    s.s = hud_smooth(l);
    // The angle as it appears with a 55 degree vertical field of view.
    s.radius = r * tanf(angle) / 0.52056706f;
    // The shake amplitude is zero until hold passes 3; different frequencies on x and y make the
    // centre wander.
    float a = 0.25f * g * s.radius;
    float t = (float)time;
    s.x = width / 2.0f + a * sinf(13.1f * t);
    s.y = r + a * sinf(9.7f * t + 1.1f);
    // Line width stays within 1.4–3.2 px and is scaled up on screens taller than 1000 px.
    s.line = hud_clampf(0.05f * s.radius + 1, 1.4f, 3.2f) * fmaxf(height / 1000.0f, 1);
    s.rotation = -2.6f * s.s + 0.15f * t;
    return s;
}

// The panel is the text width plus 22 and 24 px tall, centred on the projected point. On a 1280 px
// screen a 100 px label has an inset of 69: p.x = 10 is first clamped to 50, then to 69, so the
// panel starts at 8.
Rectangle hud_home_panel(Vector2 p, float text_w, int width, int height) {
    float w = text_w + 22;
    float cx = hud_clampf(p.x, 50, width - 50.0f);
    // A long label is kept whole on screen, 8 px in from the edge.
    float inset = w / 2 + 8;
    if (cx < inset) cx = inset;
    if (cx > width - inset) cx = width - inset;
    // Off the top of the screen (or close to it) it sticks to the top edge.
    float top = p.y < 30 ? 18 : fminf(p.y, height - 30.0f) - 12;
    return Rectangle{cx - w / 2, top, w, 24};
}

// Writes "**name** - n label + ..." for a structure kind from the first recipe whose output is
// that structure's item. It lists at most four inputs and uses label_one for a count of 1. It
// returns 0 only for an out-of-range kind, with out emptied. A structure without a recipe gets its
// name and an empty list.
int hud_build_line(const Content* c, int kind, char* out, int cap) {
    if (cap > 0) out[0] = 0;
    if (kind < 0 || kind >= CONTENT_MAX_STRUCTS) return 0;
    // Kinds 0, 1 and 2 map to the campfire, tent and bench item ids; a negative id skips the
    // recipe search.
    const int8_t items[CONTENT_MAX_STRUCTS] = {c->ids.campfire, c->ids.tent, c->ids.bench};
    char parts[97] = "";
    size_t used = 0;
    int n_rec = c->n_recipes < CONTENT_MAX_RECIPES ? c->n_recipes : CONTENT_MAX_RECIPES;
    for (int r = 0; r < n_rec && items[kind] >= 0; r++) {
        const RecipeDef* rd = &c->recipes[r];
        if (rd->out != items[kind]) continue;
        for (int i = 0; i < rd->in_n && i < 4; i++) {
            int item = rd->in[i].item, n = rd->in[i].count;
            if (item >= CONTENT_MAX_ITEMS) continue;
            const ItemDef* it = &c->items[item];
            const char* label = n == 1 && it->label_one[0] ? it->label_one : it->label;
            // %.*s bounds the label by its array size, and " + " is placed only between entries.
            int k = snprintf(parts + used, sizeof parts - used, "%s%d %.*s", used ? " + " : "", n, (int)sizeof it->label, label);
            if (k < 0) break;
            used += (size_t)k;
            // snprintf returns the untruncated length, so used can overshoot. It is clamped to the
            // last byte and the loop stops, keeping parts + used inside the buffer.
            if (used >= sizeof parts - 1) {
                used = sizeof parts - 1;
                break;
            }
        }
        // Only the first matching recipe is listed.
        break;
    }
    if (cap > 0) snprintf(out, (size_t)cap, "**%.*s** - %s", (int)sizeof c->structs[kind].name, c->structs[kind].name, parts);
    return 1;
}

// ---- world-anchored labels

static void hud_popups(int width, int height) {
    // Callers reach this only after hud_cw() is non-null (see hud_draw). A popup rises 1.3 units
    // per unit of age and is gone at age 1.4: at age 0.7 it is at half alpha and 0.91 higher.
    const ClientWorld* cw = hud_cw();
    Font f = ui_font(3);
    for (int i = 0; i < CW_POPUPS; i++) {
        const CwPopup* p = &cw->popups[i];
        float a = p->age;
        if (!(a > 0)) continue;
        Vector2 s;
        if (!hud_project(Vector3{p->pos.x, p->pos.y + 1.3f * a, p->pos.z}, width, height, &s)) continue;
        float alpha = hud_clampf(1 - a / 1.4f, 0, 1) * 255;
        char text[CW_TEXT];
        // Copying at most CW_TEXT - 1 bytes keeps an unterminated popup text from being read past
        // its array.
        snprintf(text, sizeof text, "%.*s", CW_TEXT - 1, p->text);
        float w = MeasureTextEx(f, text, 20, 0).x;
        float x = floorf(s.x - w / 2), y = floorf(s.y - 10);
        DrawTextEx(f, text, Vector2{x + 1, y + 2}, 20, 0, hud_rgba(0, 0, 0, 0.65f * alpha));
        // value packs the colour as 24-bit RGB: bits 16–23 red, 8–15 green, 0–7 blue.
        uint32_t rgb = (uint32_t)p->value;
        DrawTextEx(f, text, Vector2{x, y}, 20, 0, hud_rgba((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255, alpha));
    }
}

// Draws a speech bubble over each villager with a running timer, at its interpolated position for
// this frame's render time. Bubbles show within 38 units and fade over the last 8 units and the
// last third of the timer: at d = 34 with timer 1, alpha = min(0.5, 3, 1) × 255 = 127.
static void hud_bubbles(int width, int height) {
    const ClientWorld* cw = hud_cw();
    double t = cw_render_time(W.now);  // the time the host drew this frame at
    Vector3 hero = cw_hero_pos();
    for (int id = 0; id < CW_BUBBLES && id < NET_VILLAGERS; id++) {
        float timer = cw->bubble_t[id];
        if (!(timer > 0)) continue;
        SnapVillager v;
        if (!cw_villager_at(id, t, &v)) continue;
        // Without a look, or with height 0, the scale is 1.
        float scale = cw->look_on[id] && cw->looks[id].height > 0 ? cw->looks[id].height : 1;
        Vector3 anchor = {v.x, v.y + 2.15f * scale, v.z};
        float d = hud_flat_dist(anchor, hero);
        if (!(d < 38)) continue;
        Vector2 s;
        if (!hud_project(anchor, width, height, &s)) continue;
        float a = fminf(fminf((38 - d) * 0.125f, 3 * timer), 1) * 255;
        char text[CW_TEXT];
        snprintf(text, sizeof text, "%.*s", CW_TEXT - 1, cw->bubbles[id]);
        float w = ui_width(2, text) + 18;
        float top = s.y - 30, left = s.x - w / 2;
        Color paper = hud_rgba(255, 250, 240, a);
        DrawRectangleRounded(Rectangle{left, top, w, 24}, 0.4f, 6, paper);
        // The box spans s.y - 30 to s.y - 6, so the tail's tip lands exactly on the anchor point.
        DrawTriangle(Vector2{s.x - 6, top + 24}, Vector2{s.x, top + 30}, Vector2{s.x + 6, top + 24}, paper);
        ui_text(2, text, left + 9, top + 4, hud_rgba(43, 43, 43, a));
    }
}

// Name tags for every other player within 60 units, 2.25 above their interpolated position.
static void hud_names(int width, int height) {
    const ClientWorld* cw = hud_cw();
    double t = cw_render_time(W.now);
    Vector3 hero = cw_hero_pos();
    for (int id = 0; id < NET_PLAYERS; id++) {
        if (id == cw->me) continue;
        SnapPlayer p;
        if (!cw_player_at(id, t, &p)) continue;
        Vector3 anchor = {p.x, p.y + 2.25f, p.z};
        if (!(hud_flat_dist(anchor, hero) < 60)) continue;
        Vector2 s;
        if (!hud_project(anchor, width, height, &s)) continue;
        char name[NET_NAME];
        snprintf(name, sizeof name, "%.*s", NET_NAME - 1, cw->names[id]);
        float w = ui_width(2, name) + 16;
        float left = s.x - w / 2;
        DrawRectangleRounded(Rectangle{left, s.y - 22, w, 22}, 0.5f, 6, Color{28, 36, 26, 150});
        ui_text(2, name, left + 8, s.y - 20, Color{255, 233, 168, 255});
    }
}

static void hud_home(const HudState* st, int width, int height) {
    const ClientWorld* cw = hud_cw();
    if (st->home < 0 || st->home >= NET_STRUCTS || !cw->structs_on[st->home]) return;
    const Structure* h = &cw->structs[st->home];
    Vector3 anchor = {h->x, ground_y(h->x, h->z) + 3.2f, h->z};
    float d = hud_flat_dist(anchor, cw_hero_pos());
    // Shown from 18 units out. NaN fails both tests, and the upper bound keeps lroundf within int.
    if (!(d >= 18) || !(d < 1e7f)) return;
    Vector2 s;
    if (!hud_project(anchor, width, height, &s)) return;
    char text[32];
    snprintf(text, sizeof text, "Home  %d m", (int)lroundf(d));
    Rectangle r = hud_home_panel(s, ui_width(2, text), width, height);
    hud_panel_rect(r, 28, Color{28, 36, 26, 153});
    ui_text(2, text, r.x + 11, r.y + 3, WHITE);
}

// The hook returns a strength and fills the position; below 0.01 nothing is drawn. The mark
// shrinks from 17 to 13 as strength grows (screens up to 900 px). It is drawn twice at the same
// spot, dark at alpha 60·c and then light at 150·c.
void hud_focus_mark(int width, int height, double time) {
    (void)time;
    if (!g_hooks.focus_mark) return;
    Vector3 p = {};
    float c = g_hooks.focus_mark(&p);
    if (!(c > 0.01f)) return;
    if (c > 1) c = 1;
    Vector2 s;
    if (!hud_project(p, width, height, &s)) return;
    float size = fmaxf(height / 900.0f, 1) * (13 + 4 * (1 - c));
    triskele_rot(s.x, s.y, size, 3, hud_rgba(20, 20, 22, 60 * c), 0);
    triskele_rot(s.x, s.y, size, 1.4f, hud_rgba(214, 214, 210, 150 * c), 0);
}

// ---- carried items

int hud_arrows(void) {
    // 0 before the welcome.
    const ClientWorld* cw = hud_cw();
    return cw ? hud_total(cw->totals, cw->content.ids.arrow) : 0;
}

// Only a non-empty slot 1 or 2 holding the bow item counts; a negative bow id means no bow exists.
bool hud_has_bow(void) {
    const ClientWorld* cw = hud_cw();
    if (!cw || cw->content.ids.bow < 0) return false;
    for (int s = 1; s <= 2; s++)
        if (cw->inv.slot[s].count > 0 && cw->inv.slot[s].item == (uint8_t)cw->content.ids.bow) return true;
    return false;
}

// Needs the hook strength above 0.01 and at least one arrow. A glow, a dark triskele 2.2 wider and
// a light one are drawn, plus a centre dot once the ease passes 0.98.
void hud_bow_sight(int width, int height, float draw, float hold, double time) {
    if (!g_hooks.bow_k) return;
    float m = g_hooks.bow_k();
    if (!(m > 0.01f) || hud_arrows() <= 0) return;
    if (m > 1) m = 1;
    HudSight s = hud_sight_geometry(width, height, draw, hold, time);
    DrawCircleGradient((int)s.x, (int)s.y, 1.15f * s.radius, hud_rgba(255, 236, 190, (40 * s.s + 14) * m),
                       Color{255, 236, 190, 0});
    triskele_rot(s.x, s.y, s.radius, 2.2f + s.line, hud_rgba(18, 12, 6, 110 * m), s.rotation);
    triskele_rot(s.x, s.y, s.radius, s.line, hud_rgba(255, 240, 205, (90 * s.s + 150) * m), s.rotation);
    if (s.s > 0.98f) DrawCircleV(Vector2{s.x, s.y}, 1.1f * s.line, ColorAlpha(C_GOLD, 230 * m / 255));
}

// Draws the icon, a right-aligned count only above 1, and a wear bar for axes. With wear 30 of 40
// the bar is 75% wide.
void hud_cell_contents(int slot, const HudCell* cell) {
    const ClientWorld* cw = hud_cw();
    if (!cw || slot < 0 || slot >= INV_SLOTS) return;
    const InvSlot* is = &cw->inv.slot[slot];
    if (is->item == INV_EMPTY || is->count == 0 || is->item >= CONTENT_MAX_ITEMS) return;
    Texture2D t = ui_icon(is->item);
    if (t.id)
        DrawTexturePro(t, Rectangle{0, 0, (float)t.width, (float)t.height},
                       Rectangle{cell->icon_x, cell->icon_y, cell->icon_size, cell->icon_size}, Vector2{0, 0}, 0, WHITE);
    if (is->count > 1) {
        char n[8];
        snprintf(n, sizeof n, "%u", (unsigned)is->count);
        ui_text_shadow(2, n, cell->count_x - ui_width(2, n), cell->count_y, WHITE);
    }
    int axe = content_axe_of_item(&cw->content, is->item);
    if (axe >= 0 && cw->content.axes[axe].wear > 0) {
        float f = fminf((float)is->wear / cw->content.axes[axe].wear, 1);
        DrawRectangleRec(Rectangle{cell->wear_x, cell->wear_y, cell->wear_w, 3}, Color{0, 0, 0, 115});
        DrawRectangleRec(Rectangle{cell->wear_x, cell->wear_y, cell->wear_w * f, 3}, hud_wear_colour(f));
    }
}

// Without a client world every slot reads as empty.
static bool hud_slot_empty(int slot) {
    const ClientWorld* cw = hud_cw();
    if (!cw) return true;
    const InvSlot* is = &cw->inv.slot[slot];
    return is->item == INV_EMPTY || is->count == 0;
}

// 280 px with a bow, leaving room for the arrow counter at offset 228, else 220. Centred, 14 px
// from the top.
static Rectangle hud_strip_rect(int width) {
    float w = hud_has_bow() ? 280.0f : 220.0f;
    return Rectangle{floorf((width - w) / 2), 14, w, 56};
}

// Top of a panel at the top edge spanning x0..x1: below the top strip when
// the strip is shown and the two would meet, else `top`.
static float hud_below_strip(float x0, float x1, float top, int width) {
    // With the bar active the strip is not drawn. On a 1280 px screen without a bow the strip
    // spans 530–750, so a panel at 14–304 keeps its top. At 600 px the strip spans 190–410, and
    // the same panel moves to max(64, 78) = 78.
    if (g_hudbar) return top;
    Rectangle r = hud_strip_rect(width);
    if (x1 + 8 <= r.x || x0 >= r.x + r.width + 8) return top;
    return fmaxf(top, r.y + r.height + 8);
}

static void hud_top_strip(int width) {
    const ClientWorld* cw = hud_cw();
    bool bow = hud_has_bow();
    Rectangle strip = hud_strip_rect(width);
    float left = strip.x;
    ui_panel(strip, 1);
    const float offs[4] = {8, 58, 118, 168};
    for (int i = 0; i < 4; i++) {
        int slot = i + 1;
        float x = left + offs[i];
        Rectangle r = {x, 20, 44, 44};
        bool sel = cw && cw->inv.held == slot;
        if (sel) {
            DrawRectangleRounded(r, 0.2f, 4, ColorAlpha(C_GOLD, 64 / 255.0f));
            DrawRectangleRoundedLinesEx(r, 0.2f, 4, 2, C_GOLD);
        } else {
            DrawRectangleRounded(r, 0.2f, 4, Color{255, 255, 255, 26});
        }
        HudCell cell = {x, 20, 44, x + 41, 47, x + 5, 59, 34};
        hud_cell_contents(slot, &cell);
        // The slot digit is dimmer (alpha 110 rather than 220) when the slot is empty.
        char num[2] = {(char)('0' + slot), 0};
        ui_text_shadow(0, num, x + 4, 22, Color{255, 255, 255, (unsigned char)(hud_slot_empty(slot) ? 110 : 220)});
    }
    if (bow) {
        int arrows = hud_arrows();
        // bow implies a client world, so cw is non-null here.
        Texture2D t = ui_icon(cw->content.ids.arrow);
        if (t.id)
            DrawTexturePro(t, Rectangle{0, 0, (float)t.width, (float)t.height}, Rectangle{left + 228, 23, 30, 30},
                           Vector2{0, 0}, 0, arrows > 0 ? WHITE : Color{255, 255, 255, 90});
        char n[8];
        snprintf(n, sizeof n, "%d", arrows);
        ui_text_shadow(2, n, left + 262 - ui_width(2, n), 47, arrows > 0 ? WHITE : Color{255, 154, 138, 255});
    }
}

// ---- panels

static const char* const HELP[10] = {
    "[WASD] move  [Shift] run  [Space] jump",
    "[Mouse] camera  [Wheel] zoom",
    "[LMB] attack with what is in hand (empty: fists, 3-hit combo)",
    "[E] gather, chop, sell wood, use  [Q] eat",
    "[I] inventory  [B] build  [C] crafting",
    "[F] tie / untie a rope to a log",
    "[1] [2] back  [3] [4] belt: take in hand  [Z] put away",
    "[G] plant the torch in the ground",
    "[RMB] hold: square up (sidestep, aim) + [LMB] throw / draw",
    "[H] hide help  [Esc] menu",
};

// Right edge at width - 14. The panel height of 231 holds ten rows spaced 21.5 px apart below a 9
// px top margin.
static void hud_help(int width) {
    float widest = 0;
    for (const char* line : HELP) widest = fmaxf(widest, ui_rich(line, 0, 0, WHITE, false));
    float x = width - widest - 42;
    float top = hud_below_strip(x, x + widest + 28, 14, width);
    hud_panel_rect(Rectangle{x, top, widest + 28, 231}, 25, Color{28, 36, 26, 136});
    for (int i = 0; i < 10; i++) ui_rich(HELP[i], x + 14, top + 9 + 21.5f * i, WHITE, true);
}

// The wrapped height is measured first (draw false) to size the panel, with 34 px added for the
// GOAL header and margins, and then the text is drawn.
static void hud_goal_panel(const HudState* st, int width) {
    const ClientWorld* cw = hud_cw();
    if (!cw) return;
    char text[160];
    if (!hud_goal_text(&cw->content, cw->totals, st->goals, text, sizeof text)) return;
    float top = hud_below_strip(14, 304, 64, width);
    float h = rich_wrap(text, 28, top + 25, WHITE, false) + 34;
    ui_panel(Rectangle{14, top, 290, h}, 1);
    DrawTextEx(ui_font(0), "GOAL", Vector2{28, top + 8}, 12, 0, C_GOLD);
    rich_wrap(text, 28, top + 25, WHITE, true);
}

static void hud_toast(int width) {
    const ClientWorld* cw = hud_cw();
    if (!cw || !(cw->toast_t > 0)) return;
    // Fully opaque until the last 0.25 of toast_t; 0.1 left gives alpha 0.4.
    float a = fminf(4 * cw->toast_t, 1);
    char text[CW_TEXT];
    snprintf(text, sizeof text, "%.*s", CW_TEXT - 1, cw->toast);
    float w = ui_width(2, text) + 28;
    float left = floorf((width - w) / 2);
    ui_panel(Rectangle{left, 80, w, 34}, a);
    ui_text(2, text, left + 14, 88, ColorAlpha(WHITE, a));
}

static void hud_build_or_hint(const HudState* st, int width, int height) {
    // y0 is 38 px below the bar's top, capped at the screen height.
    float y0 = fminf(hudbar_top((float)height) + 38, (float)height);
    const ClientWorld* cw = hud_cw();
    if (st->build && cw) {
        char l1[200], l2[200];
        // An out-of-range build kind draws nothing.
        if (!hud_build_line(&cw->content, st->build_kind, l1, sizeof l1)) return;
        bool problem = st->build_problem && st->build_problem[0];
        if (problem)
            snprintf(l2, sizeof l2, "%s   [R] rotate   [B] list   [Esc] cancel", st->build_problem);
        else
            snprintf(l2, sizeof l2, "[LMB] / [E] place   [R] rotate   [B] list   [Esc] cancel");
        float w1 = ui_rich(l1, 0, 0, WHITE, false), w2 = ui_rich(l2, 0, 0, WHITE, false);
        float w = fmaxf(w1, w2) + 30;
        ui_panel(Rectangle{floorf((width - w) / 2), y0 - 98, w, 62}, 1);
        ui_rich(l1, floorf((width - w1) / 2), y0 - 88, WHITE, true);
        ui_rich(l2, floorf((width - w2) / 2), y0 - 64, problem ? Color{255, 154, 138, 255} : WHITE, true);
    } else if (st->hint && st->hint[0]) {
        float hw = ui_rich(st->hint, 0, 0, WHITE, false);
        float w = hw + 30, left = floorf((width - w) / 2);
        ui_panel(Rectangle{left, y0 - 76, w, 38}, 1);
        ui_rich(st->hint, left + 15, y0 - 66, WHITE, true);
    }
}

static void hud_cheat(int width, int height) {
    const char* text = "CHEAT MODE - everything is free (F1), debug (F2)";
    float w = ui_width(2, text) + 20;
    float top = height - 38.0f;
    // On a narrow screen the banner would cover the first slot of the bar:
    // it goes above the bar instead.
    if (g_hudbar && 14 + w + 8 > floorf(width / 2.0f) - 118) top = hudbar_top((float)height) - 32;
    DrawRectangleRounded(Rectangle{14, top, w, 24}, 0.3f, 4, C_GOLD);
    ui_text(2, text, 24, top + 3, Color{42, 26, 0, 255});
}

static void hud_vignette(float sick, double time, int width, int height) {
    // Strength reaches full at sick 4. The pulse peaks at 0.8 × 140 = 112 alpha, in bands a fifth
    // of the height and a sixth of the width that fade inward.
    float k = fminf(0.25f * sick, 1);
    float a = (0.55f + 0.25f * sinf(2.2f * (float)time)) * k * 140;
    Color on = hud_rgba(90, 170, 40, a), off = {90, 170, 40, 0};
    int bh = height / 5, bw = width / 6;
    DrawRectangleGradientV(0, 0, width, bh, on, off);
    DrawRectangleGradientV(0, height - bh, width, bh, off, on);
    DrawRectangleGradientH(0, 0, bw, height, on, off);
    DrawRectangleGradientH(width - bw, 0, bw, height, off, on);
}

// Back to front: world labels only after the welcome, because they read the client world
// unchecked. Then marks, bar or strip, panels, toast and build line, cheat banner and vignette.
// The fade covers all of those, and the fps text is drawn last, above it. A null state draws
// nothing.
void hud_draw(const HudState* st, int width, int height) {
    if (!st) return;
    if (hud_cw()) {
        hud_popups(width, height);
        hud_bubbles(width, height);
        hud_names(width, height);
        hud_home(st, width, height);
    }
    hud_focus_mark(width, height, st->time);
    hud_bow_sight(width, height, st->bow_draw, st->bow_hold, st->time);
    if (g_hudbar)
        hudbar_draw(st, width, height);
    else
        hud_top_strip(width);
    if (st->help && !st->help_block) hud_help(width);
    if (!st->goals_off) hud_goal_panel(st, width);
    hud_toast(width);
    hud_build_or_hint(st, width, height);
    if (st->cheat) hud_cheat(width, height);
    if (st->sick > 0) hud_vignette(st->sick, st->time, width, height);
    int fade = hud_fade_alpha(st->fade);
    if (fade > 0) DrawRectangle(0, 0, width, height, Color{5, 7, 12, (unsigned char)fade});
    if (st->show_fps) {
        char text[40];
        snprintf(text, sizeof text, "%d fps  %u ms", st->fps, st->frame_ms);
        DrawTextEx(ui_font(0), text, Vector2{width - 110.0f, height - 22.0f}, 12, 0, Color{255, 255, 255, 180});
    }
}
