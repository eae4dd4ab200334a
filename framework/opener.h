#pragma once

// Opens a URL with the user's default handler for it (the default browser for web addresses).

#include <string_view>

#include "framework/expected.h"

namespace fw {

Expected<void> open_with_default_handler(std::string_view url);

}  // namespace fw
