#pragma once

// Hands a URL to the user's default handler for it (the default browser for web addresses),
// without a shell or a command line. Nothing here holds a launch back: callers go through the
// desktop layer's gate (framework/desktop/opener.h).

#include <string_view>

#include "framework/base/expected.h"

namespace fw::os {

Expected<void> launch_default_handler(std::string_view url);

}  // namespace fw::os
