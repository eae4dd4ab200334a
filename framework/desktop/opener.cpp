/*
 * Passes an address to the system's handler once the shared gate admits it. LaunchScope and
 * DeferredLaunches set per-thread pointers that tell the opener who asks and where the launch
 * runs; each restores the outer one when destroyed, so they must nest.
 */
#include "framework/desktop/opener.h"

#include <string>
#include <utility>

#include "framework/os/default_handler.h"

namespace fw::desktop {
namespace {

thread_local const Initiator* current_initiator = nullptr;
thread_local DeferredLaunches* deferred_launches = nullptr;

}  // namespace

LaunchGate& launch_gate() {
  static LaunchGate gate;
  return gate;
}

LaunchScope::LaunchScope(Initiator who) : outer_(current_initiator), who_(std::move(who)) {
  current_initiator = &who_;
}

LaunchScope::~LaunchScope() {
  current_initiator = outer_;
}

bool admit_launch_now(std::string_view url) {
  const Initiator who = current_initiator != nullptr ? *current_initiator : Initiator{};
  return launch_gate().admit_launch(url, LaunchGate::Clock::now(), who);
}

DeferredLaunches::DeferredLaunches(Post post) : outer_(deferred_launches), post_(std::move(post)) {
  deferred_launches = this;
}

DeferredLaunches::~DeferredLaunches() {
  deferred_launches = outer_;
}

Expected<void> open_with_default_handler(std::string_view url) {
  if (!admit_launch_now(url)) return make_error("held back: no user action asked for it");
  if (deferred_launches == nullptr) return os::launch_default_handler(url);
  // The task holds its own copy, as url may be gone when it runs; success here means only that the
  // launch was posted.
  deferred_launches->post_(
      [address = std::string(url)] { static_cast<void>(os::launch_default_handler(address)); });
  return {};
}

}  // namespace fw::desktop
