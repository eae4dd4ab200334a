#!/usr/bin/env python3
"""The benchmark's hosted page, with a record of when things arrived.

Serves bench/page/ on 127.0.0.1 (the programs load it as http://localhost:PORT/), keeps what
the page posts to /report and the arrival of every request, each stamped with the server's
wall clock in ms, and hands both out as JSON (GET /reports, GET /requests).

  server.py [--port N]      prints the port on the first line of standard output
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
TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css"}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    reports = []
    requests = []
    lock = threading.Lock()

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
        name = "index.html" if path == "/" else path.lstrip("/")
        file = os.path.realpath(os.path.join(PAGE_DIR, name))
        if not file.startswith(PAGE_DIR + os.sep) or not os.path.isfile(file):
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
        with self.lock:
            self.reports.append(report)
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
    args = parser.parse_args()
    server = Server(("127.0.0.1", args.port), Handler)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
