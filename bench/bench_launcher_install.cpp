// Install time of a 64-file, 256 MiB release over loopback from the local
// test file server, next to the curl tool fetching the same files from the
// same server into a folder. A manifest lists at most 32 files, so the 64
// files arrive as two consecutive versions of 32 new files each. The updater also checks each file's SHA-512 and
// flushes it to disk before moving it into place; curl only writes. Each
// side runs several times; the best run counts.
//
//   bench_launcher_install [files] [MiB per file] [runs]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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

// The source tree, from this file's own path (bench/<this file>).
static std::string source_dir(void) {
  std::string f = __FILE__;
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

static int run_cmd(std::vector<std::string> args) {
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

int main(int argc, char **argv) {
  int files = argc > 1 ? atoi(argv[1]) : 64;
  int mib = argc > 2 ? atoi(argv[2]) : 4;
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
  for (size_t i = 0; i < urls.size(); i++) {
    curl.push_back("-o");
    curl.push_back(out + "/" + outs[i]);
    curl.push_back(base + urls[i]);
  }

  static UpdStatus st;
  double best_install = 1e30, best_curl = 1e30, best_curl_sync = 1e30;
  int status = 0;
  for (int r = 0; r < runs && status == 0; r++) {
    run_cmd({"rm", "-rf", data, out});
    mkdir(out.c_str(), 0755);
    sync();
    double install = 0;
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
    sync();
    double t2 = now_s();
    int rc = run_cmd(curl);
    double t3 = now_s();
    if (rc != 0) {
      fprintf(stderr, "curl failed (%d)\n", rc);
      status = 1;
      break;
    }
    // What curl leaves in the page cache reaches the disk only here; the
    // updater pays for that inside its time.
    sync();
    double t4 = now_s();
    if (install < best_install) best_install = install;
    if (t3 - t2 < best_curl) best_curl = t3 - t2;
    if (t4 - t2 < best_curl_sync) best_curl_sync = t4 - t2;
  }

  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  run_cmd({"rm", "-rf", dir});
  if (status != 0) return status;
  double mb = (double)bytes * files / 1e6;
  printf("release         %d files of %d MiB (%.0f MB) in %d version(s), loopback, best of %d runs\n", files, mib,
         mb, versions, runs);
  printf("updater install %8.3f s  %8.1f MB/s  (download, SHA-512, fsync, rename, marker)\n", best_install,
         mb / best_install);
  printf("curl            %8.3f s  %8.1f MB/s  (download into a folder)\n", best_curl, mb / best_curl);
  printf("curl + sync     %8.3f s  %8.1f MB/s  (the same, then flushed to disk)\n", best_curl_sync,
         mb / best_curl_sync);
  printf("ratio           %8.2f  (updater time / curl time)\n", best_install / best_curl);
  printf("ratio           %8.2f  (updater time / curl + sync time)\n", best_install / best_curl_sync);
  return 0;
}
