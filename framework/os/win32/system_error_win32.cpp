#include <windows.h>

#include <string>

#include "framework/os/system_error.h"
#include "framework/os/win32/wide.h"

namespace fw {

Error system_error(int code) {
  // The system's message table, in the user's language; Winsock's numbers are in it too.
  wchar_t buffer[512] = {};
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, static_cast<DWORD>(code), 0, buffer,
                                      static_cast<DWORD>(std::size(buffer)), nullptr);
  std::wstring_view text(buffer, length);
  // Messages end with a line break, and most with a full stop.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.remove_suffix(1);
  }
  const std::string words = text.empty() ? std::string("Unknown error") : os::to_utf8(text);
  return make_error(words + " (os error " + std::to_string(code) + ")");
}

}  // namespace fw
