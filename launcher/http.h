// Minimal blocking HTTP(S) GET client for the update worker: one call fetches
// a small document into memory, the other streams a file to disk. Failures
// come back as short lowercase texts (no trailing period) that the worker
// puts into its own sentences, so their wording is what the user sees.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Largest body http_get accepts (the manifest); a signature needs far less.
#define HTTP_GET_MAX (1u << 20)
#define HTTP_SIG_MAX 4096u

// Called after every chunk written: bytes received so far and the announced
// length (0 when the server sent none).
typedef void (*HttpProgress)(void *ctx, uint64_t received, uint64_t content_length);

// Growable byte buffer behind http_get.
struct MemBuf {
  char *data;  // heap, null until the first byte
  size_t len;  // bytes stored
  size_t cap;  // bytes allocated
};

// Initialises the transfer library once. Safe to call from any thread and
// any number of times; the first request calls it too, but main should call
// it before starting threads.
void http_init(void);

// Fetches the whole body (at most HTTP_GET_MAX bytes) into a NUL-terminated
// heap buffer the caller frees with free(); *out_len (when not null) gets the
// length without the terminator. Null on failure with the reason in err.
char *http_get(const char *url, size_t *out_len, char *err, size_t err_size);

// The same with an explicit size limit (e.g. HTTP_SIG_MAX for a signature).
char *http_get_limit(const char *url, size_t limit, size_t *out_len, char *err, size_t err_size);

// Streams the body of a 200 response into the file at path (created or
// truncated; nothing is created for any other status), flushed to disk on
// success. progress may be null. On failure the partial file is removed and
// the reason is in err.
bool http_download(const char *url, const char *path, HttpProgress progress, void *ctx,
                   char *err, size_t err_size);
