#!/usr/bin/env python3
"""Whether a configuration draws the same picture: each configuration shows
bench/damage/motion.html, where animations (composited and repainted), a 3D flip, a 2D canvas,
WebGL, a video and two scrollers move for a few seconds and then stop at fixed times and
offsets; the window is captured and compared pixel by pixel with the reference configuration's
capture. Composition that tracks damaged regions and misses one leaves stale pixels behind,
which shows here as a difference from the reference. Each configuration is also compared with
its own first capture, so an unsteady picture is told apart from a wrong one.

    python3 bench/damage.py --build-dir build/dev --out build/dev/damage [--rounds 3]
        [--configs floor,floor+--feature=...,shell]
"""

import argparse
import json
import os
import subprocess
import time

import support_path  # noqa: F401
from accel import Pages
from bench import program_spec
from desktop import Desktop, stop

HERE = os.path.dirname(os.path.abspath(__file__))


def capture(desktop, pages, build_dir, config, path):
    mark = len(pages.reports)
    base, *options = program_spec(config)[0].split("+")
    binary = os.path.join(build_dir, {"floor": "bench-floor", "shell": "shell-fixture"}[base])
    env = dict(desktop.env)
    env.update(program_spec(config)[1])
    process = subprocess.Popen([binary, pages.url("damage/motion.html")] + options, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.time() + 60
        while len(pages.reports) == mark:
            if time.time() > deadline:
                raise RuntimeError("no picture from %s" % config)
            time.sleep(0.1)
        window = desktop.run(["xdotool", "getactivewindow"]).stdout.strip()
        # The page's own 1440×800, without whatever a program draws around it.
        desktop.run(["import", "-window", window, "-crop", "1440x800+0+0", "+repage", path])
    finally:
        stop(process)


def differing_pixels(a, b):
    """Pixels that differ at all (no fuzz), and a picture of where."""
    where = b[:-4] + "-diff.png"
    r = subprocess.run(["compare", "-metric", "AE", a, b, where], capture_output=True, text=True)
    return int(float(r.stderr.split()[0])), where


def name_of(config):
    return "".join(c if c.isalnum() or c in "-_" else "_" for c in config)[:80]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--configs", default="floor,shell",
                        help="comma-separated; the first is the reference")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    configs = args.configs.split(",")
    desktop = Desktop()
    pages = Pages(HERE)
    shots = {config: [] for config in configs}
    try:
        for i in range(args.rounds):
            for config in configs:
                path = os.path.join(args.out, "%s-%d.png" % (name_of(config), i))
                capture(desktop, pages, args.build_dir, config, path)
                shots[config].append(path)
                print("round %d %s: %s" % (i + 1, config, path), flush=True)
    finally:
        pages.shutdown()
        desktop.close()
    reference = shots[configs[0]][0]
    lines = ["| %d rounds; differing pixels (of 1,152,000) | %s |" % (
        args.rounds, " | ".join(configs)), "|---" * (len(configs) + 1) + "|"]
    result = {}
    for label, against in (("against %s's first picture" % configs[0], lambda c: reference),
                           ("against its own first picture", lambda c: shots[c][0])):
        cells = []
        for config in configs:
            counts = [differing_pixels(against(config), shot)[0] for shot in shots[config]]
            result.setdefault(config, {})[label] = counts
            cells.append(" / ".join(str(n) for n in counts))
        lines.append("| %s | %s |" % (label, " | ".join(cells)))
    text = "\n".join(lines)
    with open(os.path.join(args.out, "results.json"), "w") as f:
        json.dump(result, f, indent=1)
    with open(os.path.join(args.out, "results.md"), "w") as f:
        f.write(text + "\n")
    print(text)


if __name__ == "__main__":
    main()
