#pragma once

// Carries requests from any thread to the event loop, in the order issued. The backend gives
// it a way to wake its loop; the loop then drains every task queued so far.

#include <deque>
#include <functional>
#include <mutex>

#include "framework/base/expected.h"

namespace fw::desktop {

class Dispatcher {
 public:
  using Task = std::function<void()>;

  // wake is called from the posting thread, at most once until the next drain, and must make
  // the event loop call drain() soon.
  explicit Dispatcher(std::function<void()> wake) : wake_(std::move(wake)) {}

  // Fails once the loop has gone.
  Expected<void> post(Task task);
  // From another thread (never the loop's): runs task on the loop and waits for its answer;
  // false when the loop has gone or drops the task unrun.
  bool call(std::function<bool()> task);
  // On the event loop's thread.
  void drain();
  // On the event loop's thread, when the application goes away: queued tasks are dropped.
  void close();

 private:
  std::mutex mutex_;
  std::deque<Task> queue_;
  std::function<void()> wake_;
  bool open_ = true;
  bool wake_pending_ = false;
};

}  // namespace fw::desktop
