"""An X display of the desktop's own: Xvfb on a display number it picks itself, and a window
manager that is ready only once it has mapped a window."""

import os
import subprocess
import time

from .processes import (StartError, ended, log_tail, read_line, run, start_daemon, stop,
                        stop_group, wait_for)

WINDOW_MANAGER = ("openbox", "--sm-disable")
PROBE_TITLE = "tavlin-desktop-probe"


class XDisplay:
    """Xvfb and a window manager. Sets DISPLAY in env, which the window manager and every
    program of the desktop gets; logs go to folder."""

    def __init__(self, env, folder, width=1920, height=1080, window_manager=WINDOW_MANAGER,
                 timeout=60):
        self.env = env
        self.xvfb = self.wm = None
        self.xvfb_log = os.path.join(folder, "xvfb.log")
        self.wm_log = os.path.join(folder, "window-manager.log")
        self.window_manager = list(window_manager)
        try:
            self.display = self._start_xvfb(width, height)
            env["DISPLAY"] = self.display
            self.wm = start_daemon(self.window_manager, env, log=self.wm_log)
            self._wait_window_manager(timeout)
            self.probes = self._map_probe(timeout)
        except BaseException:
            self.close()
            raise

    def _start_xvfb(self, width, height):
        # Xvfb writes the display number it took to the descriptor once it accepts clients.
        read_fd, write_fd = os.pipe()
        try:
            self.xvfb = start_daemon(
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                 "%dx%dx24" % (width, height), "-nolisten", "tcp"],
                self.env, log=self.xvfb_log, pass_fds=[write_fd])
        finally:
            os.close(write_fd)
        try:
            number = read_line(read_fd, self.xvfb, "Xvfb")
        except StartError as e:
            raise StartError("%s; its log: %s" % (e, log_tail(self.xvfb_log))) from None
        finally:
            os.close(read_fd)
        return ":" + number

    def _wait_window_manager(self, timeout):
        def answers():
            if ended(self.wm):
                raise StartError("%s ended; its log: %s"
                                 % (self.window_manager[0], log_tail(self.wm_log)))
            # On a loaded machine wmctrl has hung past run()'s limit while openbox was starting.
            try:
                return run(self.env, ["wmctrl", "-m"], check=False).returncode == 0
            except subprocess.TimeoutExpired:
                return False
        # Generous: on a loaded machine the window manager can take a while to start.
        try:
            wait_for(answers, timeout=timeout, what="the window manager")
        except AssertionError as e:
            raise StartError(str(e)) from None

    def _probe_shown(self):
        try:
            return run(self.env, ["xdotool", "search", "--onlyvisible", "--name",
                                  "^%s$" % PROBE_TITLE], check=False).stdout.split()
        except subprocess.TimeoutExpired:
            return []

    def _map_probe(self, timeout):
        """Maps a small window until the window manager shows one; how many it took. Right after
        it has started, openbox sometimes leaves the first window that asks to be mapped
        unmapped for good, and programs would wait for their windows in vain."""
        deadline = time.monotonic() + timeout
        probes = 0
        while True:
            probes += 1
            probe = subprocess.Popen(["xmessage", "-title", PROBE_TITLE, "-geometry", "+0+0",
                                      "probe"], env=self.env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
            try:
                wait_for(self._probe_shown, timeout=5, what="a managed window")
                break
            except AssertionError:
                if time.monotonic() > deadline:
                    raise StartError("the window manager showed none of %d windows" % probes)
            finally:
                stop(probe)
        # Gone before anyone looks for windows or the active one.
        try:
            wait_for(lambda: not self._probe_shown(), timeout=5, what="the probe to go")
        except AssertionError:
            pass
        return probes

    def close(self):
        stop_group(self.wm)
        stop_group(self.xvfb)
