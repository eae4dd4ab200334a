#pragma once

// Closing a window. A close request goes to the page first (beforeunload): a page without a
// handler answers at once and the window closes; one with a handler may ask the user, in a
// native dialog, to stay. Running downloads are asked about before they are cut off. Once the
// page has agreed it still gets its pagehide and unload (a beacon saving a draft gets out)
// before the window goes. A page that does not answer in time (a hung or dead content
// process) cannot keep the window open.

#include <functional>
#include <optional>

#include "framework/desktop/downloads.h"
#include "framework/desktop/port.h"

namespace fw::desktop {

// What the page's beforeunload question is about.
enum class Leaving { close, reload, navigate };

class Closing {
 public:
  // How long the page has to answer a close request before it counts as unresponsive.
  static constexpr std::chrono::seconds kPageAnswer{5};
  // How long the page's unload handlers get once it has agreed to close.
  static constexpr std::chrono::milliseconds kUnload{2000};
  // A beforeunload question this soon after a reload key is about that reload.
  static constexpr std::chrono::seconds kReloadAsks{2};

  Closing(Port& port, Downloads& downloads);

  // The window manager (or the user) asks to close: true lets the window close now, false
  // keeps it while the request is under way.
  bool close_requested();
  // The page agreed to close (no beforeunload handler, or the user chose to leave).
  void page_agreed();
  // The page's beforeunload asks whether to leave; answer(true) leaves.
  void before_unload(std::function<void(bool leave)> answer);
  // The user asked for a reload (a key or a menu entry).
  void reload_requested();
  // The content process ended: it can no longer answer.
  void process_gone();
  // The blank document the page moved to has loaded.
  void page_unloaded();

 private:
  enum class Stage { idle, waiting_for_page, asking_user, unloading, closing };

  void agreed(bool page_answered);
  void finish();
  void destroy();

  Port& port_;
  Downloads& downloads_;
  Stage stage_ = Stage::idle;
  bool page_answered_ = false;
  bool question_open_ = false;
  TimerHandle timer_;
  std::optional<Clock::time_point> reload_asked_;
};

// The question beforeunload puts, by what is about to happen.
Question leave_question(Leaving leaving);

}  // namespace fw::desktop
