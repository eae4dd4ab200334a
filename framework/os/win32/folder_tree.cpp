#include "framework/os/win32/folder_tree.h"

#include <windows.h>

#include "framework/os/system_error.h"
#include "framework/os/win32/wide.h"

namespace fw::os {

Expected<void> create_folder_tree(const std::string& path) {
  const std::wstring wide = to_wide(path);
  // Each prefix that ends before a separator, after the drive or share it starts with.
  for (std::size_t end = wide.find_first_of(L"\\/", 3); end != std::wstring::npos;
       end = wide.find_first_of(L"\\/", end + 1)) {
    CreateDirectoryW(wide.substr(0, end).c_str(), nullptr);
  }
  if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return system_error(static_cast<int>(GetLastError()));
  }
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return system_error(ERROR_DIRECTORY);
  }
  return {};
}

}  // namespace fw::os
