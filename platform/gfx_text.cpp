// TrueType fonts rasterised into an atlas, UTF-8 decoding, text drawing and
// measuring.
#include "platform/gfx.h"
#include "platform/gfx_private.h"
#include "platform/gl_internal.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

// ---------------------------------------------------------------- UTF-8

int GetCodepointNext(const char *text, int *size)
{
    const unsigned char *s = (const unsigned char *)text;
    *size = 1;
    // size stays 1 on a NUL and on every malformed sequence, so callers always advance and
    // decoding picks up again at the next byte.
    if (!s || s[0] == 0) return 0;
    unsigned c = s[0];
    if (c < 0x80) return (int)c;
    int n;
    unsigned cp, min;
    // Lead bytes 110xxxxx, 1110xxxx and 11110xxx start 2-, 3- and 4-byte forms. min is the
    // smallest value needing that length. Example C3 A9: (0x03 << 6) | 0x29 = 0xE9, so 233 with
    // size 2.
    if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07; min = 0x10000; }
    else return '?';
    for (int i = 1; i < n; i++) {
        if ((s[i] & 0xC0) != 0x80) return '?';  // also stops at a NUL
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are malformed.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return '?';
    *size = n;
    return (int)cp;
}

// The same decoder under a second name.
int GetCodepoint(const char *text, int *size) { return GetCodepointNext(text, size); }

int GetCodepointCount(const char *text)
{
    int count = 0;
    if (!text) return 0;
    // Each malformed byte counts as one code point, matching how the drawing loops step.
    while (*text) {
        int n = 1;
        GetCodepointNext(text, &n);
        text += n;
        count++;
    }
    return count;
}

// ---------------------------------------------------------------- fonts

static int cmp_int(const void *a, const void *b)
{
    int x = *(const int *)a, y = *(const int *)b;
    // Comparing instead of subtracting avoids overflow for far-apart values.
    return (x > y) - (x < y);
}

static void font_free(Font *f)
{
    free(f->recs);
    free(f->glyphs);
    f->recs = nullptr;
    f->glyphs = nullptr;
    // With a zero count and null arrays, IsFontValid rejects the font.
    f->glyphCount = 0;
}

Font LoadFontFromMemory(const char *fileType, const unsigned char *data, int dataSize, int fontSize,
                        const int *codepoints, int codepointCount)
{
    Font font = {};
    // The type is judged only by the extension, without regard to case.
    if (!fileType || (strcasecmp(fileType, ".ttf") != 0 && strcasecmp(fileType, ".otf") != 0)) {
        TraceLog(LOG_WARNING, "gfx: font type \"%s\" not supported", fileType ? fileType : "(null)");
        return font;
    }
    if (!data || dataSize <= 0 || fontSize <= 0 || fontSize > 1024) {
        TraceLog(LOG_WARNING, "gfx: font data or size not valid");
        return font;
    }
    stbtt_fontinfo info;
    // Only the first font of a collection is used.
    int offset = stbtt_GetFontOffsetForIndex(data, 0);
    if (offset < 0 || offset >= dataSize || !stbtt_InitFont(&info, data, offset)) {
        TraceLog(LOG_WARNING, "gfx: font data cannot be read");
        return font;
    }

    // The code point set: sorted, without duplicates, with "?" added as the
    // stand-in for everything outside it.
    int want = (codepoints && codepointCount > 0) ? codepointCount : 95;
    int *cps = (int *)malloc(sizeof(int) * (size_t)(want + 1));
    if (!cps) return font;
    int n = 0;
    for (int i = 0; i < want; i++) {
        int cp = (codepoints && codepointCount > 0) ? codepoints[i] : 32 + i;
        if (cp > 0 && cp <= 0x10FFFF) cps[n++] = cp;
    }
    // Example: {65, 63, 65} plus '?' sorts to {63, 63, 65, 65} and dedups to {63, 65}. The sorted
    // order is what GetGlyphIndex's binary search relies on.
    cps[n++] = '?';
    qsort(cps, (size_t)n, sizeof(int), cmp_int);
    int u = 0;
    for (int i = 0; i < n; i++)
        if (u == 0 || cps[i] != cps[u - 1]) cps[u++] = cps[i];
    n = u;

    const int pad = 2;
    float scale = stbtt_ScaleForPixelHeight(&info, (float)fontSize);
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    int ascent_px = (int)lroundf((float)ascent * scale);

    // Atlas: smallest power-of-two square (from a guess by area) that
    // holds every glyph.
    stbtt_packedchar *pc = (stbtt_packedchar *)calloc((size_t)n, sizeof(stbtt_packedchar));
    font.recs = (Rectangle *)calloc((size_t)n, sizeof(Rectangle));
    font.glyphs = (GlyphInfo *)calloc((size_t)n, sizeof(GlyphInfo));
    unsigned char *atlas = nullptr;
    int side = 64;
    while ((long)side * side < (long)n * (fontSize + 2 * pad) * (fontSize + 2 * pad) / 2) side *= 2;
    bool packed = false;
    // The loop also stops at once if any of the three arrays failed to allocate, which ends in the
    // cleanup below.
    for (; pc && font.recs && font.glyphs && side <= 8192 && !packed; side *= 2) {
        free(atlas);
        atlas = (unsigned char *)calloc((size_t)side * side, 1);
        if (!atlas) break;
        stbtt_pack_context ctx;
        if (!stbtt_PackBegin(&ctx, atlas, side, side, 0, pad, nullptr)) break;
        // One atlas texel per output pixel.
        stbtt_PackSetOversampling(&ctx, 1, 1);
        stbtt_pack_range range = {};
        range.font_size = (float)fontSize;
        range.array_of_unicode_codepoints = cps;
        range.num_chars = n;
        range.chardata_for_range = pc;
        packed = stbtt_PackFontRanges(&ctx, data, 0, &range, 1) != 0;
        stbtt_PackEnd(&ctx);
        if (packed) break;
    }
    if (!packed) {
        TraceLog(LOG_WARNING, "gfx: font glyphs do not fit an atlas");
        free(atlas);
        free(pc);
        free(cps);
        font_free(&font);
        return font;
    }

    for (int i = 0; i < n; i++) {
        int adv = 0, lsb = 0;
        stbtt_GetCodepointHMetrics(&info, cps[i], &adv, &lsb);
        GlyphInfo *g = &font.glyphs[i];
        g->value = cps[i];
        // stb gives offsets relative to the baseline, with yoff negative above it. Adding
        // ascent_px measures from the top of the line, so a draw position is the line's top-left.
        // Example: ascent_px 12 and yoff -10 give offsetY 2.
        g->offsetX = (int)floorf(pc[i].xoff);
        g->offsetY = ascent_px + (int)floorf(pc[i].yoff);
        g->advanceX = (int)((float)adv * scale);  // whole pixels, truncated
        // Rects and glyphs share index i with the sorted cps.
        font.recs[i] = Rectangle{(float)pc[i].x0, (float)pc[i].y0, (float)(pc[i].x1 - pc[i].x0),
                                 (float)(pc[i].y1 - pc[i].y0)};
    }
    font.baseSize = fontSize;
    font.glyphCount = n;
    font.glyphPadding = pad;

    // The atlas holds coverage only: sample it as white with that alpha.
    if (gfx_gl_ready()) {
        gfx_flush();
        GLuint id = 0;
        gfx_gl_touch();
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, side, side, 0, GL_RED, GL_UNSIGNED_BYTE, atlas);
        const GLint swz[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swz);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        font.texture.id = id;
        font.texture.width = side;
        font.texture.height = side;
        font.texture.mipmaps = 1;
        // The format field says gray-alpha, although the texture is stored as one R8 channel.
        font.texture.format = PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA;
    }
    free(atlas);
    free(pc);
    free(cps);
    return font;
}

void UnloadFont(Font font)
{
    // UnloadTexture does nothing for id 0.
    UnloadTexture(font.texture);
    free(font.recs);
    free(font.glyphs);
}

bool IsFontValid(Font font) { return font.glyphs && font.recs && font.glyphCount > 0 && font.baseSize > 0; }

int GetGlyphIndex(Font font, int codepoint)
{
    if (!IsFontValid(font)) return -1;
    // Glyphs are sorted by code point.
    int lo = 0, hi = font.glyphCount - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2, v = font.glyphs[mid].value;
        if (v == codepoint) return mid;
        if (v < codepoint) lo = mid + 1;
        else hi = mid - 1;
    }
    // A missing code point falls back to the '?' glyph. The recursion goes at most one level, and
    // it returns -1 only when '?' is missing too.
    return codepoint == '?' ? -1 : GetGlyphIndex(font, '?');
}

Vector2 MeasureTextEx(Font font, const char *text, float fontSize, float spacing)
{
    Vector2 r = {0, 0};
    if (!text || !text[0] || !IsFontValid(font)) return r;
    float scale = fontSize / (float)font.baseSize;
    float line = 0, widest = 0;
    int glyphs = 0, lines = 1;
    for (const char *p = text; *p;) {
        int n = 1;
        int cp = GetCodepointNext(p, &n);
        p += n;
        if (cp == '\n') {
            // Spacing counts only the gaps between glyphs. Example "ab" with advances 8, spacing 2
            // and scale 1: 8 + 8 + 2 = 18.
            float w = line + (glyphs > 0 ? (float)(glyphs - 1) * spacing : 0);
            if (w > widest) widest = w;
            line = 0;
            glyphs = 0;
            lines++;
            continue;
        }
        int gi = GetGlyphIndex(font, cp);
        if (gi >= 0) line += (float)font.glyphs[gi].advanceX * scale;
        glyphs++;
    }
    float w = line + (glyphs > 0 ? (float)(glyphs - 1) * spacing : 0);
    if (w > widest) widest = w;
    r.x = widest;
    // Each line after the first adds fontSize + GFX_LINE_GAP, the same step DrawTextEx takes.
    r.y = fontSize + (float)(lines - 1) * (fontSize + (float)GFX_LINE_GAP);
    return r;
}

static void draw_glyph(Font *font, int gi, float x, float y, float scale, Color tint)
{
    const Rectangle *rc = &font->recs[gi];
    // Glyphs with empty rects, such as a space, draw nothing.
    if (rc->width <= 0 || rc->height <= 0) return;
    const GlyphInfo *g = &font->glyphs[gi];
    float x0 = x + (float)g->offsetX * scale, y0 = y + (float)g->offsetY * scale;
    float x1 = x0 + rc->width * scale, y1 = y0 + rc->height * scale;
    float W = (float)font->texture.width, H = (float)font->texture.height;
    // Atlas rects are turned into 0–1 texture coordinates using the atlas side.
    float u0 = rc->x / W, v0 = rc->y / H, u1 = (rc->x + rc->width) / W, v1 = (rc->y + rc->height) / H;
    if (!gfx_batch_begin(font->texture.id, 6)) return;
    gfx_batch_vertex(x0, y0, u0, v0, tint);
    gfx_batch_vertex(x0, y1, u0, v1, tint);
    gfx_batch_vertex(x1, y1, u1, v1, tint);
    gfx_batch_vertex(x0, y0, u0, v0, tint);
    gfx_batch_vertex(x1, y1, u1, v1, tint);
    gfx_batch_vertex(x1, y0, u1, v0, tint);
}

void DrawTextEx(Font font, const char *text, Vector2 pos, float fontSize, float spacing, Color tint)
{
    if (!text || !IsFontValid(font) || !font.texture.id) return;
    float scale = fontSize / (float)font.baseSize;
    float x = 0, y = 0;
    for (const char *p = text; *p;) {
        int n = 1;
        int cp = GetCodepointNext(p, &n);
        p += n;
        if (cp == '\n') {
            x = 0;
            y += fontSize + (float)GFX_LINE_GAP;
            continue;
        }
        int gi = GetGlyphIndex(font, cp);
        if (gi < 0) continue;
        // Spaces and tabs only advance the pen; a tab without a glyph of its own advances by the
        // '?' glyph.
        if (cp != ' ' && cp != '\t') draw_glyph(&font, gi, pos.x + x, pos.y + y, scale, tint);
        x += (float)font.glyphs[gi].advanceX * scale + spacing;
    }
}

void DrawTextCodepoint(Font font, int codepoint, Vector2 pos, float fontSize, Color tint)
{
    if (!IsFontValid(font) || !font.texture.id) return;
    int gi = GetGlyphIndex(font, codepoint);
    if (gi < 0) return;
    // A single glyph, with no spacing or newline handling.
    draw_glyph(&font, gi, pos.x, pos.y, fontSize / (float)font.baseSize, tint);
}
