"""The private desktop whole: a folder of its own with a fresh home, a display (X or
Wayland), a session bus when asked for, and a stand-in default browser that records the URLs
it is asked to open. Everything runs on display numbers chosen at run time and is stopped by
process group; close() removes the folder."""

import json
import os
import shutil
import sys
import tempfile

from .home import home_environment, remove_default_browser, set_default_browser
from .processes import run
from .session_bus import SessionBus
from .wayland import WESTON_ARGS, Weston
from .xserver import WINDOW_MANAGER, XDisplay

BROWSER_STANDIN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "browser_standin.py")


class _Desktop:
    def _prepare(self):
        self.env = dict(os.environ)
        self.env.update(home_environment(self.tmp))
        # No accessibility bus in this bare session; don't wait for one.
        self.env["NO_AT_BRIDGE"] = "1"
        self.browser_log = os.path.join(self.tmp, "browser.log")

    def start_session_bus(self, services=False):
        """A session bus for the programs started from now on (see SessionBus)."""
        if self.bus is not None and self.bus.process.returncode is None:
            raise RuntimeError("the desktop has a session bus already")
        self.bus = SessionBus(self.env, self.tmp, services)
        return self.bus

    def install_browser(self, follow):
        """Makes the stand-in the default browser; with follow, it also fetches each URL and
        follows its redirects, as a browser would."""
        set_default_browser(self.env, "Test browser", "%s %s %s %s %%u" % (
            sys.executable, BROWSER_STANDIN, self.browser_log, "follow" if follow else "record"))

    def remove_browser(self):
        remove_default_browser(self.env)

    def browser_urls(self):
        try:
            with open(self.browser_log) as f:
                return [json.loads(line)["url"] for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def run(self, args, check=True):
        return run(self.env, args, check=check)

    def _close_display(self):
        pass

    def close(self):
        if self.bus:
            self.bus.close()
        self._close_display()
        shutil.rmtree(self.tmp, ignore_errors=True)


class Desktop(_Desktop):
    """An X desktop: Xvfb with a window manager (see XDisplay), GTK on X."""

    def __init__(self, width=1920, height=1080, prefix="tavlin-desktop-", session_bus=False,
                 window_manager=WINDOW_MANAGER):
        self.tmp = tempfile.mkdtemp(prefix=prefix)
        self.bus = self.x = None
        try:
            self._prepare()
            self.env["GDK_BACKEND"] = "x11"
            self.env.pop("WAYLAND_DISPLAY", None)
            self.x = XDisplay(self.env, self.tmp, width, height, window_manager)
            self.display, self.xvfb, self.wm = self.x.display, self.x.xvfb, self.x.wm
            self.probes = self.x.probes
            if session_bus:
                self.start_session_bus()
            self.install_browser(follow=False)
        except BaseException:
            self.close()
            raise

    def _close_display(self):
        if self.x:
            self.x.close()


class WaylandDesktop(_Desktop):
    """A Wayland desktop instead (see Weston): GTK can only reach this compositor, there is no
    X display."""

    def __init__(self, prefix="tavlin-wayland-", socket="wayland-tavlin", weston_args=WESTON_ARGS):
        self.tmp = tempfile.mkdtemp(prefix=prefix)
        self.bus = self.compositor = None
        try:
            self._prepare()
            self.env.pop("DISPLAY", None)
            self.env["GDK_BACKEND"] = "wayland"
            self.compositor = Weston(self.env, self.tmp, socket, weston_args)
            self.install_browser(follow=False)
        except BaseException:
            self.close()
            raise

    def _close_display(self):
        if self.compositor:
            self.compositor.close()
