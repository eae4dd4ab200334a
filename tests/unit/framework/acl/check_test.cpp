/*
 * Drives access decisions for page commands, from a raw bridge call down to a single Authority
 * check. A call carries a key, an origin, a window and a command through handle_incoming_call, and
 * its answer is flattened to text and compared with the text built for that table cell. The later
 * tests go to Authority::check directly, with small grants resolved from capabilities or filled in
 * by hand, to isolate window and webview patterns, denials, application commands and moves. The
 * final test covers the invoke key, without which the bridge drops a call before any grant
 * matters.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/hosted_page_capability.h"
#include "framework/acl/authority.h"
#include "framework/acl/resolve.h"
#include "framework/bridge/incoming_call.h"
#include "framework/url/url.h"

namespace fw::acl {
namespace {

using bridge::BridgeAnswer;
using bridge::CarryOut;
using bridge::Drop;
using bridge::handle_incoming_call;
using bridge::IncomingCall;
using bridge::InvokeKey;
using bridge::NotFound;
using bridge::Refuse;

constexpr const char* kHostedUrl = "https://app.tavlin.invalid/";
constexpr const char* kRemote = "https://app.tavlin.invalid";

// A failed parse is recorded as a test failure without ending the test, so an empty Url is
// returned instead of dereferencing a missing result.
url::Url parsed(const char* text) {
  auto url = url::parse(text);
  EXPECT_TRUE(url) << text;
  return url ? *url : url::Url{};
}

// With the hosted page as content URL, pages of its origin count as local callers. A default
// LocalOrigins turns the same pages into remote ones.
LocalOrigins hosted_origins() {
  return LocalOrigins{.app_url = parsed(kHostedUrl), .app_schemes = {}};
}

// The error message is streamed only when the expectation fails, so error() is not read while a
// value is present. After a failure the default Authority grants nothing, and rows that expect a
// command to be carried out fail too.
Authority hosted_authority() {
  auto authority = tavlin::build_hosted_page_authority(kRemote);
  EXPECT_TRUE(authority) << authority.error().message;
  return authority ? std::move(*authority) : Authority();
}

// Flattens the answer to one string, so that a single comparison covers the kind of answer, its
// message, and the command and arguments. CarryOut is taken last with std::get, which throws if a
// new alternative is added to the variant and not handled above it.
std::string describe(const BridgeAnswer& answer) {
  if (std::holds_alternative<Drop>(answer)) return "drop";
  if (const auto* refuse = std::get_if<Refuse>(&answer)) return "refuse: " + refuse->message;
  if (const auto* missing = std::get_if<NotFound>(&answer)) return "not found: " + missing->message;
  const auto& carry = std::get<CarryOut>(answer);
  return "carry out: " + carry.command + " " + carry.args;
}

TEST(AclCheck, LocalCallerIsTheContentOriginOrAnOwnScheme) {
  LocalOrigins origins = hosted_origins();
  // Only "myapp" is listed, which makes "otherapp" the foreign scheme in the table below, while
  // "fw-asset" is accepted without being listed.
  origins.app_schemes = {"myapp"};
  struct Case {
    const char* url;
    bool local;
  };
  // Locality is decided by scheme, host and port together. Port 443 is the default for https and
  // so names the same origin, and the host's letter case does not count. Port 8443, plain http,
  // the parent domain and a longer host that merely begins with the hosted name are all different
  // origins.
  for (const Case& c :
       {Case{"https://app.tavlin.invalid", true},
        Case{"https://app.tavlin.invalid:443/any/path?q#h", true},
        Case{"https://APP.tavlin.invalid/", true}, Case{"http://app.tavlin.invalid/", false},
        Case{"https://app.tavlin.invalid:8443/", false}, Case{"https://tavlin.invalid/", false},
        Case{"https://app.tavlin.invalid.evil.example/", false},
        Case{"fw-asset://localhost/index.html", true}, Case{"myapp://anything/", true},
        Case{"otherapp://anything/", false}}) {
    EXPECT_EQ(is_local_caller(parsed(c.url), origins), c.local) << c.url;
  }
  // Without a content URL (pages served from files) only the own schemes are local.
  EXPECT_FALSE(is_local_caller(parsed(kHostedUrl), LocalOrigins{}));
  EXPECT_TRUE(is_local_caller(parsed("fw-asset://localhost/"), LocalOrigins{}));
}

// The hosted page's callers against one command of every kind, through the bridge.
TEST(AclCheck, HostedPageCallTable) {
  const Authority authority = hosted_authority();
  // A fixed key of 64 letters lets the table build near misses from it: one with the last letter
  // changed and one cut to 32 letters.
  const InvokeKey key = InvokeKey::from_text(std::string(64, 'a'));

  enum class Expect { kCarryOut, kRefuse, kNotFound, kDrop };
  // One row of the table: what the caller sends, and the outcome for the two kinds of command
  // whose result varies by caller. Outcomes for the other commands follow from whether the row is
  // dropped.
  struct Caller {
    const char* name;
    std::string key;
    const char* origin;
    const char* window;
    LocalOrigins origins;
    Expect granted;      // the two drag-region commands
    Expect app_command;  // a name without "plugin:"
  };
  // Pages of the hosted origin are remote only when the content URL is not theirs; the remote
  // entry admits them whatever their path.
  const LocalOrigins no_content_url{};
  // The two expectations differ where the caller is local. An application command from a local
  // page is not checked against the grant and ends as not found, even in the window "settings",
  // where the drag commands are refused. A remote page is refused the same command. The window
  // "main-2" shows that the pattern "main" must match the whole label.
  const std::vector<Caller> callers = {
      {"local hosted page", key.text(), "https://app.tavlin.invalid", "main", hosted_origins(),
       Expect::kCarryOut, Expect::kNotFound},
      {"remote page of the hosted origin", key.text(),
       "https://app.tavlin.invalid/deep/page?x=1#frag", "main", no_content_url, Expect::kCarryOut,
       Expect::kRefuse},
      {"another host", key.text(), "https://evil.example", "main", hosted_origins(),
       Expect::kRefuse, Expect::kRefuse},
      {"plain http on the hosted host", key.text(), "http://app.tavlin.invalid", "main",
       hosted_origins(), Expect::kRefuse, Expect::kRefuse},
      {"other port on the hosted host", key.text(), "https://app.tavlin.invalid:8443", "main",
       hosted_origins(), Expect::kRefuse, Expect::kRefuse},
      {"opaque origin", key.text(), "null", "main", hosted_origins(), Expect::kRefuse,
       Expect::kRefuse},
      {"window other than main", key.text(), "https://app.tavlin.invalid", "settings",
       hosted_origins(), Expect::kRefuse, Expect::kNotFound},
      {"remote page in window other than main", key.text(), "https://app.tavlin.invalid/", "main-2",
       no_content_url, Expect::kRefuse, Expect::kRefuse},
      {"missing key", "", "https://app.tavlin.invalid", "main", hosted_origins(), Expect::kDrop,
       Expect::kDrop},
      {"wrong key", std::string(63, 'a') + "b", "https://app.tavlin.invalid", "main",
       hosted_origins(), Expect::kDrop, Expect::kDrop},
      {"key prefix", std::string(32, 'a'), "https://app.tavlin.invalid", "main", hosted_origins(),
       Expect::kDrop, Expect::kDrop},
  };
  const std::vector<std::string> granted = {"plugin:window|start_dragging",
                                            "plugin:window|internal_toggle_maximize"};
  // Besides real commands outside the grant, the list holds near misses of a granted name: an
  // empty command, a trailing space, a capital letter in the module, and toggle_maximize without
  // its "internal_" prefix. An unknown module gets the same refusal text as a known one, so the
  // answer does not reveal which modules exist.
  const std::vector<std::string> refused = {
      "plugin:window|close",
      "plugin:window|set_title",
      "plugin:window|set_size",
      "plugin:window|is_maximized",
      "plugin:window|toggle_maximize",
      "plugin:window|start_resize_dragging",
      "plugin:app|version",
      "plugin:event|listen",
      "plugin:image|new",
      "plugin:menu|new",
      "plugin:path|resolve_directory",
      "plugin:resources|close",
      "plugin:tray|new",
      "plugin:webview|create_webview_window",
      "plugin:opener|open_url",
      "plugin:opener|reveal_item_in_dir",
      "plugin:window|",
      "plugin:window|start_dragging ",
      "plugin:Window|start_dragging",
      "plugin:nosuch|anything",
  };
  // The arguments are expected back character for character in the carried-out answer.
  const std::string args = R"({"label":"main"})";

  // Builds the text that describe would give for the same outcome, so the wording here and there
  // must change together. Only a carried-out call repeats the arguments.
  const auto expected = [&](Expect expect, const std::string& command) -> std::string {
    switch (expect) {
      case Expect::kCarryOut:
        return "carry out: " + command + " " + args;
      case Expect::kRefuse:
        return "refuse: Command " + command + " not allowed by ACL";
      case Expect::kNotFound:
        return "not found: Command " + command + " not found";
      case Expect::kDrop:
        break;
    }
    return "drop";
  };
  // The webview gets the window's label, so this table cannot tell a window match from a webview
  // match; a later test separates the two.
  const auto call = [&](const Caller& caller, const std::string& command) {
    return describe(handle_incoming_call(IncomingCall{.key = caller.key,
                                                      .origin = caller.origin,
                                                      .window = caller.window,
                                                      .webview = caller.window,
                                                      .command = command,
                                                      .args = args},
                                         key, caller.origins, authority));
  };

  for (const Caller& caller : callers) {
    SCOPED_TRACE(caller.name);
    // A bad key outranks the rest of the call, so a dropped row expects "drop" for each command,
    // whatever the grant says.
    const bool dropped = caller.granted == Expect::kDrop;
    for (const std::string& command : granted) {
      EXPECT_EQ(call(caller, command), expected(caller.granted, command));
    }
    for (const std::string& command : refused) {
      EXPECT_EQ(call(caller, command),
                expected(dropped ? Expect::kDrop : Expect::kRefuse, command));
    }
    // The last two names resemble plugin commands but lack the "plugin:" prefix, so they are
    // judged as application commands and cannot borrow the grant for start_dragging.
    for (const std::string command : {"greet", "plugin", "window|start_dragging"}) {
      EXPECT_EQ(call(caller, command), expected(caller.app_command, command));
    }
    // The bridge's own fetch needs the key and nothing else.
    EXPECT_EQ(
        call(caller, std::string(kBridgeFetchCommand)),
        expected(dropped ? Expect::kDrop : Expect::kCarryOut, std::string(kBridgeFetchCommand)));
  }
}

// Only the patterns and permissions vary. The capability holds for local callers alone, as it
// lists no remote URLs, and its empty platform list does not exclude the current platform.
Capability capability(std::vector<std::string> windows, std::vector<std::string> webviews,
                      std::vector<std::string> permissions) {
  return Capability{.identifier = "test",
                    .description = "",
                    .windows = std::move(windows),
                    .webviews = std::move(webviews),
                    .local = true,
                    .remote_urls = {},
                    .permissions = std::move(permissions),
                    .platforms = {}};
}

// The URL stays that of the hosted page even when local is false: the check takes the flag as
// given, so a remote caller can be imitated without another address.
Decision decide(const Authority& authority, std::string_view command, std::string_view window,
                std::string_view webview, bool local = true) {
  return authority
      .check(Call{.command = command,
                  .url = parsed(kHostedUrl),
                  .window = window,
                  .webview = webview,
                  .local = local})
      .decision;
}

// Either list can admit a call on its own. Webview "panel-1" is enough in window "main", and
// window "tool-box" is enough for webview "main". "panel-10" fails because "?" takes exactly one
// character, and "tool" fails because the pattern requires the hyphen.
TEST(AclCheck, WebViewPatternsAdmitBesideWindowPatterns) {
  auto authority = resolve(builtin_catalogue(),
                           {capability({"tool-*"}, {"panel-?"}, {"core:window:allow-close"})});
  ASSERT_TRUE(authority) << authority.error().message;
  EXPECT_EQ(decide(*authority, "plugin:window|close", "main", "panel-1"), Decision::kCarryOut);
  EXPECT_EQ(decide(*authority, "plugin:window|close", "tool-box", "main"), Decision::kCarryOut);
  EXPECT_EQ(decide(*authority, "plugin:window|close", "main", "panel-10"), Decision::kRefuse);
  EXPECT_EQ(decide(*authority, "plugin:window|close", "tool", "main"), Decision::kRefuse);
}

// The denial sits in a capability for window "other", yet emit is refused in "main" as well: a
// denied command is not limited to the windows of the capability that denies it. Listening is not
// denied and keeps working.
TEST(AclCheck, DenyOutweighsAllowFromAnyCapability) {
  auto authority =
      resolve(builtin_catalogue(), {capability({"main"}, {}, {"core:event:default"}),
                                    capability({"other"}, {}, {"core:event:deny-emit"})});
  ASSERT_TRUE(authority) << authority.error().message;
  EXPECT_EQ(decide(*authority, "plugin:event|listen", "main", "main"), Decision::kCarryOut);
  const Verdict verdict = authority->check(Call{.command = "plugin:event|emit",
                                                .url = parsed(kHostedUrl),
                                                .window = "main",
                                                .webview = "main",
                                                .local = true});
  EXPECT_EQ(verdict.decision, Decision::kRefuse);
  EXPECT_EQ(verdict.message, "Command plugin:event|emit not allowed by ACL");
  // The fetch command is plumbing; even a deny does not reach it.
  EXPECT_EQ(decide(*authority, kBridgeFetchCommand, "x", "x", false), Decision::kCarryOut);
}

TEST(AclCheck, AppCommandsAreCheckedOnlyWhenAskedOrRemote) {
  // The grant is filled in by hand, with "greet" allowed for local callers in window "main" and no
  // entry for "wave".
  Resolved resolved;
  resolved.allowed_commands["greet"].push_back(ResolvedCommand{
      .context = LocalContext{},
      .windows = {*Glob::compile("main")},
      .webviews = {},
      .scope_id = std::nullopt,
  });
  // The copy has to be taken before resolved is moved into the first authority below.
  Resolved checked = resolved;
  checked.check_app_commands = true;
  const Authority unchecked_authority(builtin_catalogue(), std::move(resolved));
  const Authority checked_authority(builtin_catalogue(), std::move(checked));

  // With the flag off, a local "wave" reaches the application without any entry, but a remote one
  // is still refused. With it on, local callers need an entry too: "greet" passes in "main", fails
  // in "settings", and "wave" fails everywhere it is tried.
  EXPECT_EQ(decide(unchecked_authority, "wave", "settings", "settings"), Decision::kHandToApp);
  EXPECT_EQ(decide(unchecked_authority, "wave", "main", "main", false), Decision::kRefuse);
  EXPECT_EQ(decide(checked_authority, "greet", "main", "main"), Decision::kHandToApp);
  EXPECT_EQ(decide(checked_authority, "greet", "settings", "settings"), Decision::kRefuse);
  EXPECT_EQ(decide(checked_authority, "wave", "main", "main"), Decision::kRefuse);
}

TEST(AclCheck, MovedFromAndDefaultAuthoritiesGrantNothing) {
  Authority authority = hosted_authority();
  EXPECT_EQ(decide(authority, "plugin:window|start_dragging", "main", "main"), Decision::kCarryOut);
  Authority taken = std::move(authority);
  EXPECT_EQ(decide(taken, "plugin:window|start_dragging", "main", "main"), Decision::kCarryOut);
  // The same call that succeeded before and after the move is refused by a default Authority, so
  // an authority that was never filled in stays closed.
  EXPECT_EQ(decide(Authority(), "plugin:window|start_dragging", "main", "main"), Decision::kRefuse);
}

// Generation can fail, so both results are asserted before use. The text is 64 lower-case
// hexadecimal digits, and two keys from the same run must differ.
TEST(AclInvokeKey, IsFreshHexForEachRun) {
  auto first = InvokeKey::generate();
  auto second = InvokeKey::generate();
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(first->text().size(), 64u);
  EXPECT_EQ(first->text().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(first->text(), second->text());
  EXPECT_TRUE(first->matches(first->text()));
  EXPECT_FALSE(first->matches(second->text()));
  EXPECT_FALSE(first->matches(""));
  // An empty key matches nothing, not even empty text. Otherwise a bridge holding an empty key
  // would accept callers that send none.
  EXPECT_FALSE(InvokeKey::from_text("").matches(""));
}

}  // namespace
}  // namespace fw::acl
