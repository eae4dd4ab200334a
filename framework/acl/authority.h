#pragma once

// The access authority: the permission catalogue and the resolved grant, and the check every
// page call passes before any module sees it.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/acl/catalogue.h"
#include "framework/acl/resolved.h"
#include "framework/url/url.h"

namespace fw::acl {

// The bridge's own command for fetching a channel's pending data; it is plumbing, not a
// capability, and passes without the tables.
inline constexpr std::string_view kBridgeFetchCommand = "plugin:__bridge|fetch";

// The scheme of the origin the framework serves its own assets from.
inline constexpr std::string_view kAssetScheme = "fw-asset";

// Where a page is local: the application's content URL (when its pages come from a URL) and
// the custom schemes the application registered.
struct LocalOrigins {
  std::optional<url::Url> app_url;
  std::vector<std::string> app_schemes;
};

// A caller is local when its URL has the scheme, host and port of the application's content
// URL, or the framework's asset scheme, or a scheme the application registered.
bool is_local_caller(const url::Url& caller, const LocalOrigins& origins);

struct Call {
  std::string_view command;
  // Absent when the engine reported an origin that is no URL (an opaque "null" origin).
  std::optional<url::Url> url;
  std::string_view window;
  std::string_view webview;
  bool local = false;
};

enum class Decision {
  kCarryOut,   // a module command the grant admits, or the bridge's own fetch
  kRefuse,     // refused: `message` is the text the page's call fails with
  kHandToApp,  // a command of the application itself, for its command handler
};

struct Verdict {
  Decision decision;
  std::string message;
};

class Authority {
 public:
  // Grants nothing.
  Authority();
  Authority(Catalogue catalogue, Resolved resolved);
  Authority(Authority&&) noexcept = default;
  Authority& operator=(Authority&&) noexcept = default;
  ~Authority();

  // Pure in the authority and the call; safe from any thread.
  Verdict check(const Call& call) const;

  // Never written after construction, so a reference stays valid and unguarded.
  const Catalogue& catalogue() const;
  const Resolved& resolved() const;

 private:
  struct State {
    std::mutex mutex;
    Catalogue catalogue;
    Resolved resolved;
  };
  // Behind a pointer so that the authority can move with the application context.
  std::unique_ptr<State> state_;
};

// "Command <name> not allowed by ACL".
std::string refusal_text(std::string_view command);

}  // namespace fw::acl
