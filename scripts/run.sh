#!/usr/bin/env bash
# Builds the development shell and runs it against the demo hosted application
# (http://localhost:6001/, with its mock sign-in provider on http://127.0.0.1:6002/).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build run
cmake --preset dev >/dev/null
cmake --build --preset dev --target tavlin
python3 demo/server.py --app-port 6001 --provider-port 6002 &
demo=$!
trap 'kill $demo 2>/dev/null || true' EXIT
python3 demo/server.py --wait 6001 6002
status=0
build/dev/tavlin || status=$?
exit $status
