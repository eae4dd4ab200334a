#pragma once

// The regular expressions of URL pattern components. The Standard builds an ECMAScript
// regular expression source and compiles it with the flags "v" (or "vi"); this translates that
// source into a std::wregex over UTF-16 code units with the same matches and captures, and
// refuses, when the pattern is created, every construct for which that cannot be guaranteed.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/expected.h"

namespace fw::url::detail {

// Error texts of refused constructs begin with this; syntax errors do not.
inline constexpr std::string_view kUnsupportedRegexpPrefix =
    "unsupported regular expression feature: ";

class PatternRegex {
 public:
  // RegExpCreate(source, ignore_case ? "vi" : "v").
  static Expected<PatternRegex> compile(std::u32string_view source, bool ignore_case);

  // std::regex recurses once or more per input character (about 0.4 KiB of stack per character
  // in an optimised build, 2 KiB under AddressSanitizer), so longer inputs are not matched.
  static constexpr std::size_t kMaxInputLength = 2048;

  // RegExpBuiltinExec from index 0: no value when there is no match (or the input has more than
  // kMaxInputLength code points), otherwise the values of capture groups 1..n, each absent when
  // its group did not participate.
  std::optional<std::vector<std::optional<std::string>>> exec(std::string_view input) const;

  struct Impl;

 private:
  std::shared_ptr<const Impl> impl_;
};

}  // namespace fw::url::detail
