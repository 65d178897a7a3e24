#!/usr/bin/env python3
"""Static file server for tests: plain HTTP, or HTTPS with a given certificate,
on 127.0.0.1 and a free port, with fault modes to exercise a client.

Prints "port N" on its first line of output once it listens, then serves
until killed. Files come from --root; a request path maps to the file of the
same relative name.

Faults are rules "PATTERN MODE": PATTERN is a shell glob matched against the
request path (query removed), MODE one of
  status:CODE          answer CODE with a short text body
  drop:N               announce the whole file, send N bytes, cut the connection
  trickle:N:SECONDS    send the file N bytes at a time, pausing between pieces
  nolength             send the file without Content-Length (ends at close)
  corrupt              flip one bit in the middle of the file
  redirect:URL         answer 302 with Location URL
  headers              answer 200 with the request's header lines as the body
  norange              ignore a Range header: always the whole file
  wrongrange           answer a Range request with 206 and the whole file as
                       if it were the range asked for (a broken server)
A request with "Range: bytes=A-" gets 206 with the bytes from A on, or 416
when A is at or past the end of the file; other Range forms are ignored.
Rules come from --fault (repeatable) and from --rules FILE, which is read
again on every request so a test can change faults while the server runs.
The first matching rule wins. --log FILE appends each request path as a line.
"""
import argparse
import fnmatch
import http.server
import os
import re
import socket
import ssl
import sys
import time
import urllib.parse


def load_rules(args):
    rules = []
    lines = list(args.fault or [])
    if args.rules:
        try:
            with open(args.rules, encoding="utf-8") as f:
                lines += f.read().splitlines()
        except OSError:
            pass
    for line in lines:
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        parts = line.split(None, 1)
        if len(parts) == 2:
            rules.append((parts[0], parts[1].strip()))
    return rules


def make_handler(args, tls):
    root = os.path.realpath(args.root)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"
        server_version = "TestServe/1"

        def setup(self):
            if tls is not None:
                self.request.settimeout(10)
                self.request = tls.wrap_socket(self.request, server_side=True)
                self.request.settimeout(None)
            super().setup()

        def log_message(self, fmt, *a):
            pass

        def send_text(self, code, text):
            body = text.encode()
            self.send_response(code)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            path = urllib.parse.urlsplit(self.path).path
            if args.log:
                with open(args.log, "a", encoding="utf-8") as f:
                    f.write(path + "\n")
            mode = ""
            for pattern, m in load_rules(args):
                if fnmatch.fnmatchcase(path, pattern):
                    mode = m
                    break
            if mode.startswith("status:"):
                self.send_text(int(mode[7:]), "status %s\n" % mode[7:])
                return
            if mode == "headers":
                self.send_text(200, str(self.headers))
                return
            if mode.startswith("redirect:"):
                self.send_response(302)
                self.send_header("Location", mode[9:])
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            rel = urllib.parse.unquote(path).lstrip("/")
            full = os.path.realpath(os.path.join(root, rel))
            if not (full == root or full.startswith(root + os.sep)) or not os.path.isfile(full):
                self.send_text(404, "not found\n")
                return
            size = os.path.getsize(full)
            start = 0
            m = re.fullmatch(r"bytes=(\d+)-", (self.headers.get("Range") or "").strip())
            if m and mode == "wrongrange":
                self.send_response(206)
                self.send_header("Content-Range", "bytes 0-%d/%d" % (size - 1, size))
            elif m and mode != "norange":
                start = int(m.group(1))
                if start >= size:
                    self.send_response(416)
                    self.send_header("Content-Range", "bytes */%d" % size)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                self.send_response(206)
                self.send_header("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))
            else:
                self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if mode != "nolength":
                self.send_header("Content-Length", str(size - start))
            self.end_headers()
            with open(full, "rb") as f:
                f.seek(start)
                if mode.startswith("drop:"):
                    self.wfile.write(f.read(int(mode[5:])))
                    self.wfile.flush()
                    # Cut the connection without finishing the body.
                    try:
                        self.connection.shutdown(socket.SHUT_RDWR)
                    except OSError:
                        pass
                    self.close_connection = True
                    return
                if mode == "corrupt":
                    data = bytearray(f.read())
                    if data:
                        data[len(data) // 2] ^= 1
                    self.wfile.write(bytes(data))
                    return
                piece, pause = 1 << 16, 0.0
                if mode.startswith("trickle:"):
                    _, n, s = mode.split(":")
                    piece, pause = max(1, int(n)), float(s)
                while True:
                    chunk = f.read(piece)
                    if not chunk:
                        break
                    self.wfile.write(chunk)
                    if pause:
                        self.wfile.flush()
                        time.sleep(pause)

        def handle_one_request(self):
            try:
                super().handle_one_request()
            except (ConnectionError, ssl.SSLError, socket.timeout):
                self.close_connection = True

    return Handler


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that gives up (e.g. refuses our certificate) is expected.
        pass


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--root", required=True)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--fault", action="append")
    ap.add_argument("--rules")
    ap.add_argument("--log")
    args = ap.parse_args()
    tls = None
    if args.cert:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(args.cert, args.key)
    srv = Server(("127.0.0.1", args.port), make_handler(args, tls))
    sys.stdout.write("port %d\n" % srv.server_address[1])
    sys.stdout.flush()
    try:
        srv.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
