#pragma once

// The operating system's own words for one of its error numbers.

#include "framework/base/expected.h"

namespace fw {

// The system's text for an error number of its calls (errno on POSIX; GetLastError or
// WSAGetLastError on Windows) with the number: "Address already in use (os error 98)".
Error system_error(int code);

}  // namespace fw
