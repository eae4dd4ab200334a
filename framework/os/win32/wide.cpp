/*
 * Each converter calls the system twice, first to measure the result, then to fill a string of
 * that length.
 */
#include "framework/os/win32/wide.h"

#include <windows.h>

namespace fw::os {

std::wstring to_wide(std::string_view text) {
  // The system's converters reject a length of zero, so empty text returns here.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), length);
  return out;
}

std::string to_utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // With the size given, no terminator is needed or counted: one unit, U+00E9, measures 2 bytes.
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

}  // namespace fw::os
