/*
 * Keeps a list of paths in one file, each ended by a NUL. Every change reads the whole list, edits
 * it in memory and writes it back, so two changes to one ledger must not overlap. When the last
 * entry goes, so does the file, and a missing file reads as an empty list.
 */
#include "framework/os/part_ledger.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "framework/os/files.h"

namespace fw::os {
namespace {

// Each path ends with a NUL, which no path holds.
constexpr char kEnd = '\0';

std::string joined(const std::vector<std::string>& paths) {
  std::string text;
  for (const std::string& path : paths) {
    text += path;
    text += kEnd;
  }
  return text;
}

}  // namespace

std::string part_ledger(const std::string& staging_parent) {
  return staging_parent + "/part-files";
}

Expected<void> record_part_file(const std::string& ledger, const std::string& path) {
  // A path with a NUL inside would read back as two entries.
  if (path.empty() || path.find(kEnd) != std::string::npos) return make_error("not a path");
  std::vector<std::string> paths = recorded_part_files(ledger);
  paths.push_back(path);
  return replace_file(ledger, joined(paths));
}

void strike_part_file(const std::string& ledger, const std::string& path) {
  std::vector<std::string> paths = recorded_part_files(ledger);
  const auto found = std::find(paths.begin(), paths.end(), path);
  if (found == paths.end()) return;
  // Only the first match goes: a path recorded twice needs two strikes.
  paths.erase(found);
  if (!paths.empty()) {
    static_cast<void>(replace_file(ledger, joined(paths)));
    return;
  }
  // Nothing in flight: nothing is left in the staging folder either.
  std::error_code ignored;
  // The ledger's bytes are taken as UTF-8, whatever the system's narrow encoding is.
  std::filesystem::remove(std::filesystem::path(std::u8string(ledger.begin(), ledger.end())),
                          ignored);
}

std::vector<std::string> recorded_part_files(const std::string& ledger) {
  std::vector<std::string> paths;
  const auto text = read_file(ledger);
  if (!text) return paths;
  // For "/a", NUL, "/b", NUL the ends are found at 2 and 5, and start moves from 0 to 3 to 6, the
  // size.
  for (std::size_t start = 0; start < text->size();) {
    const std::size_t end = text->find(kEnd, start);
    // An unfinished last entry was never followed by its part file.
    if (end == std::string::npos) break;
    if (end > start) paths.push_back(text->substr(start, end - start));
    start = end + 1;
  }
  return paths;
}

}  // namespace fw::os
