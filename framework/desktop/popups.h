#pragma once

// Popups a page asks for (window.open, target=_blank). Each takes the user's activation, so one
// action opens one popup. Whether it becomes a window of its own, opens in the default
// browser, or nothing, depends on who asked. The engine's request names the asking document
// by its Referer, which no page can forge, only leave out ("noreferrer", a referrer policy);
// otherwise the backend holds the new web view hidden, its first navigation unanswered, and
// probes its first document: its opener, and its origin, which it inherits from the document
// that opened it. A popup whose requester nobody can name ("noreferrer") goes to the default
// browser only when it runs in the user's gesture, and never becomes a window; one whose
// requester does not hold the activation opens nothing. A window of its own is only for the
// application's own page, asking on its own user's action, for an address of its origin or a
// blank one it fills itself; a frame's popup follows the frame's origin: an address elsewhere
// goes to the default browser on the frame's own user's action, and nothing else happens.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "framework/desktop/launch_gate.h"
#include "framework/desktop/port.h"
#include "framework/url/url.h"

namespace fw::desktop {

// What the popup's first document says of itself (before it has navigated anywhere).
struct PopupProbe {
  enum class Opener {
    none,   // no opener: "noopener", or an opener that let go of it
    top,    // the application's top-level page
    frame,  // a frame inside it
  };
  Opener opener = Opener::none;
  std::string origin;  // of the popup's document (serialized; "null" when opaque)
};

// The probe's answer (bridge::kPopupProbeScript): a kind it does not know is no opener, a
// missing origin an opaque one.
PopupProbe parse_popup_probe(std::string_view answer);
// How long a popup waits, hidden, for its probe's answer before it is given up.
inline constexpr std::chrono::seconds kPopupProbePatience{5};

enum class PopupOutcome { window, elsewhere, nothing };

// The user's activation a popup took, and whose it was.
struct PopupClaim {
  std::optional<InputTarget> owner;
  // The engine says the request runs in a user's gesture, which it gives only to the document
  // that received the input (or one that document passed it to while handling it).
  bool in_gesture = false;
};

// The document that asked for a popup: the one its request's Referer names (an origin), else
// the opener its first document reports; nothing when neither names anyone. A document of the
// application's origin counts as its page.
std::optional<InputTarget> popup_requester(const std::optional<std::string>& referer_origin,
                                           const PopupProbe& probe, const url::Origin& home);

// The probe's answer where the engine names the document that asked instead: its place, and
// the popup's origin, which a blank popup takes from that document.
PopupProbe probe_of_named(const url::Url& target, const InputTarget& requester);

// What becomes of a popup for target (about:blank for a blank one) that requester asked for.
PopupOutcome popup_outcome(const url::Url& target, const url::Origin& home, const PopupProbe& probe,
                           const std::optional<InputTarget>& requester, const PopupClaim& claim);

struct PopupSize {
  int width = 0;
  int height = 0;
};

// The size of a new popup window: what the page asked for through window features, or a
// default.
PopupSize popup_size(std::optional<PopupSize> asked);

class Popups {
 public:
  // gate: the process's (launch_gate()), whose activations every window shares.
  Popups(std::string opener_label, LaunchGate& gate)
      : opener_label_(std::move(opener_label)), gate_(gate) {}

  // A page asks for a popup: it goes on only on a live activation, which it uses up. When the
  // request already names who asks and the activation is not theirs, it goes no further and
  // leaves the activation to its owner.
  std::optional<PopupClaim> claim(Clock::time_point now,
                                  const std::optional<InputTarget>& requester = std::nullopt);
  std::string next_label();

 private:
  std::string opener_label_;
  LaunchGate& gate_;
  unsigned opened_ = 0;
};

}  // namespace fw::desktop
