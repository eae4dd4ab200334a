#pragma once

// A fresh folder in the system's temporary folder for one test's files, removed with them when
// it goes. Declare it before whatever holds files in it open, so that it goes after them.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "framework/os/random.h"

namespace fw::testing {

class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string& prefix) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const auto name = secure_random_hex(6);
      if (!name) break;
      path_ = std::filesystem::temp_directory_path() / (prefix + "-" + *name);
      if (std::filesystem::create_directory(path_)) return;
    }
    std::abort();
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }
  operator const std::filesystem::path&() const { return path_; }  // NOLINT
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  std::string string() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace fw::testing
