#include "src/navigation_policy.h"

#include <utility>

namespace tavlin {

bool allows_navigation(const fw::url::Url& hosted, const fw::url::Url& target, const Opener& open) {
  // 1. Same origin. Opaque origins never compare equal, so they never pass here.
  const fw::url::Origin target_origin = target.origin();
  if (!target_origin.is_opaque() && target_origin == hosted.origin()) return true;

  // 2. The blank documents pages make for themselves; any query, even an empty one, fails.
  if (target.scheme == "about" && !target.query) {
    const std::string path = target.serialize_path();
    if (path == "blank" || path == "srcdoc") return true;
  }

  // 3. Web addresses elsewhere belong in the default browser.
  if (target.scheme == "http" || target.scheme == "https") {
    (void)open(target.href());
    return false;
  }

  // 4. Everything else stays out, and nothing is opened.
  return false;
}

fw::NavigationHandler navigation_policy(fw::url::Url hosted, Opener open) {
  return [hosted = std::move(hosted), open = std::move(open)](const fw::url::Url& target) {
    return allows_navigation(hosted, target, open);
  };
}

}  // namespace tavlin
