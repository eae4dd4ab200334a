#!/usr/bin/env bash
# Builds the part of ICU the URL code needs for Windows: its common library and a data library
# holding only the UTS #46 normalisation data, both static, with the mingw-w64 compilers.
# The source is Debian's own icu source package, the same ICU the Linux build links.
#
#   scripts/build-icu-mingw.sh OUT_DIR
#
# Leaves OUT_DIR/include/unicode/ and OUT_DIR/lib/libicuuc.a, libicudata.a. What it has built
# is kept in OUT_DIR/cache/: running again only puts those back (a clean of the build removes
# the libraries, not the cache).
set -euo pipefail
PATH=$PATH:/usr/sbin  # icupkg and genccode
out=$(mkdir -p "$1" && cd "$1" && pwd)
triple=x86_64-w64-mingw32
cxx=${triple}-g++-posix
cc=${triple}-gcc-posix
ar=${triple}-ar
cache=$out/cache
put_back() {
  mkdir -p "$out/lib"
  cp "$cache/libicuuc.a" "$cache/libicudata.a" "$out/lib/"
}
if [ -f "$cache/done" ] && [ -d "$out/include/unicode" ]; then
  put_back
  exit 0
fi

# The source, with Debian's patches applied. apt works on its own lists under OUT_DIR, made from
# the machine's source entries turned to deb-src, so the machine's apt set-up is left as it is.
apt_dir=$out/apt
mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache"
: >"$apt_dir/none.list"
found=0
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/parts/$(basename "$f")"
  found=1
done
if [ -f /etc/apt/sources.list ]; then
  sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list >"$apt_dir/parts/sources.list"
  found=1
fi
[ "$found" = 1 ] || { echo "no apt sources on this machine" >&2; exit 1; }
apt_opts=(-q -o "Dir::Etc::SourceList=$apt_dir/none.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o APT::Sandbox::User=root)
apt-get "${apt_opts[@]}" update >"$apt_dir/update.log"
rm -rf "$out/src"
mkdir -p "$out/src"
(cd "$out/src" && apt-get "${apt_opts[@]}" source --only-source icu >"$apt_dir/source.log")
source_dir=$(echo "$out"/src/icu-*/source)
[ -d "$source_dir/common" ] || { echo "no ICU source in $out/src" >&2; exit 1; }
version=$(sed -n 's/^#define U_ICU_VERSION_MAJOR_NUM \([0-9]*\)/\1/p' \
  "$source_dir/common/unicode/uvernum.h")

# The data: a package with uts46.nrm alone, as a C array under the name ICU looks for
# (icudt<major>_dat). Everything else the URL code uses is compiled into the common library.
build=$out/build
rm -rf "$build"
mkdir -p "$build/common" "$build/data"
echo uts46.nrm >"$build/data/list.txt"
icupkg -tl -s "$source_dir/data/in" -a "$build/data/list.txt" new "$build/data/icudt${version}l.dat"
genccode -d "$build/data" "$build/data/icudt${version}l.dat" >/dev/null
"$cc" -O2 -I"$source_dir/common" "-Dicudt${version}l_dat=icudt${version}_dat" \
  -c "$build/data/icudt${version}l_dat.c" -o "$build/data/icudata.o"
"$ar" rcs "$build/libicudata.a" "$build/data/icudata.o"

# The common library. gnu++17: putil.cpp needs the POSIX-ish declarations that strict ANSI hides.
export cxx source_dir build
find "$source_dir/common" -maxdepth 1 -name '*.cpp' -print0 |
  xargs -0 -P"$(nproc)" -n8 sh -c 'for f; do
      "$cxx" -std=gnu++17 -O2 -I"$source_dir/common" -DU_COMMON_IMPLEMENTATION \
        -DU_STATIC_IMPLEMENTATION -DU_ATTRIBUTE_DEPRECATED= -w -c "$f" \
        -o "$build/common/$(basename "$f" .cpp).o" || exit 255
    done' sh
"$ar" rcs "$build/libicuuc.a" "$build"/common/*.o

rm -rf "$out/include" "$cache"
mkdir -p "$out/include" "$cache"
cp -r "$source_dir/common/unicode" "$out/include/"
mv "$build/libicuuc.a" "$build/libicudata.a" "$cache/"
rm -rf "$build"
echo "$version" >"$cache/done"
put_back
