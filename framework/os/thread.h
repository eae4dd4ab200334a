#pragma once

// Operating-system threads with a chosen stack size.

#include <cstddef>
#include <functional>
#include <string>

#include "framework/base/expected.h"

namespace fw {

// Runs body on a new thread with the given stack size and name (which a system may shorten),
// and waits for it. Fails with the system's error text when the thread cannot be created.
Expected<void> run_on_thread(std::size_t stack_size, const std::string& name,
                             std::function<void()> body);

}  // namespace fw
