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

// The same again; *too_large (when not null) tells whether the failure was a
// reply beyond the limit, which the caller reports apart from network faults.
char *http_get_doc(const char *url, size_t limit, size_t *out_len, bool *too_large, char *err,
                   size_t err_size);

// Streams the body of a 200 response into the file at path (created or
// truncated; nothing is created for any other status), flushed to disk on
// success. progress may be null. On failure the partial file is removed and
// the reason is in err.
bool http_download(const char *url, const char *path, HttpProgress progress, void *ctx,
                   char *err, size_t err_size);

// ------------------------------------------------------------ batches
//
// Several file downloads at once on one thread (up to HTTP_BATCH_MAX). The
// caller starts transfers with http_batch_add and collects them one by one
// from http_batch_next as they end. A failed transfer keeps its file, so the
// caller can ask for the rest of it later.

#define HTTP_BATCH_MAX 4

enum {
  HTTP_RUNNING = 0,
  HTTP_DONE = 1,    // the whole body is in the file
  HTTP_BROKEN = 2,  // the connection failed or broke off: another try may work
  HTTP_FAILED = 3,  // refused (status, address, disk): another try fails the same way
};

// Told about every chunk as it is written to the file; (ctx, null, 0) when
// the file starts over from empty.
typedef void (*HttpData)(void *ctx, const void *data, size_t n);

// One file transfer of a batch. The caller sets url, path, offset, on_data
// and ctx; the batch sets the rest.
struct HttpFile {
  const char *url;
  const char *path;
  // Bytes at the start of the file to keep; the rest is asked for with a
  // Range request. A server that sends the whole file instead starts the
  // file over.
  uint64_t offset;
  HttpData on_data;  // may be null
  void *ctx;

  int result;       // HTTP_RUNNING .. HTTP_FAILED
  bool restart;     // the server refused the range: the next try starts from empty
  uint64_t size;    // bytes in the file
  uint64_t length;  // the file's whole length when the server said, else 0
  char err[160];

  // The batch's own.
  void *curl;
  int fd;
  int fault;
  int64_t range_start;  // of the last response's Content-Range, -1 when none
  int64_t range_total;  // its total length, -1 when none or "*"
  uint64_t written_back;
};

struct HttpBatch {
  void *multi;
  HttpFile *files[HTTP_BATCH_MAX];
  int count;
};

// Sets up an empty batch; false when the transfer library cannot start.
bool http_batch_begin(HttpBatch *b);
// Starts f. False (f->result and f->err set) when the batch is full or the
// transfer cannot be started; f is then not part of the batch.
bool http_batch_add(HttpBatch *b, HttpFile *f);
// Runs the transfers until one ends and returns it with result, size and err
// set and its file closed; null when none is running.
HttpFile *http_batch_next(HttpBatch *b);
// Ends every transfer still running (their files stay as they are) and
// releases the batch.
void http_batch_end(HttpBatch *b);
