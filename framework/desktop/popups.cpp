#include "framework/desktop/popups.h"

#include "framework/desktop/opener.h"

namespace fw::desktop {

PopupOutcome popup_outcome(const url::Url& target, const url::Origin& home, const PopupProbe& probe,
                           const PopupClaim& claim) {
  using Opener = PopupProbe::Opener;
  const bool app_asked_on_its_action =
      claim.owner && claim.owner->top && probe.opener != Opener::frame;
  const bool blank = target.scheme == "about" && target.serialize_path() == "blank";
  const url::Origin origin = target.origin();
  const bool own_origin = !origin.is_opaque() && origin == home;
  if (blank || own_origin) {
    // With no opener to tell who asked, only a page of the application's own origin: an empty
    // window nobody can fill is of no use.
    if (probe.opener == Opener::none && blank) return PopupOutcome::nothing;
    return app_asked_on_its_action ? PopupOutcome::window : PopupOutcome::nothing;
  }
  if (target.scheme != "http" && target.scheme != "https") return PopupOutcome::nothing;
  if (app_asked_on_its_action) return PopupOutcome::elsewhere;
  // A frame's popup, on its own user's action.
  if (!claim.owner || claim.owner->top) return PopupOutcome::nothing;
  if (probe.opener == Opener::none || claim.owner->origin == probe.origin) {
    return PopupOutcome::elsewhere;
  }
  return PopupOutcome::nothing;
}

PopupSize popup_size(std::optional<PopupSize> asked) {
  if (asked && asked->width > 0 && asked->height > 0) return *asked;
  return {800, 600};
}

std::optional<PopupClaim> Popups::claim(Clock::time_point now) {
  LaunchGate& gate = launch_gate();
  const std::optional<Activation> activation = gate.activation(now);
  if (!activation || !gate.consume_activation(now)) return std::nullopt;
  return PopupClaim{activation->owner};
}

std::string Popups::next_label() {
  return opener_label_ + "/popup-" + std::to_string(++opened_);
}

}  // namespace fw::desktop
