#!/bin/sh
# Installs the desktop files on their own into a scratch prefix and checks them where they
# land, with the freedesktop.org and AppStream validators.
#   validate_desktop_files.sh <build dir> <application identifier>
set -eu
build=$1
id=$2

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --component desktop --prefix "$prefix" >/dev/null
share=$prefix/share

status=0
for file in "applications/$id.desktop" "metainfo/$id.metainfo.xml" \
  "icons/hicolor/32x32/apps/$id.png" "icons/hicolor/128x128/apps/$id.png" \
  "icons/hicolor/256x256/apps/$id.png" "icons/hicolor/scalable/apps/$id.svg"; do
  if [ ! -s "$share/$file" ]; then
    echo "not installed: share/$file" >&2
    status=1
  fi
done

desktop=$share/applications/$id.desktop
metainfo=$share/metainfo/$id.metainfo.xml
desktop-file-validate "$desktop" || status=1
appstreamcli validate --no-net --pedantic "$metainfo" || status=1

# The entry's icon is the themed name the icons are installed under, and the metainfo launches
# the entry that is installed.
if ! grep -qx "Icon=$id" "$desktop"; then
  echo "the desktop entry does not name the icon $id" >&2
  status=1
fi
if ! grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo"; then
  echo "the metainfo does not launch $id.desktop" >&2
  status=1
fi
exit $status
