/*
 * Maps theme text to a Theme: "dark" in any letter case is dark, and all other text, empty
 * included, is light.
 */
#include "framework/app/window_definition.h"
#include "framework/text/ascii.h"

#include <algorithm>
#include <cctype>

namespace fw {
namespace {

using text::equals_ignoring_ascii_case;

}  // namespace

Theme theme_from_text(std::string_view text) {
  return equals_ignoring_ascii_case(text, "dark") ? Theme::dark : Theme::light;
}

}  // namespace fw
