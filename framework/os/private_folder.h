#pragma once

// Folders that hold one user's private data (cookies, storage, caches): only the owner may
// enter them or read what they hold. Permissions are set explicitly instead of through the
// process's umask, which every child process (the web engine's, the default browser) would
// inherit.

#include <string>

#include "framework/base/expected.h"

namespace fw::os {

// Creates the folder and any missing parents with mode 0700, or tightens an existing one:
// group and others lose every permission on the folder and on everything below it (symbolic
// links are neither followed nor changed). A folder another user owns is refused: its owner
// decides who enters it. (Windows: its owner is neither the user, nor the administrators, nor
// the system.)
Expected<void> make_private_folder(const std::string& folder);

// Refuses a folder another user owns, saying so; a missing one is fine.
Expected<void> check_folder_owner(const std::string& folder);

// Creates the file empty with mode 0600 when missing, so that whoever opens it later writes
// into a private file; an existing one is tightened the same way. A symbolic link is refused.
Expected<void> make_private_file(const std::string& path);

}  // namespace fw::os
