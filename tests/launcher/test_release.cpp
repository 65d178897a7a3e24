// The release publisher as a program: key generation, publishing a version
// that the launcher's worker then installs from a local server, and the
// checks of a published folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>

#include <functional>

#include "launcher/update.h"
#include "tests/launcher/upd_test_util.h"
#include "tests/support/test_server.h"

namespace {

// The path depends on VIRELDA_BINARY_DIR from the build; SetUp stops each test early with a
// message when nothing is built there.
std::string tool() { return std::string(VIRELDA_BINARY_DIR) + "/tools/release/virelda-release"; }

struct ToolRun {
  // WIFEXITED false (killed by a signal) and a failed spawn both give -1, so a nonzero check also
  // catches a crash.
  int code;  // exit status, -1 when it did not end normally
  std::string out, err;
};

// Runs the tool once with its stdout and stderr sent to files in dir, waits for it, then reads
// both files back. args is taken by value because argv points into its strings through data(), so
// they must live until posix_spawn returns.
ToolRun run_tool(const std::string &dir, std::vector<std::string> args) {
  ToolRun r = {-1, "", ""};
  std::string out = dir + "/tool.out", err = dir + "/tool.err";
  args.insert(args.begin(), tool());
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // O_TRUNC empties the files on every run, so a ToolRun never carries text left by an earlier
  // run.
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  // argv[0] is a full path, so no PATH search happens; environ is passed on, so variables a test
  // sets with setenv reach the tool.
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return r;
  int st = 0;
  waitpid(pid, &st, 0);
  r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

// Accepts exactly 64 lowercase hex digits and a newline, 65 bytes in all: "ABC..." fails on
// isupper, and a key without its trailing newline fails on the size.
bool is_hex64_line(const std::string &s) {
  if (s.size() != 65 || s[64] != '\n') return false;
  for (int i = 0; i < 64; i++)
    if (!isxdigit((unsigned char)s[i]) || isupper((unsigned char)s[i])) return false;
  return true;
}

// Each test gets a fresh temporary root holding a generated key pair and three input files; out
// (root/releases) is created only by a publish.
class Release : public ::testing::Test {
 protected:
  std::string root, out, pub, secret;
  void SetUp() override {
    test_no_proxy();
    root = make_temp_dir("release");
    ASSERT_FALSE(root.empty());
    ASSERT_TRUE(exists(tool())) << "build virelda-release before this test: " << tool();
    out = root + "/releases";
    secret = root + "/secret.key";
    ToolRun k = run_tool(root, {"keygen", "--secret", secret});
    ASSERT_EQ(k.code, 0) << k.err;
    ASSERT_TRUE(is_hex64_line(k.out)) << k.out;
    // keygen prints the public half on stdout and keeps the secret in the file, so pub comes from
    // the output's first 64 characters.
    pub = k.out.substr(0, 64);
    write_file(root + "/virelda", "#!/bin/sh\necho game\n", 0755);
    write_file(root + "/world.pak", std::string(200000, 'w'));
    // Quotes, a backslash, a CRLF ending and an empty line; the install test expects two notes
    // from it, with the CR and the empty line gone.
    write_file(root + "/notes.txt", "Axes \"swing\" faster\r\n\nA path\\name\n");
  }
  void TearDown() override { rm_tree(root); }
  // Puts the fixture's secret and output folder in front, so each call only adds the version,
  // options and files.
  ToolRun publish(std::vector<std::string> extra) {
    std::vector<std::string> a = {"publish", "--secret", secret, "--out", out};
    a.insert(a.end(), extra.begin(), extra.end());
    return run_tool(root, a);
  }
  ToolRun verify(const std::string &key) { return run_tool(root, {"verify", "--public", key, out}); }
};

TEST_F(Release, KeygenWritesAPrivateKeyOnce) {
  EXPECT_EQ(file_mode(secret), 0600);
  std::string key = read_file(secret);
  EXPECT_TRUE(is_hex64_line(key));
  // Never overwritten.
  ToolRun again = run_tool(root, {"keygen", "--secret", secret});
  // A second keygen onto an existing file must fail, print no key and leave the old secret byte
  // for byte.
  EXPECT_NE(again.code, 0);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(read_file(secret), key);
  // Two keys differ.
  ToolRun other = run_tool(root, {"keygen", "--secret", root + "/other.key"});
  ASSERT_EQ(other.code, 0);
  EXPECT_NE(other.out.substr(0, 64), pub);
}

// What the publisher writes, the launcher's worker installs.
TEST_F(Release, PublishedVersionInstallsThroughTheWorker) {
  std::string launcher = root + "/virelda-launcher";
  write_file(launcher, "#!/bin/sh\necho launcher 2\n", 0755);
  ToolRun p = publish({"--version", "0.7.1", "--server", "play.test:7400", "--notes", root + "/notes.txt",
                       "--launcher", launcher, root + "/virelda", root + "/world.pak"});
  ASSERT_EQ(p.code, 0) << p.err;
  std::string sig = read_file(out + "/manifest.sig");
  EXPECT_EQ(sig.size(), 129u);
  // find_first_not_of returns 128 only when all 128 leading characters are lowercase hex, and the
  // character there must then be the newline.
  EXPECT_TRUE(sig.find_first_not_of("0123456789abcdef") == 128 && sig[128] == '\n') << sig;
  ToolRun v = verify(pub);
  EXPECT_EQ(v.code, 0) << v.out;

  std::string data = root + "/data", self = root + "/bin-launcher";
  write_file(self, "#!/bin/sh\necho launcher 1\n", 0755);
  // The worker installs under XDG_DATA_HOME, so the game lands in root/data/Quarrin/game/0.7.1,
  // which is checked below.
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  ScopedServer srv;
  // The server's root is the test root, so the URL path /releases/ maps onto out.
  ASSERT_TRUE(test_server_start(&srv.s, root.c_str(), nullptr, nullptr));
  upd_set_base_url(srv.url("http", "/releases/").c_str());
  upd_set_public_key(pub.c_str());
  // The worker replaces the file at this path with the published launcher, so self should end up
  // holding "launcher 2".
  upd_set_self_path(self.c_str());
  static UpdStatus st;
  memset(&st, 0, sizeof st);
  upd_run(&st);
  // The key, self path and data folder are reset before any check, so later tests start from the
  // defaults even when an expectation here fails.
  upd_set_public_key(nullptr);
  upd_set_self_path(nullptr);
  unsetenv("XDG_DATA_HOME");

  EXPECT_EQ(st.state, UPD_READY) << st.message;
  EXPECT_STREQ(st.manifest.version, "0.7.1");
  EXPECT_STREQ(st.manifest.server_host, "play.test");
  EXPECT_EQ(st.manifest.server_port, 7400);
  // Three lines in notes.txt, but the empty one is dropped, leaving two.
  ASSERT_EQ(st.manifest.notes_count, 2);
  EXPECT_STREQ(st.manifest.notes[0], "Axes \"swing\" faster");
  EXPECT_STREQ(st.manifest.notes[1], "A path\\name");
  EXPECT_TRUE(st.launcher_updated);
  EXPECT_EQ(read_file(self), read_file(launcher));
  std::string g = data + "/Quarrin/game/0.7.1/";
  EXPECT_EQ(read_file(g + "virelda"), read_file(root + "/virelda"));
  EXPECT_EQ(file_mode(g + "virelda"), 0755);
  EXPECT_EQ(read_file(g + "world.pak"), read_file(root + "/world.pak"));
}

// A second platform's publish keeps the first one's list, and each platform
// still verifies and reads only its own files.
TEST_F(Release, PlatformsShareOneManifest) {
  write_file(root + "/virelda.exe", "MZ windows game");
  ASSERT_EQ(publish({"--version", "1.0", root + "/virelda", root + "/world.pak"}).code, 0);
  // The second publish of the same version adds the windows files; files[0] shows the default
  // platform's list comes first, while the exe is still named in the manifest.
  ToolRun w = publish({"--version", "1.0", "--platform", "windows", root + "/virelda.exe", root + "/world.pak"});
  ASSERT_EQ(w.code, 0) << w.err;
  EXPECT_EQ(verify(pub).code, 0);
  std::string m = read_file(out + "/manifest.json");
  UpdManifest man;
  ASSERT_EQ(upd_manifest_parse(m.data(), m.size(), &man), 1);
  ASSERT_EQ(man.files_count, 2);
  EXPECT_STREQ(man.files[0].path, "virelda");
  EXPECT_NE(m.find("virelda.exe"), std::string::npos);
  // A new version carries the other platform's files into its folder.
  ASSERT_EQ(publish({"--version", "1.1", root + "/virelda"}).code, 0);
  EXPECT_EQ(read_file(out + "/1.1/virelda.exe"), "MZ windows game");
  EXPECT_EQ(verify(pub).code, 0);
}

TEST_F(Release, VerifyFindsEveryFault) {
  ASSERT_EQ(publish({"--version", "2.0", root + "/virelda", root + "/world.pak"}).code, 0);
  std::string other = run_tool(root, {"keygen", "--secret", root + "/k2"}).out.substr(0, 64);
  std::string manifest = read_file(out + "/manifest.json"), sig = read_file(out + "/manifest.sig");
  std::string pak = read_file(out + "/2.0/world.pak");
  struct Case {
    const char *what;
    std::function<void()> harm;
    std::string key;
    const char *says;
  } cases[] = {
      {"another key", [] {}, other, "FAIL signature"},
      {"manifest changed", [&] { write_file(out + "/manifest.json", manifest + " "); }, pub, "FAIL signature"},
      {"signature cut to 127 digits", [&] { write_file(out + "/manifest.sig", sig.substr(0, 127)); }, pub,
       "FAIL signature"},
      {"file damaged", [&] { write_file(out + "/2.0/world.pak", "x" + pak.substr(1)); }, pub, "wrong SHA-512"},
      {"file missing", [&] { unlink((out + "/2.0/world.pak").c_str()); }, pub, "is missing"},
  };
  // Each case restores the published manifest, signature and pak from the saved copies and
  // confirms verify passes first, so one case's damage never carries into the next.
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    write_file(out + "/manifest.json", manifest);
    write_file(out + "/manifest.sig", sig);
    write_file(out + "/2.0/world.pak", pak);
    ASSERT_EQ(verify(pub).code, 0);
    c.harm();
    ToolRun v = verify(c.key);
    // Faults end with status 1, unlike the status 2 for an unknown command checked in
    // HelpNamesEveryCommand.
    EXPECT_EQ(v.code, 1);
    EXPECT_NE(v.out.find(c.says), std::string::npos) << v.out;
  }
}

// Releases a launcher could not install whole are refused, and nothing is
// published.
TEST_F(Release, PublishRefusesWhatLaunchersCannotUse) {
  std::vector<std::string> many;
  // 33 files f0..f32: one more than accepted, since dropping the last one makes the publish below
  // succeed.
  for (int i = 0; i < 33; i++) {
    many.push_back(root + "/f" + std::to_string(i));
    write_file(many.back(), "file " + std::to_string(i));
  }
  // sub/world.pak has the same base name as world.pak in root, giving the case of two files with
  // one name.
  mkdir((root + "/sub").c_str(), 0755);
  write_file(root + "/sub/world.pak", "another world");
  write_file(root + "/virelda.part", "not a game file");
  struct Case {
    const char *what;
    std::vector<std::string> args;
  } cases[] = {
      {"version climbing out", {"--version", "..", root + "/virelda"}},
      {"version with a slash", {"--version", "1/2", root + "/virelda"}},
      {"no game files", {"--version", "1.0"}},
      {"two files of one name", {"--version", "1.0", root + "/world.pak", root + "/sub/world.pak"}},
      {"server without a port", {"--version", "1.0", "--server", "host", root + "/virelda"}},
      {"server port out of range", {"--version", "1.0", "--server", "host:70000", root + "/virelda"}},
      {"unknown platform", {"--version", "1.0", "--platform", "amiga", root + "/virelda"}},
      {"version named like the marker", {"--version", "current.txt", root + "/virelda"}},
      {"a download's temporary name", {"--version", "1.0", root + "/virelda", root + "/virelda.part"}},
      {"33 game files", [&] {
         std::vector<std::string> a = {"--version", "1.0"};
         a.insert(a.end(), many.begin(), many.end());
         return a;
       }()},
  };
  // A refused publish must fail, say why on stderr and leave no manifest.json, so every case
  // starts from the same empty output folder.
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    ToolRun p = publish(c.args);
    EXPECT_NE(p.code, 0);
    EXPECT_NE(p.err, "");
    EXPECT_FALSE(exists(out + "/manifest.json"));
  }
  // 32 files are fine.
  many.pop_back();
  std::vector<std::string> a = {"--version", "1.0"};
  a.insert(a.end(), many.begin(), many.end());
  EXPECT_EQ(publish(a).code, 0);
  EXPECT_EQ(verify(pub).code, 0);
}

TEST_F(Release, HelpNamesEveryCommand) {
  ToolRun h = run_tool(root, {"--help"});
  EXPECT_EQ(h.code, 0);
  for (const char *cmd : {"keygen --secret FILE", "publish --secret FILE --version V --out DIR",
                          "verify --public HEX DIR"})
    EXPECT_NE(h.out.find(cmd), std::string::npos) << cmd;
  // An unknown command exits with 2, not with 1.
  EXPECT_EQ(run_tool(root, {"frobnicate"}).code, 2);
}

}  // namespace
