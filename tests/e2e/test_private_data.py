"""Private data at rest: the shell's data and cache folders are the user's alone (0700, files
0600), the session cookie's file included; existing folders are tightened on start. The
process's umask is left alone: a download is an ordinary file."""

import os
import stat
import unittest

from desktop_harness import WindowTest
from harness import wait_for

IDENTIFIER = "com.quillbank.agent"


class PrivateData(WindowTest):
    def folders(self):
        return [os.path.join(self.desktop.env["XDG_DATA_HOME"], IDENTIFIER),
                os.path.join(self.desktop.env["XDG_CACHE_HOME"], IDENTIFIER)]

    def modes(self, folder):
        """Permissions of the folder and of everything below it (links left out)."""
        found = {folder: stat.S_IMODE(os.lstat(folder).st_mode)}
        for root, dirs, files in os.walk(folder):
            for name in dirs + files:
                path = os.path.join(root, name)
                if not os.path.islink(path):
                    found[path] = stat.S_IMODE(os.lstat(path).st_mode)
        return found

    def test_folders_and_cookie_file_are_private_and_old_ones_tightened(self):
        data, cache = self.folders()
        for folder in (data, cache):
            os.makedirs(os.path.join(folder, "old"), exist_ok=True)
            os.chmod(folder, 0o755)
            with open(os.path.join(folder, "old", "kept.db"), "w") as f:
                f.write("from an earlier version")
            os.chmod(os.path.join(folder, "old", "kept.db"), 0o644)

        self.open_shell()
        # While it runs, the engine's own new files are shut in by their 0700 folder.
        for folder in (data, cache):
            modes = self.modes(folder)
            self.assertEqual(modes[folder], 0o700)
            self.assertEqual(modes[os.path.join(folder, "old")], 0o700)
            self.assertEqual(modes[os.path.join(folder, "old", "kept.db")], 0o600)
        self.assertEqual(self.modes(data)[os.path.join(data, "cookies.sqlite")], 0o600)

        # A session cookie as a signed-in page keeps it, and a download for comparison.
        self.run_in_page("document.cookie = 'session=secret; max-age=3600; path=/';"
                         "report({event: 'done'});")
        downloads = os.path.join(self.desktop.env["HOME"], "Downloads")
        self.run_in_page("const a = document.createElement('a');"
                         "a.href = '/download?disposition=attachment%3B%20filename%3Dplain.txt';"
                         "a.click(); report({event: 'done'});")
        wait_for(lambda: os.path.exists(os.path.join(downloads, "plain.txt")),
                 what="the download")
        self.desktop.run(["wmctrl", "-i", "-c", self.shell.window])
        status, _, err = self.shell.wait_exit()
        self.assertEqual(status, 0, err)

        # The cookie and its SQLite companions are private; the engine's other files are
        # shut in by their folders (it may still write while the process ends).
        with open(os.path.join(data, "cookies.sqlite"), "rb") as f:
            self.assertIn(b"secret", f.read())
        cookie_files = [n for n in os.listdir(data) if n.startswith("cookies.sqlite")]
        for name in cookie_files:
            self.assertEqual(self.modes(data)[os.path.join(data, name)], 0o600, name)
        for folder in (data, cache):
            self.assertEqual(self.modes(folder)[folder], 0o700)

        # The next start tightens everything the engine made in the last run.
        made = [path for folder in (data, cache) for path in self.modes(folder)]
        self.open_shell()
        for folder in (data, cache):
            for path, mode in self.modes(folder).items():
                if path in made:
                    self.assertEqual(mode & 0o077, 0, "%s is %o" % (path, mode))
        self.assertEqual(self.modes(downloads)[os.path.join(downloads, "plain.txt")], 0o644)

    def test_a_folder_open_to_all_is_repaired_and_another_users_ends_the_start(self):
        for folder in self.folders():
            for owner in (os.geteuid(), 65534):
                with self.subTest(folder=folder, owner=owner):
                    if owner != os.geteuid() and os.geteuid() != 0:
                        self.skipTest("needs root to give a folder to another user")
                    os.makedirs(folder, exist_ok=True)
                    os.chmod(folder, 0o777)
                    if owner == os.geteuid():
                        shell = self.open_shell()
                        self.desktop.run(["wmctrl", "-i", "-c", shell.window])
                        self.assertEqual(shell.wait_exit()[0], 0)
                        self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)
                        continue
                    os.chown(folder, owner, owner)
                    self.addCleanup(os.chown, folder, os.geteuid(), os.getegid())
                    shell = self.start_shell()
                    self.assertEqual(shell.wait_exit(), (101, "", (
                        "error while running the application: the folder %s belongs to "
                        "another user\n" % folder)))
                    # Left as it was found.
                    self.assertEqual(os.stat(folder).st_uid, 65534)
                    self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o777)
                    os.chown(folder, os.geteuid(), os.getegid())
                    os.chmod(folder, 0o700)


if __name__ == "__main__":
    unittest.main()
