// Blocking HTTP(S) GET over libcurl. Certificates and host names are always
// verified; no content encoding is asked for, because the release signature
// covers the exact bytes served.
#include "launcher/http.h"

#include <errno.h>
#include <stdarg.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <curl/curl.h>

#define HTTP_USER_AGENT "VireldaLauncher/1.2"

static pthread_once_t g_http_once = PTHREAD_ONCE_INIT;
static int g_http_ready;

static void http_init_once(void) { g_http_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }

void http_init(void) { pthread_once(&g_http_once, http_init_once); }

// Why the write callback refused the body, so the caller can name it.
enum SinkFault {
  SINK_OK = 0,
  SINK_STATUS,   // the response is not a 200: its body is not wanted
  SINK_TOOBIG,   // more than the limit
  SINK_NOMEM,    // the buffer could not grow
  SINK_CREATE,   // the target file could not be created
  SINK_WRITE,    // the target file did not take all bytes
  SINK_RANGE,    // a partial answer that does not start where the file ends
};

// State of one request, shared by both sinks.
struct HttpReq {
  CURL *curl;
  SinkFault fault;
  uint64_t received;
  HttpProgress progress;
  void *ctx;
  // http_get
  MemBuf mem;
  size_t limit;
  // http_download
  const char *path;
  int fd;
};

static void set_err(char *err, size_t err_size, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
static void set_err(char *err, size_t err_size, const char *fmt, ...) {
  if (!err || err_size == 0) return;
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(err, err_size, fmt, ap);
  va_end(ap);
}

static long req_status(HttpReq *r) {
  long code = 0;
  curl_easy_getinfo(r->curl, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

static uint64_t req_length(HttpReq *r) {
  curl_off_t len = -1;
  if (curl_easy_getinfo(r->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len) != CURLE_OK || len < 0)
    return 0;
  return (uint64_t)len;
}

static int mem_sink(HttpReq *r, const char *data, size_t n) {
  MemBuf *b = &r->mem;
  if (n > r->limit - b->len) {
    r->fault = SINK_TOOBIG;
    return 0;
  }
  if (b->len + n + 1 > b->cap) {
    size_t cap = 2 * (b->len + n + 1);
    if (cap > r->limit + 1) cap = r->limit + 1;
    char *p = (char *)realloc(b->data, cap);
    if (!p) {
      r->fault = SINK_NOMEM;
      return 0;
    }
    b->data = p;
    b->cap = cap;
  }
  memcpy(b->data + b->len, data, n);
  b->len += n;
  return 1;
}

static int file_open(HttpReq *r) {
  r->fd = open(r->path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (r->fd < 0) {
    r->fault = SINK_CREATE;
    return 0;
  }
  return 1;
}

static int file_sink(HttpReq *r, const char *data, size_t n) {
  // The file is created only once a 200 response delivers its first byte.
  if (r->fd < 0 && !file_open(r)) return 0;
  while (n > 0) {
    ssize_t w = write(r->fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      r->fault = SINK_WRITE;
      return 0;
    }
    data += w;
    n -= (size_t)w;
  }
  return 1;
}

static size_t on_body(char *data, size_t size, size_t nmemb, void *user) {
  HttpReq *r = (HttpReq *)user;
  size_t n = size * nmemb;
  if (req_status(r) != 200) {
    r->fault = SINK_STATUS;
    return 0;
  }
  int ok = r->path ? file_sink(r, data, n) : mem_sink(r, data, n);
  if (!ok) return 0;
  r->received += n;
  if (r->progress) r->progress(r->ctx, r->received, req_length(r));
  return n;
}

// Only http and https URLs that curl can take apart are requests at all.
static int url_scheme(const char *url, int *https) {
  if (!url) return 0;
  CURLU *u = curl_url();
  if (!u) return 0;
  int ok = 0;
  char *scheme = nullptr;
  char *host = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host[0]) {
    if (strcasecmp(scheme, "https") == 0) {
      *https = 1;
      ok = 1;
    } else if (strcasecmp(scheme, "http") == 0) {
      *https = 0;
      ok = 1;
    }
  }
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(u);
  return ok;
}

// Options every request shares; 0 ("bad url" or "no internet" in err) when
// the request cannot be made.
static int req_setup(CURL **out, const char *url, char *err, size_t err_size) {
  *out = nullptr;
  int https = 0;
  if (!url_scheme(url, &https)) {
    set_err(err, err_size, "bad url");
    return 0;
  }
  http_init();
  CURL *c = g_http_ready ? curl_easy_init() : nullptr;
  if (!c) {
    set_err(err, err_size, "no internet");
    return 0;
  }
  curl_easy_setopt(c, CURLOPT_URL, url);
  curl_easy_setopt(c, CURLOPT_USERAGENT, HTTP_USER_AGENT);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A secure start stays secure through every redirect.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  const char *ca = getenv("CURL_CA_BUNDLE");
  if (ca && *ca) curl_easy_setopt(c, CURLOPT_CAINFO, ca);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
  // Abort when not a single byte arrives for 30 s.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 30L);
  *out = c;
  return 1;
}

// The text for a request that did not end well. Returns 1 when the failure
// lies in the connection (worth another try), 0 when another try would get
// the same answer.
static int req_failure(CURLcode rc, long status, SinkFault fault, uint64_t received, size_t limit,
                       const char *path, char *err, size_t err_size) {
  if (rc == CURLE_OK) {
    set_err(err, err_size, "the server said %lu", (unsigned long)status);
    return 0;
  }
  switch (fault) {
    case SINK_STATUS:
      set_err(err, err_size, "the server said %lu", (unsigned long)status);
      return 0;
    case SINK_TOOBIG:
      set_err(err, err_size, "the reply is larger than %lu bytes", (unsigned long)limit);
      return 0;
    case SINK_NOMEM:
      set_err(err, err_size, "not enough memory for the reply");
      return 0;
    case SINK_CREATE:
      set_err(err, err_size, "cannot write %s", path);
      return 0;
    case SINK_WRITE:
      set_err(err, err_size, "cannot write the file");
      return 0;
    case SINK_RANGE:
      set_err(err, err_size, "the server sent another part of the file than asked for");
      return 1;
    case SINK_OK:
      break;
  }
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      set_err(err, err_size, "cannot reach the server");
      return 0;
    case CURLE_COULDNT_CONNECT:
      set_err(err, err_size, "cannot reach the server");
      return 1;
    case CURLE_FILESIZE_EXCEEDED:
      set_err(err, err_size, "the reply is larger than %lu bytes", (unsigned long)limit);
      return 0;
    case CURLE_UNSUPPORTED_PROTOCOL:
      // The start URL was checked: this is a redirect to a scheme we do not
      // follow (https to http).
      set_err(err, err_size, "the server redirected to an address that is not allowed");
      return 0;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP2:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      // Lost after the response began: the body broke off.
      if ((status == 200 || status == 206) && (received > 0 || rc == CURLE_PARTIAL_FILE)) {
        set_err(err, err_size, "the download broke off");
        return 1;
      }
      set_err(err, err_size, "the download failed (%lu)", (unsigned long)rc);
      return 1;
    default:
      break;
  }
  set_err(err, err_size, "the download failed (%lu)", (unsigned long)rc);
  return 0;
}

// Performs one GET; writes the failure text and returns 0 on any failure,
// including a status other than 200.
static int req_run(HttpReq *r, const char *url, char *err, size_t err_size) {
  if (!req_setup(&r->curl, url, err, err_size)) return 0;
  CURL *c = r->curl;
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, r);
  if (!r->path) curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t)r->limit);
  CURLcode rc = curl_easy_perform(c);
  long status = req_status(r);
  if (rc == CURLE_OK && status == 200) return 1;
  if (rc == CURLE_FILESIZE_EXCEEDED) r->fault = SINK_TOOBIG;
  req_failure(rc, status, r->fault, r->received, r->limit, r->path, err, err_size);
  return 0;
}

char *http_get_doc(const char *url, size_t limit, size_t *out_len, bool *too_large, char *err,
                   size_t err_size) {
  if (out_len) *out_len = 0;
  if (too_large) *too_large = false;
  if (err && err_size) err[0] = '\0';
  HttpReq r;
  memset(&r, 0, sizeof r);
  r.fd = -1;
  r.limit = limit;
  int ok = req_run(&r, url, err, err_size);
  if (r.curl) curl_easy_cleanup(r.curl);
  if (!ok) {
    if (too_large) *too_large = r.fault == SINK_TOOBIG;
    free(r.mem.data);
    return nullptr;
  }
  if (!r.mem.data) {
    // An empty body is a valid empty text.
    r.mem.data = (char *)malloc(1);
    if (!r.mem.data) {
      set_err(err, err_size, "not enough memory for the reply");
      return nullptr;
    }
  }
  r.mem.data[r.mem.len] = '\0';
  if (out_len) *out_len = r.mem.len;
  return r.mem.data;
}

char *http_get_limit(const char *url, size_t limit, size_t *out_len, char *err, size_t err_size) {
  return http_get_doc(url, limit, out_len, nullptr, err, err_size);
}

char *http_get(const char *url, size_t *out_len, char *err, size_t err_size) {
  return http_get_limit(url, HTTP_GET_MAX, out_len, err, err_size);
}

bool http_download(const char *url, const char *path, HttpProgress progress, void *ctx,
                   char *err, size_t err_size) {
  if (err && err_size) err[0] = '\0';
  if (!path || !*path) {
    set_err(err, err_size, "cannot write %s", path ? path : "");
    return false;
  }
  HttpReq r;
  memset(&r, 0, sizeof r);
  r.fd = -1;
  r.path = path;
  r.progress = progress;
  r.ctx = ctx;
  int ok = req_run(&r, url, err, err_size);
  if (r.curl) curl_easy_cleanup(r.curl);
  // An empty 200 body still makes an (empty) file.
  if (ok && r.fd < 0 && !file_open(&r)) {
    set_err(err, err_size, "cannot write %s", path);
    ok = 0;
  }
  if (r.fd >= 0) {
    // The caller renames the file into place next: it must be on disk first.
    if (ok && fsync(r.fd) != 0) {
      set_err(err, err_size, "cannot write the file");
      ok = 0;
    }
    if (close(r.fd) != 0 && ok) {
      set_err(err, err_size, "cannot write the file");
      ok = 0;
    }
    if (!ok) unlink(path);
  }
  return ok;
}

// ------------------------------------------------------------ batches

// Dirty pages of a download are handed to the disk every few MiB, so the
// caller's flush at the end finds little left to write.
#define HTTP_WRITE_BACK (4u << 20)

static long file_status(HttpFile *f) {
  long code = 0;
  curl_easy_getinfo((CURL *)f->curl, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

// Content-Range of the response in hand ("bytes A-B/C" or "bytes A-B/*").
static size_t on_file_header(char *data, size_t size, size_t nmemb, void *user) {
  HttpFile *f = (HttpFile *)user;
  size_t n = size * nmemb;
  if (n >= 5 && strncmp(data, "HTTP/", 5) == 0) {
    // A new response (after a redirect): forget the last one's range.
    f->range_start = -1;
    f->range_total = -1;
    return n;
  }
  static const char KEY[] = "content-range:";
  if (n > sizeof KEY - 1 && strncasecmp(data, KEY, sizeof KEY - 1) == 0) {
    char line[160];
    size_t m = n < sizeof line - 1 ? n : sizeof line - 1;
    memcpy(line, data, m);
    line[m] = 0;
    unsigned long long a = 0, b = 0, total = 0;
    const char *p = line + sizeof KEY - 1;
    while (*p == ' ' || *p == '\t') p++;
    if (sscanf(p, "bytes %llu-%llu/%llu", &a, &b, &total) == 3) {
      f->range_start = (int64_t)a;
      f->range_total = (int64_t)total;
    } else if (sscanf(p, "bytes %llu-%llu/*", &a, &b) == 2) {
      f->range_start = (int64_t)a;
      f->range_total = -1;
    }
  }
  return n;
}

static void file_write_back(HttpFile *f, int all) {
  if (f->fd < 0 || f->size <= f->written_back) return;
  if (!all && f->size - f->written_back < HTTP_WRITE_BACK) return;
  // Starts the write-out without waiting for it.
  sync_file_range(f->fd, (off64_t)f->written_back, (off64_t)(f->size - f->written_back),
                  SYNC_FILE_RANGE_WRITE);
  f->written_back = f->size;
}

// Opens the file for the response in hand: appended to after a matching
// partial answer, started over after a whole one.
static int file_begin(HttpFile *f) {
  long status = file_status(f);
  int append = 0;
  if (status == 206) {
    if (f->range_start < 0 || (uint64_t)f->range_start != f->offset) {
      f->fault = SINK_RANGE;
      return 0;
    }
    append = 1;
  } else if (status != 200) {
    f->fault = SINK_STATUS;
    return 0;
  }
  f->fd = open(f->path, O_WRONLY | O_CREAT | O_CLOEXEC | (append ? 0 : O_TRUNC), 0644);
  if (f->fd < 0) {
    f->fault = SINK_CREATE;
    return 0;
  }
  if (append) {
    // Whatever lies beyond the kept bytes is not part of this answer.
    if (ftruncate(f->fd, (off_t)f->offset) != 0 || lseek(f->fd, (off_t)f->offset, SEEK_SET) < 0) {
      f->fault = SINK_WRITE;
      return 0;
    }
    f->size = f->offset;
    f->length = f->range_total >= 0 ? (uint64_t)f->range_total : 0;
  } else {
    f->size = 0;
    if (f->on_data) f->on_data(f->ctx, nullptr, 0);
    curl_off_t len = -1;
    if (curl_easy_getinfo((CURL *)f->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len) != CURLE_OK || len < 0)
      len = 0;
    f->length = (uint64_t)len;
  }
  f->written_back = f->size;
  return 1;
}

static size_t on_file_body(char *data, size_t size, size_t nmemb, void *user) {
  HttpFile *f = (HttpFile *)user;
  size_t n = size * nmemb;
  if (f->fd < 0 && !file_begin(f)) return 0;
  const char *p = data;
  size_t left = n;
  while (left > 0) {
    ssize_t w = write(f->fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      f->fault = SINK_WRITE;
      return 0;
    }
    p += w;
    left -= (size_t)w;
  }
  f->size += n;
  if (f->on_data) f->on_data(f->ctx, data, n);
  file_write_back(f, 0);
  return n;
}

bool http_batch_begin(HttpBatch *b) {
  memset(b, 0, sizeof *b);
  http_init();
  if (!g_http_ready) return false;
  b->multi = curl_multi_init();
  return b->multi != nullptr;
}

static void file_close(HttpFile *f) {
  if (f->fd < 0) return;
  file_write_back(f, 1);
  if (close(f->fd) != 0 && f->result == HTTP_DONE) {
    f->result = HTTP_FAILED;
    set_err(f->err, sizeof f->err, "cannot write the file");
  }
  f->fd = -1;
}

bool http_batch_add(HttpBatch *b, HttpFile *f) {
  f->result = HTTP_FAILED;
  f->restart = false;
  f->err[0] = 0;
  f->fd = -1;
  f->fault = SINK_OK;
  f->range_start = -1;
  f->range_total = -1;
  f->size = f->offset;
  f->length = 0;
  f->written_back = 0;
  f->curl = nullptr;
  if (!b->multi || b->count >= HTTP_BATCH_MAX) {
    set_err(f->err, sizeof f->err, "no internet");
    return false;
  }
  CURL *c = nullptr;
  if (!req_setup(&c, f->url, f->err, sizeof f->err)) return false;
  f->curl = c;
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_file_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, f);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_file_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, f);
  curl_easy_setopt(c, CURLOPT_PRIVATE, f);
  // Larger reads mean fewer calls per MiB over fast links.
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024L);
  char range[32];
  if (f->offset > 0) {
    snprintf(range, sizeof range, "%llu-", (unsigned long long)f->offset);
    curl_easy_setopt(c, CURLOPT_RANGE, range);
  }
  if (curl_multi_add_handle((CURLM *)b->multi, c) != CURLM_OK) {
    curl_easy_cleanup(c);
    f->curl = nullptr;
    set_err(f->err, sizeof f->err, "no internet");
    return false;
  }
  f->result = HTTP_RUNNING;
  b->files[b->count++] = f;
  return true;
}

static void batch_remove(HttpBatch *b, HttpFile *f) {
  for (int i = 0; i < b->count; i++) {
    if (b->files[i] != f) continue;
    b->files[i] = b->files[--b->count];
    break;
  }
  curl_multi_remove_handle((CURLM *)b->multi, (CURL *)f->curl);
  curl_easy_cleanup((CURL *)f->curl);
  f->curl = nullptr;
}

// Result of a transfer curl reports as ended with rc.
static void file_end(HttpFile *f, CURLcode rc) {
  long status = file_status(f);
  f->err[0] = 0;
  if (rc == CURLE_OK && (status == 200 || status == 206) && f->fault == SINK_OK) {
    // An empty body never reached the write callback: the file is made here.
    if (f->fd < 0 && !file_begin(f)) {
      f->result = HTTP_FAILED;
      req_failure(CURLE_WRITE_ERROR, status, (SinkFault)f->fault, 0, 0, f->path, f->err, sizeof f->err);
    } else {
      f->result = HTTP_DONE;
    }
  } else if (status == 416 && f->offset > 0) {
    // The kept bytes reach past the file's end on the server.
    f->result = HTTP_BROKEN;
    f->restart = true;
    set_err(f->err, sizeof f->err, "the server said 416");
  } else {
    int again = req_failure(rc, status, (SinkFault)f->fault, f->size, 0, f->path, f->err, sizeof f->err);
    f->result = again ? HTTP_BROKEN : HTTP_FAILED;
    f->restart = f->fault == SINK_RANGE;
  }
  file_close(f);
}

HttpFile *http_batch_next(HttpBatch *b) {
  CURLM *m = (CURLM *)b->multi;
  if (!m) return nullptr;
  while (b->count > 0) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(m, &running);
    int left = 0;
    while (CURLMsg *msg = curl_multi_info_read(m, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      HttpFile *f = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, (char **)&f);
      if (!f) continue;
      file_end(f, msg->data.result);
      batch_remove(b, f);
      return f;
    }
    if (mc != CURLM_OK) {
      // The batch itself broke: every transfer ends as broken.
      HttpFile *f = b->files[0];
      f->result = HTTP_BROKEN;
      set_err(f->err, sizeof f->err, "the download failed (%d)", (int)mc);
      file_close(f);
      batch_remove(b, f);
      return f;
    }
    if (running > 0) curl_multi_poll(m, nullptr, 0, 1000, nullptr);
  }
  return nullptr;
}

void http_batch_end(HttpBatch *b) {
  while (b->count > 0) {
    HttpFile *f = b->files[0];
    f->result = HTTP_BROKEN;
    set_err(f->err, sizeof f->err, "the download was stopped");
    file_close(f);
    batch_remove(b, f);
  }
  if (b->multi) curl_multi_cleanup((CURLM *)b->multi);
  b->multi = nullptr;
}
