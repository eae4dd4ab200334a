#pragma once

// ASCII hex digits, as the URL Standard, URL Pattern and percent-encoding read them.

namespace fw::text {

// The value of an ASCII hex digit (either case), or -1 for anything else.
constexpr int hex_digit_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

constexpr bool is_ascii_hex_digit(char32_t c) {
  return hex_digit_value(c) >= 0;
}

}  // namespace fw::text
