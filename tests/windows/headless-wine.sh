#!/usr/bin/env bash
# Runs a Windows program under wine with its null display driver: windows exist and get their
# messages, nothing is shown and no X display is needed. The prefix is made on first use.
#
#   tests/windows/headless-wine.sh PREFIX PROGRAM.exe ARGS...
set -euo pipefail
prefix=$(realpath -m "$1")
shift
run="$(dirname "$0")/../../scripts/wine-run.sh"
if [ ! -f "$prefix/.tavlin-headless" ]; then
  DISPLAY='' "$run" "$prefix" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ \
    /d null /f >/dev/null
  # The server that made the prefix keeps the desktop it started with the other driver: the
  # program must start with a server that reads the new one.
  wineserver=/usr/lib/wine/wineserver
  [ -x "$wineserver" ] || wineserver=$(command -v wineserver)
  WINEPREFIX="$prefix" "$wineserver" -w
  touch "$prefix/.tavlin-headless"
fi
# A program that crashes ends there, instead of waiting in wine's debugger.
export WINEDLLOVERRIDES="winedbg.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
DISPLAY='' exec "$run" "$prefix" "$@"
