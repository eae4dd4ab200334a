/*
 * Follows a popup request from the user's press to its outcome: a window, an opening elsewhere, or
 * nothing. Popups claims the activation held by LaunchGate and reports who owned it. The probe
 * tells what kind of opener the popup has and which origin, popup_requester names who asks, and
 * popup_outcome weighs these against the target and the application's home origin. Times are
 * passed in, so nothing here waits on a real clock.
 */
#include "framework/desktop/popups.h"

#include <gtest/gtest.h>

#include "framework/desktop/opener.h"

namespace fw::desktop {
namespace {

using std::chrono::seconds;
using Opener = PopupProbe::Opener;

// The flag tells the application's top page from a frame, and the string is the origin. Both count
// when a requester is compared with the owner of a press.
const InputTarget kApp{true, "http://localhost:6001"};
const InputTarget kPay{false, "http://127.0.0.1:7000"};

TEST(Popups, EachTakesTheUserActionSoOneActionOpensOne) {
  const Clock::time_point t0{};
  LaunchGate gate;
  // Popups works on this same gate, so a press noted after this line is still seen by claim.
  Popups popups("main", gate);
  EXPECT_FALSE(popups.claim(t0));
  gate.note_activation(t0);
  // Noting a press does not say who received it; this second call gives it an owner, which the
  // claim then reports.
  gate.attribute_activation(kApp, t0);
  // A frame's request leaves the application's activation alone.
  EXPECT_FALSE(popups.claim(t0 + seconds(1), kPay));
  // window.open after an await still rides on the press, for a few seconds.
  const auto claim = popups.claim(t0 + seconds(4), kApp);
  ASSERT_TRUE(claim);
  EXPECT_EQ(claim->owner, kApp);
  // The time is the same as for the claim that succeeded, so it fails because the activation was
  // used up, not because it ran out.
  EXPECT_FALSE(popups.claim(t0 + seconds(4)));
  // Numbers start at 1 and advance with each call. The refused claims above used none.
  EXPECT_EQ(popups.next_label(), "main/popup-1");
  EXPECT_EQ(popups.next_label(), "main/popup-2");
}

// An answer is the opener's kind, a newline and the origin. The two parts are read separately: an
// unknown kind such as parent becomes none while its origin is kept, and top without an origin
// keeps its kind but gets the opaque one.
TEST(Popups, TheProbesAnswerIsReadWhateverItSays) {
  const struct {
    const char* answer;
    Opener opener;
    const char* origin;
  } cases[] = {
      {"top\nhttp://localhost:6001", Opener::top, "http://localhost:6001"},
      {"frame\nhttps://pay.example", Opener::frame, "https://pay.example"},
      {"none\nnull", Opener::none, "null"},
      // No answer (the probe timed out or the document went), no origin, or a kind the probe
      // never gives: nobody named, an opaque origin.
      {"", Opener::none, "null"},
      {"top", Opener::top, "null"},
      {"parent\nhttp://localhost:6001", Opener::none, "http://localhost:6001"},
  };
  for (const auto& c : cases) {
    const PopupProbe probe = parse_popup_probe(c.answer);
    EXPECT_EQ(probe.opener, c.opener) << c.answer;
    EXPECT_EQ(probe.origin, c.origin) << c.answer;
  }
}

TEST(Popups, ANamedRequesterAnswersForTheProbe) {
  const InputTarget app{true, "http://localhost:6001"};
  const InputTarget pay{false, "https://pay.example"};
  const struct {
    const char* target;
    InputTarget requester;
    Opener opener;
    const char* origin;
  } cases[] = {
      // A blank popup is its opener's, whoever that is.
      {"about:blank", app, Opener::top, "http://localhost:6001"},
      {"about:blank#x", pay, Opener::frame, "https://pay.example"},
      {"https://docs.example/a", app, Opener::top, "https://docs.example"},
      {"http://localhost:6001/b", pay, Opener::frame, "http://localhost:6001"},
      // Only about:blank takes an origin from its opener.
      {"about:srcdoc", app, Opener::top, "null"},
      {"data:text/html,x", pay, Opener::frame, "null"},
  };
  for (const auto& c : cases) {
    // Targets added to the table must be ones that url::parse accepts, since the result is
    // dereferenced.
    const PopupProbe probe = probe_of_named(*url::parse(c.target), c.requester);
    EXPECT_EQ(probe.opener, c.opener) << c.target;
    EXPECT_EQ(probe.origin, c.origin) << c.target;
  }
}

// A Referer equal to the home origin names the application, and another usable one names a frame.
// Without it the probe decides, but a top opener counts only if its origin is home: one reporting
// kPay's origin names nobody.
TEST(Popups, TheRefererNamesWhoAsksElseTheOpener) {
  const url::Origin home = url::parse("http://localhost:6001/")->origin();
  const std::optional<std::string> none;
  const PopupProbe no_opener{Opener::none, "null"};
  const struct {
    const char* name;
    std::optional<std::string> referer;
    PopupProbe probe;
    std::optional<InputTarget> requester;
  } cases[] = {
      {"the app, without its opener", "http://localhost:6001", no_opener, kApp},
      {"a frame, without its opener", kPay.origin, no_opener, kPay},
      // The Referer wins: a frame cannot pass for the app by keeping an opener.
      {"a frame with its opener", kPay.origin, {Opener::top, "http://localhost:6001"}, kPay},
      {"the app, no Referer", none, {Opener::top, "http://localhost:6001"}, kApp},
      {"a frame, no Referer", none, {Opener::frame, kPay.origin}, kPay},
      {"a top of another origin", none, {Opener::top, kPay.origin}, std::nullopt},
      {"an opaque frame", none, {Opener::frame, "null"}, std::nullopt},
      {"noreferrer", none, no_opener, std::nullopt},
      {"an opaque Referer", "null", no_opener, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(popup_requester(c.referer, c.probe, home), c.requester) << c.name;
  }
}

// The requester must own the press, or nothing opens: kPay asking on kApp's press gets nothing
// even for an outside address. Given that, a web address of another origin goes elsewhere. A
// window is left for the application's top page, either on its own origin or on a blank page it
// opened. A frame gets no window for a blank page or a copy of the application, even on its own
// press.
TEST(Popups, OnlyTheApplicationsOwnPageGetsAWindowAFramesPopupFollowsItsOrigin) {
  const url::Origin home = url::parse("http://localhost:6001/")->origin();
  const std::string app = "http://localhost:6001/print";
  const std::string blank = "about:blank";
  const std::string elsewhere = "https://docs.example/help";
  const std::string pay = kPay.origin;
  const std::optional<InputTarget> nobody;
  // A second frame origin, so that requester and owner can both be frames and still differ.
  const InputTarget ads{false, "https://ads.example"};
  const PopupProbe opened_by_app{Opener::top, "http://localhost:6001"};
  const PopupProbe opened_by_pay{Opener::frame, pay};
  const PopupProbe no_opener{Opener::none, "null"};
  const struct {
    const char* name;
    std::string target;
    PopupProbe probe;
    std::optional<InputTarget> requester;
    // Who received the press that the popup claimed; empty when nobody was named for it.
    std::optional<InputTarget> owner;
    PopupOutcome outcome;
  } cases[] = {
      {"the app's page", app, opened_by_app, kApp, kApp, PopupOutcome::window},
      {"the app's print view", blank, opened_by_app, kApp, kApp, PopupOutcome::window},
      {"the app's target=_blank link", app, no_opener, kApp, kApp, PopupOutcome::window},
      {"the app's link elsewhere", elsewhere, no_opener, kApp, kApp, PopupOutcome::elsewhere},
      {"the app elsewhere", elsewhere, opened_by_app, kApp, kApp, PopupOutcome::elsewhere},
      {"the app on a frame's press", app, opened_by_app, kApp, kPay, PopupOutcome::nothing},
      {"the app elsewhere on a frame's press", elsewhere, no_opener, kApp, kPay,
       PopupOutcome::nothing},
      {"the app on a press nobody claimed", app, opened_by_app, kApp, nobody,
       PopupOutcome::nothing},
      // A frame fills a blank window it opened, after a press on the app's own button.
      {"a frame's blank window", blank, opened_by_pay, kPay, kApp, PopupOutcome::nothing},
      {"a frame's blank window on its press", blank, opened_by_pay, kPay, kPay,
       PopupOutcome::nothing},
      {"a frame's copy of the app", app, opened_by_pay, kPay, kPay, PopupOutcome::nothing},
      {"a frame's copy of the app without its opener", app, no_opener, kPay, kPay,
       PopupOutcome::nothing},
      {"a frame's copy of the app on the app's press", app, no_opener, kPay, kApp,
       PopupOutcome::nothing},
      {"an empty window nobody can fill", blank, no_opener, kApp, kApp, PopupOutcome::nothing},
      {"a frame elsewhere on its press", elsewhere, opened_by_pay, kPay, kPay,
       PopupOutcome::elsewhere},
      {"a frame's link elsewhere on its press", elsewhere, no_opener, kPay, kPay,
       PopupOutcome::elsewhere},
      {"a frame elsewhere on the app's press", elsewhere, opened_by_pay, kPay, kApp,
       PopupOutcome::nothing},
      {"a frame elsewhere without its opener on the app's press", elsewhere, no_opener, kPay, kApp,
       PopupOutcome::nothing},
      {"a frame elsewhere on another frame's press", elsewhere, no_opener, ads, kPay,
       PopupOutcome::nothing},
      {"nobody named, on the app's press", elsewhere, no_opener, nobody, kApp,
       PopupOutcome::nothing},
      {"nobody named, on a frame's press", elsewhere, no_opener, nobody, kPay,
       PopupOutcome::nothing},
      {"a file", "file:///etc/passwd", opened_by_app, kApp, kApp, PopupOutcome::nothing},
  };
  for (const auto& c : cases) {
    // The claim leaves in_gesture at its default, so the rows with nobody named expect nothing;
    // the next test sets it explicitly.
    EXPECT_EQ(popup_outcome(*url::parse(c.target), home, c.probe, c.requester, PopupClaim{c.owner}),
              c.outcome)
        << c.name;
  }
}

// With no requester to compare with the owner, the engine's word that the request runs in the
// gesture takes its place. An owner is needed as well, and the target must be a web address
// outside the home origin. The first row meets all of these; changing only in_gesture to false
// turns elsewhere into nothing.
TEST(Popups, NobodyNamedGoesElsewhereOnlyInTheUsersGesture) {
  const url::Origin home = url::parse("http://localhost:6001/")->origin();
  const PopupProbe no_opener{Opener::none, "null"};
  const struct {
    const char* name;
    std::string target;
    std::optional<InputTarget> owner;
    // Separate from the owner: a press may still be live and owned while the request itself runs
    // outside the gesture.
    bool in_gesture;
    PopupOutcome outcome;
  } cases[] = {
      // <a target=_blank rel=noreferrer>, the common external link, clicked on the app.
      {"the app's noreferrer link", "https://docs.example/", kApp, true, PopupOutcome::elsewhere},
      {"a frame's on its own press", "https://docs.example/", kPay, true, PopupOutcome::elsewhere},
      // A frame's window.open on a timer while the user clicks the app.
      {"outside the gesture", "https://docs.example/", kApp, false, PopupOutcome::nothing},
      {"no activation", "https://docs.example/", std::nullopt, true, PopupOutcome::nothing},
      {"the app's origin", "http://localhost:6001/x", kApp, true, PopupOutcome::nothing},
      {"blank", "about:blank", kApp, true, PopupOutcome::nothing},
      {"not the web", "file:///etc/passwd", kApp, true, PopupOutcome::nothing},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(popup_outcome(*url::parse(c.target), home, no_opener, std::nullopt,
                            PopupClaim{c.owner, c.in_gesture}),
              c.outcome)
        << c.name;
  }
}

// A width of 0 counts as not given and becomes 800, while a request without any size gets a height
// of 600.
TEST(Popups, SizeAskedForOrADefault) {
  EXPECT_EQ(popup_size(PopupSize{400, 300}).width, 400);
  EXPECT_EQ(popup_size(PopupSize{0, 300}).width, 800);
  EXPECT_EQ(popup_size(std::nullopt).height, 600);
}

}  // namespace
}  // namespace fw::desktop
