"""The window's icon as the window manager reads it (_NET_WM_ICON): every size of the icon
set, or the desktop theme's images where the theme has the application's icon; and the name
that leads desktops to the application's entry and its icon."""

import glob
import os
import shutil
import struct
import unittest
import zlib

from harness import SOURCE_DIR, DesktopTest

ICON_NAME = "com.quillbank.agent"
SIZES = [16, 24, 32, 48, 64, 128, 256]


def png(size, rgba):
    """A square PNG of one colour."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\0" + bytes(rgba) * size for _ in range(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def argb(raw):
    """Straight-alpha RGBA bytes as _NET_WM_ICON's ARGB cardinals."""
    return [a << 24 | r << 16 | g << 8 | b
            for r, g, b, a in zip(raw[0::4], raw[1::4], raw[2::4], raw[3::4])]


class WindowIcons(DesktopTest):
    def icon_images(self, shell):
        """{size: pixels} of the window's _NET_WM_ICON."""
        # xprop reads about 250 KB of a property unless told more: the 256-pixel image is 256 KB.
        out = shell.xprop("-len", str(4 << 20), "-notype", "32c", "_NET_WM_ICON")
        values = [int(v) for v in out.partition("=")[2].replace(",", " ").split()]
        images = {}
        at = 0
        while at + 2 <= len(values):
            width, height = values[at], values[at + 1]
            self.assertEqual(width, height)
            images[width] = values[at + 2:at + 2 + width * height]
            at += 2 + width * height
        return images

    def test_every_size_of_the_icon_set_pixel_for_pixel(self):
        if glob.glob("/usr/share/icons/hicolor/*/apps/%s.*" % ICON_NAME):
            self.skipTest("the package is installed: the theme's icon is used")
        shell = self.start_shell()
        shell.wait_window()
        images = self.icon_images(shell)
        self.assertEqual(sorted(images), SIZES)
        for size in SIZES:
            with open(os.path.join(SOURCE_DIR, "icons", "window-icon-%dx%d.rgba" % (size, size)),
                      "rb") as f:
                self.assertTrue(images[size] == argb(f.read()), "the %d-pixel image" % size)

    def test_the_window_names_the_desktop_entry(self):
        # The instance name (and on Wayland the app_id) is the entry's name, by which desktops
        # find the entry's icon; the class stays the executable's, for StartupWMClass.
        shell = self.start_shell()
        shell.wait_window()
        self.assertEqual(shell.xprop("WM_CLASS").strip(),
                         'WM_CLASS(STRING) = "%s", "Shell-fixture"' % ICON_NAME)

    def test_the_themes_icon_where_the_theme_has_it(self):
        theme = os.path.join(self.desktop.env["XDG_DATA_HOME"], "icons", "hicolor")
        self.addCleanup(shutil.rmtree, theme, True)
        colours = {22: (200, 30, 30, 255), 96: (30, 30, 200, 255)}
        for size, colour in colours.items():
            folder = os.path.join(theme, "%dx%d" % (size, size), "apps")
            os.makedirs(folder)
            with open(os.path.join(folder, ICON_NAME + ".png"), "wb") as f:
                f.write(png(size, colour))
        shell = self.start_shell()
        shell.wait_window()
        images = self.icon_images(shell)
        self.assertEqual(sorted(images), [22, 96])
        for size, colour in colours.items():
            self.assertEqual(set(images[size]), set(argb(bytes(colour))))


if __name__ == "__main__":
    unittest.main()
