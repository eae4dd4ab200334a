/*
 * Decides whether an address may be opened outside, from the latest press or key and the document
 * that received it. Input is noted first and attributed after; admit_launch then spends that
 * activation or, for the application alone, draws on a small budget. One mutex guards the
 * activation, its owner and the launch records.
 */
#include "framework/desktop/launch_gate.h"

namespace fw::desktop {

void LaunchGate::note_activation(Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  activation_ = now;
  // New input starts unowned, so attribute_activation has to come after this call, or the owner it
  // sets is lost.
  owner_.reset();
}

void LaunchGate::note_key(bool modifier_only, bool escape, Clock::time_point now) {
  if (!modifier_only && !escape) note_activation(now);
}

void LaunchGate::attribute_activation(const InputTarget& target, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  if (live_locked(now)) owner_ = target;
}

void LaunchGate::note_gesture(const InputTarget& frame, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  if (live_locked(now) && !frame.top) owner_ = frame;
}

bool LaunchGate::live_locked(Clock::time_point now) const {
  return activation_ && now - *activation_ < kActivationLifetime;
}

std::optional<Activation> LaunchGate::activation(Clock::time_point now) const {
  const std::lock_guard lock(mutex_);
  if (!live_locked(now)) return std::nullopt;
  return Activation{owner_};
}

bool LaunchGate::consume_activation(Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  const bool had = live_locked(now);
  activation_.reset();
  owner_.reset();
  return had;
}

bool LaunchGate::admit_launch(std::string_view url, Clock::time_point now, const Initiator& who) {
  const std::lock_guard lock(mutex_);
  const Activation current{owner_};
  bool prompted = false;
  switch (who.kind) {
    case Initiator::Kind::user_action:
      prompted = true;
      break;
    case Initiator::Kind::application:
      prompted = live_locked(now) && current.owned_by_top();
      break;
    case Initiator::Kind::frame:
      // A frame opens nothing that its own user's action did not ask for.
      if (!live_locked(now) || !current.owned_by_frame_of(who.origin)) return false;
      prompted = true;
      break;
  }
  if (prompted) {
    if (who.kind != Initiator::Kind::user_action) {
      activation_.reset();
      owner_.reset();
    }
  } else {
    // A refused repeat leaves last_launch_ alone: an address opened at 0 s and refused at 6 s is
    // free again at 10 s, budget permitting.
    if (last_launch_ && last_launch_->url == url && now - last_launch_->when < kRepeatWindow) {
      return false;
    }
    // Launches are appended as they are admitted, so the oldest sit in front; four still inside
    // the minute refuse a fifth.
    while (!unprompted_.empty() && now - unprompted_.front() >= std::chrono::minutes(1)) {
      unprompted_.pop_front();
    }
    if (unprompted_.size() >= static_cast<std::size_t>(kUnpromptedPerMinute)) return false;
    unprompted_.push_back(now);
  }
  last_launch_ = Launch{std::string(url), now};
  return true;
}

}  // namespace fw::desktop
