#pragma once

// The user's folders, as the desktop names them.

#include <string>
#include <string_view>

namespace fw::os {

// Where downloads go: the desktop's Downloads folder; never the home folder itself (where a
// page could drop files that run at log-in), so an unset folder, or one set to home, is
// "Downloads" in the home folder.
std::string downloads_folder();

// The folders that hold one application's data and caches, named by its identifier.
std::string user_data_folder(std::string_view application);
std::string user_cache_folder(std::string_view application);

}  // namespace fw::os
