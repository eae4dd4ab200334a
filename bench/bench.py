#!/usr/bin/env python3
"""Start-up, memory, idle cost and sign-in hand-off of the shell against its peers, and the
service rate of its sign-in listener. Run through bench/run.sh, which builds what this needs.

Every program gets the same X display (Xvfb + openbox, the private desktop of tests/support),
the same environment, a fresh home and profile per run, and the same page from bench/server.py.
Runs go round by round (one run of each program per round, after one warm-up round) so that a
change in the machine's load spreads over all programs alike.

All times are wall clock in ms on this one machine: the benchmark reads time.time() just
before it starts a process or sends a request; the page reads Date.now() in its load handler.
"""

import argparse
import array
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

import support_path  # noqa: F401
from desktop import Desktop, home_environment, stop, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))

CLOCK_TICK_MS = 1000.0 / os.sysconf("SC_CLK_TCK")
CALLBACK = "/?code=abc&state=xyz{}"
RESPONSE_BYTES = 287
# The listener hands off at most once in five seconds (a burst of codes from a hostile page
# reloads the app no more often); each measured hand-off waits out the previous one's.
HANDOFF_SPACING_S = 5.5
NO_COMPOSITING = "WEBKIT_DISABLE_COMPOSITING_MODE=1"


def now_ms():
    return time.time() * 1000.0


# --- processes -----------------------------------------------------------------------------

def read_stat(pid):
    """(comm, ppid, session, own CPU ticks, reaped children's CPU ticks) of a process."""
    with open("/proc/%d/stat" % pid) as f:
        text = f.read()
    comm = text[text.index("(") + 1:text.rindex(")")]
    fields = text[text.rindex(")") + 2:].split()
    # fields[0] is field 3 of proc(5): state; ppid 4, session 6, utime 14 .. cstime 17.
    ppid, session = int(fields[1]), int(fields[3])
    own = int(fields[11]) + int(fields[12])
    reaped = int(fields[13]) + int(fields[14])
    return comm, ppid, session, own, reaped


def all_stats():
    stats = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                stats[int(name)] = read_stat(int(name))
            except (OSError, ValueError, IndexError):
                pass
    return stats


def tree(root, stats=None):
    """The root and its descendants, and whatever else stayed in its session."""
    stats = stats if stats is not None else all_stats()
    children = {}
    for pid, (_, ppid, _, _, _) in stats.items():
        children.setdefault(ppid, []).append(pid)
    found, todo = set(), [root]
    while todo:
        pid = todo.pop()
        if pid in found or pid not in stats:
            continue
        found.add(pid)
        todo.extend(children.get(pid, []))
    found.update(pid for pid, s in stats.items() if s[2] == root)
    return sorted(found)


def cmdline(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().split(b"\0")
    except OSError:
        return []


def role(pid, comm):
    """A short name of what a process of the tree is."""
    # Chromium rewrites its command line into one string with spaces.
    args = [a for arg in cmdline(pid) for a in arg.split(b" ")]
    for arg in args:
        if arg.startswith(b"--type="):
            kind = arg[len(b"--type="):].decode()
            for sub in args:
                if sub.startswith(b"--utility-sub-type="):
                    return "%s:%s" % (kind, sub.rsplit(b".", 1)[-1].decode())
            return kind
    return comm


def rollup_kib(pid):
    """Rss, Pss, Private_Clean and Private_Dirty of a process, in KiB."""
    values = {}
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("Rss", "Pss", "Private_Clean", "Private_Dirty"):
                values[key] = int(rest.split()[0])
    return values


def tree_memory(root):
    """Memory of the tree in KiB: PSS (the figure), USS (private pages only, which no other
    process on the machine can change) and RSS, and PSS by process role."""
    stats = all_stats()
    memory = {"pss_kib": 0, "uss_kib": 0, "rss_kib": 0, "pss_parts_kib": {}}
    for pid in tree(root, stats):
        try:
            v = rollup_kib(pid)
        except OSError:
            continue
        memory["pss_kib"] += v.get("Pss", 0)
        memory["uss_kib"] += v.get("Private_Clean", 0) + v.get("Private_Dirty", 0)
        memory["rss_kib"] += v.get("Rss", 0)
        parts = memory["pss_parts_kib"]
        name = role(pid, stats[pid][0])
        parts[name] = parts.get(name, 0) + v.get("Pss", 0)
    return memory


PAGE = os.sysconf("SC_PAGE_SIZE")
PRESENT = 1 << 63
PFN_MASK = (1 << 55) - 1
ZEROS = bytes(1 << 20)


def resident_ranges(pid):
    """Address ranges of a process's mappings that have resident pages."""
    ranges, current = [], None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            head = line.split(None, 1)[0]
            if "-" in head and not head.endswith(":"):
                start, end = head.split("-")
                current = (int(start, 16), int(end, 16))
            elif head == "Rss:" and int(line.split()[1]) > 0:
                ranges.append(current)
    return ranges


def frames(pid):
    """The physical page frames a process maps (needs root, which sees frame numbers)."""
    found = set()
    with open("/proc/%d/pagemap" % pid, "rb", buffering=0) as f:
        for start, end in resident_ranges(pid):
            at, stop_at = start // PAGE * 8, end // PAGE * 8
            while at < stop_at:
                f.seek(at)
                chunk = f.read(min(len(ZEROS), stop_at - at))
                if not chunk:
                    break
                at += len(chunk)
                # Huge reservations (JavaScript heaps) are mostly holes: skip them at C speed.
                if chunk == ZEROS[:len(chunk)]:
                    continue
                entries = array.array("Q", chunk)
                found.update(e & PFN_MASK for e in entries if e & PRESENT)
    return found


def tree_footprint_kib(root):
    """Distinct physical pages mapped by the whole tree, in KiB: what the tree holds in memory
    counting every page once, whatever other processes on the machine map the same pages.
    PSS instead divides a shared page among all its mappers, so it falls when anyone else
    starts a WebKit process (other engineers' tests do) and rises again when they stop."""
    pages = set()
    for pid in tree(root):
        try:
            pages |= frames(pid)
        except OSError:
            continue
    pages.discard(0)
    return len(pages) * PAGE // 1024


def tree_cpu_ticks(root):
    """CPU ticks of the tree so far: each live process's own time and that of the children it
    has reaped. A child that ends between two readings moves from the first term to its
    parent's second, so differences of this sum count it once."""
    stats = all_stats()
    return sum(stats[pid][3] + stats[pid][4] for pid in tree(root, stats))


def idle_window(root, seconds):
    """Waits seconds with perf counting the task clock of the tree's threads (threads that end
    in between included; web and network processes retire pool threads while idle). The
    count in ms, or None without a working perf."""
    pids = ",".join(str(pid) for pid in tree(root))
    try:
        run = subprocess.run(["perf", "stat", "-x", ",", "-e", "task-clock", "--pid", pids, "--",
                              "sleep", str(seconds)], capture_output=True, text=True)
        for line in run.stderr.splitlines():
            fields = line.split(",")
            if len(fields) > 2 and fields[2] == "task-clock":
                return float(fields[0])
    except (OSError, ValueError):
        pass
    time.sleep(seconds)
    return None


def end_tree(process):
    """Stops a program and then, by process id, anything of its tree still running."""
    pids = tree(process.pid)
    stop(process, timeout=10)
    if process.stdin is not None:
        process.stdin.close()
    deadline = time.monotonic() + 5
    stats = all_stats()
    left = [pid for pid in pids if pid in stats]
    while left and time.monotonic() < deadline:
        time.sleep(0.1)
        stats = all_stats()
        left = [pid for pid in left if pid in stats]
    for pid in left:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


# --- the display, the page and the programs ----------------------------------------------

class MapWatch:
    """Map notifications of top-level windows, from bench-mapwatch."""

    def __init__(self, binary, env):
        self.events = []
        self.lock = threading.Lock()
        self.process = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "ready":
            raise RuntimeError("bench-mapwatch did not start")
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            at, window, pid = line.split()
            with self.lock:
                self.events.append((float(at), window, int(pid)))

    def first_map(self, since_ms, pids):
        with self.lock:
            return next((at for at, _, pid in self.events if at >= since_ms and pid in pids), None)

    def since(self, since_ms):
        with self.lock:
            return [e for e in self.events if e[0] >= since_ms]

    def close(self):
        stop(self.process)


class Server:
    def __init__(self, env, mounts=()):
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "server.py")] +
            ["--mount=%s=%s" % mount for mount in mounts], env=env, stdout=subprocess.PIPE,
            text=True)
        self.port = int(self.process.stdout.readline())
        self.url = "http://localhost:%d/" % self.port

    def _get(self, what):
        with urllib.request.urlopen("http://127.0.0.1:%d/%s" % (self.port, what), timeout=10) as r:
            return json.load(r)

    def reports(self):
        return self._get("reports")

    def requests(self):
        return self._get("requests")

    def wait_report(self, index, timeout=130):
        """Report number index, as soon as a page has posted it."""
        with urllib.request.urlopen("http://127.0.0.1:%d/wait?from=%d" % (self.port, index),
                                    timeout=timeout) as r:
            return json.load(r)

    def wait_load(self, after, search, timeout=60):
        def found():
            return next((r for r in self.reports()[after:]
                         if r.get("event") == "load" and r.get("search") == search), None)
        return wait_for(found, timeout=timeout, interval=0.02, what="a load with " + repr(search))

    def close(self):
        stop(self.process)


def program_spec(name):
    """"NAME[+OPTION...][@VAR=VALUE...]": the program with options and environment variables
    of its own, e.g. floor+--accel=never or shell@WEBKIT_DISABLE_COMPOSITING_MODE=1."""
    base, *assignments = name.split("@")
    return base, dict(a.split("=", 1) for a in assignments)


def floor_for(name):
    """The floor a program is compared with: the floor in the same compositing mode."""
    return "floor@" + NO_COMPOSITING if NO_COMPOSITING in name.split("@")[1:] else "floor"


def column(name):
    """A program's name in a table, without the mode the table is about."""
    return name.replace("@" + NO_COMPOSITING, "")


def programs(build_dir, root):
    libdir = subprocess.run(["pkg-config", "--variable=libdir", "webkit2gtk-4.1"],
                            capture_output=True, text=True, check=True).stdout.strip()
    chromium_flags = ["--no-first-run", "--disable-background-networking",
                      "--disable-component-update", "--disable-sync", "--disable-quic",
                      "--no-default-browser-check", "--window-size=1440,900"]
    if root:
        chromium_flags.append("--no-sandbox")  # Chromium refuses to run as root otherwise
    chromium_flags.append("--disable-gpu")  # Xvfb has no GPU
    floor = os.path.join(build_dir, "bench-floor")
    return {
        "floor": lambda url, profile: [floor, url],
        "shell": lambda url, profile: [os.path.join(build_dir, "shell-fixture"), url],
        "minibrowser": lambda url, profile: [
            os.path.join(libdir, "webkit2gtk-4.1", "MiniBrowser"), url],
        "chromium": lambda url, profile: [
            "chromium", "--app=" + url, "--user-data-dir=" + os.path.join(profile, "chromium")
        ] + chromium_flags,
    }


class Bench:
    def __init__(self, args, mounts=()):
        self.args = args
        self.logs = os.path.join(args.out, "logs")
        os.makedirs(self.logs, exist_ok=True)
        # With a session bus, as a desktop session has, that starts no services: a portal or
        # other daemon it started would work for a program outside its tree.
        self.desktop = Desktop(session_bus=True)
        print("window manager ready after %d probe(s)" % self.desktop.probes, flush=True)
        self.mapwatch = MapWatch(os.path.join(args.build_dir, "bench-mapwatch"), self.desktop.env)
        self.server = Server(self.desktop.env, mounts)
        self.commands = programs(args.build_dir, os.geteuid() == 0)

    def close(self):
        self.server.close()
        self.mapwatch.close()
        self.desktop.close()

    def env_for(self, profile):
        """The desktop's environment with a home and XDG folders of the run's own."""
        env = dict(self.desktop.env)
        env.update(home_environment(profile, runtime=False, hide_applications=False))
        return env

    def argv(self, name, profile):
        # "floor+--option+..." is the floor with options, for experiments.
        base, *options = program_spec(name)[0].split("+")
        if base.startswith("shell:"):  # shell:PATH is another build's shell, for A/B runs
            return [base[len("shell:"):], self.server.url] + options
        return self.commands[base](self.server.url, profile) + options

    def start(self, name, tag):
        profile = tempfile.mkdtemp(prefix="tavlin-bench-")
        argv = self.argv(name, profile)
        log = open(os.path.join(self.logs, "%s-%s.log" % (name.replace("/", "_")[:120], tag)), "w")
        reports = len(self.server.reports())
        requests = len(self.server.requests())
        started = now_ms()
        env = self.env_for(profile)
        env.update(program_spec(name)[1])
        process = subprocess.Popen(argv, env=env, start_new_session=True,
                                   stdin=subprocess.PIPE, stdout=log, stderr=log)
        log.close()
        return process, profile, started, reports, requests

    def startup(self, name, tag):
        """Starts a program and waits for its first load; the start-up figures and the run."""
        self.last_handoff = None  # a new listener has handed off nothing yet
        process, profile, started, reports, requests = self.start(name, tag)
        try:
            load = self.server.wait_load(reports, "")
            pids = set(tree(process.pid))
            try:
                mapped = wait_for(lambda: self.mapwatch.first_map(started, pids), timeout=10,
                                  interval=0.02, what="the window of " + name)
            except AssertionError as e:
                raise AssertionError("%s (tree %s, all maps %s, watch status %s)" % (
                    e, sorted(pids), self.mapwatch.since(0), self.mapwatch.process.poll())) from None
            first_get = next(r["server_ms"] for r in self.server.requests()[requests:]
                             if r["method"] == "GET" and r["path"] == "/")
        except BaseException:
            end_tree(process)
            shutil.rmtree(profile, ignore_errors=True)
            raise
        figures = {
            "load_ms": load["page_ms"] - started,
            "load_arrival_ms": load["server_ms"] - started,
            "navigation_start_ms": load["origin_ms"] - started,
            "first_request_ms": first_get - started,
            "map_ms": mapped - started,
            "viewport": [load["width"], load["height"]],
        }
        return process, profile, load, figures

    def space_handoff(self):
        """Waits until the listener's interval since the previous hand-off is over."""
        last = getattr(self, "last_handoff", None)
        if last is not None:
            time.sleep(max(0.0, last + HANDOFF_SPACING_S - time.monotonic()))
        self.last_handoff = time.monotonic()

    def handoff(self, name, process, load, index):
        """One hand-off: the time from just before the request to the page's load event."""
        path = CALLBACK.format(index)
        mark = len(self.server.reports())
        if name == "shell":
            self.space_handoff()
            port = int(load["redirect"].rstrip("/").rsplit(":", 1)[1])
            sent = now_ms()
            with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
                s.sendall(("GET %s HTTP/1.1\r\n\r\n" % path).encode())
                answer = read_to_end(s)
            if len(answer) != RESPONSE_BYTES:
                raise AssertionError("the listener answered %d bytes" % len(answer))
        else:
            sent = now_ms()
            process.stdin.write(("http://localhost:%d%s\n" % (self.server.port, path)).encode())
            process.stdin.flush()
        report = self.server.wait_load(mark, path[1:], timeout=30)
        return {"load_ms": report["page_ms"] - sent,
                "navigation_start_ms": report["origin_ms"] - sent}

    def run_once(self, name, tag, measure, light=False):
        """One run; a light one measures start-up and memory only."""
        process, profile, load, figures = self.startup(name, tag)
        try:
            if not measure:
                return None
            time.sleep(self.args.settle)
            figures.update(tree_memory(process.pid))
            if light:
                figures["processes"] = len(tree(process.pid))
                return figures
            figures["footprint_kib"] = tree_footprint_kib(process.pid)
            before = tree_cpu_ticks(process.pid)
            figures["idle_task_clock_ms"] = idle_window(process.pid, self.args.idle)
            figures["idle_cpu_ms"] = (tree_cpu_ticks(process.pid) - before) * CLOCK_TICK_MS
            figures["processes"] = len(tree(process.pid))
            if name == "shell" or name.startswith("floor"):
                figures["handoffs"] = []
                for i in range(self.args.handoffs):
                    figures["handoffs"].append(self.handoff(name, process, load, i))
                    time.sleep(0.5)
            return figures
        finally:
            end_tree(process)
            shutil.rmtree(profile, ignore_errors=True)

    # --- the sign-in listener ----------------------------------------------------------

    def listener(self):
        process, profile, load, _ = self.startup("shell", "listener")
        port = int(load["redirect"].rstrip("/").rsplit(":", 1)[1])
        result = {}
        try:
            time.sleep(self.args.settle)
            for kind, target, count in (("favicon", "/favicon.ico", self.args.favicon_batch),
                                        ("callback", None, self.args.callback_batch)):
                rates = []
                for batch in range(self.args.runs):
                    if target is None:
                        self.space_handoff()
                    started = time.perf_counter()
                    for i in range(count):
                        # One code a batch: the first request hands off, its repeats (a
                        # reload of the browser's tab) get the same page.
                        path = target or CALLBACK.format("-%d" % batch)
                        answer = exchange(port, "GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % path)
                        # A callback gets the confirmation page; anything else a neutral one.
                        if (len(answer) != RESPONSE_BYTES if target is None
                                else not answer.startswith(b"HTTP/1.1 200 OK\r\n")):
                            raise AssertionError("the listener answered %r" % answer[:80])
                    rates.append(count / (time.perf_counter() - started))
                    time.sleep(1.0)  # let the navigations of a callback batch settle
                result[kind + "_per_s"] = rates
            result["stalled"] = [self.behind_staller(port, i) for i in range(self.args.stalls)]
            # In pairs, so that a change in the machine's load falls on both alike.
            result["behind_idle"] = []
            for i in range(self.args.runs):
                alone = self.behind_idle(port, 0, i)
                behind = self.behind_idle(port, self.args.idle_connections, i)
                result["behind_idle"].append({"alone": alone, "behind": behind})
            result["background_handoff"] = self.background_handoffs(process, load)
        finally:
            end_tree(process)
            shutil.rmtree(profile, ignore_errors=True)
        return result

    def background_handoffs(self, process, load):
        """Hand-offs while another window is active, as when sign-in ends in the browser:
        the shell's window is then focused and raised before its web view navigates."""
        other = subprocess.Popen(["xmessage", "-geometry", "+0+0", "the browser"],
                                 env=self.desktop.env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        try:
            window = wait_for(lambda: self.desktop.run(
                ["xdotool", "search", "--onlyvisible", "--class", "Xmessage"],
                check=False).stdout.split(), what="the other window")[0]
            samples = []
            for i in range(self.args.stalls):
                self.desktop.run(["xdotool", "windowactivate", "--sync", window])
                time.sleep(0.3)
                sample = self.handoff("shell", process, load, "-bg-%d" % i)
                active = self.desktop.run(["xdotool", "getactivewindow", "getwindowpid"],
                                          check=False).stdout.strip()
                sample["focused"] = active == str(process.pid)
                samples.append(sample)
                time.sleep(0.5)
            return samples
        finally:
            stop(other)

    def behind_staller(self, port, index):
        """A callback sent right after a client that connected and says nothing: the time
        until its response has arrived, and until the hand-off's page has loaded."""
        path = CALLBACK.format("-stalled-%d" % index)
        mark = len(self.server.reports())
        self.space_handoff()
        staller = socket.create_connection(("127.0.0.1", port), timeout=10)
        try:
            time.sleep(0.05)  # the listener has accepted it and waits for its line
            sent = now_ms()
            answer = exchange(port, "GET %s HTTP/1.1\r\n\r\n" % path)
            answered = now_ms()
            if len(answer) != RESPONSE_BYTES:
                raise AssertionError("the listener answered %d bytes" % len(answer))
            report = self.server.wait_load(mark, path[1:], timeout=30)
        finally:
            staller.close()
        time.sleep(0.5)
        return {"response_ms": answered - sent, "load_ms": report["page_ms"] - sent}


    def behind_idle(self, port, count, index):
        """A callback sent right after `count` connections that say nothing and stay open:
        the time from just before its connect until its response has arrived, and until the
        hand-off's page has loaded."""
        path = CALLBACK.format("-idle-%d-%d" % (count, index))
        mark = len(self.server.reports())
        self.space_handoff()
        idle = []
        try:
            for _ in range(count):
                idle.append(socket.create_connection(("127.0.0.1", port), timeout=10))
            sent = now_ms()
            answer = exchange(port, "GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % path)
            answered = now_ms()
            if len(answer) != RESPONSE_BYTES:
                raise AssertionError("the listener answered %d bytes" % len(answer))
            report = self.server.wait_load(mark, path[1:], timeout=30)
        finally:
            for s in idle:
                s.close()
        time.sleep(0.5)
        return {"response_ms": answered - sent, "load_ms": report["page_ms"] - sent}


def read_to_end(sock):
    chunks = []
    while True:
        chunk = sock.recv(4096)
        if not chunk:
            return b"".join(chunks)
        chunks.append(chunk)


def exchange(port, request):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(request.encode())
        return read_to_end(s)


# --- figures ---------------------------------------------------------------------------------

def spread(values):
    return {"median": statistics.median(values), "min": min(values), "max": max(values),
            "n": len(values)}


def summarise(runs):
    """Median and range of each figure of each program."""
    summary = {}
    for name, figures in runs.items():
        entry = {}
        for key in ("load_ms", "load_arrival_ms", "navigation_start_ms", "first_request_ms",
                    "map_ms", "pss_kib", "uss_kib", "rss_kib", "footprint_kib", "idle_cpu_ms",
                    "idle_task_clock_ms"):
            values = [f[key] for f in figures if f.get(key) is not None]
            if values:
                entry[key] = spread(values)
        parts = {}
        for f in figures:
            for part, kib in f["pss_parts_kib"].items():
                parts.setdefault(part, []).append(kib)
        entry["pss_parts_kib"] = {part: statistics.median(v) for part, v in parts.items()}
        entry["processes"] = statistics.median(f["processes"] for f in figures)
        entry["viewport"] = figures[0]["viewport"]
        handoffs = [h for f in figures for h in f.get("handoffs", [])]
        if handoffs:
            entry["handoff_ms"] = spread([h["load_ms"] for h in handoffs])
            entry["handoff_navigation_start_ms"] = spread(
                [h["navigation_start_ms"] for h in handoffs])
        summary[name] = entry
    # The load of the machine drifts: each run against the floor's run of the same round.
    for name, figures in runs.items():
        floor = runs.get(floor_for(name))
        if floor is None:
            continue
        summary[name]["paired_ratio"] = {
            key: statistics.median(f[key] / base[key] for f, base in zip(figures, floor))
            for key in ("map_ms", "load_ms", "pss_kib", "footprint_kib") if key in figures[0]}
    return summary


def cell(s, scale=1.0, digits=0):
    fmt = "%%.%df" % digits
    return (fmt + " (" + fmt + "–" + fmt + ")") % (s["median"] * scale, s["min"] * scale,
                                                   s["max"] * scale)


def table(summary, order):
    floor = summary.get(floor_for(order[0]))
    rows = [("process start → window mapped, ms", "map_ms", 1.0, 0),
            ("process start → page load event, ms", "load_ms", 1.0, 0),
            ("PSS of the process tree 3 s after load, MiB", "pss_kib", 1 / 1024, 1),
            ("… its private part (USS), MiB", "uss_kib", 1 / 1024, 1),
            ("distinct pages of the tree 3 s after load, MiB", "footprint_kib", 1 / 1024, 1),
            ("CPU time over 10 s idle, ms (stat, 10 ms ticks)", "idle_cpu_ms", 1.0, 0),
            ("… task clock of its threads (perf stat), ms", "idle_task_clock_ms", 1.0, 1)]
    names = [column(name) for name in order]
    lines = ["| figure | " + " | ".join(names) + " |", "|---" * (len(order) + 1) + "|"]
    for label, key, scale, digits in rows:
        if any(key not in summary[name] for name in order):
            continue
        cells = [cell(summary[name][key], scale, digits) for name in order]
        lines.append("| %s | %s |" % (label, " | ".join(cells)))
        if floor is not None and not key.startswith("idle"):
            ratios = ["%.3f" % (summary[name][key]["median"] / floor[key]["median"])
                      for name in order]
            lines.append("| … ratio to floor (medians) | %s |" % " | ".join(ratios))
            if all(key in summary[name].get("paired_ratio", {}) for name in order):
                paired = ["%.3f" % summary[name]["paired_ratio"][key] for name in order]
                lines.append("| … ratio to the floor's run of the same round (median) | %s |" %
                             " | ".join(paired))
    lines.append("| processes in the tree | %s |" % " | ".join(
        "%g" % summary[name]["processes"] for name in order))
    lines.append("| viewport, CSS px | %s |" % " | ".join(
        "%d×%d" % tuple(summary[name]["viewport"]) for name in order))
    out = ["Medians of %d runs each, (min–max):" % summary[order[0]]["load_ms"]["n"], ""]
    out += lines
    handoff = [n for n in order if "handoff_ms" in summary[n]]
    if handoff:
        out += ["", "| hand-off (request → load event with the code), ms | median (min–max) | "
                "request → navigation start, ms |", "|---|---|---|"]
        for name in handoff:
            out.append("| %s (n=%d) | %s | %s |" % (
                name, summary[name]["handoff_ms"]["n"], cell(summary[name]["handoff_ms"], 1, 1),
                cell(summary[name]["handoff_navigation_start_ms"], 1, 1)))
        if "shell" in handoff and "floor" in handoff:
            delta = (summary["shell"]["handoff_ms"]["median"] -
                     summary["floor"]["handoff_ms"]["median"])
            out.append("")
            out.append("Hand-off, shell minus floor (medians): %+.1f ms" % delta)
    out += ["", "PSS by process (medians, MiB):", ""]
    for name in order:
        parts = summary[name]["pss_parts_kib"]
        out.append("- %s: %s" % (column(name), ", ".join(
            "%s %.1f" % (part, kib / 1024) for part, kib in sorted(parts.items(),
                                                                  key=lambda p: -p[1]))))
    return "\n".join(out)


def listener_table(result):
    lines = ["| sign-in listener, sequential on loopback | median (min–max) |", "|---|---|"]
    lines.append("| /favicon.ico (no hand-off), connections/s | %s |" %
                 cell(spread(result["favicon_per_s"])))
    lines.append("| /?code=…&state=… (one hand-off, then its repeats), connections/s | %s |" %
                 cell(spread(result["callback_per_s"])))
    stalled = result["stalled"]
    lines.append("| callback behind a silent client: until its response, ms | %s |" %
                 cell(spread([s["response_ms"] for s in stalled])))
    lines.append("| callback behind a silent client: until the hand-off's load, ms | %s |" %
                 cell(spread([s["load_ms"] for s in stalled])))
    pairs = result.get("behind_idle")
    if pairs:
        for key, what in (("load_ms", "the hand-off's load"), ("response_ms", "its response")):
            alone = [p["alone"][key] for p in pairs]
            behind = [p["behind"][key] for p in pairs]
            lines.append("| callback alone: until %s, ms | %s |" % (what, cell(spread(alone), 1, 1)))
            lines.append("| callback behind %d idle connections: until %s, ms | %s |" % (
                result.get("idle_connections", 100), what, cell(spread(behind), 1, 1)))
            lines.append("| behind idle / alone, until %s (median of paired ratios) | %.2f× |" % (
                what, statistics.median(b / a for a, b in zip(alone, behind))))
    background = result.get("background_handoff")
    if background:
        lines.append("| hand-off with another window active (focus, raise, navigate), ms | %s; "
                     "the shell's window active afterwards in %d of %d |" % (
                         cell(spread([h["load_ms"] for h in background]), 1, 1),
                         sum(h["focused"] for h in background), len(background)))
    return "\n".join(lines)


def chart(summary, order, out_dir):
    data = os.path.join(out_dir, "chart.dat")
    with open(data, "w") as f:
        f.write("# program load_ms lo hi pss_mib lo hi pages_mib lo hi idle_ms lo hi\n")
        for name in order:
            s = summary[name]
            row = [name]
            for key, scale in (("load_ms", 1.0), ("pss_kib", 1 / 1024),
                               ("footprint_kib", 1 / 1024),
                               ("idle_task_clock_ms" if "idle_task_clock_ms" in s else "idle_cpu_ms",
                                1.0)):
                row += ["%.2f" % (s[key][k] * scale) for k in ("median", "min", "max")]
            f.write(" ".join(row) + "\n")
    png = os.path.join(out_dir, "results.png")
    script = """
set terminal pngcairo size 1600,1000 font "sans,11"
set output "%(png)s"
set multiplot layout 2,2 title "Tavlin shell and its peers: medians of the runs, bars min–max (Xvfb, software rendering)"
set style data histogram
set style histogram errorbars gap 1 lw 1.5
set style fill solid 0.75 border -1
set boxwidth 0.8
set grid ytics
set yrange [0:*]
unset key
set xtics nomirror
set title "Process start to page load, ms"
plot "%(data)s" using 2:3:4:xtic(1) lc rgb "#3b6ea5"
set title "PSS of the process tree 3 s after load, MiB"
plot "%(data)s" using 5:6:7:xtic(1) lc rgb "#5a9a5a"
set title "Distinct pages of the process tree, MiB (each page once)"
plot "%(data)s" using 8:9:10:xtic(1) lc rgb "#2f7f7f"
set title "CPU time of the tree over 10 s idle, ms (perf task clock)"
plot "%(data)s" using 11:12:13:xtic(1) lc rgb "#c07a30"
unset multiplot
""" % {"png": png, "data": data}
    subprocess.run(["gnuplot"], input=script, text=True, check=True)
    return png


def machine():
    info = {}
    with open("/proc/cpuinfo") as f:
        info["cpu"] = next((l.split(":", 1)[1].strip() for l in f if l.startswith("model name")),
                           "?")
    info["cores"] = os.cpu_count()
    with open("/proc/meminfo") as f:
        info["memory_mib"] = int(f.readline().split()[1]) // 1024
    info["kernel"] = os.uname().release

    def run(args):
        try:
            return subprocess.run(args, capture_output=True, text=True).stdout.strip()
        except OSError:
            return "?"
    info["webkitgtk"] = run(["dpkg-query", "-W", "-f=${Version}", "libwebkit2gtk-4.1-0"])
    info["chromium"] = run(["chromium", "--version"])
    return info


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def listener_only(args):
    result = {"machine": machine(), "loadavg_start": loadavg(), "command": sys.argv}
    bench = Bench(args)
    try:
        bench.run_once("shell", "warmup", measure=False)
        result["listener"] = bench.listener()
    finally:
        bench.close()
    result["listener"]["idle_connections"] = args.idle_connections
    result["loadavg_end"] = loadavg()
    with open(os.path.join(args.out, "results-listener.json"), "w") as f:
        json.dump(result, f, indent=1)
    text = ("Load average: %s at the start, %s at the end\n\n" % (
        result["loadavg_start"], result["loadavg_end"])) + listener_table(result["listener"])
    with open(os.path.join(args.out, "results-listener.md"), "w") as f:
        f.write(text + "\n")
    print()
    print(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--settle", type=float, default=3.0, help="s after load before PSS")
    parser.add_argument("--idle", type=float, default=10.0, help="s of idle CPU measurement")
    parser.add_argument("--handoffs", type=int, default=3, help="hand-offs per run")
    parser.add_argument("--programs", default="floor,shell,minibrowser,chromium",
                        help="comma-separated; floor+OPTION+... runs the floor with options "
                             "(see bench/floor.c), e.g. floor+--ephemeral")
    parser.add_argument("--favicon-batch", type=int, default=500)
    parser.add_argument("--callback-batch", type=int, default=50)
    parser.add_argument("--stalls", type=int, default=5)
    parser.add_argument("--idle-connections", type=int, default=100,
                        help="idle connections opened before a callback")
    parser.add_argument("--second-mode", default="floor,shell,minibrowser",
                        help="programs also run, for start-up and memory only, with "
                             + NO_COMPOSITING + " (none: an empty value)")
    parser.add_argument("--startup-only", action="store_true",
                        help="start-up and memory only: no idle CPU, hand-offs or listener")
    parser.add_argument("--no-listener", action="store_true")
    parser.add_argument("--listener-only", action="store_true",
                        help="only the sign-in listener's part (with the shell alone)")
    args = parser.parse_args()
    order = args.programs.split(",")
    second = [name + "@" + NO_COMPOSITING for name in args.second_mode.split(",") if name]
    os.makedirs(args.out, exist_ok=True)
    if args.listener_only:
        return listener_only(args)

    result = {"machine": machine(), "loadavg_start": loadavg(), "command": sys.argv,
              "runs": {name: [] for name in order + second}}
    bench = Bench(args)
    try:
        for name in order + second:
            print("warm-up: %s" % name, flush=True)
            bench.run_once(name, "warmup", measure=False)
        for i in range(args.runs):
            for name in order + second:
                light = args.startup_only or name in second
                figures = bench.run_once(name, str(i), measure=True, light=light)
                result["runs"][name].append(figures)
                print("round %d %-11s load %6.0f ms  map %6.0f ms  pss %6.1f MiB" % (
                    i + 1, name, figures["load_ms"], figures["map_ms"],
                    figures["pss_kib"] / 1024), flush=True)
        if not args.no_listener and not args.startup_only and "shell" in order:
            print("sign-in listener", flush=True)
            result["listener"] = bench.listener()
            result["listener"]["idle_connections"] = args.idle_connections
    finally:
        bench.close()
    result["loadavg_end"] = loadavg()
    result["summary"] = summarise(result["runs"])

    with open(os.path.join(args.out, "results.json"), "w") as f:
        json.dump(result, f, indent=1)
    text = table(result["summary"], order)
    if second:
        text += ("\n\nThe same start-up with %s (compositing mode off, which users do not run):"
                 "\n\n" % NO_COMPOSITING) + table(result["summary"], second)
    if "listener" in result:
        text += "\n\n" + listener_table(result["listener"])
    m = result["machine"]
    text = ("Machine: %s, %d cores, %d MiB, Linux %s; WebKitGTK %s; %s\n"
            "Load average: %s at the start, %s at the end\n\n" % (
                m["cpu"], m["cores"], m["memory_mib"], m["kernel"], m["webkitgtk"], m["chromium"],
                result["loadavg_start"], result["loadavg_end"])) + text
    with open(os.path.join(args.out, "results.md"), "w") as f:
        f.write(text + "\n")
    print()
    print(text)
    if not args.startup_only:
        print("\nchart: %s" % chart(result["summary"], order, args.out))


if __name__ == "__main__":
    main()
