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

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "framework/os/single_instance.h"
#include "framework/os/socket.h"
#include "framework/os/system_error.h"

namespace fw::os {
namespace {

constexpr const char* kLockName = "instance.lock";
constexpr const char* kChannelName = "instance.socket";
constexpr char kTaken = 'T';
// A later start sends its message as soon as it connects: this only keeps one that stalls from
// holding up the others.
constexpr auto kMessageDeadline = std::chrono::seconds(2);
constexpr auto kRetryPause = std::chrono::milliseconds(25);
// After an accept failure that lasts (no free descriptors), before trying again.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

using Clock = std::chrono::steady_clock;

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }

  void reset() {
    // A failed close still releases the descriptor on Linux; retrying could close another's.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Makes the folder and its missing parents 0700 and takes group and others off the folder
// itself. What it holds is left as it is: the data layer tightens it.
Expected<void> make_folder_private(const std::string& folder) {
  if (folder.empty() || folder.front() != '/') return make_error("not an absolute folder");
  for (std::size_t end = 1; end != std::string::npos;) {
    end = folder.find('/', end + 1);
    const std::string part = folder.substr(0, end);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return system_error(errno);
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return system_error(errno);
  if (!S_ISDIR(st.st_mode)) return system_error(ENOTDIR);
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0 &&
      ::chmod(folder.c_str(), (st.st_mode & 07777 & ~(S_IRWXG | S_IRWXO)) | S_IRWXU) != 0) {
    return system_error(errno);
  }
  return {};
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

// Waits until fd has what events asks for, or the deadline passes (false), or, with a stop
// descriptor, until that is readable (false too).
bool wait_for(const Descriptor& fd, short events, Clock::time_point deadline,
              const Descriptor* stop = nullptr) {
  for (;;) {
    pollfd fds[2] = {{fd.get(), events, 0}, {stop != nullptr ? stop->get() : -1, POLLIN, 0}};
    const int ready = ::poll(fds, 2, net::poll_timeout(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || fds[1].revents != 0) return false;
    return true;
  }
}

// One later start's connection: its message, if it is this user's and arrives whole in time.
std::optional<std::string> read_message(const Descriptor& connection, const Descriptor& stop) {
  if (!peer_is_this_user(connection)) return std::nullopt;
  const auto deadline = Clock::now() + kMessageDeadline;
  std::string message;
  char buffer[1024];
  for (;;) {
    if (!wait_for(connection, POLLIN, deadline, &stop)) return std::nullopt;
    const ssize_t got = ::recv(connection.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return std::nullopt;
    }
    if (got == 0) return message;
    message.append(buffer, static_cast<std::size_t>(got));
    if (message.size() > kInstanceMessageLimit) return std::nullopt;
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

}  // namespace

struct RunningInstance::State {
  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { close_channel(); }

  void serve(const InstanceMessageHandler& handler) const {
    for (;;) {
      if (!wait_for(listener, POLLIN, Clock::time_point::max(), &stop_read)) return;
      Descriptor connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!connection) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) {
          continue;
        }
        // Waits for the stop only: the listener would be ready again at once.
        if (wait_for(stop_read, POLLIN, Clock::now() + kAcceptPause)) return;
        continue;
      }
      auto message = read_message(connection, stop_read);
      if (message && handler(std::move(*message))) {
        static_cast<void>(::send(connection.get(), &kTaken, 1, MSG_NOSIGNAL));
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
  if (auto made = make_folder_private(folder); !made) {
    return make_error("cannot make the folder " + folder + ": " + made.error().message);
  }
  Descriptor open_folder(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!open_folder)
    return make_error("cannot open the folder " + folder + ": " + system_error(errno).message);
  const std::string lock_path = folder + "/" + kLockName;
  Descriptor lock(
      ::openat(open_folder.get(), kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock) return make_error("cannot open " + lock_path + ": " + system_error(errno).message);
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
