#!/usr/bin/env bash
# Fetches the pinned WebView2 SDK (the Microsoft.Web.WebView2 NuGet package) with the machine's
# NuGet client: a restore of cmake/webview2-sdk/webview2-sdk.csproj into FOLDER, which then holds
# the package as NuGet lays it out. The package is checked against the SHA-512 pinned in that
# project. Prints the package's own folder, which CMake takes as TAVLIN_WEBVIEW2_SDK.
#
#   scripts/fetch-webview2-sdk.sh [FOLDER]      (default: build/webview2-sdk)
#
# Exit status 2 when there is no NuGet client (no dotnet) on this machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
project="$root/cmake/webview2-sdk/webview2-sdk.csproj"
folder=$(realpath -m "${1:-$root/build/webview2-sdk}")
if ! command -v dotnet >/dev/null; then
  echo "no NuGet client: dotnet is not installed" >&2
  exit 2
fi
property() { sed -n "s:.*<$1>\(.*\)</$1>.*:\1:p" "$project"; }
version=$(property TavlinWebView2Version)
sha512=$(property TavlinWebView2Sha512)
package="$folder/microsoft.web.webview2/$version"
if [ ! -f "$package/build/native/include/WebView2.h" ]; then
  mkdir -p "$folder"
  # Restore's own files (obj/) go beside the packages, not into the source tree.
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 \
    dotnet restore "$project" --packages "$folder" -p:BaseIntermediateOutputPath="$folder/obj/" \
    >"$folder/restore.log" 2>&1 || { cat "$folder/restore.log" >&2; exit 1; }
fi
got=$(sha512sum "$package/microsoft.web.webview2.$version.nupkg" | cut -d' ' -f1)
if [ "$got" != "$sha512" ]; then
  echo "the Microsoft.Web.WebView2 $version package in $package is not the pinned one" >&2
  exit 1
fi
echo "$package"
