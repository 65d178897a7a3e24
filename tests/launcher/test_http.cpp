// HTTP(S) client against a real local server (tests/support/serve.py).
#include "launcher/http.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/test_server.h"

namespace {

// One set of servers for the whole suite: plain HTTP with fault rules,
// HTTPS with a certificate of the test CA, HTTPS with a self-signed one.
struct Net {
  TestDir dir;
  std::string root;
  ScopedServer plain, tls, self;
  bool ready = false;
};
Net *N;

std::string pattern_body(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = (char)('a' + (i * 7 + i / 251) % 26);
  return s;
}

const size_t MID = 300000;  // several 64 KiB pieces

class Http : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test_no_proxy();
    N = new Net;
    N->root = N->dir.file("root");
    std::string certs = N->dir.file("certs");
    if (mkdir(N->root.c_str(), 0755) != 0 || mkdir(certs.c_str(), 0755) != 0) return;
    if (!test_make_certs(certs.c_str())) return;
    test_write_file(N->root + "/hello.txt", "hello, world\n");
    test_write_file(N->root + "/empty.bin", "");
    test_write_file(N->root + "/mid.bin", pattern_body(MID));
    test_write_file(N->root + "/big.bin", pattern_body(HTTP_GET_MAX + 1));
    test_write_file(N->root + "/exact.bin", pattern_body(HTTP_GET_MAX));
    test_write_file(N->root + "/sig.txt", pattern_body(HTTP_SIG_MAX + 1));
    const char *faults[] = {"/drop/* drop:100000",
                            "/nolen/* nolength",
                            "/e500 status:500",
                            "/e204 status:204",
                            "/slow/* trickle:20000:0.01",
                            "/to-hello redirect:/hello.txt",
                            "/loop redirect:/loop",
                            "/headers headers",
                            nullptr};
    // Fault paths name real files under the same root (via symlinked folders).
    for (const char *d : {"drop", "nolen", "slow"}) {
      std::string link = N->root + "/" + d;
      if (symlink(N->root.c_str(), link.c_str()) != 0) return;
    }
    if (!test_server_start(&N->plain.s, N->root.c_str(), nullptr, nullptr, faults)) return;
    std::string down = "http://127.0.0.1:" + std::to_string(N->plain.s.port) + "/hello.txt";
    std::string rules = N->dir.file("tls.rules");
    test_write_file(rules, "/down " "redirect:" + down + "\n/up redirect:/hello.txt\n/drop/* drop:100000\n");
    if (!test_server_start(&N->tls.s, N->root.c_str(), (certs + "/server.crt").c_str(),
                           (certs + "/server.key").c_str(), nullptr, rules.c_str()))
      return;
    if (!test_server_start(&N->self.s, N->root.c_str(), (certs + "/self.crt").c_str(),
                           (certs + "/self.key").c_str()))
      return;
    setenv("CURL_CA_BUNDLE", (certs + "/ca.crt").c_str(), 1);
    N->ready = true;
  }
  static void TearDownTestSuite() {
    delete N;
    N = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(N && N->ready) << "test servers did not start"; }

  static std::string get(const std::string &url, std::string *err, size_t limit = HTTP_GET_MAX) {
    char e[160] = "unset";
    size_t len = 12345;
    char *body = http_get_limit(url.c_str(), limit, &len, e, sizeof e);
    *err = body ? "" : e;
    std::string out = body ? std::string(body, len) : std::string("<null>");
    if (body) {
      EXPECT_EQ(body[len], '\0') << "the body is NUL-terminated";
    } else {
      EXPECT_EQ(len, 0u);
    }
    free(body);
    return out;
  }
};

TEST_F(Http, GetWholeBodies) {
  struct {
    const char *name;
    std::string url;
    std::string want;
  } cases[] = {
      {"plain", N->plain.url("http", "/hello.txt"), "hello, world\n"},
      {"empty body", N->plain.url("http", "/empty.bin"), ""},
      {"several pieces", N->plain.url("http", "/mid.bin"), pattern_body(MID)},
      {"no content length", N->plain.url("http", "/nolen/mid.bin"), pattern_body(MID)},
      {"exactly the limit", N->plain.url("http", "/exact.bin"), pattern_body(HTTP_GET_MAX)},
      {"https", N->tls.url("https", "/hello.txt"), "hello, world\n"},
      {"http redirect", N->plain.url("http", "/to-hello"), "hello, world\n"},
      {"https to https redirect", N->tls.url("https", "/up"), "hello, world\n"},
  };
  for (auto &tc : cases) {
    SCOPED_TRACE(tc.name);
    std::string err;
    std::string body = get(tc.url, &err);
    EXPECT_EQ(err, "");
    EXPECT_EQ(body.size(), tc.want.size());
    EXPECT_TRUE(body == tc.want);
  }
  // A null out_len is allowed.
  char e[64];
  char *b = http_get(N->plain.url("http", "/hello.txt").c_str(), nullptr, e, sizeof e);
  ASSERT_TRUE(b);
  EXPECT_STREQ(b, "hello, world\n");
  free(b);
}

TEST_F(Http, GetFailures) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(test_closed_port()) + "/x";
  struct {
    const char *name;
    std::string url;
    size_t limit;
    std::string want;
  } cases[] = {
      {"missing file", N->plain.url("http", "/nothing-here"), HTTP_GET_MAX, "the server said 404"},
      {"server error", N->plain.url("http", "/e500"), HTTP_GET_MAX, "the server said 500"},
      {"no content is not 200", N->plain.url("http", "/e204"), HTTP_GET_MAX, "the server said 204"},
      {"closed port", closed, HTTP_GET_MAX, "cannot reach the server"},
      {"unknown host", "http://no-such-host.invalid/x", HTTP_GET_MAX, "cannot reach the server"},
      {"not a url", "not a url", HTTP_GET_MAX, "bad url"},
      {"empty url", "", HTTP_GET_MAX, "bad url"},
      {"other scheme", "ftp://127.0.0.1/x", HTTP_GET_MAX, "bad url"},
      {"file scheme", "file:///etc/passwd", HTTP_GET_MAX, "bad url"},
      {"no host", "http://", HTTP_GET_MAX, "bad url"},
      {"over the limit with length", N->plain.url("http", "/big.bin"), HTTP_GET_MAX,
       "the reply is larger than 1048576 bytes"},
      {"over the limit without length", N->plain.url("http", "/nolen/big.bin"), HTTP_GET_MAX,
       "the reply is larger than 1048576 bytes"},
      {"signature over 4 KiB", N->plain.url("http", "/sig.txt"), HTTP_SIG_MAX,
       "the reply is larger than 4096 bytes"},
      {"dropped mid-body", N->plain.url("http", "/drop/mid.bin"), HTTP_GET_MAX, "the download broke off"},
      {"dropped mid-body over TLS", N->tls.url("https", "/drop/mid.bin"), HTTP_GET_MAX,
       "the download broke off"},
      {"https to http redirect", N->tls.url("https", "/down"), HTTP_GET_MAX,
       "the server redirected to an address that is not allowed"},
      {"endless redirects", N->plain.url("http", "/loop"), HTTP_GET_MAX, "the download failed (47)"},
  };
  for (auto &tc : cases) {
    SCOPED_TRACE(tc.name);
    std::string err;
    EXPECT_EQ(get(tc.url, &err, tc.limit), "<null>");
    EXPECT_EQ(err, tc.want);
  }
  // A null url is a bad url too, and a short error buffer is cut, not overrun.
  char e[8];
  EXPECT_EQ(http_get(nullptr, nullptr, e, sizeof e), nullptr);
  EXPECT_STREQ(e, "bad url");
  EXPECT_EQ(http_get(N->plain.url("http", "/e500").c_str(), nullptr, e, sizeof e), nullptr);
  EXPECT_STREQ(e, "the ser");
}

// The request names the launcher and asks for no content encoding: the
// signature covers the bytes exactly as published.
TEST_F(Http, RequestHeaders) {
  std::string err;
  std::string h = get(N->plain.url("http", "/headers"), &err);
  ASSERT_EQ(err, "");
  EXPECT_NE(h.find("User-Agent: VireldaLauncher/1.2\n"), std::string::npos) << h;
  EXPECT_EQ(h.find("Accept-Encoding"), std::string::npos) << h;
}

TEST_F(Http, CertificatesAreChecked) {
  std::string err;
  // A self-signed certificate is trusted by nobody.
  EXPECT_EQ(get(N->self.url("https", "/hello.txt"), &err), "<null>");
  EXPECT_EQ(err.rfind("the download failed (", 0), 0u) << err;
  // Without the test CA the server's own certificate is not trusted either.
  std::string ca = getenv("CURL_CA_BUNDLE");
  unsetenv("CURL_CA_BUNDLE");
  EXPECT_EQ(get(N->tls.url("https", "/hello.txt"), &err), "<null>");
  EXPECT_EQ(err.rfind("the download failed (", 0), 0u) << err;
  setenv("CURL_CA_BUNDLE", ca.c_str(), 1);
  // The name must match: the certificate is for 127.0.0.1 and localhost.
  std::string other = "https://127.0.0.2:" + std::to_string(N->tls.s.port) + "/hello.txt";
  EXPECT_EQ(get(other, &err), "<null>");
  EXPECT_NE(err, "");
  EXPECT_EQ(get(N->tls.url("https", "/hello.txt"), &err), "hello, world\n");
}

struct Progress {
  int calls;
  uint64_t last;
  uint64_t length;
  bool monotonic;
};

void on_progress(void *ctx, uint64_t received, uint64_t length) {
  Progress *p = (Progress *)ctx;
  if (received <= p->last) p->monotonic = false;
  p->calls++;
  p->last = received;
  p->length = length;
}

TEST_F(Http, DownloadWritesTheBodyAndReportsProgress) {
  struct {
    const char *name;
    std::string url;
    size_t size;
    uint64_t announced;
  } cases[] = {
      {"with length", N->plain.url("http", "/mid.bin"), MID, MID},
      {"without length", N->plain.url("http", "/nolen/mid.bin"), MID, 0},
      {"https", N->tls.url("https", "/mid.bin"), MID, MID},
      {"larger than any document", N->plain.url("http", "/big.bin"), HTTP_GET_MAX + 1, HTTP_GET_MAX + 1},
      {"slowly", N->plain.url("http", "/slow/mid.bin"), MID, MID},
  };
  for (auto &tc : cases) {
    SCOPED_TRACE(tc.name);
    std::string path = N->dir.file("dl.part");
    test_write_file(path, std::string(MID * 2, 'z'));  // a longer leftover is replaced
    Progress p = {0, 0, 7, true};
    char err[160] = "";
    ASSERT_TRUE(http_download(tc.url.c_str(), path.c_str(), on_progress, &p, err, sizeof err)) << err;
    EXPECT_TRUE(test_read_file(path) == pattern_body(tc.size));
    EXPECT_GT(p.calls, 1);
    EXPECT_TRUE(p.monotonic);
    EXPECT_EQ(p.last, tc.size);
    EXPECT_EQ(p.length, tc.announced);
  }
  // No progress callback, and an empty body still makes an empty file.
  std::string path = N->dir.file("empty.part");
  char err[160];
  ASSERT_TRUE(http_download(N->plain.url("http", "/empty.bin").c_str(), path.c_str(), nullptr, nullptr,
                            err, sizeof err));
  EXPECT_TRUE(test_exists(path));
  EXPECT_EQ(test_read_file(path), "");
}

TEST_F(Http, FailedDownloadsLeaveNoFile) {
  std::string path = N->dir.file("fail.part");
  const std::string closed = "http://127.0.0.1:" + std::to_string(test_closed_port()) + "/x";
  struct {
    const char *name;
    std::string url;
    std::string want;
  } cases[] = {
      {"missing file", N->plain.url("http", "/nothing-here"), "the server said 404"},
      {"server error", N->plain.url("http", "/e500"), "the server said 500"},
      {"dropped mid-body", N->plain.url("http", "/drop/mid.bin"), "the download broke off"},
      {"dropped mid-body over TLS", N->tls.url("https", "/drop/mid.bin"), "the download broke off"},
      {"closed port", closed, "cannot reach the server"},
      {"bad url", "::", "bad url"},
      {"https to http redirect", N->tls.url("https", "/down"),
       "the server redirected to an address that is not allowed"},
      {"untrusted certificate", N->self.url("https", "/mid.bin"), "the download failed (60)"},
  };
  for (auto &tc : cases) {
    SCOPED_TRACE(tc.name);
    unlink(path.c_str());
    Progress p = {0, 0, 0, true};
    char err[160] = "";
    EXPECT_FALSE(http_download(tc.url.c_str(), path.c_str(), on_progress, &p, err, sizeof err));
    EXPECT_EQ(std::string(err), tc.want);
    EXPECT_FALSE(test_exists(path)) << "no file is left behind";
  }
}

TEST_F(Http, DownloadIntoAMissingFolder) {
  std::string path = N->dir.file("no/such/folder/x.part");
  char err[300];
  EXPECT_FALSE(http_download(N->plain.url("http", "/hello.txt").c_str(), path.c_str(), nullptr, nullptr,
                             err, sizeof err));
  EXPECT_EQ(std::string(err), "cannot write " + path);
  // A 404 to the same place reports the status: the file is never opened.
  EXPECT_FALSE(http_download(N->plain.url("http", "/nothing").c_str(), path.c_str(), nullptr, nullptr,
                             err, sizeof err));
  EXPECT_STREQ(err, "the server said 404");
}

}  // namespace
