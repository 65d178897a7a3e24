// The built launcher run as a program: a screenshot from a hidden window on
// a machine without a display, the scripted update check, the first run
// without a display, usage and version, all with empty settings and data
// folders and a release address on a closed local port so that nothing
// reaches the network.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <string>
#include <vector>

#include "tests/launcher/upd_test_util.h"
#include "tests/support/proc.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace {

struct Rgb {
    int r, g, b;
};

// A local port nobody listens on: bound once to learn a free number, then
// closed again.
int closed_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 9;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 9;
    if (bind(fd, (sockaddr*)&a, sizeof a) == 0 && getsockname(fd, (sockaddr*)&a, &len) == 0) port = ntohs(a.sin_port);
    close(fd);
    return port;
}

class LauncherProgram : public ::testing::Test {
protected:
    std::string root, exe, url;

    void SetUp() override {
        exe = std::string(VIRELDA_BINARY_DIR) + "/launcher/virelda-launcher";
        ASSERT_TRUE(exists(exe)) << exe << " is not built";
        root = make_temp_dir("launcher-run");
        ASSERT_FALSE(root.empty());
        mkdir((root + "/config").c_str(), 0755);
        mkdir((root + "/data").c_str(), 0755);
        url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/releases/";
    }
    void TearDown() override { rm_tree(root); }

    bool stopped = false;  // the last run was still going after stop_after

    // Runs the launcher with args in the temporary folder; its standard
    // output goes to root/stdout, its errors to root/stderr. Returns the exit
    // status (-1: did not exit). Without a display either way; `offscreen`
    // also names SDL's offscreen driver in the environment. With stop_after,
    // a launcher still running after that many seconds is asked to end
    // (SIGTERM, as a desktop's logout does) and `stopped` is set.
    int run(const std::vector<std::string>& args, bool offscreen = true, double stop_after = 0) {
        std::vector<std::string> env = {"XDG_CONFIG_HOME=" + root + "/config", "XDG_DATA_HOME=" + root + "/data",
                                        "HOME=" + root, "SDL_AUDIODRIVER=dummy"};
        if (offscreen) env.push_back("SDL_VIDEODRIVER=offscreen");
        env = proc_environ(env, {"XDG_", "HOME=", "SDL_", "DISPLAY=", "WAYLAND_"});
        std::vector<std::string> argv = {exe};
        argv.insert(argv.end(), args.begin(), args.end());
        ProcIo io;
        io.dir = root;
        io.out = root + "/stdout";
        io.err = root + "/stderr";
        pid_t pid = proc_spawn(argv, env, io);
        if (pid < 0) return -1;
        int st = 0;
        stopped = false;
        if (stop_after > 0) {
            if (proc_wait(pid, stop_after, &st)) return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            stopped = true;
            kill(pid, SIGTERM);
        }
        if (!proc_wait(pid, 0, &st) || !WIFEXITED(st)) return -1;
        return WEXITSTATUS(st);
    }
};

TEST_F(LauncherProgram, ScreenshotShowsTheScreenAndCreatesPrivateSettings) {
    ASSERT_EQ(run({"--url", url, "--shot", "out.png"}), 0);

    // Settings: made on first run with a fresh key, private to the user.
    std::string dir = root + "/config/Quarrin", cfg = dir + "/client.cfg";
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(cfg.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string text = read_file(cfg);
    size_t k = text.find("\nkey=");
    ASSERT_NE(k, std::string::npos) << text;
    std::string key = text.substr(k + 5, text.find('\n', k + 1) - (k + 5));
    EXPECT_EQ(key.size(), 32u) << key;
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
    EXPECT_NE(key, std::string(32, '0'));
    EXPECT_EQ(text.rfind("nick=\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nport=7979\n"), std::string::npos) << text;
    EXPECT_FALSE(exists(cfg + ".tmp"));
    // Nothing was installed from the unreachable server.
    EXPECT_FALSE(exists(root + "/data/Quarrin/game/current.txt"));

    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load((root + "/out.png").c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr) << "out.png is not a readable PNG";
    EXPECT_EQ(w, 820);
    EXPECT_EQ(h, 520);
    auto at = [&](int x, int y) {
        const unsigned char* p = px + ((size_t)y * (size_t)w + (size_t)x) * 3;
        return Rgb{p[0], p[1], p[2]};
    };
    // Places whose colour the screen's layout fixes. Blends are worked out
    // from the layers drawn there; the tolerance covers rounding and the
    // gradients' interpolation across one pixel.
    struct Probe {
        const char* what;
        int x, y;
        Rgb want;
        int tol;
    } probes[] = {
        // Sky top (22, 34, 44) under the top shade (black at 60/255).
        {"sky top, left", 3, 0, {17, 26, 34}, 2},
        {"sky top, between title and panel", 390, 0, {17, 26, 34}, 2},
        // Ground of the nearest row: y from (int)(0.86 * 520) - 2 = 445 down.
        {"ground of the nearest tree row", 600, 480, {14, 26, 22}, 0},
        {"ground of the nearest tree row, left", 10, 500, {14, 26, 22}, 0},
        // Ground of the middle row, between two trees of the nearest row.
        {"ground of the middle tree row", 26, 400, {22, 38, 32}, 0},
        // Trees drawn with their corners in the given order (counter-clockwise
        // on screen); the probes lie where no other shape reaches.
        {"crown of a far tree (row 0, x 390)", 390, 260, {30, 50, 44}, 0},
        {"trunk of a far tree (row 0, x 390)", 390, 315, {15, 25, 22}, 0},
        {"crown of a near tree (row 2, x 170)", 170, 420, {14, 26, 22}, 0},
        // Disabled Play: face (70, 60, 48) left of its label, under no mouse.
        {"disabled Play face", 52, 266, {70, 60, 48}, 0},
        {"Quit face", 262, 266, {48, 36, 24}, 0},
        {"Homepage face", 60, 328, {48, 36, 24}, 0},
        // Caret: gold, two pixels wide from x 53, y 179..200 (the shot is
        // taken in the first half second after the 3 s mark).
        {"caret", 53, 190, {255, 222, 140}, 0},
        {"caret, second column", 54, 182, {255, 222, 140}, 0},
        // The field (24, 18, 12) at 235/255 over its shadow and the backdrop.
        {"right of the caret is the field", 58, 190, {24, 19, 13}, 2},
        // Emblem: the triskele's centre dot in the kit's gold.
        {"emblem centre", 70, 63, {226, 182, 82}, 12},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.what);
        Rgb c = at(p.x, p.y);
        EXPECT_NEAR(c.r, p.want.r, p.tol) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(c.g, p.want.g, p.tol) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(c.b, p.want.b, p.tol) << c.r << "," << c.g << "," << c.b;
    }
    // Text is drawn where the layout puts it: light pixels in the boxes of
    // the version line, the "launcher 1.2" label and the panel's heading,
    // and none in an empty stretch of the panel.
    auto brightest = [&](int x0, int y0, int x1, int y1) {
        int best = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                Rgb c = at(x, y);
                best = std::max(best, c.r + c.g + c.b);
            }
        return best;
    };
    EXPECT_GT(brightest(120, 88, 260, 102), 350);  // "installed -   -   newest ?"
    EXPECT_GT(brightest(720, 498, 800, 512), 350);  // "launcher 1.2"
    EXPECT_GT(brightest(446, 48, 560, 74), 350);    // "What's new"
    EXPECT_GT(brightest(116, 27, 300, 84), 500);    // the title in gold
    EXPECT_LT(brightest(460, 200, 760, 330), 150);  // empty panel
    stbi_image_free(px);
}

TEST_F(LauncherProgram, ScreenshotNeedsNoDisplayNorDriverSetting) {
    ASSERT_EQ(run({"--url", url, "--shot", "plain.png"}, false), 0);
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load((root + "/plain.png").c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 820);
    EXPECT_EQ(h, 520);
    // The disabled Play face, as in the screenshot above.
    const unsigned char* p = px + ((size_t)266 * 820 + 52) * 3;
    EXPECT_EQ(p[0], 70);
    EXPECT_EQ(p[1], 60);
    EXPECT_EQ(p[2], 48);
    stbi_image_free(px);
}

TEST_F(LauncherProgram, ScreenshotToAPathItCannotWriteSaysWhyAndFails) {
    mkdir((root + "/taken.png").c_str(), 0755);  // a folder where the file would go
    struct Case {
        const char* path;
        const char* reason;  // in the message
    } cases[] = {
        {"missing/out.png", "the folder missing does not exist"},
        {"out.jpg", "must end in .png"},
        {"out", "must end in .png"},
        {"stdout/out.png", "stdout is not a folder"},
        // Passes every check beforehand; the write itself fails.
        {"taken.png", "could not be written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(run({"--url", url, "--shot", c.path}), 1);
        std::string err = read_file(root + "/stderr");
        EXPECT_NE(err.find(c.path), std::string::npos) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    }
    EXPECT_FALSE(exists(root + "/out.jpg"));
    EXPECT_FALSE(exists(root + "/out"));
    EXPECT_FALSE(exists(root + "/missing"));
}

TEST_F(LauncherProgram, WithoutADisplayTheWindowIsNotOpenedAndTheWayOutIsNamed) {
    // Neither DISPLAY, WAYLAND_DISPLAY nor SDL_VIDEODRIVER: exit 2 at once,
    // naming the two modes that work without a display.
    EXPECT_EQ(run({"--url", url}, false, 20), 2);
    EXPECT_FALSE(stopped);
    std::string err = read_file(root + "/stderr");
    EXPECT_NE(err.find("needs a display"), std::string::npos) << err;
    EXPECT_NE(err.find("--check"), std::string::npos) << err;
    EXPECT_NE(err.find("--shot"), std::string::npos) << err;
    EXPECT_EQ(read_file(root + "/stdout"), "");
    // Nothing was started: no settings, no game folder.
    EXPECT_FALSE(exists(root + "/config/Quarrin"));
    EXPECT_FALSE(exists(root + "/data/Quarrin"));

    // A driver asked for is honoured: the window opens (hidden from view
    // with the offscreen driver) and runs until it is told to end.
    EXPECT_EQ(run({"--url", url}, true, 3), 0);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(read_file(root + "/stderr").find("needs a display"), std::string::npos);
    EXPECT_TRUE(exists(root + "/config/Quarrin/client.cfg"));
}

TEST_F(LauncherProgram, HelpAndVersionPrintAndEndWithoutWindowOrUpdate) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> want;  // in the output
    } cases[] = {
        {{"--help"}, {"usage: virelda-launcher", "--url", "--server", "--check", "--shot", "--help", "--version"}},
        {{"--url", "u/", "--check", "--help"}, {"usage: virelda-launcher"}},
        {{"--version"}, {"virelda-launcher 1.2\n"}},
        {{"--check", "--version"}, {"virelda-launcher 1.2\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(run(c.args, false, 20), 0);
        EXPECT_FALSE(stopped);
        std::string out = read_file(root + "/stdout");
        for (const std::string& w : c.want) EXPECT_NE(out.find(w), std::string::npos) << w << " in\n" << out;
        EXPECT_EQ(read_file(root + "/stderr"), "");
        EXPECT_FALSE(exists(root + "/config/Quarrin"));
        EXPECT_FALSE(exists(root + "/data/Quarrin"));
    }
}

TEST_F(LauncherProgram, CheckModePrintsOneLineAndFailsOffline) {
    struct Case {
        const char* name;
        const char* installed;  // a version put in place first, or null
        std::string line_start;
    } cases[] = {
        {"nothing installed: state 5", nullptr, "state 5, installed -, newest : "},
        {"an older version stays playable: state 4", "0.2.9", "state 4, installed 0.2.9, newest : "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rm_tree(root + "/data");
        mkdir((root + "/data").c_str(), 0755);
        if (c.installed) {
            std::string game = root + "/data/Quarrin/game";
            mkdir((root + "/data/Quarrin").c_str(), 0755);
            mkdir(game.c_str(), 0755);
            mkdir((game + "/" + c.installed).c_str(), 0755);
            ASSERT_TRUE(write_file(game + "/" + c.installed + "/virelda", "#!/bin/sh\n", 0755));
            ASSERT_TRUE(write_file(game + "/current.txt", std::string(c.installed) + "\n"));
        }
        EXPECT_EQ(run({"--url", url, "--check"}), 1);
        std::string out = read_file(root + "/stdout");
        EXPECT_EQ(out.rfind(c.line_start, 0), 0u) << out;
        EXPECT_EQ(out.find('\n'), out.size() - 1) << out;  // exactly one line
        EXPECT_EQ(out.find("(launcher updated)"), std::string::npos);
        // The check loads no settings and opens no window.
        EXPECT_FALSE(exists(root + "/config/Quarrin/client.cfg"));
    }
}

}  // namespace
