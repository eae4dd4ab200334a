#!/usr/bin/env bash
# Benchmarks the shell against a bare web view, MiniBrowser and Chromium in app mode:
# start-up, memory, idle CPU, the sign-in hand-off and the sign-in listener's service.
# Installs what it needs, builds the development preset, runs everything on its own Xvfb +
# openbox and prints the table; raw figures, table and chart go to BUILD/bench/, the chart
# also to bench/results.png. Takes about 12 minutes; options go to bench/bench.py
# (--runs, --programs, --no-listener, ...). BUILD is build/dev unless TAVLIN_BENCH_BUILD says.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build test bench
build=${TAVLIN_BENCH_BUILD:-build/dev}
cmake --preset dev -B "$build" -DTAVLIN_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j2 --target shell-fixture bench-floor bench-mapwatch
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 bench/bench.py --build-dir "$build" --out "$build/bench" "$@"
[ -f "$build/bench/results.png" ] && cp "$build/bench/results.png" bench/results.png
