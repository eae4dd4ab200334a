// URL patterns beyond what urlpatterntestdata.json covers: the refusal of regular expression
// features std::regex would match differently, matching by code point, matching part lists
// without std::regex, and the origin pattern that the access control builds from a constructor
// string.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "framework/url/url.h"
#include "framework/url/url_pattern.h"
#include "framework/url/url_pattern_internal.h"
#include "framework/url/url_pattern_unicode.h"

namespace fw::url {
namespace {

struct Refused {
  const char* pathname;
  const char* feature;  // expected in the error text
};

void PrintTo(const Refused& refused, std::ostream* out) {
  *out << refused.pathname;
}

class RefusedFeature : public testing::TestWithParam<Refused> {};

TEST_P(RefusedFeature, CreationFailsAndSaysWhy) {
  UrlPatternInit init;
  init.pathname = GetParam().pathname;
  const Expected<UrlPattern> pattern = UrlPattern::create(init);
  ASSERT_FALSE(pattern);
  EXPECT_TRUE(is_unsupported_feature_error(pattern.error())) << pattern.error().message;
  EXPECT_NE(pattern.error().message.find(GetParam().feature), std::string::npos)
      << pattern.error().message;
}

INSTANTIATE_TEST_SUITE_P(
    UrlPattern, RefusedFeature,
    testing::Values(Refused{"/:x((?<=a)b)", "lookbehind"}, Refused{"/:x((?<!a)b)", "lookbehind"},
                    Refused{"/(\\p{L}+)", "Unicode property"},
                    Refused{"/([\\P{Lu}])", "Unicode property"},
                    Refused{"/:x((?<n>a)\\k<n>)", "back-reference"},
                    Refused{"/:x((?<n>a)\\1)", "back-reference"},
                    // ECMAScript clears captures on each repetition; std::regex keeps them.
                    Refused{"/:x((?:(?<n>a)|b)+)", "capture group inside a repeated group"},
                    Refused{"/:x((?=(?<n>a))a)", "capture group inside a lookahead"},
                    Refused{"/([\\q{abc|d}])", "strings in character classes"},
                    Refused{"/((?m:^a))", "m modifier"},
                    // ECMAScript rejects empty iterations; std::regex takes them.
                    Refused{"/:x((?:a|)+)", "can match the empty string"},
                    Refused{"/items{(\\d*)}?", "can match the empty string"},
                    Refused{"/(a{2000})", "repetition count"}));

TEST(UrlPattern, InvalidRegularExpressionIsAnErrorButNotARefusal) {
  for (const char* pathname : {"/(\\m)", "/([a-])", "/(a{2,1})", "/((?R))", "/(a**)"}) {
    UrlPatternInit init;
    init.pathname = pathname;
    const Expected<UrlPattern> pattern = UrlPattern::create(init);
    ASSERT_FALSE(pattern) << pathname;
    EXPECT_FALSE(is_unsupported_feature_error(pattern.error())) << pathname;
  }
}

// Parsed URLs are ASCII; a URL record may still hold other code points, and then ".", classes
// and case folding must see code points, as ECMAScript's "v" flag does, never UTF-8 bytes.
Url url_with_path(std::vector<std::string> segments) {
  Url url = *parse("https://example.test/");
  url.path = std::move(segments);
  return url;
}

TEST(UrlPattern, MatchesCodePointsNotBytes) {
  struct Case {
    const char* pathname;
    bool ignore_case;
    const char* segment;
    const char* group;  // nullptr: no match
  };
  const Case cases[] = {
      {"/(.)", false, "\xC3\xA9", "\xC3\xA9"},                  // é is one character
      {"/(.)", false, "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // so is U+1F600
      {"/(..)", false, "\xF0\x9F\x98\x80", nullptr},
      {"/([^a]{2})", false, "\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"},
      {"/(\\u{1F600})", false, "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"/([\\u00e0-\\u00ff]+)", false, "\xC3\xA9\xC3\xA8", "\xC3\xA9\xC3\xA8"},
      // Ignore case folds code points with Unicode simple case folding.
      {"/(\\u00e9)", true, "\xC3\x89", "\xC3\x89"},  // É
      {"/(\\u00e9)", false, "\xC3\x89", nullptr},
      {"/(k)", true, "\xE2\x84\xAA", "\xE2\x84\xAA"},  // KELVIN SIGN folds to k
      {"/(s)", true, "\xC5\xBF", "\xC5\xBF"},          // LONG S folds to s
      {"/(\\w)", true, "\xC5\xBF", "\xC5\xBF"},
      {"/(\\w)", false, "\xC5\xBF", nullptr},
      {"/([^k])", true, "\xE2\x84\xAA", nullptr},
      // Ranges beyond U+FFFF, within one lead surrogate and across several, at their ends.
      {"/([\\u{1F600}-\\u{1F64F}]+)", false, "\xF0\x9F\x98\x80\xF0\x9F\x99\x8F",
       "\xF0\x9F\x98\x80\xF0\x9F\x99\x8F"},
      {"/([\\u{1F601}-\\u{1F64F}])", false, "\xF0\x9F\x98\x80", nullptr},
      {"/([\\u{1F000}-\\u{20000}])", false, "\xF0\x9F\xBF\xBF", "\xF0\x9F\xBF\xBF"},  // U+1FFFF
      {"/([\\u{1F000}-\\u{20000}])", false, "\xF0\xA0\x80\x80", "\xF0\xA0\x80\x80"},  // U+20000
      {"/([\\u{1F000}-\\u{20000}])", false, "\xF0\xA0\x80\x81", nullptr},
      {"/([\\u{10000}-\\u{10FFFF}])", false, "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"/([\\u{10000}-\\u{10FFFF}])", false, "\xEF\xBF\xBF", nullptr},  // U+FFFF
      // Case folding beyond U+FFFF: DESERET CAPITAL LONG I folds to its small letter.
      {"/(\\u{10428})", true, "\xF0\x90\x90\x80", "\xF0\x90\x90\x80"},
  };
  for (const Case& c : cases) {
    UrlPatternInit init;
    init.pathname = c.pathname;
    const Expected<UrlPattern> pattern = UrlPattern::create(init, {.ignore_case = c.ignore_case});
    ASSERT_TRUE(pattern) << c.pathname << ": " << pattern.error().message;
    const std::optional<UrlPatternResult> result = pattern->exec(url_with_path({c.segment}));
    if (c.group == nullptr) {
      EXPECT_FALSE(result) << c.pathname << " on " << c.segment;
      continue;
    }
    ASSERT_TRUE(result) << c.pathname << " on " << c.segment;
    ASSERT_EQ(result->pathname.groups.size(), 1u);
    EXPECT_EQ(result->pathname.groups[0].second, c.group) << c.pathname;
  }
}

// Patterns without "regexp" parts are matched against their part list. The groups are those
// ECMAScript's matcher finds with the generated expression (checked with V8).
TEST(UrlPattern, PartListMatchesAsTheGeneratedExpression) {
  struct Case {
    const char* pathname;
    const char* path;
    std::vector<std::optional<std::string>> groups;
  };
  const Case cases[] = {
      {"/:a*", "/x/y/z", {"x/y/z"}},
      {"/:a+/:b", "/x/y/z", {"x/y", "z"}},
      {"/*/:b?", "/x/y", {"x/y", std::nullopt}},
      {"/**", "/x/y/z", {"x/y/z"}},
      {"/:a{-:b}?", "/x-y-z", {"x", "y-z"}},
      {"/:a{-:b}*", "/x-y-z", {"x", "y-z"}},
      {"{/:a}*/*", "/x/y/z", {"x/y", "z"}},
      {"/*.:ext", "/dir/file.tar.gz", {"dir/file.tar", "gz"}},
      {"/:a?/:b?/:c", "/x/y", {"x", std::nullopt, "y"}},
  };
  for (const Case& c : cases) {
    UrlPatternInit init;
    init.pathname = c.pathname;
    const Expected<UrlPattern> pattern = UrlPattern::create(init);
    ASSERT_TRUE(pattern) << c.pathname;
    ASSERT_FALSE(pattern->has_regexp_groups());
    const std::optional<UrlPatternResult> result =
        pattern->exec(std::string("https://example.test") + c.path);
    ASSERT_TRUE(result) << c.pathname;
    ASSERT_EQ(result->pathname.groups.size(), c.groups.size()) << c.pathname;
    for (std::size_t i = 0; i < c.groups.size(); ++i) {
      EXPECT_EQ(result->pathname.groups[i].second, c.groups[i]) << c.pathname << " group " << i;
    }
  }
}

// std::regex recurses per character; part lists are matched without it, at any length.
TEST(UrlPattern, LongInputs) {
  const std::string segment(100000, 'x');
  UrlPatternInit init;
  init.pathname = "/:a+/:b";
  const Expected<UrlPattern> wildcards = UrlPattern::create(init);
  ASSERT_TRUE(wildcards);
  const std::optional<UrlPatternResult> result =
      wildcards->exec("https://example.test/" + segment + "/" + segment + "/end");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->pathname.groups[0].second, segment + "/" + segment);
  EXPECT_EQ(result->pathname.groups[1].second, "end");

  // A regexp part needs std::regex, which does not take inputs beyond its limit.
  init.pathname = "/:a([a-z]+)";
  const Expected<UrlPattern> regexp = UrlPattern::create(init);
  ASSERT_TRUE(regexp);
  EXPECT_TRUE(regexp->test("https://example.test/" + std::string(2000, 'x')));
  EXPECT_FALSE(regexp->test("https://example.test/" + segment));

  // At the limit, in code points that each take two units and an alternation to match.
  init.pathname = "/:a(.+)";
  const Expected<UrlPattern> any = UrlPattern::create(init);
  ASSERT_TRUE(any);
  std::string faces;
  for (std::size_t i = 0; i + 1 < detail::PatternRegex::kMaxInputLength; ++i)
    faces += "\xF0\x9F\x98\x80";
  EXPECT_TRUE(any->exec(url_with_path({faces})));
}

// The part-list matcher and the std::regex translation are two routes to the same result; on
// random part lists and inputs they must agree wherever the translation accepts the expression.
TEST(UrlPattern, PartListMatcherAgreesWithTheRegularExpression) {
  std::mt19937 random(20240601);
  auto pick = [&](const std::vector<std::string>& choices) {
    return choices[random() % choices.size()];
  };
  const auto identity = [](std::string_view text) -> Expected<std::string> {
    return std::string(text);
  };
  for (int round = 0; round < 400; ++round) {
    std::string pattern;
    for (int i = 0, parts = static_cast<int>(random() % 6); i < parts; ++i) {
      switch (random() % 5) {
        case 0:
          pattern += pick({"a", "b", "/", ".", "-", "K", "\\*", "ab"});
          break;
        case 1:
          pattern += ":n" + std::to_string(i);
          break;
        case 2:
          pattern += "*";
          break;
        case 3:
          pattern += "{" + pick({"", "a", "/", ".", "-"}) +
                     pick({"", ":g" + std::to_string(i), "*"}) + pick({"", "b", "/", "."}) + "}";
          break;
        default:
          pattern += pick({"/", "."});
      }
      if (random() % 3 == 0) pattern += pick({"?", "*", "+"});
    }
    detail::Options options = random() % 2 == 0   ? detail::pathname_options()
                              : random() % 2 == 0 ? detail::hostname_options()
                                                  : detail::default_options();
    options.ignore_case = random() % 2 == 0;
    const Expected<std::vector<detail::Part>> parts =
        detail::parse_pattern_string(pattern, options, identity);
    if (!parts) continue;
    const Expected<detail::PatternRegex> regex = detail::PatternRegex::compile(
        detail::to_code_points(
            detail::generate_regular_expression_and_name_list(*parts, options).regular_expression),
        options.ignore_case);
    if (!regex) continue;  // e.g. a repeated full wildcard, which can match the empty string
    for (int k = 0; k < 20; ++k) {
      std::string input;
      for (int j = 0, length = static_cast<int>(random() % 8); j < length; ++j) {
        input += pick({"a", "b", "A", "/", ".", "-", "\n", "\xC3\xA9", "\xE2\x84\xAA", "ab"});
      }
      EXPECT_EQ(detail::match_part_list(*parts, options, input), regex->exec(input))
          << "pattern " << pattern << " on " << input;
    }
  }
}

// The access control's remote pattern: a constructor string naming an origin, with the
// components it leaves open made wildcards.
UrlPattern origin_pattern(const std::string& text) {
  Expected<UrlPatternInit> init = parse_constructor_string(text);
  EXPECT_TRUE(init) << text;
  for (std::optional<std::string>* component : {&init->search, &init->hash}) {
    if (!*component || (*component)->empty()) *component = "*";
  }
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
  Expected<UrlPattern> pattern = UrlPattern::create(*init);
  EXPECT_TRUE(pattern) << text;
  return std::move(*pattern);
}

TEST(UrlPattern, ConstructorStringOfAnOriginLeavesPathQueryAndFragmentOpen) {
  const Expected<UrlPatternInit> init = parse_constructor_string("https://app.example.test");
  ASSERT_TRUE(init);
  EXPECT_EQ(init->protocol, "https");
  EXPECT_EQ(init->hostname, "app.example.test");
  EXPECT_EQ(init->port, "");  // a hostname without a port means the default port
  EXPECT_FALSE(init->pathname);
  EXPECT_FALSE(init->search);
  EXPECT_FALSE(init->hash);
}

TEST(UrlPattern, OriginPatternAdmitsExactlyThatOrigin) {
  const UrlPattern pattern = origin_pattern("https://app.example.test");
  EXPECT_EQ(pattern.pathname(), "*");
  EXPECT_EQ(pattern.port(), "");
  for (const char* url : {
           "https://app.example.test",
           "https://app.example.test/",
           "https://app.example.test/deep/path/page.html",
           "https://app.example.test/?code=abc&state=xyz",
           "https://app.example.test/#/route",
           "https://app.example.test:443/x",  // the default port
           "HTTPS://APP.EXAMPLE.TEST/Case",
       }) {
    EXPECT_TRUE(pattern.test(url)) << url;
    EXPECT_TRUE(pattern.test(*parse(url))) << url;
  }
  for (const char* url : {
           "http://app.example.test/",
           "https://app.example.test:8443/",
           "https://other.example.test/",
           "https://evil.app.example.test/",
           "https://app.example.test.evil/",
           "wss://app.example.test/",
           "not a url",
       }) {
    EXPECT_FALSE(pattern.test(url)) << url;
  }
  // Every component is a wildcard or fixed text, so no regular expression length limit applies.
  const std::string long_url = "https://app.example.test/" + std::string(100000, 'a');
  EXPECT_TRUE(pattern.test(long_url));
}

TEST(UrlPattern, CopiesShareTheCompiledComponents) {
  UrlPatternInit init;
  init.pathname = "/items/:id(\\d+)";
  const Expected<UrlPattern> original = UrlPattern::create(init);
  ASSERT_TRUE(original);
  UrlPattern copy = *original;
  const UrlPattern moved = std::move(copy);
  for (const UrlPattern* pattern : {&*original, &moved}) {
    const std::optional<UrlPatternResult> result = pattern->exec("https://x.test/items/42");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->pathname.groups.at(0).second, "42");
    EXPECT_TRUE(pattern->has_regexp_groups());
  }
}

}  // namespace
}  // namespace fw::url
