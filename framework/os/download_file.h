#pragma once

// A download's file in the downloads folder. The bytes go to a temporary file that is created
// exclusively; it takes its final name only when complete, and never over an existing file,
// a symbolic link included. A failed download removes its temporary file.

#include <functional>
#include <string>
#include <string_view>

#include "framework/base/expected.h"

namespace fw::os {

struct DownloadFile {
  std::string folder;
  std::string temporary;  // name in folder, "<name>.part"
  std::string name;       // the name it would take if it completed now
};

// Creates the folder (and its parents) when missing. A folder that is not a directory, or a
// symbolic link to one, is an error only when it is not a directory at all.
Expected<void> ensure_folder(const std::string& folder);

// The name to try on attempt n: the plain name for 0, then its numbered variants.
using NameVariant = std::function<std::string(unsigned n)>;

// Reserves a temporary file: the first variant that is neither taken itself nor has a
// temporary file in flight.
Expected<DownloadFile> reserve_download(const std::string& folder, const NameVariant& variant);

// Gives the complete temporary file the first free variant, clears its execute bits and
// returns the name it took. The temporary file is left alone on failure.
Expected<std::string> publish_download(const DownloadFile& file, const NameVariant& variant);

// Removes the temporary file (of a failed or cancelled download).
void discard_download(const DownloadFile& file);

}  // namespace fw::os
