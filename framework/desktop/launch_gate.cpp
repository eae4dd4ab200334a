#include "framework/desktop/launch_gate.h"

namespace fw {

void LaunchGate::note_activation(Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  activation_ = now;
}

bool LaunchGate::has_activation_locked(Clock::time_point now) const {
  return activation_ && now - *activation_ < kActivationLifetime;
}

bool LaunchGate::has_activation(Clock::time_point now) const {
  const std::lock_guard lock(mutex_);
  return has_activation_locked(now);
}

bool LaunchGate::consume_activation(Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  const bool had = has_activation_locked(now);
  activation_.reset();
  return had;
}

bool LaunchGate::admit_launch(std::string_view url, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  if (has_activation_locked(now)) {
    activation_.reset();
  } else {
    if (last_launch_ && last_launch_->url == url && now - last_launch_->when < kRepeatWindow) {
      return false;
    }
    while (!unprompted_.empty() && now - unprompted_.front() >= std::chrono::minutes(1)) {
      unprompted_.pop_front();
    }
    if (unprompted_.size() >= static_cast<std::size_t>(kUnpromptedPerMinute)) return false;
    unprompted_.push_back(now);
  }
  last_launch_ = Launch{std::string(url), now};
  return true;
}

}  // namespace fw
