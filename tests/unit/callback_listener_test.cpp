#include "src/callback_listener.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavlin {
namespace {

using fw::posix::Socket;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Bounds every wait of these tests; far above anything the listener should need.
constexpr std::chrono::seconds kTestTimeout{30};

// Stands in for the main window: records the requests in the order they were issued.
class RecordingWindow : public fw::WindowRequests {
 public:
  fw::Expected<void> set_focus() override {
    record("focus");
    return {};
  }
  fw::Expected<void> navigate(const fw::url::Url& url) override {
    record("navigate " + url.href());
    return {};
  }

  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The events once there are at least `count` of them, or whatever came before the timeout.
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kTestTimeout, [&] { return events_.size() >= count; });
    return events_;
  }

 private:
  void record(std::string event) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    }
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

// A window whose requests both fail, as when the event loop is shutting down.
class FailingWindow : public fw::WindowRequests {
 public:
  fw::Expected<void> set_focus() override {
    events.emplace_back("focus");
    return fw::make_error("event loop gone");
  }
  fw::Expected<void> navigate(const fw::url::Url& url) override {
    events.push_back("navigate " + url.href());
    return fw::make_error("event loop gone");
  }
  std::vector<std::string> events;
};

fw::url::Url parse_url(const char* text) {
  auto url = fw::url::parse(text);
  EXPECT_TRUE(url) << text;
  return url ? *url : fw::url::Url{};
}

Socket connect_to(std::uint16_t port) {
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  EXPECT_TRUE(socket.is_open());
  timeval timeout{kTestTimeout.count(), 0};
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
      << std::strerror(errno);
  return socket;
}

// Everything the peer sends until it closes (or the receive timeout passes).
std::string read_to_end(const Socket& socket) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    ssize_t received = ::recv(socket.fd(), buffer, sizeof buffer, 0);
    if (received <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(received));
  }
}

// ---- one connection through serve_connection ----

enum class Then { wait, close_write };

struct Case {
  const char* name;
  std::string request;
  Then then = Then::wait;
  // The serialized hand-off URL; none for no hand-off.
  std::optional<std::string> hand_off = std::nullopt;
  std::string hosted = "https://app.tavlin.test/";
};

// Sends `request` from a client thread, serves the connection here, and returns what the
// client received.
std::string exchange(const Case& c, const fw::WindowHandle& window) {
  auto listener = fw::posix::listen_on_loopback(0, 8);
  EXPECT_TRUE(listener) << listener.error().message;
  auto port = fw::posix::local_port(*listener);
  EXPECT_TRUE(port);

  std::string response;
  std::thread client([&] {
    Socket socket = connect_to(*port);
    // Large requests may be cut short by the listener closing; that is its right.
    static_cast<void>(fw::posix::send_all(socket, c.request));
    if (c.then == Then::close_write) ::shutdown(socket.fd(), SHUT_WR);
    response = read_to_end(socket);
  });
  fw::posix::Accepted accepted = fw::posix::accept_connection(*listener);
  EXPECT_TRUE(accepted.socket.is_open()) << accepted.error;
  serve_connection(std::move(accepted.socket), window, parse_url(c.hosted.c_str()));
  client.join();
  return response;
}

std::string repeated(std::size_t count, char c) {
  return std::string(count, c);
}

TEST(CallbackListener, AnswersEveryRequestAndHandsOffQueriesWithACode) {
  const std::string long_code = repeated(20000, 'x');  // read through several buffer fills
  const std::string too_long = repeated(kMaxRequestLineBytes, 'x');
  const std::vector<Case> cases = {
      {"usual redirect", "GET /?code=c0de&state=s7 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", Then::wait,
       "https://app.tavlin.test/?code=c0de&state=s7"},
      {"other order behind /callback", "GET /callback?state=s7&code=c0de HTTP/1.1\r\n\r\n",
       Then::wait, "https://app.tavlin.test/?state=s7&code=c0de"},
      {"code= alone", "GET /?code= HTTP/1.1\r\n", Then::wait, "https://app.tavlin.test/?code="},
      {"two code pieces", "GET /?lang=en&code=1&code=2 HTTP/1.1\r\n", Then::wait,
       "https://app.tavlin.test/?lang=en&code=1&code=2"},
      {"empty pieces before the code", "GET /?&&code=1 HTTP/1.1\r\n", Then::wait,
       "https://app.tavlin.test/?&&code=1"},
      {"? inside the value", "GET /?code=a?b&state=s HTTP/1.1\r\n", Then::wait,
       "https://app.tavlin.test/?code=a?b&state=s"},
      {"upper-case Code=", "GET /?Code=c0de HTTP/1.1\r\n"},
      {"xcode=", "GET /?xcode=c0de HTTP/1.1\r\n"},
      {"bare code", "GET /?state=s&code HTTP/1.1\r\n"},
      {"percent-encoded code=", "GET /?%63ode=c0de HTTP/1.1\r\n"},
      {"semicolons", "GET /?state=s;code=c0de HTTP/1.1\r\n"},
      {"code= only in the path", "GET /code=c0de HTTP/1.1\r\n"},
      {"empty query", "GET /? HTTP/1.1\r\n"},
      {"error callback", "GET /?error=access_denied&error_description=no&state=s HTTP/1.1\r\n"},
      {"favicon", "GET /favicon.ico HTTP/1.1\r\n"},
      {"POST", "POST /?code=c0de&state=s HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", Then::wait,
       "https://app.tavlin.test/?code=c0de&state=s"},
      {"invalid UTF-8 in the target", "GET /?code=\xff HTTP/1.1\r\n"},
      {"invalid UTF-8 after the target", "GET /?code=c0de HTTP/1.1 \xc0\xaf\r\n"},
      {"encoded surrogate", "GET /?code=\xed\xa0\x80 HTTP/1.1\r\n"},
      {"truncated sequence at the end", "GET /?code=c0de HTTP/1.1\xe2\x80", Then::close_write},
      {"one token", "GET\r\n"},
      {"only the target", "/?code=c0de\r\n"},
      {"closes before sending", "", Then::close_write},
      {"no line feed, then close", "GET /?code=c0de&state=s HTTP/1.1", Then::close_write,
       "https://app.tavlin.test/?code=c0de&state=s"},
      {"two tokens, no line feed", "GET /?code=c0de", Then::close_write,
       "https://app.tavlin.test/?code=c0de"},
      {"only the first line counts", "GET /favicon.ico HTTP/1.1\r\nGET /?code=c0de HTTP/1.1\r\n"},
      {"# < ' \" and non-ASCII are encoded", "GET /?code=a#b<c'd\"e\xc3\xa9&state=%41 HTTP/1.1\r\n",
       Then::wait, "https://app.tavlin.test/?code=a%23b%3Cc%27d%22e%C3%A9&state=%41"},
      {"hosted query and fragment", "GET /?code=c0de HTTP/1.1\r\n", Then::wait,
       "https://user@app.tavlin.test:8443/?code=c0de#top",
       "https://user@app.tavlin.test:8443/app/index?old=1#top"},
      {"runs of spaces and tabs", " \tGET  \t /?code=c0de \t HTTP/1.1\r\n", Then::wait,
       "https://app.tavlin.test/?code=c0de"},
      {"NBSP and ideographic space", "GET\xc2\xa0/?code=c0de\xe3\x80\x80HTTP/1.1\r\n", Then::wait,
       "https://app.tavlin.test/?code=c0de"},
      {"NEL and line separator", "GET\xc2\x85/?code=c0de\xe2\x80\xa8HTTP/1.1\r\n", Then::wait,
       "https://app.tavlin.test/?code=c0de"},
      {"ogham, en quad, hair space, NNBSP, MMSP",
       "GET\xe1\x9a\x80\xe2\x80\x80/?code=c0de\xe2\x80\x8a\xe2\x80\xaf\xe2\x81\x9fHTTP/1.1\r\n",
       Then::wait, "https://app.tavlin.test/?code=c0de"},
      {"vertical tab, form feed, paragraph separator", "GET\v\f/?code=c0de\xe2\x80\xa9x\r\n",
       Then::wait, "https://app.tavlin.test/?code=c0de"},
      // Zero-width space and the Mongolian vowel separator are not White_Space.
      {"zero-width space does not separate", "GET\xe2\x80\x8b/?code=c0de HTTP/1.1\r\n"},
      {"MVS does not separate", "GET\xe1\xa0\x8e/?code=c0de HTTP/1.1\r\n"},
      {"long line", "GET /?code=" + long_code + " HTTP/1.1\r\n", Then::wait,
       "https://app.tavlin.test/?code=" + long_code},
      {"line over the limit", "GET /?code=" + too_long + " HTTP/1.1\r\n"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = std::make_shared<RecordingWindow>();
    const std::string response = exchange(c, fw::WindowHandle("main", window));
    EXPECT_EQ(response, kConfirmationResponse);

    if (c.hand_off) {
      EXPECT_THAT(window->events(), ElementsAre("focus", "navigate " + *c.hand_off));
    } else {
      EXPECT_THAT(window->events(), IsEmpty());
    }
  }
}

TEST(CallbackListener, FailedWindowRequestsDoNotStopTheNavigate) {
  auto window = std::make_shared<FailingWindow>();
  const std::string response =
      exchange({"usual", "GET /?code=c HTTP/1.1\r\n"}, fw::WindowHandle("main", window));
  EXPECT_EQ(response, kConfirmationResponse);
  EXPECT_THAT(window->events, ElementsAre("focus", "navigate https://app.tavlin.test/?code=c"));
}

TEST(CallbackListener, HandsOffWhenTheBrowserHasGoneBeforeTheResponse) {
  auto window = std::make_shared<RecordingWindow>();
  auto listener = fw::posix::listen_on_loopback(0, 8);
  ASSERT_TRUE(listener);
  {
    Socket client = connect_to(*fw::posix::local_port(*listener));
    ASSERT_TRUE(fw::posix::send_all(client, "GET /?code=c HTTP/1.1\r\n"));
    // Abortive close: the listener's send meets a reset connection.
    linger abort{1, 0};
    ::setsockopt(client.fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
  fw::posix::Accepted accepted = fw::posix::accept_connection(*listener);
  ASSERT_TRUE(accepted.socket.is_open());
  serve_connection(std::move(accepted.socket), fw::WindowHandle("main", window),
                   parse_url("https://app.tavlin.test/"));
  // The line was received before the reset, so it is read; the send then fails (without a
  // SIGPIPE, or this test would not finish) and the hand-off still follows.
  EXPECT_THAT(window->events(), ElementsAre("focus", "navigate https://app.tavlin.test/?code=c"));
}

TEST(CallbackListenerPieces, RequestTarget) {
  struct Row {
    std::string_view line;
    std::optional<std::string> target;
  };
  for (const Row& row : {
           Row{"GET / HTTP/1.1\r\n", "/"}, Row{"GET /a", "/a"}, Row{"GET /a\n", "/a"},
           Row{"", std::nullopt}, Row{" \r\n", std::nullopt}, Row{"GET", std::nullopt},
           Row{"GET /\xf4\x8f\xbf\xbf x", "/\xf4\x8f\xbf\xbf"},           // U+10FFFF
           Row{"GET /\xf4\x90\x80\x80 x", std::nullopt},                  // past U+10FFFF
           Row{"GET /\xe0\x80\xaf x", std::nullopt},                      // overlong "/"
           Row{"GET /\xc2 x", std::nullopt},                              // truncated
           Row{"GET /\x80 x", std::nullopt},                              // lone continuation
           Row{std::string_view("GET /\0 x", 8), std::string("/\0", 2)},  // NUL is no space
       }) {
    EXPECT_EQ(request_target(row.line), row.target) << testing::PrintToString(row.line);
  }
}

// ---- the listener loop on a detached thread, as the shell runs it ----

class RunningListener : public testing::Test {
 protected:
  void SetUp() override {
    auto socket = fw::posix::listen_on_loopback(0, 128);
    ASSERT_TRUE(socket) << socket.error().message;
    auto port = fw::posix::local_port(*socket);
    ASSERT_TRUE(port);
    port_ = *port;
    std::thread(run_callback_listener,
                ListenerContext{std::move(*socket), fw::WindowHandle("main", window_),
                                parse_url("https://app.tavlin.test/")})
        .detach();
  }

  // A real callback: its client gets the page, and the window gets focus, then the hand-off.
  void expect_served(const std::string& code, std::size_t events_before = 0) {
    Socket client = connect_to(port_);
    ASSERT_TRUE(fw::posix::send_all(
        client, "GET /?code=" + code + "&state=s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_EQ(read_to_end(client), kConfirmationResponse);
    const auto events = window_->wait_for(events_before + 2);
    ASSERT_EQ(events.size(), events_before + 2);
    EXPECT_EQ(events[events_before], "focus");
    EXPECT_EQ(events[events_before + 1],
              "navigate https://app.tavlin.test/?code=" + code + "&state=s");
  }

  std::shared_ptr<RecordingWindow> window_ = std::make_shared<RecordingWindow>();
  std::uint16_t port_ = 0;
};

TEST_F(RunningListener, TwoCallbacksInARowHandOffTwice) {
  expect_served("first");
  expect_served("second", 2);
}

TEST_F(RunningListener, ASilentClientHoldsUpTheNextOnlyUntilTheDeadline) {
  Socket silent = connect_to(port_);
  expect_served("after-silence");
  // The silent client got its page too, once its time was up.
  EXPECT_EQ(read_to_end(silent), kConfirmationResponse);
}

TEST_F(RunningListener, ATrickleDoesNotExtendTheDeadline) {
  Socket trickle = connect_to(port_);
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  std::thread sender([&] {
    // A byte a second; without a deadline from accept this line would take half a minute.
    for (char byte : std::string("GET /?code=trickle HTTP/1.1\r\n")) {
      if (!fw::posix::send_all(trickle, std::string_view(&byte, 1))) return;
      std::unique_lock lock(mutex);
      if (cv.wait_for(lock, std::chrono::seconds(1), [&] { return done; })) return;
    }
  });
  expect_served("after-trickle");
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  cv.notify_all();
  sender.join();
  EXPECT_EQ(window_->events().size(), 2u) << "the trickled request was handed off";
}

TEST_F(RunningListener, AHugeLineIsCutOffAndAnswered) {
  constexpr std::size_t kHuge = std::size_t{100} * 1024 * 1024;
  std::size_t sent = 0;
  std::string response;
  std::thread flooder([&] {
    Socket socket = connect_to(port_);
    const std::string chunk = "GET /?code=" + repeated(std::size_t{1024} * 1024, 'x');
    while (sent < kHuge) {
      ssize_t n = ::send(socket.fd(), chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    response = read_to_end(socket);
  });
  flooder.join();
  EXPECT_LT(sent, kHuge) << "the listener read the whole line";
  EXPECT_EQ(response, kConfirmationResponse);
  expect_served("after-flood");
}

TEST_F(RunningListener, ClientsThatCloseAtOnceDoNotHurt) {
  for (int i = 0; i < 100; ++i) {
    Socket socket = connect_to(port_);
    if (i % 2 == 0) {
      // Abortive close: a send to this peer fails, and must not raise SIGPIPE.
      linger abort{1, 0};
      ::setsockopt(socket.fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    if (i % 4 == 0) static_cast<void>(fw::posix::send_all(socket, "GET /favicon.ico HTTP/1.1\r\n"));
  }
  expect_served("after-crowd");
  EXPECT_EQ(window_->events().size(), 2u);
}

}  // namespace
}  // namespace tavlin
