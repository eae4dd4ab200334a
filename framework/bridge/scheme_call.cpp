#include "framework/bridge/scheme_call.h"

#include <type_traits>
#include <variant>

#include "framework/bridge/wire.h"

namespace fw::bridge {

std::optional<Response> answer_call(const SchemeCall& call, const InvokeKey& key,
                                    const acl::LocalOrigins& origins,
                                    const acl::Authority& authority, WindowControls& windows) {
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
        if constexpr (std::is_same_v<Verdict, Drop>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<Verdict, Refuse>) {
          return Response{403, verdict.message, kText};
        } else if constexpr (std::is_same_v<Verdict, NotFound>) {
          return Response{404, verdict.message, kText};
        } else {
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

bool body_within_bound(std::uint64_t length) {
  return length <= kMaxCallBody;
}

}  // namespace fw::bridge
