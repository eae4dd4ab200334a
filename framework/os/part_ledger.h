#pragma once

// The record of the part files an application has made in the user's downloads folder and not
// yet published or removed: a file in its private staging folder, written before each part file
// is made. A later start removes the empty part files a crash left by it, and never a file the
// record does not name (the user's own "x.part", from another program, looks the same).

#include <string>
#include <vector>

#include "framework/base/expected.h"

namespace fw::os {

// Where the record of part files is kept in the staging folder.
std::string part_ledger(const std::string& staging_parent);

// Adds path (a part file about to be made) to the record.
Expected<void> record_part_file(const std::string& ledger, const std::string& path);
// Takes one entry of path off the record (the part file was published or removed).
void strike_part_file(const std::string& ledger, const std::string& path);
// What the record names, oldest first; nothing when there is no record.
std::vector<std::string> recorded_part_files(const std::string& ledger);

}  // namespace fw::os
