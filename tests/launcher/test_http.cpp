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
// Created by SetUpTestSuite and deleted by TearDownTestSuite. It is null outside the suite, and
// SetUp checks both that it exists and that it is ready.
Net *N;

// Builds n bytes of lowercase letters from the index alone, so any prefix or slice can be rebuilt
// to compare against. For example, i = 0 gives 'a', i = 1 gives 'h' (7 % 26), and i = 251 gives
// (1757 + 1) % 26 = 16, 'q'. The i / 251 term shifts the sequence every 251 bytes, so the pattern
// does not simply repeat every 26 bytes.
std::string pattern_body(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = (char)('a' + (i * 7 + i / 251) % 26);
  return s;
}

const size_t MID = 300000;  // several 64 KiB pieces

class Http : public ::testing::Test {
 protected:
  // Any early return below leaves ready false, so every test then fails in SetUp with one clear
  // message instead of failing deep inside a request.
  static void SetUpTestSuite() {
    test_no_proxy();
    N = new Net;
    N->root = N->dir.file("root");
    std::string certs = N->dir.file("certs");
    if (mkdir(N->root.c_str(), 0755) != 0 || mkdir(certs.c_str(), 0755) != 0) return;
    if (!test_make_certs(certs.c_str())) return;
    test_write_file(N->root + "/hello.txt", "hello, world\n");
    test_write_file(N->root + "/empty.bin", "");
    // The files are sized around the client's limits: exact.bin is exactly HTTP_GET_MAX, big.bin
    // is one byte over it, and sig.txt is one byte over HTTP_SIG_MAX.
    test_write_file(N->root + "/mid.bin", pattern_body(MID));
    test_write_file(N->root + "/big.bin", pattern_body(HTTP_GET_MAX + 1));
    test_write_file(N->root + "/exact.bin", pattern_body(HTTP_GET_MAX));
    test_write_file(N->root + "/sig.txt", pattern_body(HTTP_SIG_MAX + 1));
    // Each rule is a path pattern and a server behaviour, and the list ends with a null entry. The
    // failure and header tests rely on these behaviours by path.
    const char *faults[] = {"/drop/* drop:100000",
                            "/nolen/* nolength",
                            "/e500 status:500",
                            "/e204 status:204",
                            "/slow/* trickle:20000:0.01",
                            "/to-hello redirect:/hello.txt",
                            "/loop redirect:/loop",
                            "/headers headers",
                            "/norange/* norange",
                            "/wrongrange/* wrongrange",
                            nullptr};
    // Fault paths name real files under the same root (via symlinked folders).
    for (const char *d : {"drop", "nolen", "slow", "norange", "wrongrange"}) {
      std::string link = N->root + "/" + d;
      // Each link points back at the root, so for example /nolen/mid.bin serves the same bytes as
      // /mid.bin but under the nolength rule.
      if (symlink(N->root.c_str(), link.c_str()) != 0) return;
    }
    if (!test_server_start(&N->plain.s, N->root.c_str(), nullptr, nullptr, faults)) return;
    // The TLS server's /down rule redirects to this plain-HTTP address, so the plain server must
    // be started first to know its port.
    std::string down = "http://127.0.0.1:" + std::to_string(N->plain.s.port) + "/hello.txt";
    std::string rules = N->dir.file("tls.rules");
    test_write_file(rules, "/down " "redirect:" + down + "\n/up redirect:/hello.txt\n/drop/* drop:100000\n");
    if (!test_server_start(&N->tls.s, N->root.c_str(), (certs + "/server.crt").c_str(),
                           (certs + "/server.key").c_str(), nullptr, rules.c_str()))
      return;
    if (!test_server_start(&N->self.s, N->root.c_str(), (certs + "/self.crt").c_str(),
                           (certs + "/self.key").c_str()))
      return;
    // The certificate tests show that the client's trust depends on this variable. Unsetting it
    // makes the CA-signed server fail, so it must be set before any HTTPS request.
    setenv("CURL_CA_BUNDLE", (certs + "/ca.crt").c_str(), 1);
    N->ready = true;
  }
  static void TearDownTestSuite() {
    delete N;
    N = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(N && N->ready) << "test servers did not start"; }

  // Runs one limited GET and returns the body, or "<null>" on failure with the error text in err.
  // The error buffer starts as "unset" and len starts at 12345, so a client that fails to write
  // either is caught. On failure the client must reset len to 0.
  static std::string get(const std::string &url, std::string *err, size_t limit = HTTP_GET_MAX) {
    char e[160] = "unset";
    size_t len = 12345;
    char *body = http_get_limit(url.c_str(), limit, &len, e, sizeof e);
    *err = body ? "" : e;
    std::string out = body ? std::string(body, len) : std::string("<null>");
    if (body) {
      // Reading one byte past len is valid only because the client allocates room for a
      // terminating NUL.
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
    // The body is compared with == rather than EXPECT_EQ, so a 300000-byte mismatch is not printed
    // whole. The size check before it gives the short diagnostic.
    EXPECT_TRUE(body == tc.want);
  }
  // A null out_len is allowed.
  char e[64];
  // http_get takes no limit argument, and it is given a null length pointer here. The body is then
  // read as a C string, which depends on the NUL terminator.
  char *b = http_get(N->plain.url("http", "/hello.txt").c_str(), nullptr, e, sizeof e);
  ASSERT_TRUE(b);
  EXPECT_STREQ(b, "hello, world\n");
  free(b);
}

TEST_F(Http, GetFailures) {
  // A port on which nothing listens, so the connection is refused rather than timing out.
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
  // Every failure must return null and leave len at 0; get turns that into the "<null>" marker.
  for (auto &tc : cases) {
    SCOPED_TRACE(tc.name);
    std::string err;
    EXPECT_EQ(get(tc.url, &err, tc.limit), "<null>");
    EXPECT_EQ(err, tc.want);
  }
  // A null url is a bad url too, and a short error buffer is cut, not overrun.
  char e[8];
  // An 8-byte buffer holds "bad url" (7 characters plus NUL) exactly. The 500 error, "the server
  // said 500", must be cut to its first 7 characters, "the ser", and terminated.
  EXPECT_EQ(http_get(nullptr, nullptr, e, sizeof e), nullptr);
  EXPECT_STREQ(e, "bad url");
  EXPECT_EQ(http_get(N->plain.url("http", "/e500").c_str(), nullptr, e, sizeof e), nullptr);
  EXPECT_STREQ(e, "the ser");
}

// The request names the launcher and asks for no content encoding: the
// signature covers the bytes exactly as published.
TEST_F(Http, RequestHeaders) {
  std::string err;
  // The /headers rule echoes the request headers back as the body, one per line.
  std::string h = get(N->plain.url("http", "/headers"), &err);
  ASSERT_EQ(err, "");
  EXPECT_NE(h.find("User-Agent: VireldaLauncher/1.2\n"), std::string::npos) << h;
  EXPECT_EQ(h.find("Accept-Encoding"), std::string::npos) << h;
}

TEST_F(Http, CertificatesAreChecked) {
  std::string err;
  // A self-signed certificate is trusted by nobody.
  EXPECT_EQ(get(N->self.url("https", "/hello.txt"), &err), "<null>");
  // rfind with a start position of 0 only matches at the beginning, so this checks that the error
  // starts with the generic prefix. The number after the prefix is not pinned.
  EXPECT_EQ(err.rfind("the download failed (", 0), 0u) << err;
  // Without the test CA the server's own certificate is not trusted either.
  std::string ca = getenv("CURL_CA_BUNDLE");
  unsetenv("CURL_CA_BUNDLE");
  EXPECT_EQ(get(N->tls.url("https", "/hello.txt"), &err), "<null>");
  EXPECT_EQ(err.rfind("the download failed (", 0), 0u) << err;
  // The variable is restored before continuing. EXPECT failures do not abort the test, so later
  // tests in the suite keep the CA either way.
  setenv("CURL_CA_BUNDLE", ca.c_str(), 1);
  // The name must match: the certificate is for 127.0.0.1 and localhost.
  std::string other = "https://127.0.0.2:" + std::to_string(N->tls.s.port) + "/hello.txt";
  EXPECT_EQ(get(other, &err), "<null>");
  EXPECT_NE(err, "");
  // Succeeding again after the failures shows that the restored CA and the server are still good.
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
  // The check is strict, so a repeated count, or a first call that reports 0 received, marks the
  // sequence as not increasing.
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
    // A leftover of 600000 'z' bytes is twice MID. The result must equal the body exactly, so the
    // download has to truncate the file rather than overwrite it in place.
    test_write_file(path, std::string(MID * 2, 'z'));  // a longer leftover is replaced
    // length starts at 7, so the no-length case proves that the callback really reported 0 rather
    // than never setting the field.
    Progress p = {0, 0, 7, true};
    char err[160] = "";
    ASSERT_TRUE(http_download(tc.url.c_str(), path.c_str(), on_progress, &p, err, sizeof err)) << err;
    EXPECT_TRUE(test_read_file(path) == pattern_body(tc.size));
    // More than one call shows that progress is reported while the body arrives, not only at the
    // end.
    EXPECT_GT(p.calls, 1);
    EXPECT_TRUE(p.monotonic);
    EXPECT_EQ(p.last, tc.size);
    EXPECT_EQ(p.length, tc.announced);
  }
  // No progress callback, and an empty body still makes an empty file.
  std::string path = N->dir.file("empty.part");
  char err[160];
  // Null callback and context: the download must work without progress reporting.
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
    // The file is removed before each case, so the existence check afterwards reflects only this
    // case.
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
  // The buffer is large because the error message includes the full target path.
  char err[300];
  EXPECT_FALSE(http_download(N->plain.url("http", "/hello.txt").c_str(), path.c_str(), nullptr, nullptr,
                             err, sizeof err));
  EXPECT_EQ(std::string(err), "cannot write " + path);
  // A 404 to the same place reports the status: the file is never opened.
  EXPECT_FALSE(http_download(N->plain.url("http", "/nothing").c_str(), path.c_str(), nullptr, nullptr,
                             err, sizeof err));
  // The status check comes before the file is opened, so the missing folder is never reported
  // here.
  EXPECT_STREQ(err, "the server said 404");
}

// What a batch transfer told its caller: every chunk in order, and how
// often the file started over.
struct Seen {
  std::string bytes;
  int restarts;
};

void on_chunk(void *ctx, const void *data, size_t n) {
  Seen *s = (Seen *)ctx;
  // A null data pointer marks a restart: the file was begun again from empty, so everything seen
  // so far is discarded.
  if (!data) {
    s->restarts++;
    s->bytes.clear();
    return;
  }
  s->bytes.append((const char *)data, n);
}

// More files than run at once: each arrives whole, and the chunks handed to
// the caller are the file's bytes in order (the caller digests them).
TEST_F(Http, BatchDownloadsSeveralFilesAtOnce) {
  struct Job {
    std::string url;
    std::string want;
    uint64_t length;
    std::string path;
    Seen seen;
    // Each HttpFile keeps pointers into this Job's url and path strings. The jobs array must
    // therefore stay in place until the batch ends.
    HttpFile f;
  } jobs[] = {
      {N->plain.url("http", "/mid.bin"), pattern_body(MID), MID, "", {}, {}},
      {N->plain.url("http", "/big.bin"), pattern_body(HTTP_GET_MAX + 1), HTTP_GET_MAX + 1, "", {}, {}},
      {N->plain.url("http", "/slow/mid.bin"), pattern_body(MID), MID, "", {}, {}},
      {N->tls.url("https", "/mid.bin"), pattern_body(MID), MID, "", {}, {}},
      {N->plain.url("http", "/nolen/mid.bin"), pattern_body(MID), 0, "", {}, {}},
      {N->plain.url("http", "/empty.bin"), "", 0, "", {}, {}},
      {N->plain.url("http", "/hello.txt"), "hello, world\n", 13, "", {}, {}},
  };
  const int n = (int)(sizeof jobs / sizeof jobs[0]);
  HttpBatch b;
  ASSERT_TRUE(http_batch_begin(&b));
  int next = 0, ended = 0, most = 0;
  while (ended < n) {
    // Jobs are added until the batch holds HTTP_BATCH_MAX transfers. After that, a new job joins
    // only when http_batch_next has handed back a finished one and the count has dropped.
    while (next < n && b.count < HTTP_BATCH_MAX) {
      Job &j = jobs[next];
      j.path = N->dir.file("batch" + std::to_string(next) + ".part");
      // Zeroing the whole struct leaves every field the test does not set at zero, including
      // offset, so each file starts from empty.
      memset(&j.f, 0, sizeof j.f);
      j.f.url = j.url.c_str();
      j.f.path = j.path.c_str();
      j.f.on_data = on_chunk;
      j.f.ctx = &j.seen;
      ASSERT_TRUE(http_batch_add(&b, &j.f)) << j.f.err;
      next++;
    }
    // The peak count must reach HTTP_BATCH_MAX, which shows that transfers really ran side by
    // side.
    most = b.count > most ? b.count : most;
    HttpFile *f = http_batch_next(&b);
    ASSERT_NE(f, nullptr);
    ended++;
  }
  // Once every transfer has been handed back, the batch has nothing left and returns null.
  EXPECT_EQ(http_batch_next(&b), nullptr);
  http_batch_end(&b);
  EXPECT_EQ(most, HTTP_BATCH_MAX);
  for (Job &j : jobs) {
    SCOPED_TRACE(j.url);
    EXPECT_EQ(j.f.result, HTTP_DONE) << j.f.err;
    EXPECT_TRUE(test_read_file(j.path) == j.want);
    EXPECT_TRUE(j.seen.bytes == j.want);
    EXPECT_EQ(j.seen.restarts, 1);  // every whole answer starts the file from empty
    EXPECT_EQ(j.f.size, j.want.size());
    // The expected length is 0 for the no-length and empty replies, and the byte count for the
    // others.
    EXPECT_EQ(j.f.length, j.length);
  }
}

// One transfer on its own, to completion.
HttpFile *batch_one(HttpFile *f) {
  HttpBatch b;
  if (!http_batch_begin(&b)) return nullptr;
  // If the add fails, f itself is returned with its result and error already set, so callers can
  // treat both outcomes alike.
  HttpFile *done = http_batch_add(&b, f) ? http_batch_next(&b) : f;
  http_batch_end(&b);
  return done;
}

// A file that already holds the start of the body asks for the rest; what
// the server answers decides what becomes of the file.
TEST_F(Http, BatchRangesAndFailures) {
  const std::string body = pattern_body(MID);
  const size_t kept = 100000;
  struct {
    const char *name;
    std::string url;
    uint64_t offset;
    int result;
    bool restart;
    std::string file;  // afterwards
    std::string seen;  // handed to the caller
    int restarts;
    const char *err;
  } cases[] = {
      {"rest asked for and sent", N->plain.url("http", "/mid.bin"), kept, HTTP_DONE, false, body, body.substr(kept), 0,
       ""},
      {"rest asked for over TLS", N->tls.url("https", "/mid.bin"), kept, HTTP_DONE, false, body, body.substr(kept), 0,
       ""},
      {"server sends the whole file", N->plain.url("http", "/norange/mid.bin"), kept, HTTP_DONE, false, body, body, 1,
       ""},
      {"server sends another part", N->plain.url("http", "/wrongrange/mid.bin"), kept, HTTP_BROKEN, true,
       body.substr(0, kept) + "tail", "", 0, "the server sent another part of the file than asked for"},
      {"kept bytes reach past the end", N->plain.url("http", "/mid.bin"), MID, HTTP_BROKEN, true,
       body.substr(0, kept) + "tail", "", 0, "the server said 416"},
      {"broken off", N->plain.url("http", "/drop/mid.bin"), 0, HTTP_BROKEN, false, body.substr(0, 100000),
       body.substr(0, 100000), 1, "the download broke off"},
      {"missing", N->plain.url("http", "/nothing-here"), kept, HTTP_FAILED, false, body.substr(0, kept) + "tail", "",
       0, "the server said 404"},
  };
  for (auto &tc : cases) {
    SCOPED_TRACE(tc.name);
    std::string path = N->dir.file("range.part");
    // The kept bytes, then some that are not part of them.
    test_write_file(path, body.substr(0, kept) + "tail");
    Seen seen = {"", 0};
    HttpFile f;
    memset(&f, 0, sizeof f);
    f.url = tc.url.c_str();
    f.path = path.c_str();
    f.offset = tc.offset;
    f.on_data = on_chunk;
    f.ctx = &seen;
    ASSERT_EQ(batch_one(&f), &f);
    EXPECT_EQ(f.result, tc.result);
    EXPECT_EQ(f.restart, tc.restart);
    EXPECT_EQ(std::string(f.err), tc.err);
    EXPECT_TRUE(test_read_file(path) == tc.file) << test_read_file(path).size();
    EXPECT_TRUE(seen.bytes == tc.seen) << seen.bytes.size();
    EXPECT_EQ(seen.restarts, tc.restarts);
    // The size is checked only when the file holds valid content. It is skipped for failures and
    // for cases that gave up with restart set.
    if (tc.result != HTTP_FAILED && !tc.restart) {
      EXPECT_EQ(f.size, tc.file.size());
    }
  }
  // An address that is no request at all never joins the batch.
  HttpBatch b;
  ASSERT_TRUE(http_batch_begin(&b));
  HttpFile f;
  memset(&f, 0, sizeof f);
  f.url = "ftp://127.0.0.1/x";
  // The path is in a folder that does not exist. The bad URL must be rejected before anything
  // tries to open the file.
  f.path = "/nonexistent/never-made";
  EXPECT_FALSE(http_batch_add(&b, &f));
  EXPECT_EQ(f.result, HTTP_FAILED);
  EXPECT_STREQ(f.err, "bad url");
  // A failed add leaves the batch empty.
  EXPECT_EQ(http_batch_next(&b), nullptr);
  http_batch_end(&b);
}

}  // namespace
