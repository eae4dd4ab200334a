#pragma once

// A download's files. The engine writes the bytes into a private staging folder of the
// application's, never beside the user's files; in the downloads folder the only thing made is
// the download's own part file, "<name>.part", created exclusively and held open. When the
// bytes are complete they move into the part file, which then takes the first free variant of
// the name. An existing file, or a symbolic link, is never replaced or written through, and a
// failed or cancelled download leaves nothing behind. What a crash leaves (staging folders, the
// empty part files recorded in the ledger, framework/os/part_ledger.h) the next start removes.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "framework/base/expected.h"

namespace fw::os {

// The system's handle of an open file: a descriptor on POSIX, a HANDLE on Windows.
using NativeFile = std::intptr_t;
inline constexpr NativeFile kNoFile = -1;

// The name to try on attempt n: the plain name for 0, then its numbered variants.
using NameVariant = std::function<std::string(unsigned n)>;

// Creates the folder (and its parents) when missing. An existing directory, or a symbolic link
// to one, is fine.
Expected<void> ensure_folder(const std::string& folder);

// The reserved place of one download in the downloads folder. Dropped without publish(), its
// part file is removed.
class PartFile {
 public:
  PartFile() = default;
  PartFile(std::string folder, std::string part_name, NativeFile handle, std::string ledger)
      : folder_(std::move(folder)),
        part_name_(std::move(part_name)),
        handle_(handle),
        ledger_(std::move(ledger)) {}
  PartFile(PartFile&& other) noexcept;
  PartFile& operator=(PartFile&& other) noexcept;
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile() { discard(); }

  bool is_open() const { return handle_ != kNoFile; }
  const std::string& folder() const { return folder_; }
  const std::string& part_name() const { return part_name_; }

  // Moves the complete bytes of the file at complete_path into the part file (a rename within
  // one file system, else a copy), clears every execute bit and gives it the first free
  // variant; returns the name it took. On failure the part file is left to be discarded.
  Expected<std::string> publish(const std::string& complete_path, const NameVariant& variant);
  // Removes the part file now.
  void discard();

 private:
  std::string folder_;
  std::string part_name_;
  NativeFile handle_ = kNoFile;
  std::string ledger_;  // where the part file is recorded
};

// Reserves the first variant that is neither taken itself (whatever the name is: a file, a
// folder, a dangling link) nor has a part file in flight. The part file is recorded in ledger
// before it is made, and struck off once it is published or removed.
Expected<PartFile> reserve_download(const std::string& folder, const NameVariant& variant,
                                    const std::string& ledger);

// A folder only this user can enter, made fresh inside parent for one download's engine
// files, and removed with everything in it when dropped.
class StagingFolder {
 public:
  StagingFolder() = default;
  explicit StagingFolder(std::string path) : path_(std::move(path)) {}
  StagingFolder(StagingFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  StagingFolder& operator=(StagingFolder&& other) noexcept;
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  ~StagingFolder() { remove(); }

  const std::string& path() const { return path_; }
  void remove();

 private:
  std::string path_;
};

// Named "staging-" and a random part, which nothing but this names in parent.
Expected<StagingFolder> make_staging_folder(const std::string& parent);

// Removes what downloads of an earlier run left in parent and in the downloads folders: every
// staging folder, and each part file the ledger in parent names that is still empty, a plain
// file and this user's (one the download began to fill, or anything else, is left). Only for
// the one process that uses parent, before any download starts.
void remove_leftover_downloads(const std::string& parent);

}  // namespace fw::os
