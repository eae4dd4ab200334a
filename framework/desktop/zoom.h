#pragma once

// Page zoom as desktop browsers step it: Ctrl+plus and Ctrl+minus (and Ctrl+wheel) go from one
// level of the table to the next, Ctrl+0 back to 100 %.

#include <string>

namespace fw::desktop {

inline constexpr double kDefaultZoom = 1.0;

// The next level of the table above level (or below it); the last one at either end. A level
// between two of the table's (kept from elsewhere) steps to the nearer neighbour in that
// direction.
double zoom_in(double level);
double zoom_out(double level);
// That many steps up (positive) or down from level.
double zoom_by_steps(double level, int steps);

// A kept level the table can show; anything else (damaged, out of range) is the default.
double valid_zoom(double level);

// The notice shown while the level changes: "Zoom 125 %".
std::string zoom_notice_text(double level);

// Ctrl+wheel: whole steps of a wheel's or touchpad's scrolling, upwards positive. A touchpad
// reports fractions of a step; they add up in pending until they make one.
int wheel_zoom_steps(double& pending, double delta_up);

}  // namespace fw::desktop
