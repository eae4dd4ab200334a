#!/usr/bin/env bash
# Builds everything and runs every test: the development build's whole suite, then the unit
# and conformance tests again under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# Windows build's tests under wine (skipped, saying so, where no NuGet client can fetch the
# WebView2 SDK).
set -euo pipefail
cd "$(dirname "$0")/.."
lists=(build test windows)
[ -f scripts/packages-packaging.txt ] && lists+=(packaging)
scripts/deps.sh "${lists[@]}"
# npm installs the OpenID sign-in test's peers (the build runs npm ci); Debian's nodejs comes
# without it, other nodejs packages bring their own.
command -v npm >/dev/null || scripts/deps.sh npm
jobs=$(nproc)

cmake --preset dev
cmake --build --preset dev -j"$jobs"
ctest --preset dev -j"$jobs"

cmake --preset asan
cmake --build --preset asan -j"$jobs" --target unit-tests wpt-conformance
ctest --preset asan -j"$jobs" -L 'unit|conformance'

# The Windows build needs the WebView2 SDK, which only NuGet serves.
if sdk=$(scripts/fetch-webview2-sdk.sh); then
  cmake --preset windows -DTAVLIN_WEBVIEW2_SDK="$sdk"
  cmake --build --preset windows -j"$jobs"
  ctest --preset windows -j"$jobs"
elif [ $? -eq 2 ]; then
  echo "Skipped the Windows build and its tests: no NuGet client (dotnet) to fetch the WebView2 SDK"
else
  exit 1
fi
