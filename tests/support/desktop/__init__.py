"""The private desktop of the end-to-end tests, the Windows tests under wine and the
benchmarks: an X server and window manager (xserver), or a Wayland compositor (wayland), a
session bus (session_bus), a fresh home and XDG folders (home), put together by Desktop and
WaylandDesktop (desktops). Import it with the source tree's tests/support on the import path:
ctest sets PYTHONPATH so, the benchmarks' support_path does it for them."""

from .desktops import Desktop, WaylandDesktop
from .home import home_environment, remove_default_browser, set_default_browser
from .processes import (StartError, live_processes, run, start_daemon, stop, stop_group,
                        wait_for)
from .session_bus import SessionBus
from .wayland import Weston
from .xserver import XDisplay

__all__ = ["Desktop", "SessionBus", "StartError", "WaylandDesktop", "Weston", "XDisplay",
           "home_environment", "live_processes", "remove_default_browser", "run",
           "set_default_browser", "start_daemon", "stop", "stop_group", "wait_for"]
