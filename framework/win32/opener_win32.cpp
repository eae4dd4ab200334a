// <windows.h> comes first: <shellapi.h> builds on its declarations.
#include <windows.h>

#include <shellapi.h>

#include <string>

#include "framework/opener.h"

namespace fw {

Expected<void> open_with_default_handler(std::string_view url) {
  const int size = static_cast<int>(url.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, url.data(), size, nullptr, 0);
  std::wstring file(static_cast<std::size_t>(length), L'\0');  // c_str() adds the NUL
  MultiByteToWideChar(CP_UTF8, 0, url.data(), size, file.data(), length);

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

}  // namespace fw
