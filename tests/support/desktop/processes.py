"""Starting, waiting for and stopping the processes of a private desktop.

The desktop's own daemons (X server, window manager, bus, compositor) each run in a session of
their own: stopping one ends its whole process group, so that nothing it started outlives the
desktop; and whatever is still running when Python exits (a test run stopped by Ctrl-C skips the
tear-downs) is stopped then.
"""

import atexit
import os
import select
import signal
import subprocess
import time


class StartError(RuntimeError):
    """A daemon of the desktop did not start, or did not become ready in time."""


def live_processes():
    """(pid, the fields of /proc/pid/stat after the command name, the command line's arguments
    as bytes) for each process that is not a zombie."""
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open("/proc/%s/cmdline" % name, "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        if fields[0] != "Z":
            yield int(name), fields, args


def wait_for(predicate, timeout=20.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(interval)


def stop(process, timeout=5):
    """Ends one process: asked first, killed when it does not end in time."""
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def run(env, args, check=True, timeout=30):
    """A short command against the desktop; its output as text."""
    return subprocess.run(args, env=env, check=check, capture_output=True, text=True,
                          timeout=timeout)


_daemons = []


def start_daemon(args, env, log=None, **kwargs):
    """Starts a daemon of the desktop in a session of its own, its output to the file log (or
    nowhere)."""
    out = open(log, "ab") if log else subprocess.DEVNULL
    try:
        process = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=out, start_new_session=True, **kwargs)
    finally:
        if log:
            out.close()
    _daemons.append(process)
    return process


def ended(process):
    """Whether the process has ended, without reaping it: a process that is not reaped keeps
    its group id taken, so that stop_group can still end what it left behind."""
    if process.returncode is not None:
        return True
    try:
        return os.waitid(os.P_PID, process.pid,
                         os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None
    except ChildProcessError:
        return process.poll() is not None


def _signal_group(process, signal_number):
    try:
        os.killpg(process.pid, signal_number)
    except (ProcessLookupError, PermissionError):
        pass


def stop_group(process, timeout=5):
    """Ends a daemon started by start_daemon and everything in its process group: asked
    first, killed when the daemon does not end in time; what it left behind is killed."""
    if process is None:
        return
    if process in _daemons:
        _daemons.remove(process)
    if process.returncode is not None:
        return
    _signal_group(process, signal.SIGTERM)
    deadline = time.monotonic() + timeout
    while not ended(process) and time.monotonic() < deadline:
        time.sleep(0.02)
    # Until it is reaped the leader holds the group id, so this reaches no one else.
    _signal_group(process, signal.SIGKILL)
    process.wait()


@atexit.register
def _stop_all():
    while _daemons:
        stop_group(_daemons[-1])


def read_line(fd, process, what, timeout=30):
    """The first line a starting daemon writes to the pipe fd (its address or display), or
    StartError when it ends or stays silent for timeout seconds."""
    data = b""
    deadline = time.monotonic() + timeout
    while b"\n" not in data:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise StartError("%s said nothing in %d s" % (what, timeout))
        chunk = os.read(fd, 4096)
        if not chunk:
            raise StartError("%s %s before it was ready"
                             % (what, "ended" if ended(process) else "closed its pipe"))
        data += chunk
    return data.split(b"\n", 1)[0].decode().strip()


def log_tail(path, size=2000):
    """The end of a daemon's log, for an error message."""
    try:
        with open(path, "rb") as f:
            f.seek(max(0, os.path.getsize(path) - size))
            return f.read().decode(errors="replace")
    except OSError:
        return ""
