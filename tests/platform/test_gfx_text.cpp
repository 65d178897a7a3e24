// Fonts, text measuring and drawing, UTF-8 decoding. Expected widths come
// from the font file's own tables, read here by a small independent parser.
#include "tests/platform/gfx_window.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const char *LATO = "/usr/share/fonts/truetype/lato/Lato-Regular.ttf";

// Returns an empty vector when the file cannot be opened, otherwise reads in 64 KiB chunks until
// fread returns 0, so callers test emptiness rather than an error flag.
std::vector<unsigned char> read_file(const char *path)
{
    std::vector<unsigned char> d;
    FILE *f = fopen(path, "rb");
    if (!f) return d;
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) d.insert(d.end(), buf, buf + n);
    fclose(f);
    return d;
}

// Minimal TrueType reader: horizontal advances through cmap format 4.
struct Ttf {
    // Raw font bytes; every offset below is a byte index into this vector.
    std::vector<unsigned char> d;
    // Byte offsets of the Unicode format-4 cmap subtable and the hmtx table; 0 means not found,
    // since table() returns 0 for an absent tag.
    uint32_t cmap4 = 0, hmtx = 0;
    int ascender = 0, descender = 0, nhm = 0;

    // TrueType stores integers big-endian, high byte first: bytes 0x01 0x02 read as 258.
    unsigned u16(uint32_t o) const { return (unsigned)(d[o] << 8 | d[o + 1]); }
    int s16(uint32_t o) const { return (int16_t)u16(o); }
    uint32_t u32(uint32_t o) const { return (uint32_t)u16(o) << 16 | u16(o + 2); }
    // The table directory holds its table count at offset 4 and 16-byte records from offset 12,
    // each with the tag at +0 and the table's file offset at +8.
    uint32_t table(const char *tag) const
    {
        unsigned n = u16(4);
        for (unsigned i = 0; i < n; i++)
            if (memcmp(&d[12 + 16 * i], tag, 4) == 0) return u32(12 + 16 * i + 8);
        return 0;
    }
    bool open(const char *path)
    {
        d = read_file(path);
        if (d.size() < 12) return false;
        uint32_t hhea = table("hhea"), cmap = table("cmap");
        hmtx = table("hmtx");
        if (!hhea || !cmap || !hmtx) return false;
        ascender = s16(hhea + 4);
        descender = s16(hhea + 6);
        // hhea holds ascender at +4, descender at +6 and the count of long horizontal metrics at
        // +34.
        nhm = (int)u16(hhea + 34);
        for (unsigned i = 0, n = u16(cmap + 2); i < n; i++) {
            uint32_t rec = cmap + 4 + 8 * i;
            // Keeps the platform 3, encoding 1 subtable (Unicode BMP); the offset in the record is
            // relative to the cmap table start.
            if (u16(rec) == 3 && u16(rec + 2) == 1) cmap4 = cmap + u32(rec + 4);
        }
        // Only a format-4 subtable is understood, so any other format makes open fail and SetUp
        // stops each test.
        return cmap4 && u16(cmap4) == 4;
    }
    unsigned glyph(unsigned cp) const
    {
        // Format 4 stores twice the segment count at +6; endCode starts at +14, then a 2-byte pad,
        // then the startCode, idDelta and idRangeOffset arrays.
        unsigned segs = u16(cmap4 + 6) / 2;
        uint32_t ends = cmap4 + 14, starts = ends + 2 * segs + 2, deltas = starts + 2 * segs,
                 ranges = deltas + 2 * segs;
        for (unsigned i = 0; i < segs; i++) {
            // Segments are sorted by end code, so the first segment ending at or after cp is the
            // only one that can hold it; a cp below its start is unmapped and gets glyph 0.
            if (cp > u16(ends + 2 * i)) continue;
            unsigned start = u16(starts + 2 * i);
            if (cp < start) return 0;
            unsigned ro = u16(ranges + 2 * i);
            // With no range offset the glyph is cp plus delta mod 65536: cp 65 with delta 65506
            // gives glyph 35.
            if (ro == 0) return (cp + u16(deltas + 2 * i)) & 0xFFFF;
            // The range offset counts bytes from its own slot in the idRangeOffset array, hence
            // the base ranges + 2 * i.
            unsigned g = u16(ranges + 2 * i + ro + 2 * (cp - start));
            return g ? (g + u16(deltas + 2 * i)) & 0xFFFF : 0;
        }
        return 0;
    }
    unsigned advance_units(unsigned cp) const
    {
        unsigned g = glyph(cp);
        // Glyphs at or past the long-metric count share the last long entry's advance; each long
        // entry is 4 bytes, advance first.
        if ((int)g >= nhm) g = (unsigned)nhm - 1;
        return u16(hmtx + 4 * g);
    }
    // Advance in whole pixels at a raster size (ascender-to-descender height).
    int advance_px(unsigned cp, int raster) const
    {
        // Truncates to a whole pixel: 1160 units at raster 24 over a 2400-unit height give 11.6,
        // stored as 11.
        return (int)((double)advance_units(cp) * raster / (double)(ascender - descender));
    }
};

// The launcher's glyph list: U+0020..U+00FF, then six extras with the
// middle dot, already in the Latin-1 range, repeated.
std::vector<int> launcher_codepoints()
{
    std::vector<int> cps;
    // 224 code points from U+0020 to U+00FF, plus six below, 230 entries in all.
    for (int c = 0x20; c <= 0xFF; c++) cps.push_back(c);
    for (int c : {0x2014, 0x2013, 0x2026, 0x2022, 0x2019, 0x00B7}) cps.push_back(c);
    return cps;
}

class Text : public GfxWindow {
protected:
    static Ttf ttf;
    static std::vector<unsigned char> data;
    static Font font;
    // One size serves both for rasterising the font and for the expected advances, so the two
    // agree.
    static constexpr int RASTER = 24;

    static void SetUpTestSuite()
    {
        // The window comes first, so it exists before the font and its texture are made.
        GfxWindow::SetUpTestSuite();
        // Results are not checked here; SetUp asserts them so each test fails with a message
        // instead of using a broken font.
        ttf.open(LATO);
        data = read_file(LATO);
        std::vector<int> cps = launcher_codepoints();
        font = LoadFontFromMemory(".ttf", data.data(), (int)data.size(), RASTER, cps.data(), (int)cps.size());
    }
    static void TearDownTestSuite()
    {
        // Released before the base class tears down the window, the reverse of setup.
        UnloadFont(font);
        GfxWindow::TearDownTestSuite();
    }
    void SetUp() override
    {
        GfxWindow::SetUp();
        ASSERT_FALSE(data.empty()) << LATO;
        ASSERT_NE(ttf.cmap4, 0u) << "font tables not readable";
        ASSERT_TRUE(IsFontValid(font));
    }

    // Expected width of one line: each code point's advance at the raster
    // size, scaled, plus spacing between glyphs.
    static float expect_width(const std::vector<unsigned> &cps, float size, float spacing)
    {
        double w = 0;
        // Each glyph's advance is truncated at the raster size before scaling, matching the
        // integer advanceX the font keeps.
        for (unsigned cp : cps) w += ttf.advance_px(cp, RASTER) * (double)(size / RASTER);
        // n glyphs have n - 1 gaps: "Play" gets three spacings.
        if (!cps.empty()) w += (cps.size() - 1) * (double)spacing;
        return (float)w;
    }
};
Ttf Text::ttf;
std::vector<unsigned char> Text::data;
Font Text::font;

TEST_F(Text, DuplicatesInTheListAreTolerated)
{
    EXPECT_EQ(font.baseSize, RASTER);
    // The duplicate U+00B7 is loaded once: 230 - 1 = 229.
    EXPECT_EQ(font.glyphCount, 229);  // 230 listed, U+00B7 twice
    EXPECT_NE(font.texture.id, 0u);
    for (int cp : launcher_codepoints()) {
        int gi = GetGlyphIndex(font, cp);
        ASSERT_GE(gi, 0);
        EXPECT_EQ(font.glyphs[gi].value, cp);
        EXPECT_EQ(font.glyphs[gi].advanceX, ttf.advance_px((unsigned)cp, RASTER)) << "U+" << std::hex << cp;
    }
}

TEST_F(Text, MeasureSumsScaledAdvancesPlusSpacing)
{
    struct Case {
        const char *text;
        std::vector<unsigned> cps;
        float size, spacing;
    } cases[] = {
        {"Virelda", {'V', 'i', 'r', 'e', 'l', 'd', 'a'}, 12, 0},
        {"Play", {'P', 'l', 'a', 'y'}, 23, 1},
        {"Title", {'T', 'i', 't', 'l', 'e'}, 54, 2},
        {"a b", {'a', ' ', 'b'}, 14, 2.5f},
        {"W", {'W'}, 20, 7},  // one glyph: no spacing
        {"caf\xc3\xa9 \xe2\x80\x94 ok", {'c', 'a', 'f', 0xE9, ' ', 0x2014, ' ', 'o', 'k'}, 16, 0},
        // Outside the set, or malformed: measured as "?".
        {"\xd0\x96", {'?'}, 12, 0},
        {"x\xffy", {'x', '?', 'y'}, 12, 1},
    };
    for (const Case &c : cases) {
        Vector2 m = MeasureTextEx(font, c.text, c.size, c.spacing);
        EXPECT_NEAR(m.x, expect_width(c.cps, c.size, c.spacing), 1e-3) << c.text;
        // A single line is exactly the requested size tall.
        EXPECT_FLOAT_EQ(m.y, c.size) << c.text;
    }
}

TEST_F(Text, NewlinesTakeTheWidestLineAndAddLines)
{
    Vector2 m = MeasureTextEx(font, "ab\nabcdef\nx", 12, 1);
    EXPECT_NEAR(m.x, expect_width({'a', 'b', 'c', 'd', 'e', 'f'}, 12, 1), 1e-3);
    // Width is that of the widest line only; height is three lines plus the two gaps between them.
    EXPECT_FLOAT_EQ(m.y, 12 * 3 + 2 * GFX_LINE_GAP);
    Vector2 e = MeasureTextEx(font, "", 12, 1);
    // An empty string measures zero high, not one line.
    EXPECT_EQ(e.x, 0);
    EXPECT_EQ(e.y, 0);
}

TEST_F(Text, BadFontsLoadEmptyAndMeasureZero)
{
    const unsigned char junk[64] = {1, 2, 3};
    // A valid TTF under a .png extension, junk bytes, and a zero length must all be refused.
    Font a = LoadFontFromMemory(".png", data.data(), (int)data.size(), 12, nullptr, 0);
    Font b = LoadFontFromMemory(".ttf", junk, sizeof junk, 12, nullptr, 0);
    Font c = LoadFontFromMemory(".ttf", data.data(), 0, 12, nullptr, 0);
    for (const Font &f : {a, b, c}) {
        EXPECT_FALSE(IsFontValid(f));
        EXPECT_EQ(f.texture.id, 0u);
        EXPECT_EQ(MeasureTextEx(f, "abc", 12, 0).x, 0);
    }
}

TEST_F(Text, NullCodepointListLoadsPrintableAscii)
{
    // The extension check ignores case; with no list the 95 printable ASCII glyphs U+0020..U+007E
    // load, and é falls back to the '?' glyph.
    Font f = LoadFontFromMemory(".TTF", data.data(), (int)data.size(), 16, nullptr, 0);
    ASSERT_TRUE(IsFontValid(f));
    EXPECT_EQ(f.glyphCount, 95);
    EXPECT_EQ(f.glyphs[GetGlyphIndex(f, 0xE9)].value, '?');
    UnloadFont(f);
}

// Counts pixels with red above 40 in the half-open box x0 <= x < x1, y0 <= y < y1.
int lit_in(const Image &im, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) n += GetImageColor(im, x, y).r > 40;
    return n;
}

TEST_F(Text, DrawnTextStaysInItsMeasuredBox)
{
    const char *s = "Hello, Virelda";
    Vector2 m = MeasureTextEx(font, s, 20, 0);
    Image im = frame_of([&] { DrawTextEx(font, s, Vector2{30, 40}, 20, 0, WHITE); });
    // The box is the measured width rounded up plus one pixel, by the size in height; every lit
    // pixel in the frame must fall inside it.
    int inside = lit_in(im, 30, 40, 30 + (int)ceilf(m.x) + 1, 40 + 20);
    int all = lit_in(im, 0, 0, TEST_W, TEST_H);
    EXPECT_GT(inside, 100);
    EXPECT_EQ(all, inside);
    UnloadImage(im);
}

TEST_F(Text, MissingGlyphDrawsAsQuestionMark)
{
    Image im = frame_of([&] {
        DrawTextEx(font, "\xd0\x96", Vector2{20, 20}, 24, 0, WHITE);
        // The same glyph drawn 100 pixels to the right, so each pixel of the first draw can be
        // compared with its shifted partner.
        DrawTextEx(font, "?", Vector2{120, 20}, 24, 0, WHITE);
    });
    int lit = 0;
    for (int y = 20; y < 44; y++)
        for (int x = 20; x < 50; x++) {
            Color a = GetImageColor(im, x, y), b = GetImageColor(im, x + 100, y);
            ASSERT_EQ(a.r, b.r) << x << "," << y;
            lit += a.r > 40;
        }
    EXPECT_GT(lit, 10);
    UnloadImage(im);
}

TEST_F(Text, DoubleSizeDrawsTwiceAsWide)
{
    auto extent = [&](float size) {
        Image im = frame_of([&] { DrawTextEx(font, "MMM", Vector2{10, 10}, size, 0, WHITE); });
        int right = 0;
        for (int y = 0; y < TEST_H; y++)
            for (int x = 0; x < TEST_W; x++)
                if (GetImageColor(im, x, y).r > 128 && x > right) right = x;
        UnloadImage(im);
        // Rightmost bright pixel less the 10-pixel origin; the tolerance of 3 allows for rounding
        // at each size.
        return right - 10;
    };
    int w12 = extent(12), w24 = extent(24);
    EXPECT_NEAR(w24, 2 * w12, 3);
}

TEST(Utf8, DecodesAndRejectsMalformedSequences)
{
    struct Case {
        const char *s;
        int cp, len;
    } cases[] = {
        {"A", 'A', 1},
        {"\xc3\xa9", 0xE9, 2},
        {"\xe2\x82\xac", 0x20AC, 3},
        {"\xf0\x9f\x98\x80", 0x1F600, 4},
        {"", 0, 1},
        {"\xc3", '?', 1},              // cut short by the end
        {"\xe2\x82" "A", '?', 1},      // cut short by an ASCII byte
        {"\x80", '?', 1},              // stray continuation byte
        {"\xc0\xaf", '?', 1},          // overlong "/"
        {"\xed\xa0\x80", '?', 1},      // surrogate
        {"\xf4\x90\x80\x80", '?', 1},  // past U+10FFFF
        {"\xff", '?', 1},
    };
    for (const Case &c : cases) {
        // Preset to -1 so each case is seen to write a length; malformed input always consumes one
        // byte and yields '?'.
        int n = -1;
        EXPECT_EQ(GetCodepointNext(c.s, &n), c.cp) << c.s;
        EXPECT_EQ(n, c.len) << c.s;
    }
    // a, é and € count one each, and the stray 0xFF byte counts as a fourth code point.
    EXPECT_EQ(GetCodepointCount("a\xc3\xa9\xe2\x82\xac\xff"), 4);
}

}  // namespace
