"""Permission prompts in the real window: each asked in a native dialog naming the site and
answered both ways; the notification answer kept per origin; notifications shown through the
session's notification service (a stand-in on the test's own bus); frames of other origins
refused without a prompt."""

import os
import subprocess
import time
import unittest

from desktop_harness import CLIPBOARD_OWNER, SYSTEM_PYTHON, AccessibleWindowTest
from harness import wait_for

REQUEST = "Notification.requestPermission().then((r) => report({event: 'answer', value: r}));"
LOCATE = ("navigator.geolocation.getCurrentPosition(() => report({event: 'answer', value: 0}),"
          " (e) => report({event: 'answer', value: e.code}));")

# A window of another program, to take the front from the shell.
OTHER_WINDOW = """
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
w = Gtk.Window(title="Other program")
w.set_default_size(300, 200)
w.connect("destroy", Gtk.main_quit)
w.show_all()
Gtk.main()
"""



class Permissions(AccessibleWindowTest):
    notifications = True

    def setUp(self):
        self.kept = os.path.join(self.desktop.env["XDG_DATA_HOME"], "com.quillbank.agent",
                                 "permissions")
        if os.path.exists(self.kept):
            os.remove(self.kept)

    def ask(self, script, title, key):
        """Runs script, which asks for a permission; answers the dialog; returns the answer.
        A click first: the engine lets only a page the user has just used ask."""
        self.focus_page()
        mark = self.server.mark()
        self.server.command(script)
        self.wait_dialog(title)
        site = "localhost:%d" % self.server.port
        self.wait_widget("label", lambda n: n.startswith(site + " wants to "),
                         "the prompt to name the site")
        self.answer_dialog(title, key)
        return self.server.wait_report(lambda r: r.get("event") == "answer", after=mark)["value"]

    def answer_without_prompt(self, script):
        self.focus_page()
        answer = self.run_in_page(script, "answer")["value"]
        self.assertEqual(self.dialogs(), {})
        return answer

    def start_other_program(self, source):
        process = subprocess.Popen([SYSTEM_PYTHON, "-c", source], env=self.desktop.env,
                                   stdout=subprocess.PIPE, text=True)
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        return process

    def test_notification_answer_is_kept_per_origin(self):
        self.open_shell()
        self.assertEqual(self.ask(REQUEST, "Allow notifications?", "alt+b"), "denied")
        with open(self.kept) as f:
            self.assertEqual(f.read(), "notifications\thttp://localhost:%d\tdeny\n"
                             % self.server.port)
        self.assertEqual(os.stat(self.kept).st_mode & 0o777, 0o600)

        # The next run remembers: no prompt. (The engine shows a kept refusal to the page as
        # "default" until it asks.)
        self.shell.close()
        self.open_shell()
        self.assertEqual(self.answer_without_prompt(REQUEST), "denied")

        # Closing the prompt without an answer refuses once and keeps nothing.
        os.remove(self.kept)
        self.shell.close()
        self.open_shell()
        self.assertEqual(self.ask(REQUEST, "Allow notifications?", "Escape"), "denied")
        self.assertFalse(os.path.exists(self.kept))
        self.assertEqual(self.ask(REQUEST, "Allow notifications?", "alt+a"), "granted")
        # Kept, and known to the page from the start.
        self.shell.close()
        self.open_shell()
        self.assertEqual(self.run_in_page(
            "report({event: 'state', value: Notification.permission});", "state")["value"],
            "granted")
        self.assertEqual(self.answer_without_prompt(REQUEST), "granted")

    def test_granted_notification_shows_on_the_desktop_and_a_click_brings_the_window(self):
        self.open_shell()
        self.assertEqual(self.ask(REQUEST, "Allow notifications?", "alt+a"), "granted")
        before = len(self.notifier.shown())
        self.run_in_page(
            "window.shown = new Notification('Report ready', {body: '<b>Q3</b> & more'});"
            "window.shown.onclick = () => report({event: 'clicked'});"
            "report({event: 'done'});")
        shown = wait_for(lambda: self.notifier.shown()[before:], what="the notification")[0]
        self.assertEqual((shown["app"], shown["summary"], shown["body"]),
                         ("Tavlin", "Report ready", "&lt;b&gt;Q3&lt;/b&gt; &amp; more"))
        self.assertIn("default", shown["actions"])
        # The application's own: the desktop groups it by the entry and shows its icon (the
        # compiled-in pixels, as no icon theme here has the installed icon).
        self.assertEqual(shown["desktop_entry"], "com.quillbank.agent")
        self.assertEqual(shown["icon"], "")
        width, height, rowstride, alpha, bits, channels, size = shown["image"]
        self.assertGreaterEqual(width, 48)
        self.assertEqual((rowstride, alpha, bits, channels, size),
                         (width * 4, True, 8, 4, width * height * 4))

        self.start_other_program(OTHER_WINDOW)
        other = wait_for(lambda: self.desktop.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^Other program$"],
            check=False).stdout.split(), what="the other program's window")[0]
        self.desktop.run(["xdotool", "windowactivate", "--sync", other], check=False)
        wait_for(lambda: self.active() == other, what="the other window in front")

        mark = self.server.mark()
        self.notifier.click(shown["id"])
        self.server.wait_report(lambda r: r.get("event") == "clicked", after=mark,
                                what="the page to hear of the click")
        wait_for(lambda: self.active() == self.shell.window, what="the shell's window in front")

        # The page closing its notification closes it on the desktop.
        self.run_in_page("window.shown.close(); report({event: 'done'});")
        wait_for(lambda: any(e["call"] == "CloseNotification" and e["id"] == shown["id"]
                             for e in self.notifier.entries()), what="the notification closed")

    def reload(self):
        mark = self.server.mark()
        self.server.command("location.reload();")
        self.server.wait_report(lambda r: r.get("event") == "load", after=mark)

    def active(self):
        return self.desktop.run(["xdotool", "getactivewindow"], check=False).stdout.strip()

    def test_location_and_clipboard_are_asked_each_time(self):
        self.open_shell()
        self.focus_page()
        self.assertEqual(self.ask(LOCATE, "Allow location access?", "alt+b"), 1)
        # The engine keeps a refusal for the rest of the document; a new one asks again.
        self.reload()
        # Allowed, the page gets as far as the location service (there is none here).
        self.assertEqual(self.ask(LOCATE, "Allow location access?", "alt+a"), 2)

        owner = self.start_other_program(CLIPBOARD_OWNER)
        self.assertEqual(owner.stdout.readline().strip(), "ready")
        x, y = self.element_centre("paste")
        for key, outcome, text in (("alt+a", "read", "from elsewhere"),
                                   ("alt+b", "NotAllowedError", None)):
            with self.subTest(key=key):
                self.reload()
                mark = self.server.mark()
                self.click_at(x, y)
                self.answer_dialog("Allow clipboard access?", key)
                answer = self.server.wait_report(lambda r: r.get("event") == "clipboard",
                                                 after=mark)
                self.assertEqual((answer["outcome"], answer.get("text")), (outcome, text))

    def test_frames_of_other_origins_are_refused_without_a_prompt(self):
        self.open_shell()
        mark = self.server.mark()
        self.server.command(
            "const frame = document.createElement('iframe'); frame.sandbox = 'allow-scripts';"
            "frame.srcdoc = '<script src=/fixture.js></script><script>"
            "Notification.requestPermission().then((r) => report({event: \"frame\", kind: 1, value: r}));"
            "navigator.geolocation.getCurrentPosition(() => {},"
            " (e) => report({event: \"frame\", kind: 2, value: e.code}));"
            "</script>'; document.body.append(frame);")
        answers = self.server.wait_reports(lambda r: r.get("event") == "frame", 2, after=mark)
        self.assertEqual(sorted((a["kind"], a["value"]) for a in answers),
                         [(1, "denied"), (2, 1)])
        self.assertEqual(self.dialogs(), {})
        self.assertFalse(os.path.exists(self.kept))


if __name__ == "__main__":
    unittest.main()
