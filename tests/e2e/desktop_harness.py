"""Helpers for the desktop-behaviour tests: keys and clicks in the shell's window, the page's
selection, and a stand-in notification service on the desktop's session bus."""

import json
import os
import subprocess
import time

from harness import ACCESSIBILITY_BRIDGE_CRITICALS, DesktopTest, stop, wait_for

# Debian's Python, which has the GObject bindings the stand-in services use.
SYSTEM_PYTHON = "/usr/bin/python3"


# Text on the clipboard from another program, which a page may only read when allowed.
CLIPBOARD_OWNER = """
import gi
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk
Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text("from elsewhere", -1)
GLib.idle_add(lambda: print("ready", flush=True))
Gtk.main()
"""

class NotificationService:
    """The stand-in org.freedesktop.Notifications: records what it is asked to show."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.log = os.path.join(desktop.tmp, "notifications.log")
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                              "notification_standin.py")
        self.process = subprocess.Popen([SYSTEM_PYTHON, script, self.log], env=desktop.env)
        wait_for(lambda: self.owned(), what="the notification service on the bus")

    def owned(self):
        r = self.desktop.run(["dbus-send", "--session", "--print-reply",
                              "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus.NameHasOwner",
                              "string:org.freedesktop.Notifications"], check=False)
        return "boolean true" in r.stdout

    def entries(self):
        try:
            with open(self.log) as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def shown(self):
        return [e for e in self.entries() if e["call"] == "Notify"]

    def click(self, notification_id):
        """As a person clicking the notification: the service says its default action ran."""
        self.desktop.run(["dbus-send", "--session", "--print-reply",
                          "--dest=org.freedesktop.Notifications",
                          "/org/freedesktop/Notifications",
                          "org.freedesktop.Notifications.TestClick",
                          "uint32:%d" % notification_id])

    def close(self):
        stop(self.process)


class WindowTest(DesktopTest):
    """One shell per test on desktop.html, with helpers to drive it by keyboard and pointer."""

    page = "desktop.html"
    scenario = "default"

    def open_shell(self, scenario=None, page=None):
        mark = self.server.mark()
        shell = self.start_shell(scenario or self.scenario,
                                 frontend=self.server.url + (page or self.page))
        shell.wait_window()
        self.server.wait_report(lambda r: r.get("event") == "load", after=mark)
        self.shell = shell
        return shell

    def run_in_page(self, script, event="done"):
        """Runs script in the page; it reports {event: ...} when done; returns the report."""
        mark = self.server.mark()
        self.server.command(script)
        return self.server.wait_report(lambda r: r.get("event") == event, after=mark)

    def click_at(self, x, y, button=1):
        """A real click at page coordinates (CSS pixels; the shell runs at scale 1)."""
        g = self.shell.geometry()
        self.desktop.run(["xdotool", "mousemove", "--sync", str(g["x"] + x), str(g["y"] + y),
                          "click", str(button)])

    def element_centre(self, element_id):
        rect = self.run_in_page(
            "const r = document.getElementById(%r).getBoundingClientRect();"
            "report({event: 'rect', x: r.x + r.width / 2, y: r.y + r.height / 2});"
            % element_id, "rect")
        return int(rect["x"]), int(rect["y"])

    def focus_page(self):
        """Clicks an empty spot of the page: the window is active and the page has the focus
        (and the user activation beforeunload needs)."""
        self.click_at(600, 400)
        wait_for(lambda: self.desktop.run(["xdotool", "getactivewindow"], check=False)
                 .stdout.strip() == self.shell.window, what="the window to be active")

    def keys(self, *keys):
        self.desktop.run(["xdotool", "key", "--clearmodifiers", "--delay", "60"] + list(keys))

    def type_text(self, text):
        self.desktop.run(["xdotool", "type", "--delay", "40", text])

    def selection(self):
        """Which paragraph holds the page's selection, and its text."""
        return self.run_in_page(
            "const s = getSelection();"
            "const node = s.anchorNode && (s.anchorNode.nodeType === 1 ? s.anchorNode"
            " : s.anchorNode.parentElement);"
            "report({event: 'selection', text: s.toString(), id: node ? node.id : null});",
            "selection")

    def dialogs(self):
        """Titles of the shell's other visible windows (dialogs), by X window id."""
        found = {}
        for window in self.shell.windows():
            if window == self.shell.window:
                continue
            name = self.desktop.run(["xdotool", "getwindowname", window], check=False).stdout
            found[window] = name.strip()
        return found

    def wait_dialog(self, title, timeout=20):
        return wait_for(lambda: next((w for w, t in self.dialogs().items() if t == title), None),
                        timeout=timeout, what="the dialog %r" % title)

    def answer_dialog(self, title, key):
        """Answers the dialog with a key: Return for its default, or a button's mnemonic."""
        window = self.wait_dialog(title)
        self.desktop.run(["xdotool", "windowactivate", "--sync", window], check=False)
        time.sleep(0.3)
        self.keys(key)
        wait_for(lambda: window not in self.dialogs(), what="the dialog to close")


class AccessibleWindowTest(WindowTest):
    """A desktop with its own session bus and accessibility bus, so that tests can read and
    press the shell's own widgets (notices, menus, dialogs) by role and name; optionally with
    the stand-in notification service."""

    notifications = False
    tolerated_criticals = ACCESSIBILITY_BRIDGE_CRITICALS

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.registry = cls.notifier = None
        try:
            cls.start_buses()
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def start_buses(cls):
        # The system's session configuration: it starts the accessibility bus on demand.
        cls.bus = cls.desktop.start_session_bus(services=True)
        cls.desktop.env.pop("NO_AT_BRIDGE", None)
        # Everyone uses this desktop's accessibility bus by its address: libatspi would
        # otherwise take one named on the display, which a shell started before this bus
        # (the warm-up) may have left.
        cls.desktop.env["AT_SPI_BUS_ADDRESS"] = wait_for(cls.accessibility_bus,
                                                         what="the accessibility bus")
        # The registry that accessible applications announce themselves to; a desktop
        # session would start it.
        cls.registry = subprocess.Popen(["/usr/libexec/at-spi2-registryd"], env=cls.desktop.env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # A shell that starts before the registry is there stays unknown to it.
        wait_for(cls.registry_ready, what="the accessibility registry")
        cls.notifier = NotificationService(cls.desktop) if cls.notifications else None

    @classmethod
    def accessibility_bus(cls):
        r = cls.desktop.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                             "/org/a11y/bus", "org.a11y.Bus.GetAddress"], check=False)
        return r.stdout.split('"')[1] if '"' in r.stdout else None

    @classmethod
    def registry_ready(cls):
        r = cls.desktop.run(["dbus-send", "--bus=" + cls.desktop.env["AT_SPI_BUS_ADDRESS"],
                             "--print-reply", "--dest=org.freedesktop.DBus",
                             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                             "string:org.a11y.atspi.Registry"], check=False)
        return "boolean true" in r.stdout

    @classmethod
    def tearDownClass(cls):
        if cls.notifier:
            cls.notifier.close()
        stop(cls.registry)
        if getattr(cls, "bus", None):
            cls.bus.close()
        super().tearDownClass()

    def probe(self, *args):
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "a11y_probe.py")
        r = self.desktop.run([SYSTEM_PYTHON, script, args[0], str(self.shell.process.pid)] +
                             list(args[1:]), check=False)
        return json.loads(r.stdout or "null")

    def widgets(self, role=None):
        """(role, name) of the shell's showing widgets, in order; only those of role if given."""
        return [(r, n) for r, n, showing in self.probe("tree") or []
                if showing and (role is None or r == role)]

    def wait_widget(self, role, predicate, what):
        return wait_for(lambda: next((n for r, n in self.widgets(role) if predicate(n)), None),
                        what=what)

    def press(self, role, name):
        self.assertTrue(self.probe("press", role, name), "no %s %r to press" % (role, name))
