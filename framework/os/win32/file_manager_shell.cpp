// <windows.h> comes first: the shell headers build on its declarations.
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include "framework/os/file_manager.h"
#include "framework/os/win32/wide.h"

namespace fw::os {

void open_file(std::string_view path) {
  ShellExecuteW(nullptr, nullptr, to_wide(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// Explorer, asked to show the file selected in its folder.
void show_in_folder(std::string_view path) {
  PIDLIST_ABSOLUTE item = nullptr;
  if (FAILED(SHParseDisplayName(to_wide(path).c_str(), nullptr, &item, 0, nullptr))) return;
  SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
  CoTaskMemFree(item);
}

}  // namespace fw::os
