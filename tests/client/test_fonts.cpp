// The typefaces built into the program: each embedded file is the face its
// slots expect (family, style, weight and version from the file's own
// tables), whole, and holds every code point of the UI glyph set.
#include "client/fonts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "client/hud.h"

namespace {

// Minimal reader of the TrueType tables needed here.
struct Face {
    const unsigned char* d;
    size_t n;

    unsigned u16(size_t o) const { return o + 2 <= n ? (unsigned)(d[o] << 8 | d[o + 1]) : 0; }
    uint32_t u32(size_t o) const { return (uint32_t)u16(o) << 16 | u16(o + 2); }
    // Offset and length of a table; 0 when absent or outside the data.
    size_t table(const char* tag, size_t* len) const {
        unsigned count = u16(4);
        for (unsigned i = 0; i < count; i++) {
            size_t rec = 12 + 16 * (size_t)i;
            if (rec + 16 > n) return 0;
            if (memcmp(d + rec, tag, 4) != 0) continue;
            size_t off = u32(rec + 8);
            *len = u32(rec + 12);
            return off + *len <= n ? off : 0;
        }
        return 0;
    }
    // A Windows English name record, as ASCII.
    std::string name(unsigned id) const {
        size_t len = 0, off = table("name", &len);
        if (!off) return "";
        unsigned count = u16(off + 2), strings = u16(off + 4);
        for (unsigned i = 0; i < count; i++) {
            size_t r = off + 6 + 12 * (size_t)i;
            if (u16(r) != 3 || u16(r + 2) != 1 || u16(r + 4) != 0x409 || u16(r + 6) != id) continue;
            size_t s = off + strings + u16(r + 10), l = u16(r + 8);
            std::string out;
            for (size_t k = 0; k + 1 < l && s + k + 1 < n; k += 2) out += (char)u16(s + k);
            return out;
        }
        return "";
    }
    unsigned weight() const {
        size_t len = 0, off = table("OS/2", &len);
        return off ? u16(off + 4) : 0;
    }
    // Glyph of a code point through the format 4 character map; 0 if none.
    unsigned glyph(unsigned cp) const {
        size_t len = 0, cmap = table("cmap", &len);
        if (!cmap) return 0;
        size_t sub = 0;
        for (unsigned i = 0, c = u16(cmap + 2); i < c; i++) {
            size_t rec = cmap + 4 + 8 * (size_t)i;
            if (u16(rec) == 3 && u16(rec + 2) == 1) sub = cmap + u32(rec + 4);
        }
        if (!sub || u16(sub) != 4) return 0;
        unsigned segs = u16(sub + 6) / 2;
        size_t ends = sub + 14, starts = ends + 2 * segs + 2, deltas = starts + 2 * segs, ranges = deltas + 2 * segs;
        for (unsigned i = 0; i < segs; i++) {
            unsigned end = u16(ends + 2 * i), start = u16(starts + 2 * i);
            if (cp > end) continue;
            if (cp < start) return 0;
            unsigned delta = u16(deltas + 2 * i), ro = u16(ranges + 2 * i);
            if (ro == 0) return (cp + delta) & 0xFFFF;
            unsigned g = u16(ranges + 2 * i + ro + 2 * (cp - start));
            return g ? (g + delta) & 0xFFFF : 0;
        }
        return 0;
    }
};

TEST(EmbeddedFonts, EachFileIsTheExpectedFace) {
    struct Case {
        const char* what;
        const unsigned char* data;
        int size;
        const char* family;
        const char* style;
        unsigned weight;
        const char* version;  // how the version record starts
    } cases[] = {
        {"Lato Regular", font_lato_Regular, font_lato_Regular_size, "Lato", "Regular", 400, "Version 2.0"},
        {"Lato Bold", font_lato_Bold, font_lato_Bold_size, "Lato", "Bold", 700, "Version 2.0"},
        {"Alegreya SC Bold", font_title, font_title_size, "Alegreya SC", "Bold", 700, "Version 2.003"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GT(c.size, 1000);
        Face f = {c.data, (size_t)c.size};
        // A TrueType outline font, and its last table ends inside the data:
        // the file was embedded whole.
        EXPECT_EQ(f.u32(0), 0x00010000u);
        size_t furthest = 0;
        for (unsigned i = 0, count = f.u16(4); i < count; i++) {
            size_t rec = 12 + 16 * (size_t)i;
            size_t end = f.u32(rec + 8) + f.u32(rec + 12);
            if (end > furthest) furthest = end;
        }
        EXPECT_LE(furthest, (size_t)c.size);
        EXPECT_GT(furthest + 4, (size_t)c.size);  // tables are padded to 4 bytes
        EXPECT_EQ(f.name(1), c.family);
        EXPECT_EQ(f.name(2), c.style);
        EXPECT_EQ(f.weight(), c.weight);
        EXPECT_EQ(f.name(5).rfind(c.version, 0), 0u) << f.name(5);
    }
}

TEST(EmbeddedFonts, EveryPrintableCodePointOfTheSetHasAGlyph) {
    const unsigned char* data[] = {font_lato_Regular, font_lato_Bold, font_title};
    const int sizes[] = {font_lato_Regular_size, font_lato_Bold_size, font_title_size};
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        Face f = {data[k], (size_t)sizes[k]};
        for (int cp : UI_CODEPOINTS) {
            // U+0080..U+009F are control codes: no face draws them.
            if (cp >= 0x7F && cp <= 0x9F) continue;
            EXPECT_NE(f.glyph((unsigned)cp), 0u) << std::hex << "U+" << cp;
        }
    }
}

}  // namespace
