#include "src/callback_listener.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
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

// Whose process connected: the system's answer on Linux. Wine's TCP table names no owning
// process, so under it every connection would be refused; there a stand-in serves them all.
fw::net::PeerUser system_or_same(const Socket& connection) {
#ifdef _WIN32
  static_cast<void>(connection);
  return fw::net::PeerUser::same;
#else
  return fw::net::loopback_peer_user(connection);
#endif
}

// Serves a listener until the test ends (the shell's listener thread never ends).
class ServedListener {
 public:
  // Connections are judged by the system's own look-up unless `peer_user` stands in for it.
  explicit ServedListener(
      std::shared_ptr<fw::WindowRequests> window, ListenerLimits limits = {},
      const std::string& hosted = "https://app.tavlin.test/",
      std::function<fw::net::PeerUser(const Socket&)> peer_user = system_or_same) {
    auto socket = fw::net::listen_on_loopback(0, 128);
    EXPECT_TRUE(socket) << socket.error().message;
    auto port = fw::net::local_port(*socket);
    EXPECT_TRUE(port);
    port_ = *port;
    CallbackListener listener(
        ListenerContext{std::move(*socket), fw::WindowHandle("main", std::move(window)),
                        parse_url(hosted.c_str()), limits, std::move(peer_user)});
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

// A form_post response as a browser sends it: a POST navigation with the fields in its body.
std::string form_post(const std::string& body, const std::string& fields = "",
                      const std::string& target = "/") {
  return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n" + fields + "\r\n" + body;
}

constexpr std::string_view kHosted = "https://app.tavlin.test/";

// What a provider sends when the user cancels (RFC 6749 4.1.2.1, with the RFC 9207 issuer).
const std::string kCancel =
    "error=access_denied&error_description=End-User+aborted+interaction&state=s7"
    "&iss=http%3A%2F%2F127.0.0.1%3A4000";
// A JARM response's JWT (its content plays no part).
const std::string kJwt = "eyJhbGciOiJFUzI1NiJ9.eyJjb2RlIjoiYyJ9.c2ln";
// The fetch metadata of a top-level navigation, and of an iframe's.
const std::string kTopLevel = "Sec-Fetch-Dest: document\r\nSec-Fetch-Mode: navigate\r\n";
const std::string kFramed = "Sec-Fetch-Dest: iframe\r\nSec-Fetch-Mode: navigate\r\n";

// ---- one request per listener ----

enum class Then { wait, close_write };

// The page a case expects. `usual`: the confirmation page with a hand-off, the neutral page
// without one.
enum class Page { usual, none, not_finished, handed_over };

// How the listener closes: after reading all (a FIN), or, past the bounds, however it can.
enum class Close { fin, any };

struct Case {
  const char* name;
  std::string request;
  Then then = Then::wait;
  // The serialized hand-off URL; none for no hand-off.
  std::optional<std::string> hand_off = std::nullopt;
  Page page = Page::usual;
  std::string hosted = std::string(kHosted);
  Close close = Close::fin;
};

std::string_view expected_page(const Case& c) {
  switch (c.page) {
    case Page::usual:
      return c.hand_off ? kConfirmationResponse : kNeutralResponse;
    case Page::none:
      return "";
    case Page::not_finished:
      return kNotFinishedResponse;
    case Page::handed_over:
      return kHandedOverResponse;
  }
  return "";
}

TEST(CallbackListener, AnswersRequestsAndHandsOffBrowserNavigationsWithACode) {
  const std::string long_code = repeated(20000, 'x');  // read through several buffer fills
  const std::string too_long = repeated(kMaxRequestLineBytes, 'x');
  const std::string cookie = "Cookie: c=" + repeated(std::size_t{16} * 1024, 'x') + "\r\n";
  const std::string huge_cookie = "Cookie: c=" + repeated(kMaxRequestHeadBytes, 'x') + "\r\n";
  const std::string form_at_bound = repeated(kMaxFormBodyBytes - 5, 'x');
  // Codes whose hand-off URL ("https://app.tavlin.test/?code=" and the code) is at its bound.
  const std::string url_at_bound = repeated(
      kMaxHandOffUrlBytes - std::string_view("https://app.tavlin.test/?code=").size(), 'x');
  const std::string url_past_bound = url_at_bound + "x";
  // Within the bound as it came; past it once "<" is percent-encoded in the URL.
  const std::string encoded_past_bound = url_at_bound.substr(2) + "<";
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
      // Every authorization response reaches the app: an error (a cancel at the provider)
      // and a sealed JWT response too, each with a page that says what happened.
      {"error callback", "GET /?error=access_denied&error_description=no&state=s HTTP/1.1\r\n\r\n",
       Then::wait, "https://app.tavlin.test/?error=access_denied&error_description=no&state=s",
       Page::not_finished},
      {"cancel with an issuer", "GET /?" + kCancel + " HTTP/1.1\r\n\r\n", Then::wait,
       "https://app.tavlin.test/?" + kCancel, Page::not_finished},
      {"error= alone", "GET /?error= HTTP/1.1\r\n\r\n", Then::wait,
       "https://app.tavlin.test/?error=", Page::not_finished},
      {"an error beside a code", "GET /?code=c&error=server_error HTTP/1.1\r\n\r\n", Then::wait,
       "https://app.tavlin.test/?code=c&error=server_error", Page::not_finished},
      {"JARM", "GET /?response=" + kJwt + " HTTP/1.1\r\n\r\n", Then::wait,
       "https://app.tavlin.test/?response=" + kJwt, Page::handed_over},
      {"upper-case Error=", "GET /?Error=access_denied HTTP/1.1\r\n\r\n"},
      {"xerror=", "GET /?xerror=access_denied HTTP/1.1\r\n\r\n"},
      {"error_description= alone", "GET /?error_description=x&state=s HTTP/1.1\r\n\r\n"},
      {"response_mode= is no response", "GET /?response_mode=query.jwt HTTP/1.1\r\n\r\n"},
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
       "https://user@app.tavlin.test:8443/?code=c0de#top", Page::usual,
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
      // Read whole, but its hand-off URL would be longer than servers accept.
      {"long line", "GET /?code=" + long_code + " HTTP/1.1\r\n\r\n", Then::wait, std::nullopt,
       Page::not_finished},
      {"hand-off URL at its bound", "GET /?code=" + url_at_bound + " HTTP/1.1\r\n\r\n", Then::wait,
       "https://app.tavlin.test/?code=" + url_at_bound},
      {"hand-off URL past its bound", "GET /?code=" + url_past_bound + " HTTP/1.1\r\n\r\n",
       Then::wait, std::nullopt, Page::not_finished},
      {"hand-off URL past its bound once encoded",
       "GET /?code=" + encoded_past_bound + " HTTP/1.1\r\n\r\n", Then::wait, std::nullopt,
       Page::not_finished},
      {"an error past the bound", "GET /?error=" + url_past_bound + " HTTP/1.1\r\n\r\n", Then::wait,
       std::nullopt, Page::not_finished},
      {"hand-off URL past its bound with a longer hosted URL", "GET /?code=c0de HTTP/1.1\r\n\r\n",
       Then::wait, std::nullopt, Page::not_finished,
       "https://" + repeated(kMaxHandOffUrlBytes, 'u') + "@app.tavlin.test/"},
      {"line over the limit", "GET /?code=" + too_long + " HTTP/1.1\r\n\r\n", Then::wait,
       std::nullopt, Page::usual, std::string(kHosted), Close::any},
      {"16 KiB of cookies", callback_request("code=big", cookie), Then::wait,
       "https://app.tavlin.test/?code=big"},
      {"head over the limit", callback_request("code=huge", huge_cookie), Then::wait, std::nullopt,
       Page::usual, std::string(kHosted), Close::any},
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
      // A page's speculation rules have the browser prefetch or prerender a URL, top-level
      // document and navigation as it is, with no navigation to it.
      {"Sec-Purpose: prefetch",
       callback_request("code=p", kTopLevel + "Sec-Purpose: prefetch\r\n")},
      {"Sec-Purpose: prefetch;prerender",
       callback_request("code=p", kTopLevel + "Sec-Purpose: prefetch;prerender\r\n")},
      {"sec-purpose:prefetch;anonymous-client-ip",
       callback_request("code=p", "sec-purpose:prefetch;anonymous-client-ip\r\n")},
      {"Sec-Purpose with an unknown value", callback_request("code=p", "Sec-Purpose: x\r\n")},
      {"a prefetched cancel", callback_request(kCancel, kTopLevel + "Sec-Purpose: prefetch\r\n")},
      {"Purpose: prefetch", callback_request("code=p", "Purpose: prefetch\r\n")},
      {"purpose:Prefetch", callback_request("code=p", "purpose:Prefetch\r\n")},
      {"Sec-Purpose behind 16 KiB of cookies",
       callback_request("code=p", cookie + "Sec-Purpose: prefetch\r\n")},
      {"a prefetched form_post", form_post("code=p", "Sec-Purpose: prefetch\r\n")},
      {"X-Sec-Purpose is no purpose", callback_request("code=p", "X-Sec-Purpose: prefetch\r\n"),
       Then::wait, "https://app.tavlin.test/?code=p"},
      // Only a top-level document: a frame's navigation says its destination.
      {"as a browser's address bar sends it", callback_request("code=d", kTopLevel), Then::wait,
       "https://app.tavlin.test/?code=d"},
      {"sec-fetch-dest:document, with its own white space",
       callback_request("code=d", "sec-fetch-DEST:\t document \r\n"), Then::wait,
       "https://app.tavlin.test/?code=d"},
      {"an iframe's navigation", callback_request("code=f", kFramed)},
      {"an iframe's cancel", callback_request(kCancel, kFramed)},
      {"an iframe's JWT response", callback_request("response=" + kJwt, kFramed)},
      {"document, then iframe",
       callback_request("code=f", "Sec-Fetch-Dest: document\r\nSec-Fetch-Dest: iframe\r\n")},
      {"iframe behind 16 KiB of cookies", callback_request("code=f", cookie + kFramed)},
      // A form_post response: the body's fields, in their order, as the query.
      {"form_post", form_post("code=c0de&state=s7&iss=http%3A%2F%2Fop", kTopLevel), Then::wait,
       "https://app.tavlin.test/?code=c0de&state=s7&iss=http%3A%2F%2Fop"},
      {"form_post, state first", form_post("state=s7&code=c0de"), Then::wait,
       "https://app.tavlin.test/?state=s7&code=c0de"},
      {"form_post with a charset",
       "POST / HTTP/1.1\r\nContent-Type: Application/X-WWW-Form-URLEncoded ; charset=UTF-8\r\n"
       "Content-Length: 6\r\n\r\ncode=c",
       Then::wait, "https://app.tavlin.test/?code=c"},
      {"form_post cancel", form_post(kCancel, kTopLevel), Then::wait,
       "https://app.tavlin.test/?" + kCancel, Page::not_finished},
      {"form_post.jwt", form_post("response=" + kJwt), Then::wait,
       "https://app.tavlin.test/?response=" + kJwt, Page::handed_over},
      {"form_post to a redirect address with a query", form_post("code=c&state=s", "", "/?app=1"),
       Then::wait, "https://app.tavlin.test/?app=1&code=c&state=s"},
      {"form_post with + % # < and non-ASCII",
       form_post("code=a+b%2Fc#d<e\xc3\xa9&state=%E2%9C%93"), Then::wait,
       "https://app.tavlin.test/?code=a+b%2Fc%23d%3Ce%C3%A9&state=%E2%9C%93"},
      {"form_post at the body's bound", form_post("code=" + form_at_bound), Then::wait,
       std::nullopt, Page::not_finished},
      {"form_post at the URL's bound", form_post("code=" + url_at_bound), Then::wait,
       "https://app.tavlin.test/?code=" + url_at_bound},
      {"form_post past the URL's bound", form_post("code=" + url_past_bound), Then::wait,
       std::nullopt, Page::not_finished},
      {"form_post past the bound", form_post("code=" + form_at_bound + "x")},
      {"form_post behind 16 KiB of cookies", form_post("code=big", cookie), Then::wait,
       "https://app.tavlin.test/?code=big"},
      {"form_post in an iframe", form_post("code=f", kFramed)},
      {"form_post from fetch()", form_post("code=f", "Sec-Fetch-Mode: cors\r\n")},
      {"POST of plain text",
       "POST / HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 6\r\n\r\ncode=c"},
      {"POST of multipart form data",
       "POST / HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=b\r\n"
       "Content-Length: 6\r\n\r\ncode=c"},
      {"form body without a length",
       "POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\ncode=c",
       Then::close_write},
      {"form body cut short, then close",
       "POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Content-Length: 60\r\n\r\ncode=c&state=s",
       Then::close_write},
      {"chunked form body",
       "POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Transfer-Encoding: chunked\r\n\r\n6\r\ncode=c\r\n0\r\n\r\n",
       Then::close_write},
      {"two lengths",
       "POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Content-Length: 6\r\nContent-Length: 6\r\n\r\ncode=c",
       Then::close_write},
      {"form body that is not UTF-8", form_post("code=\xff&state=s")},
      {"PUT of a form",
       "PUT / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Content-Length: 6\r\n\r\ncode=c"},
      // A connection that sends nothing asked for nothing.
      {"closes before sending", "", Then::close_write, std::nullopt, Page::none},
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
    EXPECT_EQ(answer.bytes, expected_page(c));
    // A request read whole is closed with a FIN; a reset can cost the browser the page.
    if (c.close == Close::fin) {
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
  // The client is gone before the accept, so the system no longer knows whose it was: this
  // stands in for a look-up made while it was there.
  CallbackListener served(ListenerContext{std::move(*listener),
                                          fw::WindowHandle("main", window),
                                          parse_url("https://app.tavlin.test/"),
                                          {},
                                          [](const Socket&) { return fw::net::PeerUser::same; }});
  for (int round = 0; round < 10 && window->events().empty(); ++round) {
    served.serve_once(Clock::now() + std::chrono::seconds(1));
  }
  // The line was received before the reset, so it is read; the send then fails (without a
  // SIGPIPE, or this test would not finish) and the hand-off still follows.
  EXPECT_THAT(window->events(), ElementsAre("focus", "navigate https://app.tavlin.test/?code=c"));
}

// Every local user can connect to 127.0.0.1: another user's process, or one whose user cannot
// be known, is closed without a page and hands nothing off.
TEST(CallbackListener, ServesOnlyTheUsersOwnProcesses) {
  for (const fw::net::PeerUser user : {fw::net::PeerUser::other, fw::net::PeerUser::unknown}) {
    auto window = std::make_shared<RecordingWindow>();
    std::atomic<int> asked = 0;
    ServedListener listener(window, {}, std::string(kHosted), [&](const Socket& connection) {
      EXPECT_TRUE(connection.is_open());
      ++asked;
      return user;
    });
    Socket client = connect_to(listener.port());
    static_cast<void>(fw::net::send_all(client, callback_request("code=c&state=s")));
    EXPECT_EQ(read_answer(client).bytes, "");
    EXPECT_EQ(asked, 1);
    EXPECT_THAT(window->events(), IsEmpty());
  }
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

// Requests as they may arrive: whole, or a byte at a time, must read the same.
TEST(CallbackListenerPieces, RequestReadsTheSameInAnyPieces) {
  struct Row {
    std::string request;
    bool complete;
    bool navigation_or_unmarked = true;
    bool document_or_unmarked = true;
    bool form_content = false;
    std::optional<std::string> body = std::nullopt;
    bool speculative = false;
  };
  const std::string long_field = "X-Long: " + repeated(200, 'v') + "\r\n";
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
  const std::string two_forms = form + form;
  for (const Row& row : {
           Row{"GET / HTTP/1.1\r\nHost: x\r\n\r\n", true, true, true, false, ""},
           Row{"GET / HTTP/1.1\r\nHost: x\r\n", false},
           Row{"GET / HTTP/1.1\r\n", false},
           Row{"GET / HTTP/1.1\n\n", true, true, true, false, ""},
           Row{"GET / HTTP/1.1\r\nSec-Fetch-Mode: navigate\r\n\r\n", true, true, true, false, ""},
           Row{"GET / HTTP/1.1\r\nSec-Fetch-Mode: no-cors\r\n\r\n", true, false, true, false, ""},
           Row{"GET / HTTP/1.1\r\nSec-Fetch-Mode: navigate\r\n", false},
           Row{"GET / HTTP/1.1\r\n" + long_field + "Sec-Fetch-Mode: cors\r\n\r\n", true, false,
               true, false, ""},
           Row{"GET / HTTP/1.1\r\nSec-Fetch-Mode: navigate" + long_field + "\r\n", true, false,
               true, false, ""},
           Row{"GET / HTTP/1.1\r\nX-Sec-Fetch-Mode: cors\r\n\r\n", true, true, true, false, ""},
           // A line of white space is no empty line.
           Row{"GET / HTTP/1.1\r\n \r\nSec-Fetch-Mode: cors\r\n\r\n", true, false, true, false, ""},
           Row{"GET / HTTP/1.1\r\nSec-Fetch-Dest: document\r\n\r\n", true, true, true, false, ""},
           Row{"GET / HTTP/1.1\r\nSec-Fetch-Dest: iframe\r\n\r\n", true, true, false, false, ""},
           Row{"GET / HTTP/1.1\r\nSec-Fetch-Dest: document" + long_field + "\r\n", true, true,
               false, false, ""},
           Row{"GET / HTTP/1.1\r\nSec-Purpose: prefetch\r\n\r\n", true, true, true, false, "",
               true},
           Row{"GET / HTTP/1.1\r\nPurpose: prefetch\r\n\r\n", true, true, true, false, "", true},
           Row{"GET / HTTP/1.1\r\nPurpose: preview\r\n\r\n", true, true, true, false, ""},
           Row{"GET / HTTP/1.1\r\nSec-Purpose: " + long_field + "\r\n", true, true, true, false, "",
               true},
           // A body is read to its length, and what follows it is not looked at.
           Row{"POST / HTTP/1.1\r\n" + form + "Content-Length: 6\r\n\r\ncode=cGET", true, true,
               true, true, "code=c"},
           Row{"POST / HTTP/1.1\r\n" + form + "Content-Length: 7\r\n\r\ncode=c", false, true, true,
               true},
           Row{"POST / HTTP/1.1\r\n" + form + "Content-Length:0\r\n\r\n", true, true, true, true,
               ""},
           Row{"POST / HTTP/1.1\r\n" + form + "\r\ncode=c", true, true, true, true, ""},
           Row{"POST / HTTP/1.1\r\n" + form + "Content-Length: 6\r\nTransfer-Encoding: chunked" +
                   "\r\n\r\ncode=c",
               true, true, true, true},
           Row{"POST / HTTP/1.1\r\n" + form + "Content-Length: 6\r\nContent-Length: 6\r\n\r\n",
               true, true, true, true},
           Row{"POST / HTTP/1.1\r\n" + form + "Content-Length: 6x\r\n\r\ncode=c", true, true, true,
               true},
           Row{"POST / HTTP/1.1\r\n" + two_forms + "Content-Length: 6\r\n\r\ncode=c", true, true,
               true, false},
           Row{"POST / HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 6\r\n\r\ncode=c",
               true},
           Row{"POST / HTTP/1.1\r\n" + form +
                   "Content-Length: " + std::to_string(kMaxFormBodyBytes + 1) + "\r\n\r\n" +
                   repeated(kMaxFormBodyBytes + 1, 'x'),
               true, true, true, true},
       }) {
    SCOPED_TRACE(testing::PrintToString(row.request.substr(0, 200)));
    Request whole;
    whole.take(row.request);
    Request bytes;
    for (const char c : row.request)
      bytes.take(std::string_view(&c, 1));
    for (const Request* request : {&whole, &bytes}) {
      EXPECT_EQ(request->complete(), row.complete);
      EXPECT_EQ(request->navigation_or_unmarked(), row.navigation_or_unmarked);
      EXPECT_EQ(request->document_or_unmarked(), row.document_or_unmarked);
      EXPECT_EQ(request->form_content(), row.form_content);
      EXPECT_EQ(request->body(), row.body);
      EXPECT_EQ(request->speculative(), row.speculative);
      EXPECT_EQ(request->line(), row.request.substr(0, row.request.find('\n') + 1));
    }
  }
}

// ---- connections that browsers and other local programs open ----

// Hand-offs as fast as they come, for tests about something else.
constexpr ListenerLimits kNoInterval{.hand_off_interval = {}};

class Listening : public testing::Test {
 protected:
  void listen(ListenerLimits limits = kNoInterval,
              std::function<fw::net::PeerUser(const Socket&)> peer_user = system_or_same) {
    listener_ = std::make_unique<ServedListener>(window_, limits, "https://app.tavlin.test/",
                                                 std::move(peer_user));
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
constexpr ListenerLimits kShortDeadline{.deadline = std::chrono::milliseconds(300),
                                        .hand_off_interval = {}};
constexpr ListenerLimits kNoDeadlineInSight{.deadline = std::chrono::minutes(10),
                                            .hand_off_interval = {}};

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
  // The part of a line it sent gets the neutral page at its deadline, and no hand-off.
  EXPECT_EQ(read_to_end(trickle), kNeutralResponse);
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
  listen(ListenerLimits{.remembered_queries = 2, .hand_off_interval = {}});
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

TEST_F(Listening, ARepeatedResponseGetsThePageOfItsHandOff) {
  listen();
  for (const std::string& query : {std::string("code=c&state=s"), kCancel}) {
    Socket first = connect_to(port());
    ASSERT_TRUE(fw::net::send_all(first, callback_request(query)));
    const std::string page = read_to_end(first);
    Socket reload = connect_to(port());
    ASSERT_TRUE(fw::net::send_all(reload, callback_request(query)));
    EXPECT_EQ(read_to_end(reload), page) << query;
  }
  EXPECT_THAT(window_->wait_for(4),
              ElementsAre("focus", "navigate https://app.tavlin.test/?code=c&state=s", "focus",
                          "navigate https://app.tavlin.test/?" + kCancel));
}

// A page can navigate a tab of the user's browser to the listener with code after code, just
// after the user's own response: none takes another's place.
TEST_F(Listening, WithinTheIntervalResponsesWaitInTheOrderTheyCame) {
  listen(ListenerLimits{.hand_off_interval = std::chrono::minutes(10)});
  expect_served("first");
  // A reload of the first is no hand-off: its page at once.
  Socket reload = connect_to(port());
  ASSERT_TRUE(fw::net::send_all(reload, callback_request("code=first&state=s")));
  EXPECT_EQ(read_to_end(reload), kConfirmationResponse);

  Socket second = connect_to(port());
  ASSERT_TRUE(fw::net::send_all(second, callback_request("code=second&state=s")));
  Socket third = connect_to(port());
  ASSERT_TRUE(fw::net::send_all(third, callback_request(kCancel)));
  // A request that is no authorization response is answered meanwhile; by then the two
  // responses before it have been read, and both wait, their pages unsent.
  Socket favicon = connect_to(port());
  ASSERT_TRUE(fw::net::send_all(favicon, "GET /favicon.ico HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(read_to_end(favicon), kNeutralResponse);
  EXPECT_TRUE(held_silently(second));
  EXPECT_TRUE(held_silently(third));
  EXPECT_THAT(window_->events(),
              ElementsAre("focus", "navigate https://app.tavlin.test/?code=first&state=s"));
}

TEST_F(Listening, WaitingResponsesAreHandedOffInTurnInTheOrderTheyCame) {
  listen(ListenerLimits{.hand_off_interval = std::chrono::milliseconds(300)});
  expect_served("first");
  std::vector<Socket> clients;
  for (const std::string& query :
       {std::string("code=user&state=s"), kCancel, std::string("code=later&state=x")}) {
    clients.push_back(connect_to(port()));
    ASSERT_TRUE(fw::net::send_all(clients.back(), callback_request(query)));
    // In this order: the listener has read one before the next is sent.
    Socket favicon = connect_to(port());
    ASSERT_TRUE(fw::net::send_all(favicon, "GET /favicon.ico HTTP/1.1\r\n\r\n"));
    ASSERT_EQ(read_to_end(favicon), kNeutralResponse);
  }
  EXPECT_EQ(read_to_end(clients[0]), kConfirmationResponse);
  EXPECT_EQ(read_to_end(clients[1]), kNotFinishedResponse);
  EXPECT_EQ(read_to_end(clients[2]), kConfirmationResponse);
  EXPECT_THAT(window_->wait_for(8),
              ElementsAre("focus", "navigate https://app.tavlin.test/?code=first&state=s", "focus",
                          "navigate https://app.tavlin.test/?code=user&state=s", "focus",
                          "navigate https://app.tavlin.test/?" + kCancel, "focus",
                          "navigate https://app.tavlin.test/?code=later&state=x"));
}

// A flood cannot push the responses that wait out of the queue: the newcomers are refused.
TEST_F(Listening, WhenTheQueueIsFullNewResponsesAreRefused) {
  listen(ListenerLimits{.hand_off_interval = std::chrono::minutes(10), .max_waiting = 2});
  expect_served("first");
  std::vector<Socket> waiting;
  for (const char* code : {"user", "flood1"}) {
    waiting.push_back(connect_to(port()));
    ASSERT_TRUE(fw::net::send_all(waiting.back(), callback_request(std::string("code=") + code)));
  }
  for (const char* code : {"flood2", "flood3"}) {
    Socket refused = connect_to(port());
    ASSERT_TRUE(fw::net::send_all(refused, callback_request(std::string("code=") + code)));
    const Answer answer = read_answer(refused);
    EXPECT_EQ(answer.bytes, kNeutralResponse) << code;
    EXPECT_EQ(answer.error, "") << code;
  }
  for (const Socket& socket : waiting)
    EXPECT_TRUE(held_silently(socket));
  EXPECT_EQ(window_->events().size(), 2u);
}

// A tab reloaded while its response waits: one hand-off, and its page on both connections.
TEST_F(Listening, AResponseRepeatedWhileItWaitsIsHandedOffOnce) {
  listen(ListenerLimits{.hand_off_interval = std::chrono::milliseconds(300)});
  expect_served("first");
  Socket waiting = connect_to(port());
  ASSERT_TRUE(fw::net::send_all(waiting, callback_request("code=again&state=s")));
  Socket reload = connect_to(port());
  ASSERT_TRUE(fw::net::send_all(reload, callback_request("code=again&state=s")));
  EXPECT_EQ(read_to_end(waiting), kConfirmationResponse);
  EXPECT_EQ(read_to_end(reload), kConfirmationResponse);
  expect_served("next", 4);
  EXPECT_THAT(window_->events(),
              ElementsAre("focus", "navigate https://app.tavlin.test/?code=first&state=s", "focus",
                          "navigate https://app.tavlin.test/?code=again&state=s", "focus",
                          "navigate https://app.tavlin.test/?code=next&state=s"));
}

TEST_F(Listening, AWaitingResponseIsHandedOffWhenTheIntervalEnds) {
  // A client gone before its accept has no owner left to look up: this is about the wait.
  listen(ListenerLimits{.hand_off_interval = std::chrono::milliseconds(300)},
         [](const Socket&) { return fw::net::PeerUser::same; });
  expect_served("first");
  Socket cancel = connect_to(port());
  ASSERT_TRUE(fw::net::send_all(cancel, callback_request(kCancel)));
  EXPECT_EQ(read_to_end(cancel), kNotFinishedResponse);
  EXPECT_THAT(window_->wait_for(4),
              ElementsAre("focus", "navigate https://app.tavlin.test/?code=first&state=s", "focus",
                          "navigate https://app.tavlin.test/?" + kCancel));
  // The browser may be gone by then: the response is still handed off.
  Socket gone = connect_to(port());
  ASSERT_TRUE(fw::net::send_all(gone, callback_request("code=gone&state=s")));
  gone = Socket();
  EXPECT_THAT(window_->wait_for(6),
              ElementsAre("focus", "navigate https://app.tavlin.test/?code=first&state=s", "focus",
                          "navigate https://app.tavlin.test/?" + kCancel, "focus",
                          "navigate https://app.tavlin.test/?code=gone&state=s"));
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
  EXPECT_EQ(response, kNeutralResponse);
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
