// Parsing pattern strings into part lists, and turning part lists into regular expressions and
// back into pattern strings (URL Pattern Standard, "Pattern strings").

#include <algorithm>
#include <utility>

#include "framework/text/ascii.h"
#include "framework/url/url_pattern_internal.h"
#include "framework/url/url_pattern_unicode.h"

namespace fw::url::detail {

// Turns a pattern string into a list of parts and writes such a list out again as a regular
// expression or a pattern string. The parser works through strict tokens, gathering literal text
// until a group or the end forces it out as a fixed text part, so parts keep the order of the
// pattern. A wildcard part carries no expression text: the generators rebuild it from the
// delimiter, so a list must be used with the same Options it was parsed with.
Options default_options() {
  return Options{"", "", false};
}
// Without a prefix code point a dot before a group stays in the fixed text: "a.:b" gives the text
// "a." and a group b with no prefix.
Options hostname_options() {
  return Options{".", "", false};
}
// The slash both ends a segment and attaches to the group after it: "/a/:b" gives the text "/a"
// and a group b with prefix "/", so a modifier on b covers that slash too.
Options pathname_options() {
  return Options{"/", "/", false};
}

namespace {

constexpr std::string_view kFullWildcardRegexpValue = ".*";

// Good for a single run: the index, the pending text and the numbering of unnamed groups are not
// reset, and the part list is moved out at the end.
class PatternParser {
 public:
  PatternParser(EncodingCallback encoding_callback, std::string segment_wildcard_regexp)
      : encoding_callback_(encoding_callback),
        segment_wildcard_regexp_(std::move(segment_wildcard_regexp)) {}

  // Each round consumes at least one token or returns an error. The token list must end with kEnd,
  // because the try functions look at the next token without a bounds check.
  Expected<std::vector<Part>> run(std::string_view input, const Options& options) {
    Expected<std::vector<Token>> tokens = tokenize(to_code_points(input), TokenizePolicy::kStrict);
    if (!tokens) return tokens.error();
    token_list_ = std::move(*tokens);
    while (index_ < token_list_.size()) {
      // The character is taken first because it may turn out to be the prefix of a group right
      // behind it. If no group follows, it is treated as plain text further down.
      const Token* char_token = try_to_consume_a_token(TokenType::kChar);
      const Token* name_token = try_to_consume_a_token(TokenType::kName);
      const Token* regexp_or_wildcard_token = try_to_consume_a_regexp_or_wildcard_token(name_token);
      if (name_token != nullptr || regexp_or_wildcard_token != nullptr) {
        std::string prefix;
        if (char_token != nullptr) prefix = to_utf8(char_token->value);
        // A character other than the prefix code point is ordinary text in front of the group, so
        // it joins the pending text and the group gets no prefix.
        if (!prefix.empty() && prefix != options.prefix_code_point) {
          pending_fixed_value_ += prefix;
          prefix.clear();
        }
        if (Expected<void> added = maybe_add_a_part_from_the_pending_fixed_value(); !added) {
          return added.error();
        }
        const Token* modifier_token = try_to_consume_a_modifier_token();
        if (Expected<void> added =
                add_a_part(prefix, name_token, regexp_or_wildcard_token, "", modifier_token);
            !added) {
          return added.error();
        }
        continue;
      }
      // Escaped characters are accepted here but never tried as a prefix, so an escaped slash
      // before ":a" stays in the fixed text.
      const Token* fixed_token = char_token;
      if (fixed_token == nullptr) fixed_token = try_to_consume_a_token(TokenType::kEscapedChar);
      if (fixed_token != nullptr) {
        pending_fixed_value_ += to_utf8(fixed_token->value);
        continue;
      }
      const Token* open_token = try_to_consume_a_token(TokenType::kOpen);
      if (open_token != nullptr) {
        // Inside braces any text may be the prefix, not just the prefix code point. Without a name
        // or expression, this call takes all the text and the suffix comes out empty. Nested
        // braces fail at the required kClose.
        std::string prefix = consume_text();
        name_token = try_to_consume_a_token(TokenType::kName);
        regexp_or_wildcard_token = try_to_consume_a_regexp_or_wildcard_token(name_token);
        std::string suffix = consume_text();
        if (Expected<void> closed = consume_a_required_token(TokenType::kClose); !closed) {
          return closed.error();
        }
        const Token* modifier_token = try_to_consume_a_modifier_token();
        if (Expected<void> added =
                add_a_part(prefix, name_token, regexp_or_wildcard_token, suffix, modifier_token);
            !added) {
          return added.error();
        }
        continue;
      }
      // Whatever is left must be the end. A stray "}" or a modifier with no group before it, as in
      // "a+", is reported as an error by the required kEnd.
      if (Expected<void> added = maybe_add_a_part_from_the_pending_fixed_value(); !added) {
        return added.error();
      }
      if (Expected<void> ended = consume_a_required_token(TokenType::kEnd); !ended) {
        return ended.error();
      }
    }
    return std::move(part_list_);
  }

 private:
  // Leaves the index alone when the type differs. The returned pointer refers into token_list_,
  // which must not change while the parser still uses it.
  const Token* try_to_consume_a_token(TokenType type) {
    const Token& next_token = token_list_[index_];
    if (next_token.type != type) return nullptr;
    ++index_;
    return &next_token;
  }

  const Token* try_to_consume_a_modifier_token() {
    const Token* token = try_to_consume_a_token(TokenType::kOtherModifier);
    if (token != nullptr) return token;
    return try_to_consume_a_token(TokenType::kAsterisk);
  }

  // An asterisk is a wildcard only when neither a name nor an expression came first. In ":a*" it
  // is left for the modifier, while "**" is a full wildcard followed by a zero-or-more modifier.
  const Token* try_to_consume_a_regexp_or_wildcard_token(const Token* name_token) {
    const Token* token = try_to_consume_a_token(TokenType::kRegexp);
    if (name_token == nullptr && token == nullptr) {
      token = try_to_consume_a_token(TokenType::kAsterisk);
    }
    return token;
  }

  Expected<void> consume_a_required_token(TokenType type) {
    if (try_to_consume_a_token(type) == nullptr) {
      // The failed attempt consumed nothing, so index_ still points at the offending token.
      return make_error("invalid pattern: unexpected token at position " +
                        std::to_string(token_list_[index_].index));
    }
    return {};
  }

  std::string consume_text() {
    std::string result;
    while (true) {
      const Token* token = try_to_consume_a_token(TokenType::kChar);
      if (token == nullptr) token = try_to_consume_a_token(TokenType::kEscapedChar);
      if (token == nullptr) break;
      result += to_utf8(token->value);
    }
    return result;
  }

  // Encodes the collected text in one call, so the callback sees the whole run rather than single
  // characters. Empty text adds no part.
  Expected<void> maybe_add_a_part_from_the_pending_fixed_value() {
    if (pending_fixed_value_.empty()) return {};
    Expected<std::string> encoded_value = encoding_callback_(pending_fixed_value_);
    if (!encoded_value) return encoded_value.error();
    pending_fixed_value_.clear();
    Part part;
    part.type = PartType::kFixedText;
    part.value = std::move(*encoded_value);
    part.modifier = PartModifier::kNone;
    part_list_.push_back(std::move(part));
    return {};
  }

  // Handles three cases: plain text in braces, text with a modifier, and a matching group. A name
  // and an expression may come together, as in ":id([0-9]+)".
  Expected<void> add_a_part(const std::string& prefix, const Token* name_token,
                            const Token* regexp_or_wildcard_token, const std::string& suffix,
                            const Token* modifier_token) {
    PartModifier modifier = PartModifier::kNone;
    if (modifier_token != nullptr) {
      if (modifier_token->value == U"?") {
        modifier = PartModifier::kOptional;
      } else if (modifier_token->value == U"*") {
        modifier = PartModifier::kZeroOrMore;
      } else if (modifier_token->value == U"+") {
        modifier = PartModifier::kOneOrMore;
      }
    }
    if (name_token == nullptr && regexp_or_wildcard_token == nullptr &&
        modifier == PartModifier::kNone) {
      // Braces without a group or modifier change nothing, so their text rejoins the pending text:
      // "a{b}c" becomes the single fixed text "abc". The suffix is empty in this case.
      pending_fixed_value_ += prefix;
      return {};
    }
    // Text before this part must be added first: "a{b}?" gives "a", then an optional "b".
    if (Expected<void> added = maybe_add_a_part_from_the_pending_fixed_value(); !added) {
      return added;
    }
    if (name_token == nullptr && regexp_or_wildcard_token == nullptr) {
      // "{}?" adds no part. The matcher repeats a fixed text until it stops matching, which an
      // empty text would never do.
      if (prefix.empty()) return {};
      Expected<std::string> encoded_value = encoding_callback_(prefix);
      if (!encoded_value) return encoded_value.error();
      Part part;
      part.type = PartType::kFixedText;
      part.value = std::move(*encoded_value);
      part.modifier = modifier;
      part_list_.push_back(std::move(part));
      return {};
    }
    std::string regexp_value;
    if (regexp_or_wildcard_token == nullptr) {
      regexp_value = segment_wildcard_regexp_;
    } else if (regexp_or_wildcard_token->type == TokenType::kAsterisk) {
      regexp_value = kFullWildcardRegexpValue;
    } else {
      regexp_value = to_utf8(regexp_or_wildcard_token->value);
    }
    // A group written out exactly like a wildcard becomes that wildcard, which lets it be matched
    // without a regular expression. The comparison is textual: with delimiter "/", "([^\/]+?)" is
    // recognised but "([^/]+?)" stays a kRegexp part.
    PartType type = PartType::kRegexp;
    if (regexp_value == segment_wildcard_regexp_) {
      type = PartType::kSegmentWildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexpValue) {
      type = PartType::kFullWildcard;
      regexp_value.clear();
    }
    std::string name;
    if (name_token != nullptr) {
      name = to_utf8(name_token->value);
    } else if (regexp_or_wildcard_token != nullptr) {
      name = std::to_string(next_numeric_name_);
      ++next_numeric_name_;
    }
    if (is_a_duplicate_name(name)) {
      return make_error("invalid pattern: duplicate group name \"" + name + "\"");
    }
    // The callback also runs for an empty prefix or suffix, so it has to accept empty input for a
    // bare ":a" to parse.
    Expected<std::string> encoded_prefix = encoding_callback_(prefix);
    if (!encoded_prefix) return encoded_prefix.error();
    Expected<std::string> encoded_suffix = encoding_callback_(suffix);
    if (!encoded_suffix) return encoded_suffix.error();
    Part part;
    part.type = type;
    part.value = std::move(regexp_value);
    part.modifier = modifier;
    part.name = std::move(name);
    part.prefix = std::move(*encoded_prefix);
    part.suffix = std::move(*encoded_suffix);
    part_list_.push_back(std::move(part));
    return {};
  }

  bool is_a_duplicate_name(const std::string& name) const {
    // Fixed text parts have an empty name and so cannot clash with a named or numbered group.
    return std::any_of(part_list_.begin(), part_list_.end(),
                       [&](const Part& part) { return part.name == name; });
  }

  EncodingCallback encoding_callback_;
  std::string segment_wildcard_regexp_;
  std::vector<Token> token_list_;
  std::vector<Part> part_list_;
  // Literal text not yet encoded; it may span several tokens and unmodified brace groups.
  std::string pending_fixed_value_;
  std::size_t index_ = 0;
  std::size_t next_numeric_name_ = 0;
};

std::string convert_a_modifier_to_a_string(PartModifier modifier) {
  switch (modifier) {
    case PartModifier::kZeroOrMore:
      return "*";
    case PartModifier::kOptional:
      return "?";
    case PartModifier::kOneOrMore:
      return "+";
    case PartModifier::kNone:
      break;
  }
  return "";
}

// Returns 0 for empty text, so callers can test the result without checking for emptiness first.
char32_t first_code_point(std::string_view text) {
  const std::u32string code_points = to_code_points(text);
  return code_points.empty() ? 0 : code_points.front();
}

using text::is_ascii_digit;

}  // namespace

Expected<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                                 EncodingCallback encoding_callback) {
  // The parser needs the segment wildcard's expression up front to recognise groups that spell it
  // out.
  PatternParser parser(encoding_callback, generate_segment_wildcard_regexp(options));
  return parser.run(input, options);
}

// The lazy "+?" takes at least one character and stops as early as the rest allows. Delimiter "/"
// gives "[^\/]+?"; an empty delimiter gives "[^]+?", which in ECMAScript accepts any character.
std::string generate_segment_wildcard_regexp(const Options& options) {
  std::string result = "[^";
  result += escape_regexp_string(options.delimiter_code_point);
  result += "]+?";
  return result;
}

// Names are listed in the order of the capturing groups written here; the helper groups are
// non-capturing so as not to shift that order. The parts of "/a/:b" in a pathname give
// "^\/a(?:\/([^\/]+?))$" with the name list "b".
RegularExpressionAndNameList generate_regular_expression_and_name_list(
    const std::vector<Part>& part_list, const Options& options) {
  std::string result = "^";
  std::vector<std::string> name_list;
  for (const Part& part : part_list) {
    if (part.type == PartType::kFixedText) {
      if (part.modifier == PartModifier::kNone) {
        result += escape_regexp_string(part.value);
      } else {
        // The grouping makes the modifier apply to the whole text: an optional "ab" must become
        // "(?:ab)?", not "ab?".
        result += "(?:";
        result += escape_regexp_string(part.value);
        result += ")";
        result += convert_a_modifier_to_a_string(part.modifier);
      }
      continue;
    }
    name_list.push_back(part.name);
    std::string regexp_value = part.value;
    if (part.type == PartType::kSegmentWildcard) {
      regexp_value = generate_segment_wildcard_regexp(options);
    } else if (part.type == PartType::kFullWildcard) {
      regexp_value = kFullWildcardRegexpValue;
    }
    if (part.prefix.empty() && part.suffix.empty()) {
      // An optional modifier goes outside the capture, so a skipped group has no value instead of
      // an empty one.
      if (part.modifier == PartModifier::kNone || part.modifier == PartModifier::kOptional) {
        result += "(";
        result += regexp_value;
        result += ")";
        result += convert_a_modifier_to_a_string(part.modifier);
      } else {
        // The repetition goes inside the capture, so the group holds the whole repeated text and
        // not just its last round.
        result += "((?:";
        result += regexp_value;
        result += ")";
        result += convert_a_modifier_to_a_string(part.modifier);
        result += ")";
      }
      continue;
    }
    if (part.modifier == PartModifier::kNone || part.modifier == PartModifier::kOptional) {
      result += "(?:";
      result += escape_regexp_string(part.prefix);
      result += "(";
      result += regexp_value;
      result += ")";
      result += escape_regexp_string(part.suffix);
      result += ")";
      result += convert_a_modifier_to_a_string(part.modifier);
      continue;
    }
    // The first round is written separately, and later rounds each start with suffix and prefix,
    // so the capture includes the separators between rounds but not the outer prefix and suffix.
    // For "/:a+" in a pathname, "/x/y" captures "x/y".
    result += "(?:";
    result += escape_regexp_string(part.prefix);
    result += "((?:";
    result += regexp_value;
    result += ")(?:";
    result += escape_regexp_string(part.suffix);
    result += escape_regexp_string(part.prefix);
    result += "(?:";
    result += regexp_value;
    result += "))*)";
    result += escape_regexp_string(part.suffix);
    result += ")";
    // One round is already mandatory, which is all one-or-more needs; zero-or-more makes the whole
    // construct optional.
    if (part.modifier == PartModifier::kZeroOrMore) result += "?";
  }
  result += "$";
  return {std::move(result), std::move(name_list)};
}

// Working on bytes is enough for UTF-8, since the escaped characters are ASCII and never occur
// inside a multi-byte sequence.
std::string escape_regexp_string(std::string_view input) {
  std::string result;
  for (char c : input) {
    switch (c) {
      case '.':
      case '+':
      case '*':
      case '?':
      case '^':
      case '$':
      case '{':
      case '}':
      case '(':
      case ')':
      case '[':
      case ']':
      case '|':
      case '/':
      case '\\':
        result += '\\';
        break;
      default:
        break;
    }
    result += c;
  }
  return result;
}

// Adds braces where the plain spelling could be parsed back into different parts, and otherwise
// prefers the short form.
std::string generate_pattern_string(const std::vector<Part>& part_list, const Options& options) {
  std::string result;
  for (std::size_t index = 0; index < part_list.size(); ++index) {
    const Part& part = part_list[index];
    const Part* previous_part = index > 0 ? &part_list[index - 1] : nullptr;
    const Part* next_part = index + 1 < part_list.size() ? &part_list[index + 1] : nullptr;
    if (part.type == PartType::kFixedText) {
      if (part.modifier == PartModifier::kNone) {
        result += escape_pattern_string(part.value);
        continue;
      }
      result += "{";
      result += escape_pattern_string(part.value);
      result += "}";
      result += convert_a_modifier_to_a_string(part.modifier);
      continue;
    }
    // A leading digit marks a name the parser numbered itself, which is not written out. The name
    // must not be empty, which parts with a group from the parser satisfy.
    const bool custom_name = !is_ascii_digit(part.name.front());
    // Only braces can express a suffix, or a prefix other than the prefix code point.
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix_code_point);
    // What follows a bare ":a" could be absorbed into it: the text "b" would make the name "ab",
    // and an unnamed "(x)" would become the expression of a. Hence "{:a}b" and "{:a}(x)".
    if (!needs_grouping && custom_name && part.type == PartType::kSegmentWildcard &&
        part.modifier == PartModifier::kNone && next_part != nullptr && next_part->prefix.empty() &&
        next_part->suffix.empty()) {
      if (next_part->type == PartType::kFixedText) {
        needs_grouping = is_valid_name_code_point(first_code_point(next_part->value), false);
      } else {
        needs_grouping = is_ascii_digit(next_part->name.front());
      }
    }
    // Text ending in the prefix code point would lose it to this group on parsing. In a pathname,
    // "/{:a}" keeps its braces because "/:a" would make the slash a prefix.
    if (!needs_grouping && part.prefix.empty() && previous_part != nullptr &&
        previous_part->type == PartType::kFixedText && !previous_part->value.empty() &&
        std::string_view(previous_part->value).substr(previous_part->value.size() - 1) ==
            options.prefix_code_point) {
      needs_grouping = true;
    }
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) {
      result += ":";
      result += part.name;
    }
    if (part.type == PartType::kRegexp) {
      result += "(";
      result += part.value;
      result += ")";
    } else if (part.type == PartType::kSegmentWildcard && !custom_name) {
      result += "(";
      result += generate_segment_wildcard_regexp(options);
      result += ")";
    } else if (part.type == PartType::kFullWildcard) {
      // The short "*" is used where it cannot be taken for a modifier. Directly after a name, or
      // after a group without a modifier, it would be one, so "(.*)" is written instead.
      if (!custom_name &&
          (previous_part == nullptr || previous_part->type == PartType::kFixedText ||
           previous_part->modifier != PartModifier::kNone || needs_grouping ||
           !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(";
        result += kFullWildcardRegexpValue;
        result += ")";
      }
    }
    // The backslash ends the name: a group a with suffix "bc" is written "{:a\bc}", since "{:abc}"
    // would name the group "abc".
    if (part.type == PartType::kSegmentWildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false)) {
      result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    // Follows the closing brace, so the modifier covers the prefix and suffix as well.
    result += convert_a_modifier_to_a_string(part.modifier);
  }
  return result;
}

// Escapes the characters with a meaning in pattern syntax so that text is read back literally:
// "a+b" becomes "a\+b".
std::string escape_pattern_string(std::string_view input) {
  std::string result;
  for (char c : input) {
    switch (c) {
      case '+':
      case '*':
      case '?':
      case ':':
      case '{':
      case '}':
      case '(':
      case ')':
      case '\\':
        result += '\\';
        break;
      default:
        break;
    }
    result += c;
  }
  return result;
}

}  // namespace fw::url::detail
