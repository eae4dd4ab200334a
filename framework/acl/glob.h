#pragma once

// Glob patterns over labels (window and web-view names): "*" matches any run of characters,
// "?" exactly one, "[...]" one character of a class (ranges "a-z", negation by a leading "!"
// or "^"), and "\" makes the next character literal. A pattern without wildcards matches
// exactly its own text. Characters are Unicode scalar values decoded from UTF-8; "*" has no
// special relation to "/" or any other separator.

#include <string>
#include <string_view>
#include <vector>

#include "framework/base/expected.h"

namespace fw::acl {

class Glob {
 public:
  // Fails on an unterminated class, a trailing "\" and a reversed range such as "[z-a]".
  static Expected<Glob> compile(std::string_view pattern);

  // Runs in O(pattern length × text length) at worst: the match never backtracks further than
  // the last "*", so patterns like "*a*a*a*b" cannot blow up.
  bool matches(std::string_view text) const;

  // The text the pattern was compiled from.
  const std::string& source() const { return source_; }

 private:
  struct Range {
    char32_t first;
    char32_t last;
  };
  enum class Kind { kLiteral, kAnyOne, kAnyRun, kClass };
  struct Token {
    Kind kind;
    char32_t literal = 0;
    bool negated = false;
    std::vector<Range> ranges{};
  };

  static bool matches_one(const Token& token, char32_t c);

  std::string source_;
  std::vector<Token> tokens_;
};

}  // namespace fw::acl
