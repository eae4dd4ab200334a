#pragma once

// Percent-encoding, percent-decoding and the application/x-www-form-urlencoded format of the
// WHATWG URL Standard, plus the UTF-8 reading every URL input goes through.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fw::url {

// A set of bytes that percent-encoding escapes. Every set holds all bytes >= 0x7F, so encoding
// the UTF-8 bytes of a code point one by one gives the same text as encoding the code point.
class PercentEncodeSet {
 public:
  constexpr bool contains(unsigned char c) const { return (bits_[c >> 6] >> (c & 63)) & 1U; }

  constexpr PercentEncodeSet with(std::string_view code_points) const {
    PercentEncodeSet result = *this;
    for (char c : code_points)
      result.add(static_cast<unsigned char>(c));
    return result;
  }
  static constexpr PercentEncodeSet c0_control() {
    PercentEncodeSet set;
    for (unsigned c = 0; c <= 0x1F; ++c)
      set.add(static_cast<unsigned char>(c));
    for (unsigned c = 0x7F; c <= 0xFF; ++c)
      set.add(static_cast<unsigned char>(c));
    return set;
  }

 private:
  constexpr void add(unsigned char c) { bits_[c >> 6] |= std::uint64_t{1} << (c & 63); }
  std::array<std::uint64_t, 4> bits_{};
};

inline constexpr PercentEncodeSet kC0ControlPercentEncodeSet = PercentEncodeSet::c0_control();
inline constexpr PercentEncodeSet kFragmentPercentEncodeSet =
    kC0ControlPercentEncodeSet.with(" \"<>`");
inline constexpr PercentEncodeSet kQueryPercentEncodeSet =
    kC0ControlPercentEncodeSet.with(" \"#<>");
inline constexpr PercentEncodeSet kSpecialQueryPercentEncodeSet = kQueryPercentEncodeSet.with("'");
inline constexpr PercentEncodeSet kPathPercentEncodeSet = kQueryPercentEncodeSet.with("?^`{}");
inline constexpr PercentEncodeSet kUserinfoPercentEncodeSet =
    kPathPercentEncodeSet.with("/:;=@[\\]^|");
inline constexpr PercentEncodeSet kComponentPercentEncodeSet =
    kUserinfoPercentEncodeSet.with("$%&+,");
inline constexpr PercentEncodeSet kApplicationXWwwFormUrlencodedPercentEncodeSet =
    kComponentPercentEncodeSet.with("!'()~");

// "UTF-8 percent-encode" of a string (well-formed UTF-8), appended to output. With
// space_as_plus, U+0020 becomes "+" (the form-urlencoded serializer).
void utf8_percent_encode(std::string_view input, const PercentEncodeSet& set, std::string& output,
                         bool space_as_plus = false);
std::string utf8_percent_encode(std::string_view input, const PercentEncodeSet& set,
                                bool space_as_plus = false);

// "Percent-decode" a byte sequence.
std::string percent_decode(std::string_view input);

// Whether input is well-formed UTF-8.
bool is_well_formed_utf8(std::string_view input);
// UTF-8 decode with replacement (the Encoding Standard's decoder): each ill-formed sequence
// becomes U+FFFD. The result is well-formed UTF-8.
std::string to_well_formed_utf8(std::string_view input);

using NameValueList = std::vector<std::pair<std::string, std::string>>;

// The application/x-www-form-urlencoded parser and serializer (UTF-8).
NameValueList parse_urlencoded(std::string_view input);
std::string serialize_urlencoded(const NameValueList& tuples);

}  // namespace fw::url
