/*
 * Derives every path from the two per-user folders that the configured folder name selects, and
 * prepares those folders for use. The cleanup at start-up and the downloads of a window both take
 * the staging path from download_staging(), so they agree on it.
 */
#include "framework/desktop/data_folders.h"

#include "framework/os/download_file.h"
#include "framework/os/known_folders.h"
#include "framework/os/private_folder.h"

namespace fw::desktop {

DataFolders data_folders(const Config& config) {
  const std::string name = config.folder_name();
  return {os::user_data_folder(name), os::user_cache_folder(name)};
}

Expected<void> take_over_data_folders(const DataFolders& folders) {
  // Ownership is checked before anything is deleted, so a refused cache folder is left untouched.
  if (auto own = os::check_folder_owner(folders.cache); !own) return own;
  os::remove_leftover_downloads(download_staging(folders));
  return {};
}

void make_data_private(const DataFolders& folders) {
  static_cast<void>(os::make_private_folder(folders.data));
  static_cast<void>(os::make_private_folder(folders.cache));
  // SQLite gives its journal files the database's permissions.
  static_cast<void>(os::make_private_file(cookie_file(folders)));
}

std::string cookie_file(const DataFolders& folders) {
  return folders.data + "/cookies.sqlite";
}

std::string download_staging(const DataFolders& folders) {
  return folders.cache + "/downloads";
}

DownloadPlaces download_places(const Config& config) {
  // The function itself is handed over, not its result, so the folder is looked up when a download
  // needs it.
  return {.downloads_folder = &os::downloads_folder,
          .staging = download_staging(data_folders(config))};
}

std::string kept_permissions_file(const DataFolders& folders) {
  return folders.data + "/permissions";
}

std::string window_state_file(const DataFolders& folders) {
  return folders.data + "/window-state";
}

}  // namespace fw::desktop
