#pragma once

// A fresh folder in the system's temporary folder for one test's files; the test removes it.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "framework/os/random.h"

namespace fw::testing {

inline std::filesystem::path temporary_folder(const std::string& prefix) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto name = secure_random_hex(6);
    if (!name) break;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / (prefix + "-" + *name);
    if (std::filesystem::create_directory(folder)) return folder;
  }
  std::abort();
}

}  // namespace fw::testing
