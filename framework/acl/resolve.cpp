/*
 * Turns capabilities into the tables of allowed and denied commands. For each capability meant for
 * this platform, its permission references are expanded into a flat list, its callers are compiled
 * once, and each command of each listed permission then gets one entry per calling context. The
 * first failure ends the whole resolution with an error naming the capability, so a caller never
 * receives a partly filled grant. The finished tables hold copies of what they need and keep no
 * pointers into the catalogue.
 */
#include "framework/acl/resolve.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

namespace fw::acl {
namespace {

#if defined(_WIN32)
// Compared as exact, case-sensitive text with a capability's platform list, so the spelling
// matters.
constexpr std::string_view kPlatform = "windows";
#elif defined(__APPLE__)
constexpr std::string_view kPlatform = "macOS";
#else
// Any target that is neither Windows nor Apple counts as "linux".
constexpr std::string_view kPlatform = "linux";
#endif

// Points into the catalogue passed to resolve_grant, so it is valid only while that catalogue
// stays alive and unchanged. The key is kept beside it because a Permission does not record its
// module.
struct ModulePermission {
  std::string module_key;
  const Permission* permission;
};

// Expands a permission or set reference into the permissions it names, depth first in the
// order written. `seen` keeps a permission reached twice (or a set that includes itself) from
// being granted twice.
Expected<void> expand(const Catalogue& catalogue, std::string_view reference,
                      std::set<std::string>& seen, std::vector<ModulePermission>& out) {
  // The reference is recorded before its members are visited, so a set that leads back to itself
  // ends here, with success and nothing added.
  if (!seen.insert(std::string(reference)).second) return {};
  // Module keys may contain a colon themselves, so the last one separates:
  // "core:window:allow-show" splits into "core:window" and "allow-show", and "core:default" into
  // "core" and "default".
  const std::size_t colon = reference.rfind(':');
  if (colon == std::string_view::npos) {
    return make_error("permission \"" + std::string(reference) + "\" names no module");
  }
  const std::string module_key(reference.substr(0, colon));
  const std::string identifier(reference.substr(colon + 1));
  const auto module = catalogue.find(module_key);
  if (module == catalogue.end()) {
    return make_error("permission \"" + std::string(reference) + "\": unknown module \"" +
                      module_key + "\"");
  }

  const PermissionSet* set = nullptr;
  // The default set takes precedence over a permission or named set that is also called "default".
  // In a module without one, the word is looked up like any other identifier.
  if (identifier == "default" && module->second.default_set) {
    set = &*module->second.default_set;
  } else if (const auto permission = module->second.permissions.find(identifier);
             permission != module->second.permissions.end()) {
    out.push_back(ModulePermission{module_key, &permission->second});
    return {};
  } else if (const auto named = module->second.sets.find(identifier);
             named != module->second.sets.end()) {
    set = &named->second;
  }
  if (set == nullptr) {
    return make_error("unknown permission \"" + std::string(reference) + "\"");
  }
  for (const std::string& member : set->permissions) {
    // A bare member names a permission of the set's own module.
    std::string member_reference = member;
    // In "core:event", the member "allow-listen" becomes "core:event:allow-listen". Qualifying it
    // also makes `seen` recognize a permission whether it was reached through a set or named
    // directly.
    if (member.find(':') == std::string::npos) member_reference = module_key + ':' += member;
    auto expanded = expand(catalogue, member_reference, seen, out);
    if (!expanded) return expanded;
  }
  return {};
}

// Stops at the first pattern that does not compile. An empty list is valid and gives an empty
// vector.
Expected<std::vector<Glob>> compile_globs(const std::vector<std::string>& patterns) {
  std::vector<Glob> globs;
  globs.reserve(patterns.size());
  for (const std::string& pattern : patterns) {
    auto glob = Glob::compile(pattern);
    if (!glob) return glob.error();
    globs.push_back(std::move(*glob));
  }
  return globs;
}

// What one capability contributes to every command it grants or denies.
struct Callers {
  bool local = false;
  std::vector<RemoteContext> remotes;
  std::vector<Glob> windows;
  std::vector<Glob> webviews;
};

Expected<Callers> compile_callers(const Capability& capability) {
  Callers callers;
  callers.local = capability.local;
  for (const std::string& text : capability.remote_urls) {
    auto pattern = compile_remote_pattern(text);
    if (!pattern) return pattern.error();
    callers.remotes.push_back(RemoteContext{std::move(*pattern), text});
  }
  auto windows = compile_globs(capability.windows);
  if (!windows) return windows.error();
  callers.windows = std::move(*windows);
  auto webviews = compile_globs(capability.webviews);
  if (!webviews) return webviews.error();
  callers.webviews = std::move(*webviews);
  return callers;
}

// One entry for the local context, then one per remote URL, in the capability's order.
void add_entries(CommandTable& table, const std::string& command, const Callers& callers,
                 std::optional<std::uint64_t> scope_id) {
  // Indexing creates the command's key even if the capability is neither local nor remote, in
  // which case no entry is added. Entries from several capabilities accumulate under one command.
  std::vector<ResolvedCommand>& entries = table[command];
  if (callers.local) {
    entries.push_back(ResolvedCommand{.context = LocalContext{},
                                      .windows = callers.windows,
                                      .webviews = callers.webviews,
                                      .scope_id = scope_id});
  }
  for (const RemoteContext& remote : callers.remotes) {
    entries.push_back(ResolvedCommand{.context = remote,
                                      .windows = callers.windows,
                                      .webviews = callers.webviews,
                                      .scope_id = scope_id});
  }
}

// Appends without replacing or removing duplicates, so the global scope of a module collects the
// values of every scope-only permission granted in it, across capabilities.
void append_scope(ResolvedScope& scope, const Permission& permission) {
  if (permission.allowed_scope) {
    scope.allow.insert(scope.allow.end(), permission.allowed_scope->begin(),
                       permission.allowed_scope->end());
  }
  if (permission.denied_scope) {
    scope.deny.insert(scope.deny.end(), permission.denied_scope->begin(),
                      permission.denied_scope->end());
  }
}

// An empty platform list means every platform.
bool applies_here(const Capability& capability) {
  return capability.platforms.empty() ||
         std::find(capability.platforms.begin(), capability.platforms.end(), kPlatform) !=
             capability.platforms.end();
}

}  // namespace

// A text with the path "/docs" keeps that path but admits any query and fragment; one with just
// "/" admits every path as well. The defaults have to be filled in before create, which builds the
// pattern from these components.
Expected<url::UrlPattern> compile_remote_pattern(std::string_view text) {
  const auto fail = [&](const Error& error) {
    return make_error("invalid remote URL pattern \"" + std::string(text) + "\": " + error.message);
  };
  auto init = url::parse_constructor_string(text);
  if (!init) return fail(init.error());
  if (!init->search || init->search->empty()) init->search = "*";
  if (!init->hash || init->hash->empty()) init->hash = "*";
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") {
    init->pathname = "*";
  }
  auto pattern = url::UrlPattern::create(*init);
  if (!pattern) return fail(pattern.error());
  return std::move(*pattern);
}

Expected<Resolved> resolve_grant(const Catalogue& catalogue,
                                 const std::vector<Capability>& capabilities) {
  Resolved resolved;
  // Numbering runs across all capabilities, so an id identifies one scope in the whole result.
  // Only permissions with both commands and a scope use up a number.
  std::uint64_t next_scope_id = 1;
  for (const Capability& capability : capabilities) {
    // A capability for another platform is skipped before anything in it is checked, so a wrong
    // reference or pattern there raises no error on this one.
    if (!applies_here(capability)) continue;
    // Kept per capability: a permission repeated within one is granted once, but two capabilities
    // naming it each add entries with their own callers.
    std::set<std::string> seen;
    std::vector<ModulePermission> permissions;
    for (const std::string& reference : capability.permissions) {
      auto expanded = expand(catalogue, reference, seen, permissions);
      if (!expanded) {
        return make_error("capability \"" + capability.identifier +
                          "\": " + expanded.error().message);
      }
    }
    auto callers = compile_callers(capability);
    if (!callers) {
      return make_error("capability \"" + capability.identifier + "\": " + callers.error().message);
    }

    for (const auto& [module_key, permission] : permissions) {
      const bool has_commands =
          !permission->allowed_commands.empty() || !permission->denied_commands.empty();
      // Tests whether a scope is present, not whether it has values; an empty list still counts.
      const bool has_scope = permission->allowed_scope || permission->denied_scope;
      std::optional<std::uint64_t> scope_id;
      // A permission with commands gets its own id, shared by its entries in both tables. One
      // without, such as "allow-default-urls", adds to the scope of its module.
      if (has_scope && has_commands) {
        scope_id = next_scope_id++;
        append_scope(resolved.command_scopes[*scope_id], *permission);
      } else if (has_scope) {
        append_scope(resolved.global_scopes[module_key], *permission);
      }
      for (const std::string& command : permission->allowed_commands) {
        add_entries(resolved.allowed_commands, full_command_name(module_key, command), *callers,
                    scope_id);
      }
      for (const std::string& command : permission->denied_commands) {
        add_entries(resolved.denied_commands, full_command_name(module_key, command), *callers,
                    scope_id);
      }
    }
  }
  return resolved;
}

// The catalogue is taken by value and moved into the Authority only after resolve_grant has
// returned, when no ModulePermission points into it any longer.
Expected<Authority> resolve(Catalogue catalogue, const std::vector<Capability>& capabilities) {
  auto resolved = resolve_grant(catalogue, capabilities);
  if (!resolved) return resolved.error();
  return Authority(std::move(catalogue), std::move(*resolved));
}

}  // namespace fw::acl
