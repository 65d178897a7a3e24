// A stand-in for the game: shows how it was started. Published under the
// game executable's name it lets the launcher's Play be tried and checked
// before the real game program exists.
//
//   VIRELDA_DEMOGAME_REPORT=FILE  write the working folder, the open file
//                                 descriptors and every argument to FILE
//                                 and exit (no window); FILE holds
//                                 NUL-terminated fields: the folder, the
//                                 descriptor numbers ("0 1 2"), then
//                                 argv[0], argv[1], ...
//   otherwise                     print them, then show them in a window
//                                 until it is closed (no display: print only)
#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "client/hud.h"
#include "platform/gfx.h"

// The descriptors this process was started with, as "0 1 2": anything
// beyond the standard three was leaked by whoever started it.
static void open_fds(char *out, size_t cap) {
  out[0] = 0;
  DIR *d = opendir("/proc/self/fd");
  if (!d) {
    snprintf(out, cap, "?");
    return;
  }
  int own = dirfd(d);
  size_t len = 0;
  while (struct dirent *e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    if (atoi(e->d_name) == own) continue;
    int n = snprintf(out + len, cap - len, "%s%s", len ? " " : "", e->d_name);
    if (n < 0 || (size_t)n >= cap - len) break;
    len += (size_t)n;
  }
  closedir(d);
}

// Written beside the target and renamed over it, so a reader never sees a
// half-written report.
static bool write_report(const char *path, const char *cwd, const char *fds, int argc, char **argv) {
  char tmp[PATH_MAX];
  if (snprintf(tmp, sizeof tmp, "%s.tmp", path) >= (int)sizeof tmp) return false;
  FILE *f = fopen(tmp, "wb");
  if (!f) return false;
  bool ok = fwrite(cwd, 1, strlen(cwd) + 1, f) == strlen(cwd) + 1;
  if (ok) ok = fwrite(fds, 1, strlen(fds) + 1, f) == strlen(fds) + 1;
  for (int i = 0; i < argc && ok; i++) ok = fwrite(argv[i], 1, strlen(argv[i]) + 1, f) == strlen(argv[i]) + 1;
  ok = fclose(f) == 0 && ok;
  if (ok) ok = rename(tmp, path) == 0;
  if (!ok) remove(tmp);
  return ok;
}

static void show_window(const char *cwd, int argc, char **argv) {
  SetTraceLogLevel(LOG_WARNING);
  InitWindow(720, 400, "Virelda - demo game");
  if (!IsWindowReady()) return;
  ui_init();
  const Color TEXT_CREAM = {243, 227, 198, 255};
  const Color TEXT_GOLD = {255, 222, 140, 255};
  char line[PATH_MAX + 64];
  while (!WindowShouldClose()) {
    BeginDrawing();
    ClearBackground(Color{22, 34, 44, 255});
    ui_text(6, "Virelda demo game", 32, 24, TEXT_GOLD);
    ui_text(1, "The launcher started this stand-in for the game with:", 32, 64, TEXT_CREAM);
    float y = 96;
    for (int i = 1; i < argc && y < 330; i++, y += 22) {
      snprintf(line, sizeof line, "argument %d:  [%s]", i, argv[i]);
      ui_text(2, line, 48, y, TEXT_CREAM);
    }
    snprintf(line, sizeof line, "working folder:  %s", cwd);
    ui_text(0, line, 32, 340, TEXT_CREAM);
    ui_text(0, "Close the window to quit.", 32, 366, TEXT_GOLD);
    EndDrawing();
  }
  CloseWindow();
}

int main(int argc, char **argv) {
  char fds[512];
  open_fds(fds, sizeof fds);  // first, before this program opens anything
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) snprintf(cwd, sizeof cwd, "?");

  const char *report = getenv("VIRELDA_DEMOGAME_REPORT");
  if (report && report[0]) {
    if (write_report(report, cwd, fds, argc, argv)) return 0;
    fprintf(stderr, "virelda-demogame: cannot write %s\n", report);
    return 1;
  }

  // Brackets make leading or trailing spaces of a value visible.
  printf("virelda demo game\n  working folder: %s\n", cwd);
  for (int i = 1; i < argc; i++) printf("  argument %d: [%s]\n", i, argv[i]);
  fflush(stdout);

  const char *drv = getenv("SDL_VIDEODRIVER");
  bool display = getenv("DISPLAY") || getenv("WAYLAND_DISPLAY") || (drv && drv[0]);
  if (display) show_window(cwd, argc, argv);
  return 0;
}
