// Game start, the published status record and the updater's settings.
#include "launcher/update.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include "tests/launcher/upd_test_util.h"

namespace {

// Stands in for the game: records its signal masks, where it ran, its
// arguments (NUL separated, argv[0] first) and whether descriptor 50 was
// inherited, then marks itself done. The masks are read first and with
// builtins only: while a shell starts a child it blocks every signal for a
// moment, which that child could see when reading the shell's status.
const char *FAKE_GAME =
    "#!/bin/sh\n"
    "while read -r k v; do case \"$k\" in SigBlk:|SigIgn:) echo \"$k $v\";; esac; done < /proc/$$/status > started.sig\n"
    "pwd > started.cwd\n"
    "{ printf '%s\\0' \"$0\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > started.args\n"
    "if [ -e /proc/$$/fd/50 ]; then echo open; else echo closed; fi > started.fd\n"
    "echo $(basename \"$0\") > started.done\n";

class Launch : public ::testing::Test {
 protected:
  std::string root, game;
  void SetUp() override {
    root = make_temp_dir("launch");
    ASSERT_FALSE(root.empty());
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    game = root + "/Quarrin/game";
    memset(&st, 0, sizeof st);
  }
  void TearDown() override {
    unsetenv("XDG_DATA_HOME");
    rm_tree(root);
  }
  // A version folder holding the fake game under the given names.
  std::string install(const char *version, std::initializer_list<const char *> names, int mode = 0755) {
    std::string v = game + "/" + version;
    mkdir((root + "/Quarrin").c_str(), 0755);
    mkdir(game.c_str(), 0755);
    mkdir(v.c_str(), 0755);
    for (const char *n : names) write_file(v + "/" + n, FAKE_GAME, mode);
    snprintf(st.installed, sizeof st.installed, "%s", version);
    return v;
  }
  // Waits for the fake game to finish and reaps it.
  bool wait_done(const std::string &v) {
    for (int i = 0; i < 1000 && !exists(v + "/started.done"); i++) {
      struct timespec ts = {0, 10 * 1000 * 1000};
      nanosleep(&ts, nullptr);
    }
    int status;
    while (waitpid(-1, &status, 0) > 0) {
    }
    return exists(v + "/started.done");
  }
  UpdStatus st;
  char err[200] = "";
};

std::vector<std::string> split_nul(const std::string &s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); i++)
    if (s[i] == 0) {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

TEST_F(Launch, ArgumentsArriveWholeInTheVersionFolder) {
  std::string v = install("0.4", {"quarrin"});
  // A fd without close-on-exec must not reach the game.
  int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(dup2(fd, 50), 50);
  close(fd);
  const char *nick = "Ann \"the\\ Axe\\\\";  // quote, backslashes, spaces
  bool ok = upd_launch(&st, "host name.example", 7979, nick, err, sizeof err);
  close(50);
  ASSERT_TRUE(ok) << err;
  ASSERT_TRUE(wait_done(v));
  std::vector<std::string> args = split_nul(read_file(v + "/started.args"));
  std::vector<std::string> want = {v + "/quarrin", "--host", "host name.example", "--port", "7979",
                                   "--nick", nick};
  EXPECT_EQ(args, want);
  EXPECT_EQ(read_file(v + "/started.cwd"), v + "\n");
  EXPECT_EQ(read_file(v + "/started.fd"), "closed\n");
}

TEST_F(Launch, GameStartsWithDefaultSignalHandling) {
  std::string v = install("1.0", {"virelda"});
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  struct sigaction ign = {}, prev = {};
  ign.sa_handler = SIG_IGN;
  sigaction(SIGUSR2, &ign, &prev);
  bool ok = upd_launch(&st, "h", 1, "n", err, sizeof err);
  sigaction(SIGUSR2, &prev, nullptr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_TRUE(ok) << err;
  ASSERT_TRUE(wait_done(v));
  unsigned long long blk = 1, ignored = 1;
  ASSERT_EQ(sscanf(read_file(v + "/started.sig").c_str(), "SigBlk: %llx SigIgn: %llx", &blk, &ignored), 2);
  EXPECT_EQ(blk, 0u);
  // Signals 1-31 are back to their defaults (the C library keeps its two
  // internal real-time signals, 32 and 33, to itself).
  EXPECT_EQ(ignored & 0x7fffffffull, 0u);
}

TEST_F(Launch, PrefersVireldaOverQuarrin) {
  std::string v = install("2.0", {"quarrin", "virelda"});
  ASSERT_TRUE(upd_launch(&st, "h", 5000, "n", err, sizeof err)) << err;
  ASSERT_TRUE(wait_done(v));
  EXPECT_EQ(read_file(v + "/started.done"), "virelda\n");
}

TEST_F(Launch, RefusesWhenNothingUsableIsInstalled) {
  struct Case {
    const char *what;
    const char *installed;
    bool make_folder;
  } cases[] = {
      {"nothing installed", "", false},
      {"folder without either executable", "0.5", true},
      {"marker names a folder that is not there", "0.6", false},
      {"version climbing out of the game folder", "..", false},
  };
  for (const Case &c : cases) {
    memset(&st, 0, sizeof st);
    if (c.make_folder) install(c.installed, {"README"});
    snprintf(st.installed, sizeof st.installed, "%s", c.installed);
    snprintf(err, sizeof err, "unchanged");
    EXPECT_FALSE(upd_launch(&st, "h", 7979, "n", err, sizeof err)) << c.what;
    EXPECT_STREQ(err, "The game is not installed yet") << c.what;
  }
  // Only the game folder itself was created.
  EXPECT_TRUE(exists(game));
}

TEST_F(Launch, ReportsTheErrorNumberWhenTheGameCannotStart) {
  install("0.7", {"virelda"}, 0644);  // readable but not executable
  EXPECT_FALSE(upd_launch(&st, "h", 7979, "n", err, sizeof err));
  EXPECT_STREQ(err, "Cannot start the game (13)");  // EACCES
}

// The game folder follows the XDG rules and is created on demand.
TEST(UpdGameDir, FollowsXdgDataHome) {
  std::string home = make_temp_dir("home");
  std::string xdg = make_temp_dir("xdg");
  struct Case {
    const char *xdg;  // null: unset
    std::string want;
  } cases[] = {
      {xdg.c_str(), xdg + "/Quarrin/game"},
      {"relative/path", home + "/.local/share/Quarrin/game"},
      {"", home + "/.local/share/Quarrin/game"},
      {nullptr, home + "/.local/share/Quarrin/game"},
  };
  std::string old_home = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", home.c_str(), 1);
  for (const Case &c : cases) {
    if (c.xdg) setenv("XDG_DATA_HOME", c.xdg, 1);
    else unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(std::string(upd_game_dir()), c.want) << (c.xdg ? c.xdg : "(unset)");
    struct stat sb;
    EXPECT_TRUE(stat(c.want.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode)) << c.want;
  }
  setenv("HOME", old_home.c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  rm_tree(home);
  rm_tree(xdg);
}

TEST(UpdBaseUrl, AlwaysEndsWithOneSlash) {
  struct Case {
    const char *in, *want;
  } cases[] = {
      {"http://127.0.0.1:8000/releases", "http://127.0.0.1:8000/releases/"},
      {"https://h.example/releases/", "https://h.example/releases/"},
      {"", "/"},
  };
  for (const Case &c : cases) {
    upd_set_base_url(c.in);
    EXPECT_STREQ(upd_base_url(), c.want) << c.in;
  }
  // A value longer than the buffer is cut but still ends with the slash.
  std::string longer(700, 'a');
  upd_set_base_url(longer.c_str());
  std::string got = upd_base_url();
  EXPECT_EQ(got.size(), 511u);
  EXPECT_EQ(got.back(), '/');
}

// A publisher thread fills every text with one letter per round; a reader
// taking snapshots must never see two letters in one record (a torn copy).
struct TornCheck {
  UpdStatus shared;
  int rounds;
};

void fill(UpdStatus *s, int round) {
  char ch = (char)('a' + round % 26);
  memset(s, 0, sizeof *s);
  s->state = round % 6;
  s->progress = (float)(round % 100) / 100.0f;
  memset(s->message, ch, sizeof s->message - 1);
  memset(s->installed, ch, sizeof s->installed - 1);
  memset(s->manifest.version, ch, sizeof s->manifest.version - 1);
  s->manifest.notes_count = 40;
  for (int i = 0; i < 40; i++) memset(s->manifest.notes[i], ch, sizeof s->manifest.notes[i] - 1);
}

void *publisher(void *arg) {
  TornCheck *t = (TornCheck *)arg;
  static UpdStatus priv;
  for (int r = 1; r <= t->rounds; r++) {
    fill(&priv, r);
    upd_publish(&t->shared, &priv);
  }
  return nullptr;
}

TEST(UpdSnapshot, ReaderNeverSeesATornRecord) {
  static TornCheck t;
  memset(&t, 0, sizeof t);
  t.rounds = 3000;
  fill(&t.shared, 0);
  pthread_t th;
  ASSERT_EQ(pthread_create(&th, nullptr, publisher, &t), 0);
  static UpdStatus snap;
  int torn = 0;
  for (int i = 0; i < 3000; i++) {
    upd_snapshot_of(&t.shared, &snap);
    char ch = snap.message[0];
    bool whole = strlen(snap.message) == sizeof snap.message - 1;
    for (size_t k = 0; k < sizeof snap.message - 1; k++) whole = whole && snap.message[k] == ch;
    whole = whole && snap.installed[0] == ch && snap.manifest.version[30] == ch;
    for (int n = 0; n < 40; n++) whole = whole && snap.manifest.notes[n][0] == ch && snap.manifest.notes[n][398] == ch;
    if (!whole) torn++;
  }
  pthread_join(th, nullptr);
  EXPECT_EQ(torn, 0);
  upd_snapshot_of(&t.shared, &snap);
  UpdStatus want;
  fill(&want, t.rounds);
  EXPECT_EQ(memcmp(&snap, &want, sizeof want), 0);
}

}  // namespace
