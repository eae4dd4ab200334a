#!/usr/bin/env python3
"""What a page gets from the engine under each hardware-acceleration policy, on this machine:
WebGL 1 and 2 (a cleared pixel read back), 2D canvas drawing, CSS 3D transforms, a CSS
animation, video playback and scrolling, each as frames per second and the longest frame, plus
a screenshot of a card half-way through a 3D flip. Runs the floor (a bare web view) with its
default policy and with --accel=never on its own Xvfb + openbox, in alternating rounds; or
other configurations, named as bench.py names programs (floor@WEBKIT_VAR=1, shell, ...), and
on a headless Weston (Wayland, pixman renderer) instead of X.

    python3 bench/accel.py --build-dir build/dev --out build/dev/accel [--rounds 3]
        [--configs floor,floor+--accel=never,...] [--wayland]
"""

import argparse
import http.server
import json
import os
import shutil
import socketserver
import statistics
import subprocess
import threading
import time

import support_path  # noqa: F401
from bench import program_spec
from desktop import Desktop, WaylandDesktop, stop

HERE = os.path.dirname(os.path.abspath(__file__))

DEFAULT_CONFIGS = "floor,floor+--accel=never"
# The columns' names of the default configurations, as earlier results name them.
LABELS = {"floor": "default", "floor+--accel=never": "never"}


def label(config):
    return LABELS.get(config, config)


def file_label(config):
    return "".join(c if c.isalnum() or c in "-_" else "_" for c in label(config))


class Weston(WaylandDesktop):
    """A headless Wayland compositor that draws with pixman (no GPU here either), with its
    desktop shell (under its kiosk shell the pages got no animation frames). It places
    windows where it likes, so screenshots are of the whole output."""

    def __init__(self):
        super().__init__(prefix="tavlin-weston-", socket="bench-wayland", weston_args=[
            "--use-pixman", "--width=1440", "--height=900", "--idle-time=0", "--debug"])

    def screenshot(self, path):
        shots = os.path.join(self.tmp, "shots")
        os.makedirs(shots, exist_ok=True)
        for name in os.listdir(shots):
            os.remove(os.path.join(shots, name))
        subprocess.run(["weston-screenshooter"], env=self.env, cwd=shots, check=True,
                       capture_output=True, timeout=30)
        shot = os.path.join(shots, os.listdir(shots)[0])
        shutil.copyfile(shot, path)


class Pages(socketserver.ThreadingTCPServer):
    daemon_threads = True

    def __init__(self, directory=os.path.join(HERE, "accel")):
        self.reports = []
        pages = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=directory, **kwargs)

            def log_message(self, *args):
                pass

            def do_POST(self):
                body = self.rfile.read(int(self.headers["Content-Length"]))
                pages.reports.append(json.loads(body))
                self.send_response(204)
                self.end_headers()

        super().__init__(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def url(self, page):
        return "http://127.0.0.1:%d/%s" % (self.server_address[1], page)


def visit(desktop, pages, build_dir, config, page, screenshot=None):
    """Shows page in the configured program; the page's report."""
    mark = len(pages.reports)
    base, *options = program_spec(config)[0].split("+")
    binary = os.path.join(build_dir, {"floor": "bench-floor", "shell": "shell-fixture"}[base])
    env = dict(desktop.env)
    env.update(program_spec(config)[1])
    process = subprocess.Popen([binary, pages.url(page)] + options, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.time() + 60
        while len(pages.reports) == mark:
            if time.time() > deadline:
                raise RuntimeError("no report from %s under %s" % (page, config))
            time.sleep(0.1)
        if screenshot and isinstance(desktop, Weston):
            desktop.screenshot(screenshot)
        elif screenshot:
            window = desktop.run(["xdotool", "getactivewindow"]).stdout.strip()
            desktop.run(["import", "-window", window, "-crop", "420x320+0+0", "+repage",
                         screenshot])
        return pages.reports[mark]
    finally:
        stop(process)


def median_of(reports, path):
    values = []
    for report in reports:
        value = report
        for key in path:
            value = value.get(key) if isinstance(value, dict) else None
        if value is not None:
            values.append(value)
    if not values:
        return "–"
    if all(isinstance(v, (int, float)) for v in values):
        return "%g" % statistics.median(values)
    return " / ".join(sorted(set(str(v) for v in values)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--configs", default=DEFAULT_CONFIGS,
                        help="comma-separated floor or shell, each with +OPTION and @VAR=VALUE")
    parser.add_argument("--wayland", action="store_true", help="on a headless Weston")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    configs = args.configs.split(",")
    desktop = Weston() if args.wayland else Desktop()
    pages = Pages()
    results = {config: [] for config in configs}
    try:
        # The window manager's first map.
        visit(desktop, pages, args.build_dir, configs[0], "flip.html")
        for _ in range(args.rounds):
            for config in configs:
                results[config].append(visit(desktop, pages, args.build_dir, config,
                                             "features.html"))
        for config in configs:
            visit(desktop, pages, args.build_dir, config, "flip.html",
                  screenshot=os.path.join(args.out, "flip-%s.png" % file_label(config)))
    finally:
        pages.shutdown()
        desktop.close()
    rows = [("WebGL 1: cleared pixel read back", ("webgl", "pixel")),
            ("WebGL 2: cleared pixel read back", ("webgl2", "pixel")),
            ("2D canvas: pixel read back", ("canvas2d_pixel",)),
            ("2D canvas, 300 arcs a frame: frames/s", ("canvas2d_draw", "fps")),
            ("… longest frame, ms", ("canvas2d_draw", "worst_ms")),
            ("CSS 3D (perspective 400px, rotateY 60°): box width, px (105 is right)",
             ("css3d_width",)),
            ("CSS animation: frames/s", ("css_animation", "fps")),
            ("… longest frame, ms", ("css_animation", "worst_ms")),
            ("video (640×360 VP8, 3 s): frames shown", ("video", "total")),
            ("… frames dropped", ("video", "dropped")),
            ("scrolling 20 px a frame: frames/s", ("scrolling", "fps")),
            ("… longest frame, ms", ("scrolling", "worst_ms"))]
    lines = ["| medians of %d rounds%s | %s |" % (
        args.rounds, ", Wayland (Weston)" if args.wayland else "",
        " | ".join(label(c) for c in configs)), "|---" * (len(configs) + 1) + "|"]
    for what, path in rows:
        lines.append("| %s | %s |" % (what, " | ".join(
            median_of(results[config], path) for config in configs)))
    text = "\n".join(lines)
    with open(os.path.join(args.out, "results.json"), "w") as f:
        json.dump(results, f, indent=1)
    with open(os.path.join(args.out, "results.md"), "w") as f:
        f.write(text + "\n")
    print(text)
    print("\nthe flip card in each configuration: %s" % ", ".join(
        os.path.join(args.out, "flip-%s.png" % file_label(c)) for c in configs))


if __name__ == "__main__":
    main()
