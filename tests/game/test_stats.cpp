// What --stats prints: standard output holds the figures the user asked
// for and nothing else, one "name: value" line each, so a script can read
// them; the client world's diagnostics (the toast of the welcome) go to
// standard error.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/stats.h"
#include "tests/support/test_server.h"

namespace {

const char *GAME = VIRELDA_BINARY_DIR "/game/virelda";

// The names --stats prints, in order.
const char *const NAMES[] = {"frames",
                             "frame_ms_median",
                             "frame_ms_p99",
                             "frame_ms_median_after_warmup",
                             "frame_ms_p99_after_warmup",
                             "peak_rss_mb",
                             "allocs_per_frame",
                             "corrections_smoothed",
                             "corrections_snapped",
                             "position"};
const int N_NAMES = (int)(sizeof NAMES / sizeof NAMES[0]);

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return out;
}

// "name: value" with a lower-case name and a value that is not blank;
// the name goes to *name.
bool name_value(const std::string &line, std::string *name) {
    size_t colon = line.find(": ");
    if (colon == std::string::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; i++) {
        char c = line[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    std::string value = line.substr(colon + 2);
    if (value.empty() || value[0] == ' ') return false;
    *name = line.substr(0, colon);
    return true;
}

// Checks a whole --stats text: every line a figure, the figures in order.
void expect_only_figures(const std::string &text) {
    std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ((int)lines.size(), N_NAMES) << text;
    for (int i = 0; i < N_NAMES; i++) {
        std::string name;
        EXPECT_TRUE(name_value(lines[i], &name)) << "not a figure: " << lines[i];
        EXPECT_EQ(name, NAMES[i]);
    }
}

TEST(Stats, PrintedFiguresAreNameValueLinesThatReadBack) {
    memset(&g_stats, 0, sizeof g_stats);
    stats_set_alloc_counter(nullptr);
    // Slow warm-up frames, then quick ones: the figures after the warm-up
    // see only the quick ones.
    for (int i = 0; i < STATS_WARMUP; i++) stats_frame(1000.0f + (float)i, 0);
    for (int i = 0; i < 101; i++) stats_frame((float)(i + 1), 0);
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    stats_print(f, 1.5f, -0.25f, 1e-3f);
    long n = ftell(f);
    rewind(f);
    std::string text((size_t)n, '\0');
    ASSERT_EQ(fread(&text[0], 1, (size_t)n, f), (size_t)n);
    fclose(f);
    expect_only_figures(text);
    // The position is written so that it reads back bit for bit.
    size_t at = text.find("position: ");
    ASSERT_NE(at, std::string::npos);
    double x, y, z;
    ASSERT_EQ(sscanf(text.c_str() + at, "position: %la %la %la", &x, &y, &z), 3);
    EXPECT_EQ((float)x, 1.5f);
    EXPECT_EQ((float)y, -0.25f);
    EXPECT_EQ((float)z, 1e-3f);
    EXPECT_NE(text.find("frame_ms_median_after_warmup: 51.00\n"), std::string::npos) << text;
    EXPECT_NE(text.find("frame_ms_p99_after_warmup: 100.00\n"), std::string::npos) << text;
    EXPECT_NE(text.find("frame_ms_p99: 1088.00\n"), std::string::npos) << text;
    EXPECT_NE(text.find("allocs_per_frame: unknown\n"), std::string::npos) << text;
}

TEST(Stats, GameStandardOutputHoldsOnlyTheFiguresAndDiagnosticsGoToStandardError) {
    ASSERT_TRUE(test_exists(GAME)) << "build virelda first";
    TestDir dir;
    std::string script = dir.file("walk.txt");
    ASSERT_TRUE(test_write_file(script, "w 0 0\nw 4 0\n- 0 0\n"));
    std::string out = dir.file("out.txt"), err = dir.file("err.txt");
    std::string cmd = "XDG_CONFIG_HOME='" + dir.file("config") + "' XDG_DATA_HOME='" + dir.file("data") +
                      "' SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy '" + GAME + "' --offline --replay '" +
                      script + "' --stats --quality lowest >'" + out + "' 2>'" + err + "'";
    int status = system(cmd.c_str());
    std::string err_text = test_read_file(err);
    ASSERT_EQ(status, 0) << err_text;
    // The run reached the world: its welcome toast was written, elsewhere.
    EXPECT_NE(err_text.find("toast: "), std::string::npos) << err_text;
    expect_only_figures(test_read_file(out));
}

}  // namespace
