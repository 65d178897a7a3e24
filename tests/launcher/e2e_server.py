#!/usr/bin/env python3
"""Release server for the updater's end-to-end tests.

Serves a folder on 127.0.0.1 (plain HTTP, or HTTPS with --cert/--key), logs
every request path (one per line) so tests can count downloads, and reads
fault rules from "<root>/.faults" on every request, one rule a line:

    drop <path> <bytes> [n] announce the full length, send the file up to byte
                            <bytes>, hang up; only the first n requests when n
                            is given, the rest are served whole
    status <path> <code>    answer with that status and a short body
    nolength <path>         send the body without a Content-Length
    slow <path> <bytes> <s> send <bytes> at a time, pausing <s> seconds between
    norange <path>          ignore Range headers: always the whole file

<path> is the URL path without the leading slash, percent-encoded as sent.
A request with "Range: bytes=A-" (or A-B) gets 206 and those bytes, or 416
when A is past the end. --sent FILE appends a line per answered file: the
path, the first byte sent and how many bytes are sent (written before the
body goes out; a client that goes away early gets fewer).
The chosen port is written to --port-file once the server listens.
"""
import argparse
import http.server
import os
import re
import ssl
import sys
import threading
import time


def load_faults(root):
    """Rules by path: the fault of that path (the last given) and whether
    Range headers are ignored for it."""
    rules, norange = {}, set()
    try:
        with open(os.path.join(root, ".faults"), encoding="ascii") as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 2 and parts[0] == "norange":
                    norange.add(parts[1])
                elif len(parts) >= 2:
                    rules[parts[1]] = parts
    except OSError:
        pass
    return rules, norange


def make_handler(root, log_path, sent_path, lock):
    drops_seen = {}

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *args):
            pass

        def handle_one_request(self):
            # A client that gave up on a reply resets the kept-alive connection.
            try:
                super().handle_one_request()
            except ConnectionError:
                self.close_connection = True

        def do_GET(self):
            rel = self.path.split("?", 1)[0].lstrip("/")
            with lock:
                with open(log_path, "a", encoding="utf-8") as f:
                    f.write(rel + "\n")
            rules, norange = load_faults(root)
            rule = rules.get(rel)
            if rule and rule[0] == "status":
                body = b"fault\n"
                self.send_response(int(rule[2]))
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            from urllib.parse import unquote
            local = os.path.join(root, unquote(rel))
            if not os.path.realpath(local).startswith(os.path.realpath(root)) or not os.path.isfile(local):
                body = b"not found\n"
                self.send_response(404)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            with open(local, "rb") as f:
                data = f.read()
            start, end = 0, len(data)
            rng = self.headers.get("Range")
            partial = False
            if rng and rel not in norange:
                m = re.fullmatch(r"bytes=(\d+)-(\d*)", rng.strip())
                if m:
                    start = int(m.group(1))
                    if m.group(2):
                        end = min(end, int(m.group(2)) + 1)
                    if start >= len(data):
                        self.send_response(416)
                        self.send_header("Content-Range", "bytes */%d" % len(data))
                        self.send_header("Content-Length", "0")
                        self.end_headers()
                        return
                    partial = True
            body = data[start:end]
            self.send_response(206 if partial else 200)
            self.send_header("Content-Type", "application/octet-stream")
            if partial:
                self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end - 1, len(data)))
            if rule and rule[0] == "nolength":
                self.send_header("Connection", "close")
                self.close_connection = True
            else:
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            drop = None
            if rule and rule[0] == "drop":
                with lock:
                    seen = drops_seen.get(rel, 0)
                    drops_seen[rel] = seen + 1
                if len(rule) < 4 or seen < int(rule[3]):
                    # The file up to the given byte, counted from its start.
                    drop = min(max(0, int(rule[2]) - start), len(body))
            # Logged before the body goes out, so the line is there by the
            # time the client has the last byte.
            if sent_path:
                with lock:
                    with open(sent_path, "a", encoding="utf-8") as f:
                        f.write("%s %d %d\n" % (rel, start, len(body) if drop is None else drop))
            try:
                if drop is not None:
                    self.wfile.write(body[:drop])
                    self.wfile.flush()
                    self.close_connection = True
                    try:
                        self.connection.shutdown(2)
                    except OSError:
                        pass
                    return
                if rule and rule[0] == "slow":
                    step, pause = max(1, int(rule[2])), float(rule[3])
                    for at in range(0, len(body), step):
                        self.wfile.write(body[at : at + step])
                        self.wfile.flush()
                        time.sleep(pause)
                    return
                self.wfile.write(body)
            except OSError:
                # The client went away (tests end it on purpose, and a client
                # stops reading a reply beyond its limit).
                self.close_connection = True

    return Handler


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--sent")
    ap.add_argument("--cert")
    ap.add_argument("--key")
    a = ap.parse_args()
    lock = threading.Lock()
    srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(a.root, a.log, a.sent, lock))
    srv.daemon_threads = True
    if a.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(a.cert, a.key)
        srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
    tmp = a.port_file + ".tmp"
    with open(tmp, "w", encoding="ascii") as f:
        f.write(str(srv.server_address[1]))
    os.rename(tmp, a.port_file)
    try:
        srv.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
