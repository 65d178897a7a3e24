// Release manifest reader, signature check, version comparison and digests.
#include "launcher/manifest.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <openssl/evp.h>

#ifndef VIRELDA_RELEASE_PUBKEY
#define VIRELDA_RELEASE_PUBKEY ""
#endif
#ifndef VIRELDA_RELEASE_URL
#define VIRELDA_RELEASE_URL ""
#endif

// ---------------------------------------------------------------- cursor

// The text ends at c->end or at a NUL byte, whichever is first.
static int cur_at_end(const JsonCursor *c) { return c->p >= c->end || *c->p == '\0'; }

static void cur_fail(JsonCursor *c) { c->ok = false; }

static void cur_ws(JsonCursor *c) {
  while (!cur_at_end(c) && isspace((unsigned char)*c->p)) c->p++;
}

// Consumes ch after whitespace; clears ok when something else follows.
static int cur_expect(JsonCursor *c, char ch) {
  cur_ws(c);
  if (!c->ok || cur_at_end(c) || *c->p != ch) {
    cur_fail(c);
    return 0;
  }
  c->p++;
  return 1;
}

bool jstr(JsonCursor *c, char *buf, size_t cap) {
  if (cap > 0) buf[0] = '\0';
  if (!c->ok) return false;
  cur_ws(c);
  if (cur_at_end(c) || *c->p != '"') {
    cur_fail(c);
    return false;
  }
  c->p++;
  size_t n = 0;
  for (;;) {
    if (cur_at_end(c)) {
      cur_fail(c);
      if (cap > 0) buf[0] = '\0';
      return false;
    }
    char ch = *c->p++;
    if (ch == '"') break;
    if (ch == '\\') {
      if (cur_at_end(c)) {
        cur_fail(c);
        if (cap > 0) buf[0] = '\0';
        return false;
      }
      char e = *c->p++;
      if (e == 'n') {
        ch = '\n';
      } else if (e == 'u') {
        // The four characters after \u may be anything; they become one "?".
        for (int i = 0; i < 4; i++) {
          if (cur_at_end(c)) {
            cur_fail(c);
            if (cap > 0) buf[0] = '\0';
            return false;
          }
          c->p++;
        }
        ch = '?';
      } else {
        ch = e;
      }
    }
    if (cap > 0 && n + 1 < cap) buf[n++] = ch;
  }
  if (cap > 0) buf[n] = '\0';
  return true;
}

// After an array element or object member: 1 when a ',' says another
// follows, 0 when `close` ends the list (both consumed), -1 otherwise.
static int cur_after_item(JsonCursor *c, char close) {
  cur_ws(c);
  if (cur_at_end(c)) return -1;
  if (*c->p == ',') {
    c->p++;
    return 1;
  }
  if (*c->p == close) {
    c->p++;
    return 0;
  }
  return -1;
}

// Nesting is bounded so a hostile text cannot exhaust the stack.
#define JSON_MAX_DEPTH 64

static void jskip_depth(JsonCursor *c, int depth) {
  if (!c->ok) return;
  if (depth > JSON_MAX_DEPTH) {
    cur_fail(c);
    return;
  }
  cur_ws(c);
  if (cur_at_end(c)) {
    cur_fail(c);
    return;
  }
  char ch = *c->p;
  if (ch == '"') {
    char scratch[1024];
    jstr(c, scratch, sizeof scratch);
  } else if (ch == '{' || ch == '[') {
    // Objects and arrays share one loop: members of an object carry a
    // "key": before their value.
    bool object = ch == '{';
    char close = object ? '}' : ']';
    c->p++;
    cur_ws(c);
    if (!cur_at_end(c) && *c->p == close) {
      c->p++;
      return;
    }
    for (;;) {
      if (object) {
        char key[128];
        if (!jstr(c, key, sizeof key)) return;
        if (!cur_expect(c, ':')) return;
      }
      jskip_depth(c, depth + 1);
      if (!c->ok) return;
      int more = cur_after_item(c, close);
      if (more > 0) continue;
      if (more == 0) return;
      break;
    }
    cur_fail(c);
  } else {
    // A bare token (number, true, false, null).
    while (!cur_at_end(c) && !strchr(",}] \t\r\n", *c->p)) c->p++;
  }
}

void jskip(JsonCursor *c) { jskip_depth(c, 0); }

// strtol on the cursor, bounded by the end of the text; fails without digits.
// Values beyond int32 clamp to its range.
static int cur_int(JsonCursor *c, int32_t *out) {
  cur_ws(c);
  if (!c->ok) return 0;
  char num[32];
  size_t n = 0;
  const char *q = c->p;
  if (q < c->end && (*q == '-' || *q == '+')) num[n++] = *q++;
  size_t digits = 0;
  int big = 0;
  while (q < c->end && *q >= '0' && *q <= '9') {
    if (n + 1 < sizeof num) num[n++] = *q;
    else big = 1;
    q++;
    digits++;
  }
  if (digits == 0) {
    cur_fail(c);
    return 0;
  }
  num[n] = '\0';
  errno = 0;
  long long v = strtoll(num, nullptr, 10);
  int neg = num[0] == '-';
  if (big || errno == ERANGE) v = neg ? INT32_MIN : INT32_MAX;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  *out = (int32_t)v;
  c->p = q;
  return 1;
}

void file_member(JsonCursor *c, const char *key, UpdFile *f) {
  if (strcmp(key, "path") == 0) {
    jstr(c, f->path, sizeof f->path);
  } else if (strcmp(key, "sha512") == 0) {
    jstr(c, f->sha512, sizeof f->sha512);
  } else if (strcmp(key, "size") == 0) {
    int32_t v = 0;
    if (cur_int(c, &v)) f->size = v;
  }
}

// ---------------------------------------------------------------- manifest

// Walks the members of an object whose "{" is next; for each member calls
// fn(ctx, cursor, key) with the cursor before the value. fn reads the value
// or leaves it; a value fn did not move over is skipped.
typedef void (*MemberFn)(void *ctx, JsonCursor *c, const char *key);

static int read_object(JsonCursor *c, MemberFn fn, void *ctx) {
  if (!cur_expect(c, '{')) return 0;
  cur_ws(c);
  if (!cur_at_end(c) && *c->p == '}') {
    c->p++;
    return 1;
  }
  for (;;) {
    char key[64];
    if (!jstr(c, key, sizeof key)) return 0;
    if (!cur_expect(c, ':')) return 0;
    cur_ws(c);
    const char *before = c->p;
    fn(ctx, c, key);
    if (!c->ok) return 0;
    if (c->p == before) jskip(c);
    if (!c->ok) return 0;
    int more = cur_after_item(c, '}');
    if (more > 0) continue;
    if (more == 0) return 1;
    cur_fail(c);
    return 0;
  }
}

static int next_is(JsonCursor *c, char ch) {
  cur_ws(c);
  return !cur_at_end(c) && *c->p == ch;
}

// Reads an array, handing each element to `fn` (which must consume it and
// returns 0 when the text is broken). 1 when the whole array was read.
typedef int (*ElementFn)(void *ctx, JsonCursor *c);
static int read_array(JsonCursor *c, ElementFn fn, void *ctx) {
  if (!cur_expect(c, '[')) return 0;
  if (next_is(c, ']')) {
    c->p++;
    return 1;
  }
  for (;;) {
    if (!fn(ctx, c) || !c->ok) return 0;
    int more = cur_after_item(c, ']');
    if (more > 0) continue;
    if (more == 0) return 1;
    cur_fail(c);
    return 0;
  }
}

static void file_fn(void *ctx, JsonCursor *c, const char *key) {
  file_member(c, key, (UpdFile *)ctx);
}

static void server_fn(void *ctx, JsonCursor *c, const char *key) {
  UpdManifest *m = (UpdManifest *)ctx;
  if (strcmp(key, "host") == 0) {
    jstr(c, m->server_host, sizeof m->server_host);
  } else if (strcmp(key, "port") == 0) {
    int32_t v = 0;
    if (cur_int(c, &v)) m->server_port = (v >= 1 && v <= 65535) ? v : 0;
  }
}

// What the parse keeps besides the manifest: the first refused file name.
struct ParseState {
  UpdManifest *m;
  int refused;  // UPD_PARSE_UNSAFE, _CLASH or _TOO_MANY, 0 while none
  char name[UPD_PATH_CAP];
};

static void refuse(ParseState *ps, int why, const char *name) {
  if (ps->refused) return;
  ps->refused = why;
  snprintf(ps->name, sizeof ps->name, "%s", name);
}

// A file object of the platform's list; keeps up to UPD_MAX_FILES entries.
// An entry whose path is unsafe, or one beyond the capacity, refuses the
// whole release.
static int file_element(void *ctx, JsonCursor *c) {
  ParseState *ps = (ParseState *)ctx;
  UpdManifest *m = ps->m;
  if (!next_is(c, '{')) {
    cur_fail(c);
    return 0;
  }
  UpdFile f;
  memset(&f, 0, sizeof f);
  if (!read_object(c, file_fn, &f)) return 0;
  if (!upd_path_ok(f.path)) refuse(ps, UPD_PARSE_UNSAFE, f.path);
  else if (m->files_count < UPD_MAX_FILES) m->files[m->files_count++] = f;
  else refuse(ps, UPD_PARSE_TOO_MANY, f.path);
  return 1;
}

// 1 when b is a followed by suffix.
static int is_with_suffix(const char *a, const char *b, const char *suffix) {
  size_t na = strlen(a);
  return strncmp(a, b, na) == 0 && strcmp(b + na, suffix) == 0;
}

// Two entries that would land on one file, or on each other's partial
// download or its record, or one file where the other needs a folder.
static void find_clash(ParseState *ps) {
  const UpdManifest *m = ps->m;
  for (int i = 0; i < m->files_count; i++) {
    for (int j = 0; j < m->files_count; j++) {
      const char *a = m->files[i].path, *b = m->files[j].path;
      if (i == j) continue;
      size_t na = strlen(a);
      if ((j > i && strcmp(a, b) == 0) || is_with_suffix(a, b, UPD_PART_SUFFIX) ||
          is_with_suffix(a, b, UPD_PART_SUFFIX UPD_RECORD_SUFFIX) || (strncmp(a, b, na) == 0 && b[na] == '/')) {
        refuse(ps, UPD_PARSE_CLASH, b);
        return;
      }
    }
  }
}

// A note; those beyond UPD_MAX_NOTES are read and dropped.
static int note_element(void *ctx, JsonCursor *c) {
  UpdManifest *m = (UpdManifest *)ctx;
  if (m->notes_count < UPD_MAX_NOTES) {
    if (!jstr(c, m->notes[m->notes_count], UPD_NOTE_CAP)) return 0;
    m->notes_count++;
    return 1;
  }
  char scratch[UPD_NOTE_CAP];
  return jstr(c, scratch, sizeof scratch);
}

static void manifest_fn(void *ctx, JsonCursor *c, const char *key) {
  ParseState *ps = (ParseState *)ctx;
  UpdManifest *m = ps->m;
  if (strcmp(key, "version") == 0) {
    jstr(c, m->version, sizeof m->version);
  } else if (strcmp(key, "min_version") == 0) {
    jstr(c, m->min_version, sizeof m->min_version);
  } else if (strcmp(key, "date") == 0) {
    jstr(c, m->date, sizeof m->date);
  } else if (strcmp(key, "server") == 0) {
    if (!next_is(c, '{')) {
      cur_fail(c);
      return;
    }
    read_object(c, server_fn, m);
  } else if (strcmp(key, UPD_PLATFORM_KEY) == 0) {
    read_array(c, file_element, ps);
  } else if (strcmp(key, UPD_LAUNCHER_KEY) == 0) {
    if (!next_is(c, '{')) {
      cur_fail(c);
      return;
    }
    UpdFile f;
    memset(&f, 0, sizeof f);
    if (!read_object(c, file_fn, &f)) return;
    // An entry with a path that could leave the release folder is ignored.
    if (upd_path_ok(f.path)) {
      m->launcher = f;
      m->has_launcher = true;
    } else {
      memset(&m->launcher, 0, sizeof m->launcher);
      m->has_launcher = false;
    }
  } else if (strcmp(key, "notes") == 0) {
    read_array(c, note_element, m);
  }
}

int upd_manifest_read(const char *text, size_t len, UpdManifest *m, char *name, size_t name_cap) {
  memset(m, 0, sizeof *m);
  if (name && name_cap) name[0] = 0;
  if (!text) return UPD_PARSE_BROKEN;
  ParseState ps;
  memset(&ps, 0, sizeof ps);
  ps.m = m;
  JsonCursor c = {text, text + len, true};
  int ok = read_object(&c, manifest_fn, &ps) && c.ok;
  // The version names a folder on disk and on the server.
  if (ok && !upd_version_ok(m->version)) ok = 0;
  if (ok && !ps.refused) find_clash(&ps);
  int result = !ok ? UPD_PARSE_BROKEN : ps.refused ? ps.refused : UPD_PARSE_OK;
  if (result != UPD_PARSE_OK) memset(m, 0, sizeof *m);
  if (result != UPD_PARSE_BROKEN && ps.refused && name && name_cap) snprintf(name, name_cap, "%s", ps.name);
  return result;
}

int upd_manifest_parse(const char *text, size_t len, UpdManifest *m) {
  return upd_manifest_read(text, len, m, nullptr, 0) == UPD_PARSE_OK;
}

// ---------------------------------------------------------------- names

int upd_version_cmp(const char *a, const char *b) {
  if (!*a && !*b) return 0;
  for (;;) {
    char *ea;
    char *eb;
    long na = strtol(a, &ea, 10);
    long nb = strtol(b, &eb, 10);
    a = ea;
    b = eb;
    if (na != nb) return na < nb ? -1 : 1;
    if (*a == '.') a++;
    if (*b == '.') b++;
    if (isdigit((unsigned char)*a)) continue;
    if (!isdigit((unsigned char)*b)) return 0;
  }
}

int upd_version_ok(const char *v) {
  if (!v || !*v) return 0;
  if (strcmp(v, ".") == 0 || strcmp(v, "..") == 0) return 0;
  // The marker and its temporary file share the game folder with the
  // version folders: a folder of that name would block the marker for good.
  if (strcmp(v, "current.txt") == 0 || strcmp(v, "current.txt.tmp") == 0) return 0;
  for (const char *p = v; *p; p++) {
    unsigned char ch = (unsigned char)*p;
    if (ch < 32 || ch > 126 || ch == '/' || ch == '\\' || ch == ':') return 0;
  }
  return 1;
}

// Length of the UTF-8 sequence at p (1-4), or 0 when it is not well formed:
// no overlong forms, no UTF-16 surrogates, nothing beyond U+10FFFF.
static int utf8_len(const unsigned char *p) {
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  int n;
  unsigned cp;
  if (c >= 0xc2 && c <= 0xdf) n = 2, cp = c & 0x1f;
  else if (c >= 0xe0 && c <= 0xef) n = 3, cp = c & 0x0f;
  else if (c >= 0xf0 && c <= 0xf4) n = 4, cp = c & 0x07;
  else return 0;
  for (int i = 1; i < n; i++) {
    if ((p[i] & 0xc0) != 0x80) return 0;
    cp = cp << 6 | (p[i] & 0x3f);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff))) return 0;
  if (cp >= 0xd800 && cp <= 0xdfff) return 0;
  // C1 control characters.
  if (cp >= 0x80 && cp <= 0x9f) return 0;
  return n;
}

int upd_path_ok(const char *path) {
  if (!path || !*path) return 0;
  const unsigned char *p = (const unsigned char *)path;
  const unsigned char *seg = p;
  for (;;) {
    if (*p == '/' || *p == 0) {
      // Every segment names something: no "a//b", "a/", "/a", "./a" or "../a".
      size_t n = (size_t)(p - seg);
      if (n == 0 || (n == 1 && seg[0] == '.') || (n == 2 && seg[0] == '.' && seg[1] == '.')) return 0;
      if (*p == 0) return 1;
      seg = ++p;
      continue;
    }
    if (*p < 32 || *p == 127 || *p == '\\' || *p == ':') return 0;
    int n = utf8_len(p);
    if (n == 0) return 0;
    p += n;
  }
}

int upd_url_segment(const char *text, char *out, size_t cap) {
  static const char HEX[] = "0123456789ABCDEF";
  if (cap == 0) return 0;
  size_t n = 0;
  for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
    unsigned char ch = *p;
    int plain = isalnum(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~' || ch == '/';
    size_t need = plain ? 1 : 3;
    if (n + need + 1 > cap) {
      out[0] = '\0';
      return 0;
    }
    if (plain) {
      out[n++] = (char)ch;
    } else {
      out[n++] = '%';
      out[n++] = HEX[ch >> 4];
      out[n++] = HEX[ch & 15];
    }
  }
  out[n] = '\0';
  return 1;
}

int upd_file_url(char *out, size_t cap, const char *base, const char *version, const char *path) {
  if (cap == 0) return 0;
  out[0] = '\0';
  size_t n = strlen(base);
  if (n + 1 > cap) return 0;
  memcpy(out, base, n + 1);
  if (version && *version) {
    if (!upd_url_segment(version, out + n, cap - n)) goto fail;
    n += strlen(out + n);
    if (n + 2 > cap) goto fail;
    out[n++] = '/';
    out[n] = '\0';
  }
  if (!upd_url_segment(path, out + n, cap - n)) goto fail;
  return 1;
fail:
  out[0] = '\0';
  return 0;
}

// ---------------------------------------------------------------- signature

static int hex_val(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

int upd_hex_decode(const char *hex, unsigned char *out, size_t n) {
  for (size_t i = 0; i < n; i++) {
    int hi = hex_val(hex[2 * i]);
    if (hi < 0) return 0;
    int lo = hex_val(hex[2 * i + 1]);
    if (lo < 0) return 0;
    out[i] = (unsigned char)(hi << 4 | lo);
  }
  return 1;
}

int upd_sig_parse(const char *text, size_t len, unsigned char sig[64]) {
  if (!text || len < 128) return 0;
  return upd_hex_decode(text, sig, 64);
}

int upd_sig_check(const unsigned char *msg, size_t len, const unsigned char sig[64],
                  const unsigned char pub[32]) {
  EVP_PKEY *key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pub, 32);
  if (!key) return 0;
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  int ok = 0;
  static const unsigned char empty = 0;
  if (ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1)
    ok = EVP_DigestVerify(ctx, sig, 64, msg ? msg : &empty, len) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

int upd_manifest_verify(const char *manifest, size_t manifest_len, const char *sig_text,
                        size_t sig_len, const char *pub_hex) {
  unsigned char sig[64];
  unsigned char pub[32];
  if (!manifest || !pub_hex || strlen(pub_hex) != 64) return 0;
  if (!upd_hex_decode(pub_hex, pub, 32)) return 0;
  if (!upd_sig_parse(sig_text, sig_len, sig)) return 0;
  return upd_sig_check((const unsigned char *)manifest, manifest_len, sig, pub);
}

const char *upd_builtin_pubkey(void) { return VIRELDA_RELEASE_PUBKEY; }
const char *upd_builtin_base_url(void) { return VIRELDA_RELEASE_URL; }

// ---------------------------------------------------------------- digests

static void to_hex(const unsigned char *d, size_t n, char *out) {
  static const char HEX[] = "0123456789abcdef";
  for (size_t i = 0; i < n; i++) {
    out[2 * i] = HEX[d[i] >> 4];
    out[2 * i + 1] = HEX[d[i] & 15];
  }
  out[2 * n] = '\0';
}

// One fetched SHA-512 for the whole process; fetching per call costs a
// lookup in the provider tables.
static EVP_MD *sha512_md(void) {
  static EVP_MD *md = EVP_MD_fetch(nullptr, "SHA512", nullptr);
  return md;
}

int sha512_hex(const void *data, size_t len, char *hex_out) {
  unsigned char d[64];
  unsigned int n = 0;
  hex_out[0] = '\0';
  EVP_MD *md = sha512_md();
  if (!md) return 0;
  static const unsigned char empty = 0;
  if (EVP_Digest(data ? data : &empty, len, d, &n, md, nullptr) != 1 || n != 64) return 0;
  to_hex(d, 64, hex_out);
  return 1;
}

int upd_digest_begin(UpdDigest *d) {
  EVP_MD *md = sha512_md();
  if (!md) return 0;
  if (!d->ctx) d->ctx = EVP_MD_CTX_new();
  return d->ctx && EVP_DigestInit_ex2((EVP_MD_CTX *)d->ctx, md, nullptr) == 1;
}

void upd_digest_add(UpdDigest *d, const void *data, size_t n) {
  if (d->ctx && n) EVP_DigestUpdate((EVP_MD_CTX *)d->ctx, data, n);
}

int upd_digest_add_fd(UpdDigest *d, int fd, uint64_t n) {
  unsigned char buf[65536];
  while (n > 0) {
    ssize_t r = read(fd, buf, n < sizeof buf ? (size_t)n : sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return 0;
    upd_digest_add(d, buf, (size_t)r);
    n -= (uint64_t)r;
  }
  return 1;
}

int upd_digest_end(UpdDigest *d, char *hex_out) {
  hex_out[0] = '\0';
  unsigned char out[64];
  unsigned int n = 0;
  if (!d->ctx || EVP_DigestFinal_ex((EVP_MD_CTX *)d->ctx, out, &n) != 1 || n != 64) return 0;
  to_hex(out, 64, hex_out);
  return upd_digest_begin(d);
}

void upd_digest_free(UpdDigest *d) {
  EVP_MD_CTX_free((EVP_MD_CTX *)d->ctx);
  d->ctx = nullptr;
}

int sha512_fd(int fd, char *hex_out) {
  hex_out[0] = '\0';
  UpdDigest d = {nullptr};
  int ok = upd_digest_begin(&d);
  unsigned char buf[65536];
  while (ok) {
    ssize_t r = read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      ok = 0;
      break;
    }
    if (r == 0) break;
    upd_digest_add(&d, buf, (size_t)r);
  }
  if (ok) ok = upd_digest_end(&d, hex_out);
  upd_digest_free(&d);
  if (!ok) hex_out[0] = '\0';
  return ok;
}

int sha512_file(const char *path, char *hex_out) {
  hex_out[0] = '\0';
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  int ok = sha512_fd(fd, hex_out);
  close(fd);
  return ok;
}
