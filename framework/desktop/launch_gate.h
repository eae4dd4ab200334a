#pragma once

// What a page may open outside the application (in the default browser) and in new windows.
// A page may open what follows a user's press or key, for a few seconds afterwards, as
// browsers allow (transient activation): one action opens one thing. What no action started
// is held to a small budget, and an address opened a moment ago is not opened again, so that a
// page assigning a foreign location on a timer, foreign content, or a sign-in redirect loop
// cannot flood the desktop with browser windows. Nothing here needs a display.

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace fw {

class LaunchGate {
 public:
  using Clock = std::chrono::steady_clock;

  // As long as browsers keep a user activation.
  static constexpr std::chrono::seconds kActivationLifetime{5};
  // The same address again within this time is a repeat, unless a new action asks for it.
  static constexpr std::chrono::seconds kRepeatWindow{10};
  // Opens that no action started, per rolling minute: a sign-in needs one or two.
  static constexpr int kUnpromptedPerMinute = 4;

  // A press or a key in the application's window.
  void note_activation(Clock::time_point now);
  bool has_activation(Clock::time_point now) const;
  // Uses up the current activation: true if there was one.
  bool consume_activation(Clock::time_point now);

  // Whether opening url now goes ahead; an admitted open is recorded and uses up the
  // activation it rode on.
  bool admit_launch(std::string_view url, Clock::time_point now);

 private:
  struct Launch {
    std::string url;
    Clock::time_point when;
  };
  bool has_activation_locked(Clock::time_point now) const;

  mutable std::mutex mutex_;
  std::optional<Clock::time_point> activation_;
  std::optional<Launch> last_launch_;
  std::deque<Clock::time_point> unprompted_;
};

}  // namespace fw
