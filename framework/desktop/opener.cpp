#include "framework/desktop/opener.h"

#include "framework/os/default_handler.h"

namespace fw {

LaunchGate& launch_gate() {
  static LaunchGate gate;
  return gate;
}

Expected<void> open_with_default_handler(std::string_view url) {
  if (!launch_gate().admit_launch(url, LaunchGate::Clock::now())) {
    return make_error("held back: no user action asked for it");
  }
  return os::launch_default_handler(url);
}

}  // namespace fw
