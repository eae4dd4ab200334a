#pragma once

// Bytes from the operating system's cryptographically secure random generator.

#include <span>

#include "framework/base/expected.h"

namespace fw {

// Fills every byte, or fails with the system's reason.
Expected<void> fill_secure_random(std::span<unsigned char> bytes);

}  // namespace fw
