// On Windows a user's profile folders are private by their inherited access control lists;
// the folders are made where missing, and nothing is loosened.

#include <windows.h>

#include "framework/os/private_folder.h"
#include "framework/os/system_error.h"
#include "framework/os/win32/folder_tree.h"
#include "framework/os/win32/wide.h"

namespace fw::os {

Expected<void> make_private_folder(const std::string& folder) {
  return create_folder_tree(folder);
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
