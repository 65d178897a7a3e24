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

// Sets up and performs one GET; writes the failure text and returns 0 on
// any failure, including a status other than 200.
static int req_run(HttpReq *r, const char *url, char *err, size_t err_size) {
  int https = 0;
  if (!url_scheme(url, &https)) {
    set_err(err, err_size, "bad url");
    return 0;
  }
  http_init();
  if (!g_http_ready) {
    set_err(err, err_size, "no internet");
    return 0;
  }
  r->curl = curl_easy_init();
  if (!r->curl) {
    set_err(err, err_size, "no internet");
    return 0;
  }
  CURL *c = r->curl;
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
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, r);
  if (!r->path) curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t)r->limit);

  CURLcode rc = curl_easy_perform(c);
  long status = req_status(r);
  if (rc == CURLE_OK) {
    if (status != 200) {
      set_err(err, err_size, "the server said %lu", (unsigned long)status);
      return 0;
    }
    return 1;
  }
  switch (r->fault) {
    case SINK_STATUS:
      set_err(err, err_size, "the server said %lu", (unsigned long)status);
      return 0;
    case SINK_TOOBIG:
      set_err(err, err_size, "the reply is larger than %lu bytes", (unsigned long)r->limit);
      return 0;
    case SINK_NOMEM:
      set_err(err, err_size, "not enough memory for the reply");
      return 0;
    case SINK_CREATE:
      set_err(err, err_size, "cannot write %s", r->path);
      return 0;
    case SINK_WRITE:
      set_err(err, err_size, "cannot write the file");
      return 0;
    case SINK_OK:
      break;
  }
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      set_err(err, err_size, "cannot reach the server");
      return 0;
    case CURLE_FILESIZE_EXCEEDED:
      set_err(err, err_size, "the reply is larger than %lu bytes", (unsigned long)r->limit);
      return 0;
    case CURLE_UNSUPPORTED_PROTOCOL:
      // The start URL was checked above: this is a redirect to a scheme we
      // do not follow (https to http).
      set_err(err, err_size, "the server redirected to an address that is not allowed");
      return 0;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_HTTP2_STREAM:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      // Lost after the response began: the body broke off.
      if (status == 200 && (r->received > 0 || rc == CURLE_PARTIAL_FILE)) {
        set_err(err, err_size, "the download broke off");
        return 0;
      }
      break;
    default:
      break;
  }
  set_err(err, err_size, "the download failed (%lu)", (unsigned long)rc);
  return 0;
}

char *http_get_limit(const char *url, size_t limit, size_t *out_len, char *err, size_t err_size) {
  if (out_len) *out_len = 0;
  if (err && err_size) err[0] = '\0';
  HttpReq r;
  memset(&r, 0, sizeof r);
  r.fd = -1;
  r.limit = limit;
  int ok = req_run(&r, url, err, err_size);
  if (r.curl) curl_easy_cleanup(r.curl);
  if (!ok) {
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
