#include "framework/acl/glob.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace fw::acl {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes UTF-8, reading each byte of an ill-formed sequence as U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::size_t length = 0;
    char32_t c = 0;
    char32_t min = 0;
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, c = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, c = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, c = lead & 0x07, min = 0x10000;
    }
    bool ok = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; ok && k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      ok = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    ok = ok && c >= min && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    if (ok) {
      out.push_back(c);
      i += length;
    } else {
      out.push_back(kReplacement);
      ++i;
    }
  }
  return out;
}

}  // namespace

Expected<Glob> Glob::compile(std::string_view pattern) {
  const std::vector<char32_t> chars = decode_utf8(pattern);
  Glob glob;
  glob.source_ = std::string(pattern);
  const auto fail = [&](const char* what) {
    return make_error("invalid glob pattern \"" + std::string(pattern) + "\": " + what);
  };

  std::size_t i = 0;
  while (i < chars.size()) {
    const char32_t c = chars[i++];
    if (c == U'*') {
      // A run of stars matches what one star matches.
      if (glob.tokens_.empty() || glob.tokens_.back().kind != Kind::kAnyRun) {
        glob.tokens_.push_back(Token{.kind = Kind::kAnyRun});
      }
    } else if (c == U'?') {
      glob.tokens_.push_back(Token{.kind = Kind::kAnyOne});
    } else if (c == U'\\') {
      if (i == chars.size()) return fail("trailing escape");
      glob.tokens_.push_back(Token{.kind = Kind::kLiteral, .literal = chars[i++]});
    } else if (c == U'[') {
      Token token{.kind = Kind::kClass};
      if (i < chars.size() && (chars[i] == U'!' || chars[i] == U'^')) {
        token.negated = true;
        ++i;
      }
      // Reads one class member character, honouring "\"; false at the end of the pattern.
      const auto read_member = [&](char32_t& out) {
        if (i == chars.size()) return false;
        out = chars[i++];
        if (out != U'\\') return true;
        if (i == chars.size()) return false;
        out = chars[i++];
        return true;
      };
      bool closed = false;
      // A "]" first in the class is a member, not its end.
      bool first = true;
      while (i < chars.size()) {
        if (chars[i] == U']' && !first) {
          ++i;
          closed = true;
          break;
        }
        first = false;
        char32_t low = 0;
        if (!read_member(low)) break;
        char32_t high = low;
        // "-" first or last in the class is a member; between two members it makes a range.
        if (i + 1 < chars.size() && chars[i] == U'-' && chars[i + 1] != U']') {
          ++i;
          if (!read_member(high)) break;
          if (high < low) return fail("reversed range in class");
        }
        token.ranges.push_back(Range{low, high});
      }
      if (!closed) return fail("unterminated class");
      glob.tokens_.push_back(std::move(token));
    } else {
      glob.tokens_.push_back(Token{.kind = Kind::kLiteral, .literal = c});
    }
  }
  return glob;
}

bool Glob::matches_one(const Token& token, char32_t c) {
  switch (token.kind) {
    case Kind::kLiteral:
      return token.literal == c;
    case Kind::kAnyOne:
      return true;
    case Kind::kClass: {
      bool in = false;
      for (const Range& range : token.ranges) {
        if (c >= range.first && c <= range.last) {
          in = true;
          break;
        }
      }
      return in != token.negated;
    }
    case Kind::kAnyRun:
      break;
  }
  return false;
}

bool Glob::matches(std::string_view text) const {
  const std::vector<char32_t> chars = decode_utf8(text);
  // Every token but "*" consumes exactly one character, so on a mismatch it is enough to let
  // the most recent "*" swallow one more character and retry from just after it: an earlier
  // star could only produce alignments the later one already covers.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t t = 0;
  std::size_t p = 0;
  std::size_t star_p = kNone;
  std::size_t star_t = 0;
  while (t < chars.size()) {
    if (p < tokens_.size() && tokens_[p].kind == Kind::kAnyRun) {
      star_p = p++;
      star_t = t;
    } else if (p < tokens_.size() && matches_one(tokens_[p], chars[t])) {
      ++p;
      ++t;
    } else if (star_p != kNone) {
      p = star_p + 1;
      t = ++star_t;
    } else {
      return false;
    }
  }
  while (p < tokens_.size() && tokens_[p].kind == Kind::kAnyRun)
    ++p;
  return p == tokens_.size();
}

}  // namespace fw::acl
