"""Downloads in the real window: names reduced to plain ones, taken names kept, no writing
through links, data: and blob: downloads, a notice for each, and nothing left by failures."""

import os
import time
import unittest
import urllib.parse

from desktop_harness import AccessibleWindowTest
from harness import wait_for

IDENTIFIER = "com.quillbank.agent"


def attachment(disposition, **params):
    query = dict(params, disposition=disposition)
    return "/download?" + urllib.parse.urlencode(query)


class Downloads(AccessibleWindowTest):
    def setUp(self):
        self.home = self.desktop.env["HOME"]
        self.folder = os.path.join(self.home, "Downloads")
        self.set_user_dirs(None)

    def set_user_dirs(self, download_dir):
        path = os.path.join(self.desktop.env["XDG_CONFIG_HOME"], "user-dirs.dirs")
        if download_dir is None:
            if os.path.exists(path):
                os.remove(path)
            return
        with open(path, "w") as f:
            f.write('XDG_DOWNLOAD_DIR="%s"\n' % download_dir)

    def tearDown(self):
        for root in (self.folder, os.path.join(self.home, "Fetched")):
            if os.path.isdir(root):
                for name in os.listdir(root):
                    os.remove(os.path.join(root, name))
                os.rmdir(root)
        for name in os.listdir(self.home):
            path = os.path.join(self.home, name)
            if os.path.isfile(path) or os.path.islink(path):
                os.remove(path)

    def download(self, href, name=None):
        """Clicks a link to href (with a download attribute when name is given)."""
        self.run_in_page(
            "const a = document.createElement('a'); a.href = %r; %s"
            "document.body.append(a); a.click(); a.remove(); report({event: 'done'});"
            % (href, "a.download = %r;" % name if name is not None else ""))

    def files(self, folder=None):
        folder = folder or self.folder
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def read(self, name, folder=None):
        with open(os.path.join(folder or self.folder, name), "rb") as f:
            return f.read()

    def wait_files(self, expected, folder=None):
        try:
            wait_for(lambda: self.files(folder) == sorted(expected), timeout=20,
                     what="the downloads folder to hold %r" % sorted(expected))
        except AssertionError:
            self.fail("the folder holds %r, not %r" % (self.files(folder), sorted(expected)))

    def test_suggested_names_become_plain_names_and_never_replace_a_file(self):
        os.makedirs(self.folder)
        with open(os.path.join(self.folder, "report.csv"), "w") as f:
            f.write("the user's own")
        outside = os.path.join(self.home, "outside.txt")
        with open(outside, "w") as f:
            f.write("not to be touched")
        os.symlink(outside, os.path.join(self.folder, "notes.txt"))
        self.open_shell()

        cases = [
            # (how the page offers it, the file it becomes, its content)
            (attachment("attachment; filename=report.csv", text="first"),
             None, "report (1).csv", b"first"),
            (attachment("attachment; filename=report.csv", text="second"),
             None, "report (2).csv", b"second"),
            (attachment('attachment; filename="../../.bashrc"', text="rc"),
             None, "bashrc", b"rc"),
            (attachment('attachment; filename="evil.desktop"', text="[Desktop Entry]"),
             None, "evil.desktop.txt", b"[Desktop Entry]"),
            (attachment("attachment; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf", text="cv"),
             None, "résumé.pdf", b"cv"),
            (attachment("attachment; filename=notes.txt", text="through the link?"),
             None, "notes (1).txt", b"through the link?"),
            ("data:text/plain,from%20data", "data.txt", "data.txt", b"from data"),
            # No usable name from the page: the engine's own suggestion from the address.
            ("data:text/plain,hidden", "..", "plain,hidden", b"hidden"),
        ]
        expected = ["report.csv", "notes.txt"]
        for href, name, saved, content in cases:
            with self.subTest(saved=saved):
                self.download(href, name)
                expected.append(saved)
                self.wait_files(expected)
                self.assertEqual(self.read(saved), content)

        # A blob: download of a taken name, as a page builds one from its own data.
        self.run_in_page(
            "const a = document.createElement('a');"
            "a.href = URL.createObjectURL(new Blob(['from a blob']));"
            "a.download = 'report.csv'; a.click(); report({event: 'done'});")
        expected.append("report (3).csv")
        self.wait_files(expected)
        self.assertEqual(self.read("report (3).csv"), b"from a blob")

        self.assertEqual(self.read("report.csv"), b"the user's own")
        with open(outside) as f:
            self.assertEqual(f.read(), "not to be touched")
        self.assertTrue(os.path.islink(os.path.join(self.folder, "notes.txt")))
        for name in expected[2:]:
            mode = os.lstat(os.path.join(self.folder, name)).st_mode
            self.assertEqual(mode & 0o111, 0, name)
        # Nothing landed anywhere but the Downloads folder.
        self.assertEqual(self.visible(self.home), ["Downloads", "outside.txt"])

    def visible(self, folder):
        return sorted(n for n in os.listdir(folder) if not n.startswith("."))

    def test_notice_opens_the_file_and_shows_it_in_its_folder(self):
        apps = os.path.join(self.desktop.env["XDG_CONFIG_HOME"], "mimeapps.list")
        with open(apps, "a") as f:
            f.write("text/csv=tavlin-test-browser.desktop\n"
                    "inode/directory=tavlin-test-browser.desktop\n")
        self.addCleanup(self.desktop.install_browser, False)
        if os.path.exists(self.desktop.browser_log):
            os.remove(self.desktop.browser_log)
        self.open_shell()
        self.download(attachment("attachment; filename=table.csv", text="a,b\n",
                                 type="text/csv"))
        self.wait_files(["table.csv"])
        self.wait_widget("label", lambda n: n.startswith("table.csv — ") and "saved" in n,
                         "the notice of the saved file")

        self.press("push button", "Open")
        wait_for(lambda: self.desktop.browser_urls(), what="the file to be opened")
        self.press("push button", "Show in Folder")
        wait_for(lambda: len(self.desktop.browser_urls()) == 2, what="the folder to be shown")
        # The stand-in is handed local paths.
        self.assertEqual(self.desktop.browser_urls(),
                         [os.path.join(self.folder, "table.csv"), self.folder])

    def test_failed_and_cancelled_downloads_leave_nothing(self):
        self.open_shell()
        self.download(attachment("attachment; filename=missing.csv", status="404"),
                      "missing.csv")
        self.wait_widget("label", lambda n: n == "missing.csv was not downloaded: "
                         "the server answered 404", "the failure notice")
        self.download(attachment("attachment; filename=cut.bin", size="100000", cut="1000"))
        self.wait_widget("label", lambda n: n == "cut.bin was not downloaded: "
                         "the connection failed", "the failure notice")
        self.assertEqual(self.files(), [])

        self.download(attachment("attachment; filename=big.bin", size="8000000", slow="0.2"))
        wait_for(lambda: any(n.startswith("big.bin.part") for n in self.files()),
                 what="the download to start")
        self.wait_widget("label", lambda n: n.startswith("big.bin — ") and " of " in n,
                         "the progress of the download")
        self.press("push button", "Cancel")
        self.wait_widget("label", lambda n: n == "big.bin was not downloaded: cancelled",
                         "the cancelled notice")
        self.wait_files([])

    def test_what_a_crashed_run_left_goes_at_the_next_start_and_nothing_else(self):
        shell = self.open_shell()
        self.download(attachment("attachment; filename=big.bin", size="8000000", slow="0.2"))
        self.wait_widget("label", lambda n: n.startswith("big.bin — ") and " of " in n,
                         "the progress of the download")
        staging = os.path.join(self.desktop.env["XDG_CACHE_HOME"], IDENTIFIER, "downloads")
        staged = lambda: [n for n in os.listdir(staging)
                          if os.path.isdir(os.path.join(staging, n))]
        shell.process.kill()
        shell.process.wait()
        self.assertEqual(self.files(), ["big.bin.part"])
        self.assertEqual(len(staged()), 1)
        # The user's own part files, from another program.
        with open(os.path.join(self.folder, "mine.part"), "w") as f:
            f.write("half of something")
        open(os.path.join(self.folder, "empty.part"), "w").close()

        self.open_shell()
        self.assertEqual(self.files(), ["empty.part", "mine.part"])
        self.assertEqual(staged(), [])
        self.assertEqual(self.read("mine.part"), b"half of something")

    def test_downloads_folder_comes_from_the_user_dirs_and_is_never_home(self):
        for configured, folder in (("$HOME/Fetched", os.path.join(self.home, "Fetched")),
                                   ("$HOME/", self.folder)):
            with self.subTest(configured=configured):
                self.set_user_dirs(configured)
                shell = self.open_shell()
                self.download(attachment("attachment; filename=where.txt", text="here"))
                self.wait_files(["where.txt"], folder)
                shell.close()
                self.assertNotIn("where.txt", os.listdir(self.home))
                os.remove(os.path.join(folder, "where.txt"))


if __name__ == "__main__":
    unittest.main()
