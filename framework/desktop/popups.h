#pragma once

// Popups a page asks for (window.open, target=_blank). Each takes the user's activation, so one
// action opens one popup. Whether it becomes a window of its own, opens in the default
// browser, or nothing, depends on who asked, which the engine does not say at once: the
// backend holds the new web view hidden and probes its first document (its opener, and its
// origin, which a blank popup inherits from the document that opened it). A window of its own
// is only for the application's own page, asking on its own user's action, for an address of
// its origin or a blank one it fills itself; a frame's popup follows the frame's origin: an
// address elsewhere goes to the default browser on the frame's own user's action, and nothing
// else happens.

#include <optional>
#include <string>

#include "framework/desktop/launch_gate.h"
#include "framework/desktop/port.h"
#include "framework/url/url.h"

namespace fw::desktop {

// What the popup's first document says of itself.
struct PopupProbe {
  enum class Opener {
    none,   // no opener: "noopener", or an opener that let go of it
    top,    // the application's top-level page
    frame,  // a frame inside it
  };
  Opener opener = Opener::none;
  std::string origin;  // of the popup's document (serialized; "null" when opaque)
};

enum class PopupOutcome { window, elsewhere, nothing };

// The user's activation a popup took, and whose it was.
struct PopupClaim {
  std::optional<InputTarget> owner;
};

// What becomes of a popup for target (about:blank for a blank one).
PopupOutcome popup_outcome(const url::Url& target, const url::Origin& home, const PopupProbe& probe,
                           const PopupClaim& claim);

struct PopupSize {
  int width = 0;
  int height = 0;
};

// The size of a new popup window: what the page asked for through window features, or a
// default.
PopupSize popup_size(std::optional<PopupSize> asked);

class Popups {
 public:
  explicit Popups(std::string opener_label) : opener_label_(std::move(opener_label)) {}

  // A page asks for a popup: it goes on only on a live activation, which it uses up.
  std::optional<PopupClaim> claim(Clock::time_point now);
  std::string next_label();

 private:
  std::string opener_label_;
  unsigned opened_ = 0;
};

}  // namespace fw::desktop
