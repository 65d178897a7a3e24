// The update worker end to end: a real release server on 127.0.0.1 (plain
// HTTP and HTTPS with a CA made here), releases signed with a key pair made
// here, and the game and config folders in temporary places.
#include "launcher/update.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <sys/wait.h>
#include <time.h>

#include <fcntl.h>

#include <algorithm>
#include <functional>
#include <map>

#include "tests/launcher/upd_test_util.h"

extern char **environ;

namespace {

std::string hex(const unsigned char *p, size_t n) {
  static const char D[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += D[p[i] >> 4];
    s += D[p[i] & 15];
  }
  return s;
}

// Digest computed here with OpenSSL, independent of the updater's own.
std::string sha512_hex_of(const std::string &bytes) {
  unsigned char d[64];
  SHA512((const unsigned char *)bytes.data(), bytes.size(), d);
  return hex(d, 64);
}

void sleep_ms(int ms) {
  struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

// An Ed25519 key pair made for one test.
struct TestKey {
  EVP_PKEY *key = nullptr;
  std::string pub_hex;
  TestKey() {
    EVP_PKEY_CTX *c = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(c);
    EVP_PKEY_keygen(c, &key);
    EVP_PKEY_CTX_free(c);
    unsigned char pub[32];
    size_t n = sizeof pub;
    EVP_PKEY_get_raw_public_key(key, pub, &n);
    pub_hex = hex(pub, n);
  }
  ~TestKey() { EVP_PKEY_free(key); }
  std::string sign_hex(const std::string &msg) const {
    unsigned char sig[64];
    size_t n = sizeof sig;
    EVP_MD_CTX *m = EVP_MD_CTX_new();
    EVP_DigestSignInit(m, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(m, sig, &n, (const unsigned char *)msg.data(), msg.size());
    EVP_MD_CTX_free(m);
    return hex(sig, n);
  }
};

struct Release {
  std::string version;
  std::vector<std::pair<std::string, std::string>> files;  // path, bytes
  std::string launcher_bytes;                             // empty: no launcher entry
  const char *files_key = "linux";
  // Size announced for every file; -1: the real size.
  long long announced_size = -1;
};

enum SigFault { SIG_GOOD, SIG_TAMPERED, SIG_SHORT, SIG_WRONG_KEY };

const char *GAME = "#!/bin/sh\necho game\n";

// Makes in dir a test CA (ca.pem), a server certificate for 127.0.0.1 signed
// by it (srv.pem, srv.key) and a second CA nobody's server uses (other.pem).
bool make_test_ca(const std::string &d) {
  std::string cmd =
      "cd '" + d + "' && "
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
      "-days 2 -subj '/CN=Test CA' && "
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout other.key -out other.pem "
      "-days 2 -subj '/CN=Other CA' && "
      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout srv.key -out srv.csr "
      "-subj '/CN=127.0.0.1' && "
      "printf 'subjectAltName=IP:127.0.0.1\\n' > ext && "
      "openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 2 -extfile ext";
  return system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}


// One answer of the server for a file: the first byte and how many bytes
// went out.
struct Sent {
  long long start, bytes;
};

class E2E : public ::testing::Test {
 protected:
  std::string root, srv, data, game, self;
  pid_t server = -1;
  std::string url;
  TestKey key;

  void SetUp() override {
    root = make_temp_dir("e2e");
    ASSERT_FALSE(root.empty());
    srv = root + "/srv";
    data = root + "/data";
    mkdir(srv.c_str(), 0755);
    mkdir(data.c_str(), 0755);
    mkdir((root + "/config").c_str(), 0755);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    unsetenv("CURL_CA_BUNDLE");
    game = data + "/Quarrin/game";
    // The worker's "own executable" is a stand-in file, never this binary.
    self = root + "/bin/virelda-launcher";
    mkdir((root + "/bin").c_str(), 0755);
    write_file(self, "#!/bin/sh\necho old-launcher\n", 0755);
    upd_set_self_path(self.c_str());
    upd_set_public_key(key.pub_hex.c_str());
  }

  void TearDown() override {
    stop_server();
    upd_set_public_key(nullptr);
    upd_set_self_path(nullptr);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("CURL_CA_BUNDLE");
    rm_tree(root);
  }

  // Whether start_server() without a certificate serves HTTPS, with a CA
  // made here and trusted through CURL_CA_BUNDLE.
  virtual bool tls() const { return false; }

  void start_server(std::string cert = "", std::string keyfile = "") {
    std::string script = std::string(VIRELDA_SOURCE_DIR) + "/tests/launcher/e2e_server.py";
    std::string portfile = root + "/port";
    std::string logfile = root + "/requests.log";
    unlink(portfile.c_str());
    if (cert.empty() && tls()) {
      std::string d = root + "/ca";
      mkdir(d.c_str(), 0755);
      ASSERT_TRUE(make_test_ca(d));
      setenv("CURL_CA_BUNDLE", (d + "/ca.pem").c_str(), 1);
      cert = d + "/srv.pem";
      keyfile = d + "/srv.key";
    }
    std::vector<std::string> args = {"python3", script,  "--root", srv,         "--port-file",
                                     portfile,  "--log", logfile, "--sent", root + "/sent.log"};
    if (!cert.empty()) {
      args.insert(args.end(), {"--cert", cert, "--key", keyfile});
    }
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawnp(&server, "python3", nullptr, nullptr, argv.data(), environ), 0);
    // Python starts slowly on a loaded machine: allow it half a minute.
    for (int i = 0; i < 3000 && !exists(portfile); i++) sleep_ms(10);
    ASSERT_TRUE(exists(portfile)) << "the test server did not start";
    url = std::string(cert.empty() ? "http" : "https") + "://127.0.0.1:" + read_file(portfile) + "/releases/";
    mkdir((srv + "/releases").c_str(), 0755);
    upd_set_base_url(url.c_str());
  }

  void stop_server() {
    if (server > 0) {
      kill(server, SIGTERM);
      int st;
      waitpid(server, &st, 0);
      server = -1;
    }
  }

  std::string rel_dir() { return srv + "/releases"; }

  // Publishes a release: files, manifest and signature (optionally faulty).
  void publish(const Release &r, SigFault fault = SIG_GOOD) {
    std::string vd = rel_dir() + "/" + r.version;
    mkdir(rel_dir().c_str(), 0755);
    mkdir(vd.c_str(), 0755);
    std::string m = "{\n  \"version\": \"" + r.version + "\",\n  \"date\": \"2026-12-13\",\n";
    m += "  \"server\": {\"host\": \"play.test\", \"port\": 7000},\n  \"notes\": [\"First note\"],\n";
    m += std::string("  \"") + r.files_key + "\": [";
    for (size_t i = 0; i < r.files.size(); i++) {
      const auto &f = r.files[i];
      write_file(vd + "/" + f.first, f.second);
      long long size = r.announced_size >= 0 ? r.announced_size : (long long)f.second.size();
      m += std::string(i ? ",\n" : "\n") + "    {\"path\": \"" + f.first + "\", \"size\": " + std::to_string(size) +
           ", \"sha512\": \"" + sha512_hex_of(f.second) + "\"}";
    }
    m += "\n  ]";
    if (!r.launcher_bytes.empty()) {
      write_file(rel_dir() + "/virelda-launcher-linux", r.launcher_bytes);
      m += ",\n  \"launcher_linux\": {\"path\": \"virelda-launcher-linux\", \"size\": " +
           std::to_string(r.launcher_bytes.size()) + ", \"sha512\": \"" + sha512_hex_of(r.launcher_bytes) + "\"}";
    }
    m += "\n}\n";
    std::string sig = key.sign_hex(m) + "\n";
    if (fault == SIG_TAMPERED) m[m.size() - 2] = ' ';  // one byte of whitespace after signing
    if (fault == SIG_SHORT) sig = sig.substr(0, 127);
    if (fault == SIG_WRONG_KEY) sig = TestKey().sign_hex(m) + "\n";
    write_file(rel_dir() + "/manifest.json", m);
    write_file(rel_dir() + "/manifest.sig", sig);
  }

  void set_faults(const std::string &rules) { write_file(srv + "/.faults", rules); }

  // Requests the server saw, by path below releases/.
  std::vector<std::string> requests() {
    std::vector<std::string> out;
    std::string all = read_file(root + "/requests.log");
    if (all == "<missing>") return out;
    size_t start = 0;
    for (size_t i = 0; i < all.size(); i++)
      if (all[i] == '\n') {
        std::string line = all.substr(start, i - start);
        if (line.rfind("releases/", 0) == 0) line = line.substr(9);
        out.push_back(line);
        start = i + 1;
      }
    return out;
  }
  int count_requests_under(const std::string &prefix) {
    int n = 0;
    for (const std::string &r : requests()) n += r.rfind(prefix, 0) == 0;
    return n;
  }
  void clear_requests() {
    unlink((root + "/requests.log").c_str());
    unlink((root + "/sent.log").c_str());
  }

  // What the server sent of one file below releases/, answer by answer.
  std::vector<Sent> sent(const std::string &path) {
    std::vector<Sent> out;
    std::string all = read_file(root + "/sent.log");
    if (all == "<missing>") return out;
    char name[512];
    long long a, b;
    for (size_t at = 0; at < all.size();) {
      size_t end = all.find('\n', at);
      if (end == std::string::npos) end = all.size();
      if (sscanf(all.substr(at, end - at).c_str(), "%511s %lld %lld", name, &a, &b) == 3 &&
          name == "releases/" + path)
        out.push_back({a, b});
      at = end + 1;
    }
    return out;
  }

  UpdStatus run() {
    static UpdStatus st;
    memset(&st, 0, sizeof st);
    upd_run(&st);
    return st;
  }

  std::string marker() { return read_file(game + "/current.txt"); }

  // Every file of r is installed whole; executables are runnable.
  void expect_installed(const Release &r) {
    for (const auto &f : r.files) {
      std::string p = game + "/" + r.version + "/" + f.first;
      EXPECT_EQ(read_file(p), f.second) << p;
      if (f.first == "virelda" || f.first == "quarrin") {
        EXPECT_EQ(file_mode(p), 0755) << p;
      }
    }
    EXPECT_TRUE(names_ending(game + "/" + r.version, ".part").empty());
    EXPECT_TRUE(names_ending(game, ".tmp").empty());
  }
};

Release make_release(const std::string &version, int nfiles, const std::string &salt = "") {
  Release r;
  r.version = version;
  r.files.push_back({"virelda", GAME});
  for (int i = 1; i < nfiles; i++)
    r.files.push_back({"data" + std::to_string(i) + ".pak", "content of file " + std::to_string(i) + salt +
                                                                std::string(1000 + 37 * i, (char)('a' + i))});
  return r;
}

// The end-to-end list runs over plain HTTP and over HTTPS.
class E2EList : public E2E, public ::testing::WithParamInterface<bool> {
 protected:
  bool tls() const override { return GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(Transport, E2EList, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Https" : "Http"; });

TEST_P(E2EList, FirstInstallThenUpToDateWithoutDownloads) {
  start_server();
  Release r = make_release("0.3.0", 3);
  publish(r);
  UpdStatus st = run();
  EXPECT_EQ(st.state, UPD_READY);
  EXPECT_STREQ(st.message, "Version 0.3.0 installed");
  EXPECT_STREQ(st.installed, "0.3.0");
  EXPECT_FLOAT_EQ(st.progress, 1.0f);
  EXPECT_STREQ(st.manifest.server_host, "play.test");
  EXPECT_EQ(st.manifest.server_port, 7000);
  EXPECT_FALSE(st.launcher_updated);
  EXPECT_EQ(marker(), "0.3.0\n");
  expect_installed(r);
  EXPECT_EQ(count_requests_under("0.3.0/"), 3);

  clear_requests();
  st = run();
  EXPECT_EQ(st.state, UPD_READY);
  EXPECT_STREQ(st.message, "Version 0.3.0 - up to date");
  std::vector<std::string> want = {"manifest.json", "manifest.sig"};
  EXPECT_EQ(requests(), want);
}

TEST_F(E2E, NumericallyEqualVersionCountsAsUpToDate) {
  start_server();
  publish(make_release("1.2.0", 1));
  ASSERT_EQ(run().state, UPD_READY);
  Release same = make_release("1.2", 1, "changed");
  publish(same);
  clear_requests();
  UpdStatus st = run();
  EXPECT_EQ(st.state, UPD_READY);
  EXPECT_STREQ(st.message, "Version 1.2.0 - up to date");
  EXPECT_EQ(marker(), "1.2.0\n");
  EXPECT_EQ(count_requests_under("1.2/"), 0);
}

TEST_P(E2EList, OneChangedFileOfTenIsTheOnlyDownload) {
  start_server();
  Release old = make_release("0.2.9", 10);
  publish(old);
  ASSERT_EQ(run().state, UPD_READY);
  Release next = old;
  next.version = "0.3.0";
  next.files[6].second = "this one changed";
  publish(next);
  clear_requests();
  UpdStatus st = run();
  EXPECT_EQ(st.state, UPD_READY);
  EXPECT_STREQ(st.message, "Version 0.3.0 installed");
  std::vector<std::string> want = {"manifest.json", "manifest.sig", "0.3.0/data6.pak"};
  EXPECT_EQ(requests(), want);
  expect_installed(next);
  expect_installed(old);  // the previous version stays as it was
  EXPECT_EQ(marker(), "0.3.0\n");
}

TEST_P(E2EList, BadSignatureInstallsNothing) {
  struct Case {
    const char *what;
    SigFault fault;
  } cases[] = {
      {"manifest changed after signing", SIG_TAMPERED},
      {"signature of 127 digits", SIG_SHORT},
      {"signed with another key", SIG_WRONG_KEY},
  };
  start_server();
  for (const Case &c : cases) {
    // Nothing installed: state 5, no folder, no marker.
    publish(make_release("0.5.0", 2), c.fault);
    UpdStatus st = run();
    EXPECT_EQ(st.state, UPD_FAILED) << c.what;
    EXPECT_STREQ(st.message, "The update is not signed correctly - not installed") << c.what;
    EXPECT_STREQ(st.manifest.version, "") << c.what;
    EXPECT_FALSE(exists(game + "/0.5.0")) << c.what;
    EXPECT_FALSE(exists(game + "/current.txt")) << c.what;
  }
  // With a version installed: state 4 and the marker unchanged.
  publish(make_release("0.4.0", 2));
  ASSERT_EQ(run().state, UPD_READY);
  for (const Case &c : cases) {
    publish(make_release("0.5.0", 2), c.fault);
    UpdStatus st = run();
    EXPECT_EQ(st.state, UPD_FALLBACK) << c.what;
    EXPECT_STREQ(st.message, "The update is not signed correctly - not installed") << c.what;
    EXPECT_STREQ(st.installed, "0.4.0") << c.what;
    EXPECT_FALSE(exists(game + "/0.5.0")) << c.what;
    EXPECT_EQ(marker(), "0.4.0\n") << c.what;
  }
}

TEST_P(E2EList, FailedFileKeepsTheOldVersionAndTheNextRunCompletes) {
  struct Case {
    const char *what;
    const char *faults;  // server rules for 0.3.0/data2.pak
    bool damage;         // serve other bytes than the manifest names
    const char *want;
    size_t kept;         // bytes of data2.pak kept in its ".part" for the next run, 0: no ".part"
  } cases[] = {
      {"damaged file", "", true, "data2.pak arrived damaged - try again", 0},
      {"connection dropped mid-file", "drop releases/0.3.0/data2.pak 300\n", false,
       "Download failed (the download broke off) - you can play the version you have", 300},
      {"file missing on the server", "status releases/0.3.0/data2.pak 404\n", false,
       "Download failed (the server said 404) - you can play the version you have", 0},
  };
  start_server();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    rm_tree(game);
    publish(make_release("0.2.0", 4));
    ASSERT_EQ(run().state, UPD_READY);
    Release next = make_release("0.3.0", 4, "new");
    publish(next);
    std::string stale = game + "/0.3.0/data1.pak.part";
    mkdir((game + "/0.3.0").c_str(), 0755);
    write_file(stale, "left over from an earlier run");  // overwritten, not resumed
    if (c.damage) write_file(rel_dir() + "/0.3.0/data2.pak", "not what was signed");
    set_faults(c.faults);
    UpdStatus st = run();
    EXPECT_EQ(st.state, UPD_FALLBACK);
    EXPECT_STREQ(st.message, c.want);
    EXPECT_STREQ(st.installed, "0.2.0");
    EXPECT_EQ(marker(), "0.2.0\n");
    // A download that broke off keeps what arrived; a damaged or refused one
    // leaves nothing.
    if (c.kept) {
      EXPECT_EQ(names_ending(game + "/0.3.0", ".part"), std::vector<std::string>{"data2.pak.part"});
      EXPECT_EQ(read_file(game + "/0.3.0/data2.pak.part"), next.files[2].second.substr(0, c.kept));
    } else {
      EXPECT_TRUE(names_ending(game + "/0.3.0", ".part").empty());
    }
    EXPECT_EQ(read_file(game + "/0.3.0/data1.pak"), next.files[1].second);

    // The server is mended: the next run completes without fetching again
    // what is already in place.
    set_faults("");
    publish(next);
    clear_requests();
    st = run();
    EXPECT_EQ(st.state, UPD_READY);
    EXPECT_EQ(marker(), "0.3.0\n");
    expect_installed(next);
    EXPECT_EQ(count_requests_under("0.3.0/data1.pak"), 0);
    EXPECT_EQ(count_requests_under("0.3.0/data2.pak"), 1);
    // A kept part is asked for only from where it ends.
    std::vector<Sent> s = sent("0.3.0/data2.pak");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].start, (long long)c.kept);
  }
}

TEST_F(E2E, FirstInstallFailureWithNothingInstalledIsState5) {
  start_server();
  Release r = make_release("0.1.0", 2);
  publish(r);
  write_file(rel_dir() + "/0.1.0/data1.pak", "damaged");
  UpdStatus st = run();
  EXPECT_EQ(st.state, UPD_FAILED);
  EXPECT_STREQ(st.message, "data1.pak arrived damaged - try again");
  EXPECT_FALSE(exists(game + "/current.txt"));
  set_faults("status releases/0.1.0/data1.pak 500\n");
  st = run();
  EXPECT_EQ(st.state, UPD_FAILED);
  EXPECT_STREQ(st.message, "Download failed (the server said 500)");
}

// A port on which nothing listens.
int closed_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, (struct sockaddr *)&a, sizeof a);
  socklen_t n = sizeof a;
  getsockname(s, (struct sockaddr *)&a, &n);
  close(s);
  return ntohs(a.sin_port);
}

TEST_F(E2E, NoServer) {
  std::string nowhere = "http://127.0.0.1:" + std::to_string(closed_port()) + "/releases/";
  upd_set_base_url(nowhere.c_str());
  UpdStatus st = run();
  EXPECT_EQ(st.state, UPD_FAILED);
  EXPECT_STREQ(st.message, "Cannot reach the update server: cannot reach the server");

  // With a version installed the player can still play it.
  start_server();
  publish(make_release("0.9", 1));
  ASSERT_EQ(run().state, UPD_READY);
  stop_server();
  upd_set_base_url(nowhere.c_str());
  st = run();
  EXPECT_EQ(st.state, UPD_FALLBACK);
  EXPECT_STREQ(st.message, "Offline (cannot reach the server) - you can play the version you have");
  EXPECT_STREQ(st.installed, "0.9");
}

TEST_F(E2E, MarkerCountsOnlyWithAGameInItsFolder) {
  struct Case {
    const char *what, *marker, *folder, *exe;
  } cases[] = {
      {"folder without either executable", "0.8\n", "0.8", "readme.txt"},
      {"version naming the parent folder", "..\n", nullptr, nullptr},
      {"version holding a colon", "c:0.8\n", "c:0.8", "virelda"},
      {"empty marker", "\n", nullptr, nullptr},
  };
  std::string nowhere = "http://127.0.0.1:" + std::to_string(closed_port()) + "/releases/";
  upd_set_base_url(nowhere.c_str());
  for (const Case &c : cases) {
    rm_tree(game);
    upd_game_dir();
    write_file(game + "/current.txt", c.marker);
    if (c.folder) mkdir((game + "/" + c.folder).c_str(), 0755);
    if (c.folder) write_file(game + "/" + c.folder + "/" + c.exe, GAME, 0755);
    UpdStatus st = run();
    EXPECT_EQ(st.state, UPD_FAILED) << c.what;
    EXPECT_STREQ(st.installed, "") << c.what;
  }
  // The same marker with the executable present (named "quarrin") counts.
  rm_tree(game);
  upd_game_dir();
  write_file(game + "/current.txt", "0.8\r\n");
  mkdir((game + "/0.8").c_str(), 0755);
  write_file(game + "/0.8/quarrin", GAME, 0755);
  UpdStatus st = run();
  EXPECT_EQ(st.state, UPD_FALLBACK);
  EXPECT_STREQ(st.installed, "0.8");
}

TEST_P(E2EList, ReleaseWithoutFilesForThisSystem) {
  start_server();
  Release r = make_release("0.3.0", 2);
  r.files_key = "windows";
  publish(r);
  UpdStatus st = run();
  EXPECT_EQ(st.state, UPD_FAILED);
  EXPECT_STREQ(st.message, "No game files for this system in the release");
  EXPECT_FALSE(exists(game + "/0.3.0"));
}

TEST_F(E2E, BrokenOrUnsafeVersionIsRejected) {
  start_server();
  for (const char *v : {"..", "a/b", "", "x\\\\y", "current.txt"}) {
    Release r = make_release("0.3.0", 1);
    publish(r);
    std::string m = read_file(rel_dir() + "/manifest.json");
    size_t at = m.find("\"0.3.0\"");
    ASSERT_NE(at, std::string::npos);
    m.replace(at, 7, std::string("\"") + v + "\"");
    write_file(rel_dir() + "/manifest.json", m);
    write_file(rel_dir() + "/manifest.sig", key.sign_hex(m) + "\n");
    UpdStatus st = run();
    EXPECT_EQ(st.state, UPD_FAILED) << v;
    EXPECT_STREQ(st.message, "The update list is broken") << v;
  }
  // Nothing was written outside the game folder, nor a marker (or a folder
  // in its place) inside it.
  EXPECT_FALSE(exists(data + "/Quarrin/current.txt"));
  EXPECT_FALSE(exists(game + "/current.txt"));
}

// A manifest that is signed but does not parse leaves nothing of itself, nor
// of the manifest read into the same record by an earlier run.
TEST_F(E2E, BrokenManifestLeavesNoFieldsBehind) {
  start_server();
  Release r = make_release("0.3.0", 2);
  publish(r);
  static UpdStatus st;
  memset(&st, 0, sizeof st);
  upd_run(&st);
  ASSERT_EQ(st.state, UPD_READY);
  ASSERT_STREQ(st.manifest.notes[0], "First note");
  struct {
    const char *what;
    std::string text;
  } cases[] = {
      {"cut short", read_file(rel_dir() + "/manifest.json").substr(0, 120)},
      {"version as a number", "{\"notes\": [\"n\"], \"server\": {\"host\": \"h\"}, \"version\": 4}"},
      {"server as a text", "{\"version\": \"0.4\", \"notes\": [\"n\"], \"server\": \"h\"}"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    write_file(rel_dir() + "/manifest.json", c.text);
    write_file(rel_dir() + "/manifest.sig", key.sign_hex(c.text) + "\n");
    upd_run(&st);
    EXPECT_EQ(st.state, UPD_FALLBACK);
    EXPECT_STREQ(st.message, "The update list is broken");
    EXPECT_STREQ(st.installed, "0.3.0");
    UpdManifest zero;
    memset(&zero, 0, sizeof zero);
    EXPECT_EQ(memcmp(&st.manifest, &zero, sizeof zero), 0);
  }
  EXPECT_EQ(marker(), "0.3.0\n");
}

// The running file cannot get its ".old" name (a folder is in the way): the
// new launcher still replaces it in one rename.
TEST_F(E2E, SelfUpdateWithoutTheOldName) {
  start_server();
  Release r = make_release("1.0", 1);
  r.launcher_bytes = "#!/bin/sh\necho new-launcher\n";
  publish(r);
  ASSERT_EQ(mkdir((self + ".old").c_str(), 0755), 0);
  UpdStatus st = run();
  EXPECT_EQ(st.state, UPD_READY);
  EXPECT_TRUE(st.launcher_updated);
  EXPECT_EQ(read_file(self), r.launcher_bytes);
  EXPECT_EQ(file_mode(self), 0755);
  EXPECT_FALSE(exists(self + ".new"));
}

TEST_P(E2EList, SelfUpdateReplacesTheLauncherWithoutAGap) {
  start_server();
  Release r = make_release("1.0", 2);
  r.launcher_bytes = "#!/bin/sh\necho new-launcher\n";
  publish(r);
  std::string old_bytes = read_file(self);
  UpdStatus st = run();
  EXPECT_EQ(st.state, UPD_READY);
  EXPECT_TRUE(st.launcher_updated);
  EXPECT_EQ(read_file(self), r.launcher_bytes);
  EXPECT_EQ(file_mode(self), 0755);
  EXPECT_EQ(read_file(self + ".old"), old_bytes);
  EXPECT_FALSE(exists(self + ".new"));
  // The new file runs.
  FILE *p = popen(self.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char out[64] = "";
  fgets(out, sizeof out, p);
  EXPECT_EQ(pclose(p), 0);
  EXPECT_STREQ(out, "new-launcher\n");

  // Next start: ".old" goes, nothing more to replace, game up to date.
  clear_requests();
  st = run();
  EXPECT_EQ(st.state, UPD_READY);
  EXPECT_FALSE(st.launcher_updated);
  EXPECT_FALSE(exists(self + ".old"));
  EXPECT_EQ(count_requests_under("virelda-launcher-linux"), 0);
}

TEST_F(E2E, UpToDateGameStillGetsANewLauncher) {
  start_server();
  Release r = make_release("1.0", 1);
  publish(r);
  ASSERT_EQ(run().state, UPD_READY);
  r.launcher_bytes = "#!/bin/sh\necho newer\n";
  publish(r);
  UpdStatus st = run();
  EXPECT_EQ(st.state, UPD_READY);
  EXPECT_STREQ(st.message, "Version 1.0 - up to date");
  EXPECT_TRUE(st.launcher_updated);
  EXPECT_EQ(read_file(self), r.launcher_bytes);
}

TEST_F(E2E, DamagedLauncherLeavesTheRunningOneAndInstallsTheGame) {
  start_server();
  Release r = make_release("1.0", 2);
  r.launcher_bytes = "#!/bin/sh\necho new-launcher\n";
  publish(r);
  write_file(rel_dir() + "/virelda-launcher-linux", "#!/bin/sh\necho evil\n");
  std::string old_bytes = read_file(self);
  UpdStatus st = run();
  EXPECT_EQ(st.state, UPD_READY);
  EXPECT_FALSE(st.launcher_updated);
  EXPECT_EQ(read_file(self), old_bytes);
  EXPECT_FALSE(exists(self + ".new"));
  EXPECT_FALSE(exists(self + ".old"));
  expect_installed(r);
}

TEST_F(E2E, LargeSizesAreSummedWithoutOverflow) {
  // Two files announced at 2e9 bytes each: their sum does not fit 32 bits.
  // The second one is refused, so the bar stays where the first one ended.
  start_server();
  Release r = make_release("2.0", 2);
  r.announced_size = 2000000000;
  publish(r);
  set_faults("status releases/2.0/data1.pak 404\n");
  UpdStatus st = run();
  EXPECT_EQ(st.state, UPD_FAILED);
  EXPECT_FLOAT_EQ(st.progress, 0.5f);
}

TEST_F(E2E, ThreadedRunPublishesWholeValues) {
  start_server();
  Release r = make_release("3.0", 8);
  publish(r);
  memset(&U, 0, sizeof U);
  upd_start(&U);
  static UpdStatus snap;
  float last = 0;
  bool ordered = true, known = true;
  for (int i = 0; i < 3000; i++) {
    upd_snapshot(&snap);
    if (snap.state == UPD_INSTALLING) {
      ordered = ordered && snap.progress >= last;
      last = snap.progress;
    }
    std::string m = snap.message;
    known = known && (m.empty() || m == "Checking for updates..." || m.rfind("Downloading 3.0 ", 0) == 0 ||
                      m == "Version 3.0 installed");
    if (snap.state >= UPD_READY) break;
    sleep_ms(2);
  }
  EXPECT_TRUE(ordered);
  EXPECT_TRUE(known);
  EXPECT_EQ(snap.state, UPD_READY);
  EXPECT_STREQ(snap.message, "Version 3.0 installed");
  EXPECT_STREQ(snap.manifest.notes[0], "First note");
  expect_installed(r);
}

// HTTPS with a CA made here: trusted through CURL_CA_BUNDLE it installs; a
// bundle with another CA refuses the server.
TEST_F(E2E, HttpsTrustsOnlyTheGivenCa) {
  std::string d = root + "/tls";
  mkdir(d.c_str(), 0755);
  ASSERT_TRUE(make_test_ca(d));
  start_server(d + "/srv.pem", d + "/srv.key");
  Release r = make_release("4.0", 3);
  publish(r);

  setenv("CURL_CA_BUNDLE", (d + "/other.pem").c_str(), 1);
  UpdStatus st = run();
  EXPECT_EQ(st.state, UPD_FAILED);
  EXPECT_EQ(std::string(st.message).rfind("Cannot reach the update server: ", 0), 0u) << st.message;
  EXPECT_FALSE(exists(game + "/4.0"));

  setenv("CURL_CA_BUNDLE", (d + "/ca.pem").c_str(), 1);
  st = run();
  EXPECT_EQ(st.state, UPD_READY) << st.message;
  expect_installed(r);
}

// ------------------------------------------------------------ resuming

// n bytes that differ with the seed.
std::string noise(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; i++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s[i] = (char)(x >> 24);
  }
  return s;
}

std::string show(const std::vector<Sent> &v) {
  std::string out;
  for (const Sent &s : v) out += "[" + std::to_string(s.start) + " +" + std::to_string(s.bytes) + "]";
  return out;
}

// The connection drops at 40% of a file: the run goes on from there and
// completes, fetching the other 60% only; a server that ignores ranges
// sends the whole file again, which starts the part over cleanly.
TEST_F(E2E, BrokenDownloadIsTakenUpAgainWithinTheRun) {
  struct Case {
    const char *what;
    const char *faults;  // for data1.pak of the case's version
    const char *want;    // what the server sent of it, answer by answer
  } cases[] = {
      {"range asked for and served", "drop @ 400000 1\n", "[0 +400000][400000 +600000]"},
      {"server without ranges", "drop @ 400000 1\nnorange @\n", "[0 +400000][0 +1000000]"},
  };
  start_server();
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    rm_tree(game);
    clear_requests();
    // A version per case: the server counts drops per path.
    Release r = make_release("0.3." + std::to_string(n++), 3);
    r.files[1].second = noise(1000000, (unsigned)n);
    publish(r);
    std::string faults = c.faults, path = "releases/" + r.version + "/data1.pak";
    for (size_t at; (at = faults.find('@')) != std::string::npos;) faults.replace(at, 1, path);
    set_faults(faults);
    UpdStatus st = run();
    EXPECT_EQ(st.state, UPD_READY) << st.message;
    expect_installed(r);
    EXPECT_EQ(show(sent(r.version + "/data1.pak")), c.want);
  }
}

// A run that cannot finish a file keeps its part; the next run resumes it
// only when the part was begun for the same file and is not damaged.
TEST_F(E2E, PartLeftByAnEarlierRun) {
  struct Case {
    const char *what;
    std::function<void(Release &, const std::string &part)> between;
    const char *message;  // of the next run
    const char *want;     // what the server sent of data1.pak in the next run
  } cases[] = {
      {"begun for this file", [](Release &, const std::string &) {}, "Version 0.3.0 installed",
       "[400000 +600000]"},
      {"begun for other bytes under the same name",
       [this](Release &r, const std::string &) {
         r.files[1].second = noise(1000000, 99);
         publish(r);
       },
       "Version 0.3.0 installed", "[0 +1000000]"},
      {"damaged since", [](Release &, const std::string &part) {
         std::string bytes = read_file(part);
         bytes[1000] ^= 1;
         write_file(part, bytes);
       },
       "data1.pak arrived damaged - try again", "[400000 +600000]"},
  };
  start_server();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    rm_tree(game);
    clear_requests();
    Release r = make_release("0.3.0", 2);
    r.files[1].second = noise(1000000, 7);
    publish(r);
    set_faults("drop releases/0.3.0/data1.pak 400000\n");
    UpdStatus st = run();
    EXPECT_EQ(st.state, UPD_FAILED);
    EXPECT_STREQ(st.message, "Download failed (the download broke off)");
    // Tried again at once three times, each from where the part ended.
    EXPECT_EQ(show(sent("0.3.0/data1.pak")), "[0 +400000][400000 +0][400000 +0][400000 +0]");
    std::string part = game + "/0.3.0/data1.pak.part";
    ASSERT_EQ(read_file(part), r.files[1].second.substr(0, 400000));

    set_faults("");
    clear_requests();
    c.between(r, part);
    st = run();
    EXPECT_STREQ(st.message, c.message);
    EXPECT_EQ(show(sent("0.3.0/data1.pak")), c.want);
    if (st.state != UPD_READY) {
      // A damaged file is removed, never resumed: the run after starts over.
      EXPECT_TRUE(names_ending(game + "/0.3.0", ".part").empty());
      EXPECT_TRUE(names_ending(game + "/0.3.0", ".info").empty());
      clear_requests();
      st = run();
      EXPECT_EQ(show(sent("0.3.0/data1.pak")), "[0 +1000000]");
    }
    EXPECT_EQ(st.state, UPD_READY) << st.message;
    expect_installed(r);
    EXPECT_TRUE(names_ending(game + "/0.3.0", ".info").empty());
  }
}

// A part nobody can vouch for (no record beside it) is not resumed.
TEST_F(E2E, PartWithoutItsRecordStartsOver) {
  start_server();
  Release r = make_release("0.3.0", 2);
  r.files[1].second = noise(300000, 3);
  publish(r);
  mkdir((data + "/Quarrin").c_str(), 0755);
  mkdir(game.c_str(), 0755);
  mkdir((game + "/0.3.0").c_str(), 0755);
  write_file(game + "/0.3.0/data1.pak.part", r.files[1].second.substr(0, 1000));
  UpdStatus st = run();
  EXPECT_EQ(st.state, UPD_READY) << st.message;
  expect_installed(r);
  EXPECT_EQ(show(sent("0.3.0/data1.pak")), "[0 +300000]");
}

// ------------------------------------------------------------ disk

std::vector<std::string> folder_names(const std::string &dir) {
  std::vector<std::string> out;
  for (const std::string &n : names_ending(dir, ""))
    if (n != "." && n != "..") out.push_back(n);
  std::sort(out.begin(), out.end());
  return out;
}

// Three installs in a row leave the newest and the one before; folders the
// launcher did not make stay, whatever their names, and links are not
// followed.
TEST_F(E2E, KeepsTheNewAndThePreviousVersionOnly) {
  start_server();
  upd_game_dir();
  mkdir((game + "/mods").c_str(), 0755);
  write_file(game + "/mods/map.txt", "a map");
  mkdir((game + "/0.0.9").c_str(), 0755);
  write_file(game + "/0.0.9/virelda", GAME, 0755);

  Release r = make_release("0.1", 3);
  publish(r);
  ASSERT_EQ(run().state, UPD_READY);
  // The stamp is the one name in the folder the release did not bring.
  std::vector<std::string> extra;
  for (const std::string &n : folder_names(game + "/0.1"))
    if (n != "virelda" && n != "data1.pak" && n != "data2.pak") extra.push_back(n);
  ASSERT_EQ(extra.size(), 1u);
  // A link to a folder that carries the stamp stays, and so does its folder.
  std::string elsewhere = root + "/elsewhere";
  mkdir(elsewhere.c_str(), 0755);
  write_file(elsewhere + "/" + extra[0], "");
  write_file(elsewhere + "/keep.txt", "kept");
  ASSERT_EQ(symlink(elsewhere.c_str(), (game + "/0.0.8").c_str()), 0);

  for (const char *v : {"0.2", "0.3"}) {
    SCOPED_TRACE(v);
    Release prev = r;
    r.version = v;
    r.files[2].second = std::string("changed in ") + v;
    publish(r);
    clear_requests();
    UpdStatus st = run();
    ASSERT_EQ(st.state, UPD_READY) << st.message;
    expect_installed(r);
    expect_installed(prev);
    // Unchanged files still come from the installed version.
    EXPECT_EQ(requests(), (std::vector<std::string>{"manifest.json", "manifest.sig", r.version + "/data2.pak"}));
  }
  EXPECT_EQ(folder_names(game), (std::vector<std::string>{"0.0.8", "0.0.9", "0.2", "0.3", "current.txt", "mods"}));
  EXPECT_EQ(marker(), "0.3\n");
  EXPECT_EQ(read_file(game + "/mods/map.txt"), "a map");
  EXPECT_EQ(read_file(game + "/0.0.9/virelda"), GAME);
  EXPECT_EQ(read_file(elsewhere + "/keep.txt"), "kept");
}

// ------------------------------------------------------------ refused releases

// One unsafe name refuses the whole release, named in the message; nothing
// of it is installed.
TEST_F(E2E, UnsafeFileNameRefusesTheRelease) {
  struct Case {
    const char *what, *path, *message;
  } cases[] = {
      {"climbing out", "../data2.pak", "Unsafe file name in the update: ../data2.pak - not installed"},
      {"control character", "data\x01" "2.pak", "Unsafe file name in the update: data?2.pak - not installed"},
      {"drive colon", "c:data2.pak", "Unsafe file name in the update: c:data2.pak - not installed"},
  };
  start_server();
  for (bool installed : {false, true}) {
    rm_tree(game);
    if (installed) {
      publish(make_release("0.2.0", 2));
      ASSERT_EQ(run().state, UPD_READY);
    }
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (installed ? ", a version installed" : ""));
      publish(make_release("0.3.0", 3));
      std::string m = read_file(rel_dir() + "/manifest.json");
      size_t at = m.find("\"data2.pak\"");
      ASSERT_NE(at, std::string::npos);
      m.replace(at + 1, 9, c.path);
      write_file(rel_dir() + "/manifest.json", m);
      write_file(rel_dir() + "/manifest.sig", key.sign_hex(m) + "\n");
      clear_requests();
      UpdStatus st = run();
      EXPECT_EQ(st.state, installed ? UPD_FALLBACK : UPD_FAILED);
      EXPECT_STREQ(st.message, c.message);
      EXPECT_STREQ(st.manifest.version, "");
      EXPECT_FALSE(exists(game + "/0.3.0"));
      EXPECT_EQ(marker(), installed ? "0.2.0\n" : "<missing>");
      EXPECT_EQ(requests(), (std::vector<std::string>{"manifest.json", "manifest.sig"}));
    }
  }
}

// More game files than the launcher can hold refuse the release: installing
// only the first ones would start an incomplete game.
TEST_F(E2E, TooManyFilesRefuseTheRelease) {
  start_server();
  publish(make_release("0.2.0", UPD_MAX_FILES));
  UpdStatus st = run();
  ASSERT_EQ(st.state, UPD_READY) << st.message;
  publish(make_release("0.3.0", UPD_MAX_FILES + 1));
  clear_requests();
  st = run();
  EXPECT_EQ(st.state, UPD_FALLBACK);
  EXPECT_STREQ(st.message, "Too many files in the update (more than 32) - not installed");
  EXPECT_FALSE(exists(game + "/0.3.0"));
  EXPECT_EQ(marker(), "0.2.0\n");
  EXPECT_EQ(requests(), (std::vector<std::string>{"manifest.json", "manifest.sig"}));
}

// Safe names may hold subfolders, any UTF-8 and dots inside a name.
TEST_F(E2E, SafeNamesAreInstalledWithTheirFolders) {
  start_server();
  Release r = make_release("0.3.0", 1);
  r.files.push_back({"maps/forest/\xc3\xbc" "ber.map", "a map"});
  r.files.push_back({"a..b.txt", "dots"});
  r.files.push_back({"maps/\xe6\x97\xa5.ogg", "a tune"});
  ASSERT_EQ(system(("mkdir -p '" + rel_dir() + "/0.3.0/maps/forest'").c_str()), 0);
  publish(r);
  UpdStatus st = run();
  EXPECT_EQ(st.state, UPD_READY) << st.message;
  expect_installed(r);
}

// A manifest or signature beyond its limit is the server's answer, not a
// lost connection.
TEST_F(E2E, OversizedReplySaysSo) {
  struct Case {
    const char *what, *file;
    size_t size;
  } cases[] = {
      {"manifest", "manifest.json", (1u << 20) + 1},
      {"signature", "manifest.sig", 4097},
  };
  start_server();
  for (bool installed : {false, true}) {
    rm_tree(game);
    if (installed) {
      publish(make_release("0.2.0", 1));
      ASSERT_EQ(run().state, UPD_READY);
    }
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (installed ? ", a version installed" : ""));
      publish(make_release("0.3.0", 1));
      write_file(rel_dir() + "/" + c.file, std::string(c.size, ' '));
      UpdStatus st = run();
      EXPECT_EQ(st.state, installed ? UPD_FALLBACK : UPD_FAILED);
      EXPECT_EQ(std::string(st.message), std::string("The update server's reply was too large (") + c.file + ")" +
                                             (installed ? " - you can play the version you have" : ""));
    }
  }
}

// Without its own digest the launcher cannot tell whether it is current, so
// it is left as it is.
TEST_F(E2E, LauncherThatCannotDigestItselfIsNotReplaced) {
  start_server();
  Release r = make_release("1.0", 1);
  r.launcher_bytes = "#!/bin/sh\necho new-launcher\n";
  publish(r);
  std::string gone = root + "/bin/gone";
  upd_set_self_path(gone.c_str());
  UpdStatus st = run();
  EXPECT_EQ(st.state, UPD_READY) << st.message;
  EXPECT_FALSE(st.launcher_updated);
  EXPECT_FALSE(exists(gone));
  EXPECT_FALSE(exists(gone + ".new"));
  EXPECT_EQ(count_requests_under("virelda-launcher-linux"), 0);
  expect_installed(r);
}

// ------------------------------------------------------------ the program

// The launcher as built, run as its own process. It trusts only the key
// built into it, so the tests run a copy in which the text of that key is
// replaced by the key made for the test (same length, nothing else moves).
struct LauncherProgram {
  std::string path;
  std::string bytes;  // the copy as written
};

std::string built_launcher() { return std::string(VIRELDA_BINARY_DIR) + "/launcher/virelda-launcher"; }

// Writes a copy of the built launcher to path trusting pub_hex; "" when the
// built program or its key text cannot be found.
std::string launcher_copy(const std::string &path, const std::string &pub_hex, const std::string &trailer = "") {
  std::string bin = read_file(built_launcher());
  if (bin == "<missing>") return "";
  std::string builtin = upd_builtin_pubkey();
  if (builtin.size() != 64 || pub_hex.size() != 64) return "";
  int found = 0;
  for (size_t at = bin.find(builtin); at != std::string::npos; at = bin.find(builtin, at + 64)) {
    bin.replace(at, 64, pub_hex);
    found++;
  }
  if (!found) return "";
  bin += trailer;  // bytes after the ELF image change the file, not the program
  if (!write_file(path, bin, 0755)) return "";
  return bin;
}

struct ProgramRun {
  int exit_code;  // -1 when ended by a signal
  std::string out;
};

// Starts the program with args, stdout into a file; returns its pid.
pid_t start_program(const std::string &exe, const std::vector<std::string> &args, const std::string &out_file) {
  std::vector<std::string> all = {exe};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

ProgramRun run_program(const std::string &exe, const std::vector<std::string> &args, const std::string &out_file) {
  ProgramRun r = {-2, ""};
  pid_t pid = start_program(exe, args, out_file);
  if (pid < 0) return r;
  int st = 0;
  if (waitpid(pid, &st, 0) != pid) return r;
  r.exit_code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = read_file(out_file);
  return r;
}

class Program : public E2E {
 protected:
  std::string exe;
  void SetUp() override {
    E2E::SetUp();
    mkdir((root + "/app").c_str(), 0755);
    exe = root + "/app/virelda-launcher";
    ASSERT_NE(launcher_copy(exe, key.pub_hex), "")
        << "no copy of " << built_launcher() << " trusting a test key (is virelda-launcher built?)";
  }
  ProgramRun check(const std::string &base) { return run_program(exe, {"--check", "--url", base}, root + "/out"); }
};

// One line in the documented form; exit 0 only in state 3. The steps run in
// order on one game folder, each after the previous one's state.
TEST_F(Program, CheckPrintsOneLineAndSucceedsOnlyWhenReady) {
  start_server();
  std::string nowhere = "http://127.0.0.1:" + std::to_string(closed_port()) + "/releases/";
  Release r = make_release("0.3.0", 3);
  Release broken = make_release("0.4.0", 3, "new");
  struct Step {
    const char *what;
    std::function<void()> before;
    std::string base;
    int code;
    const char *line;
  } steps[] = {
      {"no server, nothing installed", [] {}, nowhere, 1,
       "state 5, installed -, newest : Cannot reach the update server: cannot reach the server\n"},
      {"first install", [&] { publish(r); }, url, 0,
       "state 3, installed 0.3.0, newest 0.3.0: Version 0.3.0 installed\n"},
      {"up to date", [] {}, url, 0, "state 3, installed 0.3.0, newest 0.3.0: Version 0.3.0 - up to date\n"},
      {"no server, a version installed", [] {}, nowhere, 1,
       "state 4, installed 0.3.0, newest : Offline (cannot reach the server) - you can play the version you have\n"},
      {"a damaged file", [&] {
         publish(broken);
         write_file(rel_dir() + "/0.4.0/data2.pak", "damaged");
       },
       url, 1, "state 4, installed 0.3.0, newest 0.4.0: data2.pak arrived damaged - try again\n"},
      {"signed with another key", [&] { publish(r, SIG_WRONG_KEY); }, url, 1,
       "state 4, installed 0.3.0, newest : The update is not signed correctly - not installed\n"},
  };
  for (Step &s : steps) {
    SCOPED_TRACE(s.what);
    s.before();
    ProgramRun p = check(s.base);
    EXPECT_EQ(p.out, s.line);
    EXPECT_EQ(p.exit_code, s.code);
  }
  EXPECT_EQ(marker(), "0.3.0\n");

  // The launcher as built does not trust a key made here.
  publish(r);
  ProgramRun p = run_program(built_launcher(), {"--check", "--url", url}, root + "/out");
  EXPECT_EQ(p.exit_code, 1);
  EXPECT_EQ(p.out, "state 4, installed 0.3.0, newest : The update is not signed correctly - not installed\n");
}

// The release carries the launcher itself with other bytes: the running
// program replaces its own file, the new file runs, and its first start
// removes the ".old" file.
TEST_F(Program, SelfUpdateOfTheRealProgram) {
  start_server();
  std::string old_bytes = read_file(exe);
  Release r = make_release("1.0", 2);
  r.launcher_bytes = launcher_copy(root + "/next", key.pub_hex, "\nnext launcher build\n");
  ASSERT_NE(r.launcher_bytes, "");
  publish(r);

  ProgramRun p = check(url);
  EXPECT_EQ(p.exit_code, 0);
  EXPECT_EQ(p.out, "state 3, installed 1.0, newest 1.0: Version 1.0 installed (launcher updated)\n");
  EXPECT_TRUE(read_file(exe) == r.launcher_bytes);
  EXPECT_EQ(file_mode(exe), 0755);
  EXPECT_TRUE(read_file(exe + ".old") == old_bytes);
  EXPECT_FALSE(exists(exe + ".new"));

  clear_requests();
  p = check(url);
  EXPECT_EQ(p.exit_code, 0);
  EXPECT_EQ(p.out, "state 3, installed 1.0, newest 1.0: Version 1.0 - up to date\n");
  EXPECT_FALSE(exists(exe + ".old"));
  EXPECT_TRUE(read_file(exe) == r.launcher_bytes);
  EXPECT_EQ(count_requests_under("virelda-launcher-linux"), 0);
}

// Ending the process in the middle of a download leaves the installed
// version and the marker as they were, with at most a ".part" file; the next
// start completes the update.
TEST_F(Program, KilledMidDownloadLeavesTheInstallWhole) {
  start_server();
  Release old = make_release("0.1", 3);
  publish(old);
  ASSERT_EQ(check(url).exit_code, 0);
  Release next = make_release("0.2", 3, "new");
  next.files[2].second = std::string(400000, 'x');
  publish(next);
  set_faults("slow releases/0.2/data2.pak 4096 0.05\n");

  pid_t pid = start_program(exe, {"--check", "--url", url}, root + "/out");
  ASSERT_GT(pid, 0);
  std::string part = game + "/0.2/data2.pak.part";
  struct stat sb;
  bool downloading = false;
  for (int i = 0; i < 1000 && !downloading; i++) {
    downloading = stat(part.c_str(), &sb) == 0 && sb.st_size > 0;
    if (!downloading) sleep_ms(10);
  }
  kill(pid, SIGKILL);
  int st;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(downloading) << "the download never began";

  EXPECT_EQ(marker(), "0.1\n");
  expect_installed(old);
  // Several files arrive at once and wait, flushed together, before any is
  // renamed: what is left are parts, each the start of its file.
  for (const std::string &p : names_ending(game + "/0.2", ".part")) {
    std::string name = p.substr(0, p.size() - 5), bytes = read_file(game + "/0.2/" + p);
    bool prefix = false;
    for (const auto &f : next.files) prefix = prefix || (f.first == name && f.second.compare(0, bytes.size(), bytes) == 0);
    EXPECT_TRUE(prefix) << p;
  }
  EXPECT_FALSE(exists(game + "/0.2/data2.pak"));
  EXPECT_TRUE(names_ending(game, ".tmp").empty());

  set_faults("");
  ProgramRun p = check(url);
  EXPECT_EQ(p.exit_code, 0);
  EXPECT_EQ(p.out, "state 3, installed 0.2, newest 0.2: Version 0.2 installed\n");
  expect_installed(next);
  EXPECT_EQ(marker(), "0.2\n");
}

}  // namespace
