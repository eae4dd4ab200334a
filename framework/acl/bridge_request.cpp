/*
 * Turns a page's incoming call into an answer: dropped, carried out, refused or not found. The
 * invoke key is compared first, so a mismatch ends the call before its origin is parsed. The
 * origin then settles whether the caller is local, and the authority's verdict picks the answer.
 */
#include "framework/acl/bridge_request.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

namespace fw::acl {

Expected<InvokeKey> InvokeKey::generate() {
  std::array<unsigned char, 32> bytes{};
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked for, so each pass continues at the filled offset.
  // An interrupted call is repeated; another error returns without a key.
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return make_error(std::string("cannot make the invoke key: getrandom: ") +
                        std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    // High half first: 0x3f becomes "3f", and 32 bytes give 64 characters.
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return InvokeKey(std::move(text));
}

InvokeKey InvokeKey::from_text(std::string text) {
  return InvokeKey(std::move(text));
}

bool InvokeKey::matches(std::string_view candidate) const {
  // An empty key matches nothing, not even an empty candidate. Equal lengths also keep the index
  // below within both texts.
  if (text_.empty() || candidate.size() != text_.size()) return false;
  // No early exit: the time taken must not tell how much of a guess was right.
  unsigned char difference = 0;
  for (std::size_t i = 0; i < text_.size(); ++i) {
    difference |= static_cast<unsigned char>(text_[i] ^ candidate[i]);
  }
  return difference == 0;
}

BridgeAnswer handle_incoming_call(const IncomingCall& call, const InvokeKey& key,
                                  const LocalOrigins& origins, const Authority& authority) {
  if (!key.matches(call.key)) return Drop{};

  Call checked{.command = call.command,
               .url = url::parse(call.origin),
               .window = call.window,
               .webview = call.webview,
               .local = false};
  // An origin that does not parse leaves the URL absent and the call non-local, which no grant
  // entry admits.
  checked.local = checked.url && is_local_caller(*checked.url, origins);

  Verdict verdict = authority.check(checked);
  switch (verdict.decision) {
    case Decision::kCarryOut:
      return CarryOut{std::string(call.command), std::string(call.args)};
    case Decision::kRefuse:
      return Refuse{std::move(verdict.message)};
    case Decision::kHandToApp:
      break;
  }
  return NotFound{"Command " + std::string(call.command) + " not found"};
}

}  // namespace fw::acl
