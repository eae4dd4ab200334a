#!/bin/sh
# Builds the .deb with CPack, installs it with apt, starts the installed program on an X display
# of its own and waits for its window, closes it, and removes the package again.
#   deb_install_test.sh <build dir> <package name> <version> <application identifier>
#                       <icons folder>
# Needs root (it installs into /usr); exits 77, "skipped", without it.
set -eu
build=$1
package=$2
version=$3
id=$4
icons=$5

fail() {
  echo "deb_install_test: $*" >&2
  exit 1
}

if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
  echo "deb_install_test: skipped, installing a package needs root and apt"
  exit 77
fi
for tool in cpack dpkg-deb Xvfb openbox xdotool xprop wmctrl; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (scripts/packages-packaging.txt)"
done

work=$(mktemp -d)
installed=no
xvfb_pid=
wm_pid=
app_pid=
cleanup() {
  for pid in $app_pid $wm_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
  done
  if [ "$installed" = yes ]; then
    apt-get remove -y -o DPkg::Lock::Timeout=300 "$package" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# A process that has ended but not been waited for is a zombie; it counts as gone.
running() {
  [ -r "/proc/$1/stat" ] || return 1
  state=$(sed 's/^.*) //' "/proc/$1/stat" | cut -d' ' -f1)
  [ "$state" != Z ]
}

# --- The package ------------------------------------------------------------------------------

cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=
for file in "$work/package/${package}_${version}_"*.deb; do
  [ -f "$file" ] && deb=$file
done
[ -n "$deb" ] || fail "cpack wrote no ${package}_${version}_*.deb"

[ "$(dpkg-deb --field "$deb" Package)" = "$package" ] || fail "wrong Package field"
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ] || fail "wrong Version field"
depends=$(dpkg-deb --field "$deb" Depends)
for library in libwebkit2gtk-4.1-0 libgtk-3-0 libicu; do
  case "$depends" in
    *"$library"*) ;;
    *) fail "Depends does not name $library: $depends" ;;
  esac
done

apt-get install -y -o DPkg::Lock::Timeout=300 "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt-get install failed"; }
installed=yes

desktop=/usr/share/applications/$id.desktop
for file in /usr/bin/tavlin "$desktop" "/usr/share/metainfo/$id.metainfo.xml" \
  "/usr/share/icons/hicolor/32x32/apps/$id.png" "/usr/share/icons/hicolor/128x128/apps/$id.png" \
  "/usr/share/icons/hicolor/256x256/apps/$id.png" "/usr/share/icons/hicolor/scalable/apps/$id.svg"; do
  [ -s "$file" ] || fail "not installed: $file"
done
[ -x /usr/bin/tavlin ] || fail "/usr/bin/tavlin is not executable"
dpkg -L "$package" | grep -qx "$desktop" || fail "$desktop does not belong to $package"

# --- The installed program's window -------------------------------------------------------------

# Xvfb picks a free display number itself and writes it to fd 3 once it accepts clients.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  running "$xvfb_pid" || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb gave no display number"
DISPLAY=:$(head -n 1 "$work/display")
export DISPLAY

openbox >"$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do
  wmctrl -m >/dev/null 2>&1 && break
  sleep 0.1
done
wmctrl -m >/dev/null 2>&1 || fail "openbox did not start"

# The program's data goes to the scratch folder, not to root's home. Compositing is off for
# software rendering under Xvfb, as in the other display tests (never in the shell itself).
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data \
  XDG_CACHE_HOME=$work/home/cache XDG_RUNTIME_DIR=$work/runtime \
  WEBKIT_DISABLE_COMPOSITING_MODE=1 /usr/bin/tavlin >"$work/tavlin.log" 2>&1 &
app_pid=$!

window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Tavlin$' 2>/dev/null |
  head -n 1) || true
if [ -z "$window" ]; then
  cat "$work/tavlin.log" >&2
  running "$app_pid" || fail "/usr/bin/tavlin ended before it showed a window"
  fail "no window titled Tavlin appeared within 60 s"
fi
wmctrl -l | grep -q ' Tavlin$' || fail "the window manager does not list the Tavlin window"

# The desktop entry's StartupWMClass must be the window's class, or docks and launchers cannot
# match the window to its entry.
wm_class=$(xprop -id "$window" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p')
entry_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
[ "$wm_class" = "$entry_class" ] ||
  fail "the window's class is \"$wm_class\", the desktop entry says \"$entry_class\""

# The desktop's theme has the installed icon now, so the window carries the theme's images of
# it: _NET_WM_ICON holds the installed sizes, each with the ARGB cardinals of the committed raw
# image of that size (the same artwork as the compiled-in icon).
xprop -len 4194304 -id "$window" -f _NET_WM_ICON 32c ' = $0+\n' _NET_WM_ICON |
  sed 's/^[^=]*= //' | awk -F '[, ]+' -v out="$work/icon" '
    { for (i = 1; i <= NF; i++) if ($i != "") value[count++] = $i }
    END {  # width, height, then width * height pixels, for each image
      for (at = 0; at + 1 < count; at += 2 + value[at] * value[at + 1]) {
        file = out "." value[at] "x" value[at + 1]
        for (p = at + 2; p < at + 2 + value[at] * value[at + 1]; p++) print value[p] >file
        close(file)
      }
    }'
for size in 32 128 256; do
  raw=$icons/window-icon-${size}x${size}.rgba
  od -An -v -tu1 "$raw" | awk '
    { for (i = 1; i <= NF; i++) { byte[n % 4] = $i; if (++n % 4 == 0) printf "%.0f\n", \
        byte[3] * 16777216 + byte[0] * 65536 + byte[1] * 256 + byte[2] } }' >"$work/expected"
  [ -s "$work/expected" ] || fail "cannot read $raw"
  [ -s "$work/icon.${size}x${size}" ] || fail "the window's icon has no ${size}x${size} image"
  cmp -s "$work/expected" "$work/icon.${size}x${size}" ||
    fail "the window's ${size}x${size} icon is not the installed icon"
done

# Closing the window ends the program with status 0.
wmctrl -i -c "$window"
for _ in $(seq 300); do
  running "$app_pid" || break
  sleep 0.1
done
running "$app_pid" && fail "/usr/bin/tavlin did not end within 30 s of its window closing"
status=0
wait "$app_pid" || status=$?
app_pid=
[ "$status" -eq 0 ] || { cat "$work/tavlin.log" >&2; fail "/usr/bin/tavlin ended with $status"; }

# --- Removal -------------------------------------------------------------------------------------

apt-get remove -y -o DPkg::Lock::Timeout=300 "$package" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt-get remove failed"; }
installed=no
[ ! -e /usr/bin/tavlin ] || fail "/usr/bin/tavlin is still there after removal"
[ ! -e "$desktop" ] || fail "$desktop is still there after removal"
echo "deb_install_test: $(basename "$deb") installed, showed its window, closed and was removed"
