// The XDG base and user directories, as GLib reads them.

#include <glib.h>

#include "framework/os/known_folders.h"

namespace fw::os {
namespace {

std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

std::string join(const char* base, std::string_view name) {
  gchar* path = g_build_filename(base, std::string(name).c_str(), nullptr);
  std::string joined(path);
  g_free(path);
  return joined;
}

}  // namespace

std::string downloads_folder() {
  const std::string home = without_trailing_slashes(g_get_home_dir());
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const std::string folder = without_trailing_slashes(special != nullptr ? special : "");
  // user-dirs disables a folder by setting it to the home folder.
  if (folder.empty() || folder == home) return home + "/Downloads";
  return folder;
}

std::string user_data_folder(std::string_view application) {
  return join(g_get_user_data_dir(), application);
}

std::string user_cache_folder(std::string_view application) {
  return join(g_get_user_cache_dir(), application);
}

}  // namespace fw::os
