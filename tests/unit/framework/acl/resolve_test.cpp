/*
 * Checks what resolving capabilities against a catalogue produces, by reading the resulting tables
 * instead of sending calls through them. The hosted page's grant is compared entry by entry, and
 * its remote URL is then tied to the shipped configuration. A catalogue extended with a demo
 * module exercises set expansion and scopes, while the built-in one serves for defaults, denials
 * and platform filtering. Capabilities that cannot be resolved must fail with a message naming
 * both the faulty part and the capability. Helpers reduce globs and tables to plain strings so
 * that whole results can be compared at once.
 */
#include "framework/acl/resolve.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "config/app_config.h"
#include "config/hosted_page_capability.h"
#include "config/identity.h"

namespace fw::acl {
namespace {

constexpr const char* kRemote = "https://app.tavlin.invalid";

// Reduces compiled globs to the patterns they were written as, in order, so that a list can be
// compared with plain strings.
std::vector<std::string> sources(const std::vector<Glob>& globs) {
  std::vector<std::string> out;
  out.reserve(globs.size());
  for (const Glob& glob : globs) {
    out.push_back(glob.source());
  }
  return out;
}

// Lists the command names in the table's own iteration order. The expected lists are written in
// sorted order, so the comparisons rely on the table iterating by key.
std::vector<std::string> keys(const CommandTable& table) {
  std::vector<std::string> out;
  for (const auto& [key, entries] : table)
    out.push_back(key);
  return out;
}

TEST(AclResolve, HostedPageGrantIsExactlyTheTwoDragRegionCommands) {
  auto authority = tavlin::build_hosted_page_authority(kRemote);
  ASSERT_TRUE(authority) << authority.error().message;
  const Resolved& grant = authority->resolved();

  EXPECT_EQ(keys(grant.allowed_commands),
            (std::vector<std::string>{"plugin:window|internal_toggle_maximize",
                                      "plugin:window|start_dragging"}));
  // Each command has one entry for local callers and one for the remote URL, in that order. The
  // checks index by position, so a change in the order of entries breaks them even if the same
  // callers are admitted.
  for (const auto& [command, entries] : grant.allowed_commands) {
    SCOPED_TRACE(command);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<LocalContext>(entries[0].context));
    const auto* remote = std::get_if<RemoteContext>(&entries[1].context);
    // Ends the test here if the second entry is not a remote one, because the lines below
    // dereference the pointer.
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(remote->source, kRemote);
    EXPECT_EQ(remote->pattern.protocol(), "https");
    EXPECT_EQ(remote->pattern.hostname(), "app.tavlin.invalid");
    // An empty port stands for the default port of https, so other ports do not match. The path,
    // query and fragment become "*" because the URL names nothing beyond its origin.
    EXPECT_EQ(remote->pattern.port(), "");
    EXPECT_EQ(remote->pattern.pathname(), "*");
    EXPECT_EQ(remote->pattern.search(), "*");
    EXPECT_EQ(remote->pattern.hash(), "*");
    for (const ResolvedCommand& entry : entries) {
      EXPECT_EQ(sources(entry.windows), std::vector<std::string>{"main"});
      // Without webview patterns an entry can admit a call only through the window label, here
      // "main".
      EXPECT_TRUE(entry.webviews.empty());
      EXPECT_FALSE(entry.scope_id);
    }
  }
  EXPECT_TRUE(grant.denied_commands.empty());
  EXPECT_TRUE(grant.command_scopes.empty());
  EXPECT_TRUE(grant.global_scopes.empty());
  // This flag leaves application commands from local pages unchecked; those from remote pages need
  // an entry regardless.
  EXPECT_FALSE(grant.check_app_commands);
  // The catalogue travels unchanged beside the grant.
  EXPECT_EQ(authority->catalogue(), builtin_catalogue());
}

// Guards the link between the configured frontend URL and the remote entry of the grant: if one
// changes without the other, the hosted page could lose its commands when it is judged as remote.
// The assertion on the final "/" comes first because both comparisons below rebuild the URL by
// adding that slash.
TEST(AclResolve, ShippedRemoteUrlIsTheFrontendUrlWithoutItsSlash) {
  const std::string frontend = tavlin::identity::kFrontendDist;
  ASSERT_EQ(frontend.back(), '/');
  auto context = tavlin::build_context(tavlin::config_source());
  ASSERT_TRUE(context) << context.error().message;
  const auto& entries =
      context->authority.resolved().allowed_commands.at("plugin:window|start_dragging");
  // Position 1 is the remote entry. std::get throws if a local one stands there, which also fails
  // the test.
  EXPECT_EQ(std::get<RemoteContext>(entries[1].context).source + "/", frontend);
  // Written without its final "/", the hosted URL names the same origin.
  auto bare = fw::url::parse(frontend.substr(0, frontend.size() - 1));
  ASSERT_TRUE(bare);
  EXPECT_EQ(tavlin::hosted_page_remote_url(*bare) + "/", frontend);
}

TEST(AclResolve, RemotePatternAdmitsEveryPageOfTheOriginItNames) {
  struct Case {
    const char* text;
    const char* pathname;
    const char* search;
    const char* hash;
  };
  for (const Case& c :
       {Case{"https://a.example", "*", "*", "*"}, Case{"https://a.example/", "*", "*", "*"},
        Case{"https://a.example/?#", "*", "*", "*"},
        Case{"https://a.example/app/*", "/app/*", "*", "*"},
        Case{"https://a.example/x?q=1#top", "/x", "q=1", "top"}}) {
    SCOPED_TRACE(c.text);
    auto pattern = compile_remote_pattern(c.text);
    ASSERT_TRUE(pattern) << pattern.error().message;
    EXPECT_EQ(pattern->pathname(), c.pathname);
    EXPECT_EQ(pattern->search(), c.search);
    EXPECT_EQ(pattern->hash(), c.hash);
  }

  // The widening reaches only path, query and fragment. Scheme, host and port stay exact, so a
  // subdomain or port 8443 fails, while an explicit 443 is the https default and passes.
  auto pattern = compile_remote_pattern(kRemote);
  ASSERT_TRUE(pattern);
  EXPECT_TRUE(pattern->test("https://app.tavlin.invalid/"));
  EXPECT_TRUE(pattern->test("https://app.tavlin.invalid/deep/page?x=1#frag"));
  EXPECT_TRUE(pattern->test("https://app.tavlin.invalid:443/"));
  EXPECT_FALSE(pattern->test("http://app.tavlin.invalid/"));
  EXPECT_FALSE(pattern->test("https://app.tavlin.invalid:8443/"));
  EXPECT_FALSE(pattern->test("https://evil.example/"));
  EXPECT_FALSE(pattern->test("https://sub.app.tavlin.invalid/"));
}

// A small catalogue that exercises what the built-in one does not: scoped command permissions,
// named sets, sets that include themselves.
Catalogue demo_catalogue() {
  // Starts from a copy of the built-in catalogue, so one capability can mix demo permissions with
  // built-in ones such as "opener:default".
  Catalogue catalogue = builtin_catalogue();
  Module demo;
  // This permission carries both a command and scopes, which ties the scopes to that command
  // alone.
  demo.permissions.emplace(
      "allow-fetch", Permission{.identifier = "allow-fetch",
                                .allowed_commands = {"fetch"},
                                .denied_commands = {},
                                .allowed_scope = std::vector<ScopeValue>{{{"url", "https://*"}}},
                                .denied_scope = std::vector<ScopeValue>{{{"url", "https://x/*"}}}});
  demo.permissions.emplace("allow-ping", Permission{.identifier = "allow-ping",
                                                    .allowed_commands = {"ping"},
                                                    .denied_commands = {},
                                                    .allowed_scope = std::nullopt,
                                                    .denied_scope = std::nullopt});
  // The set names itself, and it names allow-ping twice, once bare and once with its module
  // prefix. Expansion therefore has to stop at sets already visited and recognise both spellings
  // as one permission.
  demo.sets.emplace("loop",
                    PermissionSet{.identifier = "loop",
                                  .description = "",
                                  .permissions = {"allow-ping", "loop", "demo:allow-ping"}});
  catalogue.emplace("demo", std::move(demo));
  return catalogue;
}

// A capability for local pages in window "main". The identifier "test" matters: the rejection test
// looks for it, in quotes, in each error message.
Capability local_capability(std::vector<std::string> permissions) {
  return Capability{.identifier = "test",
                    .description = "",
                    .windows = {"main"},
                    .webviews = {},
                    .local = true,
                    .remote_urls = {},
                    .permissions = std::move(permissions),
                    .platforms = {}};
}

TEST(AclResolve, ExpandsSetsOnceAndSeparatesScopes) {
  auto grant = resolve_grant(
      demo_catalogue(),
      {local_capability({"demo:loop", "demo:allow-fetch", "opener:default", "demo:allow-ping"})});
  ASSERT_TRUE(grant) << grant.error().message;
  EXPECT_EQ(
      keys(grant->allowed_commands),
      (std::vector<std::string>{"plugin:demo|fetch", "plugin:demo|ping", "plugin:opener|open_url",
                                "plugin:opener|reveal_item_in_dir"}));
  // Ping is reached by both spellings inside the set and once more directly from the capability,
  // yet it yields a single entry.
  EXPECT_EQ(grant->allowed_commands.at("plugin:demo|ping").size(), 1u);

  // A scoped command permission gets a key into the command scopes; a scope without commands
  // applies to its whole module.
  const auto& fetch = grant->allowed_commands.at("plugin:demo|fetch");
  ASSERT_EQ(fetch.size(), 1u);
  // The id is asserted before it is dereferenced. The lookup that follows throws if the id has no
  // matching scope, so a dangling id fails the test as well.
  ASSERT_TRUE(fetch[0].scope_id);
  const ResolvedScope& scope = grant->command_scopes.at(*fetch[0].scope_id);
  EXPECT_EQ(scope.allow, (std::vector<ScopeValue>{{{"url", "https://*"}}}));
  EXPECT_EQ(scope.deny, (std::vector<ScopeValue>{{{"url", "https://x/*"}}}));
  // The opener's URLs come from a permission without commands, so open_url itself has no scope id
  // and the four allowed values are filed under the module name.
  EXPECT_FALSE(grant->allowed_commands.at("plugin:opener|open_url")[0].scope_id);
  ASSERT_EQ(grant->global_scopes.size(), 1u);
  EXPECT_EQ(grant->global_scopes.at("opener").allow.size(), 4u);
}

// One command from each core module shows that the nested defaults were followed. The commands
// that must be absent include closing a window, dragging it and exiting, along with the opener,
// which is not part of the core set.
TEST(AclResolve, CoreDefaultReachesEveryModuleDefaultButNoOptInCommand) {
  auto grant = resolve_grant(builtin_catalogue(), {local_capability({"core:default"})});
  ASSERT_TRUE(grant) << grant.error().message;
  const auto& allowed = grant->allowed_commands;
  for (const char* granted :
       {"plugin:window|is_maximized", "plugin:event|listen", "plugin:path|join",
        "plugin:app|version", "plugin:resources|close", "plugin:menu|items", "plugin:tray|rect",
        "plugin:image|size", "plugin:webview|get_all_webviews"}) {
    EXPECT_TRUE(allowed.count(granted)) << granted;
  }
  for (const char* opt_in : {"plugin:window|close", "plugin:window|start_dragging",
                             "plugin:app|exit", "plugin:opener|open_url"}) {
    EXPECT_FALSE(allowed.count(opt_in)) << opt_in;
  }
}

// A denial creates no allowed entry, and its table uses the same full "plugin:window|close" form
// of name as the allowed one.
TEST(AclResolve, DenyPermissionsFillTheDeniedTable) {
  auto grant = resolve_grant(builtin_catalogue(), {local_capability({"core:window:deny-close"})});
  ASSERT_TRUE(grant);
  EXPECT_TRUE(grant->allowed_commands.empty());
  EXPECT_EQ(keys(grant->denied_commands), std::vector<std::string>{"plugin:window|close"});
}

// Platform-specific: which names count as "here" depends on the platform the test runs on.
TEST(AclResolve, CapabilitiesForOtherPlatformsAreLeftOut) {
#if defined(_WIN32)
  const std::vector<std::string> other_platforms = {"linux", "macOS"};
  const std::string this_platform = "windows";
#else
  const std::vector<std::string> other_platforms = {"windows", "macOS"};
  const std::string this_platform = "linux";
#endif
  // The two capabilities grant different commands, so the surviving name tells which was kept:
  // close belongs to the one for other platforms and must vanish, and hide must remain.
  Capability elsewhere = local_capability({"core:window:allow-close"});
  elsewhere.platforms = other_platforms;
  Capability here = local_capability({"core:window:allow-hide"});
  here.platforms = {this_platform};
  auto grant = resolve_grant(builtin_catalogue(), {elsewhere, here});
  ASSERT_TRUE(grant);
  EXPECT_EQ(keys(grant->allowed_commands), std::vector<std::string>{"plugin:window|hide"});
}

TEST(AclResolve, RejectsWhatDoesNotResolveOrCompile) {
  // Begins with a capability that resolves and applies a single change, so the change is the only
  // cause of the failure.
  const auto with = [](auto change) {
    Capability capability = local_capability({"core:window:allow-close"});
    change(capability);
    return capability;
  };
  struct Case {
    Capability capability;
    const char* message_part;
  };
  // The rows cover an unknown permission, an unknown module, a name without a module, and a name
  // with a part too many, followed by patterns that do not compile: an unclosed class, a backslash
  // with nothing to escape, and a malformed remote URL. In the rows for "bare" and "[main" a valid
  // item comes first, which shows that one good item does not excuse a bad one after it.
  const std::vector<Case> cases = {
      {with([](Capability& c) { c.permissions = {"core:window:allow-fly"}; }), "allow-fly"},
      {with([](Capability& c) { c.permissions = {"nosuch:default"}; }), "nosuch"},
      {with([](Capability& c) {
         c.permissions = {"core:resources:allow-close", "bare"};
       }),
       "bare"},
      {with([](Capability& c) { c.permissions = {"core:default:extra"}; }), "core:default"},
      {with([](Capability& c) {
         c.windows = {"main", "[main"};
       }),
       "[main"},
      {with([](Capability& c) { c.webviews = {"\\"}; }), "glob"},
      {with([](Capability& c) { c.remote_urls = {"https://app.example/(["}; }), "app.example"},
  };
  for (const Case& c : cases) {
    auto authority = resolve(builtin_catalogue(), {c.capability});
    // Ends the test if resolving succeeds, since error() below may be read only on a failure.
    ASSERT_FALSE(authority) << c.message_part;
    EXPECT_NE(authority.error().message.find(c.message_part), std::string::npos)
        << authority.error().message;
    EXPECT_NE(authority.error().message.find("\"test\""), std::string::npos)
        << authority.error().message;
  }
}

TEST(AclResolve, AuthorityMovesWithItsGrant) {
  // Checked at compile time, so adding a member whose move can throw stops the build.
  static_assert(std::is_nothrow_move_constructible_v<Authority>);
  static_assert(std::is_nothrow_move_assignable_v<Authority>);
  auto built = tavlin::build_hosted_page_authority(kRemote);
  ASSERT_TRUE(built);
  Authority moved = std::move(*built);
  EXPECT_EQ(moved.resolved().allowed_commands.size(), 2u);
  Authority assigned;
  // The target starts empty, so the two commands found after the assignment can only have come
  // from the moved authority.
  EXPECT_TRUE(assigned.resolved().allowed_commands.empty());
  assigned = std::move(moved);
  EXPECT_EQ(assigned.resolved().allowed_commands.size(), 2u);
}

}  // namespace
}  // namespace fw::acl
