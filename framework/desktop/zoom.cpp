#include "framework/desktop/zoom.h"

#include <array>
#include <cmath>

namespace fw::desktop {
namespace {

constexpr std::array kLevels{0.25, 0.33, 0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                             1.25, 1.5,  1.75, 2.0,  2.5,  3.0, 4.0, 5.0};
// Levels within this of one another are the same (a float kept as text, an engine's rounding).
constexpr double kSame = 0.005;

}  // namespace

double zoom_in(double level) {
  for (const double step : kLevels) {
    if (step > level + kSame) return step;
  }
  return kLevels.back();
}

double zoom_out(double level) {
  for (auto it = kLevels.rbegin(); it != kLevels.rend(); ++it) {
    if (*it < level - kSame) return *it;
  }
  return kLevels.front();
}

double valid_zoom(double level) {
  if (!std::isfinite(level) || level < kLevels.front() - kSame || level > kLevels.back() + kSame)
    return kDefaultZoom;
  return level;
}

double zoom_by_steps(double level, int steps) {
  for (; steps > 0; --steps)
    level = zoom_in(level);
  for (; steps < 0; ++steps)
    level = zoom_out(level);
  return level;
}

std::string zoom_notice_text(double level) {
  return "Zoom " + std::to_string(static_cast<int>(std::lround(level * 100))) + " %";
}

int wheel_zoom_steps(double& pending, double delta_up) {
  if (!std::isfinite(delta_up)) return 0;
  // Turning the other way starts afresh, as the user changed their mind.
  if ((pending > 0 && delta_up < 0) || (pending < 0 && delta_up > 0)) pending = 0;
  pending += delta_up;
  const double whole = std::trunc(pending);
  pending -= whole;
  return static_cast<int>(whole);
}

}  // namespace fw::desktop
