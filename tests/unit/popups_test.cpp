#include "framework/desktop/popups.h"

#include <gtest/gtest.h>

#include "framework/desktop/opener.h"

namespace fw::desktop {
namespace {

using std::chrono::hours;
using std::chrono::seconds;

// The gate is the process's own: each test keeps to a stretch of time of its own.
Clock::time_point at(int hour, int second = 0) {
  return Clock::time_point{} + hours(1000 + hour) + seconds(second);
}

TEST(Popups, OneWindowPerUserActionAndNoneWithout) {
  Popups popups("main");
  const NavigationHandler admit_all = [](const url::Url&) { return true; };
  EXPECT_FALSE(popups.admit({"http://localhost:6001/print", false}, admit_all, at(1)));
  launch_gate().note_activation(at(1));
  // window.open after an await still rides on the press, for a few seconds.
  EXPECT_TRUE(popups.admit({"http://localhost:6001/print", false}, admit_all, at(1, 4)));
  EXPECT_FALSE(popups.admit({"", false}, admit_all, at(1, 4)));
  EXPECT_EQ(popups.next_label(), "main/popup-1");
  EXPECT_EQ(popups.next_label(), "main/popup-2");
}

TEST(Popups, WhatTheHandlerRefusesNeverBecomesAWindow) {
  Popups popups("main");
  std::vector<std::string> judged;
  const NavigationHandler refuse = [&](const url::Url& target) {
    judged.push_back(target.href());
    return false;
  };
  launch_gate().note_activation(at(2));
  EXPECT_FALSE(popups.admit({"https://elsewhere.example/", true}, refuse, at(2)));
  EXPECT_FALSE(popups.admit({"", true}, refuse, at(2)));
  EXPECT_FALSE(popups.admit({"not a url", true}, refuse, at(2)));
  EXPECT_EQ(judged, (std::vector<std::string>{"https://elsewhere.example/", "about:blank"}));
}

TEST(Popups, SizeAskedForOrADefault) {
  EXPECT_EQ(popup_size(PopupSize{400, 300}).width, 400);
  EXPECT_EQ(popup_size(PopupSize{0, 300}).width, 800);
  EXPECT_EQ(popup_size(std::nullopt).height, 600);
}

}  // namespace
}  // namespace fw::desktop
