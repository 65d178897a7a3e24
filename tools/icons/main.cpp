// Writes the emblem as PNG files in an icon theme's folder layout, so the
// desktop shows the same picture the window carries.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "client/icon.h"

// Returns 2, the status main also uses for a bad size, so bad arguments exit with 2 and folder or
// write failures exit with 1.
static int usage(void) {
  fprintf(stderr,
          "usage: virelda-icons OUTDIR NAME SIZE...\n"
          "  writes OUTDIR/<n>x<n>/apps/NAME.png for each SIZE (1-512 px)\n");
  return 2;
}

// Creates every missing folder of path.
static bool make_dirs(const char *path) {
  char p[PATH_MAX];
  if (snprintf(p, sizeof p, "%s", path) >= (int)sizeof p) return false;
  // Starts past the first character so an absolute path does not try to create an empty name. Each
  // '/' is briefly cut to a NUL so mkdir sees one prefix at a time: "out/16x16/apps" makes "out",
  // then "out/16x16", then "out/16x16/apps". EEXIST counts as success, so folders that already
  // exist pass.
  for (char *s = p + 1;; s++) {
    if (*s != '/' && *s != 0) continue;
    char c = *s;
    *s = 0;
    if (mkdir(p, 0755) != 0 && errno != EEXIST) return false;
    *s = c;
    if (!c) return true;
  }
}

int main(int argc, char **argv) {
  if (argc < 4) return usage();
  const char *out = argv[1], *name = argv[2];
  // NAME must be non-empty and free of '/', so the PNG lands directly in the apps folder.
  if (!name[0] || strchr(name, '/')) return usage();
  SetTraceLogLevel(LOG_WARNING);
  for (int i = 3; i < argc; i++) {
    char *end;
    long n = strtol(argv[i], &end, 10);
    // A non-empty *end rejects trailing text such as "16px". An empty argument parses as 0 and
    // fails the n < 1 test.
    if (*end || n < 1 || n > 512) {
      fprintf(stderr, "virelda-icons: bad size %s\n", argv[i]);
      return 2;
    }
    char dir[PATH_MAX], file[PATH_MAX + 64];
    if (snprintf(dir, sizeof dir, "%s/%ldx%ld/apps", out, n, n) >= (int)sizeof dir || !make_dirs(dir)) {
      fprintf(stderr, "virelda-icons: cannot make the folder for %ld px under %s\n", n, out);
      return 1;
    }
    snprintf(file, sizeof file, "%s/%s.png", dir, name);
    Image img = icon_image((int)n);
    // A null img.data counts as a failed write. UnloadImage still runs either way.
    bool ok = img.data && ExportImage(img, file);
    UnloadImage(img);
    if (!ok) {
      fprintf(stderr, "virelda-icons: cannot write %s\n", file);
      return 1;
    }
  }
  return 0;
}
