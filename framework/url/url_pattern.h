#pragma once

// URL patterns as the WHATWG URL Pattern Standard defines them.
//
// A component without "regexp" parts (fixed text, named groups, wildcards and modifiers; every
// component of an origin pattern such as "https://app.example.test") is matched against its part
// list directly, as the Standard allows, in time and memory linear in the input.
//
// A component with a "regexp" part compiles to a std::wregex over UTF-16 code units, translated
// from the ECMAScript regular expression the Standard generates (flags "v", or "vi" with ignore
// case). Regular expression features whose meaning std::regex cannot reproduce exactly are
// refused when the pattern is created, so a pattern that exists never matches differently from
// the Standard. std::regex needs stack in proportion to its input, so such a component does not
// match a value longer than 2048 code points.
//
// Inputs and outputs are UTF-8. Nothing here throws.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "framework/base/expected.h"

namespace fw::url {

class Url;

// The URLPatternInit dictionary: an absent member is std::nullopt.
struct UrlPatternInit {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
  std::optional<std::string> base_url;

  bool operator==(const UrlPatternInit&) const = default;
};

struct UrlPatternOptions {
  bool ignore_case = false;
};

// What `test` and `exec` accept: a URL string or a URLPatternInit.
using UrlPatternInput = std::variant<std::string, UrlPatternInit>;

struct UrlPatternComponentResult {
  std::string input;
  // Group name to value, in the order of the groups in the pattern; an unmatched optional
  // group has no value (JavaScript's undefined).
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;

  bool operator==(const UrlPatternComponentResult&) const = default;
};

struct UrlPatternResult {
  std::vector<UrlPatternInput> inputs;
  UrlPatternComponentResult protocol;
  UrlPatternComponentResult username;
  UrlPatternComponentResult password;
  UrlPatternComponentResult hostname;
  UrlPatternComponentResult port;
  UrlPatternComponentResult pathname;
  UrlPatternComponentResult search;
  UrlPatternComponentResult hash;
};

// True when creating a pattern failed only because one of its regular expressions uses a
// feature refused here: one that std::regex cannot match the way ECMAScript does (see
// url_pattern_regex.h). Other creation errors are the Standard's TypeErrors.
bool is_unsupported_feature_error(const Error& error);

// The constructor string parser: the URLPatternInit a pattern string describes, before it is
// processed (components are still pattern strings, nothing is canonicalized or defaulted).
Expected<UrlPatternInit> parse_constructor_string(std::string_view input);

class UrlPattern {
 public:
  // new URLPattern(input, baseURL, options).
  static Expected<UrlPattern> create(std::string_view input,
                                     std::optional<std::string_view> base_url = std::nullopt,
                                     UrlPatternOptions options = {});
  // new URLPattern(init, options).
  static Expected<UrlPattern> create(const UrlPatternInit& init, UrlPatternOptions options = {});

  // The Standard's "match": an error where the API throws a TypeError (an init input given
  // together with a base URL), no value where it returns null.
  Expected<std::optional<UrlPatternResult>> match(
      const UrlPatternInput& input, std::optional<std::string_view> base_url = std::nullopt) const;

  bool test(std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;
  bool test(const UrlPatternInit& input) const;
  bool test(const Url& url) const;

  std::optional<UrlPatternResult> exec(
      std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;
  std::optional<UrlPatternResult> exec(const UrlPatternInit& input) const;
  // For an already parsed URL, the result's inputs hold its serialization.
  std::optional<UrlPatternResult> exec(const Url& url) const;

  // The component pattern strings, as the URLPattern getters return them.
  const std::string& protocol() const;
  const std::string& username() const;
  const std::string& password() const;
  const std::string& hostname() const;
  const std::string& port() const;
  const std::string& pathname() const;
  const std::string& search() const;
  const std::string& hash() const;

  bool has_regexp_groups() const;

  // A compiled component; defined in the implementation. Held by shared pointer to const,
  // so copies are cheap and every method is safe to call from several threads at once.
  struct Component;

 private:
  UrlPattern() = default;
  std::optional<UrlPatternResult> match_values(std::vector<UrlPatternInput> inputs,
                                               const std::array<std::string, 8>& values) const;

  // protocol, username, password, hostname, port, pathname, search, hash.
  std::array<std::shared_ptr<const Component>, 8> components_;
};

}  // namespace fw::url
