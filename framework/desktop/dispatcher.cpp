#include "framework/desktop/dispatcher.h"

#include <future>
#include <memory>

namespace fw::desktop {
namespace {

// Settles once: with what the task answered, or false when the task is dropped unrun.
class Answer {
 public:
  Answer() = default;
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  ~Answer() { settle(false); }

  std::future<bool> future() { return promise_.get_future(); }
  void settle(bool value) {
    if (settled_) return;
    settled_ = true;
    promise_.set_value(value);
  }

 private:
  std::promise<bool> promise_;
  bool settled_ = false;
};

}  // namespace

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

bool Dispatcher::call(std::function<bool()> task) {
  auto answer = std::make_shared<Answer>();
  auto answered = answer->future();
  const auto posted = post([answer, task = std::move(task)] { answer->settle(task()); });
  // From here the queue holds the only reference: dropping the task answers false.
  answer.reset();
  return posted && answered.get();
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
