#include "framework/url/percent_encoding.h"

namespace fw::url {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Runs the Encoding Standard's UTF-8 decoder over input. on_scalar gets the bytes of each
// well-formed sequence, on_error is called once per ill-formed one. Returns false as soon as a
// callback does.
template <class OnScalar, class OnError>
bool decode_utf8(std::string_view input, OnScalar on_scalar, OnError on_error) {
  std::size_t i = 0;
  const std::size_t n = input.size();
  while (i < n) {
    const auto byte = static_cast<unsigned char>(input[i]);
    if (byte < 0x80) {
      if (!on_scalar(input.substr(i, 1))) return false;
      ++i;
      continue;
    }
    std::size_t needed = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
      needed = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      if (byte == 0xE0) lower = 0xA0;
      if (byte == 0xED) upper = 0x9F;
      needed = 2;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      if (byte == 0xF0) lower = 0x90;
      if (byte == 0xF4) upper = 0x8F;
      needed = 3;
    } else {
      if (!on_error()) return false;
      ++i;
      continue;
    }
    std::size_t seen = 0;
    std::size_t j = i + 1;
    while (seen < needed && j < n) {
      const auto next = static_cast<unsigned char>(input[j]);
      if (next < lower || next > upper) break;
      lower = 0x80;
      upper = 0xBF;
      ++seen;
      ++j;
    }
    if (seen == needed) {
      if (!on_scalar(input.substr(i, needed + 1))) return false;
    } else if (!on_error()) {
      return false;
    }
    // An unexpected byte is not consumed: it starts the next sequence.
    i = j;
  }
  return true;
}

}  // namespace

void utf8_percent_encode(std::string_view input, const PercentEncodeSet& set, std::string& output,
                         bool space_as_plus) {
  for (char ch : input) {
    const auto c = static_cast<unsigned char>(ch);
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
    if (c == '%' && i + 2 < input.size()) {
      const int high = hex_value(static_cast<unsigned char>(input[i + 1]));
      const int low = hex_value(static_cast<unsigned char>(input[i + 2]));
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
  // Fast path for the common all-ASCII input.
  std::size_t i = 0;
  while (i < input.size() && static_cast<unsigned char>(input[i]) < 0x80)
    ++i;
  if (i == input.size()) return true;
  return decode_utf8(
      input.substr(i), [](std::string_view) { return true; }, [] { return false; });
}

std::string to_well_formed_utf8(std::string_view input) {
  if (is_well_formed_utf8(input)) return std::string(input);
  std::string output;
  output.reserve(input.size() + 8);
  decode_utf8(
      input,
      [&](std::string_view scalar) {
        output += scalar;
        return true;
      },
      [&] {
        output += kReplacementCharacter;
        return true;
      });
  return output;
}

NameValueList parse_urlencoded(std::string_view input) {
  NameValueList output;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('&', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view bytes = input.substr(start, end - start);
    start = end + 1;
    if (bytes.empty()) continue;
    std::string_view name = bytes;
    std::string_view value;
    if (const std::size_t eq = bytes.find('='); eq != std::string_view::npos) {
      name = bytes.substr(0, eq);
      value = bytes.substr(eq + 1);
    }
    auto decode = [](std::string_view text) {
      std::string plus_replaced(text);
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
