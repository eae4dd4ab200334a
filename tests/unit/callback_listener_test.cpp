#include "src/callback_listener.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/loopback_client.h"

namespace tavlin {
namespace {

using fw::net::Socket;
using test_client::Answer;
using test_client::connect_to;
using test_client::kTimeout;
using test_client::read_answer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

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
    changed_.wait_for(lock, kTimeout, [&] { return events_.size() >= count; });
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

// Everything the peer sends until it closes (or the receive timeout passes).
std::string read_to_end(const Socket& socket) {
  return read_answer(socket).bytes;
}

// ---- a listener served on a thread of its own, as the shell runs it ----

using Clock = std::chrono::steady_clock;

// Serves a listener until the test ends (the shell's listener thread never ends).
class ServedListener {
 public:
  explicit ServedListener(std::shared_ptr<fw::WindowRequests> window, ListenerLimits limits = {},
                          const std::string& hosted = "https://app.tavlin.test/") {
    auto socket = fw::net::listen_on_loopback(0, 128);
    EXPECT_TRUE(socket) << socket.error().message;
    auto port = fw::net::local_port(*socket);
    EXPECT_TRUE(port);
    port_ = *port;
    CallbackListener listener(ListenerContext{std::move(*socket),
                                              fw::WindowHandle("main", std::move(window)),
                                              parse_url(hosted.c_str()), limits});
    thread_ = std::thread([this, listener = std::move(listener)]() mutable {
      while (!stop_)
        listener.serve_once(Clock::now() + std::chrono::milliseconds(20));
    });
  }
  ServedListener(const ServedListener&) = delete;
  ServedListener& operator=(const ServedListener&) = delete;
  ~ServedListener() {
    stop_ = true;
    thread_.join();
  }

  std::uint16_t port() const { return port_; }

 private:
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

// Held open by the listener, with nothing sent to it yet.
bool held_silently(const Socket& socket) {
  const Socket* just_this[] = {&socket};
  auto ready = fw::net::wait_readable(just_this, Clock::now());
  return ready && ready->empty();
}

std::string callback_request(const std::string& query, const std::string& fields = "") {
  return "GET /?" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "\r\n";
}

std::string repeated(std::size_t count, char c) {
  return std::string(count, c);
}

constexpr std::string_view kHosted = "https://app.tavlin.test/";

// ---- one request per listener ----

enum class Then { wait, close_write };

struct Case {
  const char* name;
  std::string request;
  Then then = Then::wait;
  // The serialized hand-off URL; none for no hand-off.
  std::optional<std::string> hand_off = std::nullopt;
  bool page = true;
  std::string hosted = std::string(kHosted);
};

TEST(CallbackListener, AnswersRequestsAndHandsOffBrowserNavigationsWithACode) {
  const std::string long_code = repeated(20000, 'x');  // read through several buffer fills
  const std::string too_long = repeated(kMaxRequestLineBytes, 'x');
  const std::string cookie = "Cookie: c=" + repeated(std::size_t{16} * 1024, 'x') + "\r\n";
  const std::string huge_cookie = "Cookie: c=" + repeated(kMaxRequestHeadBytes, 'x') + "\r\n";
  const std::vector<Case> cases = {
      {"usual redirect", "GET /?code=c0de&state=s7 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", Then::wait,
       "https://app.tavlin.test/?code=c0de&state=s7"},
      {"other order behind /callback", "GET /callback?state=s7&code=c0de HTTP/1.1\r\n\r\n",
       Then::wait, "https://app.tavlin.test/?state=s7&code=c0de"},
      {"code= alone", "GET /?code= HTTP/1.1\r\n\r\n", Then::wait, "https://app.tavlin.test/?code="},
      {"two code pieces", "GET /?lang=en&code=1&code=2 HTTP/1.1\r\n\r\n", Then::wait,
       "https://app.tavlin.test/?lang=en&code=1&code=2"},
      {"empty pieces before the code", "GET /?&&code=1 HTTP/1.1\r\n\r\n", Then::wait,
       "https://app.tavlin.test/?&&code=1"},
      {"? inside the value", "GET /?code=a?b&state=s HTTP/1.1\r\n\r\n", Then::wait,
       "https://app.tavlin.test/?code=a?b&state=s"},
      {"upper-case Code=", "GET /?Code=c0de HTTP/1.1\r\n\r\n"},
      {"xcode=", "GET /?xcode=c0de HTTP/1.1\r\n\r\n"},
      {"bare code", "GET /?state=s&code HTTP/1.1\r\n\r\n"},
      {"percent-encoded code=", "GET /?%63ode=c0de HTTP/1.1\r\n\r\n"},
      {"semicolons", "GET /?state=s;code=c0de HTTP/1.1\r\n\r\n"},
      {"code= only in the path", "GET /code=c0de HTTP/1.1\r\n\r\n"},
      {"empty query", "GET /? HTTP/1.1\r\n\r\n"},
      {"error callback", "GET /?error=access_denied&error_description=no&state=s HTTP/1.1\r\n\r\n"},
      {"favicon", "GET /favicon.ico HTTP/1.1\r\n\r\n"},
      {"invalid UTF-8 in the target", "GET /?code=\xff HTTP/1.1\r\n\r\n"},
      {"invalid UTF-8 after the target", "GET /?code=c0de HTTP/1.1 \xc0\xaf\r\n\r\n"},
      {"encoded surrogate", "GET /?code=\xed\xa0\x80 HTTP/1.1\r\n\r\n"},
      {"truncated sequence at the end", "GET /?code=c0de HTTP/1.1\xe2\x80", Then::close_write},
      {"one token", "GET\r\n\r\n"},
      {"only the target", "/?code=c0de\r\n\r\n"},
      {"no line feed, then close", "GET /?code=c0de&state=s HTTP/1.1", Then::close_write,
       "https://app.tavlin.test/?code=c0de&state=s"},
      {"two tokens, no line feed", "GET /?code=c0de", Then::close_write,
       "https://app.tavlin.test/?code=c0de"},
      {"the line without the head's end, then close", "GET /?code=c0de HTTP/1.1\r\nHost: x\r\n",
       Then::close_write, "https://app.tavlin.test/?code=c0de"},
      {"only the first line counts",
       "GET /favicon.ico HTTP/1.1\r\nGET /?code=c0de HTTP/1.1\r\n\r\n"},
      {"LF line endings", "GET /?code=c0de HTTP/1.1\nHost: x\n\n", Then::wait,
       "https://app.tavlin.test/?code=c0de"},
      {"# < ' \" and non-ASCII are encoded",
       "GET /?code=a#b<c'd\"e\xc3\xa9&state=%41 HTTP/1.1\r\n\r\n", Then::wait,
       "https://app.tavlin.test/?code=a%23b%3Cc%27d%22e%C3%A9&state=%41"},
      {"hosted query and fragment", "GET /?code=c0de HTTP/1.1\r\n\r\n", Then::wait,
       "https://user@app.tavlin.test:8443/?code=c0de#top", true,
       "https://user@app.tavlin.test:8443/app/index?old=1#top"},
      {"runs of spaces and tabs", " \tGET  \t /?code=c0de \t HTTP/1.1\r\n\r\n", Then::wait,
       "https://app.tavlin.test/?code=c0de"},
      {"NBSP and ideographic space", "GET\xc2\xa0/?code=c0de\xe3\x80\x80HTTP/1.1\r\n\r\n",
       Then::wait, "https://app.tavlin.test/?code=c0de"},
      {"NEL and line separator", "GET\xc2\x85/?code=c0de\xe2\x80\xa8HTTP/1.1\r\n\r\n", Then::wait,
       "https://app.tavlin.test/?code=c0de"},
      {"ogham, en quad, hair space, NNBSP, MMSP",
       "GET\xe1\x9a\x80\xe2\x80\x80/?code=c0de\xe2\x80\x8a\xe2\x80\xaf\xe2\x81\x9fHTTP/1.1\r\n\r\n",
       Then::wait, "https://app.tavlin.test/?code=c0de"},
      {"vertical tab, form feed, paragraph separator", "GET\v\f/?code=c0de\xe2\x80\xa9x\r\n\r\n",
       Then::wait, "https://app.tavlin.test/?code=c0de"},
      // Zero-width space and the Mongolian vowel separator are not White_Space.
      {"zero-width space does not separate", "GET\xe2\x80\x8b/?code=c0de HTTP/1.1\r\n\r\n"},
      {"MVS does not separate", "GET\xe1\xa0\x8e/?code=c0de HTTP/1.1\r\n\r\n"},
      {"long line", "GET /?code=" + long_code + " HTTP/1.1\r\n\r\n", Then::wait,
       "https://app.tavlin.test/?code=" + long_code},
      {"line over the limit", "GET /?code=" + too_long + " HTTP/1.1\r\n\r\n"},
      {"16 KiB of cookies", callback_request("code=big", cookie), Then::wait,
       "https://app.tavlin.test/?code=big"},
      {"head over the limit", callback_request("code=huge", huge_cookie)},
      // Only a browser's navigation hands off; a page's fetch() says its mode.
      {"POST", "POST /?code=c0de&state=s HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc"},
      {"HEAD", "HEAD /?code=c0de HTTP/1.1\r\n\r\n"},
      {"lower-case get", "get /?code=c0de HTTP/1.1\r\n\r\n"},
      {"Sec-Fetch-Mode: navigate", callback_request("code=n", "Sec-Fetch-Mode: navigate\r\n"),
       Then::wait, "https://app.tavlin.test/?code=n"},
      {"sec-fetch-mode:navigate, with its own white space",
       callback_request("code=n", "sec-fetch-MODE:\t navigate \r\n"), Then::wait,
       "https://app.tavlin.test/?code=n"},
      {"Sec-Fetch-Mode: no-cors", callback_request("code=n", "Sec-Fetch-Mode: no-cors\r\n")},
      {"Sec-Fetch-Mode: cors", callback_request("code=n", "Sec-Fetch-Mode: cors\r\n")},
      {"Sec-Fetch-Mode: Navigate", callback_request("code=n", "Sec-Fetch-Mode: Navigate\r\n")},
      {"navigate, then no-cors",
       callback_request("code=n", "Sec-Fetch-Mode: navigate\r\nSec-Fetch-Mode: no-cors\r\n")},
      {"no-cors behind 16 KiB of cookies",
       callback_request("code=n", cookie + "Sec-Fetch-Mode: no-cors\r\n")},
      // A connection that sends nothing asked for nothing.
      {"closes before sending", "", Then::close_write, std::nullopt, false},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = std::make_shared<RecordingWindow>();
    ServedListener listener(window, {}, c.hosted);
    Socket client = connect_to(listener.port());
    // Large requests may be cut short by the listener closing; that is its right.
    static_cast<void>(fw::net::send_all(client, c.request));
    if (c.then == Then::close_write) test_client::shutdown_sending(client);
    // The page goes out before the hand-off and the close after it: once the client has read
    // to the end, every request the listener made is recorded.
    const Answer answer = read_answer(client);
    EXPECT_EQ(answer.bytes, c.page ? kConfirmationResponse : "");
    // A request read whole is closed with a FIN; a reset can cost the browser the page.
    if (c.request.size() <= kMaxRequestLineBytes) {
      EXPECT_EQ(answer.error, "");
    }
    if (c.hand_off) {
      EXPECT_THAT(window->events(), ElementsAre("focus", "navigate " + *c.hand_off));
    } else {
      EXPECT_THAT(window->events(), IsEmpty());
    }
  }
}

TEST(CallbackListener, FailedWindowRequestsDoNotStopTheNavigate) {
  auto window = std::make_shared<FailingWindow>();
  {
    ServedListener listener(window);
    Socket client = connect_to(listener.port());
    ASSERT_TRUE(fw::net::send_all(client, "GET /?code=c HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(read_to_end(client), kConfirmationResponse);
  }
  EXPECT_THAT(window->events, ElementsAre("focus", "navigate https://app.tavlin.test/?code=c"));
}

TEST(CallbackListener, HandsOffWhenTheBrowserHasGoneBeforeTheResponse) {
  auto window = std::make_shared<RecordingWindow>();
  auto listener = fw::net::listen_on_loopback(0, 8);
  ASSERT_TRUE(listener);
  {
    Socket client = connect_to(*fw::net::local_port(*listener));
    ASSERT_TRUE(fw::net::send_all(client, "GET /?code=c HTTP/1.1\r\n"));
    // Abortive close: the listener's read then meets a reset connection.
    test_client::reset_on_close(client);
  }
  CallbackListener served(ListenerContext{std::move(*listener), fw::WindowHandle("main", window),
                                          parse_url("https://app.tavlin.test/")});
  for (int round = 0; round < 10 && window->events().empty(); ++round) {
    served.serve_once(Clock::now() + std::chrono::seconds(1));
  }
  // The line was received before the reset, so it is read; the send then fails (without a
  // SIGPIPE, or this test would not finish) and the hand-off still follows.
  EXPECT_THAT(window->events(), ElementsAre("focus", "navigate https://app.tavlin.test/?code=c"));
}

TEST(CallbackListenerPieces, ParseRequestLine) {
  struct Row {
    std::string_view line;
    std::optional<std::string> method;
    std::optional<std::string> target;
  };
  for (const Row& row : {
           Row{"GET / HTTP/1.1\r\n", "GET", "/"}, Row{"GET /a", "GET", "/a"},
           Row{"POST /a\n", "POST", "/a"}, Row{"", std::nullopt, std::nullopt},
           Row{" \r\n", std::nullopt, std::nullopt}, Row{"GET", std::nullopt, std::nullopt},
           Row{"GET /\xf4\x8f\xbf\xbf x", "GET", "/\xf4\x8f\xbf\xbf"},           // U+10FFFF
           Row{"GET /\xf4\x90\x80\x80 x", std::nullopt, std::nullopt},           // past U+10FFFF
           Row{"GET /\xe0\x80\xaf x", std::nullopt, std::nullopt},               // overlong "/"
           Row{"GET /\xc2 x", std::nullopt, std::nullopt},                       // truncated
           Row{"GET /\x80 x", std::nullopt, std::nullopt},                       // continuation
           Row{std::string_view("GET /\0 x", 8), "GET", std::string("/\0", 2)},  // NUL is no space
       }) {
    const auto parsed = parse_request_line(row.line);
    EXPECT_EQ(parsed.has_value(), row.target.has_value()) << testing::PrintToString(row.line);
    if (parsed && row.target) {
      EXPECT_EQ(parsed->method, row.method);
      EXPECT_EQ(parsed->target, *row.target);
    }
  }
}

// Heads as they may arrive: whole, or a byte at a time, must read the same.
TEST(CallbackListenerPieces, RequestHeadReadsTheSameInAnyPieces) {
  struct Row {
    std::string head;
    bool complete;
    bool navigation_or_unmarked;
  };
  const std::string long_field = "X-Long: " + repeated(200, 'v') + "\r\n";
  for (const Row& row : {
           Row{"GET / HTTP/1.1\r\nHost: x\r\n\r\n", true, true},
           Row{"GET / HTTP/1.1\r\nHost: x\r\n", false, true},
           Row{"GET / HTTP/1.1\r\n", false, true},
           Row{"GET / HTTP/1.1\n\n", true, true},
           Row{"GET / HTTP/1.1\r\nSec-Fetch-Mode: navigate\r\n\r\n", true, true},
           Row{"GET / HTTP/1.1\r\nSec-Fetch-Mode: no-cors\r\n\r\n", true, false},
           Row{"GET / HTTP/1.1\r\nSec-Fetch-Mode: navigate\r\n", false, true},
           Row{"GET / HTTP/1.1\r\n" + long_field + "Sec-Fetch-Mode: cors\r\n\r\n", true, false},
           Row{"GET / HTTP/1.1\r\nSec-Fetch-Mode: navigate" + long_field + "\r\n", true, false},
           Row{"GET / HTTP/1.1\r\nX-Sec-Fetch-Mode: cors\r\n\r\n", true, true},
           // A line of white space is no empty line.
           Row{"GET / HTTP/1.1\r\n \r\nSec-Fetch-Mode: cors\r\n\r\n", true, false},
       }) {
    SCOPED_TRACE(testing::PrintToString(row.head));
    RequestHead whole;
    whole.take(row.head);
    RequestHead bytes;
    for (const char c : row.head)
      bytes.take(std::string_view(&c, 1));
    for (const RequestHead* head : {&whole, &bytes}) {
      EXPECT_EQ(head->complete(), row.complete);
      EXPECT_EQ(head->navigation_or_unmarked(), row.navigation_or_unmarked);
      EXPECT_EQ(head->line(), row.head.substr(0, row.head.find('\n') + 1));
    }
  }
}

// ---- connections that browsers and other local programs open ----

class Listening : public testing::Test {
 protected:
  void listen(ListenerLimits limits = {}) {
    listener_ = std::make_unique<ServedListener>(window_, limits);
  }
  std::uint16_t port() const { return listener_->port(); }

  // A real callback on `client`: it gets the page, and the window gets focus, then the hand-off.
  void expect_served(const Socket& client, const std::string& code, std::size_t events_before) {
    ASSERT_TRUE(fw::net::send_all(client, callback_request("code=" + code + "&state=s")));
    const Answer answer = read_answer(client);
    EXPECT_EQ(answer.bytes, kConfirmationResponse);
    EXPECT_EQ(answer.error, "");
    const auto events = window_->wait_for(events_before + 2);
    ASSERT_EQ(events.size(), events_before + 2);
    EXPECT_EQ(events[events_before], "focus");
    EXPECT_EQ(events[events_before + 1],
              "navigate https://app.tavlin.test/?code=" + code + "&state=s");
  }
  void expect_served(const std::string& code, std::size_t events_before = 0) {
    expect_served(connect_to(port()), code, events_before);
  }

  std::shared_ptr<RecordingWindow> window_ = std::make_shared<RecordingWindow>();
  std::unique_ptr<ServedListener> listener_;
};

// Deadlines for tests that wait for one, and for tests that must not meet one.
constexpr ListenerLimits kShortDeadline{std::chrono::milliseconds(300)};
constexpr ListenerLimits kNoDeadlineInSight{std::chrono::minutes(10)};

TEST_F(Listening, TwoCallbacksInARowHandOffTwice) {
  listen();
  expect_served("first");
  expect_served("second", 2);
}

TEST_F(Listening, ASilentConnectionIsClosedWithoutAPage) {
  listen(kShortDeadline);
  Socket silent = connect_to(port());
  // Past its deadline it is closed without a byte: a browser that kept it for its request
  // opens a fresh connection instead of taking a page it did not ask for as the answer.
  const Answer answer = read_answer(silent);
  EXPECT_EQ(answer.bytes, "");
  EXPECT_EQ(answer.error, "");
  // Sending the callback on it now brings no page, so the browser goes on to a new one.
  static_cast<void>(fw::net::send_all(silent, callback_request("code=late&state=s")));
  EXPECT_EQ(read_answer(silent).bytes, "");
  expect_served("late");
}

TEST_F(Listening, AConnectionOpenedEarlyCarriesTheCallbackLater) {
  listen(kNoDeadlineInSight);
  Socket early = connect_to(port());
  Socket other = connect_to(port());
  // Both are held: the later one is served while the early one waits, and then the early one.
  expect_served(other, "other", 0);
  EXPECT_TRUE(held_silently(early));
  expect_served(early, "early", 2);
}

TEST_F(Listening, AnIdleConnectionAcceptedFirstDoesNotDelayTheCallback) {
  listen(kNoDeadlineInSight);
  Socket idle = connect_to(port());
  expect_served("real");
  // Served while the idle one is still held; a listener serving one connection at a time
  // would have had to answer or drop the idle one first.
  EXPECT_TRUE(held_silently(idle));
}

TEST_F(Listening, ATrickleDoesNotExtendTheDeadline) {
  listen(kShortDeadline);
  Socket trickle = connect_to(port());
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  std::thread sender([&] {
    // A byte per 100 ms: the line would take three seconds if each byte extended the deadline.
    for (char byte : std::string("GET /?code=trickle HTTP/1.1\r\n\r\n")) {
      if (!fw::net::send_all(trickle, std::string_view(&byte, 1))) return;
      std::unique_lock lock(mutex);
      if (cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; })) return;
    }
  });
  expect_served("after-trickle");
  // The part of a line it sent gets the page at its deadline, and no hand-off.
  EXPECT_EQ(read_to_end(trickle), kConfirmationResponse);
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  cv.notify_all();
  sender.join();
  EXPECT_EQ(window_->events().size(), 2u) << "the trickled request was handed off";
}

TEST_F(Listening, AStalledHeadIsDecidedOnItsLineAtTheDeadline) {
  listen(kShortDeadline);
  Socket stalled = connect_to(port());
  ASSERT_TRUE(fw::net::send_all(stalled, "GET /?code=stalled HTTP/1.1\r\nHost: x\r\n"));
  EXPECT_EQ(read_to_end(stalled), kConfirmationResponse);
  EXPECT_THAT(window_->wait_for(2),
              ElementsAre("focus", "navigate https://app.tavlin.test/?code=stalled"));
}

TEST_F(Listening, AQueryIsHandedOffOncePerRun) {
  listen(ListenerLimits{.remembered_queries = 2});
  expect_served("one");
  // A reload of the confirmation tab: the page again, no second hand-off.
  Socket reload = connect_to(port());
  ASSERT_TRUE(fw::net::send_all(reload, callback_request("code=one&state=s")));
  EXPECT_EQ(read_to_end(reload), kConfirmationResponse);
  expect_served("two", 2);
  expect_served("three", 4);
  // "one" has been forgotten past the bound: it would hand off again; "three" still not.
  for (const char* code : {"three", "one"}) {
    Socket again = connect_to(port());
    ASSERT_TRUE(
        fw::net::send_all(again, callback_request(std::string("code=") + code + "&state=s")));
    EXPECT_EQ(read_to_end(again), kConfirmationResponse);
  }
  const auto events = window_->wait_for(8);
  ASSERT_EQ(events.size(), 8u);
  EXPECT_EQ(events[7], "navigate https://app.tavlin.test/?code=one&state=s");
}

TEST_F(Listening, PastTheBoundTheConnectionSilentTheLongestIsClosedQuietly) {
  listen(kNoDeadlineInSight);
  const std::size_t bound = ListenerLimits{}.max_held;
  std::vector<Socket> idle;
  idle.reserve(bound + 1);
  for (std::size_t i = 0; i < bound; ++i)
    idle.push_back(connect_to(port()));
  // The second one has spoken (part of a line), so the first is the one silent the longest.
  ASSERT_TRUE(fw::net::send_all(idle[1], "GET /?code=spoke"));
  idle.push_back(connect_to(port()));

  const Answer first = read_answer(idle[0]);
  EXPECT_EQ(first.bytes, "");
  EXPECT_EQ(first.error, "");
  for (std::size_t i = 1; i < idle.size(); ++i)
    EXPECT_TRUE(held_silently(idle[i])) << i;
  // The held ones are still served.
  ASSERT_TRUE(fw::net::send_all(idle[1], "&state=s HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(read_to_end(idle[1]), kConfirmationResponse);
  EXPECT_THAT(window_->wait_for(2),
              ElementsAre("focus", "navigate https://app.tavlin.test/?code=spoke&state=s"));
  expect_served(idle[2], "held", 2);
}

TEST_F(Listening, ACallbackBehindAHundredIdleConnectionsIsServed) {
  listen(kNoDeadlineInSight);
  std::vector<Socket> idle;
  idle.reserve(100);
  for (int i = 0; i < 100; ++i)
    idle.push_back(connect_to(port()));
  expect_served("behind");
}

TEST_F(Listening, AHugeLineIsCutOffAndAnswered) {
  listen();
  constexpr std::size_t kHuge = std::size_t{100} * 1024 * 1024;
  std::size_t sent = 0;
  std::string response;
  std::thread flooder([&] {
    Socket socket = connect_to(port());
    const std::string chunk = "GET /?code=" + repeated(std::size_t{1024} * 1024, 'x');
    while (sent < kHuge && fw::net::send_all(socket, chunk))
      sent += chunk.size();
    response = read_to_end(socket);
  });
  flooder.join();
  EXPECT_LT(sent, kHuge) << "the listener read the whole line";
  EXPECT_EQ(response, kConfirmationResponse);
  expect_served("after-flood");
}

TEST_F(Listening, ClientsThatCloseAtOnceDoNotHurt) {
  listen();
  for (int i = 0; i < 100; ++i) {
    Socket socket = connect_to(port());
    if (i % 2 == 0) {
      // Abortive close: a send to this peer fails, and must not raise SIGPIPE.
      test_client::reset_on_close(socket);
    }
    if (i % 4 == 0) static_cast<void>(fw::net::send_all(socket, "GET /favicon.ico HTTP/1.1\r\n"));
  }
  expect_served("after-crowd");
  EXPECT_EQ(window_->events().size(), 2u);
}

}  // namespace
}  // namespace tavlin
