#pragma once

// The sign-in callback listener: the loopback HTTP endpoint that the identity provider
// redirects the browser to. It answers every request with one fixed confirmation page and
// hands a query carrying an authorization code to the hosted application by navigating the
// main web view.

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/os/socket.h"
#include "framework/url/url.h"
#include "framework/app/window_handle.h"

namespace tavlin {

// The one response. No Content-Length: the body ends at close.
inline constexpr std::string_view kConfirmationResponse =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "Connection: close\r\n"
    "\r\n"
    "<!doctype html><meta charset=utf-8><title>Signed in</title><body style=\""
    "font:16px system-ui;display:grid;place-items:center;height:90vh;margin:0"
    "\"><p>Signed in. You can close this tab and go back to Tavlin.</p>";
static_assert(kConfirmationResponse.size() == 287);

// The unit of reading, not a bound on the request.
inline constexpr std::size_t kReadBufferSize = 8192;

// A redirect's line carries a code and a state of a few hundred bytes; browsers cap URLs
// well below this. A longer line is read no further and has no target.
inline constexpr std::size_t kMaxRequestLineBytes = std::size_t{64} * 1024;

// The whole head is read before the answer, so that closing leaves no unread bytes and the
// browser sees the page, not a reset. Cookies for 127.0.0.1 reach every port of it and can
// make a head of tens of KiB; common web servers refuse far less than this. Only the line and
// a few bytes of each header line are kept, so the bound limits work, not memory.
inline constexpr std::size_t kMaxRequestHeadBytes = std::size_t{256} * 1024;

// Pause after an accept failure that repeating at once cannot cure (no free descriptors,
// no memory), so that the loop does not spin. Held connections are served meanwhile.
inline constexpr std::chrono::milliseconds kAcceptBackOff{100};

struct ListenerLimits {
  // From accept to the end of the head; no trickle of bytes extends it. A browser sends its
  // head at once; what it opens and leaves unused (a preconnect, a hover) is closed at the
  // deadline without a page, so that the browser opens a fresh connection for its request.
  std::chrono::milliseconds deadline{3000};
  // Connections served at once. A browser opens at most six to a host plus a speculative one
  // or two, so this leaves room for several browsers; it costs one descriptor and at most one
  // request line each. Past it the connection silent the longest is closed without a page.
  std::size_t max_held = 32;
  // Queries already handed off, newest last. A reload of the confirmation page sends its
  // query again and gets the page without a hand-off; a query older than this many
  // hand-offs is forgotten and would be handed off again (its code is long used by then).
  std::size_t remembered_queries = 16;
};

struct ListenerContext {
  fw::net::Socket socket;  // listening, bound to 127.0.0.1
  fw::WindowHandle window;
  fw::url::Url hosted_url;
  ListenerLimits limits = {};
};

// The method and the target of a request line split on Unicode White_Space, or nothing when
// the line is not valid UTF-8 or has fewer than two tokens.
struct RequestLine {
  std::string method;
  std::string target;
};
std::optional<RequestLine> parse_request_line(std::string_view line);

// The hosted URL with path "/" and the target's whole query, when some "&"-separated piece of
// that query begins with "code=".
std::optional<fw::url::Url> hand_off_url(std::string_view target, const fw::url::Url& hosted);

// What is kept of a request head while it arrives: the request line, and of the header lines
// only whether each Sec-Fetch-Mode said "navigate".
class RequestHead {
 public:
  // The next bytes from the peer. Whatever follows the head's end is not looked at.
  void take(std::string_view bytes);
  // The peer has closed its side: the bytes of an unfinished line are the line.
  void end_of_input();

  bool started() const { return size_ > 0; }
  // The empty line has been read.
  bool complete() const { return complete_; }
  // The line or the head outgrew its bound; reading stopped there.
  bool too_large() const { return too_large_; }
  // The line, once its line feed (or the peer's close) has ended it.
  std::optional<std::string_view> line() const;
  // Every Sec-Fetch-Mode seen said "navigate" (also when there was none).
  bool navigation_or_unmarked() const { return !other_fetch_mode_; }

 private:
  void end_field();

  std::size_t size_ = 0;
  std::string line_;
  bool line_ended_ = false;
  // The start of the current header line: long enough for the name and a "navigate" value.
  std::string field_;
  std::size_t field_size_ = 0;
  bool other_fetch_mode_ = false;
  bool complete_ = false;
  bool too_large_ = false;
};

// The listener's state: the connections it holds and the queries it has handed off.
class CallbackListener {
 public:
  explicit CallbackListener(ListenerContext context);

  // Waits until a connection, bytes or a deadline is due (or `until`), then serves what is.
  void serve_once(std::chrono::steady_clock::time_point until);

 private:
  using Clock = std::chrono::steady_clock;
  struct Connection {
    fw::net::Socket socket;
    Clock::time_point deadline;
    Clock::time_point last_heard;
    RequestHead head;
  };

  void accept_one(Clock::time_point now);
  // Reads what has arrived, and finishes the connection when that ends its request.
  void read_from(Connection& connection, Clock::time_point now);
  // Answers (unless it sent nothing), hands off, and closes the socket.
  void finish(Connection& connection);
  void hand_off(const RequestHead& head);
  bool first_hand_off_of(std::string_view query);

  ListenerContext context_;
  std::vector<Connection> held_;
  std::deque<std::string> handed_off_;
  std::optional<Clock::time_point> accept_paused_until_;
};

// The listener thread's body: serves connections for ever.
[[noreturn]] void run_callback_listener(ListenerContext context);

}  // namespace tavlin
