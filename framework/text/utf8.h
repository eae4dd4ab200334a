#pragma once

// UTF-8, decoded as the Encoding Standard's UTF-8 decoder does (the well-formed sequences of
// Unicode's Table 3-7: no overlong forms, surrogates or values past U+10FFFF), and encoded.
// One decoder for the URL layer, the command bridge and the sign-in listener.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fw::text {

struct Utf8Step {
  // The code point of a well-formed sequence; nothing for an ill-formed one.
  std::optional<char32_t> code_point;
  // Bytes taken: the sequence, or the maximal ill-formed subpart (at least one byte; a byte
  // that cannot continue the sequence starts the next one).
  std::size_t length = 0;
};

// One step of the decoder at input[at]; at must be inside input.
Utf8Step decode_utf8_step(std::string_view input, std::size_t at);

bool is_well_formed_utf8(std::string_view input);

// Each maximal ill-formed subpart becomes U+FFFD.
std::u32string decode_utf8_with_replacement(std::string_view input);

// Surrogates and values past U+10FFFF are written as U+FFFD.
void append_utf8(std::string& out, char32_t c);

}  // namespace fw::text
