#pragma once

// Semantic Versioning 2.0.0 (https://semver.org/).

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/expected.h"

namespace fw::semver {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers after "-"
  std::vector<std::string> build;        // dot-separated identifiers after "+"

  // major.minor.patch, then "-" and the pre-release, then "+" and the build metadata.
  std::string to_string() const;

  bool operator==(const Version&) const = default;
};

Expected<Version> parse(std::string_view text);

// Precedence (section 11): build metadata plays no part, so versions that differ only in it
// compare equivalent.
std::weak_ordering compare_precedence(const Version& a, const Version& b);

}  // namespace fw::semver
