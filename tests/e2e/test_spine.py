"""Start-up, the main window, the page bootstrap scripts and the exit statuses."""

import os
import re
import socket
import time
import unittest

from harness import DesktopTest, wait_for


def read_all(port):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(b"GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n")
        chunks = []
        while True:
            chunk = s.recv(4096)
            if not chunk:
                return b"".join(chunks)
            chunks.append(chunk)


class MainWindow(DesktopTest):
    def test_one_window_as_configured_with_both_globals(self):
        before = self.server.mark()
        shell = self.start_shell()
        shell.wait_window()
        report = self.server.wait_report(lambda r: r.get("event") == "load", after=before)

        # The first page is the hosted URL itself, not ".../index.html".
        self.assertEqual(report["href"], self.server.url)
        seen = report["seen"]
        match = re.fullmatch(r"http://127\.0\.0\.1:(\d+)/", seen["redirect_uri"])
        self.assertIsNotNone(match, seen["redirect_uri"])
        # The published port is the listener's: a request that is no sign-in's gets its page
        # that claims nothing.
        response = read_all(int(match.group(1)))
        self.assertTrue(response.startswith(b"HTTP/1.1 200 OK\r\n"))
        self.assertTrue(response.endswith(b"<p>You can close this tab.</p>"), response)
        self.assertEqual(seen["sentry_tags"], {"distribution": "desktop", "shell_version": "0.1.0"})
        self.assertEqual(seen["sentry_keys"], ["distribution", "shell_version"])

        self.assertEqual(shell.windows(), [shell.window])
        self.assertIn('"Tavlin"', shell.xprop("WM_NAME"))
        geometry = shell.geometry()
        self.assertEqual((geometry["width"], geometry["height"]), (1440, 900))
        # Centred: the window's middle is the screen's (1920 x 1080), give or take the frame.
        self.assertLess(abs(geometry["x"] + 720 - 960), 40, geometry)
        self.assertLess(abs(geometry["y"] + 450 - 540), 40, geometry)

        hints = shell.xprop("WM_NORMAL_HINTS")
        self.assertIn("program specified minimum size: 480 by 560", hints)
        self.assertNotIn("maximum size", hints)
        state = shell.xprop("_NET_WM_STATE")
        for flag in ("MAXIMIZED", "FULLSCREEN", "HIDDEN"):
            self.assertNotIn(flag, state)
        actions = shell.xprop("_NET_WM_ALLOWED_ACTIONS")
        for action in ("_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MINIMIZE",
                       "_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_RESIZE"):
            self.assertIn(action, actions)
        active = wait_for(lambda: self.desktop.run(["xdotool", "getactivewindow"],
                                                   check=False).stdout.strip() == shell.window,
                          what="the main window to be active")
        self.assertTrue(active)

        # The page has the keyboard from the start: a key typed before any click reaches it.
        mark = self.server.mark()
        self.server.command("document.addEventListener('keydown', "
                            "e => report({event: 'key', key: e.key}), {once: true});")
        time.sleep(0.5)
        self.desktop.run(["xdotool", "key", "k"])
        key = self.server.wait_report(lambda r: r.get("event") == "key", after=mark)
        self.assertEqual(key["key"], "k")

        # Closing it through the window manager ends the process with status 0, although the
        # listener thread still waits for a connection.
        self.desktop.run(["wmctrl", "-i", "-c", shell.window])
        status, _, err = shell.wait_exit()
        self.assertEqual(status, 0, err)

    def test_frontend_without_final_slash_is_the_same(self):
        before = self.server.mark()
        shell = self.start_shell(frontend=self.server.url.rstrip("/"))
        shell.wait_window()
        report = self.server.wait_report(lambda r: r.get("event") == "load", after=before)
        self.assertEqual(report["href"], self.server.url)

    def test_two_instances_on_two_data_folders_get_two_ports(self):
        # One instance runs per data folder (test_single_instance.py); another folder, another.
        other_data = os.path.join(self.desktop.tmp, "other-data")
        before = self.server.mark()
        first = self.start_shell()
        second = self.start_shell(env={"XDG_DATA_HOME": other_data})
        first.wait_window()
        second.wait_window()
        loads = self.server.wait_reports(lambda r: r.get("event") == "load", 2, after=before)
        self.assertNotEqual(loads[0]["seen"]["redirect_uri"], loads[1]["seen"]["redirect_uri"])

    def test_pre_release_version_reaches_the_page(self):
        before = self.server.mark()
        self.start_shell("pre-release").wait_window()
        report = self.server.wait_report(lambda r: r.get("event") == "load", after=before)
        self.assertEqual(report["seen"]["sentry_tags"]["shell_version"], "1.2.3-beta.1+build.7")

    def test_definition_with_only_a_label_uses_the_defaults(self):
        shell = self.start_shell("label-only")
        r = wait_for(lambda: self.desktop.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(shell.process.pid)],
            check=False).stdout.split(), what="a window")
        shell.window = r[0]
        self.assertIn('"App"', shell.xprop("WM_NAME"))
        geometry = shell.geometry()
        self.assertEqual((geometry["width"], geometry["height"]), (800, 600))
        # No minimum of its own: at most what GTK reports for an empty request.
        minimum = re.search(r"minimum size: (\d+) by (\d+)", shell.xprop("WM_NORMAL_HINTS"))
        if minimum:
            self.assertLess(max(int(minimum.group(1)), int(minimum.group(2))), 100)


class StartupFailures(DesktopTest):
    def test_each_failure_ends_with_its_message_and_status_101(self):
        setup = "Failed to setup app: error encountered during setup hook: "
        cases = [
            # (scenario, frontend, lines of stderr in order)
            ("default", "not a url",
             ['frontendDist is not a URL: "not a url"',
              "the generated application context failed during creation"]),
            ("bad-version", None,
             ['"0.1" is not a semantic version',
              "the generated application context failed during creation"]),
            ("no-windows", None,
             ["the configuration file must declare the main window in its windows list"]),
            ("frontend-files", None, ["frontendDist must be the hosted application URL"]),
            ("frontend-folder", None, ["frontendDist must be the hosted application URL"]),
            ("setup-error", None, [setup + 'parent window "missing" does not exist']),
            ("auto-create", None, [setup + 'a window labelled "main" already exists']),
        ]
        for scenario, frontend, lines in cases:
            with self.subTest(scenario=scenario, frontend=frontend):
                shell = self.start_shell(scenario, frontend=frontend)
                status, _, err = shell.wait_exit()
                self.assertEqual(status, 101, err)
                self.assertEqual([l for l in err.splitlines() if l.strip()][-len(lines):], lines)
                if scenario != "auto-create":
                    self.assertEqual(shell.windows(), [])


if __name__ == "__main__":
    unittest.main()
