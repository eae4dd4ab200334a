#pragma once

// UTF-8 <-> code point helpers for the URL pattern code. The Standard counts in code points;
// the API speaks UTF-8.

#include <string>
#include <string_view>

#include "framework/text/utf8.h"

namespace fw::url::detail {

// Decodes UTF-8; each maximal ill-formed subsequence becomes U+FFFD, as the WHATWG Encoding
// Standard's UTF-8 decoder (and so a USVString) would have it.
inline std::u32string to_code_points(std::string_view input) {
  return text::decode_utf8_with_replacement(input);
}

using text::append_utf8;

template <class CodePoints>
std::string to_utf8(const CodePoints& code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (auto c : code_points)
    append_utf8(out, static_cast<char32_t>(c));
  return out;
}

}  // namespace fw::url::detail
