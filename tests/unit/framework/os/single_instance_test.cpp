// The single-instance lock and channel.

#include "framework/os/single_instance.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temporary_folder.h"

namespace fw::os {
namespace {

using namespace std::chrono_literals;

// An upper limit, not a delay: generous enough for a slow machine, while a claim that can be
// settled sooner returns sooner.
constexpr auto kPatient = std::chrono::milliseconds(30'000);
#ifdef _WIN32
// On Windows the channel's entry in the folder is a text file holding the name of the pipe;
// elsewhere it is the socket itself.
constexpr const char* kChannel = "/instance.pipe";
#else
constexpr const char* kChannel = "/instance.socket";
#endif

// What a running instance was handed, for a test to wait on.
class Inbox {
 public:
  // take is what the handler answers for every message; false plays an instance that is ending and
  // turns messages down.
  explicit Inbox(bool take = true) : take_(take) {}

  // The returned function points back to this Inbox, which must therefore exist for as long as
  // messages may arrive.
  InstanceMessageHandler handler() {
    return [this](std::string message) {
      // The handler can be called from a thread other than the test's, so the list is touched only
      // under the lock.
      const std::lock_guard lock(mutex_);
      messages_.push_back(std::move(message));
      arrived_.notify_all();
      return take_;
    };
  }
  // Returns a copy, so the test compares a fixed snapshot while more messages may still arrive.
  std::vector<std::string> messages() {
    const std::lock_guard lock(mutex_);
    return messages_;
  }
  void wait_for_one() {
    std::unique_lock lock(mutex_);
    // The condition is checked before sleeping and after each wakeup, so a message that came
    // earlier is not missed and a spurious wakeup does no harm.
    arrived_.wait(lock, [this] { return !messages_.empty(); });
  }

 private:
  bool take_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> messages_;
};

#ifndef _WIN32
mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}
#endif

RunningInstance claim_running(const std::string& folder) {
  // The empty message goes unused here, since the caller expects to be the first on this folder;
  // being handed over instead fails the variant check below.
  auto claim = claim_instance(folder, "", kPatient);
  EXPECT_TRUE(claim) << (claim ? "" : claim.error().message);
  EXPECT_TRUE(std::holds_alternative<RunningInstance>(*claim));
  // std::get on a moved variant moves the instance out, so the caller now decides how long it
  // runs.
  return std::get<RunningInstance>(std::move(*claim));
}

bool hands_over(const std::string& folder, std::string_view message,
                std::chrono::milliseconds patience = kPatient) {
  auto claim = claim_instance(folder, message, patience);
  // An error and becoming the running instance both count as false. In the second case the new
  // instance ends with this function, so it does not hold the folder afterwards.
  return claim && std::holds_alternative<HandedOver>(*claim);
}

TEST(SingleInstanceTest, LaterStartsHandTheirMessageToTheRunningOneWhateverTheFolderPath) {
  const testing::TemporaryFolder root("single-instance");
  // A socket address holds a path of 108 bytes on Linux, so the 120-character folder name alone
  // exceeds it, wherever the temporary root lies.
  const std::string folders[] = {
      (root / "share" / "app").string(),
      // Too long for a socket address: the channel is reached through the open folder.
      (root / std::string(120, 'd') / "app").string(),
  };
  // The extremes are covered: an empty message, which still has to arrive as one, an ordinary one,
  // and one of exactly the permitted length.
  const std::string messages[] = {"", "tavlin-123-host-launcher_TIME48213",
                                  std::string(kInstanceMessageLimit, 'x')};
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder.size());
    // Declared before the instance so that it is destroyed after it, because the instance's
    // handler refers to it.
    Inbox inbox;
    RunningInstance running = claim_running(folder);
    ASSERT_TRUE(running.answer(inbox.handler()));
#ifndef _WIN32
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(folder + "/instance.lock"), 0600u);
    EXPECT_EQ(mode_of(folder + "/instance.socket") & 0777, 0600u);
#endif
    for (const std::string& message : messages)
      EXPECT_TRUE(hands_over(folder, message));
    // The handovers run one after the other, so the messages arrive in order. Finding them here
    // without waiting requires the handler to have run before a handover is reported.
    EXPECT_EQ(inbox.messages(), std::vector<std::string>(std::begin(messages), std::end(messages)));
    // One character over the limit is an error, even though an instance is there and answering.
    EXPECT_FALSE(claim_instance(folder, std::string(kInstanceMessageLimit + 1, 'x'), kPatient));
  }
}

TEST(SingleInstanceTest, ALaterStartWaitsForTheRunningOneToAnswer) {
  const testing::TemporaryFolder root("single-instance");
  const std::string folder = (root / "app").string();
  RunningInstance running = claim_running(folder);
  // Started before the running instance answers, as when both start at once.
  auto later = std::async(std::launch::async, [&] { return hands_over(folder, "second"); });
  // Gives the later start time to meet a held lock and a channel that does not answer yet. If it
  // gets going more slowly the expected result is the same, so a busy machine does not fail the
  // test.
  std::this_thread::sleep_for(100ms);
  Inbox inbox;
  ASSERT_TRUE(running.answer(inbox.handler()));
  // get waits for the other thread, so the inbox is read only after the handover has finished.
  EXPECT_TRUE(later.get());
  EXPECT_EQ(inbox.messages(), std::vector<std::string>{"second"});
}

TEST(SingleInstanceTest, AnEndingInstanceLeavesTheLaterStartToRunOnceItHasGone) {
  const testing::TemporaryFolder root("single-instance");
  const std::string folder = (root / "app").string();
  Inbox refusing(false);
  // Held in an optional so that reset can end the instance in the middle of the test.
  auto running = std::make_optional(claim_running(folder));
  ASSERT_TRUE(running->answer(refusing.handler()));
  auto later = std::async(std::launch::async, [&] { return claim_instance(folder, "", kPatient); });
  // Waiting for the refused message proves that the later start reached the ending instance.
  // Without it, reset could come first and the later start would simply find a free lock.
  refusing.wait_for_one();
  running.reset();
  auto claim = later.get();
  ASSERT_TRUE(claim) << claim.error().message;
  // Being refused is not final: the later start keeps trying within its patience and becomes the
  // running instance once the first has gone.
  EXPECT_TRUE(std::holds_alternative<RunningInstance>(*claim));
}

TEST(SingleInstanceTest, AClosedChannelKeepsTheLockUntilTheInstanceGoes) {
  const testing::TemporaryFolder root("single-instance");
  const std::string folder = (root / "app").string();
  auto running = std::make_optional(claim_running(folder));
  Inbox inbox;
  ASSERT_TRUE(running->answer(inbox.handler()));
  running->close_channel();
  // With its entry gone from the folder the channel can no longer be reached, while the lock is
  // still held.
  EXPECT_FALSE(std::filesystem::exists(folder + kChannel));
  // This claim is expected to use up its whole patience, so a short one keeps the test quick.
  const auto claim = claim_instance(folder, "", 300ms);
  ASSERT_FALSE(claim);
  EXPECT_EQ(claim.error().message, "another instance runs on " + folder + " and does not answer");
  EXPECT_TRUE(inbox.messages().empty());
  running.reset();
  // Ending the instance is what frees the folder; claim_running itself checks that the new claim
  // succeeds.
  claim_running(folder);
}

// A connection to the running instance's channel that says nothing until it goes.
class SilentConnection {
 public:
  explicit SilentConnection(const std::string& folder) {
#ifdef _WIN32
    std::string name;
    // The first line of the file is the pipe's name, which is needed to open the channel on
    // Windows.
    std::getline(std::ifstream(folder + "/instance.pipe"), name);
    // Every pipe instance may be held just now; then this one holds none.
    handle_ = CreateFileW(std::wstring(name.begin(), name.end()).c_str(),
                          GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
#else
    handle_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // strcpy checks no length, so the folder's path plus the socket's name and terminator has to
    // fit in sun_path; this class is for short folders.
    std::strcpy(address.sun_path, (folder + "/instance.socket").c_str());
    // The connection succeeds as soon as it is in the listener's queue, so this does not show that
    // the instance has accepted it.
    EXPECT_EQ(::connect(handle_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
#endif
  }
  // The destructor closes the handle, so a copy would close it a second time.
  SilentConnection(const SilentConnection&) = delete;
  SilentConnection& operator=(const SilentConnection&) = delete;
  ~SilentConnection() {
#ifdef _WIN32
    // The handle is invalid when no pipe instance was free at the time; there is nothing to close
    // then.
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
#else
    ::close(handle_);
#endif
  }

 private:
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int handle_ = -1;
#endif
};

TEST(SingleInstanceTest, SilentConnectionsKeepNoLaterStartWaiting) {
  const testing::TemporaryFolder root("single-instance");
  const std::string folder = (root / "app").string();
  Inbox inbox;
  RunningInstance running = claim_running(folder);
  ASSERT_TRUE(running.answer(inbox.handler()));
  // Held open without a word by a process of the same user: a handful, and more than are kept.
  std::vector<std::unique_ptr<SilentConnection>> silent;
  // Held by pointer because a SilentConnection can be neither copied nor moved, which a growing
  // vector would require of its elements.
  for (int i = 0; i < 40; ++i)
    silent.push_back(std::make_unique<SilentConnection>(folder));
  // Served one at a time, the silent ones would take far longer than this patience.
  EXPECT_TRUE(hands_over(folder, "real", 5s));
  // The silent connections are still open here and must not have been taken for empty messages,
  // which are valid ones.
  EXPECT_EQ(inbox.messages(), std::vector<std::string>{"real"});
}

#ifdef _WIN32
TEST(SingleInstanceTest, WhatACrashedInstanceLeftStopsNoLaterStart) {
  const testing::TemporaryFolder root("single-instance");
  const std::string folder = (root / "app").string();
  std::filesystem::create_directories(folder);
  // The lock file (its lock went with the process) and the name of a pipe nobody serves.
  std::ofstream(folder + "/instance.lock").put('\n');
  // The pipe name has to be replaced by the new instance's own; a later start that read this one
  // would find nobody to talk to.
  std::ofstream(folder + "/instance.pipe") << "\\\\.\\pipe\\fw-instance-gone";
  Inbox inbox;
  RunningInstance running = claim_running(folder);
  ASSERT_TRUE(running.answer(inbox.handler()));
  EXPECT_TRUE(hands_over(folder, "after the crash"));
  EXPECT_EQ(inbox.messages(), std::vector<std::string>{"after the crash"});
}
#endif

#ifndef _WIN32
TEST(SingleInstanceTest, WhatACrashedInstanceLeftStopsNoLaterStart) {
  const testing::TemporaryFolder root("single-instance");
  const std::string folder = (root / "app").string();
  std::filesystem::create_directories(folder);
  // The lock file (its lock went with the process) and the channel's socket file, bound and
  // never removed: connecting to it is refused.
  ::close(::open((folder + "/instance.lock").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
  {
    // bind creates the socket file and close does not remove it. A new bind on the same path fails
    // while the file exists, so the next instance has to get rid of it before its channel can open
    // there.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (folder + "/instance.socket").c_str());
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
  }
  Inbox inbox;
  RunningInstance running = claim_running(folder);
  ASSERT_TRUE(running.answer(inbox.handler()));
  // Claiming the folder is not enough: the handover shows that the new channel really replaced the
  // stale one.
  EXPECT_TRUE(hands_over(folder, "after the crash"));
  EXPECT_EQ(inbox.messages(), std::vector<std::string>{"after the crash"});
}

TEST(SingleInstanceTest, AFolderNotFitForTheInstanceIsRefusedAtOnceOrRepaired) {
  const bool root_user = ::geteuid() == 0;
  struct Case {
    const char* what;
    // Damages a freshly made folder before the claim.
    std::function<void(const std::string& folder)> spoil;
    // The braces in the message stand for the folder's path, which differs on each run.
    std::string error;  // empty: the start runs
    bool needs_root = false;
  };
  // Only the first case is repaired, its mode going from 0777 to 0700. The others must fail with
  // exactly the given message, which names the path the user has to deal with.
  const Case cases[] = {
      {"a folder open to all", [](const std::string& f) { ::chmod(f.c_str(), 0777); }, ""},
      {"a folder at the channel's place",
       [](const std::string& f) { ::mkdir((f + "/instance.socket").c_str(), 0700); },
       "cannot use {}/instance.socket for the instance's channel: it is not a socket (remove it)"},
      {"a file at the channel's place",
       [](const std::string& f) { std::ofstream(f + "/instance.socket") << "x"; },
       "cannot use {}/instance.socket for the instance's channel: it is not a socket (remove it)"},
      {"a folder at the lock's place",
       [](const std::string& f) { ::mkdir((f + "/instance.lock").c_str(), 0700); },
       "cannot open {}/instance.lock: Is a directory (os error 21)"},
      {"another user's folder",
       [](const std::string& f) { static_cast<void>(::chown(f.c_str(), 65534, 65534)); },
       "the folder {} belongs to another user", true},
      {"another user's lock",
       [](const std::string& f) {
         std::ofstream(f + "/instance.lock").put('\n');
         // Giving a file to another user takes root, hence the needs_root flag on this case and
         // the one before. The result is discarded explicitly.
         static_cast<void>(::chown((f + "/instance.lock").c_str(), 65534, 65534));
       },
       "cannot use {}/instance.lock: it is not a file of this user's (remove it)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && !root_user) {
      // Only this case is left out; GTEST_SKIP would end the whole test along with the cases that
      // need no root.
      std::printf("skipped (needs root to make another user's file): %s\n", c.what);
      continue;
    }
    const testing::TemporaryFolder root("single-instance");
    const std::string folder = (root / "app").string();
    std::filesystem::create_directories(folder);
    c.spoil(folder);
    // Refused at once: waiting out the patience would not make it fit.
    const auto claim = claim_instance(folder, "", kPatient);
    if (c.error.empty()) {
      ASSERT_TRUE(claim) << claim.error().message;
      EXPECT_TRUE(std::holds_alternative<RunningInstance>(*claim));
      EXPECT_EQ(mode_of(folder), 0700u);
    } else {
      ASSERT_FALSE(claim);
      std::string expected = c.error;
      // Replaces the two characters of the first pair of braces; each message with an error text
      // contains exactly one pair.
      expected.replace(expected.find("{}"), 2, folder);
      EXPECT_EQ(claim.error().message, expected);
    }
  }
}

// Runs body in a child process as an unprivileged user; its exit status.
template <class Body>
int as_other_user(Body body) {
  // The body's result becomes the child's exit status, and 90 is kept for a failed change of user,
  // so a body should return other values between 0 and 255. The gid is changed first because
  // setuid gives up the right to do so.
  const pid_t child = ::fork();
  if (child == 0) {
    // Only async-signal-safe calls from here: the parent has threads.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // -1 is no possible exit status, so a child ended by a signal cannot be mistaken for one that
  // returned.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstanceTest, TheRunningInstanceAnswersNoOtherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const testing::TemporaryFolder root("single-instance");
  const std::string folder = (root / "app").string();
  Inbox inbox;
  RunningInstance running = claim_running(folder);
  ASSERT_TRUE(running.answer(inbox.handler()));
  // Opened up, as a careless copy or a shared home might leave it.
  ::chmod(root.string().c_str(), 0755);
  ::chmod(folder.c_str(), 0755);
  ::chmod((folder + "/instance.socket").c_str(), 0777);
  // The address is completed before the fork, because building the path string allocates memory,
  // which the child must not do.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, (folder + "/instance.socket").c_str());

  const int status = as_other_user([&address] {
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // The modes were opened up above, so connecting should succeed. 91 means the file system
    // stopped the child, and the instance's own check of the user was never reached.
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 91;
    // Closed at once (the message cannot even be sent), or after it, without an answer.
    if (::send(s, "intruder", 8, MSG_NOSIGNAL) != 8 || ::shutdown(s, SHUT_WR) != 0) return 0;
    char answer = 0;
    // An end of stream or an error counts as no answer; a single byte received gives 93 and fails
    // the test.
    return ::recv(s, &answer, 1, 0) <= 0 ? 0 : 93;
  });
  EXPECT_EQ(status, 0);
  // The channel still serves its own user, and never saw the other's message.
  EXPECT_TRUE(hands_over(folder, "owner"));
  EXPECT_EQ(inbox.messages(), std::vector<std::string>{"owner"});
}

TEST(SingleInstanceTest, ALaterStartTalksToNoOtherUsersChannel) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const testing::TemporaryFolder root("single-instance");
  const std::string folder = (root / "app").string();
  std::filesystem::create_directories(folder);
  ::chmod(root.string().c_str(), 0755);
  ::chmod(folder.c_str(), 0777);
  // The paths are built before the fork so that the child only has to use them.
  const std::string lock_path = folder + "/instance.lock";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, (folder + "/instance.socket").c_str());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);

  // Another user holds the lock and takes every message on a channel of its own.
  const pid_t impostor = ::fork();
  if (impostor == 0) {
    // Opened while still root, so the lock file belongs to this user and its owner gives no reason
    // for refusal. The flock stays with the open descriptor after the change of user.
    const int lock = ::open(lock_path.c_str(), O_CREAT | O_RDWR, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) ::_exit(90);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(91);
    // Created after the change of user, so the socket belongs to uid 65534; the folder's mode of
    // 0777 is what allows it to be made there.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 8) != 0) {
      ::_exit(92);
    }
    // Sent only once the channel is listening, so the claim below cannot run before the other
    // user's channel is in place.
    static_cast<void>(::write(ready[1], "r", 1));
    // Serves without end; the parent's SIGKILL is what stops it.
    for (;;) {
      const int connection = ::accept(listener, nullptr, nullptr);
      char buffer[64];
      while (::read(connection, buffer, sizeof buffer) > 0) {
      }
      // Every connection gets a reply, so the claim cannot fail merely because the channel is
      // silent.
      static_cast<void>(::send(connection, "T", 1, MSG_NOSIGNAL));
      ::close(connection);
    }
  }
  ::close(ready[1]);
  char byte = 0;
  // The parent has closed its write end, so a child that failed during setup makes this read
  // return 0, and the test fails instead of hanging.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);

  // The lock is never released, so the claim is expected to wait out its patience; half a second
  // keeps that short. The child is killed and reaped before the result is asserted, so a failure
  // leaves no process behind.
  const auto claim = claim_instance(folder, "secret token", 500ms);
  ::kill(impostor, SIGKILL);
  ::waitpid(impostor, nullptr, 0);
  ASSERT_FALSE(claim);
  // The channel did reply, yet the outcome reads as no answer: a reply from another user's process
  // does not count as the running instance's.
  EXPECT_EQ(claim.error().message, "another instance runs on " + folder + " and does not answer");
}

#endif

}  // namespace
}  // namespace fw::os
