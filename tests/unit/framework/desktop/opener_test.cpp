#include "framework/desktop/opener.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace fw::desktop {
namespace {

// The posted launches are never run: they would open a real browser.
TEST(Opener, DeferredLaunchesAreAdmittedAtOnceAndRunLater) {
  std::vector<std::function<void()>> posted;
  const DeferredLaunches deferred(
      [&](std::function<void()> launch) { posted.push_back(std::move(launch)); });
  EXPECT_TRUE(open_with_default_handler("https://deferred.example/report"));
  EXPECT_EQ(posted.size(), 1u);
  // The gate judged the first at once: the same address again, unasked, is held back and
  // nothing more is posted.
  EXPECT_FALSE(open_with_default_handler("https://deferred.example/report"));
  EXPECT_EQ(posted.size(), 1u);
  {
    std::vector<std::function<void()>> inner_posted;
    const DeferredLaunches inner(
        [&](std::function<void()> launch) { inner_posted.push_back(std::move(launch)); });
    EXPECT_TRUE(open_with_default_handler("https://deferred.example/other"));
    EXPECT_EQ(inner_posted.size(), 1u);
  }
  // The outer scope is back once the inner one ends.
  EXPECT_TRUE(open_with_default_handler("https://deferred.example/third"));
  EXPECT_EQ(posted.size(), 2u);
}

}  // namespace
}  // namespace fw::desktop
