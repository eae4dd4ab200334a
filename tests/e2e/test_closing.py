"""Closing the window: the page's beforeunload first, a running download is asked about, and
a page that cannot answer never keeps the window open. Ctrl+Q quits the same way; Ctrl+W
closes a popup."""

import os
import time
import unittest

from desktop_harness import WindowTest
from harness import wait_for

BEFOREUNLOAD = ("window.addEventListener('beforeunload', (e) => { e.preventDefault();"
                " e.returnValue = ''; }); report({event: 'done'});")


class Closing(WindowTest):
    def close_window(self):
        self.desktop.run(["wmctrl", "-i", "-c", self.shell.window])

    def assert_exits_cleanly(self):
        status, _, err = self.shell.wait_exit()
        self.assertEqual(status, 0, err)

    def test_page_without_handler_closes_at_once_and_sees_pagehide(self):
        self.open_shell()
        mark = self.server.mark()
        self.close_window()
        self.assert_exits_cleanly()
        self.server.wait_report(lambda r: r.get("event") == "pagehide", after=mark,
                                what="the page's pagehide")

    def test_beforeunload_asks_and_staying_keeps_the_page(self):
        self.open_shell()
        self.run_in_page(BEFOREUNLOAD)
        self.focus_page()  # beforeunload asks only after the user has interacted
        self.close_window()
        self.answer_dialog("Leave app?", "alt+s")
        time.sleep(1)
        self.assertIsNone(self.shell.process.poll())
        self.assertEqual(self.run_in_page("report({event: 'alive'});", "alive")["event"], "alive")

        # Asked again on the next close request; leaving closes with status 0.
        mark = self.server.mark()
        self.close_window()
        self.answer_dialog("Leave app?", "alt+l")
        self.assert_exits_cleanly()
        self.server.wait_report(lambda r: r.get("event") == "pagehide", after=mark,
                                what="the page's pagehide")

    def test_hung_page_cannot_keep_the_window_open(self):
        self.open_shell()
        self.run_in_page(BEFOREUNLOAD)
        self.focus_page()
        self.server.command("report({event: 'hanging'}); for (;;) {}")
        self.server.wait_report(lambda r: r.get("event") == "hanging")
        started = time.monotonic()
        self.close_window()
        self.assert_exits_cleanly()
        self.assertLess(time.monotonic() - started, 25)

    def test_dead_web_process_cannot_keep_the_window_open(self):
        self.open_shell()
        self.run_in_page(BEFOREUNLOAD)
        self.focus_page()
        # The web process is the shell's child that runs the page.
        children = self.desktop.run(["pgrep", "-P", str(self.shell.process.pid), "-f",
                                     "WebKitWebProcess"], check=False).stdout.split()
        self.assertTrue(children)
        for pid in children:
            os.kill(int(pid), 9)
        time.sleep(0.5)
        self.close_window()
        self.assert_exits_cleanly()

    def test_closing_the_main_window_ends_the_process_with_its_popups(self):
        for front in ("main", "popup"):
            with self.subTest(front=front):
                self.open_shell()
                self.run_in_page("""
                    const b = document.createElement('button');
                    b.style = 'position:fixed;left:0;top:0;width:300px;height:100px;z-index:9';
                    b.onclick = () => window.open('/popup.html?closing');
                    document.body.append(b);
                    report({event: 'done'});
                """)
                self.click_at(150, 50)
                wait_for(lambda: len(self.shell.windows()) == 2, what="the popup")
                popup = next(w for w in self.shell.windows() if w != self.shell.window)
                if front == "popup":
                    self.desktop.run(["xdotool", "windowactivate", "--sync", popup], check=False)
                self.close_window()
                self.assert_exits_cleanly()

    def test_running_download_is_asked_about(self):
        self.open_shell()
        downloads = os.path.join(self.desktop.env["HOME"], "Downloads")
        self.run_in_page(
            "const a = document.createElement('a');"
            "a.href = '/download?disposition=attachment%3B%20filename%3Dslow.bin'"
            " + '&size=4000000&slow=0.2';"
            "document.body.append(a); a.click(); report({event: 'done'});")
        wait_for(lambda: os.path.isdir(downloads) and any(
            n.startswith("slow.bin.part") for n in os.listdir(downloads)),
                 what="the download to start")

        self.close_window()
        self.answer_dialog("A download is in progress", "alt+k")
        time.sleep(1)
        self.assertIsNone(self.shell.process.poll())

        self.close_window()
        self.answer_dialog("A download is in progress", "alt+c")
        self.assert_exits_cleanly()
        # Cancelled: nothing of it is left, partial or complete.
        self.assertEqual(os.listdir(downloads), [])

    def test_ctrl_q_quits_asking_as_closing_does(self):
        self.open_shell()
        self.run_in_page(BEFOREUNLOAD)
        self.focus_page()
        self.keys("ctrl+q")
        self.answer_dialog("Leave app?", "alt+s")
        time.sleep(1)
        self.assertIsNone(self.shell.process.poll())
        self.focus_page()
        mark = self.server.mark()
        self.keys("ctrl+q")
        self.answer_dialog("Leave app?", "alt+l")
        self.assert_exits_cleanly()
        self.server.wait_report(lambda r: r.get("event") == "pagehide", after=mark,
                                what="the page's pagehide")

    def test_ctrl_w_closes_a_popup_and_leaves_the_main_window(self):
        self.open_shell()
        self.run_in_page("""
            const b = document.createElement('button');
            b.textContent = 'open';
            b.style = 'position:fixed;left:20px;top:120px;width:200px;height:60px';
            b.onclick = () => window.open('/popup.html?via=ctrl-w');
            document.body.append(b);
            report({event: 'button'});""", "button")
        mark = self.server.mark()
        self.click_at(120, 150)
        self.server.wait_report(lambda r: r.get("event") == "load" and "ctrl-w" in r["href"],
                                after=mark, what="the popup's page")
        popup = wait_for(lambda: [w for w in self.shell.windows() if w != self.shell.window],
                         what="the popup window")[0]
        self.desktop.run(["xdotool", "windowactivate", "--sync", popup], check=False)
        wait_for(lambda: self.desktop.run(["xdotool", "getactivewindow"], check=False)
                 .stdout.strip() == popup, what="the popup in front")
        self.keys("ctrl+w")
        wait_for(lambda: self.shell.windows() == [self.shell.window], what="the popup to close")

        # The application's own window stays: Ctrl+W is no way to quit by accident.
        self.focus_page()
        self.keys("ctrl+w")
        time.sleep(1)
        self.assertIsNone(self.shell.process.poll())
        self.assertEqual(self.shell.windows(), [self.shell.window])


if __name__ == "__main__":
    unittest.main()
