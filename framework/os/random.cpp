/*
 * Turns bytes from fill_secure_random into hexadecimal text, or passes on its error without
 * returning any text.
 */
#include <vector>

#include "framework/os/random.h"

namespace fw {

Expected<std::string> secure_random_hex(std::size_t bytes) {
  std::vector<unsigned char> random(bytes);
  if (auto filled = fill_secure_random(random); !filled) return filled.error();
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes * 2);
  for (const unsigned char byte : random) {
    // The high half comes first: 0xA7 becomes "a7".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

}  // namespace fw
