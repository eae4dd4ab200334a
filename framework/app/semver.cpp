/*
 * Parses, prints and orders semantic versions. parse cuts the text into core, pre-release and
 * build, then checks each piece with the helpers below, so a Version it returns holds only
 * well-formed identifiers. compare_precedence relies on that form when it compares numbers as
 * text, without converting them.
 */
#include "framework/app/semver.h"
#include "framework/text/ascii.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <tuple>

namespace fw::semver {
namespace {

bool is_digit(char c) {
  return text::is_ascii_digit(static_cast<unsigned char>(c));
}

bool is_identifier_char(char c) {
  return text::is_ascii_alphanumeric(static_cast<unsigned char>(c)) || c == '-';
}

// True for empty text too; both parsing helpers reject that before they ask.
bool is_numeric(std::string_view s) {
  return std::all_of(s.begin(), s.end(), is_digit);
}

// <numeric identifier>: "0", or digits without a leading zero, within 64 bits.
std::optional<std::uint64_t> parse_numeric(std::string_view s) {
  if (s.empty() || !is_numeric(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Digits alone do not ensure a fit: 18446744073709551616 is one past the 64-bit range, and
  // from_chars reports it as an error.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Splits dot-separated identifiers; each must be non-empty and of [0-9A-Za-z-].
std::optional<std::vector<std::string>> parse_identifiers(std::string_view s, bool pre_release) {
  std::vector<std::string> out;
  while (true) {
    const auto dot = s.find('.');
    const std::string_view id = s.substr(0, dot);
    if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) return std::nullopt;
    // Numeric pre-release identifiers must not have leading zeros.
    if (pre_release && is_numeric(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    // After a trailing dot nothing is left, and the next round rejects the empty identifier, so
    // "rc." fails.
    s.remove_prefix(dot + 1);
  }
}

}  // namespace

std::string Version::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // An empty list writes no separator either, so a plain 1.2.3 prints without a stray "-" or "+".
  const auto append = [&out](char separator, const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    out += separator;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (i > 0) out += '.';
      out += ids[i];
    }
  };
  append('-', pre_release);
  append('+', build);
  return out;
}

Expected<Version> parse(std::string_view text) {
  const auto fail = [text] {
    return make_error("\"" + std::string(text) + "\" is not a semantic version");
  };
  std::string_view core = text;
  std::string_view pre;
  std::string_view build;
  // The flags tell an absent part from an empty one: "1.0.0-" must still reach parse_identifiers,
  // which rejects the empty text.
  bool has_pre = false;
  bool has_build = false;
  // The build is cut off before the hyphen is looked for, as it may hold hyphens itself: 1.0.0+a-b
  // has the build "a-b" and no pre-release.
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  // The first hyphen ends the core; later ones belong to the pre-release, so 1.0.0-x-y gives
  // "x-y".
  if (const auto minus = core.find('-'); minus != std::string_view::npos) {
    pre = core.substr(minus + 1);
    core = core.substr(0, minus);
    has_pre = true;
  }

  Version v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto dot = core.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return fail();
    const auto number = parse_numeric(core.substr(0, dot));
    if (!number) return fail();
    *parts[i] = *number;
    core = i < 2 ? core.substr(dot + 1) : std::string_view();
  }
  if (has_pre) {
    auto ids = parse_identifiers(pre, true);
    if (!ids) return fail();
    v.pre_release = std::move(*ids);
  }
  if (has_build) {
    auto ids = parse_identifiers(build, false);
    if (!ids) return fail();
    v.build = std::move(*ids);
  }
  return v;
}

// Numeric identifiers must have the form parse accepts: in a Version filled by hand, "007" would
// rank above "8" for its length.
std::weak_ordering compare_precedence(const Version& a, const Version& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
      std::is_neq(c)) {
    return c;
  }
  // A version with a pre-release has lower precedence than the same version without one.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    // false orders before true, so 1.0.0-rc against 1.0.0 is less, and two versions without a
    // pre-release are equivalent.
    return a.pre_release.empty() <=> b.pre_release.empty();
  }
  const std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& x = a.pre_release[i];
    const std::string& y = b.pre_release[i];
    const bool x_numeric = is_numeric(x);
    const bool y_numeric = is_numeric(y);
    // For alpha.2 against alpha.10 the sizes 1 and 2 decide, giving less; plain text order would
    // put "10" first.
    if (x_numeric && y_numeric) {
      // No leading zeros, so the longer number is the larger one.
      if (auto c = std::make_pair(x.size(), std::string_view(x)) <=>
                   std::make_pair(y.size(), std::string_view(y));
          std::is_neq(c)) {
        return c;
      }
    } else if (x_numeric != y_numeric) {
      // Numeric identifiers have lower precedence than alphanumeric ones.
      return x_numeric ? std::weak_ordering::less : std::weak_ordering::greater;
    } else if (auto c = x <=> y; std::is_neq(c)) {
      return c;
    }
  }
  // The shared identifiers are all equal here, so the longer list ranks higher: alpha comes before
  // alpha.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace fw::semver
