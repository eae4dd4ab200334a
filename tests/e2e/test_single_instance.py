"""One running shell per user and data folder: a later start brings the running window to the
front and exits 0, opening no window, listener or engine of its own; a killed instance leaves
nothing that stops the next start."""

import os
import socket
import subprocess
import unittest

from desktop_harness import SYSTEM_PYTHON
from harness import DesktopTest, stop, wait_for

DATA_FOLDER = "com.quillbank.agent"

# The X server's current time, as a launcher puts it in a start-up notification id.
SERVER_TIME = (
    "import gi\n"
    "gi.require_version('Gtk', '3.0')\n"
    "gi.require_version('GdkX11', '3.0')\n"
    "from gi.repository import Gtk, GdkX11\n"
    "Gtk.init([])\n"
    "window = Gtk.Window()\n"
    "window.realize()\n"
    "print(GdkX11.x11_get_server_time(window.get_window()))\n")


class SingleInstance(DesktopTest):
    def open_first(self):
        mark = self.server.mark()
        shell = self.start_shell()
        shell.wait_window()
        self.server.wait_report(lambda r: r.get("event") == "load", after=mark)
        return shell

    def active_window(self):
        return self.desktop.run(["xdotool", "getactivewindow"], check=False).stdout.strip()

    def hidden(self, shell):
        return "_NET_WM_STATE_HIDDEN" in shell.xprop("_NET_WM_STATE")

    def cover_with_another_window(self, shell):
        other = subprocess.Popen(["xmessage", "-title", "Other", "in front"], env=self.desktop.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(stop, other)
        window = wait_for(lambda: self.desktop.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^Other$"], check=False)
            .stdout.split(), what="the other window")[0]
        self.desktop.run(["xdotool", "windowactivate", "--sync", window], check=False)
        wait_for(lambda: self.active_window() == window, what="the other window in front")

    def launch_id(self):
        time = self.desktop.run([SYSTEM_PYTHON, "-c", SERVER_TIME]).stdout.strip()
        return "tavlin-test-%d_TIME%s" % (os.getpid(), time)

    def test_a_later_start_brings_the_running_window_to_the_front_and_exits_0(self):
        first = self.open_first()
        web_processes = first.web_processes()
        cases = [
            # (how the window is out of sight, whether the launcher gave a start-up id)
            ("behind another window", False),
            ("minimised", False),
            ("minimised", True),
        ]
        for out_of_sight, with_launch_id in cases:
            with self.subTest(out_of_sight=out_of_sight, with_launch_id=with_launch_id):
                if out_of_sight == "minimised":
                    self.desktop.run(["xdotool", "windowminimize", first.window])
                    wait_for(lambda: self.hidden(first), what="the window to be minimised")
                else:
                    self.cover_with_another_window(first)
                self.assertNotEqual(self.active_window(), first.window)
                mark = self.server.mark()

                env = {"DESKTOP_STARTUP_ID": self.launch_id() if with_launch_id else None}
                later = self.start_shell(env=env)
                status, out, err = later.wait_exit()
                self.assertEqual((status, out, err), (0, "", ""))

                wait_for(lambda: self.active_window() == first.window,
                         what="the running window in front")
                self.assertFalse(self.hidden(first))
                # Nothing else: no window of the later start, no new page or engine.
                self.assertEqual(first.windows(), [first.window])
                self.assertEqual(first.web_processes(), web_processes)
                self.assertFalse([r for r in self.server.reports()[mark:]
                                  if r.get("event") == "load"])

    def test_starts_at_the_same_time_make_one_instance(self):
        mark = self.server.mark()
        shells = [self.start_shell() for _ in range(3)]
        running = wait_for(lambda: [s for s in shells if s.windows()], what="a window")
        handed_over = [s for s in shells if s not in running]
        for shell in handed_over:
            status, out, err = shell.wait_exit()
            self.assertEqual(status, 0, err)
        self.assertEqual(len(running), 1)
        self.server.wait_report(lambda r: r.get("event") == "load", after=mark)
        self.assertEqual(len([r for r in self.server.reports()[mark:]
                              if r.get("event") == "load"]), 1)

    def test_a_killed_instance_stops_no_later_start(self):
        first = self.open_first()
        first.process.kill()
        first.process.wait()
        folder = os.path.join(self.desktop.env["XDG_DATA_HOME"], DATA_FOLDER)
        # What it left: the lock file (its lock went with the process) and the channel.
        self.assertTrue(os.path.exists(os.path.join(folder, "instance.lock")))
        self.assertTrue(os.path.exists(os.path.join(folder, "instance.socket")))

        second = self.open_first()
        self.assertEqual(second.windows(), [second.window])
        # It runs as the instance now: a third start hands over to it.
        third = self.start_shell()
        self.assertEqual(third.wait_exit()[0], 0)
        self.assertEqual(second.windows(), [second.window])

    def test_silent_connections_keep_no_later_start_waiting(self):
        first = self.open_first()
        folder = os.path.join(self.desktop.env["XDG_DATA_HOME"], DATA_FOLDER)
        # Held open without a word by another process of the same user.
        for _ in range(6):
            silent = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.addCleanup(silent.close)
            silent.connect(os.path.join(folder, "instance.socket"))
        later = self.start_shell()
        self.assertEqual(later.wait_exit(), (0, "", ""))
        self.assertEqual(first.windows(), [first.window])

    def test_something_else_at_the_channels_place_ends_the_start_at_once(self):
        folder = os.path.join(self.desktop.env["XDG_DATA_HOME"], DATA_FOLDER)
        channel = os.path.join(folder, "instance.socket")
        os.makedirs(folder, exist_ok=True)
        # What an earlier test's killed shell left.
        if os.path.lexists(channel):
            os.remove(channel)
        for planted, remove in ((os.mkdir, os.rmdir), (lambda p: open(p, "w").close(), os.remove)):
            with self.subTest(planted=remove.__name__):
                planted(channel)
                self.addCleanup(lambda remove=remove: os.path.lexists(channel) and remove(channel))
                shell = self.start_shell()
                self.assertEqual(shell.wait_exit(), (101, "", (
                    "error while running the application: cannot use %s for the instance's "
                    "channel: it is not a socket (remove it)\n" % channel)))
                remove(channel)

    def test_closing_the_window_removes_the_channel(self):
        first = self.open_first()
        folder = os.path.join(self.desktop.env["XDG_DATA_HOME"], DATA_FOLDER)
        self.desktop.run(["wmctrl", "-i", "-c", first.window])
        self.assertEqual(first.wait_exit()[0], 0)
        self.assertFalse(os.path.exists(os.path.join(folder, "instance.socket")))
        self.assertEqual(os.stat(folder).st_mode & 0o777, 0o700)


if __name__ == "__main__":
    unittest.main()
