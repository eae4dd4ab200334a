// Whether a WebView2 runtime is installed, as Microsoft documents the check: the EdgeUpdate
// client key of the runtime holds its version in "pv", machine-wide (in the 32-bit registry
// view) or for the current user.

#include <array>

#include "framework/win32/backend.h"

namespace fw::win32 {
namespace {

constexpr wchar_t kClientKey[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

std::optional<std::wstring> read_version(HKEY root, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, kClientKey, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::array<wchar_t, 64> value{};
  auto size = static_cast<DWORD>(sizeof(value) - sizeof(wchar_t));
  const LSTATUS status =
      RegGetValueW(key, nullptr, L"pv", RRF_RT_REG_SZ, nullptr, value.data(), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return std::nullopt;
  std::wstring version(value.data());
  // An uninstalled runtime can leave "0.0.0.0" (or nothing) behind.
  if (version.empty() || version == L"0.0.0.0") return std::nullopt;
  return version;
}

}  // namespace

std::optional<std::wstring> installed_webview2_runtime() {
  // On 64-bit Windows the machine-wide key is under WOW6432Node; KEY_WOW64_32KEY finds it there
  // and, on 32-bit Windows, at its plain path.
  if (auto machine = read_version(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY)) return machine;
  return read_version(HKEY_CURRENT_USER, 0);
}

}  // namespace fw::win32
