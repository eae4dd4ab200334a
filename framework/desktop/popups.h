#pragma once

// Popups a page opens (window.open, target=_blank): only on a user's action, as browsers allow
// (transient activation), one popup per action; the address goes to the navigation handler
// first, so an address it refuses (for the shell: another site, which it opens in the default
// browser) never becomes a window. What it admits opens in a window of its own beside the
// page, which stays as it was; a popup closes with its opener's window.

#include <optional>
#include <string>

#include "framework/app/app.h"
#include "framework/desktop/port.h"

namespace fw::desktop {

struct PopupRequest {
  std::string target;         // the popup's address; empty for a blank one
  bool user_gesture = false;  // the engine says a user's action is running it
};

struct PopupSize {
  int width = 0;
  int height = 0;
};

// The size of a new popup: what the page asked for through window features, or a default.
PopupSize popup_size(std::optional<PopupSize> asked);

class Popups {
 public:
  explicit Popups(std::string opener_label) : opener_label_(std::move(opener_label)) {}

  // true when the request becomes a popup window, whose label is next_label().
  bool admit(const PopupRequest& request, const NavigationHandler& handler, Clock::time_point now);
  std::string next_label();

 private:
  std::string opener_label_;
  unsigned opened_ = 0;
};

}  // namespace fw::desktop
