#pragma once

// Creates a folder and any missing parents (Windows' own helper for it reports to the shell,
// which a program without a message loop need not wait for).

#include <string>

#include "framework/base/expected.h"

namespace fw::os {

// Succeeds when path is a folder afterwards, made now or before.
Expected<void> create_folder_tree(const std::string& path);

}  // namespace fw::os
