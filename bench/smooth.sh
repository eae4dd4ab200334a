#!/usr/bin/env bash
# Smoothness of the shell against a bare web view, MiniBrowser and Chromium in app mode:
# frame rate and frame times of pages that scroll and animate, their CPU time, and the load
# of a heavy single-page app. Installs what it needs (Debian packages; PDF.js and TiddlyWiki
# from the npm registry into BUILD/bench-content), builds the development preset and runs
# bench/smooth.py on its own Xvfb + openbox. Takes 30–40 minutes with the defaults;
# options go to bench/smooth.py (--rounds, --programs, --tests, --seconds). Results and chart
# go to BUILD/smooth/, the chart also to bench/smooth.png. BUILD is build/dev unless
# TAVLIN_BENCH_BUILD says.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build test bench
build=${TAVLIN_BENCH_BUILD:-build/dev}
cmake --preset dev -B "$build" -DTAVLIN_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j2 --target shell-fixture bench-floor bench-mapwatch
python3 bench/smooth_content.py --out "$build/bench-content"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 bench/smooth.py --build-dir "$build" --content "$build/bench-content" \
  --out "$build/smooth" "$@"
[ -f "$build/smooth/smooth.png" ] && cp "$build/smooth/smooth.png" bench/smooth.png
