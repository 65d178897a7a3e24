// The window icon as the window system holds it, on a real X server (Xvfb,
// started here): every square RGBA size given reaches the icon property,
// not only the one SDL takes.
#include "platform/gfx.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Starts Xvfb on a free display number; it writes the number to a pipe
// once it accepts clients. -1 when it cannot start.
pid_t start_xvfb(std::string* display, int seed) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return -1;
    for (int attempt = 0; attempt < 8; attempt++) {
        int num = 200 + (int)((getpid() * 7 + seed * 101 + attempt * 13) % 600);
        if (access(("/tmp/.X" + std::to_string(num) + "-lock").c_str(), F_OK) == 0) continue;
        int fds[2];
        if (pipe(fds) != 0) return -1;
        std::string fd = std::to_string(fds[1]), name = ":" + std::to_string(num);
        std::vector<std::string> args = {"/usr/bin/Xvfb", name, "-displayfd", fd, "-screen", "0", "640x480x24",
                                         "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& s : args) argv.push_back(s.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        // The server writes the number and then a newline in a second
        // write: closing the pipe before that newline arrives kills it.
        char buf[16] = {};
        ssize_t n = 0;
        while (rc == 0 && n < (ssize_t)sizeof buf - 1 && !memchr(buf, '\n', n)) {
            ssize_t got = read(fds[0], buf + n, sizeof buf - 1 - n);
            if (got <= 0) break;
            n += got;
        }
        close(fds[0]);
        if (rc != 0) return -1;
        if (n > 0 && atoi(buf) == num) {
            *display = name;
            return pid;
        }
        kill(pid, SIGTERM);  // that number was taken after all
        waitpid(pid, nullptr, 0);
    }
    return -1;
}

Image square(int size, Color c) { return GenImageColor(size, size, c); }

TEST(GfxWindowIcon, EverySquareSizeReachesTheX11IconProperty) {
    // A display whose server cannot be reached (its number taken between
    // the lock check and the start) takes no clients: try another.
    setenv("SDL_VIDEODRIVER", "x11", 1);
    SetTraceLogLevel(LOG_NONE);
    SetConfigFlags(FLAG_WINDOW_HIDDEN);
    pid_t xvfb = -1;
    for (int seed = 0; seed < 6 && !IsWindowReady(); seed++) {
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            waitpid(xvfb, nullptr, 0);
        }
        std::string display;
        xvfb = start_xvfb(&display, seed);
        ASSERT_GT(xvfb, 0) << "Xvfb cannot be started";
        setenv("DISPLAY", display.c_str(), 1);
        InitWindow(200, 100, "icon test");
    }
    SetTraceLogLevel(LOG_WARNING);
    if (!IsWindowReady() && xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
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
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
}

}  // namespace
