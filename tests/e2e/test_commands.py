"""Page-to-shell commands: drag regions move and maximise the window; every other command is
refused, and calls that do not come through the bridge's own script get nothing done."""

import json
import unittest

from harness import DesktopTest, wait_for

MAXIMIZED = ("_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ")
TOGGLE = "plugin:window|internal_toggle_maximize"

# Fetches the page crafts itself: what they bring back, without the bridge's script.
CRAFTED_CALLS = """
const url = "ipc://localhost/" + encodeURIComponent("plugin:window|internal_toggle_maximize");
const outcome = async (request) => {
  try {
    const response = await request;
    return "answered " + response.status + ": " + (await response.text());
  } catch (error) {
    return "failed";
  }
};
report({
  event: "crafted",
  without_key: await outcome(fetch(url, { method: "POST", body: "{}" })),
  guessed_key: await outcome(fetch(url, { method: "POST", body: "0".repeat(64) + "\\n{}" })),
  get: await outcome(fetch(url)),
  enumerable: Object.keys(window).includes("__BRIDGE__"),
  members: Object.getOwnPropertyNames(window.__BRIDGE__),
  kept: (() => {
    try { window.__BRIDGE__ = null; } catch (error) {}
    return window.__BRIDGE__ !== null;
  })(),
  key_in_source: /[0-9a-f]{64}/.test(String(window.__BRIDGE__.invoke)),
});
"""


class WindowCommands(DesktopTest):
    def open(self, scenario="default"):
        before = self.server.mark()
        shell = self.start_shell(scenario, frontend=self.server.url + "commands.html")
        try:
            shell.wait_window()
        except AssertionError:
            # Say what became of the shell: still starting, or ended with a message.
            status = shell.process.poll()
            shell.process.kill()
            _, err = shell.process.communicate()
            self.fail("no main window; the shell %s; stderr: %s" % (
                "was still running" if status is None else "ended with %d" % status, err[-2000:]))
        self.server.wait_report(lambda r: r.get("event") == "load" and
                                r["href"].endswith("/commands.html"), after=before)
        self.presses = 0
        return shell

    def invoke(self, command, args=None):
        """Calls the bridge from the hosted page: (resolved, value or failure text)."""
        mark = self.server.mark()
        call = "window.__BRIDGE__.invoke(%s%s)" % (
            json.dumps(command), "" if args is None else ", " + json.dumps(args))
        self.server.command(
            "try { report({event: 'answer', ok: true, value: await %s}); }"
            " catch (error) { report({event: 'answer', ok: false, value: error}); }" % call)
        answer = self.server.wait_report(lambda r: r.get("event") == "answer", after=mark)
        return answer["ok"], answer["value"]

    def maximized(self, shell):
        state = shell.xprop("_NET_WM_STATE")
        return all(flag in state for flag in MAXIMIZED)

    def wait_maximized(self, shell, expected):
        wait_for(lambda: self.maximized(shell) == expected,
                 what="the window to be %s" % ("maximised" if expected else "restored"))

    def drag_point(self, shell):
        """A point on the page's 60-pixel drag region, a new one for each gesture: presses at
        one point in quick succession count on (a third press is no single press)."""
        self.presses += 1
        g = shell.geometry()
        return g["x"] + 100 * self.presses, g["y"] + 30

    def drag(self, shell, dx, dy):
        """Presses on the drag region and moves by (dx, dy). Keep the window 20 pixels or more
        from the screen's edges: openbox holds a window that reaches one there."""
        x, y = self.drag_point(shell)
        mark = self.server.mark()
        self.desktop.run(["xdotool", "mousemove", str(x), str(y), "mousedown", "1"])
        # The page reports the press after a bridge call that follows the press's own: once
        # it has, the move has begun.
        self.server.wait_report(lambda r: r.get("event") == "pressed", after=mark)
        for step in range(1, 11):
            self.desktop.run(["xdotool", "mousemove", str(x + dx * step // 10),
                              str(y + dy * step // 10)])
        self.desktop.run(["xdotool", "mouseup", "1"])

    def double_press(self, shell):
        x, y = self.drag_point(shell)
        mark = self.server.mark()
        # As a person presses: the first press is held long enough for its move to begin, so
        # the second press must get through the window manager's move as well.
        self.desktop.run(["xdotool", "mousemove", str(x), str(y), "mousedown", "1",
                          "sleep", "0.1", "mouseup", "1", "sleep", "0.08",
                          "mousedown", "1", "mouseup", "1"])
        presses = self.server.wait_reports(lambda r: r.get("event") == "pressed", 2, after=mark)
        self.assertEqual([p["detail"] for p in presses], [1, 2])

    def assert_moved_to(self, shell, x, y):
        try:
            wait_for(lambda: (shell.geometry()["x"], shell.geometry()["y"]) == (x, y),
                     timeout=10, what="the window at (%d, %d)" % (x, y))
        except AssertionError:
            self.fail("the window is at %r, not at (%d, %d)" % (shell.geometry(), x, y))

    def test_drag_moves_the_window_and_double_press_toggles_maximised(self):
        shell = self.open()
        start = shell.geometry()
        self.drag(shell, 150, -50)
        self.assert_moved_to(shell, start["x"] + 150, start["y"] - 50)
        self.assertFalse(self.maximized(shell))

        self.double_press(shell)
        self.wait_maximized(shell, True)
        self.double_press(shell)
        self.wait_maximized(shell, False)

        # Dragging still works after the double presses.
        moved = shell.geometry()
        self.drag(shell, -80, 30)
        self.assert_moved_to(shell, moved["x"] - 80, moved["y"] + 30)

    def test_not_resizable_window_ignores_double_press_but_moves(self):
        shell = self.open("not-resizable")
        start = shell.geometry()
        self.double_press(shell)
        # A maximise request would reach the window manager before the drag that follows it.
        self.drag(shell, 120, -40)
        self.assert_moved_to(shell, start["x"] + 120, start["y"] - 40)
        self.assertFalse(self.maximized(shell))
        self.assertEqual((shell.geometry()["width"], shell.geometry()["height"]),
                         (start["width"], start["height"]))

    def test_start_dragging_without_a_pressed_button_starts_nothing(self):
        shell = self.open()
        start = shell.geometry()
        x, y = self.drag_point(shell)
        self.desktop.run(["xdotool", "mousemove", str(x), str(y)])
        self.assertEqual(self.invoke("plugin:window|start_dragging"), (True, None))
        # A move started now would make the window follow the pointer.
        for step in range(1, 6):
            self.desktop.run(["xdotool", "mousemove", str(x + 40 * step), str(y + 30 * step)])
        self.drag(shell, 50, -30)
        self.assert_moved_to(shell, start["x"] + 50, start["y"] - 30)

    def test_other_calls_fail_and_change_nothing(self):
        shell = self.open()
        start = shell.geometry()
        refused = "Command %s not allowed by ACL"
        cases = [
            ("plugin:window|set_title", {"value": "Changed"}, refused % "plugin:window|set_title"),
            ("plugin:window|close", None, refused % "plugin:window|close"),
            ("plugin:window|set_size", {"value": {"Logical": {"width": 500, "height": 500}}},
             refused % "plugin:window|set_size"),
            ("plugin:window|maximize", None, refused % "plugin:window|maximize"),
            ("plugin:window|is_maximized", None, refused % "plugin:window|is_maximized"),
            ("plugin:event|listen", {"event": "x", "target": {"kind": "Any"}, "handler": 1},
             refused % "plugin:event|listen"),
            ("plugin:app|version", None, refused % "plugin:app|version"),
            ("plugin:opener|open_url", {"url": "https://example.invalid/"},
             refused % "plugin:opener|open_url"),
            ("plugin:window|no_such_command", None, refused % "plugin:window|no_such_command"),
            ("set_title", {"value": "Changed"}, "Command set_title not found"),
            ("window|start_dragging", None, "Command window|start_dragging not found"),
            (TOGGLE, {"label": "other"}, 'window "other" not found'),
            (TOGGLE, {"label": 5},
             "invalid args for command internal_toggle_maximize: `label` must be a string"),
            (TOGGLE, [1], "invalid args for command internal_toggle_maximize: expected an object"),
        ]
        for command, args, text in cases:
            with self.subTest(command=command, args=args):
                self.assertEqual(self.invoke(command, args), (False, text))

        # A granted call, by label: its effect also shows that nothing before it had one.
        self.assertEqual(self.invoke(TOGGLE, {"label": "main"}), (True, None))
        self.wait_maximized(shell, True)
        self.assertIn('"Tavlin"', shell.xprop("WM_NAME"))
        self.assertEqual(shell.windows(), [shell.window])
        self.assertIsNone(shell.process.poll())
        self.assertEqual(self.invoke(TOGGLE), (True, None))
        self.wait_maximized(shell, False)
        self.assertEqual(shell.geometry(), start)

    def test_arguments_past_the_bound_are_never_sent(self):
        self.open()
        # Just under the bound the call goes through (and fails on its made-up window); over
        # it, in bytes of UTF-8 as sent, the bridge refuses before sending anything.
        mark = self.server.mark()
        self.server.command("""
            const outcomes = [];
            for (const label of ['x'.repeat(1048576 - 200), 'x'.repeat(1048576),
                                 '\\u00e9'.repeat(600 * 1024), '\\u{1F600}'.repeat(300 * 1024)]) {
              try {
                await window.__BRIDGE__.invoke('plugin:window|start_dragging', {label});
                outcomes.push('carried out');
              } catch (error) {
                outcomes.push(String(error).slice(0, 80));
              }
            }
            report({event: 'bounded', outcomes});
        """)
        outcomes = self.server.wait_report(lambda r: r.get("event") == "bounded", after=mark)
        refused = "the arguments of plugin:window|start_dragging are larger than 1048576 bytes"
        self.assertEqual(outcomes["outcomes"], ['window "' + "x" * 72, refused, refused, refused])

    def test_calls_that_bypass_the_bridge_script_get_nothing(self):
        shell = self.open()
        mark = self.server.mark()
        self.server.command(CRAFTED_CALLS)
        crafted = self.server.wait_report(lambda r: r.get("event") == "crafted", after=mark)
        self.assertEqual(
            {k: crafted[k] for k in ("without_key", "guessed_key", "get")},
            {"without_key": "failed", "guessed_key": "failed", "get": "failed"})
        # The bridge is there but hides its key and cannot be swapped out.
        self.assertEqual(crafted["members"], ["invoke"])
        self.assertFalse(crafted["enumerable"])
        self.assertTrue(crafted["kept"])
        self.assertFalse(crafted["key_in_source"])

        # Had a crafted toggle got through, this one would restore the window instead.
        self.assertEqual(self.invoke(TOGGLE), (True, None))
        self.wait_maximized(shell, True)

    def test_frames_of_other_origins_get_nothing_done(self):
        shell = self.open()
        other = "http://127.0.0.1:%d" % self.server.port
        frames = [
            # A frame of another web origin, loaded as in a browser.
            ("frame.src = %r;" % (other + "/cross-frame.html"), other),
            # A sandboxed frame: an origin of its own.
            ("frame.sandbox = 'allow-scripts';"
             "frame.srcdoc = '<script src=/fixture.js></script><script src=/frame.js></script>';",
             "null"),
        ]
        for setup, origin in frames:
            mark = self.server.mark()
            self.server.command("const frame = document.createElement('iframe');" + setup +
                                "document.body.append(frame);")
            frame = self.server.wait_report(lambda r: r.get("event") == "frame", after=mark)
            self.assertEqual(frame["origin"], origin)
            self.assertEqual(frame["bridge"], "undefined")
            self.assertEqual(frame["parent_bridge"], "blocked")
            for attempt in ("without_key", "guessed_key", "get"):
                self.assertEqual(frame[attempt], "failed", (origin, attempt))

        self.assertEqual(self.invoke(TOGGLE), (True, None))
        self.wait_maximized(shell, True)

if __name__ == "__main__":
    unittest.main()
