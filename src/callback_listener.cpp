#include "src/callback_listener.h"

#include <algorithm>
#include <array>
#include <exception>
#include <thread>
#include <utility>

#include "framework/text/utf8.h"

namespace tavlin {

namespace {

using Clock = std::chrono::steady_clock;

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool has_code_piece(std::string_view query) {
  for (;;) {
    const std::size_t ampersand = query.find('&');
    if (query.substr(0, ampersand).starts_with("code=")) return true;
    if (ampersand == std::string_view::npos) return false;
    query.remove_prefix(ampersand + 1);
  }
}

// The query that a target hands off: everything after its first "?", when it has a code piece.
std::optional<std::string_view> callback_query(std::string_view target) {
  const std::size_t question_mark = target.find('?');
  if (question_mark == std::string_view::npos) return std::nullopt;
  const std::string_view query = target.substr(question_mark + 1);
  if (!has_code_piece(query)) return std::nullopt;
  return query;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

std::string_view trim_optional_white_space(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

constexpr std::string_view kFetchModeName = "sec-fetch-mode";
// A Sec-Fetch-Mode line with room for some white space around "navigate"; a longer one
// cannot say "navigate".
constexpr std::size_t kFieldStartBytes = 64;

}  // namespace

std::optional<RequestLine> parse_request_line(std::string_view line) {
  std::size_t tokens = 0;
  std::size_t token_start = 0;
  bool in_token = false;
  std::optional<std::string_view> first;
  std::optional<std::string_view> second;
  auto end_token = [&](std::size_t end) {
    const std::string_view token = line.substr(token_start, end - token_start);
    if (tokens == 1) first = token;
    if (tokens == 2) second = token;
  };
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t start = at;
    const fw::text::Utf8Step step = fw::text::decode_utf8_step(line, at);
    const std::optional<char32_t> c = step.code_point;
    if (!c) return std::nullopt;
    at += step.length;
    if (is_white_space(*c)) {
      if (in_token) end_token(start);
      in_token = false;
    } else if (!in_token) {
      in_token = true;
      ++tokens;
      token_start = start;
    }
  }
  if (in_token) end_token(line.size());
  if (!second) return std::nullopt;
  return RequestLine{std::string(*first), std::string(*second)};
}

std::optional<fw::url::Url> hand_off_url(std::string_view target, const fw::url::Url& hosted) {
  const std::optional<std::string_view> query = callback_query(target);
  if (!query) return std::nullopt;
  fw::url::Url url = hosted;
  url.set_pathname("/");
  // The whole query, not just the code piece; "#" is percent-encoded, not a fragment.
  url.set_query(*query);
  return url;
}

// ---- RequestHead ----

void RequestHead::take(std::string_view bytes) {
  if (complete_ || too_large_) return;
  if (!line_ended_) {
    const std::size_t line_feed = bytes.find('\n');
    const std::string_view part =
        bytes.substr(0, line_feed == std::string_view::npos ? line_feed : line_feed + 1);
    if (line_.size() + part.size() > kMaxRequestLineBytes) {
      too_large_ = true;
      return;
    }
    line_.append(part);
    size_ += part.size();
    if (line_feed == std::string_view::npos) return;
    line_ended_ = true;
    bytes.remove_prefix(part.size());
  }
  for (const char byte : bytes) {
    if (size_ == kMaxRequestHeadBytes) {
      too_large_ = true;
      return;
    }
    ++size_;
    if (byte == '\n') {
      end_field();
      if (complete_) return;
    } else {
      if (field_.size() < kFieldStartBytes) field_.push_back(byte);
      ++field_size_;
    }
  }
}

void RequestHead::end_of_input() {
  if (!too_large_) line_ended_ = true;
}

std::optional<std::string_view> RequestHead::line() const {
  if (!line_ended_ || too_large_) return std::nullopt;
  return line_;
}

void RequestHead::end_field() {
  std::string_view field(field_);
  const bool whole = field_size_ <= kFieldStartBytes;
  if (whole && field.ends_with('\r')) field.remove_suffix(1);
  if (whole && field.empty()) {
    complete_ = true;
  } else {
    const std::size_t colon = field.find(':');
    if (colon != std::string_view::npos &&
        equals_ignoring_ascii_case(field.substr(0, colon), kFetchModeName)) {
      if (!whole || trim_optional_white_space(field.substr(colon + 1)) != "navigate") {
        other_fetch_mode_ = true;
      }
    }
  }
  field_.clear();
  field_size_ = 0;
}

// ---- CallbackListener ----

CallbackListener::CallbackListener(ListenerContext context) : context_(std::move(context)) {
  // Without it a connection that vanishes between poll and accept would block the loop.
  static_cast<void>(fw::net::set_non_blocking(context_.socket));
}

void CallbackListener::serve_once(Clock::time_point until) {
  Clock::time_point wake = until;
  std::vector<const fw::net::Socket*> sockets;
  sockets.reserve(held_.size() + 1);
  for (const Connection& connection : held_) {
    sockets.push_back(&connection.socket);
    wake = std::min(wake, connection.deadline);
  }
  const bool accepting = !accept_paused_until_ || *accept_paused_until_ <= Clock::now();
  if (accepting) {
    accept_paused_until_.reset();
    sockets.push_back(&context_.socket);
  } else {
    wake = std::min(wake, *accept_paused_until_);
  }

  auto ready = fw::net::wait_readable(sockets, wake);
  if (!ready) {
    // The wait itself failed (no memory): pause rather than spin.
    std::this_thread::sleep_for(kAcceptBackOff);
    return;
  }
  const Clock::time_point now = Clock::now();
  bool listener_ready = false;
  for (const std::size_t index : *ready) {
    if (index < held_.size()) {
      read_from(held_[index], now);
    } else {
      listener_ready = true;
    }
  }
  for (Connection& connection : held_) {
    if (connection.socket.is_open() && connection.deadline <= now) {
      finish(connection);
    }
  }
  std::erase_if(held_, [](const Connection& c) { return !c.socket.is_open(); });

  // One accept per round, after the held connections have been read: a flood of new
  // connections cannot push out one whose request has already arrived.
  if (listener_ready) accept_one(now);
}

void CallbackListener::accept_one(Clock::time_point now) {
  fw::net::Accepted accepted = fw::net::accept_connection(context_.socket);
  if (!accepted.socket.is_open()) {
    if (accepted.failure == fw::net::AcceptFailure::lasting) {
      accept_paused_until_ = now + kAcceptBackOff;
    }
    return;
  }
  held_.push_back(Connection{std::move(accepted.socket), now + context_.limits.deadline, now, {}});
  // A browser's request has usually arrived with the connection.
  read_from(held_.back(), now);
  if (!held_.back().socket.is_open()) {
    held_.pop_back();
  } else if (held_.size() > context_.limits.max_held) {
    // Closed without a page: a browser whose idle connection is closed opens another.
    held_.erase(std::min_element(
        held_.begin(), held_.end(),
        [](const Connection& a, const Connection& b) { return a.last_heard < b.last_heard; }));
  }
}

void CallbackListener::read_from(Connection& connection, Clock::time_point now) {
  std::array<char, kReadBufferSize> buffer;
  const fw::net::Received received = fw::net::receive_now(connection.socket, buffer);
  switch (received.status) {
    case fw::net::ReceiveStatus::would_block:
      return;
    case fw::net::ReceiveStatus::closed:
      connection.head.end_of_input();
      break;
    case fw::net::ReceiveStatus::data:
      connection.last_heard = now;
      connection.head.take(std::string_view(buffer.data(), received.size));
      if (!connection.head.complete() && !connection.head.too_large()) return;
      break;
    case fw::net::ReceiveStatus::failed:
      break;
  }
  // The head has been read, or the peer has closed its side or failed.
  finish(connection);
}

void CallbackListener::finish(Connection& connection) {
  // A connection that never sent a byte asked for nothing: a page now would be taken by the
  // browser as the answer to a request it sends later on this connection.
  if (connection.head.started()) {
    // The page fits the empty send buffer of a new connection; if not, it is dropped.
    static_cast<void>(
        fw::net::send_all(connection.socket, kConfirmationResponse, fw::net::Wait::no));
    // Nothing may end this thread: out of memory for one hand-off only drops it.
    try {
      hand_off(connection.head);
    } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch)
    }
  }
  // Closed: the round drops it.
  connection.socket = fw::net::Socket();
}

void CallbackListener::hand_off(const RequestHead& head) {
  // Only what a browser's navigation sends: a page's fetch() says another Sec-Fetch-Mode.
  if (!head.navigation_or_unmarked()) return;
  const std::optional<std::string_view> line = head.line();
  if (!line) return;
  const std::optional<RequestLine> request = parse_request_line(*line);
  if (!request || request->method != "GET") return;
  const std::optional<std::string_view> query = callback_query(request->target);
  if (!query || !first_hand_off_of(*query)) return;
  if (auto url = hand_off_url(request->target, context_.hosted_url)) {
    static_cast<void>(context_.window.set_focus());
    static_cast<void>(context_.window.navigate(*url));
  }
}

bool CallbackListener::first_hand_off_of(std::string_view query) {
  if (std::find(handed_off_.begin(), handed_off_.end(), query) != handed_off_.end()) return false;
  if (context_.limits.remembered_queries == 0) return true;
  if (handed_off_.size() >= context_.limits.remembered_queries) handed_off_.pop_front();
  handed_off_.emplace_back(query);
  return true;
}

void run_callback_listener(ListenerContext context) {
  CallbackListener listener(std::move(context));
  for (;;) {
    // Nothing may end this thread: out of memory in one round only loses that round.
    try {
      listener.serve_once(Clock::time_point::max());
    } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch)
    }
  }
}

}  // namespace tavlin
