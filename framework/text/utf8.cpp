/*
 * Decodes and encodes UTF-8 one code point at a time. The validity check and the replacing decoder
 * share one step function and advance by the length it reports, which is at least one, so their
 * loops end.
 */
#include "framework/text/utf8.h"

namespace fw::text {

Utf8Step decode_utf8_step(std::string_view input, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(input[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t needed = 0;
  char32_t value = 0;
  // These bounds hold for the second byte only. E0 needs A0 or more (no overlong forms), ED at
  // most 9F (no surrogates), F4 at most 8F (nothing past U+10FFFF).
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
    needed = 2;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
    needed = 3;
    value = lead & 0x07;
  } else {
    return {std::nullopt, 1};
  }
  std::size_t length = 1;
  for (; length <= needed; ++length) {
    if (at + length >= input.size()) return {std::nullopt, length};
    const unsigned char next = byte(at + length);
    // The offending byte is not counted: E2 82 41 gives length 2, and 41 is decoded next.
    if (next < lower || next > upper) return {std::nullopt, length};
    lower = 0x80;
    upper = 0xBF;
    // E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    value = (value << 6) | (next & 0x3F);
  }
  return {value, length};
}

bool is_well_formed_utf8(std::string_view input) {
  for (std::size_t at = 0; at < input.size();) {
    if (static_cast<unsigned char>(input[at]) < 0x80) {
      ++at;  // the common all-ASCII case, without a call
      continue;
    }
    const Utf8Step step = decode_utf8_step(input, at);
    if (!step.code_point) return false;
    at += step.length;
  }
  return true;
}

std::u32string decode_utf8_with_replacement(std::string_view input) {
  std::u32string out;
  // Enough for any input, as each code point takes at least one byte.
  out.reserve(input.size());
  for (std::size_t at = 0; at < input.size();) {
    const Utf8Step step = decode_utf8_step(input, at);
    out.push_back(step.code_point.value_or(U'\uFFFD'));
    at += step.length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  // Replaced before the length is chosen, so U+D800 comes out as the three bytes EF BF BD.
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

}  // namespace fw::text
