/*
 * Reads a whole file into a string, and replaces a file by writing a sibling with ".new" appended
 * and moving it over the target. The target is untouched until that move, so a failed write leaves
 * its old content.
 */
#include <windows.h>

#include <array>

#include "framework/os/files.h"
#include "framework/os/system_error.h"
#include "framework/os/win32/wide.h"

namespace fw::os {

std::optional<std::string> read_file(const std::string& path) {
  HANDLE file = CreateFileW(to_wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string text;
  std::array<char, 4096> buffer;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      CloseHandle(file);
      return std::nullopt;
    }
    // A successful read of zero bytes is the end, so an empty file gives an empty string, not
    // nullopt.
    if (got == 0) break;
    text.append(buffer.data(), got);
  }
  CloseHandle(file);
  return text;
}

Expected<void> replace_file(const std::string& path, std::string_view text) {
  const std::wstring target = to_wide(path);
  const std::wstring temporary = target + L".new";
  // CREATE_NEW below fails if a leftover exists.
  DeleteFileW(temporary.c_str());
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return system_error(static_cast<int>(GetLastError()));
  DWORD error = 0;
  for (std::size_t done = 0; done < text.size() && error == 0;) {
    DWORD put = 0;
    // At most 1 MiB a call, which fits a DWORD: 2.5 MiB goes as 1, 1 and 0.5.
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 20));
    if (!WriteFile(file, text.data() + done, chunk, &put, nullptr)) error = GetLastError();
    done += put;
  }
  // Opened without sharing, the file cannot be moved while this handle is open.
  CloseHandle(file);
  if (error == 0 && !MoveFileExW(temporary.c_str(), target.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
  }
  if (error == 0) return {};
  DeleteFileW(temporary.c_str());
  return system_error(static_cast<int>(error));
}

}  // namespace fw::os
