#pragma once

// What a page may open outside the application (in the default browser) and in new windows.
// A page may open what follows a user's press or key, for a few seconds afterwards, as
// browsers allow (transient activation): one action opens one thing. An activation belongs to
// the document that received the input — the application's own page, or a frame of another
// origin inside it — and only its owner may ride on it: a frame never opens anything on the
// strength of a click on the application. What no action started is held to a small budget
// for the application, and is refused to frames, and an address opened a moment ago is not
// opened again, so that a page assigning a foreign location on a timer, foreign content, or a
// sign-in redirect loop cannot flood the desktop with browser windows. Nothing here needs a
// display.

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace fw::desktop {

// The document that received a user's input, as the page's own frames report it.
struct InputTarget {
  bool top = false;    // the top-level document (always of the application's origin)
  std::string origin;  // serialized ("https://pay.example")
  bool operator==(const InputTarget&) const = default;
};

// A live activation; its owner is unknown until a document reports the input, and an
// activation nobody claims belongs to nobody.
struct Activation {
  std::optional<InputTarget> owner;
  bool owned_by_top() const { return owner && owner->top; }
  bool owned_by_frame_of(std::string_view origin) const {
    return owner && !owner->top && owner->origin == origin;
  }
};

// Who asks for a launch.
struct Initiator {
  enum class Kind {
    application,  // the application's page (the default)
    frame,        // a frame of origin `origin` inside it
    user_action,  // a caller that has already used up the activation this launch rides on
  };
  Kind kind = Kind::application;
  std::string origin;
};

class LaunchGate {
 public:
  using Clock = std::chrono::steady_clock;

  // As long as browsers keep a user activation.
  static constexpr std::chrono::seconds kActivationLifetime{5};
  // The same address again within this time is a repeat, unless a new action asks for it.
  static constexpr std::chrono::seconds kRepeatWindow{10};
  // Opens that no action started, per rolling minute: a sign-in needs one or two.
  static constexpr int kUnpromptedPerMinute = 4;

  // A press or a key in the application's window, whoever it went to.
  void note_activation(Clock::time_point now);
  // A key pressed in it: as in browsers, a modifier alone or Escape activates nothing.
  void note_key(bool modifier_only, bool escape, Clock::time_point now);
  // The document that received it.
  void attribute_activation(const InputTarget& target, Clock::time_point now);
  // The engine says a request of frame's runs in a user's gesture while the activation is
  // another document's: the engine passed the gesture on to it, as it does only with a message
  // the activated document posted to it while handling the input, so the activation is the
  // frame's from now on. A message alone moves nothing: a document posts to itself, and
  // routine messages arrive during an activation they were not sent in.
  void note_gesture(const InputTarget& frame, Clock::time_point now);

  std::optional<Activation> activation(Clock::time_point now) const;
  bool has_activation(Clock::time_point now) const { return activation(now).has_value(); }
  // Uses up the current activation: true if there was one.
  bool consume_activation(Clock::time_point now);

  // Whether opening url now goes ahead for who asks; an admitted open is recorded and uses up
  // the activation it rode on.
  bool admit_launch(std::string_view url, Clock::time_point now, const Initiator& who = {});

 private:
  struct Launch {
    std::string url;
    Clock::time_point when;
  };
  bool live_locked(Clock::time_point now) const;

  mutable std::mutex mutex_;
  std::optional<Clock::time_point> activation_;
  std::optional<InputTarget> owner_;
  std::optional<Launch> last_launch_;
  std::deque<Clock::time_point> unprompted_;
};

}  // namespace fw::desktop
