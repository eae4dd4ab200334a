#pragma once

// Folders made with their missing parents, on POSIX systems.

#include <sys/types.h>

#include <string>

#include "framework/base/expected.h"

namespace fw::os {

// Makes the absolute folder and any missing parents with mode (before the umask); succeeds
// when it is a directory afterwards, made now or before (a link to one included).
Expected<void> make_folder_chain(const std::string& folder, mode_t mode);

}  // namespace fw::os
