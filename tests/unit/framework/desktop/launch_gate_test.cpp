#include "framework/desktop/launch_gate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace fw::desktop {
namespace {

using std::chrono::seconds;
using Clock = LaunchGate::Clock;

const InputTarget kApp{true, "http://localhost:6001"};
const InputTarget kPay{false, "https://pay.example"};

// A press on the application's own page.
void press_app(LaunchGate& gate, Clock::time_point at) {
  gate.note_activation(at);
  gate.attribute_activation(kApp, at);
}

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

TEST(LaunchGate, AModifierAloneOrEscapeActivatesNothing) {
  struct Case {
    bool modifier_only, escape, activates;
  };
  for (const Case c :
       {Case{false, false, true}, Case{true, false, false}, Case{false, true, false}}) {
    LaunchGate gate;
    gate.note_key(c.modifier_only, c.escape, Clock::time_point{});
    EXPECT_EQ(gate.has_activation(Clock::time_point{}), c.activates) << c.modifier_only << c.escape;
  }
}

TEST(LaunchGate, UnpromptedOpensAreHeldToABudget) {
  LaunchGate gate;
  const Clock::time_point t0{};
  for (int i = 0; i < LaunchGate::kUnpromptedPerMinute; ++i) {
    EXPECT_TRUE(gate.admit_launch("https://example.test/" + std::to_string(i), t0 + seconds(i)));
  }
  EXPECT_FALSE(gate.admit_launch("https://example.test/more", t0 + seconds(10)));
  // What a user asks for still opens, budget or not.
  press_app(gate, t0 + seconds(11));
  EXPECT_TRUE(gate.admit_launch("https://example.test/clicked", t0 + seconds(12)));
  EXPECT_FALSE(gate.admit_launch("https://example.test/later", t0 + seconds(13)));
  // The budget is per rolling minute.
  EXPECT_TRUE(gate.admit_launch("https://example.test/again", t0 + seconds(60)));
}

TEST(LaunchGate, TheSameAddressIsNotOpenedTwiceInARowUnlessAsked) {
  LaunchGate gate;
  const Clock::time_point t0{};
  press_app(gate, t0);
  EXPECT_TRUE(gate.admit_launch("https://example.test/a", t0));
  // The activation is used up: a page repeating the open is a repeat.
  EXPECT_FALSE(gate.admit_launch("https://example.test/a", t0 + seconds(1)));
  EXPECT_TRUE(gate.admit_launch("https://example.test/b", t0 + seconds(2)));
  EXPECT_TRUE(gate.admit_launch("https://example.test/a", t0 + seconds(3)));
  EXPECT_FALSE(gate.admit_launch("https://example.test/a", t0 + seconds(4)));
  EXPECT_TRUE(
      gate.admit_launch("https://example.test/a", t0 + seconds(3) + LaunchGate::kRepeatWindow));
  // A new action may ask for the same address again at once.
  press_app(gate, t0 + seconds(20));
  gate.admit_launch("https://example.test/c", t0 + seconds(20));
  press_app(gate, t0 + seconds(21));
  EXPECT_TRUE(gate.admit_launch("https://example.test/c", t0 + seconds(21)));
}

TEST(LaunchGate, AnActivationIsItsOwnersOnly) {
  const Clock::time_point t0{};
  const struct {
    const char* name;
    std::optional<InputTarget> owner;  // who received the press; nothing: nobody said
    Initiator who;
    bool prompted;  // rides on the press (else the budget, or nothing for a frame)
  } cases[] = {
      {"the app after its own press", kApp, {}, true},
      {"the app after a press in a frame", kPay, {}, false},
      {"the app after an unclaimed press", std::nullopt, {}, false},
      {"a frame after its own press", kPay, {Initiator::Kind::frame, kPay.origin}, true},
      {"a frame after the app's press", kApp, {Initiator::Kind::frame, kPay.origin}, false},
      {"a frame after another frame's press",
       kPay,
       {Initiator::Kind::frame, "https://ads.example"},
       false},
  };
  for (const auto& c : cases) {
    LaunchGate gate;
    // Spend the budget, so that only a press can open anything.
    for (int i = 0; i < LaunchGate::kUnpromptedPerMinute; ++i)
      gate.admit_launch("https://example.test/" + std::to_string(i), t0);
    gate.note_activation(t0 + seconds(1));
    if (c.owner) gate.attribute_activation(*c.owner, t0 + seconds(1));
    EXPECT_EQ(gate.admit_launch("https://elsewhere.test/", t0 + seconds(2), c.who), c.prompted)
        << c.name;
  }
  // Without any press a frame opens nothing, budget or not.
  LaunchGate gate;
  EXPECT_FALSE(gate.admit_launch("https://x.test/", t0, {Initiator::Kind::frame, kPay.origin}));
  EXPECT_TRUE(gate.admit_launch("https://x.test/", t0));
}

TEST(LaunchGate, AGesturePassedToAFrameHandsTheActivationOver) {
  LaunchGate gate;
  const Clock::time_point t0{};
  press_app(gate, t0);
  // Nothing but the engine's word that the frame's request runs in the gesture moves it.
  ASSERT_TRUE(gate.activation(t0 + seconds(1)));
  EXPECT_TRUE(gate.activation(t0 + seconds(1))->owned_by_top());
  gate.note_gesture(kPay, t0 + seconds(1));
  ASSERT_TRUE(gate.activation(t0 + seconds(1)));
  EXPECT_TRUE(gate.activation(t0 + seconds(1))->owned_by_frame_of(kPay.origin));
  EXPECT_FALSE(gate.activation(t0 + seconds(1))->owned_by_top());
  // After the activation has run out there is nothing to hand over.
  gate.note_gesture(kPay, t0 + seconds(10));
  EXPECT_FALSE(gate.activation(t0 + seconds(10)));
}

}  // namespace
}  // namespace fw::desktop
