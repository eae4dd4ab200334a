#include "framework/desktop/dispatcher.h"

namespace fw::desktop {

Expected<void> Dispatcher::post(Task task) {
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    if (!open_) return make_error("the event loop has ended");
    queue_.push_back(std::move(task));
    wake = !wake_pending_;
    wake_pending_ = true;
  }
  if (wake) wake_();
  return {};
}

void Dispatcher::drain() {
  std::deque<Task> tasks;
  {
    const std::lock_guard lock(mutex_);
    tasks.swap(queue_);
    wake_pending_ = false;
    if (!open_) return;
  }
  for (Task& task : tasks)
    task();
}

void Dispatcher::close() {
  const std::lock_guard lock(mutex_);
  open_ = false;
  queue_.clear();
}

}  // namespace fw::desktop
