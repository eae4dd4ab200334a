#include "framework/url/url_pattern.h"

namespace fw::url {

struct UrlPattern::Component {
  std::string pattern_string;
  bool has_regexp_groups = false;
};

Expected<UrlPatternInit> parse_constructor_string(std::string_view) {
  return make_error("URL patterns are not implemented yet");
}

Expected<UrlPattern> UrlPattern::create(std::string_view, std::optional<std::string_view>,
                                        UrlPatternOptions) {
  return make_error("URL patterns are not implemented yet");
}

Expected<UrlPattern> UrlPattern::create(const UrlPatternInit&, UrlPatternOptions) {
  return make_error("URL patterns are not implemented yet");
}

Expected<std::optional<UrlPatternResult>> UrlPattern::match(const UrlPatternInput&,
                                                            std::optional<std::string_view>) const {
  return std::optional<UrlPatternResult>();
}

bool UrlPattern::test(std::string_view, std::optional<std::string_view>) const {
  return false;
}
bool UrlPattern::test(const UrlPatternInit&) const {
  return false;
}
bool UrlPattern::test(const Url&) const {
  return false;
}
std::optional<UrlPatternResult> UrlPattern::exec(std::string_view,
                                                 std::optional<std::string_view>) const {
  return std::nullopt;
}
std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit&) const {
  return std::nullopt;
}
std::optional<UrlPatternResult> UrlPattern::exec(const Url&) const {
  return std::nullopt;
}

const std::string& UrlPattern::protocol() const {
  return components_[0]->pattern_string;
}
const std::string& UrlPattern::username() const {
  return components_[1]->pattern_string;
}
const std::string& UrlPattern::password() const {
  return components_[2]->pattern_string;
}
const std::string& UrlPattern::hostname() const {
  return components_[3]->pattern_string;
}
const std::string& UrlPattern::port() const {
  return components_[4]->pattern_string;
}
const std::string& UrlPattern::pathname() const {
  return components_[5]->pattern_string;
}
const std::string& UrlPattern::search() const {
  return components_[6]->pattern_string;
}
const std::string& UrlPattern::hash() const {
  return components_[7]->pattern_string;
}
bool UrlPattern::has_regexp_groups() const {
  for (const auto& c : components_) {
    if (c->has_regexp_groups) return true;
  }
  return false;
}

}  // namespace fw::url
