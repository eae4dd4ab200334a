#pragma once

// Names for downloaded files, the same on every platform: what a server or page suggests is
// reduced to one plain file name, and a name already taken gets a numbered variant.

#include <string>
#include <string_view>

namespace fw::desktop {

// The longest name in bytes, with room left for " (999)" and a temporary suffix within the
// 255 bytes that file systems allow.
inline constexpr std::size_t kMaxDownloadNameBytes = 200;

// A plain file name: the last component of any path, without control or bidirectional
// formatting characters, separators or characters Windows reserves, leading dots or spaces,
// or trailing dots or spaces; a launcher (".desktop") gets ".txt" appended so that nothing
// can run it; invalid UTF-8 becomes "_"; an empty result is "download".
std::string plain_file_name(std::string_view suggested);

// "report.csv" for 0, "report (1).csv" for 1; the number goes before the extension, and
// before both parts of a compressed archive's (".tar.gz").
std::string numbered_variant(std::string_view name, unsigned number);

}  // namespace fw::desktop
