#include "framework/desktop/held_load.h"

#include <gtest/gtest.h>

namespace fw::desktop {
namespace {

TEST(HeldLoad, TheLastAddressWaitsUntilTheWindowIsReadyAgain) {
  HeldLoad held;
  EXPECT_EQ(held.ask("https://app.example/a"), std::nullopt);
  EXPECT_EQ(held.ask("https://app.example/b"), std::nullopt);
  EXPECT_EQ(held.ready(), "https://app.example/b");
  // Ready: at once, and nothing is left waiting.
  EXPECT_EQ(held.ask("https://app.example/c"), "https://app.example/c");
  EXPECT_EQ(held.ready(), std::nullopt);
  // Made again (the engine restarts): the page to bring back waits for it.
  held.not_ready();
  EXPECT_EQ(held.ask("https://app.example/c"), std::nullopt);
  EXPECT_EQ(held.ready(), "https://app.example/c");
}

}  // namespace
}  // namespace fw::desktop
