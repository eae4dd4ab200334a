#include "framework/desktop/zoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace fw::desktop {
namespace {

TEST(Zoom, StepsAreTheBrowsersAndStopAtEitherEnd) {
  const std::vector<double> up{0.25, 0.33, 0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                               1.25, 1.5,  1.75, 2.0,  2.5,  3.0, 4.0, 5.0};
  double level = 0.25;
  std::vector<double> seen{level};
  for (int i = 0; i < 20; ++i) {
    const double next = zoom_in(level);
    if (next == level) break;
    seen.push_back(level = next);
  }
  EXPECT_EQ(seen, up);
  EXPECT_DOUBLE_EQ(zoom_in(5.0), 5.0);
  EXPECT_DOUBLE_EQ(zoom_out(0.25), 0.25);
  // A fast wheel turn: several steps at once, still stopping at the ends.
  EXPECT_DOUBLE_EQ(zoom_by_steps(1.0, 3), 1.5);
  EXPECT_DOUBLE_EQ(zoom_by_steps(1.0, -2), 0.8);
  EXPECT_DOUBLE_EQ(zoom_by_steps(4.0, 5), 5.0);
  EXPECT_DOUBLE_EQ(zoom_by_steps(1.1, 0), 1.1);
}

TEST(Zoom, LevelsBetweenStepsOrSlightlyOffGoToTheNeighbour) {
  struct Case {
    double level, in, out;
  };
  const Case cases[] = {
      {1.0, 1.1, 0.9},        {1.17, 1.25, 1.1},  // between two steps
      {1.0999999, 1.25, 1.0},                     // an engine's rounding of 1.1 is 1.1
      {0.1, 0.25, 0.25},                          // below the table
      {9.0, 5.0, 5.0},                            // above it
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(zoom_in(c.level), c.in) << c.level;
    EXPECT_DOUBLE_EQ(zoom_out(c.level), c.out) << c.level;
  }
}

TEST(Zoom, KeptLevelsOutsideTheTableAreTheDefault) {
  EXPECT_DOUBLE_EQ(valid_zoom(1.25), 1.25);
  EXPECT_DOUBLE_EQ(valid_zoom(0.25), 0.25);
  EXPECT_DOUBLE_EQ(valid_zoom(5.0), 5.0);
  EXPECT_DOUBLE_EQ(valid_zoom(0.0), 1.0);
  EXPECT_DOUBLE_EQ(valid_zoom(-2.0), 1.0);
  EXPECT_DOUBLE_EQ(valid_zoom(50.0), 1.0);
  EXPECT_DOUBLE_EQ(valid_zoom(std::numeric_limits<double>::quiet_NaN()), 1.0);
  EXPECT_DOUBLE_EQ(valid_zoom(std::numeric_limits<double>::infinity()), 1.0);
}

TEST(Zoom, NoticeSaysThePercentage) {
  EXPECT_EQ(zoom_notice_text(1.0), "Zoom 100 %");
  EXPECT_EQ(zoom_notice_text(0.33), "Zoom 33 %");
  EXPECT_EQ(zoom_notice_text(1.75), "Zoom 175 %");
}

TEST(Zoom, WheelStepsAddUpTouchpadFractions) {
  double pending = 0;
  EXPECT_EQ(wheel_zoom_steps(pending, 1.0), 1);  // a wheel's notch
  EXPECT_EQ(wheel_zoom_steps(pending, -1.0), -1);
  EXPECT_EQ(wheel_zoom_steps(pending, 0.4), 0);  // a touchpad's fractions
  EXPECT_EQ(wheel_zoom_steps(pending, 0.4), 0);
  EXPECT_EQ(wheel_zoom_steps(pending, 0.4), 1);
  EXPECT_EQ(wheel_zoom_steps(pending, 0.5), 0);   // 0.2 + 0.5 left over
  EXPECT_EQ(wheel_zoom_steps(pending, -0.5), 0);  // turned back: starts afresh
  EXPECT_EQ(wheel_zoom_steps(pending, -0.6), -1);
  EXPECT_EQ(wheel_zoom_steps(pending, 3.0), 3);
  EXPECT_EQ(wheel_zoom_steps(pending, std::nan("")), 0);
}

}  // namespace
}  // namespace fw::desktop
