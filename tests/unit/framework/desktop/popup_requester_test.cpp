#include "framework/desktop/popup_requester.h"

#include <gtest/gtest.h>

#include "framework/desktop/host_navigations.h"

namespace fw::desktop {
namespace {

using Place = RequesterFacts::Place;

TEST(PopupRequester, WithoutItsPlaceTheOriginDecidesAndAFrameNeverPassesForTheTop) {
  const auto home = url::parse("http://localhost:6001/")->origin();
  const struct {
    const char* source;
    Place place;
    InputTarget expected;
  } cases[] = {
      // What WebView2 gives for the document that asked: an address, no place.
      {"http://localhost:6001/app", Place::unknown, {true, "http://localhost:6001"}},
      {"https://pay.example.test/widget", Place::unknown, {false, "https://pay.example.test"}},
      {"about:blank", Place::unknown, {false, "null"}},
      {"about:srcdoc", Place::unknown, {false, "null"}},
      {"data:text/html,x", Place::unknown, {false, "null"}},
      {"", Place::unknown, {false, "null"}},
      // Its own site on another port or scheme is another origin.
      {"https://localhost:6001/", Place::unknown, {false, "https://localhost:6001"}},
      {"http://localhost:6002/", Place::unknown, {false, "http://localhost:6002"}},
      // A place the engine does report is believed when it says frame, never to lift a
      // document of another origin to the top.
      {"http://localhost:6001/inner", Place::frame, {false, "http://localhost:6001"}},
      {"https://pay.example.test/", Place::top, {false, "https://pay.example.test"}},
      {"http://localhost:6001/", Place::top, {true, "http://localhost:6001"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(popup_requester({c.source, c.place}, home), c.expected) << c.source;
  }
  // An application without an origin of its own has no top page to recognise.
  EXPECT_FALSE(popup_requester({"about:blank", Place::top}, url::Origin::opaque()).top);
}

TEST(HostNavigations, OnlyWhatTheApplicationAskedForIsItsOwnRedirectsIncluded) {
  HostNavigations host;
  host.asked("http://localhost:6001");
  host.asked("app-error://page/");
  // The engine's spelling of the same address.
  EXPECT_TRUE(host.starting(1, "http://localhost:6001/", false));
  EXPECT_TRUE(host.starting(1, "http://localhost:6001/login", true));
  // Asked once, started once: the page navigating there again is not the application.
  EXPECT_FALSE(host.starting(2, "http://localhost:6001/", false));
  EXPECT_FALSE(host.starting(2, "http://localhost:6001/x", true));
  EXPECT_TRUE(host.starting(3, "app-error://page/", false));
  host.ended(3);
  EXPECT_FALSE(host.starting(3, "https://id.example.test/", true));
  // A navigation that never started is forgotten in time.
  for (std::size_t i = 0; i <= HostNavigations::kRemembered; ++i)
    host.asked("http://localhost:6001/" + std::to_string(i));
  EXPECT_FALSE(host.starting(4, "http://localhost:6001/0", false));
  EXPECT_TRUE(host.starting(5, "http://localhost:6001/1", false));
}

}  // namespace
}  // namespace fw::desktop
