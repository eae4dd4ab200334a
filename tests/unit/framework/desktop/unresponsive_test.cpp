#include "framework/desktop/unresponsive.h"

#include <gtest/gtest.h>

#include "tests/support/fake_port.h"

namespace fw::desktop {
namespace {

using std::chrono::seconds;
using testing::FakePort;

class UnresponsiveTest : public ::testing::Test {
 protected:
  // Reports every few seconds, as engines send them, for as long as given.
  void busy_for(seconds total, seconds every = seconds(5)) {
    for (seconds passed{0}; passed < total; passed += every) {
      unresponsive_.reported();
      port_.advance(every);
    }
  }

  FakePort port_;
  Unresponsive unresponsive_{port_, "Tavlin"};
};

TEST_F(UnresponsiveTest, ABusyPageIsWaitedForThenTheUserIsAskedOnce) {
  busy_for(Unresponsive::kAskAfter);
  EXPECT_TRUE(port_.asked.empty());
  EXPECT_TRUE(port_.actions.empty());
  busy_for(seconds(20));
  ASSERT_EQ(port_.asked.size(), 1u);
  const Question& question = port_.asked.front().question;
  EXPECT_EQ(question.title, "Tavlin");
  EXPECT_EQ(question.refuse, "_Wait");
  EXPECT_EQ(question.accept, "_Reload");
  // Nothing is reloaded behind the user's back.
  EXPECT_TRUE(port_.actions.empty());
}

TEST_F(UnresponsiveTest, TheAnswerDecides) {
  const struct {
    Reply reply;
    std::vector<std::string> actions;
  } cases[] = {
      {Reply::accept, {"reload"}},
      {Reply::refuse, {}},
      {Reply::dismissed, {}},
  };
  for (const auto& c : cases) {
    FakePort port;
    Unresponsive unresponsive{port, "Tavlin"};
    for (int i = 0; i <= 4; ++i) {
      unresponsive.reported();
      port.advance(seconds(5));
    }
    ASSERT_EQ(port.asked.size(), 1u);
    port.answer(c.reply);
    EXPECT_EQ(port.actions, c.actions);
    // Still busy: the page gets as long again before the next question, not one report.
    unresponsive.reported();
    EXPECT_TRUE(port.asked.empty());
    for (int i = 0; i <= 3; ++i) {
      port.advance(seconds(5));
      unresponsive.reported();
    }
    EXPECT_EQ(port.asked.size(), 1u);
  }
}

TEST_F(UnresponsiveTest, SpellsApartOrANewDocumentStartTheCountAgain) {
  // Two short spells with a quiet time between never add up to a question.
  busy_for(seconds(10));
  port_.advance(Unresponsive::kQuiet);
  busy_for(seconds(10));
  EXPECT_TRUE(port_.asked.empty());
  unresponsive_.page_replaced();
  busy_for(seconds(10));
  EXPECT_TRUE(port_.asked.empty());
}

TEST_F(UnresponsiveTest, AReplyAfterTheControllerHasGoneDoesNothing) {
  FakePort port;
  std::function<void(Reply)> reply;
  {
    Unresponsive unresponsive{port, "Tavlin"};
    for (int i = 0; i <= 4; ++i) {
      unresponsive.reported();
      port.advance(seconds(5));
    }
    ASSERT_EQ(port.asked.size(), 1u);
    reply = port.asked.front().reply;
  }
  reply(Reply::accept);
  EXPECT_TRUE(port.actions.empty());
}

}  // namespace
}  // namespace fw::desktop
