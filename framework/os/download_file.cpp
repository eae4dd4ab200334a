// What download files do the same on every system; the rest is per system.

#include "framework/os/download_file.h"

namespace fw::os {

PartFile::PartFile(PartFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      part_name_(std::exchange(other.part_name_, {})),
      handle_(std::exchange(other.handle_, kNoFile)),
      ledger_(std::move(other.ledger_)) {}

PartFile& PartFile::operator=(PartFile&& other) noexcept {
  if (this != &other) {
    discard();
    folder_ = std::move(other.folder_);
    part_name_ = std::exchange(other.part_name_, {});
    handle_ = std::exchange(other.handle_, kNoFile);
    ledger_ = std::move(other.ledger_);
  }
  return *this;
}

StagingFolder& StagingFolder::operator=(StagingFolder&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

}  // namespace fw::os
