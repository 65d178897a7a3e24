// SHA-512 throughput of the updater's file digest on a 256 MiB file, next
// to the sha512sum tool on the same file. Each side runs several times after
// a warm-up that brings the file into the page cache; the best run counts.
//
//   bench_launcher_digest [MiB] [runs]
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "launcher/manifest.h"

static double now_s(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// Pseudo-random content, so no layer can shortcut runs of equal bytes.
static int write_data(const char *path, size_t bytes) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 0;
  static uint64_t buf[1 << 13];  // 64 KiB
  uint64_t x = 0x9e3779b97f4a7c15ull;
  size_t left = bytes;
  while (left > 0) {
    for (size_t i = 0; i < sizeof buf / sizeof buf[0]; i++) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      buf[i] = x;
    }
    size_t n = left < sizeof buf ? left : sizeof buf;
    if (write(fd, buf, n) != (ssize_t)n) {
      close(fd);
      return 0;
    }
    left -= n;
  }
  return close(fd) == 0;
}

// The tool's digest of path into hex (129 bytes); 0 when it fails.
static int tool_digest(const char *path, char *hex) {
  char cmd[512];
  snprintf(cmd, sizeof cmd, "sha512sum '%s'", path);
  FILE *p = popen(cmd, "r");
  if (!p) return 0;
  char line[256] = "";
  int ok = fgets(line, sizeof line, p) != NULL;
  ok = (pclose(p) == 0) && ok && strlen(line) > 128;
  if (ok) {
    memcpy(hex, line, 128);
    hex[128] = 0;
  }
  return ok;
}

int main(int argc, char **argv) {
  size_t mib = argc > 1 ? (size_t)atoi(argv[1]) : 256;
  int runs = argc > 2 ? atoi(argv[2]) : 3;
  if (mib == 0 || runs < 1) {
    fprintf(stderr, "usage: %s [MiB] [runs]\n", argv[0]);
    return 2;
  }
  char dir[] = "/tmp/virelda-bench-digest-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  char path[256];
  snprintf(path, sizeof path, "%s/data.bin", dir);
  size_t bytes = mib << 20;
  if (!write_data(path, bytes)) {
    fprintf(stderr, "cannot write %s\n", path);
    return 1;
  }

  char ours[129], theirs[129];
  int status = 0;
  if (!sha512_file(path, ours) || !tool_digest(path, theirs)) {  // warm-up
    fprintf(stderr, "digest failed\n");
    status = 1;
  } else if (strcmp(ours, theirs) != 0) {
    fprintf(stderr, "digests differ:\n  sha512_file %s\n  sha512sum   %s\n", ours, theirs);
    status = 1;
  }
  double best_ours = 1e30, best_tool = 1e30;
  for (int i = 0; i < runs && status == 0; i++) {
    double t0 = now_s();
    sha512_file(path, ours);
    double t1 = now_s();
    tool_digest(path, theirs);
    double t2 = now_s();
    if (t1 - t0 < best_ours) best_ours = t1 - t0;
    if (t2 - t1 < best_tool) best_tool = t2 - t1;
  }
  if (status == 0) {
    double mb = (double)bytes / 1e6;
    printf("file            %zu MiB, best of %d runs\n", mib, runs);
    printf("sha512_file     %8.1f MB/s  (%.3f s)\n", mb / best_ours, best_ours);
    printf("sha512sum       %8.1f MB/s  (%.3f s, includes starting the process)\n", mb / best_tool, best_tool);
    printf("ratio           %8.2f  (sha512_file throughput / sha512sum throughput)\n", best_tool / best_ours);
  }
  unlink(path);
  rmdir(dir);
  return status;
}
