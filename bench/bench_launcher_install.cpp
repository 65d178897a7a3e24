// Time of a fresh install of a 32-file, 256 MiB release over loopback from
// the local test file server, next to doing the same by hand: one curl
// process fetching every file in turn into a folder, then sha512sum over
// them, then sync. Both end with every file digested and on disk. A
// manifest lists at most 32 files, so a larger release arrives as
// consecutive versions. The two sides take turns; the best run of each
// counts.
//
//   bench_launcher_install [files] [MiB per file] [runs]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

#include "launcher/update.h"

extern char **environ;

static double now_s(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

static std::string to_hex(const unsigned char *d, size_t n) {
  static const char D[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += D[d[i] >> 4];
    s += D[d[i] & 15];
  }
  return s;
}

static int write_text(const std::string &path, const std::string &text) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  int ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  return (fclose(f) == 0) && ok;
}

// A file of pseudo-random bytes (seeded per file) and its SHA-512.
static int write_data(const std::string &path, size_t bytes, uint64_t seed, std::string *sha) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  static uint64_t buf[1 << 13];
  uint64_t x = seed * 0x9e3779b97f4a7c15ull + 1;
  EVP_MD_CTX *md = EVP_MD_CTX_new();
  EVP_DigestInit_ex(md, EVP_sha512(), nullptr);
  int ok = 1;
  for (size_t left = bytes; left > 0 && ok;) {
    for (size_t i = 0; i < sizeof buf / sizeof buf[0]; i++) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      buf[i] = x;
    }
    size_t n = left < sizeof buf ? left : sizeof buf;
    ok = fwrite(buf, 1, n, f) == n;
    EVP_DigestUpdate(md, buf, n);
    left -= n;
  }
  unsigned char d[64];
  unsigned int dn = 0;
  EVP_DigestFinal_ex(md, d, &dn);
  EVP_MD_CTX_free(md);
  *sha = to_hex(d, 64);
  return (fclose(f) == 0) && ok;
}

// Ed25519 signature of msg; the public key into pub_hex.
static std::string sign(EVP_PKEY *key, const std::string &msg, std::string *pub_hex) {
  unsigned char pub[32], sig[64];
  size_t pn = sizeof pub, sn = sizeof sig;
  EVP_PKEY_get_raw_public_key(key, pub, &pn);
  EVP_MD_CTX *m = EVP_MD_CTX_new();
  EVP_DigestSignInit(m, nullptr, nullptr, nullptr, key);
  EVP_DigestSign(m, sig, &sn, (const unsigned char *)msg.data(), msg.size());
  EVP_MD_CTX_free(m);
  *pub_hex = to_hex(pub, pn);
  return to_hex(sig, sn);
}

// The source tree, from this file's own path (bench/<this file>). A path
// the compiler saw relative (ccache rewrites them) is relative to the build
// folder, the parent of this program's folder.
static std::string source_dir(void) {
  std::string f = __FILE__;
  if (f[0] != '/') {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
      exe[n] = 0;
      std::string d = exe;
      d = d.substr(0, d.rfind('/'));
      d = d.substr(0, d.rfind('/'));
      f = d + "/" + f;
    }
  }
  size_t at = f.rfind("/bench/");
  return at == std::string::npos ? std::string(".") : f.substr(0, at);
}

// Starts the test file server on root; its port, or 0.
static int start_server(const std::string &root, pid_t *pid) {
  std::string script = source_dir() + "/tests/support/serve.py";
  std::vector<std::string> args = {"python3", script, "--root", root};
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return 0;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  int rc = posix_spawnp(pid, "python3", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return 0;
  }
  char line[64] = "";
  size_t n = 0;
  while (n + 1 < sizeof line && read(fds[0], line + n, 1) == 1 && line[n] != '\n') n++;
  line[n] = 0;
  close(fds[0]);
  int port = 0;
  if (sscanf(line, "port %d", &port) != 1) port = 0;
  return port;
}

// Runs a command to its end; its output goes nowhere when quiet.
// CPU seconds (user and system) a process used so far, from /proc.
static double proc_cpu(pid_t pid) {
  char path[64], buf[1024];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  FILE *f = fopen(path, "r");
  if (!f) return 0;
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  // Fields after the command name, which is in parentheses.
  const char *p = strrchr(buf, ')');
  unsigned long long ut = 0, st = 0;
  if (!p || sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &ut, &st) != 2) return 0;
  return (double)(ut + st) / (double)sysconf(_SC_CLK_TCK);
}

// CPU seconds of this process (all its threads) or of its waited-for
// children.
static double own_cpu(int who) {
  struct rusage u;
  getrusage(who, &u);
  return (double)(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (double)(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

static int run_cmd(std::vector<std::string> args, bool quiet = false) {
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (quiet) posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

int main(int argc, char **argv) {
  int files = argc > 1 ? atoi(argv[1]) : 32;
  int mib = argc > 2 ? atoi(argv[2]) : 8;
  int runs = argc > 3 ? atoi(argv[3]) : 3;
  if (files < 1 || mib < 1 || runs < 1) {
    fprintf(stderr, "usage: %s [files] [MiB per file] [runs]\n", argv[0]);
    return 2;
  }
  for (const char *v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    unsetenv(v);

  char tmpl[] = "/tmp/virelda-bench-install-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = tmpl;
  std::string srv = dir + "/srv", rel = srv + "/releases";
  mkdir(srv.c_str(), 0755);
  mkdir(rel.c_str(), 0755);

  // A manifest lists at most UPD_MAX_FILES files, so a larger release is
  // shipped as consecutive versions of up to that many new files each; the
  // timed install is the sum of those runs (publishing is not timed).
  size_t bytes = (size_t)mib << 20;
  int versions = (files + UPD_MAX_FILES - 1) / UPD_MAX_FILES;
  std::vector<std::string> manifests, urls, outs;
  for (int v = 0; v < versions; v++) {
    std::string name_v = "1." + std::to_string(v);
    std::string vdir = rel + "/" + name_v;
    mkdir(vdir.c_str(), 0755);
    std::string list;
    int first = v * UPD_MAX_FILES, last = first + UPD_MAX_FILES < files ? first + UPD_MAX_FILES : files;
    for (int i = first; i < last; i++) {
      std::string name = i == first ? "virelda" : "data" + std::to_string(i) + ".pak";
      std::string sha;
      if (!write_data(vdir + "/" + name, bytes, (uint64_t)i + 1, &sha)) {
        fprintf(stderr, "cannot write the release\n");
        return 1;
      }
      urls.push_back(name_v + "/" + name);
      outs.push_back(name_v + "-" + name);
      list += std::string(i > first ? ",\n" : "\n") + "  {\"path\": \"" + name + "\", \"size\": " +
              std::to_string(bytes) + ", \"sha512\": \"" + sha + "\"}";
    }
    manifests.push_back("{\"version\": \"" + name_v + "\", \"linux\": [" + list + "\n]}\n");
  }
  std::string pub;
  std::vector<std::string> sigs;
  {
    EVP_PKEY *key = nullptr;
    EVP_PKEY_CTX *kc = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(kc);
    EVP_PKEY_keygen(kc, &key);
    EVP_PKEY_CTX_free(kc);
    for (const std::string &m : manifests) sigs.push_back(sign(key, m, &pub));
    EVP_PKEY_free(key);
  }

  pid_t server = -1;
  int port = start_server(srv, &server);
  if (!port) {
    fprintf(stderr, "the test file server did not start\n");
    return 1;
  }
  std::string base = "http://127.0.0.1:" + std::to_string(port) + "/releases/";
  upd_set_base_url(base.c_str());
  upd_set_public_key(pub.c_str());
  std::string self = dir + "/launcher";
  write_text(self, "stand-in for the launcher\n");
  upd_set_self_path(self.c_str());
  std::string data = dir + "/data", out = dir + "/curl";
  setenv("XDG_DATA_HOME", data.c_str(), 1);

  std::vector<std::string> curl = {"curl", "-sS", "--fail"};
  std::vector<std::string> sum = {"sha512sum"};
  for (size_t i = 0; i < urls.size(); i++) {
    curl.push_back("-o");
    curl.push_back(out + "/" + outs[i]);
    curl.push_back(base + urls[i]);
    sum.push_back(out + "/" + outs[i]);
  }

  static UpdStatus st;
  double best_install = 1e30, best_hand = 1e30, best_curl = 0, best_sum = 0, best_sync = 0;
  // CPU seconds of the best runs: the side itself, and the file server.
  double cpu_install = 0, cpu_install_srv = 0, cpu_hand = 0, cpu_hand_srv = 0;
  int status = 0;
  for (int r = 0; r < runs && status == 0; r++) {
    run_cmd({"rm", "-rf", data, out});
    mkdir(out.c_str(), 0755);
    sync();
    double install = 0;
    double c0 = own_cpu(RUSAGE_SELF), s0 = proc_cpu(server);
    for (int v = 0; v < versions && status == 0; v++) {
      write_text(rel + "/manifest.json", manifests[v]);
      write_text(rel + "/manifest.sig", sigs[v] + "\n");
      memset(&st, 0, sizeof st);
      double t0 = now_s();
      upd_run(&st);
      install += now_s() - t0;
      if (st.state != UPD_READY) {
        fprintf(stderr, "install failed: state %d, %s\n", st.state, st.message);
        status = 1;
      }
    }
    if (status) break;
    double c1 = own_cpu(RUSAGE_SELF) - c0, s1 = proc_cpu(server) - s0;
    sync();
    double h0 = own_cpu(RUSAGE_CHILDREN), hs0 = proc_cpu(server);
    double t1 = now_s();
    int rc = run_cmd(curl);
    double t2 = now_s();
    if (rc == 0) rc = run_cmd(sum, true);
    double t3 = now_s();
    run_cmd({"sync"});
    double t4 = now_s();
    double h1 = own_cpu(RUSAGE_CHILDREN) - h0, hs1 = proc_cpu(server) - hs0;
    if (rc != 0) {
      fprintf(stderr, "curl or sha512sum failed (%d)\n", rc);
      status = 1;
      break;
    }
    if (install < best_install) {
      best_install = install;
      cpu_install = c1;
      cpu_install_srv = s1;
    }
    if (t4 - t1 < best_hand) {
      cpu_hand = h1;
      cpu_hand_srv = hs1;
      best_hand = t4 - t1;
      best_curl = t2 - t1;
      best_sum = t3 - t2;
      best_sync = t4 - t3;
    }
  }

  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  run_cmd({"rm", "-rf", dir});
  if (status != 0) return status;
  double mb = (double)bytes * files / 1e6;
  printf("release         %d files of %d MiB (%.0f MB) in %d version(s), loopback, best of %d runs each\n", files,
         mib, mb, versions, runs);
  printf("updater install %8.3f s  %8.1f MB/s  (download, SHA-512, flush, rename, marker)\n", best_install,
         mb / best_install);
  printf("by hand         %8.3f s  %8.1f MB/s  (curl %.3f s, then sha512sum %.3f s, then sync %.3f s)\n",
         best_hand, mb / best_hand, best_curl, best_sum, best_sync);
  printf("ratio           %8.2f  (updater time / by-hand time)\n", best_install / best_hand);
  printf("cpu             updater %.2f s, by hand %.2f s; the file server %.2f s and %.2f s\n", cpu_install,
         cpu_hand, cpu_install_srv, cpu_hand_srv);
  return 0;
}
