// Shared by the platform tests that draw: one hidden window per test suite
// and a way to read back what a frame showed.
#pragma once
#include "platform/gfx.h"

#include <gtest/gtest.h>

#include <cstdlib>

enum { TEST_W = 320, TEST_H = 200 };

class GfxWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SetTraceLogLevel(LOG_WARNING);
        SetConfigFlags(FLAG_WINDOW_HIDDEN);
        InitWindow(TEST_W, TEST_H, "platform test");
    }
    static void TearDownTestSuite() { CloseWindow(); }
    void SetUp() override { ASSERT_TRUE(IsWindowReady()) << "no window with a GL 3.3 core context"; }
};

// The screen after one frame drawn by `draw` on a black background.
template <class F> Image frame_of(F draw)
{
    BeginDrawing();
    ClearBackground(BLACK);
    draw();
    EndDrawing();
    return LoadImageFromScreen();
}

inline bool near_color(Color a, Color b, int tol)
{
    return abs(a.r - b.r) <= tol && abs(a.g - b.g) <= tol && abs(a.b - b.b) <= tol && abs(a.a - b.a) <= tol;
}

inline ::testing::AssertionResult pixel_is(const Image &im, int x, int y, Color want, int tol = 2)
{
    Color c = GetImageColor(im, x, y);
    if (near_color(c, want, tol)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << (int)c.r << "," << (int)c.g
                                         << "," << (int)c.b << "," << (int)c.a << ", want " << (int)want.r << ","
                                         << (int)want.g << "," << (int)want.b << "," << (int)want.a;
}
