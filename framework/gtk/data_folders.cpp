// Where the application keeps its data, and who may read it.

#include "framework/gtk/desktop.h"
#include "framework/os/private_folder.h"

namespace fw::gtk {

DataFolders data_folders(const Config& config) {
  // Named by the application's identifier, so a signed-in session survives a restart.
  const std::string id = config.identifier.empty() ? "app" : config.identifier;
  gchar* data = g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr);
  gchar* cache = g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr);
  DataFolders folders{data, cache};
  g_free(cache);
  g_free(data);
  return folders;
}

void make_data_private(const DataFolders& folders) {
  // Failures are dropped: the engine reports nothing either, and the session still works.
  (void)os::make_private_folder(folders.data);
  (void)os::make_private_folder(folders.cache);
  // Made before the network process opens it: it keeps the session cookie. SQLite gives its
  // journal files the database's permissions.
  (void)os::make_private_file(folders.data + "/cookies.sqlite");
}

}  // namespace fw::gtk
