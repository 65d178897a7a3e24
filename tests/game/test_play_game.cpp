// The whole way to the game: virelda published with virelda-release,
// served on 127.0.0.1 and installed by the launcher's worker; the
// launcher's Play starts it with nothing but --host, --port and --nick; the
// game, inheriting an input script and a screenshot path through the
// environment, plays offline without a display and exits 0; its picture
// shows sky, ground and the HUD.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <time.h>

#include <string>

#include "client/hud.h"
#include "client/settings.h"
#include "launcher/main.h"
#include "launcher/update.h"
#include "platform/gfx.h"
#include "tests/support/test_server.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace {

const char *RELEASE_TOOL = VIRELDA_BINARY_DIR "/tools/release/virelda-release";
const char *GAME = VIRELDA_BINARY_DIR "/game/virelda";

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

void sleep_ms(int ms) {
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

struct Rgb {
    int r, g, b;
};

Rgb pixel(const unsigned char *px, int w, int x, int y) {
    const unsigned char *p = px + 3 * (y * w + x);
    return Rgb{p[0], p[1], p[2]};
}

// How many pixels of a box pass a test.
template <class F>
int count(const unsigned char *px, int w, int x0, int y0, int x1, int y1, F f) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) n += f(pixel(px, w, x, y)) ? 1 : 0;
    return n;
}

TEST(PlayGame, LauncherInstallsAndStartsTheGameWhichPlaysAndExitsClean) {
    ASSERT_TRUE(test_exists(RELEASE_TOOL) && test_exists(GAME)) << "build virelda-release and virelda first";
    TestDir dir;
    ScopedServer server;
    test_no_proxy();
    for (const char *d : {"srv", "srv/releases", "stage", "data", "config"})
        ASSERT_EQ(mkdir(dir.file(d).c_str(), 0755), 0) << d;
    setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);

    // Publish, serve, install.
    std::string pubfile = dir.file("pub");
    std::string cmd = std::string("'") + RELEASE_TOOL + "' keygen --secret '" + dir.file("secret") + "' >'" + pubfile +
                      "'";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    std::string pub = trim(test_read_file(pubfile));
    cmd = std::string("cp '") + GAME + "' '" + dir.file("stage/virelda") + "' && '" + RELEASE_TOOL +
          "' publish --secret '" + dir.file("secret") + "' --version 0.5.0 --out '" + dir.file("srv/releases") +
          "' --server play.test:7000 '" + dir.file("stage/virelda") + "' >/dev/null";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    ASSERT_TRUE(test_server_start(&server.s, dir.file("srv").c_str(), nullptr, nullptr));
    upd_set_public_key(pub.c_str());
    upd_set_base_url(server.url("http", "/releases/").c_str());
    upd_run(&U);
    UpdStatus st;
    upd_snapshot(&st);
    ASSERT_EQ(st.state, UPD_READY) << st.message;
    ASSERT_STREQ(st.installed, "0.5.0");

    // What the game inherits: two seconds of looking up a little and
    // walking down the village road, and where to leave its picture.
    std::string script;
    for (int i = 0; i < 10; i++) script += "- 0 0\n";
    script += "- 0 -70\n";
    for (int i = 0; i < 40; i++) script += "w 0 0\n";
    ASSERT_TRUE(test_write_file(dir.file("walk.txt"), script));
    setenv("VIRELDA_GAME_REPLAY", dir.file("walk.txt").c_str(), 1);
    setenv("VIRELDA_GAME_SHOT", dir.file("game.png").c_str(), 1);
    // The cheapest drawing: what is checked below does not depend on the
    // level, and the run takes a fraction of the time.
    setenv("VIRELDA_GAME_QUALITY", "lowest", 1);

    // The launcher's screen in a hidden window: a name typed, Play pressed.
    SetTraceLogLevel(LOG_WARNING);
    SetConfigFlags(FLAG_WINDOW_HIDDEN);
    InitWindow(820, 520, "Virelda - launcher");
    ASSERT_TRUE(IsWindowReady());
    ui_init();
    g_nick[0] = g_msg[0] = g_server[0] = 0;
    memset(&S, 0, sizeof S);
    LauncherRun run = {};
    UpdStatus snap;
    auto frame = [&]() {
        upd_snapshot(&snap);
        return launcher_frame(&run, &snap);
    };
    gfx_push_text("Wren");
    ASSERT_TRUE(frame());
    ASSERT_TRUE(frame());
    gfx_push_key(KEY_ENTER, true, false);
    ASSERT_TRUE(frame());
    gfx_push_key(KEY_ENTER, false, false);
    for (int i = 0; i < 3 && !run.started; i++) ASSERT_TRUE(frame());
    ASSERT_TRUE(run.started) << g_msg;
    CloseWindow();
    unsetenv("VIRELDA_GAME_REPLAY");
    unsetenv("VIRELDA_GAME_SHOT");
    unsetenv("VIRELDA_GAME_QUALITY");

    // The game is this process's child: wait for its end.
    int status = -1;
    pid_t pid = 0;
    for (int i = 0; i < 3000 && pid == 0; i++) {
        pid = waitpid(-1, &status, WNOHANG);
        if (pid == 0) sleep_ms(100);
    }
    ASSERT_GT(pid, 0) << "the game did not end within five minutes";
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    int w = 0, h = 0, n = 0;
    unsigned char *px = stbi_load(dir.file("game.png").c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr) << "no picture from the game";
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 540);
    // Sky: light blue above the hills in the upper part of the frame.
    int sky = count(px, w, 0, 0, 960, 160, [](Rgb c) { return c.b > 150 && c.b > c.r + 10 && c.g > 120; });
    EXPECT_GT(sky, 4000) << "sky pixels";
    // Ground: in front of the player's feet the road and the grass, green or
    // brown, neither blue nor bright.
    int ground = count(px, w, 200, 470, 760, 530, [](Rgb c) { return c.g >= c.b && c.r + c.g + c.b < 520; });
    EXPECT_GT(ground, 560 * 60 * 3 / 4) << "ground pixels";
    // HUD: the gold caption of the goal panel at the top left and the gold
    // frame of the selected cell (the axe) in the top strip.
    auto gold = [](Rgb c) { return c.r > 180 && c.g > 140 && c.b < 120; };
    EXPECT_GT(count(px, w, 20, 64, 80, 90, gold), 5) << "goal caption pixels";
    EXPECT_GT(count(px, w, 360, 10, 440, 75, gold), 40) << "selected cell pixels";
    stbi_image_free(px);
    upd_set_public_key(nullptr);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
