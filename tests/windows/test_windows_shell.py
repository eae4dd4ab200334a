"""The Windows build under wine on Xvfb: tavlin.exe's missing-runtime dialog (through the WebView2
SDK's own loader) and exit status, a broken install, the main window of the Win32 backend, the
default-browser opener and tavlin.exe's resources."""

import json
import os
import shutil
import struct
import tempfile
import unittest

from wine_harness import (BUILD_DIR, FIXTURE, PROBE, SHELL, SOURCE_DIR, Desktop, WineProgram,
                          probe, registry, settle, wait_for, wine_env)

# Any DLL that is not the SDK's loader.
PROBE_DLL = os.path.join(BUILD_DIR, "tests", "windows", "not-a-loader.dll")

DOWNLOAD_PAGE = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"
DIALOG_CONTENT = (
    "Could not find the WebView2 Runtime.\n"
    "\n"
    "Make sure it is installed or download it from "
    '<a href="' + DOWNLOAD_PAGE + '">' + DOWNLOAD_PAGE + "</a>\n"
    "\n"
    "You may have it installed on another user account, but it is not available for this one.")
SETUP_FAILURE = ("Failed to setup app: error encountered during setup hook: "
                 "could not find the WebView2 Runtime\n")
SS_ICON = 0x3
RUNTIME_KEY = (r"HKCU\Software\Microsoft\EdgeUpdate\Clients"
               r"\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}")


class WineDesktopTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop()
        cls.env = wine_env(cls.desktop)

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()

    def start(self, *args, program=FIXTURE):
        started = WineProgram(self.env, [program] + list(args))
        self.addCleanup(started.close)
        return started

    def start_shell(self):
        return self.start(program=SHELL)

    def x_window(self, name):
        def find():
            r = self.desktop.run(["xdotool", "search", "--onlyvisible", "--name", name],
                                 check=False)
            ids = r.stdout.split()
            return ids[0] if ids else None
        return wait_for(find, timeout=60, what="the window " + name)

    def press(self, window, *keys):
        self.desktop.run(["xdotool", "windowactivate", "--sync", window], check=False)
        settle()
        for key in keys:
            self.desktop.run(["xdotool", "key", key])
            settle()


class MissingRuntime(WineDesktopTest):
    """No WebView2 runtime under wine: tavlin.exe shows the task dialog, then ends with 101."""

    def open_dialog(self):
        program = self.start_shell()
        # The dialog's window exists a moment before its controls do: wait until it has them.
        def built():
            dialog = probe(self.env, "dialog", "Error")
            shown = dialog and [c for c in dialog["controls"] if c["visible"]]
            classes = {c["class"] for c in shown} if shown else set()
            return dialog if {"Button", "SysLink"} <= classes else None

        dialog = wait_for(built, timeout=90, what="the missing-runtime dialog")
        return program, dialog, self.x_window("^Error$")

    def test_dialog_says_what_is_missing_and_escape_ends_with_101(self):
        program, dialog, window = self.open_dialog()
        self.assertEqual(dialog["class"], "#32770")
        self.assertFalse(dialog["owner"])
        controls = [c for c in dialog["controls"] if c["visible"]]
        links = [c for c in controls if c["class"] == "SysLink"]
        self.assertEqual([c["text"] for c in links], [DIALOG_CONTENT])
        buttons = [c for c in controls if c["class"] == "Button"]
        self.assertEqual([c["text"] for c in buttons], ["OK"])
        # The main icon (the error icon, as the screenshot shows; its pixels belong to the
        # dialog's process).
        icons = [c for c in controls if c["class"] == "Static" and c["style"] & 0x1F == SS_ICON]
        self.assertEqual([c["has_icon"] for c in icons], [True])
        if os.environ.get("TAVLIN_SCREENSHOT"):
            self.desktop.run(["import", "-frame", "-window", window,
                              os.environ["TAVLIN_SCREENSHOT"]])

        self.press(window, "Escape")
        self.assertEqual(program.wait_exit(), 101)
        self.assertEqual(program.stderr(), SETUP_FAILURE)
        self.assertIsNone(probe(self.env, "dialog", "Error"))

    def test_a_later_start_hands_over_to_the_running_shell_and_exits_0(self):
        program, _, window = self.open_dialog()
        later = self.start_shell()
        self.assertEqual(later.wait_exit(timeout=60), 0)
        self.assertEqual(later.stderr(), "")
        # No second dialog: the later start opened nothing of its own.
        settle()
        found = self.desktop.run(["xdotool", "search", "--onlyvisible", "--name", "^Error$"],
                                 check=False).stdout.split()
        self.assertEqual(found, [window])
        self.press(window, "Escape")
        self.assertEqual(program.wait_exit(), 101)

    def test_link_opens_the_download_page_and_the_dialog_stays(self):
        program, _, window = self.open_dialog()
        # Tab moves the focus from OK to the link; Return follows it.
        self.press(window, "Tab", "Return")
        wait_for(lambda: self.desktop.browser_urls(), timeout=30, what="the default browser")
        self.assertEqual(self.desktop.browser_urls(), [DOWNLOAD_PAGE])
        self.assertIsNone(program.process.poll())
        self.assertIsNotNone(probe(self.env, "dialog", "Error"))

        # Back to OK, which ends the dialog like Escape.
        self.press(window, "shift+Tab", "Return")
        self.assertEqual(program.wait_exit(), 101)
        self.assertEqual(self.desktop.browser_urls(), [DOWNLOAD_PAGE])

    def test_the_registry_key_alone_is_no_runtime(self):
        # The SDK's loader looks for the runtime itself: the EdgeUpdate client key with a
        # version, but no runtime behind it, still ends at the dialog.
        self.assertEqual(registry(self.env, "add", RUNTIME_KEY, "/v", "pv", "/t", "REG_SZ",
                                  "/d", "120.0.2210.91", "/f"), 0)
        self.addCleanup(registry, self.env, "delete", RUNTIME_KEY, "/f")
        program, _, window = self.open_dialog()
        self.press(window, "Escape")
        self.assertEqual(program.wait_exit(), 101)
        self.assertEqual(program.stderr(), SETUP_FAILURE)


class BrokenInstall(WineDesktopTest):
    """WebView2Loader.dll beside tavlin.exe is loaded at run time: without it, or without its
    entry points, start-up fails in one line, before any dialog."""

    def copy_shell(self, loader):
        folder = tempfile.mkdtemp(prefix="tavlin-install-")
        self.addCleanup(shutil.rmtree, folder)
        shutil.copy(SHELL, folder)
        if loader is not None:
            shutil.copy(loader, os.path.join(folder, "WebView2Loader.dll"))
        return os.path.join(folder, "tavlin.exe")

    def test_a_missing_or_foreign_loader_stops_start_up_in_one_line(self):
        cases = [
            (None, "cannot load WebView2Loader.dll beside the program (error 126)"),
            # A DLL of that name without the SDK's entry points.
            (PROBE_DLL, "WebView2Loader.dll lacks the entry points of the WebView2 SDK"),
        ]
        for loader, why in cases:
            with self.subTest(loader=loader):
                program = self.start(program=self.copy_shell(loader))
                self.assertEqual(program.wait_exit(timeout=90), 101)
                self.assertEqual(program.stderr(), "Failed to setup app: error encountered during "
                                                   "setup hook: " + why + "\n")
                self.assertIsNone(probe(self.env, "dialog", "Error"))

    def test_started_without_a_standard_error_stream_the_line_is_shown_in_a_message_box(self):
        # As from the Start menu: no stream to write to, no console to attach to.
        shell = self.copy_shell(None)
        program = self.start("detached", "Z:" + shell.replace("/", "\\"), program=PROBE)
        line = ("Failed to setup app: error encountered during setup hook: "
                "cannot load WebView2Loader.dll beside the program (error 126)")

        def shown():
            box = probe(self.env, "dialog", "tavlin")
            texts = [c["text"] for c in box["controls"] if c["visible"]] if box else []
            return box if line in texts else None

        wait_for(shown, timeout=90, what="the start-up failure's message box")
        self.press(self.x_window("^tavlin$"), "Return")
        self.assertEqual(program.wait_exit(timeout=60), 0, program.stderr())
        self.assertEqual(json.loads(program.stdout()), {"status": 101})


class MainWindow(WineDesktopTest):
    """The window the web view would fill, as the Win32 backend makes it from the shell's main
    window definition (shown without a web view by the fixture)."""

    def test_title_size_centre_minimum_and_icon(self):
        program = self.start("window")
        window = self.x_window("^Tavlin$")
        info = wait_for(lambda: probe(self.env, "window", "Tavlin"), what="the window")
        self.assertEqual(info["client"][2:], [1440, 900])
        geometry = self.desktop.run(["xwininfo", "-id", window]).stdout
        values = dict(line.strip().split(":", 1) for line in geometry.splitlines()
                      if ":" in line and not line.strip().startswith("xwininfo"))
        x = int(values["Absolute upper-left X"])
        y = int(values["Absolute upper-left Y"])
        self.assertEqual((int(values["Width"]), int(values["Height"])), (1440, 900))
        # Centred on the 1920 x 1080 screen, give or take the frame.
        self.assertLess(abs(x + 720 - 960), 40, values)
        self.assertLess(abs(y + 450 - 540), 40, values)
        self.assertIn('"Tavlin"', self.desktop.run(["xprop", "-id", window, "WM_NAME"]).stdout)

        # The 32 x 32 image of the executable's icon group, as the window manager gets it.
        with open(os.path.join(SOURCE_DIR, "icons", "window-icon-32x32.rgba"), "rb") as f:
            rgba = f.read()
        expected = [a << 24 | r << 16 | g << 8 | b
                    for r, g, b, a in struct.iter_unpack("4B", rgba)]
        self.assertIn(expected, self.net_wm_icons(window))

        # The user cannot make it smaller than 480 x 560.
        self.desktop.run(["xdotool", "windowsize", window, "100", "100"])
        shrunk = wait_for(lambda: (lambda i: i if i and i["client"][2] < 1440 else None)(
            probe(self.env, "window", "Tavlin")), what="the window to shrink")
        self.assertEqual(shrunk["client"][2:], [480, 560])

        self.desktop.run(["wmctrl", "-c", "Tavlin"])
        self.assertEqual(program.wait_exit(), 0)

    def net_wm_icons(self, window):
        out = self.desktop.run(["xprop", "-id", window, "-notype", "32c", "_NET_WM_ICON"]).stdout
        numbers = [int(n) for n in out.split("=", 1)[1].replace(",", " ").split()]
        icons = []
        while len(numbers) >= 2:
            width, height = numbers[0], numbers[1]
            icons.append(numbers[2:2 + width * height] if (width, height) == (32, 32) else None)
            numbers = numbers[2 + width * height:]
        return icons


class Opener(WineDesktopTest):
    """ShellExecuteExW reaches the user's default browser (wine hands it to xdg-open)."""

    def test_the_default_browser_gets_the_exact_url(self):
        url = "https://id.example.test/authorize?client_id=1&state=a%20b&x=%C3%A9#top"
        program = self.start("open", url)
        self.assertEqual(program.wait_exit(timeout=60), 0, program.stderr())
        wait_for(lambda: self.desktop.browser_urls(), timeout=30, what="the default browser")
        self.assertEqual(self.desktop.browser_urls(), [url])


class Resources(unittest.TestCase):
    """The resources linked into tavlin.exe, read back with the Windows API."""

    def test_icon_group_version_and_manifest_are_in_the_exe(self):
        env = dict(os.environ)
        found = probe(env, "resources", SHELL)
        self.assertIsNotNone(found)
        resources = {(r["type"], r["name"], r["language"]): bytes.fromhex(r["hex"])
                     for r in found["resources"]}
        expected_keys = {(3, n, 1033) for n in range(1, 7)}
        expected_keys |= {(14, 32512, 1033), (16, 1, 1033), (24, 1, 1033)}
        self.assertEqual(set(resources), expected_keys)

        # Icons 1 to 6 are the images of icon.ico, in its order.
        with open(os.path.join(SOURCE_DIR, "icons", "icon.ico"), "rb") as f:
            ico = f.read()
        _, kind, count = struct.unpack_from("<HHH", ico, 0)
        self.assertEqual((kind, count), (1, 6))
        for i in range(count):
            size, offset = struct.unpack_from("<II", ico, 6 + 16 * i + 8)
            self.assertEqual(resources[(3, i + 1, 1033)], ico[offset:offset + size], i + 1)
        group = resources[(14, 32512, 1033)]
        self.assertEqual(struct.unpack_from("<HHH", group, 0), (0, 1, 6))
        sizes = [group[6 + 14 * i] or 256 for i in range(6)]
        self.assertEqual(sizes, [32, 16, 24, 48, 64, 256])

        version = found["version"]
        self.assertEqual(version["file_version"], [0, 1, 0, 0])
        self.assertEqual(version["product_version"], [0, 1, 0, 0])
        self.assertEqual((version["flags_mask"], version["flags"], version["os"],
                          version["type"], version["subtype"]), (0x3F, 0, 0x40004, 1, 0))
        self.assertEqual(version["strings"], {
            "CompanyName": "quillbank", "FileDescription": "Tavlin", "FileVersion": "0.1.0",
            "ProductName": "Tavlin", "ProductVersion": "0.1.0"})

        with open(os.path.join(SOURCE_DIR, "resources", "tavlin.manifest"), "rb") as f:
            self.assertEqual(resources[(24, 1, 1033)], f.read())


if __name__ == "__main__":
    unittest.main()
