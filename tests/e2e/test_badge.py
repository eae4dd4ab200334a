"""The Badging API: navigator.setAppBadge(n) and clearAppBadge() in the application's own
documents put the count on the dock (the launcher-entry signal docks read, recorded by a
stand-in dock on the test's own session bus); a frame of another origin, or a sandboxed frame of
the hosted address, has neither."""

import json
import os
import subprocess
import time
import unittest

from desktop_harness import SYSTEM_PYTHON, WindowTest
from harness import stop, wait_for

APP_URI = "application://com.quillbank.agent.desktop"


class Badge(WindowTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.bus = cls.desktop.start_session_bus(services=True)
        cls.log = os.path.join(cls.desktop.tmp, "launcher.log")
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "launcher_standin.py")
        cls.dock = subprocess.Popen([SYSTEM_PYTHON, script, cls.log], env=cls.desktop.env)
        wait_for(lambda: "boolean true" in cls.desktop.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
             "string:org.example.LauncherStandin"], check=False).stdout,
                 what="the stand-in dock")

    @classmethod
    def tearDownClass(cls):
        stop(cls.dock)
        cls.bus.close()
        super().tearDownClass()

    def updates(self):
        try:
            with open(self.log) as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def next_update(self, after):
        return wait_for(lambda: self.updates()[after:], what="a launcher update")[0]

    def test_the_count_reaches_the_dock_and_goes(self):
        self.open_shell()
        before = len(self.updates())
        self.assertEqual(self.run_in_page(
            "navigator.setAppBadge(5).then((r) => report({event: 'set', result: r ?? null}));",
            "set")["result"], None)
        update = self.next_update(before)
        self.assertEqual(update, {"app_uri": APP_URI, "count_type": "x",
                                  "properties": {"count": 5, "count-visible": True}})

        before = len(self.updates())
        self.run_in_page("navigator.clearAppBadge().then(() => report({event: 'cleared'}));",
                         "cleared")
        self.assertEqual(self.next_update(before)["properties"],
                         {"count": 0, "count-visible": False})

        # Contents that are no unsigned integer reject, as the standard's conversion does.
        before = len(self.updates())
        for bad in ("-1", "NaN", "Infinity", "2 ** 60", "10n"):
            with self.subTest(contents=bad):
                self.assertEqual(self.run_in_page(
                    "navigator.setAppBadge(%s).then(() => report({event: 'r', error: null}),"
                    " (e) => report({event: 'r', error: e.name}));" % bad, "r")["error"],
                    "TypeError")
        self.assertEqual(self.run_in_page(
            "navigator.setAppBadge(3.7).then(() => report({event: 'r'}));", "r")["event"], "r")
        self.assertEqual(self.next_update(before)["properties"],
                         {"count": 3, "count-visible": True})

    def test_frames_of_other_origins_have_no_badge(self):
        self.open_shell()
        other = "http://127.0.0.1:%d" % self.server.port
        frames = [
            ("another site", "f.src = %r;" % (other + "/frame-page.html?badge")),
            # The hosted address, sandboxed: the document's origin is opaque.
            ("a sandboxed frame of the hosted address",
             "f.sandbox = 'allow-scripts'; f.src = '/frame-page.html?badge';"),
        ]
        for what, setup in frames:
            with self.subTest(frame=what):
                before = len(self.updates())
                mark = self.server.mark()
                # Neither the API nor the event the application's documents hand it on with.
                self.server.command(
                    "document.querySelectorAll('iframe').forEach((old) => old.remove());"
                    "const f = document.createElement('iframe');" + setup +
                    "document.body.append(f);")
                frame = self.server.wait_report(lambda r: r.get("event") == "frame", after=mark,
                                                what="the frame")
                self.assertEqual(frame["badge"], "undefined")
                # The application's own document, as a control, reaches the dock.
                self.run_in_page("navigator.setAppBadge(2).then(() => report({event: 'set'}));",
                                 "set")
                self.assertEqual(self.next_update(before)["properties"]["count"], 2)
                time.sleep(0.5)
                self.assertEqual(len(self.updates()), before + 1)


if __name__ == "__main__":
    unittest.main()
