"""The private desktop's failure paths, which the end-to-end tests never take: a daemon that
ends or never gets ready is reported, and nothing of the desktop stays running."""

import os
import shutil
import tempfile
import unittest

from desktop import StartError, XDisplay, live_processes, start_daemon, stop_group, wait_for


def running(marker):
    """Live processes whose command line holds marker, and X servers this test started."""
    found = []
    for pid, fields, args in live_processes():
        ours = int(fields[1]) == os.getpid() and os.path.basename(args[0]) == b"Xvfb"
        if ours or marker.encode() in args:
            found.append(pid)
    return found


def marker_for(test):
    """A sleep's duration that only this test's processes have."""
    return "%d.%d" % (600 + len(test.id()), os.getpid())


def gone(marker):
    try:
        wait_for(lambda: not running(marker), timeout=5, what=marker + " to end")
        return True
    except AssertionError:
        return False


class FailedStart(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tavlin-desktop-test-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def test_a_window_manager_that_fails_is_reported_and_leaves_nothing(self):
        marker = marker_for(self)
        cases = [
            # name, window manager, what the error says
            ("ends", ["sh", "-c", "sleep %s & echo no screen for me >&2; exit 3" % marker],
             "no screen for me"),
            ("never answers", ["sleep", marker], "timed out waiting for the window manager"),
        ]
        for name, command, message in cases:
            with self.subTest(name):
                with self.assertRaises(StartError) as raised:
                    XDisplay(dict(os.environ), self.folder, window_manager=command, timeout=2)
                self.assertIn(message, str(raised.exception))
                self.assertTrue(gone(marker), "left running: %s" % running(marker))


class StopGroup(unittest.TestCase):
    def test_ends_the_daemon_and_what_it_started(self):
        marker = marker_for(self)
        cases = [
            # name, daemon: each starts a child that outlives a plain kill of the daemon
            ("asked", "sleep %s & wait" % marker),
            ("killed, ignoring the request", "trap '' TERM; sleep %s & wait" % marker),
        ]
        for name, script in cases:
            with self.subTest(name):
                daemon = start_daemon(["sh", "-c", script], dict(os.environ))
                wait_for(lambda: running(marker), what="the child to start")
                stop_group(daemon, timeout=0.5)
                self.assertIsNotNone(daemon.returncode)
                self.assertTrue(gone(marker), "left running: %s" % running(marker))


if __name__ == "__main__":
    unittest.main()
