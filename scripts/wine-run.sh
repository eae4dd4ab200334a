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
wineserver=/usr/lib/wine/wineserver
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
mkdir -p "$(dirname "$WINEPREFIX")"
(
  # One wineboot for all the programs that may start at once on a fresh prefix.
  flock 9
  if [ ! -f "$WINEPREFIX/.tavlin-ready" ]; then
    DISPLAY='' "$wine" wineboot -i </dev/null >/dev/null 2>&1
    "$wineserver" -w
    touch "$WINEPREFIX/.tavlin-ready"
  fi
) 9>"$WINEPREFIX.lock"
# The server outlives the program (a few seconds, for the next one); started here, it holds
# none of the caller's pipes open after the program has ended.
"$wineserver" </dev/null >/dev/null 2>&1 || true
exec "$wine" "$@"
