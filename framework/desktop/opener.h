#pragma once

// Opening an address outside the application (the default browser for web addresses). Every
// opener of the process goes through one launch gate (framework/desktop/launch_gate.h), so the
// bound on unasked-for launches holds on every platform.

#include <functional>
#include <string_view>

#include "framework/base/expected.h"
#include "framework/desktop/launch_gate.h"

namespace fw::desktop {

// The process's gate; backends tell it of the user's presses and keys and whose they were.
LaunchGate& launch_gate();

// Hands url to the user's default handler, if the gate admits it now for whoever asks on this
// thread (the application, unless a LaunchScope says otherwise).
Expected<void> open_with_default_handler(std::string_view url);
// The gate's half of that: whether a launch of url now, for whoever asks on this thread, goes
// ahead (an admitted one is recorded as launched).
bool admit_launch_now(std::string_view url);

// While it lives, launches on this thread are asked for by `who`: a backend that knows a
// navigation or popup came from a frame says so around the navigation handler's call.
class LaunchScope {
 public:
  explicit LaunchScope(Initiator who);
  LaunchScope(const LaunchScope&) = delete;
  LaunchScope& operator=(const LaunchScope&) = delete;
  ~LaunchScope();

 private:
  const Initiator* outer_;
  Initiator who_;
};

// While it lives, an admitted launch runs in a task handed to post instead of at once: an engine
// whose event handlers must not run the system's launch (it may run a message loop of its own)
// hands it to its loop. The launch's own failure is then no longer reported.
class DeferredLaunches {
 public:
  using Post = std::function<void(std::function<void()>)>;
  explicit DeferredLaunches(Post post);
  DeferredLaunches(const DeferredLaunches&) = delete;
  DeferredLaunches& operator=(const DeferredLaunches&) = delete;
  ~DeferredLaunches();

 private:
  DeferredLaunches* outer_;
  Post post_;

  friend Expected<void> open_with_default_handler(std::string_view url);
};

}  // namespace fw::desktop
