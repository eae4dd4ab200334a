#!/usr/bin/env python3
"""What a page gets from the engine under each hardware-acceleration policy, on this machine:
WebGL 1 and 2 (a cleared pixel read back), 2D canvas drawing, CSS 3D transforms, a CSS
animation, video playback and scrolling, each as frames per second and the longest frame, plus
a screenshot of a card half-way through a 3D flip. Runs the floor (a bare web view) with its
default policy and with --accel=never on its own Xvfb + openbox, in alternating rounds.

    python3 bench/accel.py --build-dir build/dev --out build/dev/accel [--rounds 3]
"""

import argparse
import http.server
import json
import os
import socketserver
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "e2e"))
from harness import Desktop, stop  # noqa: E402

POLICIES = {"default": [], "never": ["--accel=never"]}


class Pages(socketserver.ThreadingTCPServer):
    daemon_threads = True

    def __init__(self):
        self.reports = []
        pages = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=os.path.join(HERE, "accel"), **kwargs)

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


def visit(desktop, pages, floor, policy, page, screenshot=None):
    """Shows page in the floor under policy; the page's report."""
    mark = len(pages.reports)
    process = subprocess.Popen([floor, pages.url(page)] + POLICIES[policy], env=desktop.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.time() + 60
        while len(pages.reports) == mark:
            if time.time() > deadline:
                raise RuntimeError("no report from %s under %s" % (page, policy))
            time.sleep(0.1)
        if screenshot:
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
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    floor = os.path.join(args.build_dir, "bench-floor")
    desktop = Desktop()
    pages = Pages()
    results = {policy: [] for policy in POLICIES}
    try:
        visit(desktop, pages, floor, "default", "flip.html")  # the window manager's first map
        for _ in range(args.rounds):
            for policy in POLICIES:
                results[policy].append(visit(desktop, pages, floor, policy, "features.html"))
        for policy in POLICIES:
            visit(desktop, pages, floor, policy, "flip.html",
                  screenshot=os.path.join(args.out, "flip-%s.png" % policy))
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
    lines = ["| medians of %d rounds | %s |" % (args.rounds, " | ".join(POLICIES)),
             "|---" * (len(POLICIES) + 1) + "|"]
    for label, path in rows:
        lines.append("| %s | %s |" % (label, " | ".join(
            median_of(results[policy], path) for policy in POLICIES)))
    text = "\n".join(lines)
    with open(os.path.join(args.out, "results.json"), "w") as f:
        json.dump(results, f, indent=1)
    with open(os.path.join(args.out, "results.md"), "w") as f:
        f.write(text + "\n")
    print(text)
    print("\nthe flip card under each policy: %s" % ", ".join(
        os.path.join(args.out, "flip-%s.png" % policy) for policy in POLICIES))


if __name__ == "__main__":
    main()
