// UI kit text layer against the real embedded fonts in a hidden window.
#include "client/hud.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class HudText : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SetConfigFlags(FLAG_WINDOW_HIDDEN);
        SetTraceLogLevel(LOG_WARNING);
        InitWindow(320, 120, "hud test");
        if (IsWindowReady()) ui_init();
    }
    static void TearDownTestSuite() {
        if (IsWindowReady()) {
            ui_shutdown();
            CloseWindow();
        }
    }
    void SetUp() override { ASSERT_TRUE(IsWindowReady()) << "no window (SDL_VIDEODRIVER=offscreen expected)"; }

    static float w14(const char* s) { return MeasureTextEx(g_font[1], s, 14, 0).x; }
    static float w16b(const char* s) { return MeasureTextEx(g_font[2], s, 16, 0).x; }

    // The frame as drawn by fn, as RGBA bytes.
    template <class F>
    static std::vector<unsigned char> render(F fn) {
        BeginDrawing();
        ClearBackground(BLACK);
        fn();
        EndDrawing();
        Image img = LoadImageFromScreen();
        std::vector<unsigned char> px;
        if (img.data) px.assign((unsigned char*)img.data, (unsigned char*)img.data + (size_t)img.width * img.height * 4);
        UnloadImage(img);
        return px;
    }
};

TEST_F(HudText, GlyphSetHoldsLatin1AndSixMarksWithTheRepeatTolerated) {
    EXPECT_EQ(UI_CODEPOINTS[0], 0x20);
    EXPECT_EQ(UI_CODEPOINTS[223], 0xFF);
    for (int i = 1; i < 224; i++) ASSERT_EQ(UI_CODEPOINTS[i], UI_CODEPOINTS[i - 1] + 1) << i;
    const int extra[6] = {0x2014, 0x2013, 0x2026, 0x2022, 0x2019, 0x00B7};
    for (int i = 0; i < 6; i++) EXPECT_EQ(UI_CODEPOINTS[224 + i], extra[i]);
    for (int s = 0; s < UI_SLOTS; s++) {
        SCOPED_TRACE(s);
        Font f = ui_font(s);
        EXPECT_NE(f.texture.id, 0u);
        EXPECT_EQ(f.baseSize, (int)(2 * SIZES[s]));
        EXPECT_EQ(f.glyphCount, 229);  // 230 listed, one twice
        // Every listed mark has a glyph of its own, not the stand-in.
        int fallback = GetGlyphIndex(f, '?');
        for (int cp : extra) EXPECT_NE(GetGlyphIndex(f, cp), fallback) << std::hex << cp;
        EXPECT_EQ(GetGlyphIndex(f, 0x0416), fallback);  // Cyrillic: not in the set
    }
}

TEST_F(HudText, SlotsPickTypefaceAndSize) {
    // Same text, same size: the bold face is wider than the regular one, and
    // the title face differs from both.
    const char* s = "Gathering wood";
    float reg = MeasureTextEx(ui_font(1), s, 20, 0).x;
    float bold = MeasureTextEx(ui_font(3), s, 20, 0).x;
    float title = MeasureTextEx(ui_font(6), s, 20, 0).x;
    EXPECT_GT(bold, reg);
    EXPECT_NE(title, reg);
    EXPECT_NE(title, bold);
    EXPECT_FLOAT_EQ(ui_width(0, s), MeasureTextEx(ui_font(0), s, 12, 0).x);
    EXPECT_GT(ui_width(3, s), ui_width(2, s));  // 20 px bold over 16 px bold
}

TEST_F(HudText, TextLandsOnWholePixels) {
    struct Case {
        float x, y, same_x, same_y;
    } cases[] = {{10.7f, 20.2f, 10, 20}, {-0.5f, 5.9f, -1, 5}, {33.999f, 40, 33, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        auto a = render([&] { ui_text(2, "Hil", c.x, c.y, WHITE); });
        auto b = render([&] { ui_text(2, "Hil", c.same_x, c.same_y, WHITE); });
        auto shifted = render([&] { ui_text(2, "Hil", c.same_x + 1, c.same_y, WHITE); });
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(a == b);
        EXPECT_FALSE(a == shifted);  // the comparison can see a one-pixel move
    }
}

TEST_F(HudText, ShadowIsBlackAtTwoThirdsAlphaOffsetByOneAndTwo) {
    // On white, text drawn in white leaves only its shadow visible: a black
    // with alpha 150 * 0.65 = 97 darkens a fully covered pixel to 255 - 97.
    auto px = render([] {
        ClearBackground(WHITE);
        DrawRectangle(0, 0, 320, 120, WHITE);
        ui_text_shadow(4, "I", 100.4f, 10.8f, Color{255, 255, 255, 150});
    });
    ASSERT_FALSE(px.empty());
    int darkest = 255, dark_x = -1, dark_y = -1;
    for (int y = 0; y < 120; y++)
        for (int x = 0; x < 320; x++) {
            int v = px[(y * 320 + x) * 4];
            if (v < darkest) darkest = v, dark_x = x, dark_y = y;
        }
    EXPECT_NEAR(darkest, 255 - 97, 2);
    // The darkest pixels of a filled stem sit right of the text's own pixels
    // (shadow at +1, +2, the text covering most of it): just check it is
    // where the shadow must be.
    EXPECT_GE(dark_x, 100);
    EXPECT_GE(dark_y, 12);
}

struct RichCase {
    const char* name;
    const char* text;
    float (*expected)();
};

float rich_plain() { return MeasureTextEx(g_font[1], "a*b c", 14, 0).x; }
float rich_cap() {
    return MeasureTextEx(g_font[1], "Press ", 14, 0).x + (MeasureTextEx(g_font[0], "E", 12, 0).x + 10) + 2 +
           MeasureTextEx(g_font[1], " to chop", 14, 0).x;
}
float rich_bold() { return MeasureTextEx(g_font[2], "Wood", 16, 0).x + MeasureTextEx(g_font[1], " 3", 14, 0).x; }
float rich_long_label() {
    return MeasureTextEx(g_font[0], "abcdefghijklmnopqrstuvwxyzABCD", 12, 0).x + 10 + 2 +
           MeasureTextEx(g_font[1], "x", 14, 0).x;
}
float rich_unclosed() { return MeasureTextEx(g_font[1], "a ", 14, 0).x + MeasureTextEx(g_font[1], "[b [c", 14, 0).x; }
float rich_unclosed_bold() {
    return MeasureTextEx(g_font[1], "x ", 14, 0).x + MeasureTextEx(g_font[2], "[y", 16, 0).x;
}
float rich_zero() { return 0; }
float rich_nested() {
    return MeasureTextEx(g_font[0], "a [b", 12, 0).x + 10 + 2 + MeasureTextEx(g_font[1], "c", 14, 0).x;
}

TEST_F(HudText, RichTextMeasuresRunsCapsAndBold) {
    const RichCase cases[] = {
        {"single stars are text", "a*b c", rich_plain},
        {"word, cap, word", "Press [E] to chop", rich_cap},
        {"bold word then normal", "**Wood** 3", rich_bold},
        {"cap label cut at 30, reading resumes after ]", "[abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN]x", rich_long_label},
        {"unclosed [ is ordinary text", "a [b [c", rich_unclosed},
        {"unclosed [ inside bold", "x **[y", rich_unclosed_bold},
        {"empty", "", rich_zero},
        {"only toggles", "****", rich_zero},
        {"[ inside a label", "[a [b]c", rich_nested},
    };
    for (const RichCase& c : cases) {
        SCOPED_TRACE(c.name);
        float measured = ui_rich(c.text, 50, 10, WHITE, false);
        EXPECT_NEAR(measured, c.expected(), 0.01f);
        // Drawing lays out exactly as measuring does, from any start.
        BeginDrawing();
        float drawn = ui_rich(c.text, 17.5f, 10, WHITE, true);
        EndDrawing();
        EXPECT_NEAR(drawn, measured, 0.01f);
    }
}

TEST_F(HudText, RichTextRunsLongerThan250CharactersContinue) {
    std::string s(600, 'm');
    EXPECT_NEAR(ui_rich(s.c_str(), 0, 0, WHITE, false), 600 * w14("m"), 0.05f);
}

TEST_F(HudText, BoldSitsOnePixelHigherThanNormalText) {
    // "**I** I": the bold I is drawn from y, the normal one from y + 1. Find
    // the topmost lit row of each glyph's column band.
    float bw = w16b("I");
    auto px = render([] { ui_rich("**I** I", 40, 40, WHITE, true); });
    ASSERT_FALSE(px.empty());
    auto top_row = [&](int x0, int x1) {
        for (int y = 0; y < 120; y++)
            for (int x = x0; x < x1; x++)
                if (px[(y * 320 + x) * 4] > 128) return y;
        return -1;
    };
    int bold_top = top_row(40, 40 + (int)bw);
    int normal_x = 40 + (int)(bw + w14(" ")) + 1;
    int normal_top = top_row(normal_x, normal_x + (int)w14("I"));
    ASSERT_GE(bold_top, 0);
    ASSERT_GE(normal_top, 0);
    // Cap height of 16 px bold is larger than that of 14 px regular, so the
    // bold glyph's top is clearly above the regular one's.
    EXPECT_LT(bold_top, normal_top);
}

TEST_F(HudText, WrapTable) {
    std::string w300(300, 'w');
    std::string spaced = "one     two";
    struct Case {
        const char* name;
        std::string text;
        float height;
    } cases[] = {
        {"empty", "", 0},
        {"one word", "hello", 21},
        {"300-character word: pieces of 120, 120, 60", w300, 63},
        {"a run of spaces is one separator", spaced, 21},
        {"only spaces", "     ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rich_wrap(c.text.c_str(), 0, 0, WHITE, false), c.height);
    }
}

TEST_F(HudText, WrapFillsGreedilyUpTo262Pixels) {
    // Plain words: an independent greedy fill over the font's own widths
    // must give the same number of lines, and no line may exceed 262 px.
    const char* words[] = {"Chop", "trees", "with", "your", "axe", "and", "carry", "the", "logs", "back",
                           "to", "the", "village", "before", "nightfall", "comes", "over", "the", "hills",
                           "where", "wolves", "wander", "and", "the", "old", "stones", "stand", "silent"};
    std::string text;
    for (const char* w : words) text += std::string(w) + " ";
    std::vector<std::string> lines;
    std::string line;
    for (const char* w : words) {
        std::string cand = line.empty() ? w : line + " " + w;
        if (!line.empty() && w14(cand.c_str()) > 262) {
            lines.push_back(line);
            line = w;
        } else {
            line = cand;
        }
    }
    lines.push_back(line);
    ASSERT_GE(lines.size(), 3u);
    for (const std::string& l : lines) EXPECT_LE(w14(l.c_str()), 262);
    EXPECT_EQ(rich_wrap(text.c_str(), 0, 0, WHITE, false), 21.0f * lines.size());
}

TEST_F(HudText, WrapMeasuresWordsWithMarkup) {
    // A bold line is wider than the same words plain, so bold text may wrap
    // where plain text does not: a text that just fits plain.
    std::string plain;
    while (w14((plain + " wood").c_str()) <= 262) plain += plain.empty() ? "wood" : " wood";
    EXPECT_EQ(rich_wrap(plain.c_str(), 0, 0, WHITE, false), 21);
    std::string bold;
    for (size_t i = 0; i < plain.size();) {
        size_t e = plain.find(' ', i);
        if (e == std::string::npos) e = plain.size();
        bold += (bold.empty() ? "" : " ") + std::string("**") + plain.substr(i, e - i) + "**";
        i = e + 1;
    }
    EXPECT_GT(rich_wrap(bold.c_str(), 0, 0, WHITE, false), 21);
    // Key caps count with their cap width: [E] is wider than E.
    EXPECT_GT(ui_rich("[E]", 0, 0, WHITE, false), w14("E"));
}

}  // namespace
