"""A real desktop for end-to-end tests: the private desktop of tests/support (Xvfb with
openbox, a stand-in default browser chosen through XDG), the fixture server, and the shell
under test.

Everything runs on display numbers and ports chosen at run time, and is stopped by process id.
"""

import json
import os
import re
import socket
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

from desktop import Desktop as PrivateDesktop
# WaylandDesktop, stop and wait_for for the tests, from here as before.
from desktop import WaylandDesktop, live_processes, set_default_browser, stop, wait_for  # noqa: F401

SOURCE_DIR = os.environ.get("TAVLIN_SOURCE_DIR",
                            os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
BUILD_DIR = os.environ.get("TAVLIN_BUILD_DIR", os.path.join(SOURCE_DIR, "build", "dev"))
PAGES = os.path.join(SOURCE_DIR, "tests", "e2e", "pages")


def free_port():
    """A port nothing listens on now (for a service a test starts later)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Desktop(PrivateDesktop):
    """The private desktop (tests/support/desktop), with a real browser when a test asks."""

    def __init__(self, width=1920, height=1080):
        super().__init__(width, height, prefix="tavlin-e2e-")

    def install_real_browser(self, kind):
        """Makes a real browser, with a throw-away profile, the default for http and https."""
        browser = RealBrowser(self, kind)
        set_default_browser(self.env, kind, "%s %%u" % browser.launcher)
        return browser

    def click(self, x, y):
        """Moves the pointer there, as a person would, and presses the first button."""
        # Without --sync, which waits long when the pointer is there already.
        self.run(["xdotool", "mousemove", str(x), str(y)])
        time.sleep(0.2)
        self.run(["xdotool", "click", "1"])


FIREFOX_PREFERENCES = {
    # No first-run, welcome or what's-new pages, no default-browser question.
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.startup.page": 0,
    "browser.aboutwelcome.enabled": False,
    "startup.homepage_welcome_url": "",
    "startup.homepage_welcome_url.additional": "",
    "datareporting.policy.firstRunURL": "",
    "browser.sessionstore.resume_from_crash": False,
    "browser.tabs.warnOnClose": False,
    # No telemetry, studies or background fetches (the machine has no internet).
    "datareporting.policy.dataSubmissionEnabled": False,
    "datareporting.healthreport.uploadEnabled": False,
    "toolkit.telemetry.enabled": False,
    "toolkit.telemetry.unified": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "app.normandy.enabled": False,
    "app.shield.optoutstudies.enabled": False,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "browser.safebrowsing.downloads.enabled": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "browser.newtabpage.enabled": False,
    "extensions.getAddons.cache.enabled": False,
    # No updates of the browser, its add-ons or its search engines.
    "app.update.auto": False,
    "app.update.enabled": False,
    "extensions.update.enabled": False,
    "browser.search.update": False,
}


class RealBrowser:
    """A real browser for the desktop (Chromium or Firefox ESR), started through the desktop's
    default-browser entry with a fresh profile. Every process it starts is ended by close()."""

    def __init__(self, desktop, kind):
        self.desktop = desktop
        self.kind = kind
        self.profile = tempfile.mkdtemp(prefix="profile-", dir=desktop.tmp)
        self.pids_file = os.path.join(self.profile, "launches.pids")
        if kind == "chromium":
            # As root Chromium runs only without its sandbox.
            argv = ["chromium", "--no-sandbox", "--no-first-run", "--no-default-browser-check",
                    "--disable-background-networking", "--disable-component-update",
                    "--disable-sync", "--password-store=basic",
                    "--user-data-dir=" + self.profile]
        elif kind == "firefox":
            with open(os.path.join(self.profile, "user.js"), "w") as f:
                for name, value in FIREFOX_PREFERENCES.items():
                    f.write("user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(value)))
            argv = ["firefox-esr", "--profile", self.profile]
        else:
            raise ValueError(kind)
        # Each launch starts a session of its own and notes its id, so that close() can end
        # the browser and every process it started, and nothing else. Its output goes to a log
        # of its own: the shell's pipes, which it would inherit, must close with the shell.
        self.launcher = os.path.join(self.profile, "launch.py")
        with open(self.launcher, "w") as f:
            f.write("#!%s\nimport os, sys\nos.setsid()\n"
                    "with open(%r, 'a') as f:\n    f.write('%%d\\n' %% os.getpid())\n"
                    "log = os.open(%r, os.O_WRONLY | os.O_CREAT | os.O_APPEND)\n"
                    "os.dup2(os.open(os.devnull, os.O_RDONLY), 0)\n"
                    "os.dup2(log, 1)\nos.dup2(log, 2)\n"
                    "os.execvp(%r, %r + sys.argv[1:])\n"
                    % (sys.executable, self.pids_file, os.path.join(self.profile, "browser.log"),
                       argv[0], argv))
        os.chmod(self.launcher, 0o755)

    def sessions(self):
        try:
            with open(self.pids_file) as f:
                return {int(line) for line in f if line.strip()}
        except FileNotFoundError:
            return set()

    def processes(self):
        """The processes of the browser's sessions."""
        sessions = self.sessions()
        return [pid for pid, fields, _ in live_processes() if int(fields[3]) in sessions]

    def window(self, title, timeout=90):
        """The browser's visible window whose title starts with `title` (a POSIX regular
        expression)."""
        def find():
            r = self.desktop.run(["xdotool", "search", "--onlyvisible", "--name", "^" + title],
                                 check=False)
            ids = r.stdout.split()
            return ids[-1] if ids else None
        return wait_for(find, timeout=timeout, what="a browser window titled " + title)

    def wait_title(self, window, title, timeout=60):
        """Waits until `window` shows a page whose title starts with `title`."""
        def shown():
            name = self.desktop.run(["xdotool", "getwindowname", window], check=False).stdout
            return name.startswith(title)
        wait_for(shown, timeout=timeout, what="the browser to show " + title)

    def press(self, window, key):
        self.desktop.run(["xdotool", "windowactivate", "--sync", window], check=False)
        self.desktop.run(["xdotool", "key", "--clearmodifiers", key])

    def close(self):
        for signal_number, patience in ((signal.SIGTERM, 10), (signal.SIGKILL, 5)):
            for pid in self.processes():
                try:
                    os.kill(pid, signal_number)
                except ProcessLookupError:
                    pass
            try:
                wait_for(lambda: not self.processes(), timeout=patience, what="the browser to end")
                return
            except AssertionError:
                pass


class FixtureServer:
    """The hosted application's fixture pages and the mock sign-in provider."""

    def __init__(self, env, root=PAGES, app_port=0):
        self.ports_file = tempfile.mktemp(prefix="tavlin-ports-")
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(SOURCE_DIR, "demo", "server.py"), "--app-port", str(app_port),
             "--provider-port", "0", "--ports-file", self.ports_file, "--root", root,
             "--fixture"], env=env)
        wait_for(lambda: os.path.exists(self.ports_file), what="the fixture server")
        with open(self.ports_file) as f:
            ports = json.load(f)
        os.remove(self.ports_file)
        self.port = ports["app"]
        self.provider_port = ports["provider"]
        self.url = "http://localhost:%d/" % self.port
        self.provider = "http://127.0.0.1:%d" % self.provider_port

    def reports(self):
        with urllib.request.urlopen("http://127.0.0.1:%d/reports" % self.port, timeout=5) as r:
            return json.load(r)

    def mark(self):
        """A point in the report list: wait_report(after=mark) sees only later reports."""
        return len(self.reports())

    def wait_report(self, predicate, after=0, timeout=30, what="a report"):
        return wait_for(lambda: next((r for r in self.reports()[after:] if predicate(r)), None),
                        timeout=timeout, what=what)

    def wait_reports(self, predicate, count, after=0, timeout=30, what="reports"):
        def found():
            matching = [r for r in self.reports()[after:] if predicate(r)]
            return matching if len(matching) >= count else None
        return wait_for(found, timeout=timeout, what=what)

    def command(self, script, to="page"):
        """Queues script for the fixture page to run, or for a frame polling as `to`."""
        request = urllib.request.Request("http://127.0.0.1:%d/command?to=%s" % (self.port, to),
                                         data=script.encode(), method="POST")
        urllib.request.urlopen(request, timeout=5).close()

    def command_provider(self, finish):
        """How the mock provider ends a sign-in: "redirect" or "link"."""
        request = urllib.request.Request(self.provider + "/fixture-finish", data=finish.encode(),
                                         method="POST")
        urllib.request.urlopen(request, timeout=5).close()

    def close(self):
        stop(self.process)


# CRITICALs that GTK, GDK and the accessibility bridge raise on their own, whatever the program
# does: (domain, message, the library that made the failed call). A desktop that draws them
# tolerates them, the fixture only with this exact domain and text and only when called from
# that library (a library's own check called from the shell's code stays fatal); every other
# CRITICAL ends the shell.

# An accessibility client (libatspi, as a11y_probe.py) asks the bridge for its cached objects
# (org.a11y.atspi.Cache.GetItems) while that cache still holds the items of a menu GTK has
# destroyed: GTK's GtkCheckMenuItemAccessible returns no state set once its widget is gone (every
# item of a menu built from a GMenuModel, as WebKit's context menu is, is a check menu item),
# and the bridge uses the missing set and unrefs it. A plain GTK program whose right click pops
# up a Gtk.Menu.new_from_model() menu, destroyed when it closes, read by a11y_probe.py while it
# opens and closes, draws the same three.
ACCESSIBILITY_BRIDGE_CRITICALS = (
    ("Atk", "atk_state_set_contains_state: assertion 'ATK_IS_STATE_SET (set)' failed",
     "libatk-bridge-2.0.so"),
    ("GLib-GObject", "g_object_unref: assertion 'G_IS_OBJECT (object)' failed",
     "libatk-bridge-2.0.so"),
    ("Gtk", "gtk_container_forall: assertion 'GTK_IS_CONTAINER (container)' failed",
     "libatk-bridge-2.0.so"),
)

# weston's headless backend has no seat. GTK asks for the seat's keyboard for its modifier mask
# (at gtk_init and after), and for the pointer's position to centre a window on its monitor
# (GTK_WIN_POS_CENTER); the web processes ask for the keyboard too. A plain GTK window, centred
# and shown on that compositor, draws the same.
NO_SEAT_CRITICALS = (
    ("Gdk", "gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT (seat)' failed", "libgtk-3.so"),
    ("Gdk", "gdk_seat_get_pointer: assertion 'GDK_IS_SEAT (seat)' failed", "libgtk-3.so"),
    ("Gdk", "gdk_device_get_position_double: assertion 'GDK_IS_DEVICE (device)' failed",
     "libgtk-3.so"),
)


class Shell:
    """The shell under test: the fixture build (a configuration chosen by scenario)."""

    def __init__(self, desktop, frontend, scenario="default", binary=None, env=None,
                 tolerated_criticals=(), in_web_processes=False):
        """env: the desktop's environment with these changes (None removes a variable);
        tolerated_criticals: entries of the tables above that do not end the shell;
        in_web_processes: its web processes draw them too (they then print every CRITICAL and
        go on, and close() fails the test on any other)."""
        self.desktop = desktop
        args = [binary] if binary else [os.path.join(BUILD_DIR, "shell-fixture"), frontend,
                                        scenario]
        environment = dict(desktop.env)
        # A GLib CRITICAL is a memory fault: it ends the shell, and the test that caused it fails.
        environment["G_DEBUG"] = "fatal-criticals"
        self.tolerated = {(domain, message) for domain, message, _ in tolerated_criticals}
        if tolerated_criticals:
            environment["TAVLIN_E2E_TOLERATED_CRITICALS"] = "\n".join(
                "\t".join(entry) for entry in tolerated_criticals)
        self.web_processes_tolerate = in_web_processes
        if in_web_processes:
            environment["TAVLIN_E2E_WEB_PROCESSES_TOLERATE"] = "1"
        for key, value in (env or {}).items():
            if value is None:
                environment.pop(key, None)
            else:
                environment[key] = value
        self.process = subprocess.Popen(args, env=environment, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.window = None
        self.criticals_fail = environment.get("G_DEBUG") == "fatal-criticals"

    def wait_window(self, timeout=60):
        def find():
            r = self.desktop.run(["xdotool", "search", "--onlyvisible", "--pid",
                                  str(self.process.pid), "--name", "^Tavlin$"], check=False)
            ids = r.stdout.split()
            return ids[0] if ids else None
        self.window = wait_for(find, timeout=timeout, what="the main window")
        return self.window

    def windows(self):
        r = self.desktop.run(["xdotool", "search", "--onlyvisible", "--pid",
                              str(self.process.pid)], check=False)
        return r.stdout.split()

    def xprop(self, *names):
        return self.desktop.run(["xprop", "-id", self.window] + list(names)).stdout

    def geometry(self):
        """Inner size and position of the window, from xwininfo."""
        out = self.desktop.run(["xwininfo", "-id", self.window]).stdout
        values = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return {"x": int(values["Absolute upper-left X"]), "y": int(values["Absolute upper-left Y"]),
                "width": int(values["Width"]), "height": int(values["Height"])}

    def web_processes(self):
        """The pids of the shell's web content processes (its children)."""
        r = subprocess.run(["ps", "-o", "pid=,comm=", "--ppid", str(self.process.pid)],
                           capture_output=True, text=True)
        return [int(line.split()[0]) for line in r.stdout.splitlines()
                if line.split()[1:] == ["WebKitWebProces"]]

    def pixel(self, x, y):
        """The colour of the window's content at (x, y), as an (r, g, b) tuple."""
        out = self.desktop.run(["import", "-window", self.window, "-crop", "1x1+%d+%d" % (x, y),
                                "txt:-"]).stdout
        # "# ImageMagick pixel enumeration: 1,1,MAX,srgb" then "0,0: (R,G,B) ..."
        scale = 255 / float(out.splitlines()[0].split(",")[2])
        values = out.splitlines()[-1].split("(")[1].split(")")[0].split(",")
        return tuple(round(float(v) * scale) for v in values[:3])

    def screenshot(self, path):
        self.desktop.run(["import", "-window", self.window, path])

    def wait_exit(self, timeout=30):
        try:
            out, err = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            out, err = self.process.communicate()
            raise AssertionError("the shell did not end; stderr: " + err)
        return self.process.returncode, out, err

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        _, err = self.process.communicate()
        criticals = [line for line in (err or "").splitlines()
                     if "-CRITICAL **" in line and not self.is_tolerated(line)]
        if self.criticals_fail and (self.process.returncode == -signal.SIGTRAP or criticals):
            raise AssertionError("the shell hit a GLib CRITICAL; stderr: " + (err or "")[-2000:])

    def is_tolerated(self, line):
        """A tolerated CRITICAL of the shell (which checked where it came from before it went
        on) or, where they draw them too, of one of its web processes (held to the exact domain
        and text here)."""
        m = re.match(r"\((.*):(\d+)\): (\S+)-CRITICAL \*\*: [\d:.]+: (.*)$", line)
        if not m or (m.group(3), m.group(4)) not in self.tolerated:
            return False
        return int(m.group(2)) == self.process.pid or \
            (self.web_processes_tolerate and m.group(1) == "WebKitWebProcess")


class DesktopTest(unittest.TestCase):
    """One desktop and fixture server per test class; a fresh shell per test."""

    # The hosted application's pages that the fixture server serves.
    pages = PAGES

    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop()
        try:
            cls.server = cls.start_server()
        except Exception:
            cls.desktop.close()
            raise
        cls.warm_up()

    @classmethod
    def start_server(cls):
        """The hosted application's server (and its sign-in provider) for the class."""
        return FixtureServer(cls.desktop.env, root=cls.pages)

    @classmethod
    def warm_up(cls):
        """Starts and stops one shell on the fresh desktop before the tests do. The first shell
        on a new display has now and then gone unmapped by the window manager for a minute
        (not understood yet); the tests' own shells then start on a settled desktop."""
        shell = Shell(cls.desktop, cls.server.url)
        try:
            shell.wait_window(timeout=45)
        except AssertionError:
            pass
        finally:
            shell.close()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.desktop.close()

    # CRITICALs from outside the shell's code that this desktop draws (see the tables above).
    tolerated_criticals = ()

    def start_shell(self, scenario="default", frontend=None, env=None):
        shell = Shell(self.desktop, frontend or self.server.url, scenario, env=env,
                      tolerated_criticals=self.tolerated_criticals)
        self.addCleanup(shell.close)
        return shell

    def locate(self, window, target, origin):
        """The screen position of the element `target` of the page of `origin` shown in
        `window`: the page's test hooks (demo/test_hooks.js) report where its viewport and
        elements are when the pointer moves over it."""
        self.desktop.run(["xdotool", "windowactivate", "--sync", window], check=False)
        geometry = self.desktop.run(["xdotool", "getwindowgeometry", "--shell", window]).stdout
        g = dict(line.split("=", 1) for line in geometry.split())
        # Near the bottom left corner, inside the page and away from what is to be clicked.
        corner_x = int(g["X"]) + 40
        corner_y = int(g["Y"]) + int(g["HEIGHT"]) - 40
        mark = self.server.mark()

        def reported():
            for step in (0, 7):
                self.desktop.run(["xdotool", "mousemove", str(corner_x + step),
                                  str(corner_y - step)])
            return next((r for r in reversed(self.server.reports()[mark:])
                         if r.get("event") == "pointer" and r["href"].startswith(origin)
                         and target in r["targets"]), None)
        report = wait_for(reported, timeout=60, interval=0.3,
                          what="the page to report where %s is" % target)
        left, top, width, height = report["targets"][target]
        return (round((report["x"] + left + width / 2) * report["scale"]),
                round((report["y"] + top + height / 2) * report["scale"]))

    def click(self, window, target, origin):
        self.desktop.click(*self.locate(window, target, origin))
