// The signed release manifest: reading "manifest.json" into a flat record,
// parsing and checking the Ed25519 signature of "manifest.sig", version
// comparison, SHA-512 file digests, and the rules for names that come from a
// manifest (versions become folder names, paths become file names and URLs).
#pragma once
#include <stddef.h>
#include <stdint.h>

#define UPD_MAX_FILES 32
#define UPD_MAX_NOTES 40
#define UPD_NOTE_CAP 400
#define UPD_VERSION_CAP 32
#define UPD_HOST_CAP 128
#define UPD_PATH_CAP 128
#define UPD_SHA_CAP 129  // 128 hex digits and NUL

// Manifest keys of this build's platform: its game files and its own
// launcher entry. Entries of other platforms are skipped.
#ifdef _WIN32
#define UPD_PLATFORM_KEY "windows"
#define UPD_LAUNCHER_KEY "launcher"
#else
#define UPD_PLATFORM_KEY "linux"
#define UPD_LAUNCHER_KEY "launcher_linux"
#endif

// The worker's message when the manifest lists no files under UPD_PLATFORM_KEY.
#define UPD_MSG_NO_FILES "No game files for this system in the release"

// One release file (264 bytes).
struct UpdFile {
  char path[UPD_PATH_CAP];
  int32_t size;               // weight in the progress bar only; clamped to int32
  char sha512[UPD_SHA_CAP];   // 128 lowercase hex digits
};

// The manifest part of the status record; cleared before every parse and
// left cleared when the parse fails.
struct UpdManifest {
  char version[UPD_VERSION_CAP];
  char min_version[UPD_VERSION_CAP];  // recorded only
  char date[UPD_VERSION_CAP];         // recorded only
  char notes[UPD_MAX_NOTES][UPD_NOTE_CAP];
  int notes_count;
  char server_host[UPD_HOST_CAP];
  int server_port;                    // 1-65535, or 0 when none
  UpdFile files[UPD_MAX_FILES];       // this platform's game files
  int files_count;
  UpdFile launcher;                   // this platform's launcher executable
  bool has_launcher;
};

// Position in the manifest text; ok is cleared by any error and stays
// cleared. The text ends at end or at the first NUL, whichever comes first.
struct JsonCursor {
  const char *p;
  const char *end;
  bool ok;
};

// Reads one JSON string into buf (at most cap-1 bytes and NUL).
bool jstr(JsonCursor *c, char *buf, size_t cap);
// Skips one JSON value of any type.
void jskip(JsonCursor *c);
// Reads the value of member key of a file object into f; other keys read
// nothing (the caller skips their value).
void file_member(JsonCursor *c, const char *key, UpdFile *f);

// A partial download is the file's path with UPD_PART_SUFFIX; the record
// beside it, saying which file it was begun for, adds UPD_RECORD_SUFFIX.
#define UPD_PART_SUFFIX ".part"
#define UPD_RECORD_SUFFIX ".info"

enum {
  UPD_PARSE_BROKEN = 0,  // not a manifest: broken JSON, a wrong type, no usable version
  UPD_PARSE_OK = 1,
  UPD_PARSE_UNSAFE = 2,  // a game file's path fails upd_path_ok
  UPD_PARSE_CLASH = 3,   // two game files would land on one name, on each other's
                         // partial download, or one where the other needs a folder
  UPD_PARSE_TOO_MANY = 4,  // more game files than UPD_MAX_FILES: installing only
                           // the first ones would leave the game incomplete
};

// Reads a manifest of len bytes into m; one of UPD_PARSE_*. Anything but
// UPD_PARSE_OK leaves m all zero; for a refused release the first path that
// refused it goes into name (cut to name_cap; name may be null). A release
// with more game files than UPD_MAX_FILES is refused (UPD_PARSE_TOO_MANY,
// naming the first file beyond), unless an earlier entry already refused it.
// A launcher entry with an unsafe path is ignored.
int upd_manifest_read(const char *text, size_t len, UpdManifest *m, char *name, size_t name_cap);

// upd_manifest_read without the name: 1 for UPD_PARSE_OK, else 0.
int upd_manifest_parse(const char *text, size_t len, UpdManifest *m);

// -1, 0 or 1: versions compared as dot-separated decimal numbers, missing
// numbers count as 0, anything after the numeric part is ignored.
int upd_version_cmp(const char *a, const char *b);

// 1 when v can name a version folder: not empty, not "." or "..", not the
// marker's names "current.txt" and "current.txt.tmp", only printable ASCII,
// and no "/", "\\" or ":".
int upd_version_ok(const char *v);

// 1 when a manifest file path is safe to install: well-formed UTF-8 segments
// separated by "/", none of them empty, "." or ".."; no "\\", no ":" and no
// control characters (so no leading "/" either).
int upd_path_ok(const char *path);

// Percent-encodes text as URL path segments into out (cap bytes); "/" is
// kept, every byte outside A-Z a-z 0-9 - . _ ~ becomes %XX. Returns 0 (out
// empty) when the result does not fit.
int upd_url_segment(const char *text, char *out, size_t cap);

// base + version + "/" + path, each encoded with upd_url_segment; a null or
// empty version gives base + path (the launcher file). Returns 0 (out empty)
// when the result does not fit.
int upd_file_url(char *out, size_t cap, const char *base, const char *version, const char *path);

// Decodes n bytes from 2n hex digits (either case). 0 when a digit is bad.
int upd_hex_decode(const char *hex, unsigned char *out, size_t n);

// Parses a signature file: its first 128 characters must be hex digits; what
// follows is ignored. Returns 1 and fills sig, or 0.
int upd_sig_parse(const char *text, size_t len, unsigned char sig[64]);

// Pure Ed25519 (RFC 8032) check of sig over msg with a 32-byte public key.
int upd_sig_check(const unsigned char *msg, size_t len, const unsigned char sig[64],
                  const unsigned char pub[32]);

// The whole check: signature text parsed, public key given as 64 hex digits,
// manifest bytes verified. 1 only when everything holds.
int upd_manifest_verify(const char *manifest, size_t manifest_len, const char *sig_text,
                        size_t sig_len, const char *pub_hex);

// The release key and base URL built into the launcher (build settings).
const char *upd_builtin_pubkey(void);
const char *upd_builtin_base_url(void);

// Lowercase hex SHA-512 of a file into hex_out (at least 129 bytes), read in
// 64 KiB chunks. 0 when the file cannot be read (hex_out then empty).
int sha512_file(const char *path, char *hex_out);

// Lowercase hex SHA-512 of a buffer into hex_out (at least 129 bytes).
int sha512_hex(const void *data, size_t len, char *hex_out);

// Lowercase hex SHA-512 of what is left to read from fd (read in 64 KiB
// chunks). 0 when reading fails (hex_out then empty).
int sha512_fd(int fd, char *hex_out);

// A SHA-512 fed piece by piece, for bytes as they arrive.
struct UpdDigest {
  void *ctx;  // the library's context, null until upd_digest_begin
};
// Starts (or starts over) an empty digest. 0 when the library fails.
int upd_digest_begin(UpdDigest *d);
void upd_digest_add(UpdDigest *d, const void *data, size_t n);
// Feeds the first n bytes of fd; 0 when they cannot all be read.
int upd_digest_add_fd(UpdDigest *d, int fd, uint64_t n);
// The digest of everything fed, as 129-byte hex text; the digest is then
// empty again. 0 (hex_out empty) when the library fails.
int upd_digest_end(UpdDigest *d, char *hex_out);
void upd_digest_free(UpdDigest *d);
