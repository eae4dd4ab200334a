"""Windows programs under wine on a real desktop (the private desktop of tests/support: Xvfb,
openbox and the stand-in default browser), and the probe that reads their windows and
resources.

The programs' output goes to files, never pipes: wine's own long-lived processes (the server,
the desktop process) can inherit a pipe and keep it open after the program has ended.
"""

import json
import os
import subprocess
import tempfile
import time

# Desktop and wait_for for the tests, from here as before.
from desktop import Desktop, wait_for  # noqa: F401

SOURCE_DIR = os.environ.get("TAVLIN_SOURCE_DIR",
                            os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
BUILD_DIR = os.environ.get("TAVLIN_BUILD_DIR", os.path.join(SOURCE_DIR, "build", "windows"))
WINEPREFIX = os.environ.get("TAVLIN_WINEPREFIX", os.path.join(BUILD_DIR, "wineprefix"))
WINE_RUN = [os.path.join(SOURCE_DIR, "scripts", "wine-run.sh"), WINEPREFIX]
SHELL = os.path.join(BUILD_DIR, "tavlin.exe")
FIXTURE = os.path.join(BUILD_DIR, "win32-shell-fixture.exe")
PROBE = os.path.join(BUILD_DIR, "win32-probe.exe")


class WineProgram:
    """A Windows program started under wine; its output is read once it has ended."""

    def __init__(self, env, args):
        self.out = tempfile.NamedTemporaryFile(prefix="tavlin-wine-out-", delete=False)
        self.err = tempfile.NamedTemporaryFile(prefix="tavlin-wine-err-", delete=False)
        self.process = subprocess.Popen(WINE_RUN + args, env=env, stdin=subprocess.DEVNULL,
                                        stdout=self.out, stderr=self.err)

    def wait_exit(self, timeout=30):
        try:
            self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("the program did not end; stderr: " + self.stderr())
        return self.process.returncode

    def stderr(self):
        with open(self.err.name, errors="replace") as f:
            return f.read()

    def stdout(self):
        with open(self.out.name, errors="replace") as f:
            return f.read()

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for f in (self.out, self.err):
            f.close()
            os.unlink(f.name)


def probe(env, *args):
    """The probe's JSON answer, or None when what it looks for is not there."""
    program = WineProgram(env, [PROBE] + list(args))
    try:
        status = program.wait_exit(timeout=60)
        return json.loads(program.stdout()) if status == 0 else None
    finally:
        program.close()


def wine_env(desktop):
    env = dict(desktop.env)
    # GTK variables of the Linux harness mean nothing here.
    for key in ("GDK_BACKEND", "WEBKIT_DISABLE_COMPOSITING_MODE", "NO_AT_BRIDGE"):
        env.pop(key, None)
    return env


def registry(env, *args):
    """Runs wine's reg.exe in the test prefix."""
    program = WineProgram(env, ["reg"] + list(args))
    try:
        return program.wait_exit(timeout=60)
    finally:
        program.close()


def settle(seconds=0.5):
    time.sleep(seconds)
