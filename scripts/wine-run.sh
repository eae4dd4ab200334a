#!/usr/bin/env bash
# Runs a Windows program under wine, quietly, in the given prefix, which is made on first use.
#
#   scripts/wine-run.sh PREFIX PROGRAM.exe ARGS...
#
# No Mono or Gecko (their installers would ask with a dialog), no debug channels. Programs that
# show windows need DISPLAY; the others run without one.
set -euo pipefail
WINEPREFIX=$(realpath -m "$1")
export WINEPREFIX
shift
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
mkdir -p "$(dirname "$WINEPREFIX")"
(
  # One wineboot for all the programs that may start at once on a fresh prefix.
  flock 9
  if [ ! -f "$WINEPREFIX/.tavlin-ready" ]; then
    DISPLAY= "$wine" wineboot -i >/dev/null 2>&1
    "$(dirname "$wine")/wineserver" -w 2>/dev/null || wineserver -w
    touch "$WINEPREFIX/.tavlin-ready"
  fi
) 9>"$WINEPREFIX.lock"
exec "$wine" "$@"
