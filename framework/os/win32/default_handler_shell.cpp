// <windows.h> comes first: <shellapi.h> builds on its declarations.
#include <windows.h>

#include <shellapi.h>

#include <string>

#include "framework/os/default_handler.h"
#include "framework/os/win32/wide.h"

namespace fw::os {

Expected<void> launch_default_handler(std::string_view url) {
  const std::wstring file = to_wide(url);

  SHELLEXECUTEINFOW info{};  // every field not named below stays zero
  info.cbSize = sizeof(info);
  info.fMask = 0;
  info.hwnd = nullptr;
  info.lpVerb = nullptr;  // the default verb
  info.lpFile = file.c_str();
  info.lpParameters = nullptr;
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info)) return {};
  return make_error("ShellExecuteExW failed with error " + std::to_string(GetLastError()));
}

}  // namespace fw::os
