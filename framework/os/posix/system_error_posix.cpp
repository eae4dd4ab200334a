#include <cstring>
#include <string>

#include "framework/os/system_error.h"

namespace fw {

namespace {

// strerror_r comes in a GNU flavour (returns the text) and an XSI one (fills the buffer).
[[maybe_unused]] const char* error_text(const char* gnu_result, const char* /*buffer*/) {
  return gnu_result;
}
[[maybe_unused]] const char* error_text(int /*xsi_result*/, const char* buffer) {
  return buffer;
}

}  // namespace

Error system_error(int code) {
  char buffer[256] = {};
  std::string text = error_text(strerror_r(code, buffer, sizeof buffer), buffer);
  return make_error(text + " (os error " + std::to_string(code) + ")");
}

}  // namespace fw
