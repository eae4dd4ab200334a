/*
 * Converts between raw UTF-8 bytes and percent-encoded text, and between form-urlencoded strings
 * and name/value lists. Encoding and decoding go one byte at a time and keep no state between
 * calls. The form functions build on the others in opposite orders: parsing splits, then decodes,
 * then repairs ill-formed UTF-8, while serializing repairs first and then encodes.
 */
#include "framework/url/percent_encoding.h"

#include "framework/text/hex.h"
#include "framework/text/utf8.h"

namespace fw::url {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

}  // namespace

void utf8_percent_encode(std::string_view input, const PercentEncodeSet& set, std::string& output,
                         bool space_as_plus) {
  for (char ch : input) {
    const auto c = static_cast<unsigned char>(ch);
    // Tested before the set, because the form set holds the space as well and would turn it into
    // %20.
    if (space_as_plus && c == ' ') {
      output += '+';
    } else if (set.contains(c)) {
      output += '%';
      output += kUpperHex[c >> 4];
      output += kUpperHex[c & 0xF];
    } else {
      output += ch;
    }
  }
}

std::string utf8_percent_encode(std::string_view input, const PercentEncodeSet& set,
                                bool space_as_plus) {
  std::string output;
  output.reserve(input.size());
  utf8_percent_encode(input, set, output, space_as_plus);
  return output;
}

std::string percent_decode(std::string_view input) {
  std::string output;
  output.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    // An escape needs two more characters and both must be hex digits; "%4" and "%zz" are copied
    // through unchanged, while "%41" becomes "A" (4 * 16 + 1 = 65).
    if (c == '%' && i + 2 < input.size()) {
      const int high = text::hex_digit_value(static_cast<unsigned char>(input[i + 1]));
      const int low = text::hex_digit_value(static_cast<unsigned char>(input[i + 2]));
      if (high >= 0 && low >= 0) {
        output += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    output += c;
  }
  return output;
}

bool is_well_formed_utf8(std::string_view input) {
  return text::is_well_formed_utf8(input);
}

std::string to_well_formed_utf8(std::string_view input) {
  if (text::is_well_formed_utf8(input)) return std::string(input);
  std::string output;
  output.reserve(input.size() + 8);
  for (std::size_t at = 0; at < input.size();) {
    const text::Utf8Step step = text::decode_utf8_step(input, at);
    if (step.code_point) {
      output += input.substr(at, step.length);
    } else {
      output += kReplacementCharacter;
    }
    at += step.length;
  }
  return output;
}

NameValueList parse_urlencoded(std::string_view input) {
  NameValueList output;
  std::size_t start = 0;
  // An input ending in '&' makes one more pass with start == size, which gives an empty piece that
  // is skipped; start then becomes size + 1 and ends the loop.
  while (start <= input.size()) {
    std::size_t end = input.find('&', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view bytes = input.substr(start, end - start);
    start = end + 1;
    if (bytes.empty()) continue;
    std::string_view name = bytes;
    std::string_view value;
    // Only the first '=' splits, so "a=b=c" gives "a" and "b=c"; a piece without one is a name
    // with an empty value.
    if (const std::size_t eq = bytes.find('='); eq != std::string_view::npos) {
      name = bytes.substr(0, eq);
      value = bytes.substr(eq + 1);
    }
    auto decode = [](std::string_view text) {
      std::string plus_replaced(text);
      // Plus signs become spaces before percent-decoding; in the other order a literal plus sent
      // as %2B would turn into a space too.
      for (char& c : plus_replaced) {
        if (c == '+') c = ' ';
      }
      return to_well_formed_utf8(percent_decode(plus_replaced));
    };
    output.emplace_back(decode(name), decode(value));
  }
  return output;
}

std::string serialize_urlencoded(const NameValueList& tuples) {
  std::string output;
  bool first = true;
  for (const auto& [name, value] : tuples) {
    if (!first) output += '&';
    first = false;
    utf8_percent_encode(to_well_formed_utf8(name), kApplicationXWwwFormUrlencodedPercentEncodeSet,
                        output, true);
    output += '=';
    utf8_percent_encode(to_well_formed_utf8(value), kApplicationXWwwFormUrlencodedPercentEncodeSet,
                        output, true);
  }
  return output;
}

}  // namespace fw::url
