#pragma once

// Opening an address outside the application (the default browser for web addresses). Every
// opener of the process goes through one launch gate (framework/desktop/launch_gate.h), so the
// bound on unasked-for launches holds on every platform.

#include <string_view>

#include "framework/base/expected.h"
#include "framework/desktop/launch_gate.h"

namespace fw {

// The process's gate; backends tell it of the user's presses and keys.
LaunchGate& launch_gate();

// Hands url to the user's default handler, if the gate admits it now.
Expected<void> open_with_default_handler(std::string_view url);

}  // namespace fw
