// Hosts: the host parser and serializer, IPv4 and IPv6 addresses, opaque hosts and the IDNA
// step (domain to ASCII) through ICU's UTS #46 implementation.

#include <unicode/uchar.h>
#include <unicode/uidna.h>

#include <cstddef>
#include <memory>
#include <string>

#include "framework/text/ascii.h"
#include "framework/text/hex.h"
#include "framework/text/utf8.h"
#include "framework/url/percent_encoding.h"
#include "framework/url/url.h"

namespace fw::url {
namespace {

using text::is_ascii_digit;

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// ---- IPv4 -----------------------------------------------------------------------------------

struct Ipv4Number {
  // Saturates above 2^32: every such value fails the parser's range checks the same way.
  std::uint64_t value = 0;
  bool validation_error = false;
};

constexpr std::uint64_t kIpv4NumberCap = std::uint64_t{1} << 33;

// The IPv4 number parser.
std::optional<Ipv4Number> ipv4_number_parser(std::string_view input) {
  if (input.empty()) return std::nullopt;
  bool validation_error = false;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    validation_error = true;
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    validation_error = true;
    input.remove_prefix(1);
    radix = 8;
  }
  if (input.empty()) return Ipv4Number{0, true};
  std::uint64_t output = 0;
  for (char c : input) {
    int digit = text::hex_digit_value(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    output = output * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (output > kIpv4NumberCap) output = kIpv4NumberCap;
  }
  return Ipv4Number{output, validation_error};
}

// The "ends in a number" checker.
bool ends_in_a_number(std::string_view input) {
  if (!input.empty() && input.back() == '.') {
    // The last item is empty: with a single part there is no number.
    if (input.size() == 1) return false;
    input.remove_suffix(1);
  }
  const std::size_t dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last)
      all_digits = all_digits && is_ascii_digit(c);
    if (all_digits) return true;
  }
  return ipv4_number_parser(last).has_value();
}

// The IPv4 parser.
std::optional<std::uint32_t> ipv4_parser(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      break;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
    // More than five parts can never be an address; stop splitting early.
    if (parts.size() > 5) return std::nullopt;
  }
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    std::optional<Ipv4Number> result = ipv4_number_parser(part);
    if (!result) return std::nullopt;
    numbers.push_back(result->value);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  numbers.pop_back();
  for (std::size_t counter = 0; counter < numbers.size(); ++counter) {
    ipv4 += numbers[counter] << (8 * (3 - counter));
  }
  return static_cast<std::uint32_t>(ipv4);
}

// ---- IPv6 -----------------------------------------------------------------------------------

// The IPv6 parser.
std::optional<Ipv6Address> ipv6_parser(std::string_view input) {
  constexpr int kEof = -1;
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  std::optional<int> compress;
  std::size_t pointer = 0;
  auto c = [&]() -> int {
    return pointer < input.size() ? static_cast<unsigned char>(input[pointer]) : kEof;
  };
  auto is_hex = [](int ch) {
    return ch != kEof && text::hex_digit_value(static_cast<char>(ch)) >= 0;
  };
  auto is_digit = [](int ch) { return is_ascii_digit(static_cast<char32_t>(ch)); };

  if (c() == ':') {
    if (pointer + 1 >= input.size() || input[pointer + 1] != ':') return std::nullopt;
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (c() != kEof) {
    if (piece_index == 8) return std::nullopt;
    if (c() == ':') {
      if (compress) return std::nullopt;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    std::uint32_t value = 0;
    std::size_t length = 0;
    while (length < 4 && is_hex(c())) {
      value =
          value * 0x10 + static_cast<std::uint32_t>(text::hex_digit_value(static_cast<char>(c())));
      ++pointer;
      ++length;
    }
    if (c() == '.') {
      if (length == 0) return std::nullopt;
      pointer -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (c() != kEof) {
        std::optional<std::uint32_t> ipv4_piece;
        if (numbers_seen > 0) {
          if (c() == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (!is_digit(c())) return std::nullopt;
        while (is_digit(c())) {
          const auto number = static_cast<std::uint32_t>(c() - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (c() == ':') {
      ++pointer;
      if (c() == kEof) return std::nullopt;
    } else if (c() != kEof) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    int swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return Ipv6Address{address};
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string output;
  for (int i = 3; i >= 0; --i) {
    output += std::to_string((address >> (8 * i)) & 0xFF);
    if (i != 0) output += '.';
  }
  return output;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // Compress the first longest run of two or more zero pieces.
  std::optional<int> compress;
  int longest = 1;
  for (int i = 0; i < 8;) {
    if (address.pieces[i] != 0) {
      ++i;
      continue;
    }
    int end = i;
    while (end < 8 && address.pieces[end] == 0)
      ++end;
    if (end - i > longest) {
      longest = end - i;
      compress = i;
    }
    i = end;
  }
  static constexpr char kLowerHex[] = "0123456789abcdef";
  std::string output;
  bool ignore0 = false;
  for (int piece_index = 0; piece_index < 8; ++piece_index) {
    if (ignore0 && address.pieces[piece_index] == 0) continue;
    ignore0 = false;
    if (compress == piece_index) {
      output += piece_index == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    const std::uint16_t piece = address.pieces[piece_index];
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int digit = (piece >> shift) & 0xF;
      if (leading && digit == 0 && shift != 0) continue;
      leading = false;
      output += kLowerHex[digit];
    }
    if (piece_index != 7) output += ':';
  }
  return output;
}

// ---- Opaque hosts and IDNA ------------------------------------------------------------------

// The opaque-host parser.
std::optional<Host> opaque_host_parser(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  if (input.empty()) return EmptyHost{};
  return OpaqueHost{utf8_percent_encode(to_well_formed_utf8(input), kC0ControlPercentEncodeSet)};
}

struct UidnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};
using UidnaPtr = std::unique_ptr<UIDNA, UidnaCloser>;

UidnaPtr open_uts46(bool be_strict) {
  // CheckHyphens is false: ICU's hyphen errors are ignored below. CheckBidi and CheckJoiners are
  // true; nontransitional processing; STD3 rules only when strict.
  std::uint32_t options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII;
  if (be_strict) options |= UIDNA_USE_STD3_RULES;
  UErrorCode status = U_ZERO_ERROR;
  UidnaPtr idna(uidna_openUTS46(options, &status));
  if (U_FAILURE(status)) return nullptr;
  return idna;
}

const UIDNA* uts46(bool be_strict) {
  static const UidnaPtr lenient = open_uts46(false);
  static const UidnaPtr strict = open_uts46(true);
  return be_strict ? strict.get() : lenient.get();
}

using UidnaUtf8Function = int32_t (*)(const UIDNA*, const char*, int32_t, char*, int32_t,
                                      UIDNAInfo*, UErrorCode*);

// Runs uidna_nameToASCII_UTF8 or uidna_nameToUnicodeUTF8; false on an ICU failure (as opposed
// to errors of the domain, which land in info).
bool run_uidna(UidnaUtf8Function function, const UIDNA* idna, std::string_view input,
               std::string& output, UIDNAInfo& info) {
  if (idna == nullptr || input.size() > static_cast<std::size_t>(INT32_MAX / 4)) return false;
  output.assign(input.size() + 64, '\0');
  info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = function(idna, input.data(), static_cast<int32_t>(input.size()), output.data(),
                            static_cast<int32_t>(output.size()), &info, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    output.assign(static_cast<std::size_t>(length), '\0');
    info = UIDNA_INFO_INITIALIZER;
    status = U_ZERO_ERROR;
    length = function(idna, input.data(), static_cast<int32_t>(input.size()), output.data(),
                      static_cast<int32_t>(output.size()), &info, &status);
  }
  // ICU refuses Punycode for labels over 1000 UTF-16 units (decoding: 2000), which keeps
  // encoding from going quadratic; the Standard leaves such labels undefined (whatwg/url#824).
  if (U_FAILURE(status)) return false;
  output.resize(static_cast<std::size_t>(length));
  return true;
}

// Unicode ToASCII of UTS #46 with the URL Standard's parameters, in one ICU call.
std::optional<std::string> unicode_to_ascii(std::string_view domain, bool be_strict) {
  std::string output;
  UIDNAInfo info;
  if (!run_uidna(uidna_nameToASCII_UTF8, uts46(be_strict), domain, output, info)) {
    return std::nullopt;
  }
  std::uint32_t ignored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                          UIDNA_ERROR_HYPHEN_3_4;  // CheckHyphens is false
  if (!be_strict) {
    // VerifyDnsLength is beStrict.
    ignored |=
        UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
  }
  if ((info.errors & ~ignored) != 0) return std::nullopt;
  return output;
}

// Whether an ASCII domain (ToASCII's output) has a right-to-left label once decoded: the test of
// RFC 5893 for a Bidi domain name.
bool has_right_to_left_label(std::string_view ascii_domain) {
  std::string decoded;
  UIDNAInfo info;
  if (!run_uidna(uidna_nameToUnicodeUTF8, uts46(false), ascii_domain, decoded, info)) return true;
  for (std::size_t i = 0; i < decoded.size();) {
    const text::Utf8Step step = text::decode_utf8_step(decoded, i);
    i += step.length;
    const UCharDirection direction =
        u_charDirection(static_cast<UChar32>(step.code_point.value_or(0xFFFD)));
    if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC ||
        direction == U_ARABIC_NUMBER) {
      return true;
    }
  }
  return false;
}

// Unicode ToASCII for the non-strict case. ICU rewrites its whole buffer for every label it
// changes, which is quadratic in the number of labels, so a long domain goes through ICU in
// pieces of whole labels. Only the Bidi rule looks beyond a label (it applies to every label
// once any label is right-to-left); then each piece gets a right-to-left label of its own,
// which satisfies the rule, and its output is cut off again.
std::optional<std::string> unicode_to_ascii_lenient(std::string_view domain) {
  constexpr std::size_t kPieceBytes = 1024;
  if (domain.size() <= 4 * kPieceBytes) return unicode_to_ascii(domain, false);

  std::vector<std::string_view> pieces;
  for (std::size_t start = 0; start <= domain.size();) {
    std::size_t end = start;
    do {
      const std::size_t dot = domain.find('.', end);
      end = dot == std::string_view::npos ? domain.size() : dot;
      if (end - start >= kPieceBytes || end == domain.size()) break;
      ++end;  // take the dot and the next label too
    } while (true);
    pieces.push_back(domain.substr(start, end - start));
    start = end + 1;
  }

  std::string result;
  bool bidi_domain = false;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::optional<std::string> converted = unicode_to_ascii(pieces[i], false);
    if (!converted) return std::nullopt;
    bidi_domain = bidi_domain || has_right_to_left_label(*converted);
    if (i > 0) result += '.';
    result += *converted;
  }
  if (!bidi_domain) return result;

  constexpr std::string_view kRightToLeftLabel = ".\xD7\x90";  // U+05D0 HEBREW LETTER ALEF
  constexpr std::string_view kRightToLeftLabelAscii = ".xn--4db";
  result.clear();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::optional<std::string> converted =
        unicode_to_ascii(std::string(pieces[i]) + std::string(kRightToLeftLabel), false);
    if (!converted || !converted->ends_with(kRightToLeftLabelAscii)) return std::nullopt;
    converted->resize(converted->size() - kRightToLeftLabelAscii.size());
    if (i > 0) result += '.';
    result += *converted;
  }
  return result;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  const std::string well_formed = to_well_formed_utf8(domain);
  if (be_strict) return unicode_to_ascii(well_formed, true);

  std::string result;
  if (is_ascii(well_formed)) {
    // For web compatibility an ASCII domain is only lowercased, whatever Unicode ToASCII would
    // say of its labels (invalid Punycode included).
    result = well_formed;
    for (char& c : result) {
      c = text::ascii_lower_byte(c);
    }
  } else {
    std::optional<std::string> converted = unicode_to_ascii_lenient(well_formed);
    if (!converted) return std::nullopt;
    result = std::move(*converted);
  }
  if (result.empty()) return std::nullopt;
  for (char c : result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return result;
}

std::optional<Host> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    std::optional<Ipv6Address> address = ipv6_parser(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return *address;
  }
  if (is_opaque) return opaque_host_parser(input);
  const std::string domain = to_well_formed_utf8(percent_decode(input));
  std::optional<std::string> ascii_domain = domain_to_ascii(domain, false);
  if (!ascii_domain) return std::nullopt;
  if (ends_in_a_number(*ascii_domain)) {
    std::optional<std::uint32_t> address = ipv4_parser(*ascii_domain);
    if (!address) return std::nullopt;
    return Ipv4Address{*address};
  }
  return Domain{std::move(*ascii_domain)};
}

std::string serialize_host(const Host& host) {
  if (const auto* ipv4 = std::get_if<Ipv4Address>(&host)) return serialize_ipv4(ipv4->value);
  if (const auto* ipv6 = std::get_if<Ipv6Address>(&host)) {
    return "[" + serialize_ipv6(*ipv6) + "]";
  }
  if (const auto* domain = std::get_if<Domain>(&host)) return domain->value;
  if (const auto* opaque = std::get_if<OpaqueHost>(&host)) return opaque->value;
  return {};
}

}  // namespace fw::url
