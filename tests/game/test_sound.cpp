// What the player hears: the game executable plays a short script in real
// time without a window while SDL's disk audio driver writes everything the
// device would play to a file at the pace of the clock. The player walks to
// a tree, turns so that the tree stands at its left and sets about chopping
// it: the recording is silent until about the time of the first blow, then
// loud, and louder in the left channel than in the right.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "client/audio.h"
#include "tests/game/steer.h"
#include "tests/support/test_server.h"

namespace {

const char *GAME_EXE = VIRELDA_BINARY_DIR "/game/virelda";
const int RATE = AUDIO_RATE;  // the device's frames per second, two channels

// Frames of a window whose peak is below this are silence.
const int QUIET = 64;
const int LOUD = 1500;

TEST(Sound, ChoppingATreeAtTheLeftIsHeardAfterSilenceAndOnTheLeft) {
    ASSERT_TRUE(test_exists(GAME_EXE)) << "build virelda first";
    TestDir dir;
    setenv("XDG_CONFIG_HOME", dir.file("steer").c_str(), 1);

    // The script: to the nearest tree, turned so that it stands to the
    // left of the view, then E once and a few seconds of chopping.
    static Driver d;
    ASSERT_TRUE(d.join());
    int join_steps = (int)lround(d.now / SESSION_STEP);
    int tree = -1;
    float best = 1e9f;
    for (int i = 0; i < W.world.n_trees; i++) {
        const Tree &t = W.world.trees[i];
        if (t.trunk >= 0 && !W.gone[i] && d.dist(t.x, t.z) < best) best = d.dist(t.x, t.z), tree = i;
    }
    ASSERT_GE(tree, 0);
    const Tree &t = W.world.trees[tree];
    ASSERT_TRUE(d.walk_to(t.x, t.z, 2.0f));
    // The listener faces the view (camera yaw + pi); its left is the tree
    // when the view heads a quarter turn clockwise of the tree.
    float to_tree = atan2f(t.x - W.pred.x, t.z - W.pred.z);
    float want = fmodf(to_tree - 1.5f * PI + 2 * TAU, TAU);
    float diff = fmodf(d.cam.yaw - want + 3 * PI, TAU) - PI;
    d.step(0, diff / CAM_TURN);
    d.idle(5);
    ASSERT_EQ(g_actions.target.kind, TARGET_TREE);
    int e_step = d.steps;
    d.press(GK_E);
    d.idle(75);
    session_close();
    unsetenv("XDG_CONFIG_HOME");
    std::string script = dir.file("chop.txt");
    ASSERT_TRUE(test_write_file(script, d.script));

    std::string raw = dir.file("out.raw");
    std::string cmd = "XDG_CONFIG_HOME='" + dir.file("config") + "' SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + raw +
                      "' '" + GAME_EXE + "' --offline --replay '" + script + "' --no-draw --realtime >/dev/null 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    std::string bytes = test_read_file(raw);
    size_t frames = bytes.size() / 4;
    ASSERT_GT(frames, (size_t)RATE) << "at least a second recorded";
    const int16_t *pcm = (const int16_t *)bytes.data();

    // The first loud moment, in 10 ms windows.
    const size_t W10 = RATE / 100;
    size_t first = frames;
    for (size_t w = 0; w + W10 <= frames && first == frames; w += W10) {
        int peak = 0;
        for (size_t i = w; i < w + W10; i++) {
            peak = std::max(peak, std::abs((int)pcm[2 * i]));
            peak = std::max(peak, std::abs((int)pcm[2 * i + 1]));
        }
        if (peak >= LOUD) first = w;
    }
    ASSERT_LT(first, frames) << "nothing audible was recorded";
    // Silence before it: not a click anywhere.
    int before = 0;
    for (size_t i = 0; i < first; i++) before = std::max(before, std::max(std::abs((int)pcm[2 * i]), std::abs((int)pcm[2 * i + 1])));
    EXPECT_LT(before, QUIET) << "sound before the first blow";
    // The first blow lands 0.55 s into the chop, which starts with the E
    // press; the recording began a little before the first step.
    double heard = (double)first / RATE;
    double pressed = (join_steps + e_step) * (double)SESSION_STEP;
    EXPECT_GT(heard, pressed) << "heard before E was pressed";
    EXPECT_LT(heard, pressed + 2.5) << "heard long after the first blow";
    // Louder on the tree's side, over the second after the first blow.
    double left = 0, right = 0;
    for (size_t i = first; i < first + RATE && i < frames; i++) {
        left += (double)pcm[2 * i] * pcm[2 * i];
        right += (double)pcm[2 * i + 1] * pcm[2 * i + 1];
    }
    EXPECT_GT(left, 2.0 * right) << "left " << left << " right " << right;
}

}  // namespace
