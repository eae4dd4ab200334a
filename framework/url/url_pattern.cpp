// URL patterns: creation, components and matching (URL Pattern Standard, "URL patterns").

#include "framework/url/url_pattern.h"

#include <array>
#include <utility>

#include "framework/url/url.h"
#include "framework/url/url_pattern_internal.h"
#include "framework/url/url_pattern_unicode.h"

namespace fw::url {

namespace detail {

// Compiles URL patterns and matches URLs against them, one compiled component for each of the
// eight parts of a URL. Both create overloads end in the one that takes a UrlPatternInit, which
// normalises the init, fills gaps and passes each pattern string to compile_component. The string
// and init forms of test and exec go through match, which reduces the input to eight strings,
// while a parsed Url goes straight to match_values. There Component::exec runs on each string in
// turn. The components_ array links the two halves: it is filled during creation, only read
// afterwards, and ordered as ComponentIndex.
Expected<UrlPattern::Component> compile_component(std::string_view input,
                                                  EncodingCallback encoding_callback,
                                                  const Options& options) {
  Expected<std::vector<Part>> part_list = parse_pattern_string(input, options, encoding_callback);
  if (!part_list) return part_list.error();
  RegularExpressionAndNameList generated =
      generate_regular_expression_and_name_list(*part_list, options);
  UrlPattern::Component component;
  // The pattern string and the expression are both derived from the part list, so this has to come
  // before the list is moved into the component below.
  component.pattern_string = generate_pattern_string(*part_list, options);
  component.group_name_list = std::move(generated.name_list);
  for (const Part& part : *part_list) {
    if (part.type == PartType::kRegexp) component.has_regexp_groups = true;
  }
  // Only a part of type kRegexp needs the regex engine. Other patterns keep their part list and
  // options and are matched from those directly, so the expression generated above supplies just
  // its name list to them.
  if (component.has_regexp_groups) {
    Expected<PatternRegex> regular_expression =
        PatternRegex::compile(to_code_points(generated.regular_expression), options.ignore_case);
    if (!regular_expression) return regular_expression.error();
    component.regular_expression = std::move(*regular_expression);
  } else {
    component.part_list = std::move(*part_list);
    component.options = options;
  }
  return component;
}

// Tests the compiled pattern rather than its text, so a protocol pattern such as "http{s}?" counts
// as special because it matches "http". One match is enough.
bool protocol_component_matches_special_scheme(const UrlPattern::Component& component) {
  static constexpr std::array<std::string_view, 6> kSpecialSchemes = {"ftp",   "file", "http",
                                                                      "https", "ws",   "wss"};
  for (std::string_view scheme : kSpecialSchemes) {
    if (component.exec(scheme)) return true;
  }
  return false;
}

}  // namespace detail

// An empty outer optional means no match. Whether regular_expression is set decides the matcher,
// which is why compile_component fills either that or the part list.
std::optional<std::vector<std::optional<std::string>>> UrlPattern::Component::exec(
    std::string_view input) const {
  if (regular_expression) return regular_expression->exec(input);
  return detail::match_part_list(part_list, options, input);
}

bool is_unsupported_feature_error(const Error& error) {
  // rfind with position 0 tests only the start of the message, so the prefix appearing later in
  // the text does not count. Messages for this kind of error must keep that prefix in front.
  return error.message.rfind(detail::kUnsupportedRegexpPrefix, 0) == 0;
}

namespace {

using detail::canonicalize_hash;
using detail::canonicalize_hostname;
using detail::canonicalize_ipv6_hostname;
using detail::canonicalize_opaque_pathname;
using detail::canonicalize_password;
using detail::canonicalize_pathname;
using detail::canonicalize_port_pattern;
using detail::canonicalize_protocol;
using detail::canonicalize_search;
using detail::canonicalize_username;
using detail::compile_component;
using detail::Options;

// The order is a contract: the value arrays in match and exec and the slots array in match_values
// are written out by hand in this same order. The enum is unscoped so that its values can index
// arrays directly.
enum ComponentIndex {
  kProtocol,
  kUsername,
  kPassword,
  kHostname,
  kPort,
  kPathname,
  kSearch,
  kHash
};

bool hostname_pattern_is_an_ipv6_address(std::string_view input) {
  const std::u32string code_points = detail::to_code_points(input);
  // Guards the reads of the second code point below; a lone "[" is therefore not taken as an IPv6
  // address.
  if (code_points.size() < 2) return false;
  if (code_points[0] == '[') return true;
  // A group or an escape may come before the bracket, so "{[" and "\[" count as well as "[".
  if (code_points[0] == '{' && code_points[1] == '[') return true;
  if (code_points[0] == '\\' && code_points[1] == '[') return true;
  return false;
}

UrlPatternComponentResult create_a_component_match_result(
    const UrlPattern::Component& component, std::string input,
    const std::vector<std::optional<std::string>>& exec_result) {
  UrlPatternComponentResult result;
  result.input = std::move(input);
  // Captures beyond the name list come from named groups inside a regexp part; like the
  // Standard, values are taken by position.
  const std::size_t count = std::min(component.group_name_list.size(), exec_result.size());
  // With two names and three captures, count is 2 and the third capture is dropped.
  for (std::size_t index = 0; index < count; ++index) {
    result.groups.emplace_back(component.group_name_list[index], exec_result[index]);
  }
  return result;
}

}  // namespace

// "create" given a URLPatternInit and a null base URL.
Expected<UrlPattern> UrlPattern::create(const UrlPatternInit& init, UrlPatternOptions options) {
  Expected<UrlPatternInit> processed =
      detail::process_url_pattern_init(init, detail::InitType::kPattern, UrlPatternInit{});
  if (!processed) return processed.error();
  UrlPatternInit& processed_init = *processed;
  for (std::optional<std::string>* component :
       {&processed_init.protocol, &processed_init.username, &processed_init.password,
        &processed_init.hostname, &processed_init.port, &processed_init.pathname,
        &processed_init.search, &processed_init.hash}) {
    // An absent component becomes a wildcard, but one given as an empty string is kept and matches
    // only an empty value. After this loop all eight fields can be dereferenced.
    if (!*component) *component = "*";
  }
  // The URL parser stores no port when it is the scheme's default, so protocol "https" with port
  // "443" must become an empty port to match such URLs. This works on literal schemes only:
  // "http{s}?" is not a special scheme, and its port stays as written.
  if (is_special_scheme(*processed_init.protocol)) {
    if (std::optional<std::uint16_t> port = default_port(*processed_init.protocol);
        port && *processed_init.port == std::to_string(*port)) {
      processed_init.port = "";
    }
  }

  UrlPattern url_pattern;
  std::optional<Error> error;
  auto compile = [&](ComponentIndex index, const std::string& input,
                     detail::EncodingCallback callback, const Options& compile_options) {
    // Once one component has failed, later calls do nothing, so the caller gets the first error.
    if (error) return;
    Expected<Component> component = compile_component(input, callback, compile_options);
    if (!component) {
      error = component.error();
      return;
    }
    url_pattern.components_[index] = std::make_shared<const Component>(std::move(*component));
  };
  compile(kProtocol, *processed_init.protocol, canonicalize_protocol, detail::default_options());
  compile(kUsername, *processed_init.username, canonicalize_username, detail::default_options());
  compile(kPassword, *processed_init.password, canonicalize_password, detail::default_options());
  if (hostname_pattern_is_an_ipv6_address(*processed_init.hostname)) {
    compile(kHostname, *processed_init.hostname, canonicalize_ipv6_hostname,
            detail::hostname_options());
  } else {
    compile(kHostname, *processed_init.hostname, canonicalize_hostname, detail::hostname_options());
  }
  compile(kPort, *processed_init.port, canonicalize_port_pattern, detail::default_options());
  Options compile_options = detail::default_options();
  // Case folding reaches only the pathname, search and hash; the five components compiled above
  // use options without the caller's ignore_case.
  compile_options.ignore_case = options.ignore_case;
  // Needed before the next line, which dereferences the protocol component; that slot is not
  // filled if its compilation failed.
  if (error) return *error;
  // The pathname's treatment depends on the compiled protocol, so the protocol has to come first.
  // A protocol of "*" matches "ftp" and gets the pathname options, while "data" matches no special
  // scheme and its path is handled as opaque.
  if (detail::protocol_component_matches_special_scheme(*url_pattern.components_[kProtocol])) {
    Options path_compile_options = detail::pathname_options();
    path_compile_options.ignore_case = options.ignore_case;
    compile(kPathname, *processed_init.pathname, canonicalize_pathname, path_compile_options);
  } else {
    compile(kPathname, *processed_init.pathname, canonicalize_opaque_pathname, compile_options);
  }
  compile(kSearch, *processed_init.search, canonicalize_search, compile_options);
  compile(kHash, *processed_init.hash, canonicalize_hash, compile_options);
  if (error) return *error;
  return url_pattern;
}

// "create" given a constructor string and a base URL or null.
Expected<UrlPattern> UrlPattern::create(std::string_view input,
                                        std::optional<std::string_view> base_url,
                                        UrlPatternOptions options) {
  Expected<UrlPatternInit> init = parse_constructor_string(input);
  if (!init) return init.error();
  if (!base_url && !init->protocol) {
    return make_error("a relative URL pattern needs a base URL: \"" + std::string(input) + "\"");
  }
  // The base URL is not parsed here; it travels inside the init and is dealt with when the other
  // overload processes it.
  if (base_url) init->base_url = std::string(*base_url);
  return create(*init, options);
}

// Has three outcomes: an error for a base URL alongside an init, an empty optional for input that
// is invalid or does not match, and a result otherwise.
Expected<std::optional<UrlPatternResult>> UrlPattern::match(
    const UrlPatternInput& input, std::optional<std::string_view> base_url_string) const {
  using Result = std::optional<UrlPatternResult>;
  std::array<std::string, 8> values;
  std::vector<UrlPatternInput> inputs;
  inputs.push_back(input);
  if (const auto* init = std::get_if<UrlPatternInit>(&input)) {
    if (base_url_string) {
      return make_error("a base URL cannot be given with a URLPatternInit input");
    }
    // Components start as empty strings here, not as wildcards as in create: a part missing from
    // the input is an empty value to be matched.
    const UrlPatternInit empty{"", "", "", "", "", "", "", "", std::nullopt};
    Expected<UrlPatternInit> apply_result =
        detail::process_url_pattern_init(*init, detail::InitType::kUrl, empty);
    if (!apply_result) return Result();
    values = {apply_result->protocol.value_or(""), apply_result->username.value_or(""),
              apply_result->password.value_or(""), apply_result->hostname.value_or(""),
              apply_result->port.value_or(""),     apply_result->pathname.value_or(""),
              apply_result->search.value_or(""),   apply_result->hash.value_or("")};
  } else {
    std::optional<Url> base_url;
    if (base_url_string) {
      base_url = parse(*base_url_string);
      if (!base_url) return Result();
      // The result lists the input first and then the base URL string, in the order they were
      // given.
      inputs.emplace_back(std::string(*base_url_string));
    }
    std::optional<Url> url = parse(std::get<std::string>(input), base_url ? &*base_url : nullptr);
    if (!url) return Result();
    values = {url->scheme,
              url->username,
              url->password,
              url->host ? serialize_host(*url->host) : std::string(),
              url->port ? std::to_string(*url->port) : std::string(),
              url->serialize_path(),
              url->query.value_or(""),
              url->fragment.value_or("")};
  }
  return match_values(std::move(inputs), values);
}

std::optional<UrlPatternResult> UrlPattern::match_values(
    std::vector<UrlPatternInput> inputs, const std::array<std::string, 8>& values) const {
  std::array<std::vector<std::optional<std::string>>, 8> exec_results;
  for (std::size_t i = 0; i < values.size(); ++i) {
    auto exec_result = components_[i]->exec(values[i]);
    // One failing component rejects the whole input, and the remaining ones are not run. Results
    // are assembled only after all eight have matched.
    if (!exec_result) return std::nullopt;
    exec_results[i] = std::move(*exec_result);
  }
  UrlPatternResult result;
  result.inputs = std::move(inputs);
  UrlPatternComponentResult* slots[] = {&result.protocol, &result.username, &result.password,
                                        &result.hostname, &result.port,     &result.pathname,
                                        &result.search,   &result.hash};
  for (std::size_t i = 0; i < values.size(); ++i) {
    *slots[i] = create_a_component_match_result(*components_[i], values[i], exec_results[i]);
  }
  return result;
}

bool UrlPattern::test(std::string_view input, std::optional<std::string_view> base_url) const {
  return exec(input, base_url).has_value();
}

bool UrlPattern::test(const UrlPatternInit& input) const {
  return exec(input).has_value();
}

bool UrlPattern::test(const Url& url) const {
  return exec(url).has_value();
}

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view input,
                                                 std::optional<std::string_view> base_url) const {
  Expected<std::optional<UrlPatternResult>> result =
      match(UrlPatternInput(std::string(input)), base_url);
  // A string input never makes match return an error, so an empty result means that the input or
  // base URL did not parse, or that the pattern did not match.
  return result ? std::move(*result) : std::nullopt;
}

std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const {
  // Passing no separate base URL keeps match out of its error branch.
  Expected<std::optional<UrlPatternResult>> result = match(UrlPatternInput(input), std::nullopt);
  return result ? std::move(*result) : std::nullopt;
}

// Skips parsing by reading the record directly, and reports the serialized URL as the sole input.
std::optional<UrlPatternResult> UrlPattern::exec(const Url& url) const {
  const std::array<std::string, 8> values = {url.scheme,
                                             url.username,
                                             url.password,
                                             url.host ? serialize_host(*url.host) : std::string(),
                                             url.port ? std::to_string(*url.port) : std::string(),
                                             url.serialize_path(),
                                             url.query.value_or(""),
                                             url.fragment.value_or("")};
  return match_values({UrlPatternInput(url.href())}, values);
}

// This and the getters below return the string generated from the parsed parts, which can differ
// from the text given to create. The port, for instance, is empty after a default port was
// dropped.
const std::string& UrlPattern::protocol() const {
  return components_[kProtocol]->pattern_string;
}
const std::string& UrlPattern::username() const {
  return components_[kUsername]->pattern_string;
}
const std::string& UrlPattern::password() const {
  return components_[kPassword]->pattern_string;
}
const std::string& UrlPattern::hostname() const {
  return components_[kHostname]->pattern_string;
}
const std::string& UrlPattern::port() const {
  return components_[kPort]->pattern_string;
}
const std::string& UrlPattern::pathname() const {
  return components_[kPathname]->pattern_string;
}
const std::string& UrlPattern::search() const {
  return components_[kSearch]->pattern_string;
}
const std::string& UrlPattern::hash() const {
  return components_[kHash]->pattern_string;
}

bool UrlPattern::has_regexp_groups() const {
  for (const auto& component : components_) {
    if (component->has_regexp_groups) return true;
  }
  return false;
}

}  // namespace fw::url
