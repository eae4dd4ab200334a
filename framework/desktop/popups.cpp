#include "framework/desktop/popups.h"

#include "framework/desktop/opener.h"

namespace fw::desktop {

PopupSize popup_size(std::optional<PopupSize> asked) {
  if (asked && asked->width > 0 && asked->height > 0) return *asked;
  return {800, 600};
}

bool Popups::admit(const PopupRequest& request, const NavigationHandler& handler,
                   Clock::time_point now) {
  LaunchGate& gate = launch_gate();
  if (!request.user_gesture && !gate.has_activation(now)) return false;
  const auto target = url::parse(request.target.empty() ? "about:blank" : request.target);
  if (!target) return false;
  if (handler && !handler(*target)) return false;
  static_cast<void>(gate.consume_activation(now));
  return true;
}

std::string Popups::next_label() {
  return opener_label_ + "/popup-" + std::to_string(++opened_);
}

}  // namespace fw::desktop
