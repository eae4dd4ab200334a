#!/usr/bin/env python3
"""The benchmark's hosted page, with a record of when things arrived.

Serves bench/page/ on 127.0.0.1 (the programs load it as http://localhost:PORT/), keeps what
the page posts to /report and the arrival of every request, each stamped with the server's
wall clock in ms, and hands both out as JSON (GET /reports, GET /requests).

  server.py [--port N] [--mount PREFIX=DIR ...]
                            prints the port on the first line of standard output

A mount serves another folder under /PREFIX/ (the smoothness pages and the content the
benchmark installs). GET /wait?from=N answers with report N as soon as it exists, so that the
benchmark learns of a page's report without polling (polling costs CPU the pages need).
"""

import argparse
import json
import os
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PAGE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page")
TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css",
         ".mjs": "text/javascript", ".json": "application/json", ".pdf": "application/pdf",
         ".svg": "image/svg+xml", ".png": "image/png", ".wasm": "application/wasm",
         ".webm": "video/webm", ".bcmap": "application/octet-stream"}
MOUNTS = {}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    reports = []
    requests = []
    lock = threading.Lock()
    arrived_report = threading.Condition(lock)

    def log_message(self, *args):
        pass

    def send(self, status, body=b"", content_type="text/plain; charset=utf-8"):
        if isinstance(body, str):
            body = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        # Every load is a real load: no program answers from its HTTP cache.
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def arrived(self):
        stamp = time.time() * 1000
        with self.lock:
            self.requests.append({"method": self.command, "path": self.path, "server_ms": stamp})
        return stamp

    def do_GET(self):
        self.arrived()
        path = urllib.parse.urlsplit(self.path).path
        if path in ("/reports", "/requests"):
            with self.lock:
                data = json.dumps(self.reports if path == "/reports" else self.requests)
            return self.send(200, data, "application/json")
        if path == "/wait":
            index = int(urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)["from"][0])
            with self.arrived_report:
                if not self.arrived_report.wait_for(lambda: len(self.reports) > index, 120):
                    return self.send(504, "no report")
                data = json.dumps(self.reports[index])
            return self.send(200, data, "application/json")
        root, name = PAGE_DIR, "index.html" if path == "/" else path.lstrip("/")
        prefix, _, rest = name.partition("/")
        if prefix in MOUNTS:
            root, name = MOUNTS[prefix], rest
        file = os.path.realpath(os.path.join(root, urllib.parse.unquote(name)))
        if not file.startswith(root + os.sep) or not os.path.isfile(file):
            return self.send(404, "not found")
        with open(file, "rb") as f:
            self.send(200, f.read(), TYPES.get(os.path.splitext(file)[1], "application/octet-stream"))

    def do_POST(self):
        stamp = self.arrived()
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if urllib.parse.urlsplit(self.path).path != "/report":
            return self.send(404, "not found")
        try:
            report = json.loads(body or b"null")
        except ValueError:
            return self.send(400, "bad json")
        if not isinstance(report, dict):
            return self.send(400, "not an object")
        report["server_ms"] = stamp
        with self.arrived_report:
            self.reports.append(report)
            self.arrived_report.notify_all()
        self.send(204)


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A program that goes on to the next navigation drops the connection of the last one.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--mount", action="append", default=[], metavar="PREFIX=DIR")
    args = parser.parse_args()
    for mount in args.mount:
        prefix, _, folder = mount.partition("=")
        MOUNTS[prefix] = os.path.realpath(folder)
    server = Server(("127.0.0.1", args.port), Handler)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
