#include "framework/desktop/download_name.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace fw {
namespace {

constexpr char32_t kReplacement = U'_';

struct Decoded {
  char32_t code_point;
  std::size_t length;  // bytes taken; 1 for an invalid sequence
  bool valid;
};

// One UTF-8 sequence at the start of text (strict: no overlongs, surrogates or values past
// U+10FFFF).
Decoded decode_one(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return {0, 1, false};
  }
  if (text.size() < length) return {0, 1, false};
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80) return {0, 1, false};
    value = (value << 6) | (byte & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return {0, 1, false};
  }
  return {value, length, true};
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Characters that reorder how a name is shown ("cod\u202Egnp.exe" reads as "codexe.png").
bool is_bidi_format(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

bool is_reserved(char32_t c) {
  constexpr std::string_view kReserved = R"(<>:"|?*)";
  return c < 0x80 && kReserved.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_trimmed(char c) {
  return c == '.' || c == ' ';
}

bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<long>(suffix.size()),
                    [](char a, char b) {
                      const auto lower = [](char c) {
                        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
                      };
                      return lower(a) == lower(b);
                    });
}

// Cuts text to at most max bytes without splitting a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  return text.substr(0, end);
}

// Where the extension starts (its dot), or npos for a name without one. A leading dot is part
// of the stem.
std::size_t extension_start(std::string_view name) {
  for (std::string_view archive : {".tar.gz", ".tar.bz2", ".tar.xz", ".tar.zst"}) {
    if (name.size() > archive.size() && ends_with_ignoring_ascii_case(name, archive)) {
      return name.size() - archive.size();
    }
  }
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view::npos : dot;
}

std::string shorten(std::string_view name) {
  if (name.size() <= kMaxDownloadNameBytes) return std::string(name);
  const std::size_t dot = extension_start(name);
  std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot);
  if (extension.size() > kMaxDownloadNameBytes / 2) extension = "";
  std::string out(utf8_prefix(name, kMaxDownloadNameBytes - extension.size()));
  out += extension;
  return out;
}

}  // namespace

std::string plain_file_name(std::string_view suggested) {
  const std::size_t separator = suggested.find_last_of("/\\");
  if (separator != std::string_view::npos) suggested.remove_prefix(separator + 1);

  std::string name;
  while (!suggested.empty()) {
    const Decoded d = decode_one(suggested);
    suggested.remove_prefix(d.length);
    if (!d.valid || is_control(d.code_point) || is_reserved(d.code_point)) {
      append_utf8(name, kReplacement);
    } else if (!is_bidi_format(d.code_point)) {
      append_utf8(name, d.code_point);
    }
  }
  // Leading dots would hide the file (or make it "." or ".."); trailing dots and spaces are
  // dropped by Windows and confuse extension checks.
  const auto first = std::find_if_not(name.begin(), name.end(), is_trimmed);
  name.erase(name.begin(), first);
  while (!name.empty() && is_trimmed(name.back()))
    name.pop_back();
  if (name.empty()) name = "download";

  name = shorten(name);
  if (ends_with_ignoring_ascii_case(name, ".desktop")) name += ".txt";
  return name;
}

std::string numbered_variant(std::string_view name, unsigned number) {
  if (number == 0) return std::string(name);
  const std::size_t dot = extension_start(name);
  const std::string_view stem = name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  return std::string(stem) + " (" + std::to_string(number) + ")" + std::string(extension);
}

}  // namespace fw
