#pragma once

// The sign-in callback listener: the loopback HTTP endpoint that the identity provider
// redirects the browser to. It hands every authorization response (a code, an error, a JWT
// response; in the query or as a form_post body) to the hosted application by navigating the
// main web view, and answers the browser with a fixed page that says what happened.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app/window_handle.h"
#include "framework/os/loopback_peer.h"
#include "framework/os/socket.h"
#include "framework/url/url.h"

namespace tavlin {

// The pages the browser gets, each fixed and complete: no Content-Length, the body ends at
// close, which comes only after the whole request has been read (so the close is a FIN, not a
// reset that could cost the browser the page).
#define TAVLIN_LISTENER_PAGE(title, text)                                    \
  "HTTP/1.1 200 OK\r\n"                                                      \
  "Content-Type: text/html; charset=utf-8\r\n"                               \
  "Connection: close\r\n"                                                    \
  "\r\n"                                                                     \
  "<!doctype html><meta charset=utf-8><title>" title                         \
  "</title><body style=\""                                                   \
  "font:16px system-ui;display:grid;place-items:center;height:90vh;margin:0" \
  "\"><p>" text "</p>"

// A response with a code, handed off.
inline constexpr std::string_view kConfirmationResponse =
    TAVLIN_LISTENER_PAGE("Signed in", "Signed in. You can close this tab and go back to Tavlin.");
static_assert(kConfirmationResponse.size() == 287);
// An error response (a cancel at the provider, a refusal), handed off; or a response too long
// to hand off.
inline constexpr std::string_view kNotFinishedResponse =
    TAVLIN_LISTENER_PAGE("Sign-in not finished",
                         "Sign-in did not finish. You can close this tab and go back to Tavlin.");
// A sealed response (a JWT, as JARM sends): handed off, its outcome for the app to read.
inline constexpr std::string_view kHandedOverResponse = TAVLIN_LISTENER_PAGE(
    "Back to Tavlin", "Tavlin has the answer. You can close this tab and go back to Tavlin.");
// Anything not handed off: it claims nothing.
inline constexpr std::string_view kNeutralResponse =
    TAVLIN_LISTENER_PAGE("Tavlin", "You can close this tab.");
#undef TAVLIN_LISTENER_PAGE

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

// A form_post response carries what a redirect's query would (a code, a state, an issuer; at
// most an ID token or a JWT response of a few KiB), so it gets the line's bound. A longer body
// is read to its end and dropped: no hand-off, and no reset for the browser.
inline constexpr std::size_t kMaxFormBodyBytes = kMaxRequestLineBytes;

// The hand-off URL's length, serialized. The hosted server gets it as its request line, and
// common servers refuse a line past 8 KiB (nginx's header buffers, Apache's LimitRequestLine of
// 8190) with 414: the app would load an error instead of the response. A response whose URL
// would be longer is not handed off.
inline constexpr std::size_t kMaxHandOffUrlBytes = 8000;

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
  // Hand-offs come at least this far apart: each one reloads the app and takes the focus, so
  // a page that navigates a tab to the listener with code after code reloads the app once per
  // interval, not once per code. A real sign-in is one hand-off. A response that comes sooner
  // is not lost (a sign-in retried at once after a cancel): it waits, its connection held and
  // its page unsent, and is handed off in its turn, in the order of arrival; none replaces
  // another, so a response sent after the user's cannot push it out.
  std::chrono::milliseconds hand_off_interval{5000};
  // Responses waiting for their turn. A real sign-in brings one, a retry after a cancel a
  // second; the last of eight waits 40 s for its page, within a browser's patience. When the
  // queue is full a new response gets the neutral page at once: those already waiting, the
  // user's among them, keep their places.
  std::size_t max_waiting = 8;
};

struct ListenerContext {
  fw::net::Socket socket;  // listening, bound to 127.0.0.1
  fw::WindowHandle window;
  fw::url::Url hosted_url;
  ListenerLimits limits = {};
  // Whose process connected. Every local user can reach the port; only connections of the
  // user the shell runs as are served, the others closed at once without a page.
  std::function<fw::net::PeerUser(const fw::net::Socket&)> peer_user = fw::net::loopback_peer_user;
};

// The method and the target of a request line split on Unicode White_Space, or nothing when
// the line is not valid UTF-8 or has fewer than two tokens.
struct RequestLine {
  std::string method;
  std::string target;
};
std::optional<RequestLine> parse_request_line(std::string_view line);

// What a query holds, judged by its "&"-separated pieces, byte for byte.
enum class ResponseKind {
  none,    // no authorization response
  code,    // a piece begins "code=", none "error="
  error,   // a piece begins "error=" (RFC 6749 4.1.2.1: a cancel, a refusal)
  sealed,  // a piece begins "response=", none "code=" or "error=" (JARM: the outcome is in it)
};
ResponseKind response_kind(std::string_view query);

// The page for a response of that kind once it has been handed off; the neutral page for none.
std::string_view page_for(ResponseKind kind);

// The part of a request target after its first "?", further "?" and any "#" included.
std::optional<std::string_view> target_query(std::string_view target);

// The hosted URL with path "/" and the query, set as the URL Standard's query setter does ("#"
// is percent-encoded, not a fragment).
fw::url::Url hand_off_url(std::string_view query, const fw::url::Url& hosted);

// What is kept of a request while it arrives: the request line, a little of what some header
// lines say, and a form body. Any other header line is read and dropped.
class Request {
 public:
  // The next bytes from the peer. Whatever follows the request's end is not looked at.
  void take(std::string_view bytes);
  // The peer has closed its side: the bytes of an unfinished line are the line.
  void end_of_input();

  bool started() const { return size_ > 0; }
  // The head has been read, and the body its Content-Length announced (none for a head that
  // announces no length or whose body's length cannot be known).
  bool complete() const { return complete_; }
  // The line or the head outgrew its bound; reading stopped there.
  bool too_large() const { return too_large_; }
  // The line, once its line feed (or the peer's close) has ended it.
  std::optional<std::string_view> line() const;
  // Every Sec-Fetch-Mode seen said "navigate" (also when there was none).
  bool navigation_or_unmarked() const { return !other_fetch_mode_; }
  // Every Sec-Fetch-Dest seen said "document" (also when there was none).
  bool document_or_unmarked() const { return !other_fetch_dest_; }
  // A Sec-Purpose (prefetch, prerender) or a "Purpose: prefetch": the browser fetches ahead of
  // a navigation that may never come, at a page's word.
  bool speculative() const { return speculative_; }
  // One Content-Type, of application/x-www-form-urlencoded.
  bool form_content() const { return content_types_ == 1 && form_type_; }
  // The body of form content, once it has arrived whole: empty without a Content-Length;
  // nothing past kMaxFormBodyBytes, or when its length cannot be known (Transfer-Encoding, a
  // second or malformed Content-Length).
  std::optional<std::string_view> body() const;

 private:
  void take_head(std::string_view& bytes);
  void take_body(std::string_view bytes);
  void end_field();
  void end_head();

  std::size_t size_ = 0;
  std::string line_;
  bool line_ended_ = false;
  // The start of the current header line: long enough for a name and a value that matters.
  std::string field_;
  std::size_t field_size_ = 0;
  bool other_fetch_mode_ = false;
  bool other_fetch_dest_ = false;
  bool speculative_ = false;
  int content_types_ = 0;
  bool form_type_ = false;
  int content_lengths_ = 0;
  std::optional<std::uint64_t> content_length_;
  bool length_unknown_ = false;
  bool head_complete_ = false;
  std::uint64_t body_left_ = 0;
  bool keep_body_ = false;
  std::string body_;
  bool complete_ = false;
  bool too_large_ = false;
};

// An authorization response to hand off: the query, or the form body as its query.
struct AuthorizationResponse {
  std::string query;
  ResponseKind kind = ResponseKind::none;
};

// What a browser's top-level document navigation brings: a GET whose query, or a POST of form
// content whose query and body (joined by "&", fields in the order they came), hold an
// authorization response. Nothing for anything else (a frame, a page's fetch(), a prefetch or
// prerender, another method, a body over its bound or unfinished).
std::optional<AuthorizationResponse> authorization_response(const Request& request);

// The listener's state: the connections it holds, the queries it has handed off and the
// responses that wait for their turn.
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
    Request request;
  };
  struct Waiting {
    fw::net::Socket socket;
    AuthorizationResponse response;
  };

  void accept_one(Clock::time_point now);
  // Reads what has arrived, and finishes the connection when that ends its request.
  void read_from(Connection& connection, Clock::time_point now);
  // Answers (unless it sent nothing) and hands off, or queues the response; closes the
  // connection's socket either way.
  void finish(Connection& connection, Clock::time_point now);
  void answer(fw::net::Socket socket, const Request& request, Clock::time_point now);
  // The page, then the focus and the navigation; the socket closes after them.
  void hand_off(const fw::net::Socket& socket, const AuthorizationResponse& response,
                Clock::time_point now);
  // Hands off the waiting responses whose turn has come.
  void hand_off_waiting(Clock::time_point now);
  std::optional<Clock::time_point> next_hand_off() const;
  bool handed_off_before(std::string_view query) const;

  ListenerContext context_;
  std::vector<Connection> held_;
  std::deque<std::string> handed_off_;
  std::optional<Clock::time_point> last_hand_off_;
  std::deque<Waiting> waiting_;
  std::optional<Clock::time_point> accept_paused_until_;
};

// The listener thread's body: serves connections for ever.
[[noreturn]] void run_callback_listener(ListenerContext context);

}  // namespace tavlin
