/*
 * Checks a queue that takes tasks from another thread and runs them when drain() is called, with a
 * callback signalling that work is waiting and close() ending acceptance.
 */
#include "framework/desktop/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace fw::desktop {
namespace {

TEST(Dispatcher, TasksRunOnTheLoopInTheOrderPostedAndNotAfterClose) {
  std::atomic<int> wakes = 0;
  Dispatcher dispatcher([&] { ++wakes; });
  std::vector<int> ran;
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i)
      ASSERT_TRUE(dispatcher.post([&ran, i] { ran.push_back(i); }));
  });
  poster.join();
  // One wake for the whole batch: the loop drains everything queued.
  EXPECT_EQ(wakes, 1);
  dispatcher.drain();
  ASSERT_EQ(ran.size(), 100u);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);

  // Still pending when close() comes, so the drain must not add -1; the second wake shows that
  // draining re-arms the signal.
  ASSERT_TRUE(dispatcher.post([&] { ran.push_back(-1); }));
  EXPECT_EQ(wakes, 2);
  dispatcher.close();
  dispatcher.drain();
  EXPECT_EQ(ran.size(), 100u);
  EXPECT_FALSE(dispatcher.post([] {}));
}

}  // namespace
}  // namespace fw::desktop
