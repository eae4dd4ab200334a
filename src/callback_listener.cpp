#include "src/callback_listener.h"

#include <array>
#include <exception>
#include <thread>
#include <utility>

namespace tavlin {

namespace {

using Clock = std::chrono::steady_clock;

// Decodes the code point at text[at] and moves past it; nothing if the bytes there are not
// well-formed UTF-8 (Unicode Table 3-7: no overlong forms, surrogates or values past U+10FFFF).
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  std::size_t length = 0;
  char32_t value = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return std::nullopt;
  }
  if (text.size() - at < length) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = byte(at + k);
    if (next < low || next > high) return std::nullopt;
    low = 0x80;
    high = 0xBF;
    value = (value << 6) | (next & 0x3F);
  }
  at += length;
  return value;
}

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

// The bytes up to and including the first line feed, or all of them if the peer closes
// first. Nothing if a read fails, the deadline passes or the line outgrows its limit.
std::optional<std::string> read_request_line(const fw::posix::Socket& socket,
                                             Clock::time_point deadline) {
  std::array<char, kReadBufferSize> buffer;
  std::string line;
  for (;;) {
    auto received = fw::posix::receive_before(socket, buffer, deadline);
    if (!received) return std::nullopt;
    if (*received == 0) return line;
    std::string_view chunk(buffer.data(), *received);
    const std::size_t line_feed = chunk.find('\n');
    // Whatever follows the line in the buffer (headers, a body) is dropped unread.
    chunk = chunk.substr(0, line_feed == std::string_view::npos ? line_feed : line_feed + 1);
    if (line.size() + chunk.size() > kMaxRequestLineBytes) return std::nullopt;
    line.append(chunk);
    if (line_feed != std::string_view::npos) return line;
  }
}

}  // namespace

std::optional<std::string> request_target(std::string_view request_line) {
  std::size_t tokens = 0;
  std::size_t token_start = 0;
  bool in_token = false;
  std::optional<std::string_view> second;
  for (std::size_t at = 0; at < request_line.size();) {
    const std::size_t start = at;
    const std::optional<char32_t> c = next_code_point(request_line, at);
    if (!c) return std::nullopt;
    if (is_white_space(*c)) {
      if (in_token && tokens == 2) second = request_line.substr(token_start, start - token_start);
      in_token = false;
    } else if (!in_token) {
      in_token = true;
      ++tokens;
      token_start = start;
    }
  }
  if (in_token && tokens == 2) second = request_line.substr(token_start);
  if (!second) return std::nullopt;
  return std::string(*second);
}

std::optional<fw::url::Url> hand_off_url(std::string_view target, const fw::url::Url& hosted) {
  const std::size_t question_mark = target.find('?');
  if (question_mark == std::string_view::npos) return std::nullopt;
  const std::string_view query = target.substr(question_mark + 1);
  if (!has_code_piece(query)) return std::nullopt;

  fw::url::Url url = hosted;
  url.set_pathname("/");
  // The whole query, not just the code piece; "#" is percent-encoded, not a fragment.
  url.set_query(query);
  return url;
}

void serve_connection(fw::posix::Socket accepted, const fw::WindowHandle& window,
                      const fw::url::Url& hosted) {
  const Clock::time_point deadline = Clock::now() + kRequestLineDeadline;
  std::optional<std::string> target;
  if (auto line = read_request_line(accepted, deadline)) target = request_target(*line);

  // The browser gets its page whatever it asked; a failed send changes nothing else.
  static_cast<void>(fw::posix::send_all(accepted, kConfirmationResponse));

  if (!target) return;
  if (auto url = hand_off_url(*target, hosted)) {
    static_cast<void>(window.set_focus());
    static_cast<void>(window.navigate(*url));
  }
}

void run_callback_listener(ListenerContext context) {
  for (;;) {
    fw::posix::Accepted accepted = fw::posix::accept_connection(context.socket);
    if (!accepted.socket.is_open()) {
      if (!fw::posix::accept_error_is_transient(accepted.error)) {
        std::this_thread::sleep_for(kAcceptBackOff);
      }
      continue;
    }
    // Nothing may end this thread: out of memory for one connection only drops it.
    try {
      serve_connection(std::move(accepted.socket), context.window, context.hosted_url);
    } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch)
    }
  }
}

}  // namespace tavlin
