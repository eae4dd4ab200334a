#include "framework/desktop/download_name.h"
#include "framework/text/ascii.h"
#include "framework/text/utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace fw::desktop {
namespace {

constexpr char32_t kReplacement = U'_';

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
  return text::equals_ignoring_ascii_case(text.substr(text.size() - suffix.size()), suffix);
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
  for (std::size_t at = 0; at < suggested.size();) {
    const text::Utf8Step step = text::decode_utf8_step(suggested, at);
    at += step.length;
    const std::optional<char32_t> c = step.code_point;
    if (!c || is_control(*c) || is_reserved(*c)) {
      text::append_utf8(name, kReplacement);
    } else if (!is_bidi_format(*c)) {
      text::append_utf8(name, *c);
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

}  // namespace fw::desktop
