// UI kit text layer. Everything here works on fixed stack buffers: text is
// measured and drawn every frame and must not allocate.
#include "client/hud.h"

#include <cmath>
#include <cstring>

#include "client/fonts.h"

const float SIZES[UI_SLOTS] = {12, 14, 16, 20, 54, 27, 20, 14};

const int UI_CODEPOINTS[UI_GLYPHS] = {
#define R8(b) b, b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7
#define R32(b) R8(b), R8(b + 8), R8(b + 16), R8(b + 24)
    R32(0x20), R32(0x40), R32(0x60), R32(0x80), R32(0xA0), R32(0xC0), R32(0xE0),
#undef R32
#undef R8
    0x2014, 0x2013, 0x2026, 0x2022, 0x2019, 0x00B7,
};

Font g_font[UI_SLOTS];

void ui_init() {
    const unsigned char* data[UI_SLOTS] = {font_lato_Regular, font_lato_Regular, font_lato_Bold, font_lato_Bold,
                                           font_lato_Bold,    font_title,        font_title,     font_title};
    const int sizes[UI_SLOTS] = {font_lato_Regular_size, font_lato_Regular_size, font_lato_Bold_size, font_lato_Bold_size,
                                 font_lato_Bold_size,    font_title_size,        font_title_size,     font_title_size};
    for (int i = 0; i < UI_SLOTS; i++) {
        g_font[i] = LoadFontFromMemory(".ttf", data[i], sizes[i], (int)(2 * SIZES[i]), UI_CODEPOINTS, UI_GLYPHS);
        // A font that fails to load draws nothing; there is no one to tell.
        if (g_font[i].texture.id != 0) SetTextureFilter(g_font[i].texture, TEXTURE_FILTER_BILINEAR);
    }
}

void ui_shutdown() {
    for (int i = 0; i < UI_SLOTS; i++) {
        if (g_font[i].texture.id != 0 || g_font[i].glyphs) UnloadFont(g_font[i]);
        memset(&g_font[i], 0, sizeof g_font[i]);
    }
}

static int ui_slot(int slot) { return (slot < 0 || slot >= UI_SLOTS) ? 0 : slot; }

Font ui_font(int slot) { return g_font[ui_slot(slot)]; }
float ui_size(int slot) { return SIZES[ui_slot(slot)]; }

void ui_text(int slot, const char* text, float x, float y, Color colour) {
    slot = ui_slot(slot);
    DrawTextEx(g_font[slot], text, Vector2{floorf(x), floorf(y)}, SIZES[slot], 0, colour);
}

void ui_text_shadow(int slot, const char* text, float x, float y, Color colour) {
    slot = ui_slot(slot);
    float fx = floorf(x), fy = floorf(y);
    Color shadow = {0, 0, 0, (unsigned char)(int)(colour.a * 0.65f)};
    DrawTextEx(g_font[slot], text, Vector2{fx + 1, fy + 2}, SIZES[slot], 0, shadow);
    DrawTextEx(g_font[slot], text, Vector2{fx, fy}, SIZES[slot], 0, colour);
}

float ui_width(int slot, const char* text) {
    slot = ui_slot(slot);
    return MeasureTextEx(g_font[slot], text, SIZES[slot], 0).x;
}

void ui_panel(Rectangle rect, float alpha) {
    float m = rect.width < rect.height ? rect.width : rect.height;
    float roundness = m > 0 ? 24.0f / m : 0.0f;
    Rectangle sh = {rect.x, rect.y + 3, rect.width, rect.height};
    DrawRectangleRounded(sh, roundness, 8, Color{0, 0, 0, (unsigned char)(int)(28 * alpha)});
    DrawRectangleRounded(rect, roundness, 8, Color{28, 36, 26, (unsigned char)(int)(148 * alpha)});
}

float ui_kbd_w(const char* text) { return MeasureTextEx(g_font[0], text, 12, 0).x + 10; }

void ui_kbd(const char* text, float x, float y) {
    float w = MeasureTextEx(g_font[0], text, 12, 0).x;
    DrawRectangleRounded(Rectangle{x, y, w + 10, 17}, 0.35f, 4, Color{255, 255, 255, 46});
    DrawTextEx(g_font[0], text, Vector2{floorf(x + 5), floorf(y + 2)}, 12, 0, Color{255, 255, 255, 255});
}

// Length of the longest prefix of s (at most max bytes) that does not cut a
// UTF-8 sequence; always at least 1 when s is not empty.
static size_t ui_utf8_cut(const char* s, size_t n, size_t max) {
    if (n <= max) return n;
    size_t k = max;
    while (k > 1 && ((unsigned char)s[k] & 0xC0) == 0x80) k--;
    return k;
}

float ui_rich(const char* text, float x, float y, Color colour, bool draw) {
    float pen = x;
    bool bold = false;
    const char* p = text;
    while (*p) {
        if (p[0] == '*' && p[1] == '*') {
            bold = !bold;
            p += 2;
            continue;
        }
        if (p[0] == '[') {
            const char* close = strchr(p + 1, ']');
            if (close) {
                char label[31];
                size_t n = (size_t)(close - (p + 1));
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
        size_t n = ui_utf8_cut(p, (size_t)(q - p), 250);
        char run[251];
        memcpy(run, p, n);
        run[n] = 0;
        Font f = bold ? g_font[2] : g_font[1];
        float size = bold ? 16.0f : 14.0f;
        if (draw) DrawTextEx(f, run, Vector2{floorf(pen), floorf(bold ? y : y + 1)}, size, 0, colour);
        pen += MeasureTextEx(f, run, size, 0).x;
        p += n;
    }
    return pen - x;
}

float rich_wrap(const char* text, float x, float y, Color colour, bool draw) {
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
            memcpy(line, cand, cand_len + 1);
            line_len = cand_len;
        }
        p += n;
    }
    if (line_len) {
        if (draw) ui_rich(line, x, y + h, colour, true);
        h += RICH_LINE_HEIGHT;
    }
    return h;
}
