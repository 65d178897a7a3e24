// A recorded script played by the game executable ends at the same own
// position, byte for byte, as the same script played through the session
// here without a window, and as the other build's executable (release and
// sanitizer builds) when that one is built too.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "client/cworld.h"
#include "game/keys.h"
#include "game/session.h"
#include "tests/support/test_server.h"

namespace {

const char *GAME = VIRELDA_BINARY_DIR "/game/virelda";

// Walks, runs with the camera turning, jumps, strafes, stops.
std::string script_text() {
    std::string s = "# a short walk about the village\n";
    for (int i = 0; i < 20; i++) s += "w 0 0\n";
    for (int i = 0; i < 15; i++) s += "w+shift 9 -1\n";
    s += "w+space 0 0\n";
    for (int i = 0; i < 12; i++) s += "d+lmb -14 2\n";
    for (int i = 0; i < 12; i++) s += "- 0 0\n";
    return s;
}

// The "position:" line of a run with --stats, or "" when it failed. The game
// draws at its cheapest level: where the player ends up does not depend on
// drawing, and the run is several times quicker.
std::string run_game(const std::string &exe, const std::string &script, std::string *all) {
    std::string cmd = "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy '" + exe + "' --offline --replay '" + script +
                      "' --stats --quality lowest 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return "";
    char line[256];
    std::string pos;
    while (fgets(line, sizeof line, p)) {
        *all += line;
        if (strncmp(line, "position: ", 10) == 0) pos = line;
    }
    int status = pclose(p);
    return status == 0 ? pos : "";
}

std::string other_build(void) {
    std::string own = VIRELDA_BINARY_DIR;
    std::string root = VIRELDA_SOURCE_DIR "/build/";
    if (own == root + "release") return root + "asan/game/virelda";
    if (own == root + "asan") return root + "release/game/virelda";
    return "";
}

TEST(ReplayBuilds, SamePositionWithAndWithoutDrawingAndAcrossBuilds) {
    ASSERT_TRUE(test_exists(GAME)) << "build virelda first";
    TestDir dir;
    setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    std::string path = dir.file("walk.txt");
    ASSERT_TRUE(test_write_file(path, script_text()));

    // The session alone, stepped as the host's scripted loop steps it.
    static Replay r;
    char err[300];
    ASSERT_EQ(replay_load(path.c_str(), &r, err, sizeof err), 1) << err;
    OfflineConfig c = {20261117, -1.0f, 0.0f, 0.0f, 0.0f};
    ASSERT_EQ(session_open_offline(&c, "Player", 0.0), 1);
    GameCamera cam = cam_default();
    double now = 0.0;
    int step = 0;
    for (int frame = 0; frame < 1000 && step < r.count; frame++) {
        const ReplayStep *s = session_live() ? &r.steps[step++] : nullptr;
        now += SESSION_STEP;
        session_play(s, &cam, now);
        session_receive(now);
    }
    ASSERT_EQ(step, r.count);
    float pos[3];
    session_position(pos);
    char want[160];
    snprintf(want, sizeof want, "position: %a %a %a\n", (double)pos[0], (double)pos[1], (double)pos[2]);

    std::string out;
    std::string got = run_game(GAME, path, &out);
    ASSERT_FALSE(got.empty()) << out;
    EXPECT_EQ(got, want) << out;
    EXPECT_NE(out.find("frames: "), std::string::npos);

    std::string other = other_build();
    if (other.empty() || !test_exists(other)) GTEST_SKIP() << "the other build's game is not built: " << other;
    std::string other_out;
    EXPECT_EQ(run_game(other, path, &other_out), want) << other_out;
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
