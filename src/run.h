#pragma once

#include "framework/app/context.h"
#include "framework/base/expected.h"

namespace tavlin {

using ContextFactory = fw::Expected<fw::Context> (*)();

// Builds the context on its own thread, builds the application with the shell's setup hook
// and runs it. The process ends in here: 0 once the main window has closed, 101 after a
// failure during start-up.
[[noreturn]] void run(ContextFactory make_context);

}  // namespace tavlin
