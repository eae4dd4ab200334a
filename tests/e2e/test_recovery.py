"""The window recovers by itself: a killed web content process, a service that is down, a
certificate that cannot be verified. The shell's own error page is told from the engine's and
the application's by its background colour."""

import os
import signal
import socket
import ssl
import subprocess
import threading
import time
import unittest
import urllib.parse

from harness import DesktopTest, FixtureServer, free_port, wait_for

ERROR_PAGE = (246, 246, 244)


class Recovery(DesktopTest):
    def start(self, frontend=None):
        shell = self.start_shell(frontend=frontend)
        shell.wait_window()
        return shell

    def wait_load(self, server, after, what="the page"):
        return server.wait_report(lambda r: r.get("event") == "load", after=after, what=what)

    def shows_error_page(self, shell):
        return shell.pixel(5, 5) == ERROR_PAGE

    def kill_web_process(self, shell):
        pids = wait_for(shell.web_processes, what="a web process")
        for pid in pids:
            os.kill(pid, signal.SIGKILL)

    def test_a_killed_web_process_comes_back_then_a_second_end_shows_the_error_page(self):
        mark = self.server.mark()
        shell = self.start()
        self.wait_load(self.server, mark)

        mark = self.server.mark()
        self.kill_web_process(shell)
        report = self.wait_load(self.server, mark, "the page after the first crash")
        self.assertEqual(report["href"], self.server.url)
        # The page globals and the bridge are there again.
        self.assertTrue(report["seen"]["redirect_uri"].startswith("http://127.0.0.1:"))
        self.assertEqual(report["seen"]["sentry_keys"], ["distribution", "shell_version"])
        self.server.command("report({event: 'bridge', bridge: typeof window.__BRIDGE__});")
        bridge = self.server.wait_report(lambda r: r.get("event") == "bridge", after=mark)
        self.assertEqual(bridge["bridge"], "object")

        # Again soon after: no reload loop, the shell's page with a Reload button instead.
        mark = self.server.mark()
        self.kill_web_process(shell)
        wait_for(lambda: self.shows_error_page(shell), what="the error page")
        time.sleep(4)
        self.assertEqual([r for r in self.server.reports()[mark:] if r.get("event") == "load"], [])
        shell.screenshot(os.path.join(self.desktop.tmp, "crashed.png"))
        # The button has the focus: Return reloads the page.
        self.desktop.run(["xdotool", "windowactivate", "--sync", shell.window, "key", "Return"])
        self.wait_load(self.server, mark, "the page after Reload")

    def test_an_unreachable_service_shows_the_error_page_until_it_answers(self):
        port = free_port()
        frontend = "http://localhost:%d/" % port
        shell = self.start(frontend)
        wait_for(lambda: self.shows_error_page(shell), what="the error page")
        self.assertIsNone(shell.process.poll())

        # A sign-in hand-off while the service is down is kept for when it answers.
        listener = self.listener_port(shell)
        with socket.create_connection(("127.0.0.1", listener), timeout=5) as s:
            s.sendall(b"GET /?code=abc&state=xyz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            self.assertIn(b"Signed in", s.recv(4096))

        time.sleep(1)
        server = FixtureServer(self.desktop.env, app_port=port)
        self.addCleanup(server.close)
        report = self.wait_load(server, 0, "the page once the service answers")
        self.assertEqual(report["href"], frontend + "?code=abc&state=xyz")
        wait_for(lambda: not self.shows_error_page(shell), what="the page to be painted")

    def listener_port(self, shell):
        out = subprocess.run(["ss", "-ltnpH"], capture_output=True, text=True).stdout
        for line in out.splitlines():
            if "pid=%d," % shell.process.pid in line:
                return int(line.split()[3].rsplit(":", 1)[1])
        raise AssertionError("the shell listens nowhere: " + out)

    def test_a_certificate_error_shows_the_error_page_and_never_loads(self):
        server = TlsServer(self.desktop.tmp)
        self.addCleanup(server.close)
        shell = self.start("https://localhost:%d/" % server.port)
        wait_for(lambda: self.shows_error_page(shell), what="the error page")
        shell.screenshot(os.path.join(self.desktop.tmp, "insecure.png"))
        time.sleep(8)
        # Handshakes only: no request was ever read, and retries keep to the back-off
        # (the first load, then after 3 and 6 seconds), with no loop.
        self.assertEqual(server.requests, 0)
        self.assertLessEqual(server.connections, 6)
        self.assertTrue(self.shows_error_page(shell))


class TlsServer:
    """Speaks TLS with a certificate nobody trusts; counts connections and requests read."""

    def __init__(self, folder):
        key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=localhost", "-keyout", key, "-out", cert],
                       check=True, capture_output=True)
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert, key)
        self.socket = socket.create_server(("127.0.0.1", 0))
        self.port = self.socket.getsockname()[1]
        self.connections = 0
        self.requests = 0
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.socket.accept()
            except OSError:
                return
            self.connections += 1
            threading.Thread(target=self.handle, args=(conn,), daemon=True).start()

    def handle(self, conn):
        try:
            with self.context.wrap_socket(conn, server_side=True) as tls:
                tls.settimeout(5)
                if tls.recv(1024):
                    self.requests += 1
        except (OSError, ssl.SSLError):
            pass

    def close(self):
        self.socket.close()


if __name__ == "__main__":
    unittest.main()
