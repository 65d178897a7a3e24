// Play end to end: a release published with virelda-release (the stand-in
// game under the game's name), served on 127.0.0.1, installed by the worker;
// then the launcher's own frame runs in a hidden window and Play is pressed
// through the window layer's input queue. The stand-in records the folder it
// was started in, the descriptors it inherited and every argument it
// received.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <time.h>

#include <string>
#include <vector>

#include "client/hud.h"
#include "client/settings.h"
#include "launcher/main.h"
#include "launcher/update.h"
#include "platform/gfx.h"
#include "tests/support/test_server.h"

#ifndef VIRELDA_BINARY_DIR
#error "tests are built with VIRELDA_BINARY_DIR"
#endif

namespace {

const char *RELEASE_TOOL = VIRELDA_BINARY_DIR "/tools/release/virelda-release";
const char *DEMOGAME = VIRELDA_BINARY_DIR "/tools/demogame/virelda-demogame";

void sleep_ms(int ms) {
  struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// The stand-in's report: NUL-terminated fields, the working folder first,
// then its open descriptors ("0 1 2"), then argv[0], argv[1], ...
std::vector<std::string> split_fields(const std::string &bytes) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); i++)
    if (bytes[i] == 0) {
      out.push_back(bytes.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

enum Press { BY_ENTER, BY_CLICK };

class Play : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SetTraceLogLevel(LOG_WARNING);
    SetConfigFlags(FLAG_WINDOW_HIDDEN);
    InitWindow(820, 520, "Virelda - launcher");
    if (IsWindowReady()) ui_init();
  }
  static void TearDownTestSuite() { CloseWindow(); }

  TestDir dir;
  ScopedServer server;
  std::string game;  // the installed game folder (real path)
  int leaked = -1;   // open without close-on-exec, as a library might leave one

  void SetUp() override {
    ASSERT_TRUE(IsWindowReady()) << "no window with a GL 3.3 core context";
    ASSERT_TRUE(test_exists(RELEASE_TOOL) && test_exists(DEMOGAME))
        << "build virelda-release and virelda-demogame first";
    ASSERT_TRUE(dir.path[0]);
    test_no_proxy();
    for (const char *d : {"srv", "srv/releases", "stage", "data", "config"})
      ASSERT_EQ(mkdir(dir.file(d).c_str(), 0755), 0) << d;
    setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    setenv("VIRELDA_DEMOGAME_REPORT", dir.file("report").c_str(), 1);
    g_nick[0] = g_msg[0] = g_server[0] = 0;
    memset(&S, 0, sizeof S);
    leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
  }

  void TearDown() override {
    if (leaked >= 0) close(leaked);
    test_server_stop(&server.s);
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }  // the finished stand-in games
    upd_set_public_key(nullptr);
    unsetenv("VIRELDA_DEMOGAME_REPORT");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
  }

  // Makes a key pair, publishes the stand-in as "virelda" in version 0.4.0
  // with the game server play.test:7000, serves it and installs it.
  void install_release() {
    std::string pubfile = dir.file("pub");
    std::string cmd = std::string("'") + RELEASE_TOOL + "' keygen --secret '" + dir.file("secret") + "' >'" +
                      pubfile + "'";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    std::string pub = trim(test_read_file(pubfile));
    ASSERT_EQ(pub.size(), 64u);
    cmd = std::string("cp '") + DEMOGAME + "' '" + dir.file("stage/virelda") + "' && '" + RELEASE_TOOL +
          "' publish --secret '" + dir.file("secret") + "' --version 0.4.0 --out '" + dir.file("srv/releases") +
          "' --server play.test:7000 '" + dir.file("stage/virelda") + "' >/dev/null";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;

    ASSERT_TRUE(test_server_start(&server.s, dir.file("srv").c_str(), nullptr, nullptr));
    upd_set_public_key(pub.c_str());
    upd_set_base_url(server.url("http", "/releases/").c_str());
    upd_run(&U);
    UpdStatus st;
    upd_snapshot(&st);
    ASSERT_EQ(st.state, UPD_READY) << st.message;
    ASSERT_STREQ(st.installed, "0.4.0");
    char real[PATH_MAX];
    ASSERT_TRUE(realpath(dir.file("data/Quarrin/game/0.4.0").c_str(), real));
    game = real;
  }

  // One frame of the launcher with the current status.
  bool frame(LauncherRun *run) {
    static UpdStatus snap;
    upd_snapshot(&snap);
    return launcher_frame(run, &snap);
  }

  // Queues the Play press; the events arrive with the next frame's end.
  void press_play(Press how, bool down) {
    if (how == BY_ENTER) {
      gfx_push_key(KEY_ENTER, down, false);
    } else {
      gfx_push_mouse_move(140, 266);  // inside Play (x 40, y 240, 200 x 52)
      gfx_push_mouse_button(MOUSE_BUTTON_LEFT, down);
    }
  }

  std::vector<std::string> wait_report() {
    std::string path = dir.file("report");
    for (int i = 0; i < 1000 && !test_exists(path); i++) sleep_ms(10);
    return split_fields(test_read_file(path));
  }
};

TEST_F(Play, StartsTheInstalledGameWithWholeArgumentsThenCloses) {
  struct Case {
    const char *what;
    const char *name;    // typed into the field
    const char *server;  // --server, "" for none
    Press how;
    const char *host, *port;  // what the game must receive
  } cases[] = {
      {"quote and backslash, manifest server, Enter", "Ann \"Q\" \\x", "", BY_ENTER, "play.test", "7000"},
      {"quotes around backslashes, --server with a port, click", "\\\"O'Neil\\\\\"", "127.0.0.1:5000", BY_CLICK,
       "127.0.0.1", "5000"},
      {"spaces at both ends, --server without a port, Enter", " a  b ", "h.test", BY_ENTER, "h.test", "7000"},
  };
  install_release();
  if (HasFatalFailure()) return;
  std::string exe = game + "/virelda";

  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    unlink(dir.file("report").c_str());
    snprintf(g_server, sizeof g_server, "%s", c.server);
    g_nick[0] = g_msg[0] = 0;
    LauncherRun run = {};

    // Typing lands in the field one frame after it arrives; Play is
    // pressed once the name is there.
    gfx_push_text(c.name);
    ASSERT_TRUE(frame(&run));
    ASSERT_TRUE(frame(&run));
    ASSERT_STREQ(g_nick, c.name);
    press_play(c.how, true);
    ASSERT_TRUE(frame(&run));
    press_play(c.how, false);
    for (int i = 0; i < 3 && !run.started; i++) ASSERT_TRUE(frame(&run));
    ASSERT_TRUE(run.started) << g_msg;
    EXPECT_STREQ(g_msg, "Starting the game...");
    EXPECT_STREQ(S.nick, c.name);
    EXPECT_STREQ(S.host, c.host);
    EXPECT_EQ(std::to_string(S.port), c.port);

    // The game gets the standard descriptors only, none of the launcher's.
    std::vector<std::string> got = wait_report();
    ASSERT_GE(got.size(), 2u) << "no report from the game";
    int fd;
    for (const char *p = got[1].c_str(); sscanf(p, "%d", &fd) == 1; p = strchr(p, ' ') ? strchr(p, ' ') + 1 : "")
      EXPECT_LT(fd, 3) << "inherited descriptors: " << got[1];
    got.erase(got.begin() + 1);
    std::vector<std::string> want = {game, exe, "--host", c.host, "--port", c.port, "--nick", c.name};
    EXPECT_EQ(got, want);

    // Play is spent: pressing it again starts nothing. With the executable
    // gone a second start would fail and replace the message.
    ASSERT_EQ(rename(exe.c_str(), (exe + ".away").c_str()), 0);
    // The window stays until 1.5 s after the start and closes right after.
    press_play(c.how, true);
    bool keep = true;
    int frames = 0;
    while (keep && frames < 2000) {
      if (frames == 1) press_play(c.how, false);
      double before = GetTime();
      keep = frame(&run);
      double after = GetTime();
      frames++;
      if (!keep && after - run.start_time <= 1.5) {
        ADD_FAILURE() << "closed " << after - run.start_time << " s after the start";
        break;
      }
      if (keep && before - run.start_time > 1.5) {
        ADD_FAILURE() << "still open " << before - run.start_time << " s after the start";
        break;
      }
    }
    EXPECT_GT(frames, 0);
    EXPECT_STREQ(g_msg, "Starting the game...");
    ASSERT_EQ(rename((exe + ".away").c_str(), exe.c_str()), 0);
  }
}

}  // namespace
