#pragma once

// What a window's controllers need from the backend that shows it: a clock and timers, a few
// calls on the web view, and the window's own widgets (questions, download notices). A backend
// implements this once per window; the controllers never see an engine or a toolkit. Every
// call happens on the event loop's thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fw::desktop {

using Clock = std::chrono::steady_clock;

// A timer that has not fired yet; dropping the handle cancels it.
class Timer {
 public:
  virtual ~Timer() = default;
};
using TimerHandle = std::unique_ptr<Timer>;

// A question in a native modal dialog over the window, with two buttons. The mnemonic
// underscores are the toolkit's ("_Leave").
struct Question {
  std::string title;  // of the dialog's window
  std::string text;   // the question itself
  std::string detail;
  std::string refuse;  // the default button ("_Stay", "_Block")
  std::string accept;  // ("_Leave", "_Allow")
};

// refuse and accept are the buttons; dismissed is the dialog closed without either.
enum class Reply { refuse, accept, dismissed };

using DownloadId = std::uint64_t;

enum class NoticeButton { cancel, open, show_in_folder };

// One download's notice below the page.
struct Notice {
  enum class Look { progress, done, failed };
  std::string text;
  Look look = Look::progress;
  // The share received when the size is known; a running download without one pulses.
  std::optional<double> fraction;
  std::vector<NoticeButton> buttons;
  bool closable = false;
};

class Port {
 public:
  virtual ~Port() = default;

  // --- Clock ---
  virtual Clock::time_point now() const = 0;
  virtual TimerHandle after(std::chrono::milliseconds delay, std::function<void()> fire) = 0;

  // --- The web view ---
  // The address of the document on show (empty before the first).
  virtual std::string current_address() const = 0;
  // A navigation, put to the navigation handler like any other.
  virtual void load(const std::string& address) = 0;
  virtual void reload() = 0;
  // Shows the framework's error page; its text is the recovery controller's error_page().
  virtual void show_error_page() = 0;
  // Asks the page whether it may close (beforeunload); it answers through the closing
  // controller's page_agreed(), or not at all.
  virtual void ask_page_to_close() = 0;
  // Hides the window and moves the page to a blank document, so that it gets its pagehide and
  // unload; the closing controller hears page_unloaded() when that is done.
  virtual void unload_page() = 0;
  virtual void cancel_download(DownloadId id) = 0;

  // --- The window ---
  virtual void destroy_window() = 0;
  // Shows the question; reply is called once, unless the window goes first.
  virtual void ask(const Question& question, std::function<void(Reply)> reply) = 0;
  // Brings an open question to the front.
  virtual void present_question() = 0;
  // Adds or updates the notice of a download; remove_notice takes it away.
  virtual void show_notice(DownloadId id, const Notice& notice) = 0;
  virtual void remove_notice(DownloadId id) = 0;
};

}  // namespace fw::desktop
