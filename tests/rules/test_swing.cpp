// The swing's timing, lunge and style chain as the server and the
// prediction both step them.
#include <gtest/gtest.h>

#include <cmath>

#include "rules/swing.h"

namespace {

// Styles 0 and 1 last 26 steps and style 2 lasts 39. For each style, the step count is the
// smallest n whose accumulated float time reaches the style's length: n steps reach it and n - 1
// do not.
TEST(Swing, StepsAreTheFloatSumsThatReachTheLength) {
    EXPECT_EQ(swing_steps(0), 26);
    EXPECT_EQ(swing_steps(1), 26);
    EXPECT_EQ(swing_steps(2), 39);
    for (int style = 0; style < SWING_STYLES; style++) {
        int n = swing_steps(style);
        EXPECT_EQ(steps_for_time(swing_length(style)), n) << style;
        EXPECT_GE(steps_time(n), swing_length(style));
        EXPECT_LT(steps_time(n - 1), swing_length(style));
    }
    // Zero, negative and NaN durations give no steps, a huge duration saturates at STEPS_MAX, and
    // non-positive counts give time 0.
    EXPECT_EQ(steps_for_time(0.0f), 0);
    EXPECT_EQ(steps_for_time(-1.0f), 0);
    EXPECT_EQ(steps_for_time(NAN), 0);
    EXPECT_EQ(steps_for_time(0.1f), 3);
    EXPECT_EQ(steps_for_time(1e30f), STEPS_MAX);
    EXPECT_EQ(steps_time(0), 0.0f);
    EXPECT_EQ(steps_time(-5), 0.0f);
}

TEST(Swing, LungePeaksInsideItsWindowForTheFirstTwoStyles) {
    float peak = 0.0f;
    // The lunge is nonzero only inside its window, is the same for styles 0 and 1, is always zero
    // for style 2, and peaks near the window's midpoint 0.3612.
    for (float t = 0.0f; t < 1.0f; t += 0.001f) {
        float l = swing_lunge(t, 0);
        EXPECT_EQ(l, swing_lunge(t, 1));
        EXPECT_EQ(swing_lunge(t, 2), 0.0f);
        if (t < 0.2408f || t > 0.4816f) {
            EXPECT_EQ(l, 0.0f) << t;
        }
        peak = fmaxf(peak, l);
    }
    EXPECT_NEAR(peak, 3.7375412f, 1e-4f);
    EXPECT_NEAR(swing_lunge(0.3612f, 0), 3.7375412f, 1e-5f);
    EXPECT_EQ(swing_lunge(NAN, 0), 0.0f);
}

TEST(Swing, StylesCycleAndChainAtSeventyPercent) {
    // An out-of-range style such as 9 restarts the cycle at 0.
    EXPECT_EQ(swing_next_style(0), 1);
    EXPECT_EQ(swing_next_style(1), 2);
    EXPECT_EQ(swing_next_style(2), 0);
    EXPECT_EQ(swing_next_style(9), 0);
    // For style 0 the chain becomes due between step 18 and step 19 of 26, about 70 percent of the
    // swing. Style 2 does not chain at 1.2.
    EXPECT_FALSE(swing_chain_due(steps_time(18), 0));
    EXPECT_TRUE(swing_chain_due(steps_time(19), 0));
    EXPECT_TRUE(swing_chain_due(steps_time(19), 1));
    EXPECT_FALSE(swing_chain_due(1.2f, 2));
}

}  // namespace
