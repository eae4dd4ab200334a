#pragma once

// The algorithms of the URL Pattern Standard behind fw::url::UrlPattern, named as the
// Standard names them. Not part of the framework's interface.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/expected.h"
#include "framework/url/url_pattern.h"
#include "framework/url/url_pattern_regex.h"

namespace fw::url {

namespace detail {

// --- Tokens ----------------------------------------------------------------------------------

enum class TokenType {
  kOpen,
  kClose,
  kRegexp,
  kName,
  kChar,
  kEscapedChar,
  kOtherModifier,
  kAsterisk,
  kEnd,
  kInvalidChar,
};

struct Token {
  TokenType type = TokenType::kInvalidChar;
  std::size_t index = 0;  // in code points
  std::u32string value;
};

enum class TokenizePolicy { kStrict, kLenient };

Expected<std::vector<Token>> tokenize(std::u32string_view input, TokenizePolicy policy);

bool is_valid_name_code_point(char32_t code_point, bool first);

// --- Parts -----------------------------------------------------------------------------------

enum class PartType { kFixedText, kRegexp, kSegmentWildcard, kFullWildcard };
enum class PartModifier { kNone, kOptional, kZeroOrMore, kOneOrMore };

struct Part {
  PartType type = PartType::kFixedText;
  std::string value;
  PartModifier modifier = PartModifier::kNone;
  std::string name;
  std::string prefix;
  std::string suffix;
};

struct Options {
  std::string delimiter_code_point;
  std::string prefix_code_point;
  bool ignore_case = false;
};

Options default_options();
Options hostname_options();
Options pathname_options();

// Validates and encodes a fixed text piece of a pattern string.
using EncodingCallback = Expected<std::string> (*)(std::string_view input);

Expected<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                                 EncodingCallback encoding_callback);

struct RegularExpressionAndNameList {
  std::string regular_expression;
  std::vector<std::string> name_list;
};

RegularExpressionAndNameList generate_regular_expression_and_name_list(
    const std::vector<Part>& part_list, const Options& options);
std::string generate_pattern_string(const std::vector<Part>& part_list, const Options& options);
std::string generate_segment_wildcard_regexp(const Options& options);
std::string escape_regexp_string(std::string_view input);
std::string escape_pattern_string(std::string_view input);

// --- Canonicalization --------------------------------------------------------------------------

Expected<std::string> canonicalize_protocol(std::string_view value);
Expected<std::string> canonicalize_username(std::string_view value);
Expected<std::string> canonicalize_password(std::string_view value);
Expected<std::string> canonicalize_hostname(std::string_view value);
Expected<std::string> canonicalize_ipv6_hostname(std::string_view value);
Expected<std::string> canonicalize_port(std::string_view port_value,
                                        std::optional<std::string_view> protocol_value);
Expected<std::string> canonicalize_port_pattern(std::string_view value);  // no protocol
Expected<std::string> canonicalize_pathname(std::string_view value);
Expected<std::string> canonicalize_opaque_pathname(std::string_view value);
Expected<std::string> canonicalize_search(std::string_view value);
Expected<std::string> canonicalize_hash(std::string_view value);

enum class InitType { kPattern, kUrl };

// "process a URLPatternInit"; the members of `initial` that are set stand for the non-null
// protocol, username, ... arguments.
Expected<UrlPatternInit> process_url_pattern_init(const UrlPatternInit& init, InitType type,
                                                  const UrlPatternInit& initial);

// --- Components ------------------------------------------------------------------------------

Expected<UrlPattern::Component> compile_component(std::string_view input,
                                                  EncodingCallback encoding_callback,
                                                  const Options& options);

bool protocol_component_matches_special_scheme(const UrlPattern::Component& component);

// The groups the generated regular expression would capture from `input`, for a part list
// without "regexp" parts; no value when it does not match.
std::optional<std::vector<std::optional<std::string>>> match_part_list(
    const std::vector<Part>& part_list, const Options& options, std::string_view input);

}  // namespace detail

struct UrlPattern::Component {
  std::string pattern_string;
  std::vector<std::string> group_name_list;
  bool has_regexp_groups = false;

  // Without "regexp" parts a component is matched against its part list directly, which the
  // Standard allows: std::regex needs stack in proportion to the input. Otherwise through the
  // regular expression.
  std::vector<detail::Part> part_list;
  detail::Options options;
  std::optional<detail::PatternRegex> regular_expression;

  // RegExpBuiltinExec with this component's regular expression.
  std::optional<std::vector<std::optional<std::string>>> exec(std::string_view input) const;
};

}  // namespace fw::url
