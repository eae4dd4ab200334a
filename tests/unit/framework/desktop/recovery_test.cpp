/*
 * Checks how failed loads and lost engine processes turn into an error page, a timed retry or a
 * reload, with a fake port in place of the window and the clock. A test reports events to the
 * controller, then reads the strings the port recorded in actions and the error page the
 * controller holds. Retries are timed on the port's clock, which a test moves with advance. After
 * a failure, page_committed(true) stands for the error page taking its place, and
 * page_committed(false) for a page that really loaded.
 */
#include "framework/desktop/recovery.h"

#include <gtest/gtest.h>

#include "tests/support/fake_port.h"

namespace fw::desktop {
namespace {

using std::chrono::seconds;
using testing::FakePort;

constexpr const char* kApp = "http://localhost:6001/";

class RecoveryTest : public ::testing::Test {
 protected:
  std::size_t count(const std::string& action) const {
    // Compares whole strings, so a load is counted only when its address is spelled out too.
    return static_cast<std::size_t>(std::count(port_.actions.begin(), port_.actions.end(), action));
  }

  // Must stay declared before recovery_: members are built in this order and destroyed in reverse,
  // so the port outlives the controller that calls it.
  FakePort port_;
  Recovery recovery_{port_, ErrorPageLook{.product_name = "Tavlin", .icon_url = {}}};
};

// An empty problem means there is nothing to show. With the network down, name_not_found becomes
// offline, because nothing answered; refused stays refused either way. unreachable counts as
// offline even while the desktop reports a network.
TEST(ProblemOf, TheDesktopsNetworkStateOnlyColoursTransportFailures) {
  const struct {
    LoadFailure failure;
    bool network;
    std::optional<LoadProblem> problem;
  } cases[] = {
      // Decisions are no failures, whatever the desktop says.
      {LoadFailure::policy, true, std::nullopt},
      {LoadFailure::policy, false, std::nullopt},
      {LoadFailure::cancelled, false, std::nullopt},
      {LoadFailure::other, false, std::nullopt},
      // Something answered: the network is there.
      {LoadFailure::refused, true, LoadProblem::refused},
      {LoadFailure::refused, false, LoadProblem::refused},
      {LoadFailure::insecure, false, LoadProblem::insecure},
      {LoadFailure::name_not_found, true, LoadProblem::name_not_found},
      {LoadFailure::name_not_found, false, LoadProblem::offline},
      {LoadFailure::timed_out, true, LoadProblem::timed_out},
      {LoadFailure::timed_out, false, LoadProblem::offline},
      {LoadFailure::unreachable, true, LoadProblem::offline},
      {LoadFailure::network, true, LoadProblem::other},
      {LoadFailure::network, false, LoadProblem::offline},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(problem_of(c.failure, c.network), c.problem)
        << static_cast<int>(c.failure) << " network " << c.network;
  }
}

// A navigation that became a download, a refused redirect to the identity provider and a
// refused data: document must neither replace the page nor be retried, online or not.
TEST_F(RecoveryTest, DecisionsAndNonNetworkAddressesLeaveThePageAlone) {
  EXPECT_FALSE(
      recovery_.load_failed(LoadFailure::policy, "http://localhost:6001/report.csv", false));
  EXPECT_FALSE(
      recovery_.load_failed(LoadFailure::policy, "https://id.example.test/authorize", false));
  EXPECT_FALSE(
      recovery_.load_failed(LoadFailure::network, "data:text/html,<script>x()</script>", false));
  EXPECT_FALSE(recovery_.load_failed(LoadFailure::refused, "about:blank", true));
  // Far longer than the 60 seconds at which retry waits level off, so a retry scheduled by one of
  // these calls would have been recorded by now.
  port_.advance(seconds(600));
  EXPECT_TRUE(port_.actions.empty());
  EXPECT_EQ(recovery_.error_page(), nullptr);
}

TEST_F(RecoveryTest, AnUnreachableServiceIsRetriedLessAndLessOften) {
  ASSERT_TRUE(recovery_.load_failed(LoadFailure::refused, kApp, false));
  ASSERT_NE(recovery_.error_page(), nullptr);
  EXPECT_EQ(recovery_.error_page()->problem, LoadProblem::refused);
  EXPECT_EQ(recovery_.error_page()->host, "localhost:6001");
  EXPECT_EQ(port_.actions, std::vector<std::string>{"show_error_page"});
  recovery_.page_committed(true);

  // The wait doubles from 3 seconds and is capped: 96 would follow 48, but 60 does. The second 60
  // shows that retries go on at that pace.
  const int waits[] = {3, 6, 12, 24, 48, 60, 60};
  for (const int wait : waits) {
    port_.actions.clear();
    // Stops a second short, then crosses the mark: for 12, nothing at 11 seconds and one load at
    // 12. The next failure is reported at that same instant, so the following wait counts from
    // there.
    port_.advance(seconds(wait - 1));
    EXPECT_TRUE(port_.actions.empty()) << wait;
    port_.advance(seconds(1));
    EXPECT_EQ(port_.actions, std::vector<std::string>{std::string("load ") + kApp}) << wait;
    // It fails the same way: the page on show stays as it is.
    recovery_.load_failed(LoadFailure::refused, kApp, false);
  }
  EXPECT_EQ(count("show_error_page"), 0u);
}

TEST_F(RecoveryTest, TheServiceAnsweringEndsTheRetries) {
  recovery_.load_failed(LoadFailure::timed_out, kApp, true);
  recovery_.page_committed(true);
  // A real page arriving drops the error page and also cancels the retry still pending from the
  // timeout.
  recovery_.page_committed(false);
  EXPECT_EQ(recovery_.error_page(), nullptr);
  port_.actions.clear();
  port_.advance(seconds(600));
  EXPECT_TRUE(port_.actions.empty());
}

TEST_F(RecoveryTest, TheNetworkComingBackRetriesAtOnce) {
  recovery_.load_failed(LoadFailure::name_not_found, kApp, false);
  EXPECT_EQ(recovery_.error_page()->problem, LoadProblem::offline);
  recovery_.page_committed(true);
  port_.actions.clear();
  recovery_.network_changed(false);
  EXPECT_TRUE(port_.actions.empty());
  // No time has passed since the failure, so this load comes from the network's return and not
  // from the 3 second retry.
  recovery_.network_changed(true);
  EXPECT_EQ(port_.actions, std::vector<std::string>{std::string("load ") + kApp});
}

TEST_F(RecoveryTest, AProcessThatEndsAgainSoonGetsTheErrorPageNotALoop) {
  // process_gone is given no address, so the one expected on the error page below has to come from
  // the port.
  port_.address = kApp;
  recovery_.process_gone(false);
  EXPECT_EQ(port_.actions, std::vector<std::string>{"reload"});
  port_.advance(seconds(10));
  recovery_.process_gone(false);
  EXPECT_EQ(port_.actions, (std::vector<std::string>{"reload", "show_error_page"}));
  ASSERT_NE(recovery_.error_page(), nullptr);
  EXPECT_EQ(recovery_.error_page()->problem, LoadProblem::crashed);
  EXPECT_EQ(recovery_.error_page()->address, kApp);
  // Neither time nor the network reloads a page that crashes the engine.
  recovery_.page_committed(true);
  recovery_.network_changed(true);
  port_.advance(seconds(600));
  EXPECT_EQ(port_.actions.size(), 2u);
}

TEST_F(RecoveryTest, CrashesFarApartAreEachReloadedAndRequestedEndsAreNoCrash) {
  // A requested end is not remembered either: the crash right after it, at the same instant, still
  // gets its reload.
  recovery_.process_gone(true);
  EXPECT_TRUE(port_.actions.empty());
  recovery_.process_gone(false);
  // A gap of exactly kCrashWindow already counts as far apart.
  port_.advance(Recovery::kCrashWindow);
  recovery_.process_gone(false);
  EXPECT_EQ(port_.actions, (std::vector<std::string>{"reload", "reload"}));
}

}  // namespace
}  // namespace fw::desktop
