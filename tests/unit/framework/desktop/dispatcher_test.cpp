#include "framework/desktop/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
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

  ASSERT_TRUE(dispatcher.post([&] { ran.push_back(-1); }));
  EXPECT_EQ(wakes, 2);
  dispatcher.close();
  dispatcher.drain();
  EXPECT_EQ(ran.size(), 100u);
  EXPECT_FALSE(dispatcher.post([] {}));
}

TEST(Dispatcher, ACallFromAnotherThreadGetsTheLoopsAnswerOrFalseWhenTheLoopGoes) {
  std::atomic<int> wakes = 0;
  Dispatcher dispatcher([&] { ++wakes; });
  // Answered by the loop.
  std::future<bool> answered =
      std::async(std::launch::async, [&] { return dispatcher.call([] { return true; }); });
  while (answered.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
    dispatcher.drain();
  EXPECT_TRUE(answered.get());

  // Dropped unrun when the loop closes: the caller is not left waiting.
  dispatcher.drain();
  const int before = wakes;
  std::atomic<bool> ran = false;
  std::future<bool> dropped =
      std::async(std::launch::async, [&] { return dispatcher.call([&] { return ran = true; }); });
  while (wakes == before)
    std::this_thread::yield();
  dispatcher.close();
  EXPECT_FALSE(dropped.get());
  EXPECT_FALSE(ran);
  // And after it, at once.
  EXPECT_FALSE(dispatcher.call([] { return true; }));
}

}  // namespace
}  // namespace fw::desktop
