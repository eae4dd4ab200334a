#pragma once

// Where an application keeps its data (cookies, storage, kept answers) and caches, and who may
// read them: only this user. Folders are made 0700 (tightened when they exist) and the cookie
// file 0600.

#include <string>

#include "framework/app/config.h"
#include "framework/base/expected.h"
#include "framework/desktop/downloads.h"

namespace fw::desktop {

struct DataFolders {
  std::string data;
  std::string cache;
};

// Named by the application's identifier, so that a signed-in session survives a restart.
DataFolders data_folders(const Config& config);

// At start-up, by the one process that uses the folders (it holds the data folder's instance
// lock), before the engine: refuses a cache folder another user owns, and removes what
// downloads of an earlier run that crashed left.
Expected<void> take_over_data_folders(const DataFolders& folders);

// Failures are dropped: the engine reports nothing either, and the session still works.
void make_data_private(const DataFolders& folders);

// The engine's cookie store, made private before the engine opens it: it holds the session.
std::string cookie_file(const DataFolders& folders);
// Where downloads are staged while the engine writes them.
std::string download_staging(const DataFolders& folders);
// Where a window's downloads go: the user's Downloads folder, staged in the application's.
DownloadPlaces download_places(const Config& config);
// The kept answers to permission prompts.
std::string kept_permissions_file(const DataFolders& folders);
// The windows' last sizes, positions and zoom levels.
std::string window_state_file(const DataFolders& folders);

}  // namespace fw::desktop
