/*
 * Decides whether a page's command is carried out, refused or handed to the application. The check
 * sorts commands by prefix, consults the denied and then the allowed table of the resolved grant,
 * and tests allowed entries against the caller's origin and labels. Whether the caller is local
 * must already be settled in the Call; is_local_caller works that out from its URL.
 */
#include "framework/acl/authority.h"

#include <algorithm>
#include <utility>

namespace fw::acl {
namespace {

constexpr std::string_view kModulePrefix = "plugin:";

// Lets an https URL without a port compare equal to one that names port 443.
std::optional<std::uint16_t> effective_port(const url::Url& url) {
  return url.port ? url.port : url::default_port(url.scheme);
}

bool any_matches(const std::vector<Glob>& globs, std::string_view label) {
  return std::any_of(globs.begin(), globs.end(),
                     [&](const Glob& glob) { return glob.matches(label); });
}

// An entry with a remote context needs a non-local call whose URL fits its pattern; any other
// entry needs a local call. After that one label list is enough: a match on window "main" admits
// the call even when the entry lists no web views.
bool admits(const ResolvedCommand& entry, const Call& call) {
  if (const auto* remote = std::get_if<RemoteContext>(&entry.context)) {
    if (call.local || !call.url || !remote->pattern.test(*call.url)) return false;
  } else if (!call.local) {
    return false;
  }
  return any_matches(entry.webviews, call.webview) || any_matches(entry.windows, call.window);
}

const Catalogue& empty_catalogue() {
  static const Catalogue kEmpty;
  return kEmpty;
}

const Resolved& empty_resolved() {
  static const Resolved kEmpty;
  return kEmpty;
}

}  // namespace

bool is_local_caller(const url::Url& caller, const LocalOrigins& origins) {
  if (caller.scheme == kAssetScheme) return true;
  if (std::find(origins.app_schemes.begin(), origins.app_schemes.end(), caller.scheme) !=
      origins.app_schemes.end()) {
    return true;
  }
  const std::optional<url::Url>& app = origins.app_url;
  return app && caller.scheme == app->scheme && caller.host == app->host &&
         effective_port(caller) == effective_port(*app);
}

std::string refusal_text(std::string_view command) {
  std::string text = "Command ";
  text += command;
  text += " not allowed by ACL";
  return text;
}

Authority::Authority() : state_(std::make_unique<State>()) {}

Authority::Authority(Catalogue catalogue, Resolved resolved) : state_(std::make_unique<State>()) {
  state_->catalogue = std::move(catalogue);
  state_->resolved = std::move(resolved);
}

Authority::~Authority() = default;

const Catalogue& Authority::catalogue() const {
  // The pointer is null only after the object has been moved from; it then answers with empty
  // tables.
  return state_ ? state_->catalogue : empty_catalogue();
}

const Resolved& Authority::resolved() const {
  return state_ ? state_->resolved : empty_resolved();
}

Verdict Authority::check(const Call& call) const {
  // Returns before the tables are read, so a deny entry has no effect on this command.
  if (call.command == kBridgeFetchCommand) return {Decision::kCarryOut, {}};
  const bool module_command = call.command.substr(0, kModulePrefix.size()) == kModulePrefix;

  bool checked = false;
  bool admitted = false;
  {
    // Declared outside the branch so that the lock lasts to the end of the block; a moved-from
    // authority has no mutex to take.
    std::unique_lock<std::mutex> lock;
    if (state_) lock = std::unique_lock<std::mutex>(state_->mutex);
    const Resolved& grant = resolved();
    // The application's own commands from its own pages are its handler's business, unless
    // the application asked for them to be checked too.
    checked = module_command || !call.local || grant.check_app_commands;
    // A deny anywhere outweighs every allow.
    if (checked && !grant.denied_commands.contains(call.command)) {
      const auto allowed = grant.allowed_commands.find(call.command);
      if (allowed != grant.allowed_commands.end()) {
        admitted = std::any_of(allowed->second.begin(), allowed->second.end(),
                               [&](const ResolvedCommand& entry) { return admits(entry, call); });
      }
    }
  }
  // Both flags matter, because `admitted` also stays false for a command that was not checked. A
  // module command absent from the allowed table is refused, while an unchecked application
  // command goes on to kHandToApp.
  if (checked && !admitted) return {Decision::kRefuse, refusal_text(call.command)};
  return {module_command ? Decision::kCarryOut : Decision::kHandToApp, {}};
}

}  // namespace fw::acl
