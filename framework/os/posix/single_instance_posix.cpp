// One running instance per folder on POSIX: flock(2) on a file in the folder is the lock, and a
// Unix stream socket beside it the channel. A later start sends its message and closes its
// side; the running instance answers one byte once the message has been taken.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "framework/os/posix/descriptor.h"
#include "framework/os/single_instance.h"
#include "framework/os/socket.h"
#include "framework/os/system_error.h"

namespace fw::os {
namespace {

constexpr const char* kLockName = "instance.lock";
constexpr const char* kChannelName = "instance.socket";
constexpr char kTaken = 'T';
// A later start sends its message as soon as it connects: a connection that stays silent longer
// is dropped.
constexpr auto kMessageDeadline = std::chrono::seconds(2);
// Connections held at once while their messages arrive; past it the oldest silent one goes.
constexpr std::size_t kHeldLimit = 32;
constexpr auto kRetryPause = std::chrono::milliseconds(25);
// After an accept failure that lasts (no free descriptors), before trying again.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

using Clock = std::chrono::steady_clock;

using posix::Descriptor;

// Makes the folder and its missing parents 0700 and opens it. A folder of another user's is
// refused: whoever owns it decides who else enters it and can swap what it holds. The user's own
// loses group and others' permissions; what it holds is left as it is (the data layer tightens
// it).
Expected<Descriptor> open_own_folder(const std::string& folder) {
  if (folder.empty() || folder.front() != '/') return make_error("not an absolute folder");
  const auto cannot = [&folder](const std::string& what, int error) {
    return make_error("cannot " + what + " the folder " + folder + ": " +
                      system_error(error).message);
  };
  for (std::size_t end = 1; end != std::string::npos;) {
    end = folder.find('/', end + 1);
    const std::string part = folder.substr(0, end);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return cannot("make", errno);
  }
  const auto foreign = make_error("the folder " + folder + " belongs to another user");
  struct stat st {};
  // Asked before opening it: another user's private folder cannot be opened at all.
  if (::stat(folder.c_str(), &st) == 0 && st.st_uid != ::geteuid()) return foreign;
  Descriptor open_folder(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!open_folder) return cannot("open", errno);
  if (::fstat(open_folder.get(), &st) != 0) return cannot("open", errno);
  if (st.st_uid != ::geteuid()) return foreign;
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0 &&
      ::fchmod(open_folder.get(), (st.st_mode & 07777 & ~(S_IRWXG | S_IRWXO)) | S_IRWXU) != 0) {
    return cannot("make private", errno);
  }
  return open_folder;
}

// Only a socket (or nothing) may be at the channel's place. Anything else would never be
// replaced by a channel, and every later start would wait for one in vain.
Expected<void> check_channel_place(const Descriptor& open_folder, const std::string& folder) {
  struct stat st {};
  if (::fstatat(open_folder.get(), kChannelName, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      S_ISSOCK(st.st_mode)) {
    return {};
  }
  return make_error("cannot use " + folder + "/" + kChannelName +
                    " for the instance's channel: it is not a socket (remove it)");
}

// The channel's socket address: its path, or, when that does not fit a socket address, the
// same file reached through the open folder.
Expected<sockaddr_un> channel_address(const std::string& folder, const Descriptor& open_folder) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = folder + "/" + kChannelName;
  if (path.size() >= sizeof address.sun_path) {
    path = "/proc/self/fd/" + std::to_string(open_folder.get()) + "/" + kChannelName;
  }
  if (path.size() >= sizeof address.sun_path) return system_error(ENAMETOOLONG);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

bool peer_is_this_user(const Descriptor& socket) {
#ifdef SO_PEERCRED
  ucred credentials{};
  socklen_t length = sizeof credentials;
  return ::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
         credentials.uid == ::geteuid();
#else
  uid_t uid = 0;
  gid_t gid = 0;
  return ::getpeereid(socket.get(), &uid, &gid) == 0 && uid == ::geteuid();
#endif
}

// Waits until fd has what events asks for, or the deadline passes (false).
bool wait_for(const Descriptor& fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd ready_fd{fd.get(), events, 0};
    const int ready = ::poll(&ready_fd, 1, net::poll_timeout(deadline));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

enum class Delivery { taken, not_taken };

// Connects to the channel and hands the message over; taken only when the running instance
// said so.
Delivery hand_over(const sockaddr_un& address, std::string_view message,
                   Clock::time_point deadline) {
  Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket) return Delivery::not_taken;
  // No channel yet or any more, or a full backlog: each is worth another try.
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return Delivery::not_taken;
  }
  if (!peer_is_this_user(socket)) return Delivery::not_taken;
  while (!message.empty()) {
    if (!wait_for(socket, POLLOUT, deadline)) return Delivery::not_taken;
    const ssize_t sent = ::send(socket.get(), message.data(), message.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return Delivery::not_taken;
    }
    message.remove_prefix(static_cast<std::size_t>(sent));
  }
  if (::shutdown(socket.get(), SHUT_WR) != 0) return Delivery::not_taken;
  for (;;) {
    if (!wait_for(socket, POLLIN, deadline)) return Delivery::not_taken;
    char answer = 0;
    const ssize_t got = ::recv(socket.get(), &answer, 1, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    return got == 1 && answer == kTaken ? Delivery::taken : Delivery::not_taken;
  }
}

// A later start's connection while its message arrives.
struct Connection {
  Descriptor socket;
  Clock::time_point deadline;
  std::string message;
  bool done = false;
};

// Reads what has arrived; once the message is whole (the later start closed its side) it is
// handed to handler and, when taken, answered. Done when answered or given up.
void read_from(Connection& connection, const InstanceMessageHandler& handler) {
  char buffer[1024];
  for (;;) {
    const ssize_t got = ::recv(connection.socket.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    connection.done = true;
    if (got < 0) return;
    if (got == 0) {
      if (handler(std::move(connection.message))) {
        static_cast<void>(::send(connection.socket.get(), &kTaken, 1, MSG_NOSIGNAL));
      }
      return;
    }
    connection.message.append(buffer, static_cast<std::size_t>(got));
    if (connection.message.size() > kInstanceMessageLimit) return;
    connection.done = false;
  }
}

}  // namespace

struct RunningInstance::State {
  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { close_channel(); }

  // Every held connection is read as its bytes come, each with a deadline of its own, so
  // that connections which stay silent never keep a later start from being heard.
  void serve(const InstanceMessageHandler& handler) const {
    std::deque<Connection> held;
    auto accept_again = Clock::time_point::min();
    std::vector<pollfd> fds;
    for (;;) {
      const auto now = Clock::now();
      auto wake = Clock::time_point::max();
      for (const Connection& c : held)
        wake = std::min(wake, c.deadline);
      const bool listening = now >= accept_again;
      if (!listening) wake = std::min(wake, accept_again);
      fds.assign({{stop_read.get(), POLLIN, 0}, {listening ? listener.get() : -1, POLLIN, 0}});
      for (const Connection& c : held)
        fds.push_back({c.socket.get(), POLLIN, 0});
      const int ready = ::poll(fds.data(), fds.size(), net::poll_timeout(wake));
      if (ready < 0 && errno != EINTR) return;
      if (fds[0].revents != 0) return;
      if (ready > 0) {
        for (std::size_t i = 0; i < held.size(); ++i) {
          if (fds[i + 2].revents != 0) read_from(held[i], handler);
        }
      }
      std::erase_if(
          held, [now = Clock::now()](const Connection& c) { return c.done || now >= c.deadline; });
      if (ready > 0 && fds[1].revents != 0 && !accept_all(held, handler)) {
        accept_again = Clock::now() + kAcceptPause;
      }
    }
  }

  // Takes every waiting connection; false when accepting fails in a way that lasts (no free
  // descriptors), which a pause lets pass.
  bool accept_all(std::deque<Connection>& held, const InstanceMessageHandler& handler) const {
    for (;;) {
      Descriptor socket(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!socket) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
      }
      if (!peer_is_this_user(socket)) continue;
      Connection connection{std::move(socket), Clock::now() + kMessageDeadline, {}, false};
      // A later start sends its message as it connects: it is often all there already.
      read_from(connection, handler);
      if (connection.done) continue;
      held.push_back(std::move(connection));
      if (held.size() > kHeldLimit) {
        const auto silent = std::find_if(held.begin(), held.end(),
                                         [](const Connection& c) { return c.message.empty(); });
        held.erase(silent != held.end() ? silent : held.begin());
      }
    }
  }

  void close_channel() {
    if (thread.joinable()) {
      const char stop = 1;
      static_cast<void>(::write(stop_write.get(), &stop, 1));
      thread.join();
    }
    if (listener) {
      listener.reset();
      // Only the lock's holder binds or removes the channel.
      ::unlinkat(folder.get(), kChannelName, 0);
    }
  }

  Descriptor folder;
  Descriptor lock;
  Descriptor listener;  // none when the channel could not be made
  Descriptor stop_read;
  Descriptor stop_write;
  std::thread thread;
};

RunningInstance::RunningInstance(std::unique_ptr<State> state) : state_(std::move(state)) {}
RunningInstance::RunningInstance(RunningInstance&&) noexcept = default;
RunningInstance& RunningInstance::operator=(RunningInstance&&) noexcept = default;
RunningInstance::~RunningInstance() = default;

Expected<void> RunningInstance::answer(InstanceMessageHandler handler) {
  State& state = *state_;
  if (!state.listener) return make_error("the instance has no channel");
  if (state.thread.joinable()) return make_error("the instance answers already");
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return system_error(errno);
  state.stop_read = Descriptor(ends[0]);
  state.stop_write = Descriptor(ends[1]);
  try {
    state.thread = std::thread([&state, handler = std::move(handler)] { state.serve(handler); });
  } catch (const std::system_error& error) {
    return system_error(error.code().value());
  }
  return {};
}

void RunningInstance::close_channel() {
  state_->close_channel();
}

namespace {

// The lock is this process's now: the channel a crashed instance may have left goes, and a new
// one is made. Without a channel the instance still runs; later starts then find nobody to
// answer them.
RunningInstance become_running(Descriptor folder, Descriptor lock, const sockaddr_un& address) {
  auto state = std::make_unique<RunningInstance::State>();
  ::unlinkat(folder.get(), kChannelName, 0);
  // Non-blocking: a connection gone between poll and accept must not stall the thread.
  Descriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (listener &&
      ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      ::fchmodat(folder.get(), kChannelName, 0600, 0) == 0 && ::listen(listener.get(), 16) == 0) {
    state->listener = std::move(listener);
  } else if (listener) {
    ::unlinkat(folder.get(), kChannelName, 0);
  }
  state->folder = std::move(folder);
  state->lock = std::move(lock);
  return RunningInstance(std::move(state));
}

}  // namespace

Expected<InstanceClaim> claim_instance(const std::string& folder, std::string_view message,
                                       std::chrono::milliseconds patience) {
  if (message.size() > kInstanceMessageLimit) return make_error("the message is too long");
  auto opened = open_own_folder(folder);
  if (!opened) return opened.error();
  Descriptor open_folder = std::move(*opened);
  const std::string lock_path = folder + "/" + kLockName;
  Descriptor lock(
      ::openat(open_folder.get(), kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock) return make_error("cannot open " + lock_path + ": " + system_error(errno).message);
  struct stat st {};
  if (::fstat(lock.get(), &st) != 0) return make_error("cannot open " + lock_path);
  // Another user's lock would let them hold this user's instance off at will.
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    return make_error("cannot use " + lock_path + ": it is not a file of this user's (remove it)");
  }
  if (auto place = check_channel_place(open_folder, folder); !place) return place.error();
  auto address = channel_address(folder, open_folder);
  if (!address) return address.error();

  const auto deadline = Clock::now() + patience;
  for (;;) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      return InstanceClaim(become_running(std::move(open_folder), std::move(lock), *address));
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return make_error("cannot lock " + lock_path + ": " + system_error(errno).message);
    }
    if (hand_over(*address, message, deadline) == Delivery::taken)
      return InstanceClaim(HandedOver{});
    if (Clock::now() >= deadline) {
      return make_error("another instance runs on " + folder + " and does not answer");
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace fw::os
