#pragma once

#include <string>
#include <string_view>

namespace fw::text {

// A JSON string literal of text (taken as UTF-8, passed through): quotes and backslashes
// escaped, control characters and "<", ">", "&" written as \u escapes, so that the literal is
// also a JavaScript string that cannot end the HTML script element it stands in.
std::string json_quote(std::string_view text);

}  // namespace fw::text
