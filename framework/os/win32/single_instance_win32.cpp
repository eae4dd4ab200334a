// One running instance per folder on Windows: LockFileEx on a file in the folder is the lock,
// and a named pipe the channel. The pipe's name is random and written to a file in the folder,
// which only its owner may read, and the pipe admits only its owner. A later start sends its
// message; the running instance answers one byte once the message has been taken, and waits
// for the later start to close its end before it makes that pipe instance listen again
// (disconnecting a pipe drops what the other end has not read). Several instances of the pipe
// listen at once, each connection with a deadline of its own, so that connections which stay
// silent never keep a later start from being heard.

#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "framework/os/files.h"
#include "framework/os/private_folder.h"
#include "framework/os/random.h"
#include "framework/os/single_instance.h"
#include "framework/os/system_error.h"
#include "framework/os/win32/wide.h"

namespace fw::os {
namespace {

constexpr const char* kLockName = "\\instance.lock";
constexpr const char* kChannelName = "\\instance.pipe";  // holds the pipe's name
constexpr std::wstring_view kPipePrefix = L"\\\\.\\pipe\\";
// Every message starts with this byte: a pipe carries no empty message.
constexpr char kMessage = 'M';
constexpr char kTaken = 'T';
constexpr auto kMessageDeadline = std::chrono::seconds(2);
constexpr auto kRetryPause = std::chrono::milliseconds(25);
// Connections held at once while their messages arrive; past it the oldest silent one goes.
constexpr DWORD kPipeInstances = 16;

using Clock = std::chrono::steady_clock;

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  void reset() {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = nullptr;
  }
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HANDLE handle_ = nullptr;
};

Error last_error() {
  return system_error(static_cast<int>(GetLastError()));
}

DWORD remaining_ms(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return INFINITE;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<DWORD>(std::clamp<long long>(left.count(), 0, INFINITE - 1));
}

// Waits for an overlapped operation on handle until deadline, or until stop is signalled; an
// operation that did not finish is cancelled. The bytes it moved, or nothing.
std::optional<DWORD> finish(HANDLE handle, OVERLAPPED& overlapped, BOOL started,
                            Clock::time_point deadline, HANDLE stop = nullptr) {
  if (started == FALSE && GetLastError() != ERROR_IO_PENDING) return std::nullopt;
  const HANDLE events[] = {overlapped.hEvent, stop};
  const DWORD count = stop != nullptr ? 2 : 1;
  if (WaitForMultipleObjects(count, events, FALSE, remaining_ms(deadline)) != WAIT_OBJECT_0) {
    CancelIoEx(handle, &overlapped);
  }
  DWORD bytes = 0;
  if (GetOverlappedResult(handle, &overlapped, &bytes, TRUE) == FALSE) return std::nullopt;
  return bytes;
}

struct Overlapped {
  Overlapped() : event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) { data.hEvent = event.get(); }
  OVERLAPPED& reset() {
    const HANDLE kept = data.hEvent;
    data = OVERLAPPED{};
    data.hEvent = kept;
    ResetEvent(kept);
    return data;
  }
  Handle event;
  OVERLAPPED data{};
};

// Only the current user: the pipe's access list.
std::optional<std::wstring> owner_only_descriptor() {
  HANDLE raw = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw) == FALSE) return std::nullopt;
  const Handle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<ULONGLONG> buffer((size + sizeof(ULONGLONG) - 1) / sizeof(ULONGLONG));
  if (size == 0 ||
      GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size) == FALSE) {
    return std::nullopt;
  }
  LPWSTR sid = nullptr;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the system's own layout
  if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid) ==
      FALSE) {
    return std::nullopt;
  }
  std::wstring descriptor = L"D:P(A;;GA;;;" + std::wstring(sid) + L")";
  LocalFree(sid);
  return descriptor;
}

Expected<Handle> make_pipe(const std::wstring& name, bool first) {
  const auto descriptor = owner_only_descriptor();
  if (!descriptor) return make_error("cannot describe the current user");
  PSECURITY_DESCRIPTOR security = nullptr;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptor->c_str(), SDDL_REVISION_1,
                                                           &security, nullptr) == FALSE) {
    return last_error();
  }
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), security, FALSE};
  Handle pipe(CreateNamedPipeW(
      name.c_str(),
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
      kPipeInstances, kInstanceMessageLimit + 1, kInstanceMessageLimit + 1, 0, &attributes));
  const DWORD error = GetLastError();
  LocalFree(security);
  if (!pipe) return system_error(static_cast<int>(error));
  return pipe;
}

enum class Delivery { taken, not_answered };

// Hands message to the instance whose channel the folder names.
Delivery hand_over(const std::string& folder, std::string_view message,
                   Clock::time_point deadline) {
  const auto named = read_file(folder + kChannelName);
  if (!named) return Delivery::not_answered;
  const std::wstring name = to_wide(*named);
  if (!name.starts_with(kPipePrefix)) return Delivery::not_answered;
  // Identification only: the running instance may know who writes, never act as them.
  Handle pipe(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                          nullptr));
  if (!pipe) {
    if (GetLastError() == ERROR_PIPE_BUSY) WaitNamedPipeW(name.c_str(), 100);
    return Delivery::not_answered;
  }
  DWORD mode = PIPE_READMODE_MESSAGE;
  if (SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr) == FALSE) {
    return Delivery::not_answered;
  }
  std::string framed(1, kMessage);
  framed += message;
  Overlapped io;
  OVERLAPPED& writing = io.reset();
  const auto written = finish(
      pipe.get(), writing,
      WriteFile(pipe.get(), framed.data(), static_cast<DWORD>(framed.size()), nullptr, &writing),
      deadline);
  if (!written || *written != framed.size()) return Delivery::not_answered;
  char answer = 0;
  OVERLAPPED& reading = io.reset();
  const auto read =
      finish(pipe.get(), reading, ReadFile(pipe.get(), &answer, 1, nullptr, &reading), deadline);
  return read && *read == 1 && answer == kTaken ? Delivery::taken : Delivery::not_answered;
}

// One instance of the pipe and the connection it serves, moved along by its event.
struct Slot {
  enum class Step { connecting, reading, answering, closing, broken };

  explicit Slot(Handle instance) : pipe(std::move(instance)) {}

  // Drops what it serves and waits for the next connection.
  void listen() {
    quiet();
    DisconnectNamedPipe(pipe.get());
    step = Step::connecting;
    deadline = Clock::time_point::max();
    OVERLAPPED& connecting = io.reset();
    if (ConnectNamedPipe(pipe.get(), &connecting) == FALSE &&
        GetLastError() == ERROR_PIPE_CONNECTED) {
      // Connected before the call: no operation, so the event is set here.
      connected_already = true;
      SetEvent(connecting.hEvent);
      return;
    }
    started(FALSE);
  }

  // After the event: the next step, or listening again when the connection is done or failed.
  void advance(const InstanceMessageHandler& handler) {
    DWORD bytes = 0;
    const bool ok = std::exchange(connected_already, false) ||
                    (pending && GetOverlappedResult(pipe.get(), &io.data, &bytes, FALSE) != FALSE);
    pending = false;
    if (!ok) {
      if (step != Step::connecting) return listen();
      // The system failing to listen: tried again after a pause, not in a busy loop.
      io.reset();
      step = Step::broken;
      deadline = Clock::now() + kRetryPause;
      return;
    }
    switch (step) {
      case Step::connecting: {
        step = Step::reading;
        deadline = Clock::now() + kMessageDeadline;
        OVERLAPPED& reading = io.reset();
        started(ReadFile(pipe.get(), buffer.data(), static_cast<DWORD>(buffer.size()), nullptr,
                         &reading));
        return;
      }
      case Step::reading: {
        if (bytes < 1 || buffer[0] != kMessage || !handler(buffer.substr(1, bytes - 1))) {
          return listen();
        }
        step = Step::answering;
        OVERLAPPED& answering = io.reset();
        started(WriteFile(pipe.get(), &kTaken, 1, nullptr, &answering));
        return;
      }
      case Step::answering: {
        // The answer is read once the later start closes its end.
        step = Step::closing;
        OVERLAPPED& closing = io.reset();
        started(ReadFile(pipe.get(), &rest, 1, nullptr, &closing));
        return;
      }
      case Step::closing:
      case Step::broken:
        return listen();
    }
  }

  // Cancels what is under way and waits until the system lets go of it.
  void quiet() {
    if (!pending) return;
    CancelIoEx(pipe.get(), &io.data);
    DWORD bytes = 0;
    GetOverlappedResult(pipe.get(), &io.data, &bytes, TRUE);
    pending = false;
  }

  Handle pipe;
  Overlapped io;
  Step step = Step::broken;
  Clock::time_point deadline = Clock::time_point::max();
  bool pending = false;  // an operation the system may still complete
  bool connected_already = false;
  std::string buffer = std::string(kInstanceMessageLimit + 1, '\0');
  char rest = 0;

 private:
  // An operation that failed to start is reported through the event as failed.
  void started(BOOL result) {
    pending = result != FALSE || GetLastError() == ERROR_IO_PENDING;
    if (!pending) SetEvent(io.data.hEvent);
  }
};

}  // namespace

struct RunningInstance::State {
  Handle lock;
  std::string folder;
  std::wstring pipe_name;
  Handle stop{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::thread thread;
  bool channel = false;

  State(Handle held, std::string in) : lock(std::move(held)), folder(std::move(in)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { close_channel(); }

  void close_channel() {
    if (thread.joinable()) {
      SetEvent(stop.get());
      thread.join();
    }
    if (channel) DeleteFileW(to_wide(folder + kChannelName).c_str());
    channel = false;
  }

  // Serves later starts on every pipe instance at once until stop.
  void serve(std::vector<Slot>& slots, const InstanceMessageHandler& handler) const {
    for (Slot& slot : slots)
      slot.listen();
    std::vector<HANDLE> events;
    for (;;) {
      auto wake = Clock::time_point::max();
      events.assign(1, stop.get());
      for (Slot& slot : slots) {
        events.push_back(slot.io.event.get());
        wake = std::min(wake, slot.deadline);
      }
      const DWORD woke = WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(),
                                                FALSE, remaining_ms(wake));
      if (woke == WAIT_OBJECT_0) break;
      if (woke == WAIT_FAILED) {
        // The system failing: not a busy loop.
        if (WaitForSingleObject(stop.get(), static_cast<DWORD>(kRetryPause.count())) ==
            WAIT_OBJECT_0) {
          break;
        }
      } else if (woke > WAIT_OBJECT_0 && woke < WAIT_OBJECT_0 + events.size()) {
        Slot& slot = slots[woke - WAIT_OBJECT_0 - 1];
        const Slot::Step before = slot.step;
        slot.advance(handler);
        if (before == Slot::Step::connecting && slot.step == Slot::Step::reading) {
          make_room(slots, slot);
        }
      }
      const auto now = Clock::now();
      for (Slot& slot : slots) {
        if (now >= slot.deadline) slot.listen();
      }
    }
    for (Slot& slot : slots)
      slot.quiet();
  }

  // Keeps one instance listening: with every other one held, the oldest silent connection goes.
  static void make_room(std::vector<Slot>& slots, const Slot& newest) {
    Slot* oldest = nullptr;
    for (Slot& slot : slots) {
      if (slot.step == Slot::Step::connecting || slot.step == Slot::Step::broken) return;
      if (&slot != &newest && slot.step == Slot::Step::reading &&
          (oldest == nullptr || slot.deadline < oldest->deadline)) {
        oldest = &slot;
      }
    }
    if (oldest != nullptr) oldest->listen();
  }
};

RunningInstance::RunningInstance(std::unique_ptr<State> state) : state_(std::move(state)) {}
RunningInstance::RunningInstance(RunningInstance&&) noexcept = default;
RunningInstance& RunningInstance::operator=(RunningInstance&&) noexcept = default;
RunningInstance::~RunningInstance() = default;

Expected<void> RunningInstance::answer(InstanceMessageHandler handler) {
  auto random = secure_random_hex(16);
  if (!random) return random.error();
  const std::wstring name = std::wstring(kPipePrefix) + L"fw-instance-" + to_wide(*random);
  std::vector<Slot> slots;
  slots.reserve(kPipeInstances);
  for (DWORD n = 0; n < kPipeInstances; ++n) {
    auto pipe = make_pipe(name, n == 0);
    if (!pipe) return pipe.error();
    slots.emplace_back(std::move(*pipe));
  }
  if (auto written = replace_file(state_->folder + kChannelName, to_utf8(name)); !written) {
    return written.error();
  }
  state_->channel = true;
  state_->pipe_name = name;
  State& state = *state_;
  state_->thread =
      std::thread([&state, slots = std::move(slots), handler = std::move(handler)]() mutable {
        state.serve(slots, handler);
      });
  return {};
}

void RunningInstance::close_channel() {
  state_->close_channel();
}

Expected<InstanceClaim> claim_instance(const std::string& folder, std::string_view message,
                                       std::chrono::milliseconds patience) {
  if (message.size() > kInstanceMessageLimit) return make_error("the message is too long");
  if (auto made = make_private_folder(folder); !made) return made.error();
  // The channel's file is replaced by whoever runs; a folder or link there never is, and every
  // later start would wait for a channel in vain.
  const DWORD channel = GetFileAttributesW(to_wide(folder + kChannelName).c_str());
  if (channel != INVALID_FILE_ATTRIBUTES &&
      (channel & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return make_error("cannot use " + folder + kChannelName +
                      " for the instance's channel: it is not a file (remove it)");
  }
  const auto deadline = Clock::now() + patience;
  // Not inherited: a child process would hold the lock after this one ended.
  Handle lock(CreateFileW(to_wide(folder + kLockName).c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!lock) return last_error();
  for (;;) {
    OVERLAPPED whole{};
    if (LockFileEx(lock.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &whole) != FALSE) {
      // What a crashed instance left names a pipe nobody serves.
      DeleteFileW(to_wide(folder + kChannelName).c_str());
      return InstanceClaim(
          RunningInstance(std::make_unique<RunningInstance::State>(std::move(lock), folder)));
    }
    if (GetLastError() != ERROR_LOCK_VIOLATION) return last_error();
    if (hand_over(folder, message, deadline) == Delivery::taken) return InstanceClaim(HandedOver{});
    if (Clock::now() >= deadline) {
      return make_error("another instance runs on " + folder + " and does not answer");
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace fw::os
