#include "framework/app/window_definition.h"

#include <algorithm>
#include <cctype>

namespace fw {
namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

Theme theme_from_text(std::string_view text) {
  return equals_ignoring_ascii_case(text, "dark") ? Theme::dark : Theme::light;
}

TitleBarStyle title_bar_style_from_text(std::string_view text) {
  if (equals_ignoring_ascii_case(text, "overlay")) return TitleBarStyle::overlay;
  if (equals_ignoring_ascii_case(text, "transparent")) return TitleBarStyle::transparent;
  return TitleBarStyle::visible;
}

}  // namespace fw
