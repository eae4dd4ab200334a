// On Windows a user's profile folders are private by their inherited access control lists;
// the folders are made where missing, and nothing is loosened.

#include <windows.h>

#include <shlobj.h>

#include "framework/os/private_folder.h"
#include "framework/os/system_error.h"
#include "framework/os/win32/wide.h"

namespace fw::os {

Expected<void> make_private_folder(const std::string& folder) {
  const std::wstring wide = to_wide(folder);
  const int result = SHCreateDirectoryExW(nullptr, wide.c_str(), nullptr);
  if (result != ERROR_SUCCESS && result != ERROR_ALREADY_EXISTS && result != ERROR_FILE_EXISTS) {
    return system_error(result);
  }
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return system_error(ERROR_DIRECTORY);
  }
  return {};
}

Expected<void> make_private_file(const std::string& path) {
  HANDLE file =
      CreateFileW(to_wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return system_error(static_cast<int>(GetLastError()));
  CloseHandle(file);
  return {};
}

}  // namespace fw::os
