// libFuzzer entry over the manifest reader and the other readers of text
// that arrives from the release server. Besides the sanitizers it checks what
// callers rely on: a rejected manifest leaves no field behind, an accepted
// one holds only usable names, counts within capacity and terminated texts.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "launcher/manifest.h"

namespace {

void must(bool cond) {
  if (!cond) abort();
}

bool terminated(const char *s, size_t cap) { return memchr(s, 0, cap) != nullptr; }

bool all_zero(const void *p, size_t n) {
  const unsigned char *b = (const unsigned char *)p;
  for (size_t i = 0; i < n; i++)
    if (b[i]) return false;
  return true;
}

void check_file(const UpdFile *f) {
  must(terminated(f->path, sizeof f->path));
  must(terminated(f->sha512, sizeof f->sha512));
  must(upd_path_ok(f->path));
}

void fuzz_manifest(const uint8_t *data, size_t size) {
  static UpdManifest m;
  memset(&m, 0xa5, sizeof m);
  int ok = upd_manifest_parse((const char *)data, size, &m);
  if (!ok) {
    must(all_zero(&m, sizeof m));
    return;
  }
  must(terminated(m.version, sizeof m.version));
  must(terminated(m.min_version, sizeof m.min_version));
  must(terminated(m.date, sizeof m.date));
  must(terminated(m.server_host, sizeof m.server_host));
  must(upd_version_ok(m.version));
  must(m.server_port >= 0 && m.server_port <= 65535);
  must(m.notes_count >= 0 && m.notes_count <= UPD_MAX_NOTES);
  for (int i = 0; i < m.notes_count; i++) must(terminated(m.notes[i], UPD_NOTE_CAP));
  must(m.files_count >= 0 && m.files_count <= UPD_MAX_FILES);
  for (int i = 0; i < m.files_count; i++) check_file(&m.files[i]);
  if (m.has_launcher) check_file(&m.launcher);
  else must(all_zero(&m.launcher, sizeof m.launcher));

  // Every accepted name builds a URL, or reports that it does not fit.
  char url[1024];
  for (int i = 0; i < m.files_count; i++) {
    if (upd_file_url(url, sizeof url, "https://h.example/releases/", m.version, m.files[i].path))
      must(strlen(url) < sizeof url);
    else
      must(url[0] == 0);
  }
  // A version always equals itself.
  must(upd_version_cmp(m.version, m.version) == 0);
}

// The raw cursor functions on their own: they must stop inside the text.
void fuzz_cursor(const uint8_t *data, size_t size) {
  const char *text = (const char *)data;
  JsonCursor c = {text, text + size, true};
  jskip(&c);
  must(c.p >= text && c.p <= text + size);
  char buf[16];
  JsonCursor s = {text, text + size, true};
  bool got = jstr(&s, buf, sizeof buf);
  must(s.p >= text && s.p <= text + size);
  must(terminated(buf, sizeof buf));
  must(got == s.ok);
}

// Versions come from the manifest and from the marker file as C texts.
void fuzz_versions(const uint8_t *data, size_t size) {
  static char a[64], b[64];
  size_t half = size / 2;
  size_t na = half < sizeof a - 1 ? half : sizeof a - 1;
  size_t nb = size - half < sizeof b - 1 ? size - half : sizeof b - 1;
  memcpy(a, data, na);
  a[na] = 0;
  memcpy(b, data + half, nb);
  b[nb] = 0;
  int ab = upd_version_cmp(a, b), ba = upd_version_cmp(b, a);
  must(ab >= -1 && ab <= 1);
  must(ab == -ba);
  must(upd_version_cmp(a, a) == 0);
  upd_version_ok(a);
  upd_path_ok(a);
}

void fuzz_signature(const uint8_t *data, size_t size) {
  unsigned char sig[64];
  if (upd_sig_parse((const char *)data, size, sig)) must(size >= 128);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The text is copied so reads past its end are caught at once.
  uint8_t *copy = (uint8_t *)malloc(size ? size : 1);
  if (!copy) return 0;
  memcpy(copy, data, size);
  fuzz_manifest(copy, size);
  fuzz_cursor(copy, size);
  fuzz_versions(copy, size);
  fuzz_signature(copy, size);
  free(copy);
  return 0;
}
