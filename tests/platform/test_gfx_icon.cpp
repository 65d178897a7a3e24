// The window icon as the window system holds it, on a real X server (Xvfb,
// started here): every square RGBA size given reaches the icon property,
// not only the one SDL takes.
#include "platform/gfx.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/proc.h"

namespace {

Image square(int size, Color c) { return GenImageColor(size, size, c); }

TEST(GfxWindowIcon, EverySquareSizeReachesTheX11IconProperty) {
    // A display whose server cannot be reached (its number taken between
    // the lock check and the start) takes no clients: try another.
    setenv("SDL_VIDEODRIVER", "x11", 1);
    SetTraceLogLevel(LOG_NONE);
    SetConfigFlags(FLAG_WINDOW_HIDDEN);
    pid_t xvfb = -1;
    for (int seed = 0; seed < 6 && !IsWindowReady(); seed++) {
        if (xvfb > 0) proc_stop(xvfb);
        std::string display;
        xvfb = xvfb_start(&display, "640x480x24", seed);
        ASSERT_GT(xvfb, 0) << "Xvfb cannot be started";
        setenv("DISPLAY", display.c_str(), 1);
        InitWindow(200, 100, "icon test");
    }
    SetTraceLogLevel(LOG_WARNING);
    if (!IsWindowReady() && xvfb > 0) proc_stop(xvfb);
    ASSERT_TRUE(IsWindowReady()) << "no window on Xvfb";

    // Sizes in the order given; a non-square image is no icon and is left
    // out, as is one in another pixel format.
    Image imgs[5] = {square(64, RED), square(32, GREEN), GenImageColor(8, 4, BLUE), square(16, BLUE),
                     square(24, GOLD)};
    imgs[4].format = PIXELFORMAT_UNCOMPRESSED_GRAYSCALE;
    SetWindowIcons(imgs, 5);
    int widths[8] = {};
    EXPECT_EQ(gfx_window_icon_sizes(widths, 8), 3);
    EXPECT_EQ(widths[0], 64);
    EXPECT_EQ(widths[1], 32);
    EXPECT_EQ(widths[2], 16);
    // A single icon replaces the whole set.
    SetWindowIcon(imgs[1]);
    EXPECT_EQ(gfx_window_icon_sizes(widths, 8), 1);
    EXPECT_EQ(widths[0], 32);
    for (Image& im : imgs) UnloadImage(im);

    CloseWindow();
    proc_stop(xvfb);
}

}  // namespace
