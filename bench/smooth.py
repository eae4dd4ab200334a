#!/usr/bin/env python3
"""Smoothness of the shell against its peers: frame rate and frame times of pages that scroll
and animate, the CPU time they cost, and the load of a heavy single-page app. Run through
bench/smooth.sh, which installs and builds what this needs.

The desktop, the programs, fresh profiles and the server are bench.py's. Each run starts one
program on one page of bench/smooth/; the page waits until it has settled, posts "begin",
drives itself for the measured window (scrolling by script at a fixed speed, or animating),
and posts its frame intervals from requestAnimationFrame. The benchmark reads the CPU time of
the program's whole process tree (and of the X server) when "begin" arrives and when the result
does. Rounds go test by test, one run of each program per test, the programs' order rotating
from round to round, so that a change in the machine's load falls on all of them alike.

    python3 bench/smooth.py --build-dir build/dev --content build/dev/bench-content \\
        --out build/dev/smooth [--rounds 5] [--programs floor,shell,...] [--tests pdf,...]
"""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from bench import (CLOCK_TICK_MS, Bench, end_tree, loadavg, machine, now_ms, program_spec,
                   read_stat, tree, tree_cpu_ticks, tree_memory)

HERE = os.path.dirname(os.path.abspath(__file__))

TESTS = {
    "pdf": "smooth/pdf.html",
    "pdf-wheel": "smooth/pdf.html?input=wheel",
    "article": "smooth/article.html",
    "css": "smooth/css.html",
    "canvas": "smooth/canvas.html",
    "css3d": "smooth/css3d.html",
    "spinner": "smooth/turn.html?px=40&test=spinner",
    "square": "smooth/turn.html?px=300&test=square",
    "caret": "smooth/caret.html",
    "app": "content/app.html",
}
TITLES = {
    "pdf": "PDF.js viewer, 400-page PDF, scrolled by script at 1500 px/s",
    "pdf-wheel": "PDF.js viewer, 400-page PDF, 60 wheel steps (xdotool)",
    "article": "long article, scrolled by script at 1500 px/s",
    "css": "CSS animations (32 composited cards, 2 width and 1 box-shadow animations)",
    "canvas": "2D canvas animation, 1200×700, 300 arcs and a line series a frame",
    "css3d": "CSS 3D carousel and flip card (preserve-3d, backface-visibility)",
    "spinner": "a 40 px square turning (CSS), as a loading spinner left running",
    "square": "a 300 px square turning (CSS)",
    "caret": "an idle page whose text field has the focus (the caret alone)",
}
WHEEL_STEPS = 60
WHEEL_DELAY_MS = 30
MINIBROWSER_TOOLBAR = 38  # px: its 1024×768 window shows a 1024×730 viewport


class Smooth(Bench):
    def __init__(self, args):
        super().__init__(args, mounts=[("smooth", os.path.join(HERE, "smooth")),
                                       ("content", os.path.abspath(args.content))])
        self.next_report = len(self.server.reports())
        # A path: perf records the measured window only (steady state), not the start.
        self.window_perf = None

    def report(self, timeout=120):
        """The next report any page posted."""
        r = self.server.wait_report(self.next_report, timeout)
        self.next_report += 1
        return r

    def xvfb_ticks(self):
        s = read_stat(self.desktop.xvfb.pid)
        return s[3]

    def window_of(self, process, timeout=20):
        """The first visible window of the program's tree."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for pid in tree(process.pid):
                found = self.desktop.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                                         check=False).stdout.split()
                if found:
                    return found[0]
            time.sleep(0.1)
        raise AssertionError("no window")

    def launch(self, name, url, tag):
        profile = tempfile.mkdtemp(prefix="tavlin-smooth-")
        base, *options = program_spec(name)[0].split("+")
        if base.startswith("shell:") or base.startswith("floor:"):  # another build's binary
            argv = [base[len("shell:"):], url] + options
        else:
            argv = self.commands[base](url, profile) + options
        env = self.env_for(profile)
        env.update(program_spec(name)[1])
        log = open(os.path.join(self.logs, "%s-%s.log" % (name.replace("/", "_")[:120], tag)), "w")
        started = now_ms()
        process = subprocess.Popen(argv, env=env, start_new_session=True, stdin=subprocess.PIPE,
                                   stdout=log, stderr=log)
        log.close()
        if base == "minibrowser":
            # It has no size option: give its viewport the others' 1440×900.
            window = self.window_of(process)
            self.desktop.run(["xdotool", "windowsize", window, "1440",
                              str(900 + MINIBROWSER_TOOLBAR)])
        return process, profile, started

    def run_test(self, name, test, tag):
        url = self.server.url + TESTS[test]
        if test != "app":
            url += ("&" if "?" in url else "?") + "seconds=%g" % self.args.seconds
        process, profile, started = self.launch(name, url, tag)
        try:
            if test == "app":
                return self.app_load(process, started)
            first = self.report()
            if first.get("event") == "armed":
                window = self.window_of(process)
                self.desktop.run(["xdotool", "mousemove", "--window", window, "700", "450"])
                time.sleep(0.2)
                cpu0, x0 = tree_cpu_ticks(process.pid), self.xvfb_ticks()
                wall0 = now_ms()
                self.desktop.run(["xdotool", "click", "--repeat", str(WHEEL_STEPS), "--delay",
                                  str(WHEEL_DELAY_MS), "5"])
                first = self.report()
            else:
                cpu0, x0 = tree_cpu_ticks(process.pid), self.xvfb_ticks()
                wall0 = now_ms()
            if first.get("event") != "begin":
                raise AssertionError("%s on %s: %s" % (name, test, first))
            perf = self.window_perf and subprocess.Popen(
                ["perf", "record", "-e", "cpu-clock", "-F", "999", "-a", "-o", self.window_perf],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                result = self.report()
            finally:
                if perf:
                    perf.send_signal(signal.SIGINT)
                    perf.wait()
            wall = now_ms() - wall0
            cpu = (tree_cpu_ticks(process.pid) - cpu0) * CLOCK_TICK_MS
            xcpu = (self.xvfb_ticks() - x0) * CLOCK_TICK_MS
            if result.get("error"):
                raise AssertionError("%s on %s: %s" % (name, test, result["error"]))
            memory = tree_memory(process.pid)
            self.last_pids = tree(process.pid)
            result.update({"cpu_ms": cpu, "xvfb_cpu_ms": xcpu, "window_ms": wall,
                           "cpu_per_s": cpu / wall * 1000, "xvfb_cpu_per_s": xcpu / wall * 1000,
                           "all_cpu_per_s": (cpu + xcpu) / wall * 1000,
                           "cpu_per_frame": cpu / result["frames"] if result["frames"] else None,
                           "pss_kib": memory["pss_kib"], "pss_parts_kib": memory["pss_parts_kib"],
                           "processes": len(tree(process.pid))})
            return result
        finally:
            end_tree(process)
            shutil.rmtree(profile, ignore_errors=True)

    def app_load(self, process, started):
        r = self.report()
        self.last_pids = tree(process.pid)
        if r.get("event") != "app-load":
            raise AssertionError("app: %s" % r)
        memory = tree_memory(process.pid)
        return {"start_to_load_ms": r["page_ms"] - started,
                "start_to_navigation_ms": r["origin_ms"] - started,
                "response_end_ms": r["response_end"], "head_ms": r["head"], "boot_ms": r["boot"],
                "booted_ms": r["booted"], "load_ms": r["load"], "frame_ms": r["frame"],
                "pss_kib": memory["pss_kib"], "tiddlers": r["tiddlers"],
                "viewport": r["viewport"]}


def profile(bench, name, test, out, runs, window_only=False):
    """Runs a test under a system-wide perf profile (the web process starts after the
    program, so attaching to it would miss the start of a load), or only its measured window;
    where the time of the program's threads goes, by thread and by library."""
    result = []
    for i in range(runs):
        data = os.path.join(out, "%s-%s-%d.perf" % (test, name.replace("/", "_")[:60], i))
        perf = None
        if window_only:
            bench.window_perf = data
        else:
            perf = subprocess.Popen(["perf", "record", "-e", "cpu-clock", "-F", "999", "-a",
                                     "-o", data], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            time.sleep(1.0)
        try:
            figures = bench.run_test(name, test, "profile-%d" % i)
            figures["pids"] = bench.last_pids
        finally:
            bench.window_perf = None
            if perf:
                perf.send_signal(2)
                perf.wait()
        pids = ",".join(str(p) for p in figures["pids"])
        reports = {}
        for sort in ("comm", "comm,dso", "comm,dso,sym"):
            reports[sort] = subprocess.run(
                ["perf", "report", "-i", data, "--pid", pids, "--sort", sort, "--stdio",
                 "--percentage", "relative", "--percent-limit", "0.5"],
                capture_output=True, text=True).stdout
        result.append({"figures": figures, "reports": reports})
        with open(data + ".txt", "w") as f:
            f.write("figures: %s\n" % json.dumps(
                {k: v for k, v in figures.items() if k != "intervals"}))
            for sort, text in reports.items():
                f.write("==== %s\n%s\n" % (sort, text))
        print("profile %d of %s on %s: %s.txt" % (i + 1, name, test, data), flush=True)
    return result


# --- figures ---------------------------------------------------------------------------------

FIGURES = [("fps", "frames per second", 1, 1, True),
           ("p95_ms", "95th-percentile frame time, ms", 1, 1, False),
           ("worst_ms", "worst frame time, ms", 1, 0, False),
           ("cpu_per_s", "CPU of the process tree, ms per s", 1, 0, False),
           ("cpu_per_frame", "… ms per frame", 1, 1, False),
           ("xvfb_cpu_per_s", "CPU of the X server, ms per s", 1, 0, False),
           # What the machine pays: GL composition through GLX lands in the server's time.
           ("all_cpu_per_s", "CPU of the tree and the X server, ms per s", 1, 0, False),
           ("pss_kib", "PSS of the tree after the run, MiB", 1 / 1024, 1, False)]
APP_FIGURES = [("start_to_load_ms", "process start → load event, ms", 0),
               ("start_to_navigation_ms", "process start → navigation start, ms", 0),
               ("response_end_ms", "navigation start → response end, ms", 0),
               ("boot_ms", "navigation start → boot script reached (HTML parsed), ms", 0),
               ("booted_ms", "navigation start → app booted and rendered, ms", 0),
               ("load_ms", "navigation start → load event, ms", 0),
               ("frame_ms", "navigation start → second frame after load, ms", 0)]


def median(values):
    return statistics.median(values) if values else None


def paired(runs, name, peer, key):
    """Median over rounds of the run's figure over the peer's figure in the same round."""
    mine = {r["round"]: r[key] for r in runs.get(name, []) if r.get(key) is not None}
    theirs = {r["round"]: r[key] for r in runs.get(peer, []) if r.get(key)}
    ratios = [mine[k] / theirs[k] for k in mine if k in theirs]
    return median(ratios)


def cell(values, scale, digits):
    if not values:
        return "–"
    fmt = "%%.%df" % digits
    return (fmt + " (" + fmt + "–" + fmt + ")") % (median(values) * scale, min(values) * scale,
                                                   max(values) * scale)


def test_table(runs, test, order, floor, peer):
    lines = ["| %s | %s |" % (test, " | ".join(order)), "|---" * (len(order) + 1) + "|"]
    by = {name: runs[name].get(test, []) for name in order}
    for key, label, scale, digits, _ in FIGURES:
        values = {n: [r[key] for r in by[n] if r.get(key) is not None] for n in order}
        if not any(values.values()):
            continue
        lines.append("| %s | %s |" % (label, " | ".join(cell(values[n], scale, digits)
                                                        for n in order)))
        if key not in ("fps", "p95_ms", "cpu_per_s", "cpu_per_frame", "all_cpu_per_s",
                       "pss_kib"):
            continue
        for base, what in ((floor, "floor"), (peer, "Chromium")):
            if base not in order or not values[base]:
                continue
            ratios = []
            for n in order:
                if not values[n]:
                    ratios.append("–")
                    continue
                of_medians = median(values[n]) / median(values[base])
                pair = paired(runs_for_test(runs, test), n, base, key)
                ratios.append("%.2f / %.2f" % (of_medians, pair) if pair else "%.2f" % of_medians)
            lines.append("| … to the %s (medians / paired) | %s |" % (what, " | ".join(ratios)))
    return "\n".join(lines)


def runs_for_test(runs, test):
    return {name: tests.get(test, []) for name, tests in runs.items()}


def app_table(runs, order, floor, peer):
    by = {name: runs[name].get("app", []) for name in order}
    if not any(by.values()):
        return ""
    lines = ["| heavy app (TiddlyWiki, %s KiB) | %s |" % (
        "2538", " | ".join(order)), "|---" * (len(order) + 1) + "|"]
    for key, label, digits in APP_FIGURES:
        values = {n: [r[key] for r in by[n]] for n in order}
        lines.append("| %s | %s |" % (label, " | ".join(cell(values[n], 1, digits)
                                                        for n in order)))
        if key in ("start_to_load_ms", "load_ms"):
            for base, what in ((floor, "floor"), (peer, "Chromium")):
                if base in order and values[base]:
                    lines.append("| … to the %s (medians / paired) | %s |" % (what, " | ".join(
                        "%.2f / %.2f" % (median(values[n]) / median(values[base]),
                                         paired(runs_for_test(runs, "app"), n, base, key) or 0)
                        for n in order)))
    values = {n: [r["pss_kib"] for r in by[n]] for n in order}
    lines.append("| PSS of the tree at load, MiB | %s |" % " | ".join(
        cell(values[n], 1 / 1024, 1) for n in order))
    return "\n".join(lines)


def chart(runs, order, tests, out_dir, labels=None):
    tests = [t for t in tests if t not in ("app", "caret")]  # no frames to chart
    data = os.path.join(out_dir, "smooth.dat")
    with open(data, "w") as f:
        f.write("# test " + " ".join("%s_fps %s_p95" % (n, n) for n in order) + "\n")
        for test in tests:
            row = [test]
            for n in order:
                rs = runs[n].get(test, [])
                row += ["%.2f" % (median([r["fps"] for r in rs]) or 0),
                        "%.2f" % (median([r["p95_ms"] for r in rs]) or 0)]
            f.write(" ".join(row) + "\n")
    png = os.path.join(out_dir, "smooth.png")
    colours = ["#3b6ea5", "#c0504d", "#9bbb59", "#8064a2", "#f79646", "#4bacc6", "#7f7f7f",
               "#2c4d75", "#772c2a", "#5f7530"]
    labels = labels or order
    fps = ", ".join('"%s" using %d:xtic(1) title "%s" lc rgb "%s"' % (
        data if i == 0 else "", 2 + 2 * i, labels[i], colours[i % len(colours)])
        for i, n in enumerate(order))
    p95 = ", ".join('"%s" using %d:xtic(1) title "%s" lc rgb "%s"' % (
        data if i == 0 else "", 3 + 2 * i, labels[i], colours[i % len(colours)])
        for i, n in enumerate(order))
    script = """
set terminal pngcairo size 1600,1100 font "sans,11" noenhanced
set output "%(png)s"
set multiplot layout 2,1 title "Smoothness on a machine without a GPU (Xvfb, Mesa llvmpipe): medians of the rounds"
set style data histogram
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set boxwidth 0.9
set grid ytics
set key outside bottom center horizontal
set yrange [0:*]
set title "Frames per second (higher is better)"
plot %(fps)s
set title "95th-percentile frame time, ms (lower is better)"
set logscale y
set yrange [10:*]
plot %(p95)s
unset multiplot
""" % {"png": png, "fps": fps, "p95": p95}
    subprocess.run(["gnuplot"], input=script, text=True, check=True)
    return png


def render(result, order):
    runs, tests = result["runs"], result["tests"]
    floor = "floor" if "floor" in order else order[0]
    peer = "chromium"
    m = result["machine"]
    out = ["Machine: %s, %d cores, %d MiB, Linux %s; WebKitGTK %s; %s" % (
        m["cpu"], m["cores"], m["memory_mib"], m["kernel"], m["webkitgtk"], m["chromium"]),
        "Load average: %s at the start, %s at the end; %d rounds; %g s measured per run" % (
            result["loadavg_start"], result["loadavg_end"], result["rounds"],
            result["seconds"]),
        "Command: %s" % " ".join(result["command"]), ""]
    out.append("Medians of the rounds (min–max); ratios are of the medians and the median of "
               "each round's ratio (paired).")
    for test in tests:
        if test == "app":
            out += ["", app_table(runs, order, floor, peer)]
        else:
            out += ["", "**%s**" % TITLES[test], "", test_table(runs, test, order, floor, peer)]
    failures = result.get("failures", [])
    if failures:
        out += ["", "Failed runs: " + "; ".join("%s on %s (round %d): %s" % (
            f["program"], f["test"], f["round"], f["error"][:200]) for f in failures)]
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--content", required=True, help="the output of smooth_content.py")
    parser.add_argument("--out", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=5.0, help="measured window per run")
    parser.add_argument("--programs", default="floor,shell,minibrowser,chromium",
                        help="comma-separated, as bench.py's: NAME[+OPTION...][@VAR=VALUE...]")
    parser.add_argument("--tests", default=",".join(TESTS))
    parser.add_argument("--no-chart", action="store_true")
    parser.add_argument("--labels", help="comma-separated names of the programs in the chart")
    parser.add_argument("--replot", action="store_true",
                        help="only the table and chart again, from OUT/results.json")
    parser.add_argument("--profile", type=int, default=0, metavar="N",
                        help="only run each test N times per program under perf")
    parser.add_argument("--profile-window", action="store_true",
                        help="with --profile: record only the measured window, not the start")
    args = parser.parse_args()
    # A stopped run still stops what it started (the desktop, the program under test).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    order = args.programs.split(",")
    tests = args.tests.split(",")
    labels = args.labels.split(",") if args.labels else None
    os.makedirs(args.out, exist_ok=True)
    if args.replot:
        with open(os.path.join(args.out, "results.json")) as f:
            result = json.load(f)
        print("chart: %s" % chart(result["runs"], result["programs"], result["tests"], args.out,
                                  labels))
        return
    if args.profile:
        bench = Smooth(args)
        try:
            for test in tests:
                for name in order:
                    profile(bench, name, test, args.out, args.profile, args.profile_window)
        finally:
            bench.close()
        return
    result = {"machine": machine(), "loadavg_start": loadavg(), "command": sys.argv,
              "rounds": args.rounds, "seconds": args.seconds, "tests": tests, "programs": order,
              "runs": {name: {test: [] for test in tests} for name in order}, "failures": [],
              "loadavg": []}
    bench = Smooth(args)
    try:
        for name in order:
            print("warm-up: %s" % name, flush=True)
            try:
                bench.run_test(name, "css", "warmup")
            except (AssertionError, OSError) as e:
                print("  warm-up failed: %s" % e, flush=True)
        for i in range(args.rounds):
            result["loadavg"].append(loadavg())
            turn = order[i % len(order):] + order[:i % len(order)]
            for test in tests:
                for name in turn:
                    try:
                        figures = bench.run_test(name, test, "%s-%d" % (test, i))
                    except (AssertionError, OSError, ValueError) as e:
                        result["failures"].append({"program": name, "test": test, "round": i,
                                                   "error": str(e)})
                        print("round %d %-10s %-28s FAILED %s" % (i + 1, test, name, e),
                              flush=True)
                        continue
                    figures["round"] = i
                    result["runs"][name][test].append(figures)
                    if test == "app":
                        print("round %d %-10s %-28s load %6.0f ms (navigation → load %6.0f)" % (
                            i + 1, test, name, figures["start_to_load_ms"], figures["load_ms"]),
                            flush=True)
                    else:
                        print("round %d %-10s %-28s %5.1f fps  p95 %6.1f  worst %6.1f ms  "
                              "cpu %5.0f ms/s  pss %5.1f MiB" % (
                                  i + 1, test, name, figures.get("fps") or 0,
                                  figures.get("p95_ms") or 0, figures.get("worst_ms") or 0,
                                  figures["cpu_per_s"], figures["pss_kib"] / 1024), flush=True)
    finally:
        bench.close()
        result["loadavg_end"] = loadavg()
        with open(os.path.join(args.out, "results.json"), "w") as f:
            json.dump(result, f, indent=1)
    text = render(result, order)
    with open(os.path.join(args.out, "results.md"), "w") as f:
        f.write(text + "\n")
    print()
    print(text)
    if not args.no_chart:
        print("\nchart: %s" % chart(result["runs"], order, tests, args.out, labels))


if __name__ == "__main__":
    main()
