/*
 * Checks two steps of opening a popup: taking the user's press from the gate, and deciding what a
 * popup with a given target becomes. A claim uses up the press and carries the owner it was
 * attributed to. The outcome is then worked out from the target URL, the app's origin, what was
 * learnt about the opener, and that owner. The first test goes through the shared launch_gate(),
 * so its calls depend on order; the others pass their values in directly.
 */
#include "framework/desktop/popups.h"

#include <gtest/gtest.h>

#include "framework/desktop/opener.h"

namespace fw::desktop {
namespace {

using std::chrono::hours;
using std::chrono::seconds;
using Opener = PopupProbe::Opener;

// The two owners a press can have in these tests: the app's page, whose origin is the `home` used
// below, and a frame from another origin.
const InputTarget kApp{true, "http://localhost:6001"};
const InputTarget kPay{false, "http://127.0.0.1:7000"};

TEST(Popups, EachTakesTheUserActionSoOneActionOpensOne) {
  // The gate is the process's own: this test keeps to a stretch of time of its own.
  const Clock::time_point t0 = Clock::time_point{} + hours(1000);
  Popups popups("main");
  // With no press noted there is nothing to claim.
  EXPECT_FALSE(popups.claim(t0));
  launch_gate().note_activation(t0);
  launch_gate().attribute_activation(kApp, t0);
  // window.open after an await still rides on the press, for a few seconds.
  const auto claim = popups.claim(t0 + seconds(4));
  // Stops the test here if the claim is empty, because the next line dereferences it.
  ASSERT_TRUE(claim);
  EXPECT_EQ(claim->owner, kApp);
  // Same time as the claim that succeeded, so this one fails because the press is spent, not
  // because it is too old.
  EXPECT_FALSE(popups.claim(t0 + seconds(4)));
  // Numbering starts at 1 although claim() has already run three times: claims do not advance the
  // counter, only next_label() does.
  EXPECT_EQ(popups.next_label(), "main/popup-1");
  EXPECT_EQ(popups.next_label(), "main/popup-2");
}

TEST(Popups, OnlyTheApplicationsOwnPageGetsAWindowAFramesPopupFollowsItsOrigin) {
  const url::Origin home = url::parse("http://localhost:6001/")->origin();
  const std::string app = "http://localhost:6001/print";
  const std::string blank = "about:blank";
  const std::string elsewhere = "https://docs.example/help";
  const std::string pay = kPay.origin;
  const struct {
    const char* name;
    // Held as text and parsed in the loop, so each row must be a URL that parses.
    std::string target;
    PopupProbe probe;
    // Who the press belonged to; nullopt stands for a press that was never attributed.
    std::optional<InputTarget> owner;
    PopupOutcome outcome;
  } cases[] = {
      {"the app's page", app, {Opener::top, "http://localhost:6001"}, kApp, PopupOutcome::window},
      {"the app's print view",
       blank,
       {Opener::top, "http://localhost:6001"},
       kApp,
       PopupOutcome::window},
      {"the app's target=_blank link",
       app,
       {Opener::none, "http://localhost:6001"},
       kApp,
       PopupOutcome::window},
      {"the app's link elsewhere",
       elsewhere,
       {Opener::none, "null"},
       kApp,
       PopupOutcome::elsewhere},
      {"the app elsewhere",
       elsewhere,
       {Opener::top, "http://localhost:6001"},
       kApp,
       PopupOutcome::elsewhere},
      {"the app on a frame's press",
       app,
       {Opener::top, "http://localhost:6001"},
       kPay,
       PopupOutcome::nothing},
      {"the app on a press nobody claimed",
       app,
       {Opener::top, "http://localhost:6001"},
       std::nullopt,
       PopupOutcome::nothing},
      // A frame fills a blank window it opened, after a press on the app's own button.
      {"a frame's blank window", blank, {Opener::frame, pay}, kApp, PopupOutcome::nothing},
      {"a frame's blank window on its press",
       blank,
       {Opener::frame, pay},
       kPay,
       PopupOutcome::nothing},
      {"a frame's copy of the app", app, {Opener::frame, pay}, kPay, PopupOutcome::nothing},
      {"a frame that let go of its opener",
       app,
       {Opener::none, "http://localhost:6001"},
       kPay,
       PopupOutcome::nothing},
      {"an empty window nobody can fill",
       blank,
       {Opener::none, "null"},
       kApp,
       PopupOutcome::nothing},
      {"a frame elsewhere on its press",
       elsewhere,
       {Opener::frame, pay},
       kPay,
       PopupOutcome::elsewhere},
      {"a frame elsewhere on the app's press",
       elsewhere,
       {Opener::frame, pay},
       kApp,
       PopupOutcome::nothing},
      {"a frame elsewhere on another frame's press",
       elsewhere,
       {Opener::frame, "https://ads.example"},
       kPay,
       PopupOutcome::nothing},
      {"a frame's link elsewhere",
       elsewhere,
       {Opener::none, "null"},
       kPay,
       PopupOutcome::elsewhere},
      {"a file",
       "file:///etc/passwd",
       {Opener::top, "http://localhost:6001"},
       kApp,
       PopupOutcome::nothing},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(popup_outcome(*url::parse(c.target), home, c.probe, PopupClaim{c.owner}), c.outcome)
        << c.name;
  }
}

// A width of 0 counts as not asked for and gives 800; with no size at all the height is 600.
TEST(Popups, SizeAskedForOrADefault) {
  EXPECT_EQ(popup_size(PopupSize{400, 300}).width, 400);
  EXPECT_EQ(popup_size(PopupSize{0, 300}).width, 800);
  EXPECT_EQ(popup_size(std::nullopt).height, 600);
}

}  // namespace
}  // namespace fw::desktop
