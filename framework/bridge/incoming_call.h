#pragma once

// The per-run invoke key and the decision what to do with one incoming call: the key, then
// the access check. The platform glue receives calls, feeds them here and carries out or
// answers what comes back.

#include <string>
#include <string_view>
#include <variant>

#include "framework/acl/authority.h"
#include "framework/base/expected.h"

namespace fw::bridge {

// A secret only the framework's own page script knows, made fresh for each run, so that a
// page cannot reach the bridge by any route that script does not take.
class InvokeKey {
 public:
  // 32 bytes from the system's secure random generator, as 64 lower-case hexadecimal digits.
  static Expected<InvokeKey> generate();
  // A key with a known text, for tests.
  static InvokeKey from_text(std::string text);

  const std::string& text() const { return text_; }
  // Takes the same time for every candidate of the key's length.
  bool matches(std::string_view candidate) const;

 private:
  explicit InvokeKey(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// One call as the platform glue received it.
struct IncomingCall {
  std::string_view key;
  // The caller's origin or URL as the engine reported it, such as "https://example.com".
  std::string_view origin;
  std::string_view window;
  std::string_view webview;
  std::string_view command;
  std::string_view args;  // JSON text, passed on untouched
};

// Not answered and not passed on.
struct Drop {
  bool operator==(const Drop&) const = default;
};
struct Refuse {
  std::string message;
  bool operator==(const Refuse&) const = default;
};
struct NotFound {
  std::string message;
  bool operator==(const NotFound&) const = default;
};
struct CarryOut {
  std::string command;
  std::string args;
  bool operator==(const CarryOut&) const = default;
};
using BridgeAnswer = std::variant<Drop, Refuse, NotFound, CarryOut>;

// Checks the key, classifies the caller, and runs the authority's check. The framework has no
// registry of application commands, so a call handed to the application is never found.
BridgeAnswer handle_incoming_call(const IncomingCall& call, const InvokeKey& key,
                                  const acl::LocalOrigins& origins,
                                  const acl::Authority& authority);

}  // namespace fw::bridge
