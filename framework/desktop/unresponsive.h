#pragma once

// A page that stops answering is not a page that crashed. Engines report a busy page (a long
// script, a synchronous request, a loaded system) again and again while it stays busy: the
// window waits, and only once the page has been busy for a while asks the user, as browsers
// do, whether to wait longer or reload. Waiting starts the count again; the reports ending
// (the page answers again) ends it.

#include <memory>
#include <optional>
#include <string>

#include "framework/desktop/port.h"

namespace fw::desktop {

class Unresponsive {
 public:
  // How long a page stays busy before the user is asked.
  static constexpr std::chrono::seconds kAskAfter{15};
  // Reports this far apart belong to two spells: the page answered in between.
  static constexpr std::chrono::seconds kQuiet{15};

  Unresponsive(Port& port, std::string product_name);

  // The engine says the page does not answer.
  void reported();
  // A new document replaced the busy one (a reload, a navigation, a new content process).
  void page_replaced();

 private:
  Port& port_;
  std::string product_name_;
  std::optional<Clock::time_point> since_;
  std::optional<Clock::time_point> last_;
  bool asking_ = false;
  // Dropped with the controller: a reply after that finds nobody.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace fw::desktop
