#include "framework/os/thread.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>

namespace fw {
namespace {

constexpr std::size_t kMiB = std::size_t{1024} * 1024;

// Uses `bytes` of stack, 64 KiB a frame, each frame written so that it is really taken.
std::size_t use_stack(std::size_t bytes) {
  volatile char frame[64 * 1024];
  for (std::size_t i = 0; i < sizeof frame; i += 4096)
    frame[i] = static_cast<char>(i);
  const std::size_t below = bytes > sizeof frame ? use_stack(bytes - sizeof frame) : 0;
  return below + sizeof frame + static_cast<std::size_t>(frame[4096] != 0);
}

// Both systems give a thread 8 MiB of stack by default (the Windows programs are linked so);
// 12 MiB only fit when the size asked for is the size given.
TEST(Thread, RunsTheBodyOnAStackOfTheSizeAskedForAndWaitsForIt) {
  std::size_t used = 0;
  auto ran = run_on_thread(64 * kMiB, "deep-stack", [&] { used = use_stack(12 * kMiB); });
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_GE(used, 12 * kMiB);
}

TEST(Thread, AStackNoSystemCanGiveIsAnErrorAndTheBodyNeverRuns) {
  bool ran_body = false;
  auto ran = run_on_thread(std::numeric_limits<std::size_t>::max() / 2, "too-large",
                           [&] { ran_body = true; });
  ASSERT_FALSE(ran);
  EXPECT_NE(ran.error().message.find("(os error "), std::string::npos) << ran.error().message;
  EXPECT_FALSE(ran_body);
}

}  // namespace
}  // namespace fw
