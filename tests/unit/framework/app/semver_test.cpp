/*
 * Checks that version text survives a round trip through parse and to_string, that malformed text
 * is rejected rather than repaired, and that precedence orders versions by number, then by
 * pre-release. Build metadata is kept for display but has no part in the ordering.
 */
#include "framework/app/semver.h"

#include <gtest/gtest.h>

namespace fw::semver {
namespace {

TEST(Semver, ParsesAndDisplays) {
  struct Case {
    const char* text;
    const char* display;
  };
  // Leading zeros are accepted in build metadata, as in "+001", and in identifiers containing
  // letters, such as "0A". A purely numeric pre-release identifier may not have them, so
  // "1.2.3-01" is among the rejected texts below.
  for (const Case& c :
       {Case{"0.1.0", "0.1.0"}, Case{"1.2.3-alpha.1+build.5", "1.2.3-alpha.1+build.5"},
        Case{"10.20.30", "10.20.30"}, Case{"1.0.0-0A.is.legal", "1.0.0-0A.is.legal"},
        Case{"1.0.0+0.build.1-rc.10000aaa-kk-0.1", "1.0.0+0.build.1-rc.10000aaa-kk-0.1"},
        Case{"1.2.3----R-S.12.9.1--.12+meta", "1.2.3----R-S.12.9.1--.12+meta"},
        Case{"1.0.0+001", "1.0.0+001"}}) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v->to_string(), c.display);
  }
  auto v = parse("0.1.0");
  EXPECT_EQ(v->major, 0u);
  EXPECT_EQ(v->minor, 1u);
  EXPECT_EQ(v->patch, 0u);
  EXPECT_TRUE(v->pre_release.empty());
  EXPECT_TRUE(v->build.empty());
}

TEST(Semver, RejectsMalformed) {
  // The twenty nines exceed the largest 64-bit unsigned value, 18446744073709551615, so an
  // overflowing number must fail rather than wrap round.
  for (const char* text : {"",
                           "1",
                           "1.2",
                           "1.2.3.4",
                           "01.2.3",
                           "1.02.3",
                           "1.2.03",
                           "1.2.3-",
                           "1.2.3+",
                           "1.2.3-01",
                           "1.2.3-a..b",
                           "1.2.3+a..b",
                           "1.2.3-a_b",
                           "v1.2.3",
                           " 1.2.3",
                           "1.2.3 ",
                           "1.2.-3",
                           "1.2.3-\xc3\xa9",
                           "99999999999999999999.0.0",
                           "1..3",
                           "a.b.c"}) {
    EXPECT_FALSE(parse(text)) << text;
  }
}

TEST(Semver, PrecedenceFollowsTheRules) {
  // Each is lower than the next (semver.org section 11).
  const char* ordered[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                           "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                           "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                           "1.1.0",       "2.0.0",         "10.0.0"};
  // Compares neighbours in both directions, so a comparison that ignores argument order fails.
  // Numeric identifiers compare as numbers, placing beta.2 below beta.11, which text order would
  // reverse.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_TRUE(compare_precedence(*parse(ordered[i]), *parse(ordered[i + 1])) < 0)
        << ordered[i] << " < " << ordered[i + 1];
    EXPECT_TRUE(compare_precedence(*parse(ordered[i + 1]), *parse(ordered[i])) > 0);
  }
  EXPECT_TRUE(compare_precedence(*parse("1.0.0+a"), *parse("1.0.0+b")) == 0);
}

}  // namespace
}  // namespace fw::semver
