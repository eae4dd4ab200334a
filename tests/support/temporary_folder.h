#pragma once

// A fresh folder under /tmp for one test's files; the test removes it.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fw::testing {

inline std::filesystem::path temporary_folder(const std::string& prefix) {
  std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) std::abort();
  return buffer.data();
}

}  // namespace fw::testing
