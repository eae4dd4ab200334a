#include "framework/desktop/popups.h"

#include "framework/desktop/opener.h"

namespace fw::desktop {

std::optional<InputTarget> popup_requester(const std::optional<std::string>& referer_origin,
                                           const PopupProbe& probe, const url::Origin& home) {
  const std::string app = home.is_opaque() ? std::string() : home.serialize();
  if (referer_origin && *referer_origin != "null") {
    return InputTarget{!app.empty() && *referer_origin == app, *referer_origin};
  }
  switch (probe.opener) {
    case PopupProbe::Opener::top:
      // Every top-level document of the application's is of its origin.
      if (app.empty() || probe.origin != app) return std::nullopt;
      return InputTarget{true, app};
    case PopupProbe::Opener::frame:
      if (probe.origin == "null" || probe.origin.empty()) return std::nullopt;
      return InputTarget{false, probe.origin};
    case PopupProbe::Opener::none:
      break;
  }
  return std::nullopt;
}

namespace {
bool is_blank(const url::Url& target) {
  return target.scheme == "about" && target.serialize_path() == "blank";
}
}  // namespace

PopupProbe probe_of_named(const url::Url& target, const InputTarget& requester) {
  return {.opener = requester.top ? PopupProbe::Opener::top : PopupProbe::Opener::frame,
          .origin = is_blank(target) ? requester.origin : target.origin().serialize()};
}

PopupOutcome popup_outcome(const url::Url& target, const url::Origin& home, const PopupProbe& probe,
                           const std::optional<InputTarget>& requester, const PopupClaim& claim) {
  const bool blank = is_blank(target);
  const url::Origin origin = target.origin();
  const bool own_origin = !origin.is_opaque() && origin == home;
  const bool web = target.scheme == "http" || target.scheme == "https";
  if (!requester) {
    // Nobody named ("noreferrer", as the application's external links often say): in the
    // gesture it is the gesture's owner, who may open another site elsewhere; a window, which
    // a frame could fill or point at the application's origin, needs a name.
    const bool elsewhere = claim.owner && claim.in_gesture && web && !own_origin;
    return elsewhere ? PopupOutcome::elsewhere : PopupOutcome::nothing;
  }
  // Only the one who asked rides on the activation, and only on their own.
  if (!claim.owner || *claim.owner != *requester) return PopupOutcome::nothing;
  if (blank || own_origin) {
    // An empty window without its opener is one nobody can fill: of no use.
    if (blank && probe.opener == PopupProbe::Opener::none) return PopupOutcome::nothing;
    return requester->top ? PopupOutcome::window : PopupOutcome::nothing;
  }
  return web ? PopupOutcome::elsewhere : PopupOutcome::nothing;
}

PopupProbe parse_popup_probe(std::string_view answer) {
  PopupProbe probe;
  const std::size_t line = answer.find('\n');
  const std::string_view kind = answer.substr(0, line);
  probe.opener = kind == "top"     ? PopupProbe::Opener::top
                 : kind == "frame" ? PopupProbe::Opener::frame
                                   : PopupProbe::Opener::none;
  probe.origin = line == std::string_view::npos ? "null" : std::string(answer.substr(line + 1));
  return probe;
}

PopupSize popup_size(std::optional<PopupSize> asked) {
  if (asked && asked->width > 0 && asked->height > 0) return *asked;
  return {800, 600};
}

std::optional<PopupClaim> Popups::claim(Clock::time_point now,
                                        const std::optional<InputTarget>& requester) {
  const std::optional<Activation> activation = gate_.activation(now);
  if (!activation) return std::nullopt;
  if (requester && activation->owner != requester) return std::nullopt;
  if (!gate_.consume_activation(now)) return std::nullopt;
  return PopupClaim{activation->owner};
}

std::string Popups::next_label() {
  return opener_label_ + "/popup-" + std::to_string(++opened_);
}

}  // namespace fw::desktop
