// Update worker: checks the signed release, replaces the launcher when the
// release carries a different one, installs the newest game version side by
// side with the others and switches the marker last; and the game start.
//
// Crash safety: the worker only ever writes ".part", ".tmp" and ".new" files
// (and small records and stamps beside them) and moves them into place with
// rename() after fsync(), so ending the process at any moment leaves every
// installed file and the marker whole. Downloads run several at once and
// are flushed together once all have arrived, before any of them is renamed;
// the marker is switched last.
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
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/http.h"

UpdStatus U;

#define UPD_PATH_MAX 1024
#define UPD_ERR_CAP 160
#define UPD_CHUNK 65536
#define UPD_SUFFIX_PLAY " - you can play the version you have"
// A download that breaks off is tried again at once, this many times more.
#define UPD_RETRIES 3
// Marks a version folder as made by the launcher: only such folders are
// ever removed when they are no longer needed.
#define UPD_STAMP ".installed-by-launcher"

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

struct UpdWork;

// One game file of the version being installed.
struct UpdEntry {
  UpdWork *w;
  const UpdFile *f;
  char target[UPD_PATH_MAX];  // its place in the version folder
  char part[UPD_PATH_MAX];    // target + ".part": the file while it arrives
  char record[UPD_PATH_MAX];  // part + ".info": what the part was begun for
  char url[UPD_PATH_MAX];
  double weight;     // its share of the progress bar, max(size, 1)
  double done;       // 0..1 of it is there
  bool fetch;        // to be downloaded
  bool staged;       // the part holds the verified file, waiting to be flushed and renamed
  int retries;
  UpdDigest digest;  // of the bytes in the part so far
  int pending;       // slots of it handed to the digest thread, not yet digested
  HttpFile http;
};

// Downloads are digested on a thread of their own, so taking bytes off the
// network never waits for the digest: the transfer loop copies each chunk
// into a ring of slots that the digest thread empties in order.
#define UPD_SLOTS 32
#define UPD_SLOT (128u << 10)

struct UpdSlot {
  UpdEntry *e;
  size_t n;
  unsigned char data[UPD_SLOT];
};

struct UpdHasher {
  pthread_t thread;
  bool running;  // the thread was started; else digests are taken in line
  bool quit;
  pthread_mutex_t lock;
  pthread_cond_t filled;   // a slot was handed over, or quit
  pthread_cond_t emptied;  // a slot was digested
  UpdSlot *slots;          // UPD_SLOTS of them
  int head;                // the oldest slot handed over
  int count;               // slots handed over and not yet digested
  UpdSlot *open;           // the slot being filled, not yet handed over
};

// One run of the worker: a private status record, published whole.
struct UpdWork {
  UpdStatus *shared;
  UpdStatus st;
  UpdConfig cfg;
  char game[600];
  char own[700];  // own executable, empty when unknown
  char vdir[UPD_PATH_MAX];
  UpdEntry entries[UPD_MAX_FILES];
  int count;
  UpdHasher hasher;
  double total;  // sum of the entries' weights
  // The first failure of the install; the rest of the run still puts in
  // place what arrived whole.
  int fail_state;
  char fail_message[200];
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

// The first line of the marker (at most 31 bytes, cut at CR or LF); empty
// when there is none.
static void read_marker(const char *game, char *line, size_t cap) {
  char marker[UPD_PATH_MAX];
  line[0] = 0;
  if (!fmt_path(marker, sizeof marker, "%s/current.txt", game)) return;
  FILE *f = fopen(marker, "re");
  if (!f) return;
  if (!fgets(line, (int)(cap < 32 ? cap : 32), f)) line[0] = 0;
  fclose(f);
  line[strcspn(line, "\r\n")] = 0;
}

// The marker names the installed version only when its folder holds a game
// executable and the name is usable as a folder.
static void find_installed(UpdWork *w) {
  char v[UPD_PATH_MAX], exe[UPD_PATH_MAX];
  w->st.installed[0] = 0;
  char line[32];
  read_marker(w->game, line, sizeof line);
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
  // Without the own digest there is no telling whether a new launcher is due.
  if (!sha512_file(w->own, digest) || strcmp(digest, lf->sha512) == 0) return;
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

// ------------------------------------------------------------ digesting

static void *hasher_thread(void *arg) {
  UpdHasher *h = (UpdHasher *)arg;
  pthread_mutex_lock(&h->lock);
  for (;;) {
    while (h->count == 0 && !h->quit) pthread_cond_wait(&h->filled, &h->lock);
    if (h->count == 0) break;
    UpdSlot *s = &h->slots[h->head];
    // The slot stays counted while it is read, so it is not refilled.
    pthread_mutex_unlock(&h->lock);
    upd_digest_add(&s->e->digest, s->data, s->n);
    pthread_mutex_lock(&h->lock);
    s->e->pending--;
    h->head = (h->head + 1) % UPD_SLOTS;
    h->count--;
    pthread_cond_broadcast(&h->emptied);
  }
  pthread_mutex_unlock(&h->lock);
  return NULL;
}

static void hasher_start(UpdHasher *h) {
  memset(h, 0, sizeof *h);
  h->slots = (UpdSlot *)malloc(sizeof(UpdSlot) * UPD_SLOTS);
  if (!h->slots) return;
  pthread_mutex_init(&h->lock, NULL);
  pthread_cond_init(&h->filled, NULL);
  pthread_cond_init(&h->emptied, NULL);
  h->running = pthread_create(&h->thread, NULL, hasher_thread, h) == 0;
  if (!h->running) {
    pthread_cond_destroy(&h->emptied);
    pthread_cond_destroy(&h->filled);
    pthread_mutex_destroy(&h->lock);
    free(h->slots);
    h->slots = NULL;
  }
}

// Hands the slot being filled to the digest thread.
static void hasher_hand_over(UpdHasher *h) {
  if (!h->open) return;
  pthread_mutex_lock(&h->lock);
  h->open->e->pending++;
  h->count++;
  h->open = NULL;
  pthread_cond_signal(&h->filled);
  pthread_mutex_unlock(&h->lock);
}

static void hasher_feed(UpdHasher *h, UpdEntry *e, const unsigned char *data, size_t n) {
  if (!h->running) {
    upd_digest_add(&e->digest, data, n);
    return;
  }
  while (n > 0) {
    if (h->open && (h->open->e != e || h->open->n == UPD_SLOT)) hasher_hand_over(h);
    if (!h->open) {
      pthread_mutex_lock(&h->lock);
      while (h->count == UPD_SLOTS) pthread_cond_wait(&h->emptied, &h->lock);
      h->open = &h->slots[(h->head + h->count) % UPD_SLOTS];
      pthread_mutex_unlock(&h->lock);
      h->open->e = e;
      h->open->n = 0;
    }
    size_t take = UPD_SLOT - h->open->n;
    if (take > n) take = n;
    memcpy(h->open->data + h->open->n, data, take);
    h->open->n += take;
    data += take;
    n -= take;
  }
}

// Returns once every byte fed for e is in its digest: the digest is then
// the caller's alone until more is fed.
static void hasher_wait(UpdHasher *h, UpdEntry *e) {
  if (!h->running) return;
  if (h->open && h->open->e == e) hasher_hand_over(h);
  pthread_mutex_lock(&h->lock);
  while (e->pending > 0) pthread_cond_wait(&h->emptied, &h->lock);
  pthread_mutex_unlock(&h->lock);
}

static void hasher_stop(UpdHasher *h) {
  if (!h->running) return;
  pthread_mutex_lock(&h->lock);
  h->quit = true;
  pthread_cond_signal(&h->filled);
  pthread_mutex_unlock(&h->lock);
  pthread_join(h->thread, NULL);
  pthread_cond_destroy(&h->emptied);
  pthread_cond_destroy(&h->filled);
  pthread_mutex_destroy(&h->lock);
  free(h->slots);
  h->slots = NULL;
  h->running = false;
}

// ------------------------------------------------------------ installing

// Keeps the first failure; the install goes on only to put in place what
// already arrived whole.
static void fail(UpdWork *w, int state, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
static void fail(UpdWork *w, int state, const char *fmt, ...) {
  if (w->fail_state) return;
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(w->fail_message, sizeof w->fail_message, fmt, ap);
  va_end(ap);
  w->fail_state = state;
}

static void fail_download(UpdWork *w, const char *err) {
  int st = fallback_state(w);
  fail(w, st, "Download failed (%s)%s", err, st == UPD_FALLBACK ? UPD_SUFFIX_PLAY : "");
}

// The bar: every file counts with its weight, a file on its way with the
// part of it that is there.
static void publish_progress(UpdWork *w) {
  double sum = 0;
  for (int i = 0; i < w->count; i++) sum += w->entries[i].weight * w->entries[i].done;
  float p = (float)(sum / w->total);
  if (p > 1.0f) p = 1.0f;
  if (p == w->st.progress) return;
  w->st.progress = p;
  publish_head(w);
}

// Marks the version folder as the launcher's own when this run made it, or
// found it empty (a run ended between making it and marking it).
static void stamp_version_dir(const char *vdir) {
  int mine = mkdir(vdir, 0755) == 0;
  if (mine) {
    fsync_parent(vdir);
  } else {
    DIR *d = opendir(vdir);
    if (!d) return;
    mine = 1;
    while (struct dirent *e = readdir(d)) {
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) mine = 0;
    }
    closedir(d);
  }
  if (!mine) return;
  char stamp[UPD_PATH_MAX];
  if (!fmt_path(stamp, sizeof stamp, "%s/" UPD_STAMP, vdir)) return;
  int fd = open(stamp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
}

// 1 when fd holds exactly the file e names (by its digest); fd is read to
// its end.
static int fd_matches(int fd, const UpdEntry *e) {
  char digest[UPD_SHA_CAP];
  return sha512_fd(fd, digest) && strcmp(digest, e->f->sha512) == 0;
}

static int path_matches(const char *path, const UpdEntry *e) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat sb;
  int ok = fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) && fd_matches(fd, e);
  close(fd);
  return ok;
}

static void drop_part(UpdEntry *e) {
  unlink(e->part);
  unlink(e->record);
}

// Copies the installed version's file into the part: the kernel shares or
// copies the blocks (copy_file_range), else a plain copy. 1 when the part
// holds the file the entry names.
static int copy_installed(UpdWork *w, UpdEntry *e) {
  char src[UPD_PATH_MAX];
  if (!w->st.installed[0] || !fmt_path(src, sizeof src, "%s/%s/%s", w->game, w->st.installed, e->f->path))
    return 0;
  int in = open(src, O_RDONLY | O_CLOEXEC);
  if (in < 0) return 0;
  struct stat sb;
  // The digest and the copy read through one descriptor: what is checked is
  // what is copied.
  if (fstat(in, &sb) != 0 || !S_ISREG(sb.st_mode) || !fd_matches(in, e) || lseek(in, 0, SEEK_SET) != 0) {
    close(in);
    return 0;
  }
  drop_part(e);
  int out = open(e->part, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    close(in);
    return 0;
  }
  off_t left = sb.st_size;
  int ok = 1, plain = 0;
  while (left > 0 && !plain) {
    ssize_t n = copy_file_range(in, NULL, out, NULL, (size_t)left, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && left == sb.st_size &&
        (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM)) {
      plain = 1;  // this pair of files cannot be copied by the kernel
    } else if (n <= 0) {
      ok = 0;
      break;
    } else {
      left -= n;
    }
  }
  if (plain) {
    static thread_local char buf[UPD_CHUNK];
    while (ok && left > 0) {
      ssize_t n = read(in, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = 0;
        break;
      }
      for (ssize_t off = 0; ok && off < n;) {
        ssize_t m = write(out, buf + off, (size_t)(n - off));
        if (m < 0 && errno == EINTR) continue;
        if (m <= 0) ok = 0;
        else off += m;
      }
      left -= n;
    }
  }
  if (ok) sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
  if (close(out) != 0) ok = 0;
  close(in);
  if (!ok) unlink(e->part);
  return ok;
}

// The record beside a part: the size and digest it was begun for.
static void record_text(const UpdEntry *e, char *out, size_t cap) {
  snprintf(out, cap, "size %ld\nsha512 %s\n", (long)e->f->size, e->f->sha512);
}

static int write_record(const UpdEntry *e) {
  char text[200];
  record_text(e, text, sizeof text);
  int fd = open(e->record, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  size_t n = strlen(text);
  int ok = write(fd, text, n) == (ssize_t)n;
  if (close(fd) != 0) ok = 0;
  return ok;
}

static int record_matches(const UpdEntry *e) {
  char want[200], got[200];
  record_text(e, want, sizeof want);
  int fd = open(e->record, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  ssize_t n = read(fd, got, sizeof got - 1);
  close(fd);
  if (n < 0) return 0;
  got[n] = 0;
  return strcmp(got, want) == 0;
}

// How many bytes of a part left by an earlier run can be kept: those of a
// part begun for this very file, fed into the entry's digest. Anything else
// is removed and 0 returned. When the part is already whole and right, the
// entry is staged instead.
static uint64_t resume_offset(UpdEntry *e) {
  struct stat sb;
  if (lstat(e->part, &sb) != 0) return 0;
  int32_t size = e->f->size;
  // A size the manifest clamped says nothing about the real one.
  int known = size > 0 && size < INT32_MAX;
  if (!S_ISREG(sb.st_mode) || sb.st_size == 0 || (known && sb.st_size > size) || !record_matches(e)) {
    drop_part(e);
    return 0;
  }
  int fd = open(e->part, O_RDONLY | O_CLOEXEC);
  int ok = fd >= 0 && upd_digest_add_fd(&e->digest, fd, (uint64_t)sb.st_size);
  if (fd >= 0) close(fd);
  if (ok && known && sb.st_size == size) {
    // All there: either it is the file, or it is no use.
    char digest[UPD_SHA_CAP];
    ok = upd_digest_end(&e->digest, digest) && strcmp(digest, e->f->sha512) == 0;
    if (ok) {
      e->staged = true;
      e->done = 1;
      return 0;
    }
  }
  if (!ok) {
    upd_digest_begin(&e->digest);
    drop_part(e);
    return 0;
  }
  return (uint64_t)sb.st_size;
}

static void on_data(void *ctx, const void *data, size_t n) {
  UpdEntry *e = (UpdEntry *)ctx;
  if (!data) {
    // The file starts over.
    hasher_wait(&e->w->hasher, e);
    upd_digest_begin(&e->digest);
  } else {
    hasher_feed(&e->w->hasher, e, (const unsigned char *)data, n);
  }
  const HttpFile *h = &e->http;
  double d = h->length ? (double)h->size / (double)h->length : 0.0;
  e->done = d > 1.0 ? 1.0 : d;
  publish_progress(e->w);
}

// Starts (or starts again, from where its part ends) the download of e.
// 0 when it could not be started; the failure is then kept.
static int start_download(UpdWork *w, HttpBatch *b, UpdEntry *e, uint64_t offset) {
  if (offset == 0) {
    hasher_wait(&w->hasher, e);
    unlink(e->part);
    upd_digest_begin(&e->digest);
    if (!write_record(e)) {
      fail(w, UPD_FAILED, "Cannot write %s", e->target);
      return 0;
    }
  }
  memset(&e->http, 0, sizeof e->http);
  e->http.url = e->url;
  e->http.path = e->part;
  e->http.offset = offset;
  e->http.on_data = on_data;
  e->http.ctx = e;
  say(w, UPD_INSTALLING, "Downloading %s %s...", w->st.manifest.version, e->f->path);
  if (http_batch_add(b, &e->http)) return 1;
  fail_download(w, e->http.err);
  return 0;
}

// A transfer ended: the file is checked, or tried again, or the install fails.
static void download_ended(UpdWork *w, HttpBatch *b, UpdEntry *e) {
  HttpFile *h = &e->http;
  if (h->result == HTTP_DONE) {
    char digest[UPD_SHA_CAP];
    hasher_wait(&w->hasher, e);
    if (upd_digest_end(&e->digest, digest) && strcmp(digest, e->f->sha512) == 0) {
      e->staged = true;
      e->done = 1;
      publish_progress(w);
      return;
    }
    // Damaged: never kept for resuming.
    drop_part(e);
    e->done = 0;
    fail(w, fallback_state(w), "%s arrived damaged - try again", e->f->path);
    return;
  }
  if (h->result == HTTP_BROKEN && e->retries < UPD_RETRIES) {
    e->retries++;
    uint64_t offset = h->restart ? 0 : h->size;
    if (h->restart) e->done = 0;
    start_download(w, b, e, offset);
    return;
  }
  // The part stays with its record: a later run asks for the rest.
  fail_download(w, h->err);
}

// Downloads every entry marked for it, up to HTTP_BATCH_MAX at once. After
// a failure no new download starts; those running are let finish.
static void download_all(UpdWork *w) {
  HttpBatch b;
  if (!http_batch_begin(&b)) {
    http_batch_end(&b);
    fail_download(w, "no internet");
    return;
  }
  hasher_start(&w->hasher);
  int next = 0;
  for (;;) {
    while (!w->fail_state && b.count < HTTP_BATCH_MAX && next < w->count) {
      UpdEntry *e = &w->entries[next++];
      if (!e->fetch) continue;
      uint64_t offset = resume_offset(e);
      if (e->staged) {
        publish_progress(w);
        continue;
      }
      start_download(w, &b, e, offset);
    }
    HttpFile *h = http_batch_next(&b);
    if (!h) {
      if (w->fail_state || next >= w->count) break;
      continue;
    }
    download_ended(w, &b, (UpdEntry *)h->ctx);
  }
  http_batch_end(&b);
  hasher_stop(&w->hasher);
}

// Once the downloads are over, every staged part is flushed, then each is
// renamed into place, then the folders holding them are flushed: no file
// takes its name before its bytes are on disk, and the downloads never wait
// for the disk. 0 on failure (kept).
static int place_staged(UpdWork *w) {
  for (int i = 0; i < w->count; i++) {
    UpdEntry *e = &w->entries[i];
    if (!e->staged) continue;
    int fd = open(e->part, O_RDONLY | O_CLOEXEC);
    // Downloads lose their mode; the game must be executable, and its mode
    // is flushed with the bytes.
    int ok = fd >= 0 && (!is_game_exe(e->f->path) || fchmod(fd, 0755) == 0) && fsync(fd) == 0;
    if (fd >= 0) close(fd);
    if (!ok) {
      fail(w, UPD_FAILED, "Cannot write %s", e->target);
      return 0;
    }
  }
  int placed = 0;
  for (int i = 0; i < w->count; i++) {
    UpdEntry *e = &w->entries[i];
    if (!e->staged) continue;
    if (rename(e->part, e->target) != 0) {
      fail(w, UPD_FAILED, "Cannot write %s", e->target);
      break;
    }
    unlink(e->record);
    e->staged = false;
    placed++;
  }
  // Each folder that received a file, once.
  for (int i = 0; placed && i < w->count; i++) {
    const char *slash = strrchr(w->entries[i].target, '/');
    size_t n = slash ? (size_t)(slash - w->entries[i].target) : 0;
    int seen = 0;
    for (int j = 0; j < i && !seen; j++) {
      const char *s2 = strrchr(w->entries[j].target, '/');
      seen = s2 && (size_t)(s2 - w->entries[j].target) == n && strncmp(w->entries[i].target, w->entries[j].target, n) == 0;
    }
    if (!seen) fsync_parent(w->entries[i].target);
  }
  return !w->fail_state;
}

// Removes everything inside the folder dfd (not following links). 0 when
// something could not be removed.
static int remove_inside(int dfd, int depth, const char *keep_last) {
  DIR *d = fdopendir(dfd);
  if (!d) {
    close(dfd);
    return 0;
  }
  int ok = 1;
  while (struct dirent *e = readdir(d)) {
    const char *n = e->d_name;
    if (strcmp(n, ".") == 0 || strcmp(n, "..") == 0) continue;
    if (keep_last && strcmp(n, keep_last) == 0) continue;
    struct stat sb;
    if (fstatat(dirfd(d), n, &sb, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = 0;
      continue;
    }
    if (S_ISDIR(sb.st_mode)) {
      int sub = depth < 64 ? openat(dirfd(d), n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
      if (sub < 0 || !remove_inside(sub, depth + 1, NULL) || unlinkat(dirfd(d), n, AT_REMOVEDIR) != 0) ok = 0;
    } else if (unlinkat(dirfd(d), n, 0) != 0) {
      ok = 0;
    }
  }
  closedir(d);
  return ok;
}

// After a switch: removes the version folders this launcher made (those with
// its stamp) except the new version and the one the marker named before, so
// a bad release can still be rolled back by hand. Nothing else in the game
// folder is touched, and never the folder the marker names now.
static void remove_old_versions(UpdWork *w, const char *previous) {
  char current[32];
  read_marker(w->game, current, sizeof current);
  int gfd = open(w->game, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (gfd < 0) return;
  DIR *g = fdopendir(gfd);
  if (!g) {
    close(gfd);
    return;
  }
  int removed = 0;
  while (struct dirent *e = readdir(g)) {
    const char *n = e->d_name;
    if (!upd_version_ok(n) || strcmp(n, w->st.manifest.version) == 0 || strcmp(n, previous) == 0 ||
        strcmp(n, current) == 0)
      continue;
    int vfd = openat(gfd, n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (vfd < 0) continue;
    struct stat sb;
    if (fstatat(vfd, UPD_STAMP, &sb, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(sb.st_mode)) {
      close(vfd);
      continue;
    }
    // The stamp goes last: a removal cut short is finished by a later run.
    int dup_fd = dup(vfd);
    int ok = remove_inside(vfd, 0, UPD_STAMP);
    if (ok && dup_fd >= 0) ok = unlinkat(dup_fd, UPD_STAMP, 0) == 0;
    if (dup_fd >= 0) close(dup_fd);
    if (ok && unlinkat(gfd, n, AT_REMOVEDIR) == 0) removed++;
  }
  closedir(g);
  if (removed) fsync_path(w->game, 1);
}

// Switches the marker: written whole to ".tmp", flushed, renamed over the
// marker, then the folder flushed so the switch itself is durable.
static int switch_marker(UpdWork *w) {
  char marker[UPD_PATH_MAX], tmp[UPD_PATH_MAX];
  int ok = fmt_path(marker, sizeof marker, "%s/current.txt", w->game) &&
           fmt_path(tmp, sizeof tmp, "%s.tmp", marker);
  if (!ok) return 0;
  FILE *f = fopen(tmp, "we");
  ok = f != NULL;
  if (ok) {
    ok = fprintf(f, "%s\n", w->st.manifest.version) > 0 && fflush(f) == 0 && fsync(fileno(f)) == 0;
    if (fclose(f) != 0) ok = 0;
  }
  if (ok) ok = rename(tmp, marker) == 0;
  if (!ok) {
    unlink(tmp);
    return 0;
  }
  fsync_path(w->game, 1);
  return 1;
}

// Installs the manifest's version; writes the final state.
static void install(UpdWork *w) {
  const UpdManifest *m = &w->st.manifest;
  w->st.state = UPD_INSTALLING;
  publish_head(w);
  if (!fmt_path(w->vdir, sizeof w->vdir, "%s/%s", w->game, m->version)) {
    say(w, UPD_FAILED, "Cannot write %s", m->version);
    return;
  }
  stamp_version_dir(w->vdir);

  // Plan: every file's places and weight. 64-bit sums: 32 entries of up to
  // 2^31-1 overflow 32 bits.
  w->count = m->files_count;
  w->total = 0;
  for (int i = 0; i < w->count; i++) {
    UpdEntry *e = &w->entries[i];
    e->w = w;
    e->f = &m->files[i];
    e->weight = e->f->size > 1 ? (double)e->f->size : 1.0;
    w->total += e->weight;
    if (!fmt_path(e->target, sizeof e->target, "%s/%s", w->vdir, e->f->path) ||
        !fmt_path(e->part, sizeof e->part, "%s" UPD_PART_SUFFIX, e->target) ||
        !fmt_path(e->record, sizeof e->record, "%s" UPD_RECORD_SUFFIX, e->part) ||
        !upd_file_url(e->url, sizeof e->url, w->cfg.base, m->version, e->f->path) || !upd_digest_begin(&e->digest)) {
      say(w, UPD_FAILED, "Cannot write %s", e->target);
      return;
    }
  }

  // Files already in place stay; unchanged ones come from the installed
  // version; the rest is downloaded.
  for (int i = 0; i < w->count; i++) {
    UpdEntry *e = &w->entries[i];
    make_parent_dirs(e->target);
    if (path_matches(e->target, e)) {
      if (is_game_exe(e->f->path)) chmod(e->target, 0755);
      drop_part(e);
      e->done = 1;
      continue;
    }
    if (copy_installed(w, e)) {
      say(w, UPD_INSTALLING, "Downloading %s %s...", m->version, e->f->path);
      e->staged = true;
      e->done = 1;
      publish_progress(w);
      continue;
    }
    e->fetch = true;
  }
  download_all(w);
  place_staged(w);
  if (w->fail_state) {
    say(w, w->fail_state, "%s", w->fail_message);
    return;
  }

  char previous[32];
  read_marker(w->game, previous, sizeof previous);
  if (!switch_marker(w)) {
    say(w, UPD_FAILED, "Cannot switch to the new version");
    return;
  }
  remove_old_versions(w, previous);
  copy_text(w->st.installed, sizeof w->st.installed, m->version);
  w->st.progress = 1.0f;
  say(w, UPD_READY, "Version %s installed", m->version);
}

// A name from the manifest made fit for a status line: control bytes
// become "?".
static void printable(char *dst, size_t cap, const char *src) {
  copy_text(dst, cap, src);
  for (char *p = dst; *p; p++)
    if ((unsigned char)*p < 32 || *p == 127) *p = '?';
}

// Fetches the manifest and its signature. 0 when either is missing; the
// final state is then written.
static int fetch_release(UpdWork *w, char **man, size_t *mlen, char **sig, size_t *slen) {
  char url[UPD_PATH_MAX], err[UPD_ERR_CAP];
  bool too_large = false;
  const char *what = "manifest.json";
  *man = *sig = NULL;
  if (fmt_path(url, sizeof url, "%smanifest.json", w->cfg.base))
    *man = http_get_doc(url, HTTP_GET_MAX, mlen, &too_large, err, sizeof err);
  else copy_text(err, sizeof err, "bad url");
  if (*man) {
    what = "manifest.sig";
    if (fmt_path(url, sizeof url, "%smanifest.sig", w->cfg.base))
      *sig = http_get_doc(url, HTTP_SIG_MAX, slen, &too_large, err, sizeof err);
    else copy_text(err, sizeof err, "bad url");
  }
  if (*man && *sig) return 1;
  free(*man);
  free(*sig);
  *man = *sig = NULL;
  // The server answered, only not with a release this launcher accepts.
  if (too_large) {
    int st = fallback_state(w);
    say(w, st, "The update server's reply was too large (%s)%s", what, st == UPD_FALLBACK ? UPD_SUFFIX_PLAY : "");
  } else if (w->st.installed[0]) {
    say(w, UPD_FALLBACK, "Offline (%s) - you can play the version you have", err);
  } else {
    say(w, UPD_FAILED, "Cannot reach the update server: %s", err);
  }
  return 0;
}

// Verifies and reads the release into the private record. 0 when it is not
// to be used; the final state is then written.
static int read_release(UpdWork *w, const char *pub) {
  char *man, *sig;
  size_t mlen = 0, slen = 0;
  if (!fetch_release(w, &man, &mlen, &sig, &slen)) return 0;
  int verified = upd_manifest_verify(man, mlen, sig, slen, pub);
  char name[UPD_PATH_CAP];
  int parsed = verified ? upd_manifest_read(man, mlen, &w->st.manifest, name, sizeof name) : UPD_PARSE_BROKEN;
  free(man);
  free(sig);
  if (!verified) {
    say(w, fallback_state(w), "The update is not signed correctly - not installed");
    return 0;
  }
  if (parsed == UPD_PARSE_OK) {
    upd_publish(w->shared, &w->st);
    return 1;
  }
  // The manifest part stays cleared: nothing of a refused release is shown.
  char shown[UPD_PATH_CAP];
  printable(shown, sizeof shown, name);
  w->st.state = fallback_state(w);
  if (parsed == UPD_PARSE_UNSAFE)
    snprintf(w->st.message, sizeof w->st.message, "Unsafe file name in the update: %s - not installed", shown);
  else if (parsed == UPD_PARSE_CLASH)
    snprintf(w->st.message, sizeof w->st.message, "File name clash in the update: %s - not installed", shown);
  else if (parsed == UPD_PARSE_TOO_MANY)
    snprintf(w->st.message, sizeof w->st.message, "Too many files in the update (more than %d) - not installed",
             UPD_MAX_FILES);
  else
    copy_text(w->st.message, sizeof w->st.message, "The update list is broken");
  upd_publish(w->shared, &w->st);
  return 0;
}

// Installs the version and releases what the install held.
static void install_version(UpdWork *w) {
  install(w);
  for (int i = 0; i < UPD_MAX_FILES; i++) upd_digest_free(&w->entries[i].digest);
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

  w->st.progress = 0;
  w->st.launcher_updated = false;
  say(w, UPD_CHECKING, "Checking for updates...");

  // A leftover of the previous self-update goes.
  own_path(w);
  if (w->own[0]) {
    char old[UPD_PATH_MAX];
    if (fmt_path(old, sizeof old, "%s.old", w->own)) unlink(old);
  }

  game_dir(w->game, sizeof w->game);
  find_installed(w);
  publish_head(w);

  // The manifest is cleared before it is read again, and stays cleared when
  // the release is refused.
  memset(&w->st.manifest, 0, sizeof w->st.manifest);
  if (!read_release(w, pub)) {
    free(w);
    return;
  }
  if (w->st.manifest.files_count == 0) {
    say(w, fallback_state(w), UPD_MSG_NO_FILES);
    free(w);
    return;
  }

  self_update(w);

  // Only equal versions count as up to date; any other is replaced.
  if (w->st.installed[0] && upd_version_cmp(w->st.installed, w->st.manifest.version) == 0) {
    w->st.progress = 1.0f;
    say(w, UPD_READY, "Version %s - up to date", w->st.installed);
    free(w);
    return;
  }

  install_version(w);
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
