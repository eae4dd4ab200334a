#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/text/hex.h"
#include "framework/text/utf8.h"

namespace fw::text {
namespace {

TEST(Utf8, IllFormedSubpartsBecomeOneReplacementEach) {
  // The Encoding Standard's examples: the maximal subpart is replaced, and a byte that cannot
  // continue a sequence starts the next one.
  struct Case {
    std::string input;
    std::u32string decoded;
  };
  const std::vector<Case> cases = {
      {"a\xC3\xA9z", U"a\u00E9z"},
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
      {"\xC0\xAF", U"\uFFFD\uFFFD"},                      // overlong lead: one each
      {"\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},            // E0 needs A0..BF next
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},            // a surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xE2\x82", U"\uFFFD"},  // cut short at the end: one for the subpart
      {"\xE2\x82z", U"\uFFFDz"},
      {"\xF0\x9F\x98", U"\uFFFD"},
      {"\x80z", U"\uFFFDz"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_utf8_with_replacement(c.input), c.decoded);
    EXPECT_EQ(is_well_formed_utf8(c.input), c.decoded.find(U'\uFFFD') == std::u32string::npos);
  }
}

TEST(Utf8, EncodesScalarValuesAndReplacesTheRest) {
  std::string out;
  for (const char32_t c : {U'a', U'\u00E9', U'\u20AC', U'\U0001F600'})
    append_utf8(out, c);
  EXPECT_EQ(out, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  out.clear();
  append_utf8(out, 0xD800);
  append_utf8(out, 0x110000);
  EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Hex, DigitsOfEitherCaseOnly) {
  EXPECT_EQ(hex_digit_value('0'), 0);
  EXPECT_EQ(hex_digit_value('f'), 15);
  EXPECT_EQ(hex_digit_value('F'), 15);
  for (const char32_t c : {U'g', U'G', U'/', U':', U'@', U'`', U'\uFF10'}) {
    EXPECT_EQ(hex_digit_value(c), -1);
  }
}

}  // namespace
}  // namespace fw::text
