// The user's known folders (Downloads, Local AppData), as the shell names them.

#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include "framework/os/known_folders.h"
#include "framework/os/win32/wide.h"

namespace fw::os {
namespace {

std::string known_folder(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  std::string folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path))) folder = to_utf8(path);
  CoTaskMemFree(path);
  return folder;
}

}  // namespace

std::string downloads_folder() {
  std::string folder = known_folder(FOLDERID_Downloads);
  if (!folder.empty()) return folder;
  return known_folder(FOLDERID_Profile) + "\\Downloads";
}

// WebView2 keeps its data and cache together, under the application's own folder.
std::string user_data_folder(std::string_view application) {
  return known_folder(FOLDERID_LocalAppData) + "\\" + std::string(application);
}

std::string user_cache_folder(std::string_view application) {
  return user_data_folder(application) + "\\Cache";
}

}  // namespace fw::os
