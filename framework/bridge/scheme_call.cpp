/*
 * Turns one request into the reply a backend sends back, or into no reply at all. Ordinary calls
 * are split into key, command and arguments, judged by handle_incoming_call and, if admitted,
 * carried out on the window controls. The framework's own commands take another path: a shared
 * check of size, key and origin, then a check of the argument, which is handed back for the
 * backend to act on.
 */
#include "framework/bridge/scheme_call.h"

#include <type_traits>
#include <variant>

#include "framework/bridge/wire.h"

namespace fw::bridge {

std::optional<Response> answer_call(const SchemeCall& call, const InvokeKey& key,
                                    const acl::LocalOrigins& origins,
                                    const acl::Authority& authority, WindowControls& windows) {
  // The bound comes before the key: a body of 1048577 bytes gets no answer even with the right
  // key, while 1048576 bytes go on.
  if (call.body.size() > kMaxCallBody) return std::nullopt;
  const CallBody parts = split_call_body(call.body);
  const std::string command = command_from_path(call.path);
  // One web view per window, labelled like its window.
  const IncomingCall incoming{.key = parts.key,
                              .origin = call.origin,
                              .window = call.window,
                              .webview = call.window,
                              .command = command,
                              .args = parts.args};
  const BridgeAnswer answer = handle_incoming_call(incoming, key, origins, authority);
  return std::visit(
      [&](const auto& verdict) -> std::optional<Response> {
        using Verdict = std::decay_t<decltype(verdict)>;
        constexpr std::string_view kText = "text/plain; charset=utf-8";
        // The branch is picked by the verdict's type at compile time; the last one takes whatever
        // type is left and relies on its command and args.
        if constexpr (std::is_same_v<Verdict, Drop>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<Verdict, Refuse>) {
          return Response{403, verdict.message, kText};
        } else if constexpr (std::is_same_v<Verdict, NotFound>) {
          return Response{404, verdict.message, kText};
        } else {
          // Being admitted does not mean the window module has the command. Without this test
          // carry_out_window_command would fail with the same text, but the status would be 400.
          if (!is_window_command(verdict.command)) {
            return Response{404, "Command " + verdict.command + " not found", kText};
          }
          auto result =
              carry_out_window_command(verdict.command, call.window, verdict.args, windows);
          if (!result) return Response{400, result.error().message, kText};
          return Response{200, std::move(*result), "application/json"};
        }
      },
      answer);
}

namespace {

constexpr std::string_view kText = "text/plain; charset=utf-8";

// The checks every own command shares; the argument `name` when they pass and it is a string.
std::optional<OwnCall> refused_or_argument(const SchemeCall& call, const InvokeKey& key,
                                           const url::Origin& home, std::string_view command,
                                           std::string_view name, std::string_view refusal,
                                           std::string& argument) {
  const CallBody parts = split_call_body(call.body);
  // The key is judged before the origin, so a caller without it gets an empty OwnCall and never
  // sees the 403 below.
  if (call.body.size() > kMaxCallBody || !key.matches(parts.key)) return OwnCall{};
  // An opaque origin serialises as "null", which is also what a sandboxed document sends as its
  // Origin; comparing the text alone would let the two match.
  if (home.is_opaque() || call.origin != home.serialize()) {
    return OwnCall{.answer = Response{403, std::string(refusal), kText}, .argument = {}};
  }
  // Malformed arguments and a missing argument end alike: the string stays empty, and the callers
  // turn that into their 400.
  const auto value = optional_string_argument(parts.args, name, command);
  if (value && *value) argument = std::move(**value);
  return std::nullopt;
}

OwnCall done(std::string argument) {
  return OwnCall{.answer = Response{200, "null", "application/json"},
                 .argument = std::move(argument)};
}

}  // namespace

OwnCall judge_badge_call(const SchemeCall& call, const InvokeKey& key, const url::Origin& home,
                         bool (*readable)(std::string_view message)) {
  std::string badge;
  if (auto refused = refused_or_argument(call, key, home, kAppBadgeCommand, "badge",
                                         "The badge is the application's own", badge)) {
    return std::move(*refused);
  }
  // No message at all is no badge either.
  if (badge.empty() || !readable(badge)) {
    return OwnCall{.answer = Response{400, "No badge", kText}, .argument = {}};
  }
  return done(std::move(badge));
}

OwnCall judge_page_key_call(const SchemeCall& call, const InvokeKey& key, const url::Origin& home) {
  std::string letter;
  if (auto refused = refused_or_argument(call, key, home, kPageKeyCommand, "key",
                                         "The keys are the application's own", letter)) {
    return std::move(*refused);
  }
  // The match is exact: "Q", "qq" or an absent key all end in the 400.
  if (letter != "q" && letter != "w") {
    return OwnCall{.answer = Response{400, "No key", kText}, .argument = {}};
  }
  return done(std::move(letter));
}

// Inclusive, in step with the size tests above.
bool body_within_bound(std::uint64_t length) {
  return length <= kMaxCallBody;
}

}  // namespace fw::bridge
