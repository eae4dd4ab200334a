#pragma once

// The languages a window's spell checker uses: the user's, in the order of their preference.

#include <string>
#include <string_view>
#include <vector>

namespace fw::desktop {

// From LANGUAGE (a colon-separated list of preferences, read first) and the locale's language
// (LC_ALL, else LC_MESSAGES, else LANG, as the caller finds it): "de_AT.UTF-8@euro" is de_AT.
// Each is followed by its base language (de_AT, de), each once; "C" and "POSIX" name none.
// Languages without a dictionary are for the spell checker to skip.
std::vector<std::string> spelling_languages(std::string_view language_list,
                                            std::string_view locale);

}  // namespace fw::desktop
