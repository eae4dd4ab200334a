#pragma once

// One running instance of an application per user and data folder, without a session bus.
//
// The first start takes the folder's lock, which it holds as long as its process lives, and
// listens on a channel in the folder. A later start finds the lock taken, hands a short message
// to the running instance over the channel, hears that it arrived, and is done. The system
// drops the lock with its process however it ends, so a crashed instance stops no later start:
// the channel it left behind is replaced by whoever takes the lock next.
//
// Only the folder's owner reaches the running instance: the channel is inside the folder, which
// is kept private (0700), and the running instance answers only connections of its own user,
// as a later start talks only to a channel of its own user.
//
// POSIX: flock(2) and a Unix socket (framework/os/posix/single_instance_posix.cpp). Windows:
// LockFileEx and a named pipe that admits only the user, its random name kept in the folder
// (framework/os/win32/single_instance_win32.cpp).

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "framework/base/expected.h"

namespace fw::os {

// The longest message a later start may hand over.
inline constexpr std::size_t kInstanceMessageLimit = 4096;

// What the running instance does with a later start's message, on the channel's own thread.
// False when it can no longer act on it (it is ending): the later start then waits for it to
// end and runs itself.
using InstanceMessageHandler = std::function<bool(std::string message)>;

class RunningInstance {
 public:
  RunningInstance(RunningInstance&&) noexcept;
  RunningInstance& operator=(RunningInstance&&) noexcept;
  RunningInstance(const RunningInstance&) = delete;
  RunningInstance& operator=(const RunningInstance&) = delete;
  // Stops answering and gives up the lock.
  ~RunningInstance();

  // Answers later starts from now on, on a thread of its own. Until then they wait, each up to
  // its patience. Fails when there is no channel (it could not be made) or a thread cannot start.
  Expected<void> answer(InstanceMessageHandler handler);

  // Stops answering and removes the channel but keeps the lock until the process ends or this
  // goes: a later start meanwhile waits, then runs as the folder's instance.
  void close_channel();

  // What the system's implementation holds; only it can make one.
  struct State;
  explicit RunningInstance(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

// The message reached the running instance: this start has nothing left to do.
struct HandedOver {};

using InstanceClaim = std::variant<RunningInstance, HandedOver>;

// Makes this process the folder's running instance, or hands message to the instance that
// runs. While the lock is held and nothing answers (an instance starting, or ending), it tries
// again until patience has passed, then fails saying so. The folder is made private (0700),
// with its missing parents, first. A lock that cannot be taken or tried fails with the reason.
// The lock and the channel are files named "instance.lock" and "instance.socket" (Windows:
// "instance.pipe", holding the pipe's name) in the folder.
Expected<InstanceClaim> claim_instance(const std::string& folder, std::string_view message,
                                       std::chrono::milliseconds patience);

}  // namespace fw::os
