#pragma once

// Bytes from the operating system's cryptographically secure random generator.

#include <cstddef>
#include <span>
#include <string>

#include "framework/base/expected.h"

namespace fw {

// Fills every byte, or fails with the system's reason.
Expected<void> fill_secure_random(std::span<unsigned char> bytes);

// That many secure random bytes as lower-case hexadecimal digits (two a byte).
Expected<std::string> secure_random_hex(std::size_t bytes);

}  // namespace fw
