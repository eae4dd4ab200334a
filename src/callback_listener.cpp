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

// Room for a name and a value that matters ("navigate", "document", a form type with a
// charset, a length) with some white space; a longer line cannot say what is looked for.
constexpr std::size_t kFieldStartBytes = 128;

bool is_form_type(std::string_view value) {
  // The media type alone; parameters (a charset) play no part.
  return equals_ignoring_ascii_case(trim_optional_white_space(value.substr(0, value.find(';'))),
                                    "application/x-www-form-urlencoded");
}

std::optional<std::uint64_t> parse_length(std::string_view value) {
  value = trim_optional_white_space(value);
  // Far past any body the listener reads; no overflow.
  if (value.empty() || value.size() > 18) return std::nullopt;
  std::uint64_t length = 0;
  for (const char digit : value) {
    if (digit < '0' || digit > '9') return std::nullopt;
    length = length * 10 + static_cast<std::uint64_t>(digit - '0');
  }
  return length;
}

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

ResponseKind response_kind(std::string_view query) {
  ResponseKind kind = ResponseKind::none;
  for (;;) {
    const std::size_t ampersand = query.find('&');
    const std::string_view piece = query.substr(0, ampersand);
    // An error wins: a page must not say "Signed in" beside it.
    if (piece.starts_with("error=")) return ResponseKind::error;
    if (piece.starts_with("code=")) kind = ResponseKind::code;
    if (piece.starts_with("response=") && kind == ResponseKind::none) kind = ResponseKind::sealed;
    if (ampersand == std::string_view::npos) return kind;
    query.remove_prefix(ampersand + 1);
  }
}

std::string_view page_for(ResponseKind kind) {
  switch (kind) {
    case ResponseKind::code:
      return kConfirmationResponse;
    case ResponseKind::error:
      return kNotFinishedResponse;
    case ResponseKind::sealed:
      return kHandedOverResponse;
    case ResponseKind::none:
      break;
  }
  return kNeutralResponse;
}

std::optional<std::string_view> target_query(std::string_view target) {
  const std::size_t question_mark = target.find('?');
  if (question_mark == std::string_view::npos) return std::nullopt;
  return target.substr(question_mark + 1);
}

fw::url::Url hand_off_url(std::string_view query, const fw::url::Url& hosted) {
  fw::url::Url url = hosted;
  url.set_pathname("/");
  url.set_query(query);
  return url;
}

std::optional<AuthorizationResponse> authorization_response(const Request& request) {
  // Only a top-level document navigation: a page's fetch() says another mode, a frame's
  // navigation another destination.
  if (!request.navigation_or_unmarked() || !request.document_or_unmarked()) return std::nullopt;
  // A page can have the browser prefetch or prerender any URL without navigating to it.
  if (request.speculative()) return std::nullopt;
  const std::optional<std::string_view> line = request.line();
  if (!line) return std::nullopt;
  const std::optional<RequestLine> parsed = parse_request_line(*line);
  if (!parsed) return std::nullopt;
  std::string query(target_query(parsed->target).value_or(""));
  if (parsed->method == "POST") {
    // form_post: the fields the provider would have put in the query.
    if (!request.form_content()) return std::nullopt;
    const std::optional<std::string_view> body = request.body();
    if (!body || !fw::text::is_well_formed_utf8(*body)) return std::nullopt;
    if (!query.empty() && !body->empty()) query += '&';
    query += *body;
  } else if (parsed->method != "GET") {
    return std::nullopt;
  }
  const ResponseKind kind = response_kind(query);
  if (kind == ResponseKind::none) return std::nullopt;
  return AuthorizationResponse{std::move(query), kind};
}

// ---- Request ----

void Request::take(std::string_view bytes) {
  if (complete_ || too_large_) return;
  if (!head_complete_) take_head(bytes);
  if (head_complete_ && !complete_) take_body(bytes);
}

void Request::take_head(std::string_view& bytes) {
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
    bytes.remove_prefix(part.size());
    if (line_feed == std::string_view::npos) return;
    line_ended_ = true;
  }
  while (!bytes.empty()) {
    if (size_ == kMaxRequestHeadBytes) {
      too_large_ = true;
      return;
    }
    const char byte = bytes.front();
    bytes.remove_prefix(1);
    ++size_;
    if (byte == '\n') {
      end_field();
      if (head_complete_) return;
    } else {
      if (field_.size() < kFieldStartBytes) field_.push_back(byte);
      ++field_size_;
    }
  }
}

void Request::take_body(std::string_view bytes) {
  const std::size_t taken =
      static_cast<std::size_t>(std::min<std::uint64_t>(body_left_, bytes.size()));
  if (keep_body_) body_.append(bytes.substr(0, taken));
  size_ += taken;
  body_left_ -= taken;
  if (body_left_ == 0) complete_ = true;
}

void Request::end_of_input() {
  if (!too_large_) line_ended_ = true;
}

std::optional<std::string_view> Request::line() const {
  if (!line_ended_ || too_large_) return std::nullopt;
  return line_;
}

std::optional<std::string_view> Request::body() const {
  if (!complete_ || length_unknown_ || (content_length_ && !keep_body_)) return std::nullopt;
  return body_;
}

void Request::end_field() {
  std::string_view field(field_);
  const bool whole = field_size_ <= kFieldStartBytes;
  if (whole && field.ends_with('\r')) field.remove_suffix(1);
  if (whole && field.empty()) {
    end_head();
  } else if (const std::size_t colon = field.find(':'); colon != std::string_view::npos) {
    const std::string_view name = field.substr(0, colon);
    // What is cut off cannot be the value looked for.
    const std::string_view value =
        whole ? trim_optional_white_space(field.substr(colon + 1)) : std::string_view("\n");
    if (equals_ignoring_ascii_case(name, "sec-fetch-mode")) {
      if (value != "navigate") other_fetch_mode_ = true;
    } else if (equals_ignoring_ascii_case(name, "sec-fetch-dest")) {
      if (value != "document") other_fetch_dest_ = true;
    } else if (equals_ignoring_ascii_case(name, "sec-purpose")) {
      speculative_ = true;
    } else if (equals_ignoring_ascii_case(name, "purpose")) {
      if (equals_ignoring_ascii_case(value, "prefetch")) speculative_ = true;
    } else if (equals_ignoring_ascii_case(name, "content-type")) {
      ++content_types_;
      form_type_ = is_form_type(value);
    } else if (equals_ignoring_ascii_case(name, "content-length")) {
      ++content_lengths_;
      content_length_ = parse_length(value);
      if (!content_length_ || content_lengths_ > 1) length_unknown_ = true;
    } else if (equals_ignoring_ascii_case(name, "transfer-encoding")) {
      length_unknown_ = true;
    }
  }
  field_.clear();
  field_size_ = 0;
}

void Request::end_head() {
  head_complete_ = true;
  // A body whose length cannot be known is not read: the request ends with its head.
  if (length_unknown_ || !content_length_) {
    complete_ = true;
    return;
  }
  body_left_ = *content_length_;
  // Past the bound the body is still read, so that the close finds nothing unread.
  keep_body_ = form_content() && body_left_ <= kMaxFormBodyBytes;
  if (keep_body_) body_.reserve(static_cast<std::size_t>(body_left_));
  if (body_left_ == 0) complete_ = true;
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
  const std::optional<Clock::time_point> turn = next_hand_off();
  if (!waiting_.empty() && turn) wake = std::min(wake, *turn);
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
  // Their turn comes before the responses of this round, which then wait behind them.
  hand_off_waiting(now);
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
      finish(connection, now);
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
  // Another user's process, or one whose user cannot be known: closed, unread and unanswered.
  if (context_.peer_user(accepted.socket) != fw::net::PeerUser::same) return;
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
      connection.request.end_of_input();
      break;
    case fw::net::ReceiveStatus::data:
      connection.last_heard = now;
      connection.request.take(std::string_view(buffer.data(), received.size));
      if (!connection.request.complete() && !connection.request.too_large()) return;
      break;
    case fw::net::ReceiveStatus::failed:
      break;
  }
  // The request has been read, or the peer has closed its side or failed.
  finish(connection, now);
}

void CallbackListener::finish(Connection& connection, Clock::time_point now) {
  // A connection that never sent a byte asked for nothing: a page now would be taken by the
  // browser as the answer to a request it sends later on this connection.
  if (connection.request.started()) {
    // Nothing may end this thread: out of memory for one request only drops it.
    try {
      answer(std::move(connection.socket), connection.request, now);
    } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch)
    }
  }
  // Closed: the round drops it.
  connection.socket = fw::net::Socket();
}

void CallbackListener::answer(fw::net::Socket socket, const Request& request,
                              Clock::time_point now) {
  std::optional<AuthorizationResponse> response = authorization_response(request);
  if (!response) {
    static_cast<void>(fw::net::send_all(socket, kNeutralResponse, fw::net::Wait::no));
    return;
  }
  // A reload of the browser's tab: its page again, the app left alone.
  if (handed_off_before(response->query)) {
    static_cast<void>(fw::net::send_all(socket, page_for(response->kind), fw::net::Wait::no));
    return;
  }
  // A response the app could not load: the browser says the sign-in did not finish, true for
  // the user, who can start again, rather than nothing.
  if (hand_off_url(response->query, context_.hosted_url).href().size() > kMaxHandOffUrlBytes) {
    static_cast<void>(fw::net::send_all(socket, kNotFinishedResponse, fw::net::Wait::no));
    return;
  }
  const std::optional<Clock::time_point> turn = next_hand_off();
  if (!waiting_.empty() || (turn && *turn > now)) {
    if (waiting_.size() >= context_.limits.max_waiting) {
      static_cast<void>(fw::net::send_all(socket, kNeutralResponse, fw::net::Wait::no));
      return;
    }
    waiting_.push_back(Waiting{std::move(socket), std::move(*response)});
    return;
  }
  hand_off(socket, *response, now);
}

void CallbackListener::hand_off(const fw::net::Socket& socket,
                                const AuthorizationResponse& response, Clock::time_point now) {
  // The page fits the empty send buffer of a new connection; if not, it is dropped. A failed
  // send (the browser has gone) does not stop the hand-off.
  static_cast<void>(fw::net::send_all(socket, page_for(response.kind), fw::net::Wait::no));
  last_hand_off_ = now;
  if (context_.limits.remembered_queries > 0) {
    if (handed_off_.size() >= context_.limits.remembered_queries) handed_off_.pop_front();
    handed_off_.push_back(response.query);
  }
  static_cast<void>(context_.window.set_focus());
  static_cast<void>(context_.window.navigate(hand_off_url(response.query, context_.hosted_url)));
  // The same response again while it waited (a reload of its tab): its page, no second turn.
  std::erase_if(waiting_, [&](const Waiting& waiting) {
    if (waiting.response.query != response.query) return false;
    static_cast<void>(
        fw::net::send_all(waiting.socket, page_for(response.kind), fw::net::Wait::no));
    return true;
  });
}

void CallbackListener::hand_off_waiting(Clock::time_point now) {
  while (!waiting_.empty()) {
    if (const std::optional<Clock::time_point> turn = next_hand_off(); turn && *turn > now) return;
    const Waiting waiting = std::move(waiting_.front());
    waiting_.pop_front();
    hand_off(waiting.socket, waiting.response, now);
  }
}

std::optional<std::chrono::steady_clock::time_point> CallbackListener::next_hand_off() const {
  if (!last_hand_off_) return std::nullopt;
  return *last_hand_off_ + context_.limits.hand_off_interval;
}

bool CallbackListener::handed_off_before(std::string_view query) const {
  return std::find(handed_off_.begin(), handed_off_.end(), query) != handed_off_.end();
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
