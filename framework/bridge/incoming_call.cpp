/*
 * Decides what becomes of one call from a page. The key is matched first, then the caller is
 * classed as local or not, and the authority's verdict is turned into an answer. Nothing is
 * carried out here; that is left to whoever receives the BridgeAnswer.
 */
#include "framework/bridge/incoming_call.h"

#include <cstddef>
#include <utility>

#include "framework/os/random.h"

namespace fw::bridge {

Expected<InvokeKey> InvokeKey::generate() {
  auto text = secure_random_hex(32);
  if (!text) return make_error("cannot make the invoke key: " + text.error().message);
  return InvokeKey(std::move(*text));
}

InvokeKey InvokeKey::from_text(std::string text) {
  return InvokeKey(std::move(text));
}

bool InvokeKey::matches(std::string_view candidate) const {
  // An empty key matches nothing, not even an empty candidate.
  if (text_.empty() || candidate.size() != text_.size()) return false;
  // No early exit: the time taken must not tell how much of a guess was right.
  unsigned char difference = 0;
  for (std::size_t i = 0; i < text_.size(); ++i) {
    difference |= static_cast<unsigned char>(text_[i] ^ candidate[i]);
  }
  return difference == 0;
}

BridgeAnswer handle_incoming_call(const IncomingCall& call, const InvokeKey& key,
                                  const acl::LocalOrigins& origins,
                                  const acl::Authority& authority) {
  // A wrong key ends the matter before the origin is parsed or the authority asked.
  if (!key.matches(call.key)) return Drop{};

  acl::Call checked{.command = call.command,
                    .url = url::parse(call.origin),
                    .window = call.window,
                    .webview = call.webview,
                    .local = false};
  // An origin that does not parse leaves url empty, and the caller then counts as not local.
  checked.local = checked.url && acl::is_local_caller(*checked.url, origins);

  acl::Verdict verdict = authority.check(checked);
  switch (verdict.decision) {
    case acl::Decision::kCarryOut:
      // Copied into strings because the call holds only views, whose text the answer may outlive.
      return CarryOut{std::string(call.command), std::string(call.args)};
    case acl::Decision::kRefuse:
      return Refuse{std::move(verdict.message)};
    case acl::Decision::kHandToApp:
      break;
  }
  return NotFound{"Command " + std::string(call.command) + " not found"};
}

}  // namespace fw::bridge
