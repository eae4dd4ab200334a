#pragma once

// UTF-8 <-> code point helpers for the URL pattern code. The Standard counts in code points;
// the API speaks UTF-8.

#include <unicode/utf8.h>

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

namespace fw::url::detail {

// Decodes UTF-8; each maximal ill-formed subsequence becomes U+FFFD, as the WHATWG Encoding
// Standard's UTF-8 decoder (and so a USVString) would have it.
inline std::u32string to_code_points(std::string_view input) {
  std::u32string out;
  out.reserve(input.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
  const auto length =
      static_cast<std::int32_t>(input.size() > INT32_MAX ? INT32_MAX : input.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT_OR_FFFD(bytes, i, length, c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

inline void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

template <class CodePoints>
std::string to_utf8(const CodePoints& code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (auto c : code_points)
    append_utf8(out, static_cast<char32_t>(c));
  return out;
}

}  // namespace fw::url::detail
