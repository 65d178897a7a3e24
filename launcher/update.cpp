// Update worker: checks the signed release, replaces the launcher when the
// release carries a different one, installs the newest game version side by
// side with the others and switches the marker last; and the game start.
//
// Crash safety: the worker only ever writes ".part", ".tmp" and ".new" files
// and moves them into place with rename() after fsync(), so ending the
// process at any moment leaves every installed file and the marker whole.
#include "launcher/update.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/http.h"

UpdStatus U;

#define UPD_PATH_MAX 1024
#define UPD_ERR_CAP 160
#define UPD_CHUNK 65536
#define UPD_SUFFIX_PLAY " - you can play the version you have"

// Settings the worker copies when it starts (under g_lock), so callers may
// change them between runs without racing a running worker.
struct UpdConfig {
  char base[512];
  char pub[65];    // test key in hex, empty for the built-in one
  char self[700];  // own path override, empty for /proc/self/exe
};

// Guards every shared status record and g_cfg.
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static UpdConfig g_cfg;
static char g_game_dir[600];

// One run of the worker: a private status record, published whole.
struct UpdWork {
  UpdStatus *shared;
  UpdStatus st;
  UpdConfig cfg;
  char game[600];
  char own[700];  // own executable, empty when unknown
};

// Progress context of one file.
struct UpdProgress {
  UpdWork *w;
  double base;   // completed weight / total weight
  double scale;  // this file's weight / total weight
};

// ------------------------------------------------------------ small helpers

static void copy_text(char *dst, size_t cap, const char *src) {
  if (!cap) return;
  size_t n = strlen(src);
  if (n > cap - 1) n = cap - 1;
  memcpy(dst, src, n);
  dst[n] = 0;
}

// Formats into dst; returns 0 when the text did not fit (dst then holds the
// cut text, which path users must not use).
static int fmt_path(char *dst, size_t cap, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
static int fmt_path(char *dst, size_t cap, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(dst, cap, fmt, ap);
  va_end(ap);
  return n >= 0 && (size_t)n < cap;
}

static int is_file(const char *path) {
  struct stat sb;
  return stat(path, &sb) == 0 && S_ISREG(sb.st_mode);
}

static int fsync_path(const char *path, int dir) {
  int fd = open(path, (dir ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  int ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// fsync of the folder holding file, so a rename into it is durable.
static int fsync_parent(const char *file) {
  char tmp[UPD_PATH_MAX];
  copy_text(tmp, sizeof tmp, file);
  char *slash = strrchr(tmp, '/');
  if (!slash) return fsync_path(".", 1);
  if (slash == tmp) slash[1] = 0;
  else *slash = 0;
  return fsync_path(tmp, 1);
}

// mkdir -p for path itself (every component). A folder made here is also
// flushed into its parent, so the files later flushed into it cannot outlive
// their own folder entry after a power loss.
static void make_dirs(const char *path) {
  char tmp[UPD_PATH_MAX];
  copy_text(tmp, sizeof tmp, path);
  if (!tmp[0]) return;
  for (char *p = tmp + 1;; p++) {
    if (*p != '/' && *p != 0) continue;
    char end = *p;
    *p = 0;
    if (mkdir(tmp, 0755) == 0) fsync_parent(tmp);
    *p = end;
    if (!end) break;
  }
}

// Creates the folders above the file path (its parent and up).
static void make_parent_dirs(const char *file) {
  char tmp[UPD_PATH_MAX];
  copy_text(tmp, sizeof tmp, file);
  char *slash = strrchr(tmp, '/');
  if (!slash || slash == tmp) return;
  *slash = 0;
  make_dirs(tmp);
}

// A manifest path names a game executable when its last segment is one.
static int is_game_exe(const char *path) {
  const char *slash = strrchr(path, '/');
  const char *name = slash ? slash + 1 : path;
  return strcmp(name, "virelda") == 0 || strcmp(name, "quarrin") == 0;
}

// Copies src into dst (created or truncated, 0644) in 64 KiB chunks and
// flushes it to disk. 0 on any read or write failure (dst may then exist).
static int copy_file(const char *src, const char *dst) {
  static thread_local char buf[UPD_CHUNK];
  int in = open(src, O_RDONLY | O_CLOEXEC);
  if (in < 0) return 0;
  int out = open(dst, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    close(in);
    return 0;
  }
  int ok = 1;
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = 0;
      break;
    }
    if (n == 0) break;
    for (ssize_t off = 0; off < n;) {
      ssize_t m = write(out, buf + off, (size_t)(n - off));
      if (m < 0 && errno == EINTR) continue;
      if (m <= 0) {
        ok = 0;
        break;
      }
      off += m;
    }
    if (!ok) break;
  }
  if (ok && fsync(out) != 0) ok = 0;
  if (close(out) != 0) ok = 0;
  close(in);
  return ok;
}

// Game folder into out: $XDG_DATA_HOME/Quarrin/game when absolute, else
// $HOME/.local/share/Quarrin/game, else ./Quarrin/game; created if missing.
static int game_dir(char *out, size_t cap) {
  const char *x = getenv("XDG_DATA_HOME");
  const char *h = getenv("HOME");
  int ok;
  if (x && x[0] == '/') ok = fmt_path(out, cap, "%s/Quarrin/game", x);
  else if (h && h[0]) ok = fmt_path(out, cap, "%s/.local/share/Quarrin/game", h);
  else ok = fmt_path(out, cap, "./Quarrin/game");
  if (!ok) {
    out[0] = 0;
    return 0;
  }
  make_dirs(out);
  return 1;
}

// The game executable of version folder v into exe; 0 when neither name can
// be opened for reading.
static int find_game_exe(const char *v, char *exe, size_t cap) {
  static const char *const NAMES[2] = {"virelda", "quarrin"};
  for (int i = 0; i < 2; i++) {
    if (!fmt_path(exe, cap, "%s/%s", v, NAMES[i])) continue;
    int fd = open(exe, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat sb;
    int reg = fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode);
    close(fd);
    if (reg) return 1;
  }
  exe[0] = 0;
  return 0;
}

// ------------------------------------------------------------ publishing

void upd_publish(UpdStatus *shared, const UpdStatus *priv) {
  pthread_mutex_lock(&g_lock);
  memcpy(shared, priv, sizeof *shared);
  pthread_mutex_unlock(&g_lock);
}

// Publishes only the fields that change during downloads, so the progress
// callback does not copy the whole manifest part every chunk.
static void publish_head(UpdWork *w) {
  pthread_mutex_lock(&g_lock);
  UpdStatus *s = w->shared;
  s->state = w->st.state;
  s->progress = w->st.progress;
  memcpy(s->message, w->st.message, sizeof s->message);
  memcpy(s->installed, w->st.installed, sizeof s->installed);
  s->launcher_updated = w->st.launcher_updated;
  pthread_mutex_unlock(&g_lock);
}

void upd_snapshot_of(const UpdStatus *src, UpdStatus *out) {
  pthread_mutex_lock(&g_lock);
  memcpy(out, src, sizeof *out);
  pthread_mutex_unlock(&g_lock);
}

void upd_snapshot(UpdStatus *out) { upd_snapshot_of(&U, out); }

static void say(UpdWork *w, int state, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
static void say(UpdWork *w, int state, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(w->st.message, sizeof w->st.message, fmt, ap);
  va_end(ap);
  w->st.state = state;
  publish_head(w);
}

// State 4 when a version is installed, else 5.
static int fallback_state(const UpdWork *w) { return w->st.installed[0] ? UPD_FALLBACK : UPD_FAILED; }

// ------------------------------------------------------------ settings

const char *upd_base_url(void) {
  static char out[512];
  pthread_mutex_lock(&g_lock);
  if (!g_cfg.base[0]) copy_text(g_cfg.base, sizeof g_cfg.base, upd_builtin_base_url());
  memcpy(out, g_cfg.base, sizeof out);
  pthread_mutex_unlock(&g_lock);
  return out;
}

void upd_set_base_url(const char *url) {
  pthread_mutex_lock(&g_lock);
  copy_text(g_cfg.base, sizeof g_cfg.base - 1, url ? url : "");
  size_t n = strlen(g_cfg.base);
  if (n == 0 || g_cfg.base[n - 1] != '/') {
    g_cfg.base[n] = '/';
    g_cfg.base[n + 1] = 0;
  }
  pthread_mutex_unlock(&g_lock);
}

void upd_set_public_key(const char *pub_hex) {
  pthread_mutex_lock(&g_lock);
  copy_text(g_cfg.pub, sizeof g_cfg.pub, pub_hex ? pub_hex : "");
  pthread_mutex_unlock(&g_lock);
}

void upd_set_self_path(const char *path) {
  pthread_mutex_lock(&g_lock);
  copy_text(g_cfg.self, sizeof g_cfg.self, path ? path : "");
  pthread_mutex_unlock(&g_lock);
}

const char *upd_game_dir(void) {
  game_dir(g_game_dir, sizeof g_game_dir);
  return g_game_dir;
}

// ------------------------------------------------------------ worker steps

static void on_progress(void *ctx, uint64_t received, uint64_t length) {
  UpdProgress *p = (UpdProgress *)ctx;
  if (!length) return;
  double part = (double)received / (double)length;
  if (part > 1.0) part = 1.0;  // a server may send more than it announced
  p->w->st.progress = (float)(part * p->scale + p->base);
  publish_head(p->w);
}

// Own executable path; empty when unknown.
static void own_path(UpdWork *w) {
  w->own[0] = 0;
  if (w->cfg.self[0]) {
    copy_text(w->own, sizeof w->own, w->cfg.self);
    return;
  }
  ssize_t n = readlink("/proc/self/exe", w->own, sizeof w->own - 1);
  if (n <= 0 || (size_t)n >= sizeof w->own - 1) {
    w->own[0] = 0;
    return;
  }
  w->own[n] = 0;
}

// The marker names the installed version only when its folder holds a game
// executable and the name is usable as a folder.
static void find_installed(UpdWork *w) {
  char marker[UPD_PATH_MAX], v[UPD_PATH_MAX], exe[UPD_PATH_MAX];
  w->st.installed[0] = 0;
  if (!fmt_path(marker, sizeof marker, "%s/current.txt", w->game)) return;
  FILE *f = fopen(marker, "re");
  if (!f) return;
  char line[32];
  int got = fgets(line, sizeof line, f) != NULL;
  fclose(f);
  if (!got) return;
  line[strcspn(line, "\r\n")] = 0;
  if (!line[0] || !upd_version_ok(line)) return;
  if (!fmt_path(v, sizeof v, "%s/%s", w->game, line)) return;
  if (!find_game_exe(v, exe, sizeof exe)) return;
  copy_text(w->st.installed, sizeof w->st.installed, line);
}

// Replaces the own executable with the release's launcher. Any failure ends
// this step silently; at no moment is the own path without a whole file.
static void self_update(UpdWork *w) {
  const UpdFile *lf = &w->st.manifest.launcher;
  char digest[UPD_SHA_CAP], url[UPD_PATH_MAX], nw[UPD_PATH_MAX], old[UPD_PATH_MAX];
  char err[UPD_ERR_CAP];
  if (!w->st.manifest.has_launcher || !upd_path_ok(lf->path) || !w->own[0]) return;
  if (sha512_file(w->own, digest) && strcmp(digest, lf->sha512) == 0) return;
  if (!fmt_path(nw, sizeof nw, "%s.new", w->own) || !fmt_path(old, sizeof old, "%s.old", w->own)) return;
  if (!upd_file_url(url, sizeof url, w->cfg.base, NULL, lf->path)) return;
  say(w, UPD_CHECKING, "Updating the launcher...");
  if (!http_download(url, nw, NULL, NULL, err, sizeof err)) {
    unlink(nw);
    return;
  }
  if (!sha512_file(nw, digest) || strcmp(digest, lf->sha512) != 0 || chmod(nw, 0755) != 0 ||
      !fsync_path(nw, 0)) {
    unlink(nw);
    return;
  }
  // Keep the running file reachable as ".old" by a second name, then swap
  // the new one in with one rename: the own path always names a whole file.
  unlink(old);
  int linked = link(w->own, old) == 0;
  if (rename(nw, w->own) != 0) {
    unlink(nw);
    if (linked) unlink(old);
    return;
  }
  fsync_parent(w->own);
  w->st.launcher_updated = true;
  publish_head(w);
}

// Installs the manifest's version; writes the final state.
static void install(UpdWork *w) {
  const UpdManifest *m = &w->st.manifest;
  char vdir[UPD_PATH_MAX], target[UPD_PATH_MAX], part[UPD_PATH_MAX], src[UPD_PATH_MAX];
  char url[UPD_PATH_MAX], digest[UPD_SHA_CAP], err[UPD_ERR_CAP];

  w->st.state = UPD_INSTALLING;
  publish_head(w);
  if (!fmt_path(vdir, sizeof vdir, "%s/%s", w->game, m->version)) {
    say(w, UPD_FAILED, "Cannot write %s", m->version);
    return;
  }
  make_dirs(vdir);

  // 64-bit sum: 32 entries of up to 2^31-1 overflow 32 bits.
  int64_t total = 0, done = 0;
  for (int i = 0; i < m->files_count; i++) total += m->files[i].size > 1 ? m->files[i].size : 1;
  if (total <= 0) total = 1;

  for (int i = 0; i < m->files_count; i++) {
    const UpdFile *f = &m->files[i];
    if (!upd_path_ok(f->path)) continue;
    int64_t weight = f->size > 1 ? f->size : 1;
    if (!fmt_path(target, sizeof target, "%s/%s", vdir, f->path) ||
        !fmt_path(part, sizeof part, "%s.part", target)) {
      say(w, UPD_FAILED, "Cannot write %s", target);
      return;
    }
    make_parent_dirs(target);

    if (is_file(target) && sha512_file(target, digest) && strcmp(digest, f->sha512) == 0) {
      if (is_game_exe(f->path)) chmod(target, 0755);
      done += weight;
      continue;
    }

    int have = 0;
    if (w->st.installed[0] && fmt_path(src, sizeof src, "%s/%s/%s", w->game, w->st.installed, f->path) &&
        is_file(src) && sha512_file(src, digest) && strcmp(digest, f->sha512) == 0) {
      say(w, UPD_INSTALLING, "Downloading %s %s...", m->version, f->path);
      have = copy_file(src, part);  // a failed copy falls back to downloading
      if (!have) unlink(part);
    }
    if (!have) {
      say(w, UPD_INSTALLING, "Downloading %s %s...", m->version, f->path);
      UpdProgress ctx = {w, (double)done / (double)total, (double)weight / (double)total};
      if (!upd_file_url(url, sizeof url, w->cfg.base, m->version, f->path)) {
        copy_text(err, sizeof err, "bad url");
        have = 0;
      } else {
        have = http_download(url, part, on_progress, &ctx, err, sizeof err);
      }
      if (!have) {
        unlink(part);
        int st = fallback_state(w);
        say(w, st, "Download failed (%s)%s", err, st == UPD_FALLBACK ? UPD_SUFFIX_PLAY : "");
        return;
      }
    }
    if (!sha512_file(part, digest) || strcmp(digest, f->sha512) != 0) {
      unlink(part);
      say(w, fallback_state(w), "%s arrived damaged - try again", f->path);
      return;
    }
    // Downloads lose their mode; the game must be executable.
    if (is_game_exe(f->path) && chmod(part, 0755) != 0) {
      unlink(part);
      say(w, UPD_FAILED, "Cannot write %s", target);
      return;
    }
    if (rename(part, target) != 0) {
      unlink(part);
      say(w, UPD_FAILED, "Cannot write %s", target);
      return;
    }
    fsync_parent(target);
    done += weight;
    w->st.progress = (float)((double)done / (double)total);
    publish_head(w);
  }

  // Switch the marker: written whole to ".tmp", flushed, renamed over the
  // marker, then the folder flushed so the switch itself is durable.
  char marker[UPD_PATH_MAX], tmp[UPD_PATH_MAX];
  int ok = fmt_path(marker, sizeof marker, "%s/current.txt", w->game) &&
           fmt_path(tmp, sizeof tmp, "%s.tmp", marker);
  if (ok) {
    FILE *f = fopen(tmp, "we");
    ok = f != NULL;
    if (ok) {
      ok = fprintf(f, "%s\n", m->version) > 0 && fflush(f) == 0 && fsync(fileno(f)) == 0;
      if (fclose(f) != 0) ok = 0;
    }
    if (ok) ok = rename(tmp, marker) == 0;
    if (!ok) unlink(tmp);
  }
  if (!ok) {
    say(w, UPD_FAILED, "Cannot switch to the new version");
    return;
  }
  fsync_path(w->game, 1);
  copy_text(w->st.installed, sizeof w->st.installed, m->version);
  w->st.progress = 1.0f;
  say(w, UPD_READY, "Version %s installed", m->version);
}

static void worker(UpdStatus *shared) {
  UpdWork *w = (UpdWork *)calloc(1, sizeof(UpdWork));
  if (!w) {
    UpdStatus s;
    upd_snapshot_of(shared, &s);
    s.state = UPD_FAILED;
    copy_text(s.message, sizeof s.message, "Out of memory");
    upd_publish(shared, &s);
    return;
  }
  w->shared = shared;
  pthread_mutex_lock(&g_lock);
  w->cfg = g_cfg;
  w->st = *shared;
  pthread_mutex_unlock(&g_lock);
  if (!w->cfg.base[0]) copy_text(w->cfg.base, sizeof w->cfg.base, upd_builtin_base_url());
  const char *pub = w->cfg.pub[0] ? w->cfg.pub : upd_builtin_pubkey();

  // 1. Start.
  w->st.progress = 0;
  w->st.launcher_updated = false;
  say(w, UPD_CHECKING, "Checking for updates...");

  // 2. A leftover of the previous self-update goes.
  own_path(w);
  if (w->own[0]) {
    char old[UPD_PATH_MAX];
    if (fmt_path(old, sizeof old, "%s.old", w->own)) unlink(old);
  }

  // 3. Installed version.
  game_dir(w->game, sizeof w->game);
  find_installed(w);
  publish_head(w);

  // 4. Manifest and signature.
  char url[UPD_PATH_MAX], err[UPD_ERR_CAP];
  size_t mlen = 0, slen = 0;
  char *man = NULL, *sig = NULL;
  if (fmt_path(url, sizeof url, "%smanifest.json", w->cfg.base)) man = http_get(url, &mlen, err, sizeof err);
  else copy_text(err, sizeof err, "bad url");
  if (man) {
    if (fmt_path(url, sizeof url, "%smanifest.sig", w->cfg.base))
      sig = http_get_limit(url, HTTP_SIG_MAX, &slen, err, sizeof err);
    else copy_text(err, sizeof err, "bad url");
  }
  if (!man || !sig) {
    free(man);
    free(sig);
    if (w->st.installed[0]) say(w, UPD_FALLBACK, "Offline (%s) - you can play the version you have", err);
    else say(w, UPD_FAILED, "Cannot reach the update server: %s", err);
    free(w);
    return;
  }

  // 5. Signature.
  if (!upd_manifest_verify(man, mlen, sig, slen, pub)) {
    free(man);
    free(sig);
    say(w, fallback_state(w), "The update is not signed correctly - not installed");
    free(w);
    return;
  }

  // 6. Manifest.
  memset(&w->st.manifest, 0, sizeof w->st.manifest);
  int parsed = upd_manifest_parse(man, mlen, &w->st.manifest);
  free(man);
  free(sig);
  if (!parsed || !w->st.manifest.version[0] || !upd_version_ok(w->st.manifest.version)) {
    memset(&w->st.manifest, 0, sizeof w->st.manifest);
    w->st.state = fallback_state(w);
    copy_text(w->st.message, sizeof w->st.message, "The update list is broken");
    upd_publish(shared, &w->st);
    free(w);
    return;
  }
  upd_publish(shared, &w->st);

  // 7. Files for this system.
  if (w->st.manifest.files_count == 0) {
    say(w, fallback_state(w), UPD_MSG_NO_FILES);
    free(w);
    return;
  }

  // 8. Launcher.
  self_update(w);

  // 9. Up to date.
  if (w->st.installed[0] && upd_version_cmp(w->st.installed, w->st.manifest.version) == 0) {
    w->st.progress = 1.0f;
    say(w, UPD_READY, "Version %s - up to date", w->st.installed);
    free(w);
    return;
  }

  // 10-13. Install.
  install(w);
  free(w);
}

static void *worker_thread(void *arg) {
  worker((UpdStatus *)arg);
  return NULL;
}

void upd_start(UpdStatus *status) {
  pthread_t t;
  pthread_attr_t attr;
  int made = 0;
  if (pthread_attr_init(&attr) == 0) {
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    made = pthread_create(&t, &attr, worker_thread, status) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!made) worker(status);
}

void upd_run(UpdStatus *status) { worker(status); }

// ------------------------------------------------------------ game start

bool upd_launch(const UpdStatus *status, const char *host, unsigned port, const char *nick, char *err,
                size_t err_size) {
  char installed[32], game[600], vdir[UPD_PATH_MAX], exe[UPD_PATH_MAX], port_text[16];
  pthread_mutex_lock(&g_lock);
  memcpy(installed, status->installed, sizeof installed);
  pthread_mutex_unlock(&g_lock);
  installed[sizeof installed - 1] = 0;

  if (!installed[0] || !upd_version_ok(installed) || !game_dir(game, sizeof game) ||
      !fmt_path(vdir, sizeof vdir, "%s/%s", game, installed) || !find_game_exe(vdir, exe, sizeof exe)) {
    copy_text(err, err_size, "The game is not installed yet");
    return false;
  }
  snprintf(port_text, sizeof port_text, "%u", port);

  // Each value is one whole argument: no quoting is involved.
  char *argv[] = {exe, (char *)"--host", (char *)host, (char *)"--port", port_text, (char *)"--nick",
                  (char *)nick, NULL};
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  int rc = posix_spawn_file_actions_init(&fa);
  if (rc == 0) {
    rc = posix_spawnattr_init(&attr);
    if (rc != 0) posix_spawn_file_actions_destroy(&fa);
  }
  if (rc == 0) {
    // The game starts in its version folder, with only stdin, stdout and
    // stderr, default signal handling and nothing blocked.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    rc = posix_spawn_file_actions_addchdir_np(&fa, vdir);
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &all);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &none);
    if (rc == 0) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid;
    if (rc == 0) rc = posix_spawn(&pid, exe, &fa, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
  }
  if (rc != 0) {
    if (err && err_size) snprintf(err, err_size, "Cannot start the game (%lu)", (unsigned long)rc);
    return false;
  }
  return true;
}
