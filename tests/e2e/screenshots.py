#!/usr/bin/env python3
"""Takes the README's screenshots from a test desktop: the download notices, a permission
prompt and the find bar. Needs ImageMagick's import (Debian: imagemagick).

  TAVLIN_BUILD_DIR=build/dev PYTHONPATH=tests/support python3 tests/e2e/screenshots.py docs/
"""

import os
import subprocess
import sys
import time
import unittest

from desktop_harness import WindowTest
from harness import wait_for

OUT = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "docs")


class Screenshots(WindowTest):
    def capture(self, name, extra_height=0):
        g = self.shell.geometry()
        # The window and its frame, and a little below for dialogs centred on it.
        area = "%dx%d+%d+%d" % (g["width"], g["height"] + 24 + extra_height, g["x"], g["y"] - 24)
        path = os.path.join(OUT, name)
        subprocess.run(["import", "-window", "root", "-crop", area, "+repage", "-resize", "60%",
                        "-strip", "png8:" + path], env=self.desktop.env, check=True)
        print("wrote", path)

    def test_screenshots(self):
        self.open_shell()
        self.run_in_page(
            "document.body.insertAdjacentHTML('afterbegin', '<h2 style=\"margin:8px\">"
            "Quarterly reports</h2>'); report({event: 'done'});")
        downloads = os.path.join(self.desktop.env["HOME"], "Downloads")
        os.makedirs(downloads, exist_ok=True)
        open(os.path.join(downloads, "report.csv"), "w").close()
        for href in ("/download?disposition=attachment%3B%20filename%3Dreport.csv&size=20000",
                     "/download?disposition=attachment%3B%20filename%3Darchive.zip"
                     "&size=9000000&slow=0.3"):
            self.run_in_page("const a = document.createElement('a'); a.href = %r; a.click();"
                             "report({event: 'done'});" % href)
            time.sleep(2)
        time.sleep(2)
        self.capture("download-notice.png")

        self.focus_page()
        self.server.command("Notification.requestPermission();")
        self.wait_dialog("Allow notifications?")
        time.sleep(1)
        self.capture("permission-prompt.png")
        self.keys("Escape")

        self.focus_page()
        self.keys("ctrl+f")
        self.type_text("needle")
        self.keys("Return")
        time.sleep(1.5)
        self.capture("find-bar.png")


if __name__ == "__main__":
    unittest.main()
