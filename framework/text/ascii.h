#pragma once

// ASCII character classes and case, as web standards define them: locale plays no part, and
// every other code point (or byte) is outside each class.

#include <algorithm>
#include <string_view>

namespace fw::text {

constexpr bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}

constexpr bool is_ascii_upper_alpha(char32_t c) {
  return c >= 'A' && c <= 'Z';
}

constexpr bool is_ascii_alpha(char32_t c) {
  return is_ascii_upper_alpha(c) || (c >= 'a' && c <= 'z');
}

constexpr bool is_ascii_alphanumeric(char32_t c) {
  return is_ascii_alpha(c) || is_ascii_digit(c);
}

constexpr char32_t ascii_lower(char32_t c) {
  return is_ascii_upper_alpha(c) ? c + ('a' - 'A') : c;
}

constexpr char ascii_lower_byte(char c) {
  return is_ascii_upper_alpha(static_cast<unsigned char>(c)) ? static_cast<char>(c + ('a' - 'A'))
                                                             : c;
}

constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return ascii_lower_byte(x) == ascii_lower_byte(y); });
}

}  // namespace fw::text
