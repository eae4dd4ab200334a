/*
 * Pins down the built-in permission catalogue, a keyed collection of modules that each hold
 * permissions, sets and an optional default set. The tests check structure across the core
 * modules, where permissions come in allow and deny pairs named after their command, and then
 * spot-check the window and opener entries. Default sets refer to permissions by identifier, so
 * much of the checking is that those references resolve. The last test covers how a module key and
 * a command combine into a full command name.
 */
#include "framework/acl/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace fw::acl {
namespace {

// Keeps the catalogue's own iteration order, so comparing the result checks the order of modules
// as well as their presence.
std::vector<std::string> keys(const Catalogue& catalogue) {
  std::vector<std::string> out;
  for (const auto& [key, module] : catalogue)
    out.push_back(key);
  return out;
}

TEST(AclCatalogue, ModulesInOrderWithCorePointingAtEveryDefaultSet) {
  const Catalogue catalogue = builtin_catalogue();
  EXPECT_EQ(keys(catalogue),
            (std::vector<std::string>{"core", "core:app", "core:event", "core:image", "core:menu",
                                      "core:path", "core:resources", "core:tray", "core:webview",
                                      "core:window", "opener"}));

  // The core module defines nothing itself; its default set only refers to the default sets of the
  // nine core submodules, in this exact order.
  const Module& core = catalogue.at("core");
  EXPECT_TRUE(core.permissions.empty());
  EXPECT_TRUE(core.sets.empty());
  ASSERT_TRUE(core.default_set);
  EXPECT_EQ(core.default_set->identifier, "default");
  EXPECT_EQ(core.default_set->description, "");
  EXPECT_EQ(core.default_set->permissions,
            (std::vector<std::string>{
                "core:path:default", "core:event:default", "core:window:default",
                "core:webview:default", "core:app:default", "core:image:default",
                "core:resources:default", "core:menu:default", "core:tray:default"}));
}

TEST(AclCatalogue, CoreModulesPairAnAllowAndADenyPermissionPerCommand) {
  const Catalogue catalogue = builtin_catalogue();
  // The totals are even because each command contributes two permissions: 30 for core:app means 15
  // commands, and 156 for core:window means 78. Adding a command therefore raises its module's
  // number by two.
  struct Count {
    const char* module;
    std::size_t permissions;
  };
  for (const Count& c :
       {Count{"core:app", 30}, Count{"core:event", 8}, Count{"core:image", 10},
        Count{"core:menu", 44}, Count{"core:path", 16}, Count{"core:resources", 2},
        Count{"core:tray", 24}, Count{"core:webview", 36}, Count{"core:window", 156}}) {
    // Names the module in any failure below, which would otherwise not show which loop pass it
    // came from.
    SCOPED_TRACE(c.module);
    const Module& module = catalogue.at(c.module);
    EXPECT_EQ(module.permissions.size(), c.permissions);
    EXPECT_TRUE(module.sets.empty());

    for (const auto& [identifier, permission] : module.permissions) {
      EXPECT_EQ(permission.identifier, identifier);
      EXPECT_FALSE(permission.allowed_scope);
      EXPECT_FALSE(permission.denied_scope);
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test. Anything without the prefix is treated as a deny permission, and the identifier
      // check below then confirms it.
      const bool allow = identifier.rfind("allow-", 0) == 0;
      const auto& granted = allow ? permission.allowed_commands : permission.denied_commands;
      const auto& other = allow ? permission.denied_commands : permission.allowed_commands;
      // Has to stop the test on failure, because granted[0] is read next.
      ASSERT_EQ(granted.size(), 1u) << identifier;
      EXPECT_TRUE(other.empty()) << identifier;
      // Rebuilds the identifier from the command: start_dragging becomes start-dragging, then
      // allow-start-dragging or deny-start-dragging.
      std::string hyphenated = granted[0];
      for (char& ch : hyphenated)
        ch = ch == '_' ? '-' : ch;
      EXPECT_EQ(identifier, (allow ? "allow-" : "deny-") + hyphenated);
      // Every command has both halves.
      EXPECT_TRUE(module.permissions.count((allow ? "deny-" : "allow-") + hyphenated))
          << identifier;
    }

    ASSERT_TRUE(module.default_set);
    EXPECT_EQ(module.default_set->identifier, "default");
    EXPECT_EQ(module.default_set->description, "");
    EXPECT_FALSE(module.default_set->permissions.empty());
    for (const std::string& member : module.default_set->permissions) {
      // Core defaults may only grant, so a deny entry fails here, and the next check catches an
      // identifier that the module does not define.
      EXPECT_EQ(member.rfind("allow-", 0), 0u) << member;
      EXPECT_TRUE(module.permissions.count(member)) << member;
    }
  }
}

TEST(AclCatalogue, WindowModuleHasTheDragRegionCommandsOutsideItsDefaultSet) {
  const Catalogue catalogue = builtin_catalogue();
  const Module& window = catalogue.at("core:window");
  EXPECT_EQ(window.permissions.at("allow-start-dragging").allowed_commands,
            std::vector<std::string>{"start_dragging"});
  EXPECT_EQ(window.permissions.at("allow-internal-toggle-maximize").allowed_commands,
            std::vector<std::string>{"internal_toggle_maximize"});
  EXPECT_EQ(window.permissions.at("deny-start-dragging").denied_commands,
            std::vector<std::string>{"start_dragging"});
  const auto& defaults = window.default_set->permissions;
  // A page relying on the defaults alone does not get these commands; they need an explicit grant.
  for (const char* absent : {"allow-start-dragging", "allow-internal-toggle-maximize",
                             "allow-close", "allow-set-title"}) {
    EXPECT_EQ(std::count(defaults.begin(), defaults.end(), absent), 0) << absent;
  }
  // A positive counterpart to the zero counts above, showing that the lookup does find an
  // identifier that is present.
  EXPECT_EQ(std::count(defaults.begin(), defaults.end(), "allow-is-maximized"), 1);
}

TEST(AclCatalogue, OpenerHasCommandPermissionsAndOneUrlScope) {
  const Catalogue catalogue = builtin_catalogue();
  const Module& opener = catalogue.at("opener");
  EXPECT_EQ(opener.permissions.size(), 7u);
  const Permission& urls = opener.permissions.at("allow-default-urls");
  // This permission carries only a scope and names no command, so it limits URLs without enabling
  // open_url, which has its own permission below.
  EXPECT_TRUE(urls.allowed_commands.empty());
  EXPECT_TRUE(urls.denied_commands.empty());
  ASSERT_TRUE(urls.allowed_scope);
  // Compared as an ordered list, so rearranging the patterns fails the test too. Each entry is one
  // value with the single key url.
  EXPECT_EQ(*urls.allowed_scope, (std::vector<ScopeValue>{{{"url", "mailto:*"}},
                                                          {{"url", "tel:*"}},
                                                          {{"url", "http://*"}},
                                                          {{"url", "https://*"}}}));
  EXPECT_EQ(opener.permissions.at("allow-open-url").allowed_commands,
            std::vector<std::string>{"open_url"});
  ASSERT_TRUE(opener.default_set);
  // Unlike the core modules, members need not start with allow- here; they only have to exist in
  // the module.
  for (const std::string& member : opener.default_set->permissions) {
    EXPECT_TRUE(opener.permissions.count(member)) << member;
  }
}

TEST(AclCatalogue, FullCommandNames) {
  // The core: prefix is dropped from the module key, while the command keeps its underscores,
  // unlike in permission identifiers. The opener key has no such prefix and passes through whole.
  EXPECT_EQ(full_command_name("core:window", "start_dragging"), "plugin:window|start_dragging");
  EXPECT_EQ(full_command_name("core:app", "version"), "plugin:app|version");
  EXPECT_EQ(full_command_name("opener", "open_url"), "plugin:opener|open_url");
}

}  // namespace
}  // namespace fw::acl
