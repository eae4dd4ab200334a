#!/usr/bin/env python3
"""The demo hosted application and its mock sign-in provider, on two loopback origins.

The hosted application serves demo/app/ and records what pages report (POST /report,
GET /reports), which the end-to-end tests read. The provider plays an identity provider:
GET /authorize shows a "Sign in" and a "Cancel" button (or approves at once with auto=1, cancels
with auto=cancel) and redirects the browser to the redirect_uri with a code and the state, or,
on "Cancel", with error=access_denied and the state (RFC 6749 4.1.2.1); POST /token exchanges a
code for the signed-in user.

With --fixture (end-to-end tests only) both origins add demo/test_hooks.js to their pages and
take its reports; the provider sets 16 KB of cookies for 127.0.0.1, as a busy local
developer's browser holds, and POST /fixture-finish with "link" makes it end in a page with a
link to the redirect_uri instead of a redirect ("redirect" switches back).

  server.py --app-port 6001 --provider-port 6002 [--ports-file FILE]
  server.py --wait PORT...        (waits until the ports accept connections)
"""

import argparse
import html
import json
import os
import secrets
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
APP_DIR = os.path.join(HERE, "app")
TEST_HOOKS = os.path.join(HERE, "test_hooks.js")
TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css",
         ".svg": "image/svg+xml", ".png": "image/png"}


class Quiet(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body=b"", content_type="text/plain; charset=utf-8", headers=()):
        if isinstance(body, str):
            body = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def test_hooks(self):
        with open(TEST_HOOKS, "rb") as f:
            return f.read()


class AppHandler(Quiet):
    reports = []
    # Queued script by who runs it: "page" (the top-level page) or a name a frame polls with.
    commands = {}
    lock = threading.Lock()
    provider = ""
    root = APP_DIR
    fixture = False

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        if url.path == "/reports":
            with self.lock:
                return self.send(200, json.dumps(self.reports), "application/json")
        if url.path == "/next-command" and self.fixture:
            queue = self.commands.setdefault(query.get("for", ["page"])[0], [])
            with self.lock:
                command = queue.pop(0) if queue else None
            return self.send(200, command, "text/javascript") if command else self.send(204)
        if url.path == "/config.js":
            script = ("window.DEMO_PROVIDER = %s;\n" % json.dumps(self.provider)).encode()
            if self.fixture:
                script += self.test_hooks()
            return self.send(200, script, "text/javascript")
        if url.path == "/download" and self.fixture:
            return self.download(query)
        if url.path == "/redirect":
            # A same-origin address that hands over elsewhere, as sign-in endpoints do.
            return self.send(302, "", headers=[("Location", query.get("to", ["/"])[0])])
        name = "index.html" if url.path in ("/", "/index.html") else url.path.lstrip("/")
        path = os.path.realpath(os.path.join(self.root, name))
        if not path.startswith(self.root + os.sep) or not os.path.isfile(path):
            return self.send(404, "not found")
        with open(path, "rb") as f:
            self.send(200, f.read(), TYPES.get(os.path.splitext(path)[1], "application/octet-stream"))

    def download(self, query):
        """Test fixtures only: a file sent as an attachment. disposition is the whole
        Content-Disposition value; size bytes of body (repeating text), sent in slices with
        a pause between them when slow is given, or only the first cut bytes before the
        connection ends; status replaces 200."""
        text = query.get("text", ["downloaded\n"])[0].encode()
        size = int(query.get("size", [len(text)])[0])
        body = (text * (size // max(len(text), 1) + 1))[:size]
        self.send_response(int(query.get("status", ["200"])[0]))
        self.send_header("Content-Type", query.get("type", ["application/octet-stream"])[0])
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        if "disposition" in query:
            self.send_header("Content-Disposition", query["disposition"][0])
        self.end_headers()
        if "cut" in query:
            # The connection ends after part of the promised body.
            self.wfile.write(body[:int(query["cut"][0])])
            self.wfile.flush()
            self.close_connection = True
            return
        pause = float(query.get("slow", ["0"])[0])
        step = 16384 if pause else len(body) or 1
        try:
            for start in range(0, len(body), step):
                self.wfile.write(body[start:start + step])
                self.wfile.flush()
                if pause:
                    time.sleep(pause)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client cancelled

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        if path == "/command" and self.fixture:
            # Test fixtures only: script for the page (or a frame) to run, queued by a test.
            to = urllib.parse.parse_qs(url.query).get("to", ["page"])[0]
            with self.lock:
                self.commands.setdefault(to, []).append(self.body().decode())
            return self.send(204)
        if path != "/report":
            return self.send(404, "not found")
        self.take_report()

    def take_report(self):
        try:
            report = json.loads(self.body() or b"null")
        except ValueError:
            return self.send(400, "bad json")
        with AppHandler.lock:
            AppHandler.reports.append(report)
        self.send(204)


class ProviderHandler(Quiet):
    codes = {}
    lock = threading.Lock()
    fixture = False
    ending = "redirect"
    take_report = AppHandler.take_report

    def cors(self):
        return [("Access-Control-Allow-Origin", self.headers.get("Origin") or "*"),
                ("Access-Control-Allow-Headers", "Content-Type"),
                ("Access-Control-Allow-Methods", "POST, OPTIONS")]

    def redirect_with_code(self, redirect_uri, state):
        code = secrets.token_urlsafe(24)
        with self.lock:
            self.codes[code] = {"email": "ada@example.test", "name": "Ada Lovelace"}
        self.end_sign_in(redirect_uri, {"code": code, "state": state})

    def redirect_with_cancel(self, redirect_uri, state):
        self.end_sign_in(redirect_uri, {"error": "access_denied",
                                   "error_description": "The user cancelled the sign-in.",
                                   "state": state})

    def end_sign_in(self, redirect_uri, params):
        target = redirect_uri + ("&" if "?" in redirect_uri else "?") + urllib.parse.urlencode(
            params)
        if self.ending == "link":
            page = """<!doctype html><meta charset=utf-8><title>Mock sign-in: continue</title>%s
<body style="font:16px system-ui;display:grid;place-items:center;height:90vh">
<p><a id=continue href="%s" style="font-size:24px;padding:1em">Continue to Tavlin</a></p>""" % (
                self.hooks_tag(), html.escape(target))
            return self.send(200, page, "text/html; charset=utf-8")
        self.send(302, "", headers=[("Location", target)])

    def hooks_tag(self):
        return "<script src=/test-hooks.js></script>" if self.fixture else ""

    def big_cookies(self):
        # Cookies for 127.0.0.1 go to every port of it, the sign-in listener's included.
        if not self.fixture:
            return []
        return [("Set-Cookie", "big%d=%s; Path=/; Max-Age=3600" % (i, "x" * 4000))
                for i in range(4)]

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = {k: v[0] for k, v in urllib.parse.parse_qs(url.query).items()}
        if url.path == "/test-hooks.js" and self.fixture:
            return self.send(200, self.test_hooks(), "text/javascript")
        if url.path != "/authorize":
            return self.send(404, "not found")
        redirect_uri = query.get("redirect_uri", "")
        if not redirect_uri.startswith("http://127.0.0.1:"):
            return self.send(400, "redirect_uri must be a loopback address")
        if query.get("auto") == "1":
            return self.redirect_with_code(redirect_uri, query.get("state", ""))
        if query.get("auto") == "cancel":
            return self.redirect_with_cancel(redirect_uri, query.get("state", ""))
        page = """<!doctype html><meta charset=utf-8><title>Mock sign-in</title>%s
<body style="font:16px system-ui;display:grid;place-items:center;height:90vh">
<form method=post action="/approve"><h1>Mock identity provider</h1>
<p>Sign in to the Tavlin demo as Ada Lovelace.</p>
<input type=hidden name=redirect_uri value="%s"><input type=hidden name=state value="%s">
<button id=approve name=action value=approve>Sign in</button>
<button id=cancel name=action value=cancel>Cancel</button></form>""" % (
            self.hooks_tag(), html.escape(redirect_uri), html.escape(query.get("state", "")))
        self.send(200, page, "text/html; charset=utf-8", self.big_cookies())

    def do_OPTIONS(self):
        self.send(204, headers=self.cors())

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        if self.fixture and url.path == "/report":
            return self.take_report()
        if self.fixture and url.path == "/fixture-finish":
            ProviderHandler.ending = self.body().decode()
            return self.send(204)
        if url.path == "/approve":
            form = {k: v[0] for k, v in urllib.parse.parse_qs(self.body().decode()).items()}
            redirect_uri = form.get("redirect_uri", "")
            if not redirect_uri.startswith("http://127.0.0.1:"):
                return self.send(400, "redirect_uri must be a loopback address")
            if form.get("action") == "cancel":
                return self.redirect_with_cancel(redirect_uri, form.get("state", ""))
            return self.redirect_with_code(redirect_uri, form.get("state", ""))
        if url.path == "/token":
            try:
                code = json.loads(self.body() or b"{}").get("code", "")
            except ValueError:
                code = ""
            with self.lock:
                user = self.codes.pop(code, None)  # a code is good for one exchange
            if user is None:
                return self.send(400, json.dumps({"error": "invalid_grant"}), "application/json",
                                 self.cors())
            return self.send(200, json.dumps({"user": user}), "application/json", self.cors())
        self.send(404, "not found")


def wait(ports, timeout=20):
    deadline = time.time() + timeout
    for port in ports:
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), 0.5).close()
                break
            except OSError:
                if time.time() > deadline:
                    sys.exit("port %d did not open" % port)
                time.sleep(0.05)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app-port", type=int, default=6001)
    parser.add_argument("--provider-port", type=int, default=6002)
    parser.add_argument("--ports-file")
    parser.add_argument("--wait", type=int, nargs="+")
    parser.add_argument("--root", help="folder of the hosted application's pages")
    parser.add_argument("--fixture", action="store_true",
                        help="let tests queue script for the page (GET /next-command)")
    args = parser.parse_args()
    if args.wait:
        return wait(args.wait)

    if args.root:
        AppHandler.root = os.path.realpath(args.root)
    AppHandler.fixture = args.fixture
    ProviderHandler.fixture = args.fixture
    provider = ThreadingHTTPServer(("127.0.0.1", args.provider_port), ProviderHandler)
    AppHandler.provider = "http://127.0.0.1:%d" % provider.server_address[1]
    # "localhost" resolves to 127.0.0.1 for the shell; listen there only.
    app = ThreadingHTTPServer(("127.0.0.1", args.app_port), AppHandler)
    if args.ports_file:
        with open(args.ports_file + ".tmp", "w") as f:
            json.dump({"app": app.server_address[1], "provider": provider.server_address[1]}, f)
        os.replace(args.ports_file + ".tmp", args.ports_file)
    threading.Thread(target=provider.serve_forever, daemon=True).start()
    try:
        app.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
