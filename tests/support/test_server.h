// Test helpers for network code: a local static file server
// (tests/support/serve.py) on 127.0.0.1 with an ephemeral port, a test CA
// with a server certificate made with the openssl tool, and temporary
// folders. Header-only, for test executables.
//
//   TestDir d;                                   // removed at scope end
//   test_make_certs(d.path);                     // ca.crt, server.{crt,key}, self.{crt,key}
//   TestServer s;
//   const char *faults[] = {"/big.bin drop:1000", nullptr};
//   test_server_start(&s, root, cert, key, faults, rules_file, log_file);
//   ... "http(s)://127.0.0.1:<s.port>/..." ...
//   test_server_stop(&s);
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#ifndef VIRELDA_SOURCE_DIR
#error "tests are built with VIRELDA_SOURCE_DIR"
#endif

extern char **environ;

// A fresh folder under /tmp, removed with everything in it.
struct TestDir {
  char path[256];
  TestDir() {
    snprintf(path, sizeof path, "/tmp/virelda_test_XXXXXX");
    if (!mkdtemp(path)) path[0] = '\0';
  }
  ~TestDir() {
    if (!path[0]) return;
    std::string cmd = std::string("rm -rf '") + path + "'";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", path);
  }
  std::string file(const std::string &name) const { return std::string(path) + "/" + name; }
};

// Writes a file (creating it); 1 on success.
static inline int test_write_file(const std::string &path, const std::string &data) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  size_t n = fwrite(data.data(), 1, data.size(), f);
  return (fclose(f) == 0) && n == data.size();
}

static inline std::string test_read_file(const std::string &path) {
  std::string out;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

static inline bool test_exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// Proxies from the environment would route 127.0.0.1 elsewhere.
static inline void test_no_proxy(void) {
  const char *vars[] = {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
  for (const char *v : vars) unsetenv(v);
}

// Makes in dir: ca.key/ca.crt (a test CA), server.key/server.crt (signed by
// the CA, for 127.0.0.1 and localhost), self.key/self.crt (self-signed, for
// 127.0.0.1, trusted by nobody). 1 on success.
static inline int test_make_certs(const char *dir) {
  std::string d = dir;
  std::string ext = d + "/server.ext";
  if (!test_write_file(ext,
                       "basicConstraints=CA:FALSE\n"
                       "keyUsage=critical,digitalSignature\n"
                       "extendedKeyUsage=serverAuth\n"
                       "subjectAltName=IP:127.0.0.1,DNS:localhost\n"))
    return 0;
  std::string cmd =
      "(cd '" + d + "' && "
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key "
      "-out ca.crt -days 2 -subj '/CN=Virelda Test CA' "
      "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign && "
      "openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key "
      "-out server.csr -subj '/CN=127.0.0.1' && "
      "openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt "
      "-days 2 -extfile server.ext && "
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout self.key "
      "-out self.crt -days 2 -subj '/CN=127.0.0.1' "
      "-addext subjectAltName=IP:127.0.0.1,DNS:localhost";
  cmd += ") >/dev/null 2>&1";
  return system(cmd.c_str()) == 0;
}

struct TestServer {
  pid_t pid;
  int port;
};

// Starts serve.py serving root; cert/key (both or neither) make it HTTPS.
// faults: null-terminated list of "PATTERN MODE" rules or null; rules_file
// and log_file may be null. 1 when the server listens (s->port set).
static inline int test_server_start(TestServer *s, const char *root, const char *cert, const char *key,
                                    const char *const *faults = nullptr, const char *rules_file = nullptr,
                                    const char *log_file = nullptr) {
  s->pid = -1;
  s->port = 0;
  std::vector<std::string> args = {"python3", VIRELDA_SOURCE_DIR "/tests/support/serve.py", "--root", root};
  if (cert && key) {
    args.insert(args.end(), {"--cert", cert, "--key", key});
  }
  for (int i = 0; faults && faults[i]; i++) args.insert(args.end(), {"--fault", faults[i]});
  if (rules_file) args.insert(args.end(), {"--rules", rules_file});
  if (log_file) args.insert(args.end(), {"--log", log_file});
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return 0;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  pid_t pid;
  int rc = posix_spawnp(&pid, "python3", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return 0;
  }
  s->pid = pid;
  // The first line is "port N" once the server listens.
  char line[64];
  size_t n = 0;
  while (n + 1 < sizeof line) {
    ssize_t r = read(fds[0], line + n, 1);
    if (r <= 0 || line[n] == '\n') break;
    n++;
  }
  line[n] = '\0';
  close(fds[0]);
  if (sscanf(line, "port %d", &s->port) != 1 || s->port <= 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    s->pid = -1;
    return 0;
  }
  return 1;
}

static inline void test_server_stop(TestServer *s) {
  if (s->pid > 0) {
    kill(s->pid, SIGTERM);
    waitpid(s->pid, nullptr, 0);
  }
  s->pid = -1;
}

// A server stopped when the scope ends.
struct ScopedServer {
  TestServer s;
  ScopedServer() { s.pid = -1, s.port = 0; }
  ~ScopedServer() { test_server_stop(&s); }
  std::string url(const char *scheme, const std::string &path) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(s.port) + path;
  }
};

// A port on 127.0.0.1 that nothing listens on (bound, then closed).
static inline int test_closed_port(void) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, (struct sockaddr *)&a, sizeof a) == 0 && getsockname(fd, (struct sockaddr *)&a, &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}
