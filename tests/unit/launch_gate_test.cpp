#include "framework/desktop/launch_gate.h"

#include <gtest/gtest.h>

#include <string>

namespace fw {
namespace {

using std::chrono::seconds;
using Clock = LaunchGate::Clock;

TEST(LaunchGate, AnActionOpensOneThingForAFewSeconds) {
  LaunchGate gate;
  const Clock::time_point t0{};
  EXPECT_FALSE(gate.has_activation(t0));
  gate.note_activation(t0);
  EXPECT_TRUE(gate.has_activation(t0 + seconds(4)));
  EXPECT_FALSE(gate.has_activation(t0 + LaunchGate::kActivationLifetime));
  EXPECT_TRUE(gate.consume_activation(t0 + seconds(1)));
  EXPECT_FALSE(gate.consume_activation(t0 + seconds(1)));
}

TEST(LaunchGate, UnpromptedOpensAreHeldToABudget) {
  LaunchGate gate;
  const Clock::time_point t0{};
  for (int i = 0; i < LaunchGate::kUnpromptedPerMinute; ++i) {
    EXPECT_TRUE(gate.admit_launch("https://example.test/" + std::to_string(i), t0 + seconds(i)));
  }
  EXPECT_FALSE(gate.admit_launch("https://example.test/more", t0 + seconds(10)));
  // What a user asks for still opens, budget or not.
  gate.note_activation(t0 + seconds(11));
  EXPECT_TRUE(gate.admit_launch("https://example.test/clicked", t0 + seconds(12)));
  EXPECT_FALSE(gate.admit_launch("https://example.test/later", t0 + seconds(13)));
  // The budget is per rolling minute.
  EXPECT_TRUE(gate.admit_launch("https://example.test/again", t0 + seconds(60)));
}

TEST(LaunchGate, TheSameAddressIsNotOpenedTwiceInARowUnlessAsked) {
  LaunchGate gate;
  const Clock::time_point t0{};
  gate.note_activation(t0);
  EXPECT_TRUE(gate.admit_launch("https://example.test/a", t0));
  // The activation is used up: a page repeating the open is a repeat.
  EXPECT_FALSE(gate.admit_launch("https://example.test/a", t0 + seconds(1)));
  EXPECT_TRUE(gate.admit_launch("https://example.test/b", t0 + seconds(2)));
  EXPECT_TRUE(gate.admit_launch("https://example.test/a", t0 + seconds(3)));
  EXPECT_FALSE(gate.admit_launch("https://example.test/a", t0 + seconds(4)));
  EXPECT_TRUE(
      gate.admit_launch("https://example.test/a", t0 + seconds(3) + LaunchGate::kRepeatWindow));
  // A new action may ask for the same address again at once.
  gate.note_activation(t0 + seconds(20));
  gate.admit_launch("https://example.test/c", t0 + seconds(20));
  gate.note_activation(t0 + seconds(21));
  EXPECT_TRUE(gate.admit_launch("https://example.test/c", t0 + seconds(21)));
}

}  // namespace
}  // namespace fw
