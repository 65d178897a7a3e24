// virelda-release: the studio's release publisher. Makes the signing key,
// publishes a version (game files, manifest.json, manifest.sig) into a
// folder that is then served as the release base URL, and checks such a
// folder. The manifest it writes is read by the launcher's own reader.
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

#include "launcher/manifest.h"

static const char USAGE[] =
    "usage:\n"
    "  virelda-release keygen --secret FILE\n"
    "      Makes an Ed25519 key pair. The secret key (its 32-byte seed as 64 hex\n"
    "      digits and a line break) goes to FILE, created with mode 0600; an\n"
    "      existing FILE is never overwritten. Prints the public key (64 hex\n"
    "      digits): build the launcher with -DVIRELDA_RELEASE_PUBKEY=<it>.\n"
    "\n"
    "  virelda-release publish --secret FILE --version V --out DIR\n"
    "                  [--platform linux|windows] [--server HOST:PORT]\n"
    "                  [--notes FILE] [--launcher PATH] GAME_FILE...\n"
    "      Copies the game files into DIR/V/ (by base name), the launcher (when\n"
    "      given) into DIR/, and writes DIR/manifest.json and DIR/manifest.sig\n"
    "      (the signature: 128 hex digits and a line break). The platform\n"
    "      (default linux) selects the manifest key of the file list (\"linux\"\n"
    "      or \"windows\") and of the launcher entry (\"launcher_linux\" or\n"
    "      \"launcher\"). From an existing manifest the other platform's files\n"
    "      (copied into DIR/V/ when the version changes), the launcher entries\n"
    "      not replaced, the server when --server is not given, and unknown\n"
    "      members are kept. The notes file gives one release note per line.\n"
    "      At most 32 game files and 40 notes of up to 399 bytes.\n"
    "      DIR is then served as the release base URL.\n"
    "\n"
    "  virelda-release verify --public HEX DIR\n"
    "      Checks DIR/manifest.sig against DIR/manifest.json with the public\n"
    "      key and every listed file's size and SHA-512. Exit status 0 only\n"
    "      when everything holds; each failure is printed.\n";

// Prints one message prefixed with the tool's name to stderr and returns 1. Callers write `return
// die(...)` to use it as the exit status, or `rc = die(...)` to note a failure and fall through to
// cleanup. fmt takes at most one %s; without one, arg is ignored.
static int die(const char *fmt, const char *arg = "") {
  fprintf(stderr, "virelda-release: ");
  fprintf(stderr, fmt, arg);
  fprintf(stderr, "\n");
  return 1;
}

// ------------------------------------------------------------------ files

static int read_all(const std::string &path, std::string *out, size_t limit) {
  // Returns 0 when the file cannot be opened, on a read error, or when the content grows past
  // limit. The size is checked after each 64 KiB chunk, so up to limit + 65535 bytes may be read
  // before giving up. An empty file returns 1 with an empty string.
  out->clear();
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return 0;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
    out->append(buf, n);
    if (out->size() > limit) {
      fclose(f);
      return 0;
    }
  }
  int ok = !ferror(f);
  fclose(f);
  return ok;
}

// Fsyncs a directory so that renames made inside it are on disk. Returns 0 when the directory
// cannot be opened or the fsync fails.
static int fsync_dir(const std::string &dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  int ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// Writes data to path through path + ".tmp", flushed, then renamed.
static int write_atomic(const std::string &path, const std::string &data) {
  // Because rename replaces path in one step, readers see either the old content or the complete
  // new one. On any failure the temporary file is removed and path is left as it was.
  std::string tmp = path + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  size_t off = 0;
  while (off < data.size()) {
    ssize_t w = write(fd, data.data() + off, data.size() - off);
    // An interrupted write is retried; a write of 0 bytes ends the loop with off short of the
    // size, which counts as failure below.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    off += (size_t)w;
  }
  // The data is fsynced before the rename, so the name never points at content that is still only
  // in memory.
  int ok = off == data.size() && fsync(fd) == 0;
  if (close(fd) != 0) ok = 0;
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) ok = 0;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

// Copies src to dst through a temporary file; keeps the source's mode bits
// for execute permission. Returns the size copied, or -1.
static long long copy_file(const std::string &src, const std::string &dst) {
  // Only regular files are copied; directories and devices give -1. A copy of a zero-byte file
  // returns 0, so -1 is the only failure value.
  int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  struct stat st;
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    return -1;
  }
  std::string tmp = dst + ".tmp";
  // If any execute bit is set on the source, the copy is created 0755; otherwise 0644. The process
  // umask still applies.
  int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, (st.st_mode & 0111) ? 0755 : 0644);
  if (out < 0) {
    close(in);
    return -1;
  }
  // Static, so the 64 KiB buffer is not on the stack.
  static char buf[65536];
  long long total = 0;
  int ok = 1;
  for (;;) {
    ssize_t r = read(in, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) ok = 0;
    if (r <= 0) break;
    ssize_t off = 0;
    // Short writes are continued until the whole chunk is out. total counts bytes read, which
    // equals bytes written whenever ok stays 1.
    while (off < r) {
      ssize_t w = write(out, buf + off, (size_t)(r - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = 0;
        break;
      }
      off += w;
    }
    if (!ok) break;
    total += r;
  }
  close(in);
  if (ok && fsync(out) != 0) ok = 0;
  if (close(out) != 0) ok = 0;
  if (ok && rename(tmp.c_str(), dst.c_str()) != 0) ok = 0;
  // On failure the temporary file is removed and dst keeps its old content, if it had any.
  if (!ok) {
    unlink(tmp.c_str());
    return -1;
  }
  return total;
}

// Only '/' separates parts. "build/game.pak" gives "game.pak"; a path ending in '/' gives an empty
// name.
static std::string base_name(const std::string &p) {
  size_t s = p.find_last_of('/');
  return s == std::string::npos ? p : p.substr(s + 1);
}

// ------------------------------------------------------------------ keys

static std::string to_hex(const unsigned char *d, size_t n) {
  // Lowercase, two digits per byte, high nibble first; the byte 0xA7 becomes "a7".
  static const char HEX[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += HEX[d[i] >> 4];
    s += HEX[d[i] & 15];
  }
  return s;
}

// argv starts after the command word. Only "--secret FILE" is accepted; a "--secret" with no value
// after it falls to the else branch and is reported as unexpected.
static int cmd_keygen(int argc, char **argv) {
  const char *secret = nullptr;
  for (int i = 0; i < argc; i++) {
    if (strcmp(argv[i], "--secret") == 0 && i + 1 < argc) secret = argv[++i];
    else return die("keygen: unexpected argument %s (see --help)", argv[i]);
  }
  if (!secret) return die("keygen: --secret FILE is required");
  EVP_PKEY *key = nullptr;
  // For Ed25519 the raw private key OpenSSL returns is the 32-byte seed, which is what the file
  // stores.
  EVP_PKEY_CTX *kc = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  if (!kc || EVP_PKEY_keygen_init(kc) != 1 || EVP_PKEY_keygen(kc, &key) != 1) {
    EVP_PKEY_CTX_free(kc);
    return die("keygen: cannot make a key");
  }
  EVP_PKEY_CTX_free(kc);
  unsigned char seed[32], pub[32];
  size_t sl = 32, pl = 32;
  int ok = EVP_PKEY_get_raw_private_key(key, seed, &sl) == 1 && EVP_PKEY_get_raw_public_key(key, pub, &pl) == 1 &&
           sl == 32 && pl == 32;
  EVP_PKEY_free(key);
  if (!ok) return die("keygen: cannot read the key");
  // O_EXCL makes open fail when the file already exists, even if it appears between the check and
  // the create. So the file unlinked below on a write failure is always one this call made.
  int fd = open(secret, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    // The seed is wiped on every path after it has been read out of the key.
    OPENSSL_cleanse(seed, sizeof seed);
    return die(errno == EEXIST ? "keygen: %s exists; it is never overwritten" : "keygen: cannot create %s",
               secret);
  }
  std::string text = to_hex(seed, 32) + "\n";
  OPENSSL_cleanse(seed, sizeof seed);
  // A single write is issued; a short write counts as failure.
  ok = write(fd, text.data(), text.size()) == (ssize_t)text.size() && fsync(fd) == 0;
  if (close(fd) != 0) ok = 0;
  OPENSSL_cleanse(&text[0], text.size());
  if (!ok) {
    unlink(secret);
    return die("keygen: cannot write %s", secret);
  }
  // The public key is printed only once the secret is safely on disk.
  printf("%s\n", to_hex(pub, 32).c_str());
  return 0;
}

// Loads the 32-byte seed from a secret key file.
static EVP_PKEY *load_secret(const char *path) {
  std::string text;
  if (!read_all(path, &text, 4096)) {
    die("cannot read the secret key %s", path);
    return nullptr;
  }
  struct stat st;
  // Group or other permission bits only trigger a warning; the key is still used.
  if (stat(path, &st) == 0 && (st.st_mode & 077))
    fprintf(stderr, "virelda-release: warning: %s is readable by others (chmod 600 it)\n", path);
  unsigned char seed[32];
  size_t n = text.size();
  while (n > 0 && isspace((unsigned char)text[n - 1])) n--;
  EVP_PKEY *key = nullptr;
  if (n == 64 && upd_hex_decode(text.data(), seed, 32))
    key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, 32);
  OPENSSL_cleanse(seed, sizeof seed);
  OPENSSL_cleanse(&text[0], text.size());
  // The message is printed here; callers only return 1 on null.
  if (!key) die("%s is not a secret key (64 hex digits)", path);
  return key;
}

// Ed25519 signs the whole message in one call with no separate digest, giving a 64-byte signature.
// Returns 0 if the context cannot be made, signing fails, or the length differs from 64.
static int sign(EVP_PKEY *key, const std::string &msg, unsigned char sig[64]) {
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  size_t len = 64;
  int ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
           EVP_DigestSign(ctx, sig, &len, (const unsigned char *)msg.data(), msg.size()) == 1 && len == 64;
  EVP_MD_CTX_free(ctx);
  return ok;
}

// ------------------------------------------------------------------ manifest text

struct RelFile {
  // For game files, a name relative to the version folder; for a launcher entry, a name relative
  // to the release folder.
  std::string path;
  long long size = 0;
  // SHA-512 as hex text, compared by plain string equality with what sha512_file produces.
  std::string sha;
};

// A top-level manifest member whose value is kept verbatim, so publish can write back members it
// does not interpret byte for byte.
struct Member {
  std::string key;
  std::string raw;  // the value's text as it stands in the manifest
};

// Uses isspace, which accepts a few more characters than JSON's whitespace.
static void ws(JsonCursor *c) {
  while (c->p < c->end && isspace((unsigned char)*c->p)) c->p++;
}

static int expect(JsonCursor *c, char ch) {
  ws(c);
  // The comma expression clears the cursor's ok flag and returns 0.
  if (c->p >= c->end || *c->p != ch) return c->ok = false, 0;
  c->p++;
  return 1;
}

// Splits a manifest object into its members with their raw values.
static int split_members(const std::string &text, std::vector<Member> *out) {
  // Only the top level is split: each value is passed over with jskip, and its text from the first
  // non-space character to the cursor becomes raw. Members are appended in order, duplicates
  // included. `{}` gives no members and returns 1.
  JsonCursor c = {text.data(), text.data() + text.size(), true};
  if (!expect(&c, '{')) return 0;
  ws(&c);
  if (c.p < c.end && *c.p == '}') return 1;
  for (;;) {
    char key[256];
    if (!jstr(&c, key, sizeof key) || !expect(&c, ':')) return 0;
    ws(&c);
    const char *start = c.p;
    jskip(&c);
    if (!c.ok) return 0;
    out->push_back({key, std::string(start, (size_t)(c.p - start))});
    ws(&c);
    if (c.p < c.end && *c.p == ',') {
      c.p++;
      continue;
    }
    // Success needs a closing '}' at this point; nothing after it is examined.
    return c.p < c.end && *c.p == '}';
  }
}

// Reads a file object or an array of them from a raw value.
static int read_file_obj(JsonCursor *c, RelFile *f) {
  // u is zeroed so that a missing path or sha512 comes out empty and a missing size as 0. "size"
  // is parsed here, and every other key goes to file_member.
  UpdFile u;
  memset(&u, 0, sizeof u);
  long long size = 0;
  if (!expect(c, '{')) return 0;
  ws(c);
  if (c->p < c->end && *c->p == '}') {
    c->p++;
  } else {
    for (;;) {
      char key[64];
      if (!jstr(c, key, sizeof key) || !expect(c, ':')) return 0;
      ws(c);
      if (strcmp(key, "size") == 0) {
        char *e;
        // strtoll skips leading spaces and takes a sign. For "12.5" it stops at '.', the next
        // check finds neither ',' nor '}', and the object is rejected.
        size = strtoll(c->p, &e, 10);
        if (e == c->p) return 0;
        c->p = e;
      } else {
        const char *before = c->p;
        file_member(c, key, &u);
        // An unchanged cursor means file_member did not take the key, so its value is skipped.
        if (c->p == before) jskip(c);
      }
      if (!c->ok) return 0;
      ws(c);
      if (c->p < c->end && *c->p == ',') {
        c->p++;
        continue;
      }
      if (!expect(c, '}')) return 0;
      break;
    }
  }
  f->path = u.path;
  f->size = size;
  f->sha = u.sha512;
  return 1;
}

// Appends each file object of a JSON array to out; `[]` is accepted and adds nothing. Nothing
// after the closing ']' is examined.
static int read_file_list(const std::string &raw, std::vector<RelFile> *out) {
  JsonCursor c = {raw.data(), raw.data() + raw.size(), true};
  if (!expect(&c, '[')) return 0;
  ws(&c);
  if (c.p < c.end && *c.p == ']') return 1;
  for (;;) {
    RelFile f;
    if (!read_file_obj(&c, &f)) return 0;
    out->push_back(f);
    ws(&c);
    if (c.p < c.end && *c.p == ',') {
      c.p++;
      continue;
    }
    return expect(&c, ']');
  }
}

// JSON string for the launcher's reader: it knows only \" \\ and \n, so
// other control characters become spaces.
static std::string jquote(const std::string &s) {
  // Bytes of 128 and above pass through unchanged, so UTF-8 text survives. For example, "a\tb"
  // becomes "a b".
  std::string o = "\"";
  for (unsigned char ch : s) {
    if (ch == '"' || ch == '\\') {
      o += '\\';
      o += (char)ch;
    } else if (ch == '\n') {
      o += "\\n";
    } else if (ch < 32 || ch == 127) {
      o += ' ';
    } else {
      o += (char)ch;
    }
  }
  return o + "\"";
}

// One file entry on one line, with the size in decimal.
static std::string file_json(const RelFile &f) {
  return "{\"path\": " + jquote(f.path) + ", \"size\": " + std::to_string(f.size) + ", \"sha512\": " +
         jquote(f.sha) + "}";
}

// Each entry goes on its own line, indented four spaces, with the closing bracket indented two. An
// empty list is written as "[]".
static std::string files_json(const std::vector<RelFile> &v) {
  std::string o = "[";
  for (size_t i = 0; i < v.size(); i++) o += std::string(i ? ",\n    " : "\n    ") + file_json(v[i]);
  return o + (v.empty() ? "]" : "\n  ]");
}

// ------------------------------------------------------------------ publish

struct Platform {
  const char *name;
  const char *files_key;
  const char *launcher_key;
};
// The windows launcher entry has the unsuffixed key. Which entry is "the other platform" is
// decided by comparing against the first element.
static const Platform PLATFORMS[] = {{"linux", "linux", "launcher_linux"}, {"windows", "windows", "launcher"}};

// Printable ASCII without '"' or '\\', so jquote leaves the text unchanged. An empty string
// passes; the caller checks for that.
static int valid_text(const std::string &s) {
  for (unsigned char ch : s)
    if (ch < 32 || ch > 126 || ch == '"' || ch == '\\') return 0;
  return 1;
}

// The order is: read options, check them, load the key, make the folders, read the old manifest,
// carry the other platform's files over, check names and collisions, copy, write the launcher,
// build and sign the manifest, verify it with the launcher's code, then write it. Every check that
// can refuse comes before the manifest is touched, so a failed run leaves the served manifest as
// it was.
static int cmd_publish(int argc, char **argv) {
  const char *secret = nullptr, *version = nullptr, *out = nullptr, *platform = "linux";
  const char *server = nullptr, *notes_file = nullptr, *launcher = nullptr;
  std::vector<std::string> games;
  for (int i = 0; i < argc; i++) {
    const char *a = argv[i];
    const char **slot = nullptr;
    if (strcmp(a, "--secret") == 0) slot = &secret;
    else if (strcmp(a, "--version") == 0) slot = &version;
    else if (strcmp(a, "--out") == 0) slot = &out;
    else if (strcmp(a, "--platform") == 0) slot = &platform;
    else if (strcmp(a, "--server") == 0) slot = &server;
    else if (strcmp(a, "--notes") == 0) slot = &notes_file;
    else if (strcmp(a, "--launcher") == 0) slot = &launcher;
    // An option given as the last argument is an error. An option's value is taken as is, so
    // "--notes --x" reads the file "--x".
    if (slot) {
      if (i + 1 >= argc) return die("publish: %s needs a value", a);
      *slot = argv[++i];
    } else if (a[0] == '-' && a[1] == '-') {
      return die("publish: unknown option %s (see --help)", a);
    } else {
      // Any word not starting with "--", including "-v", is taken as a game file.
      games.push_back(a);
    }
  }
  if (!secret || !version || !out) return die("publish: --secret, --version and --out are required");
  if (games.empty()) return die("publish: no game files given");
  // Launchers read at most this many files per platform and would install
  // a version without the rest.
  if (games.size() > UPD_MAX_FILES) return die("publish: more than 32 game files (a launcher reads 32)");
  // The length test keeps the version within the buffer the launcher's reader gives it.
  if (!upd_version_ok(version) || strlen(version) >= UPD_VERSION_CAP)
    return die("publish: \"%s\" cannot be a version (1-31 printable characters, not . or .., no / \\ :)",
               version);
  const Platform *plat = nullptr;
  for (const Platform &p : PLATFORMS)
    if (strcmp(p.name, platform) == 0) plat = &p;
  if (!plat) return die("publish: unknown platform %s (linux or windows)", platform);
  const Platform *other = plat == &PLATFORMS[0] ? &PLATFORMS[1] : &PLATFORMS[0];

  std::string host;
  long port = 0;
  if (server) {
    // The last colon splits the value, so "::1:8080" gives host "::1" and port 8080. "host:"
    // parses port 0 with e at the end and is refused. e is read only when a colon was found,
    // because !colon is tested first.
    const char *colon = strrchr(server, ':');
    char *e = nullptr;
    if (colon) port = strtol(colon + 1, &e, 10);
    host = colon ? std::string(server, (size_t)(colon - server)) : "";
    if (!colon || host.empty() || host.size() >= UPD_HOST_CAP || !valid_text(host) || *e || port < 1 ||
        port > 65535)
      return die("publish: --server wants HOST:PORT with a port of 1-65535, not %s", server);
  }

  std::vector<std::string> notes;
  if (notes_file) {
    std::string text;
    if (!read_all(notes_file, &text, 1 << 20)) return die("publish: cannot read %s", notes_file);
    // Notes are split at '\n'; a '\r' before the break is dropped, blank lines are skipped, and a
    // last line without a break still counts. "a\r\n\nb" gives the notes "a" and "b".
    size_t start = 0;
    while (start < text.size()) {
      size_t nl = text.find('\n', start);
      if (nl == std::string::npos) nl = text.size();
      std::string line = text.substr(start, nl - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) notes.push_back(line);
      start = nl + 1;
    }
    if (notes.size() > UPD_MAX_NOTES) return die("publish: more than 40 notes in %s", notes_file);
    for (const std::string &n : notes)
      if (n.size() >= UPD_NOTE_CAP) return die("publish: a note in %s is longer than 399 bytes", notes_file);
  }

  // The key is loaded only after every argument check. From here on, each exit frees it.
  EVP_PKEY *key = load_secret(secret);
  if (!key) return 1;

  std::string dir = out;
  std::string vdir = dir + "/" + version;
  // The result is ignored: an existing DIR is fine, and a real failure shows up when vdir cannot
  // be made.
  mkdir(dir.c_str(), 0755);
  // EEXIST is accepted, so publishing the same version again overwrites its files in place.
  if (mkdir(vdir.c_str(), 0755) != 0 && errno != EEXIST) {
    EVP_PKEY_free(key);
    return die("publish: cannot create %s", vdir.c_str());
  }

  // What an existing manifest already holds.
  std::vector<Member> old;
  std::string old_text, old_version;
  // A manifest that cannot be read is treated as absent: old stays empty and nothing is carried
  // over.
  if (read_all(dir + "/manifest.json", &old_text, 64u << 20)) {
    if (!split_members(old_text, &old)) {
      EVP_PKEY_free(key);
      return die("publish: %s/manifest.json is broken; move it away first", out);
    }
    for (const Member &m : old)
      if (m.key == "version") {
        JsonCursor c = {m.raw.data(), m.raw.data() + m.raw.size(), true};
        char v[UPD_VERSION_CAP];
        if (jstr(&c, v, sizeof v)) old_version = v;
      }
  }
  std::vector<RelFile> other_files;
  bool have_other = false;
  for (const Member &m : old)
    if (m.key == other->files_key) {
      have_other = true;
      if (!read_file_list(m.raw, &other_files)) {
        EVP_PKEY_free(key);
        return die("publish: the %s list of the existing manifest is broken", other->files_key);
      }
    }
  int rc = 0;
  // The other platform's files move along to the new version's folder.
  if (have_other && old_version != version) {
    for (const RelFile &f : other_files) {
      if (!upd_path_ok(f.path.c_str())) continue;
      std::string src = dir + "/" + old_version + "/" + f.path, dst = vdir + "/" + f.path;
      char hex[129];
      if (copy_file(src, dst) < 0 || !sha512_file(dst.c_str(), hex) || f.sha != hex) {
        EVP_PKEY_free(key);
        return die("publish: cannot carry %s over to the new version", src.c_str());
      }
    }
  }

  // The game files, flat by base name.
  std::vector<RelFile> files;
  for (const std::string &g : games) {
    RelFile f;
    f.path = base_name(g);
    // A launcher downloads "x" through "x.part": a file of that name would
    // be overwritten by its neighbour's download.
    size_t n = f.path.size();
    // The suffix test rejects names such as "data.pak.part".
    if (!upd_path_ok(f.path.c_str()) || n >= UPD_PATH_CAP || (n >= 5 && f.path.compare(n - 5, 5, ".part") == 0)) {
      rc = die("publish: %s cannot be a release file name", f.path.c_str());
      break;
    }
    bool dup = false;
    // Two inputs from different folders with the same base name, such as a/x.pak and b/x.pak,
    // would overwrite each other in the flat folder.
    for (const RelFile &e : files) dup = dup || e.path == f.path;
    if (dup) {
      rc = die("publish: two game files are named %s", f.path.c_str());
      break;
    }
    files.push_back(f);
  }
  // Both platforms share the version folder: a name may be shared only by
  // identical files. Checked before anything is copied.
  for (size_t i = 0; !rc && i < files.size(); i++) {
    char hex[129];
    if (!sha512_file(games[i].c_str(), hex)) {
      rc = die("publish: cannot read %s", games[i].c_str());
      break;
    }
    // A shared name with the same hash is allowed: one copy serves both platforms.
    for (const RelFile &o : other_files)
      if (o.path == files[i].path && o.sha != hex)
        rc = die("publish: %s differs from the other platform's file of that name in the same folder",
                 files[i].path.c_str());
  }
  for (size_t i = 0; !rc && i < files.size(); i++) {
    RelFile &f = files[i];
    std::string dst = vdir + "/" + f.path;
    // The hash is taken from the copy in vdir rather than the source, so the manifest describes
    // exactly what is published.
    f.size = copy_file(games[i], dst);
    char hex[129];
    if (f.size < 0 || !sha512_file(dst.c_str(), hex)) {
      rc = die("publish: cannot copy %s", games[i].c_str());
      break;
    }
    f.sha = hex;
    // The manifest still records the full size.
    if (f.size > INT32_MAX)
      fprintf(stderr, "virelda-release: warning: %s is over 2 GiB; launchers weigh it as 2 GiB\n",
              f.path.c_str());
  }

  RelFile lf;
  bool have_launcher = false;
  if (!rc && launcher) {
    lf.path = base_name(launcher);
    // The launcher sits in DIR beside manifest.json, manifest.sig and the version folders. A
    // launcher named like the version, for example "1.2" next to the folder 1.2, would clash with
    // vdir.
    if (!upd_path_ok(lf.path.c_str()) || lf.path.size() >= UPD_PATH_CAP || lf.path == "manifest.json" ||
        lf.path == "manifest.sig" || lf.path == version) {
      rc = die("publish: %s cannot be the launcher's file name", lf.path.c_str());
    } else {
      // The other platform's launcher also lives in DIR, so the same name would overwrite it. An
      // entry that cannot be read is not compared.
      for (const Member &m : old)
        if (m.key == other->launcher_key) {
          RelFile o;
          JsonCursor c = {m.raw.data(), m.raw.data() + m.raw.size(), true};
          if (read_file_obj(&c, &o) && o.path == lf.path)
            rc = die("publish: the other platform's launcher is also named %s", lf.path.c_str());
        }
    }
    if (!rc) {
      std::string dst = dir + "/" + lf.path;
      lf.size = copy_file(launcher, dst);
      char hex[129];
      if (lf.size < 0 || !sha512_file(dst.c_str(), hex)) rc = die("publish: cannot copy %s", launcher);
      else lf.sha = hex;
      // have_launcher becomes true only after a successful copy. It decides both whether the new
      // entry is written and whether the old one is dropped.
      have_launcher = !rc;
    }
  }
  if (rc) {
    EVP_PKEY_free(key);
    return rc;
  }

  // The manifest: our members first, then what the old one held that we keep.
  char date[32];
  // The date is the UTC calendar day in year-month-day form.
  time_t now = time(nullptr);
  struct tm tmv;
  gmtime_r(&now, &tmv);
  strftime(date, sizeof date, "%Y-%m-%d", &tmv);
  // Members are written as version, date, server, this platform's files, this platform's launcher,
  // then notes. Notes is always present, so each kept member can be appended after ",\n  ".
  std::string j = "{\n";
  j += "  \"version\": " + jquote(version) + ",\n";
  j += "  \"date\": " + jquote(date) + ",\n";
  if (server) j += "  \"server\": {\"host\": " + jquote(host) + ", \"port\": " + std::to_string(port) + "},\n";
  j += std::string("  \"") + plat->files_key + "\": " + files_json(files) + ",\n";
  if (have_launcher) j += std::string("  \"") + plat->launcher_key + "\": " + file_json(lf) + ",\n";
  j += "  \"notes\": [";
  for (size_t i = 0; i < notes.size(); i++) j += std::string(i ? ",\n    " : "\n    ") + jquote(notes[i]);
  j += notes.empty() ? "]" : "\n  ]";
  // Old members that the new manifest replaces are dropped. The server is kept when no --server is
  // given, a launcher entry is kept when no --launcher is given, and the other platform's list is
  // kept unchanged; its files now sit in the new folder.
  for (const Member &m : old) {
    bool ours = m.key == "version" || m.key == "date" || m.key == "notes" || m.key == plat->files_key ||
                (m.key == "server" && server) || (m.key == plat->launcher_key && have_launcher);
    // The key is re-quoted, and the raw value is spliced back with its own inner whitespace.
    if (!ours) j += ",\n  " + jquote(m.key) + ": " + m.raw;
  }
  j += "\n}\n";

  unsigned char sig[64];
  // The signature covers exactly the bytes of j, so j must be written unchanged.
  if (!sign(key, j, sig)) {
    EVP_PKEY_free(key);
    return die("publish: cannot sign the manifest");
  }
  unsigned char pub[32];
  size_t pl = 32;
  // The public key is derived from the secret so the new signature can be checked by the
  // launcher's own verifier below. The return value is not checked.
  EVP_PKEY_get_raw_public_key(key, pub, &pl);
  EVP_PKEY_free(key);
  std::string sig_text = to_hex(sig, 64) + "\n";
  // Never publish what the launcher would refuse.
  if (!upd_manifest_verify(j.data(), j.size(), sig_text.data(), sig_text.size(), to_hex(pub, 32).c_str()))
    return die("publish: the signature does not verify");
  std::vector<Member> check;
  // This checks that a later publish can split the manifest written now.
  if (!split_members(j, &check)) return die("publish: the manifest written is not readable");
  // Files first, then the manifest, then its signature: a launcher never
  // sees a manifest naming files that are not there yet.
  if (!fsync_dir(vdir) || !write_atomic(dir + "/manifest.json", j) ||
      !write_atomic(dir + "/manifest.sig", sig_text) || !fsync_dir(dir))
    return die("publish: cannot write the manifest into %s", out);
  // The count covers only the files given on this run, not the files carried over.
  printf("published %s for %s: %zu file(s)%s into %s\n", version, plat->name, files.size(),
         have_launcher ? " and the launcher" : "", out);
  return 0;
}

// ------------------------------------------------------------------ verify

static int check_file(const std::string &dir, const RelFile &f, const char *what) {
  // Returns 1 only when the path is acceptable and the file exists, can be read, and has the
  // listed SHA-512 and size. A wrong hash and a wrong size are both reported. stat follows
  // symlinks.
  if (!upd_path_ok(f.path.c_str())) {
    printf("FAIL %s: \"%s\" is not an acceptable path\n", what, f.path.c_str());
    return 0;
  }
  std::string p = dir + "/" + f.path;
  struct stat st;
  if (stat(p.c_str(), &st) != 0) {
    printf("FAIL %s: %s is missing\n", what, p.c_str());
    return 0;
  }
  char hex[129];
  if (!sha512_file(p.c_str(), hex)) {
    printf("FAIL %s: cannot read %s\n", what, p.c_str());
    return 0;
  }
  int ok = 1;
  if (f.sha != hex) {
    printf("FAIL %s: %s has the wrong SHA-512\n", what, p.c_str());
    ok = 0;
  }
  if ((long long)st.st_size != f.size) {
    printf("FAIL %s: %s has %lld bytes, the manifest says %lld\n", what, p.c_str(), (long long)st.st_size,
           f.size);
    ok = 0;
  }
  return ok;
}

// At most one positional argument, DIR, is accepted; a second one, any other option, or a
// "--public" with no value is an error.
static int cmd_verify(int argc, char **argv) {
  const char *pub = nullptr, *dirp = nullptr;
  for (int i = 0; i < argc; i++) {
    if (strcmp(argv[i], "--public") == 0 && i + 1 < argc) pub = argv[++i];
    else if (argv[i][0] != '-' && !dirp) dirp = argv[i];
    else return die("verify: unexpected argument %s (see --help)", argv[i]);
  }
  if (!pub || !dirp) return die("verify: --public HEX and DIR are required");
  unsigned char pk[32];
  // The key's form is checked before any file is read, so a malformed key gets its own message.
  if (strlen(pub) != 64 || !upd_hex_decode(pub, pk, 32)) return die("verify: the public key is not 64 hex digits");
  std::string dir = dirp, text, sig;
  if (!read_all(dir + "/manifest.json", &text, 64u << 20)) return die("verify: cannot read %s/manifest.json", dirp);
  if (!read_all(dir + "/manifest.sig", &sig, 4096)) return die("verify: cannot read %s/manifest.sig", dirp);
  // The signature is checked before anything in the manifest is parsed.
  if (!upd_manifest_verify(text.data(), text.size(), sig.data(), sig.size(), pub)) {
    printf("FAIL signature: manifest.sig does not verify manifest.json with this key\n");
    return 1;
  }
  printf("ok   signature\n");
  std::vector<Member> members;
  // Only whether the launcher's parser accepts the text matters; the parsed result is discarded.
  UpdManifest *m = (UpdManifest *)calloc(1, sizeof(UpdManifest));
  int reader = m && upd_manifest_parse(text.data(), text.size(), m);
  free(m);
  if (!reader || !split_members(text, &members)) {
    printf("FAIL manifest: the launcher's reader rejects it\n");
    return 1;
  }
  std::string version;
  // The version names the folder in which the game files of every platform are looked for.
  for (const Member &mb : members)
    if (mb.key == "version") {
      JsonCursor c = {mb.raw.data(), mb.raw.data() + mb.raw.size(), true};
      char v[UPD_VERSION_CAP];
      if (jstr(&c, v, sizeof v)) version = v;
    }
  int ok = 1, count = 0;
  // Walking the raw members checks every list and launcher entry as it stands, including duplicate
  // keys. Each member is compared with both platforms' keys.
  for (const Member &mb : members) {
    for (const Platform &p : PLATFORMS) {
      if (mb.key == p.files_key) {
        std::vector<RelFile> files;
        if (!read_file_list(mb.raw, &files)) {
          printf("FAIL %s: the file list is broken\n", p.files_key);
          ok = 0;
          // continue moves on to the next platform for the same member.
          continue;
        }
        for (const RelFile &f : files) {
          std::string what = std::string(p.files_key) + " " + f.path;
          if (check_file(dir + "/" + version, f, what.c_str())) count++;
          else ok = 0;
        }
      } else if (mb.key == p.launcher_key) {
        RelFile f;
        JsonCursor c = {mb.raw.data(), mb.raw.data() + mb.raw.size(), true};
        if (!read_file_obj(&c, &f)) {
          printf("FAIL %s: the entry is broken\n", p.launcher_key);
          ok = 0;
        } else if (check_file(dir, f, p.launcher_key)) {
          count++;
        } else {
          ok = 0;
        }
      }
    }
  }
  // count includes only files that passed. "ok  " is padded to the width of "FAIL" so the lines
  // align.
  printf("%s version %s: %d file(s) checked\n", ok ? "ok  " : "FAIL", version.c_str(), count);
  return ok ? 0 : 1;
}

int main(int argc, char **argv) {
  // With no command, the usage goes to stderr with status 2. When help is asked for, it goes to
  // stdout with status 0.
  if (argc < 2 || strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "help") == 0) {
    fputs(USAGE, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  // "--help" anywhere after the command prints the usage before the command runs, so no key is
  // made and nothing is published.
  for (int i = 2; i < argc; i++)
    if (strcmp(argv[i], "--help") == 0) {
      fputs(USAGE, stdout);
      return 0;
    }
  if (strcmp(argv[1], "keygen") == 0) return cmd_keygen(argc - 2, argv + 2);
  if (strcmp(argv[1], "publish") == 0) return cmd_publish(argc - 2, argv + 2);
  if (strcmp(argv[1], "verify") == 0) return cmd_verify(argc - 2, argv + 2);
  // An unknown command prints the usage after the message and exits 2, the same status as no
  // command.
  fprintf(stderr, "virelda-release: unknown command %s\n\n%s", argv[1], USAGE);
  return 2;
}
