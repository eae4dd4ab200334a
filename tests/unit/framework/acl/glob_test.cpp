#include "framework/acl/glob.h"

#include <gtest/gtest.h>

#include <string>

namespace fw::acl {
namespace {

TEST(Glob, MatchesTable) {
  struct Case {
    const char* pattern;
    const char* text;
    bool expected;
  };
  for (const Case& c : {
           // No wildcards: exact, case-sensitive, whole text.
           Case{"main", "main", true},
           Case{"main", "Main", false},
           Case{"main", "main2", false},
           Case{"main", "mai", false},
           Case{"main", "", false},
           Case{"", "", true},
           Case{"", "a", false},
           // Star: any run, including the empty one and separators.
           Case{"*", "", true},
           Case{"*", "anything/at:all", true},
           Case{"main-*", "main-", true},
           Case{"main-*", "main-settings", true},
           Case{"main-*", "main", false},
           Case{"*-view", "a-b-view", true},
           Case{"a*b*c", "abc", true},
           Case{"a*b*c", "axxbyyc", true},
           Case{"a*b*c", "axxbyy", false},
           Case{"a*b", "abab", true},
           Case{"a*b", "abac", false},
           Case{"**x", "x", true},
           // Question mark: exactly one character, a code point rather than a byte.
           Case{"w?n", "win", true},
           Case{"w?n", "wn", false},
           Case{"w?n", "wiin", false},
           Case{"?", "\xC3\xA9", true},
           Case{"??", "\xC3\xA9", false},
           Case{"f\xC3\xA9?", "f\xC3\xA9x", true},
           // Classes: members, ranges, negation, literal "]" and "-" at the edges.
           Case{"w[0-9]", "w7", true},
           Case{"w[0-9]", "wx", false},
           Case{"w[0-9]", "w", false},
           Case{"[abc]", "b", true},
           Case{"[abc]", "d", false},
           Case{"[!abc]", "d", true},
           Case{"[!abc]", "a", false},
           Case{"[^a-z]", "Q", true},
           Case{"[^a-z]", "q", false},
           Case{"[]]", "]", true},
           Case{"[!]]", "]", false},
           Case{"[!]]", "x", true},
           Case{"[a-]", "-", true},
           Case{"[-a]", "-", true},
           Case{"[a-c-e]", "-", true},
           Case{"[a-c-e]", "d", false},
           Case{"[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true},
           // Escapes make the next character literal, inside classes too.
           Case{"\\*", "*", true},
           Case{"\\*", "x", false},
           Case{"a\\?", "a?", true},
           Case{"a\\?", "ab", false},
           Case{"\\[x]", "[x]", true},
           Case{"[\\]]", "]", true},
           Case{"[a\\-z]", "b", false},
           Case{"[a\\-z]", "-", true},
           Case{"\\\\", "\\", true},
           // Wildcard characters in the text are just characters.
           Case{"main", "m*in", false},
           Case{"m*n", "m*n", true},
       }) {
    auto glob = Glob::compile(c.pattern);
    ASSERT_TRUE(glob) << c.pattern << ": " << glob.error().message;
    EXPECT_EQ(glob->matches(c.text), c.expected) << c.pattern << " vs " << c.text;
    EXPECT_EQ(glob->source(), c.pattern);
  }
}

TEST(Glob, RejectsMalformedPatterns) {
  for (const char* pattern :
       {"[", "[abc", "w[0-9", "[!", "[!]", "[]", "[^", "a\\", "[a\\", "[a-", "[z-a]", "[9-0]"}) {
    auto glob = Glob::compile(pattern);
    EXPECT_FALSE(glob) << pattern;
    if (!glob) {
      EXPECT_NE(glob.error().message.find(pattern), std::string::npos) << glob.error().message;
    }
  }
}

TEST(Glob, IllFormedUtf8IsReadAsReplacementCharacters) {
  auto glob = Glob::compile("a?b");
  ASSERT_TRUE(glob);
  EXPECT_TRUE(
      glob->matches("a\xFF"
                    "b"));
  EXPECT_FALSE(
      glob->matches("a\xE2\x82"
                    "b"));  // a truncated sequence is two characters
}

// Many stars against a text that almost matches: exponential backtracking would not finish.
TEST(Glob, StarsDoNotBacktrackExponentially) {
  std::string pattern;
  for (int i = 0; i < 40; ++i)
    pattern += "*a";
  pattern += "*b";
  const std::string text(4000, 'a');
  auto glob = Glob::compile(pattern);
  ASSERT_TRUE(glob);
  EXPECT_FALSE(glob->matches(text));
  EXPECT_TRUE(glob->matches(text + "b"));
}

}  // namespace
}  // namespace fw::acl
