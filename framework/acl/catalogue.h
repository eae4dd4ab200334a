#pragma once

// The permission catalogue: the framework's vocabulary of permissions, by module. Capabilities
// are written in it; resolution turns them into command tables.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw::acl {

// One entry of a scope: named values such as {"url": "https://*"}.
using ScopeValue = std::map<std::string, std::string>;

struct Permission {
  std::string identifier;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::vector<ScopeValue>> allowed_scope;
  std::optional<std::vector<ScopeValue>> denied_scope;

  bool operator==(const Permission&) const = default;
};

// Members are permission or set identifiers of the same module, or "module:identifier"
// references to another module's.
struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;

  bool operator==(const PermissionSet&) const = default;
};

struct Module {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> sets;

  bool operator==(const Module&) const = default;
};

// By module key ("core:window", "opener"), in byte order.
using Catalogue = std::map<std::string, Module>;

// The catalogue of the framework's built-in modules and the opener module.
Catalogue builtin_catalogue();

// The name pages call a module command by: "plugin:" + module name + "|" + command, where the
// module name of "core:window" is "window".
std::string full_command_name(std::string_view module_key, std::string_view command);

}  // namespace fw::acl
