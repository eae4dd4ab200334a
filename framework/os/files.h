#pragma once

// Small files of the application's own (settings it keeps), read whole and replaced whole.

#include <optional>
#include <string>
#include <string_view>

#include "framework/base/expected.h"

namespace fw::os {

// The file's bytes, or nothing when it cannot be read (missing included).
std::optional<std::string> read_file(const std::string& path);

// Writes text to a new private file (owner only) beside path and renames it over path, so a
// reader sees the old text or the new, never part of either.
Expected<void> replace_file(const std::string& path, std::string_view text);

}  // namespace fw::os
