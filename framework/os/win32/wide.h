#pragma once

// UTF-8, the framework's text, to and from UTF-16, the text of Windows' interfaces. Invalid
// sequences become U+FFFD, as the system's converters make them.

#include <string>
#include <string_view>

namespace fw::os {

std::wstring to_wide(std::string_view text);
std::string to_utf8(std::wstring_view text);

}  // namespace fw::os
