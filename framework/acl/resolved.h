#pragma once

// The grant that capabilities resolve to: per command, the callers that may (or may not) call
// it. Built once; read by the call check.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "framework/acl/catalogue.h"
#include "framework/acl/glob.h"
#include "framework/url/url_pattern.h"

namespace fw::acl {

// Pages of the application's own origin.
struct LocalContext {};

// Pages whose URL the pattern matches.
struct RemoteContext {
  url::UrlPattern pattern;
  std::string source;  // the text the pattern was compiled from
};

using ExecutionContext = std::variant<LocalContext, RemoteContext>;

struct ResolvedCommand {
  ExecutionContext context;
  std::vector<Glob> windows;
  std::vector<Glob> webviews;
  // Key into Resolved::command_scopes, when the granting permission carries a scope. Scopes
  // are resolved and carried, but no command the framework carries out reads one.
  std::optional<std::uint64_t> scope_id;
};

// By full command name ("plugin:window|start_dragging"), in byte order; looked up by view.
using CommandTable = std::map<std::string, std::vector<ResolvedCommand>, std::less<>>;

struct ResolvedScope {
  std::vector<ScopeValue> allow;
  std::vector<ScopeValue> deny;
};

struct Resolved {
  CommandTable allowed_commands;
  CommandTable denied_commands;
  // Carried, not enforced: no command the framework carries out takes a scope.
  std::map<std::uint64_t, ResolvedScope> command_scopes;
  // By module key: scopes of permissions that grant no command, applying to the whole module.
  // Carried, not enforced, like command_scopes.
  std::map<std::string, ResolvedScope> global_scopes;
  // When set, commands of the application itself (names without "plugin:") are checked
  // against the tables too, instead of going straight to the application's handler.
  bool check_app_commands = false;
};

}  // namespace fw::acl
