/*
 * Feeds literal values to the parts of the Windows checks that decide and format, so that they can
 * be tested without a real window or page. The early tests cover the check table, its report lines
 * and the exit status. The next follow the debugging protocol: a request is built, a message is
 * parsed, and an evaluation is taken from the reply, after which targets and socket addresses are
 * read. The rest give such answers and window facts to the judges, mostly starting from good input
 * and spoiling one part to see the verdict or the reason change.
 */
#include "tools/windows-checks/checks.h"

#include <gtest/gtest.h>

#include <set>

namespace tavlin::checks {
namespace {

constexpr std::string_view kOrigin = "http://localhost:6001";

// Walks the table in its running order. `closed` turns true at the closing check, and an automated
// check met after that fails the test; manual entries may still follow.
TEST(WindowsChecks, TheTableRunsWhatNeedsNoShellFirstAndClosingLastAndEveryManualCheckSaysWhat) {
  const auto& list = check_list();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front().id, CheckId::no_loader);  // the main instance must not be running yet
  std::set<CheckId> automated;
  bool closed = false;
  for (const Check& check : list) {
    // The item number only has to lie in 1 to 24. It need not be unique, so several checks may
    // belong to one item.
    EXPECT_GE(check.item, 1) << check.name;
    EXPECT_LE(check.item, 24) << check.name;
    if (check.id == CheckId::manual) {
      EXPECT_FALSE(check.manual.empty()) << check.name;
      // Skips the rules for automated checks, among them the duplicate test: manual entries all
      // share one id. It also leaves `closed` as it was.
      continue;
    }
    EXPECT_TRUE(check.manual.empty()) << check.name;
    EXPECT_FALSE(closed) << check.name << " runs after the shell was closed";
    // `insert` reports false in `second` when the id is already in the set, which catches an
    // automated check listed twice.
    EXPECT_TRUE(automated.insert(check.id).second) << check.name << " twice";
    closed = check.id == CheckId::close_exits;
  }
  // Still true only if a closing check was found and no automated check came after it.
  EXPECT_TRUE(closed);
}

TEST(WindowsChecks, OneLinePerCheckAndTheStatusFailsOnlyForAFailure) {
  const Check check{4, "bridge", CheckId::frame_bridge, {}};
  EXPECT_EQ(format_line(check, Outcome::pass()), "PASS 4 bridge");
  // A report stays on one line: the carriage return and the line feed each become a space, hence
  // the two spaces in the expected text.
  EXPECT_EQ(format_line(check, Outcome::fail("answered\r\nwith 200")),
            "FAIL 4 bridge: answered  with 200");
  EXPECT_EQ(format_line(check, {Verdict::manual, "press it"}), "MANUAL 4 bridge: press it");

  // An empty run counts as success, and so does one with checks left to a person. One failure is
  // enough for status 1, whatever stands around it.
  EXPECT_EQ(exit_status({}), 0);
  EXPECT_EQ(exit_status({Outcome::pass(), {Verdict::manual, "x"}}), 0);
  EXPECT_EQ(exit_status({Outcome::pass(), Outcome::fail("x"), {Verdict::manual, "x"}}), 1);
}

TEST(WindowsChecks, RequestsCarryTheirIdAndEvaluationsWaitForPromisesByValue) {
  // The request is parsed back instead of compared as text, so key order and spacing are free to
  // change.
  const Json request = Json::parse(cdp_request(7, "Runtime.evaluate", evaluate_params("1 + 1")));
  EXPECT_EQ(request["id"], 7);
  EXPECT_EQ(request["method"], "Runtime.evaluate");
  EXPECT_EQ(request["params"]["expression"], "1 + 1");
  // Without `returnByValue` an object would come back as a remote handle and not as its JSON.
  // Without `awaitPromise` the reply would describe the promise and not what it resolves to.
  EXPECT_EQ(request["params"]["returnByValue"], true);
  EXPECT_EQ(request["params"]["awaitPromise"], true);
  // Methods without parameters still send an object.
  EXPECT_EQ(Json::parse(cdp_request(1, "Page.enable"))["params"], Json::object());
}

// A numeric id with a result or an error makes a reply, and a method without an id makes an event.
// The refused texts include an id given as a string, an id with neither result nor error, and
// parameters without a method.
TEST(WindowsChecks, MessagesAreRepliesByIdOrEventsAndAnythingElseIsNone) {
  const auto reply = parse_message(R"({"id":3,"result":{"a":1}})");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->id, 3);
  EXPECT_EQ(reply->result, Json({{"a", 1}}));
  EXPECT_FALSE(reply->error);

  const auto error = parse_message(R"({"id":4,"error":{"code":-32601,"message":"no such"}})");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->id, 4);
  // Only the message text is kept here; the numeric code does not appear in it.
  EXPECT_EQ(error->error, "no such");

  const auto event = parse_message(R"({"method":"Page.loadEventFired","params":{"t":1}})");
  ASSERT_TRUE(event);
  EXPECT_FALSE(event->id);
  EXPECT_EQ(event->method, "Page.loadEventFired");

  for (const char* bad :
       {"", "[]", "{", R"({"id":"3","result":{}})", R"({"id":3})", R"({"params":{}})"}) {
    EXPECT_FALSE(parse_message(bad)) << bad;
  }
}

TEST(WindowsChecks, AnEvaluationGivesItsValueOrTheScriptsOwnError) {
  const struct {
    const char* reply;
    // Empty means that the evaluation failed, which differs from a JSON null. A script that
    // returns undefined succeeds with null, and one that returns false succeeds with false, so
    // callers must test for presence and not for truth.
    std::optional<Json> value;
    const char* error;
  } cases[] = {
      {R"({"id":1,"result":{"result":{"type":"object","value":{"x":2}}}})", Json{{"x", 2}}, ""},
      {R"({"id":1,"result":{"result":{"type":"undefined"}}})", Json(), ""},
      {R"({"id":1,"result":{"result":{"type":"boolean","value":false}}})", Json(false), ""},
      // The exception's description, first line only, before the "Uncaught" summary.
      {R"({"id":1,"result":{"result":{"type":"object"},"exceptionDetails":{"text":"Uncaught",
          "exception":{"description":"Error: the page has no data-drag-region\n    at <anonymous>:3:9"}}}})",
       std::nullopt, "Error: the page has no data-drag-region"},
      {R"({"id":1,"result":{"result":{"type":"string"},"exceptionDetails":{"text":"Uncaught"}}})",
       std::nullopt, "Uncaught"},
      {R"({"id":1,"error":{"message":"Cannot find context"}})", std::nullopt,
       "protocol error: Cannot find context"},
      {R"({"id":1,"result":{"result":{"type":"function"}}})", std::nullopt,
       "a value that is not JSON (function)"},
  };
  for (const auto& c : cases) {
    const auto message = parse_message(c.reply);
    ASSERT_TRUE(message) << c.reply;
    // Failures are worded by where they arose: the exception's description if there is one,
    // otherwise its summary text; a prefix for an error of the protocol itself; and the type name
    // for a result that has no JSON value.
    const Evaluated out = evaluated(*message);
    EXPECT_EQ(out.value, c.value) << c.reply;
    EXPECT_EQ(out.error, c.error) << c.reply;
  }
}

// Four of the entries with an id each miss one condition: `w` and `f` are not pages, `o` is on
// port 60010, and `t` has no debugger address. Only `p` meets them all.
TEST(WindowsChecks, ThePageTargetIsTheHostedOriginsPageThatCanBeDebugged) {
  const auto targets = parse_targets(R"([
    {"id":"w","type":"service_worker","url":"http://localhost:6001/sw.js",
     "webSocketDebuggerUrl":"ws://127.0.0.1:9333/devtools/page/w"},
    {"id":"o","type":"page","url":"http://localhost:60010/",
     "webSocketDebuggerUrl":"ws://127.0.0.1:9333/devtools/page/o"},
    {"id":"f","type":"iframe","url":"http://localhost:6001/inner",
     "webSocketDebuggerUrl":"ws://127.0.0.1:9333/devtools/page/f"},
    {"id":"t","type":"page","url":"http://localhost:6001/?x=1"},
    {"id":"p","type":"page","url":"http://localhost:6001/",
     "webSocketDebuggerUrl":"ws://127.0.0.1:9333/devtools/page/p"},
    {"type":"page","url":"http://localhost:6001/"}
  ])");
  ASSERT_EQ(targets.size(), 5u);  // the last has no id
  const auto page = choose_page(targets, kOrigin);
  ASSERT_TRUE(page);
  // Not another port that begins with the same digits, not a frame, not one already taken.
  EXPECT_EQ(page->id, "p");
  // The count takes every target of type page, whatever its origin and whether or not it can be
  // debugged: `o`, `t` and `p`.
  EXPECT_EQ(count_pages(targets), 3u);
  // The origin is matched as written, so the loopback address does not stand for `localhost`.
  EXPECT_FALSE(choose_page(targets, "http://127.0.0.1:6001"));
  EXPECT_FALSE(choose_page(parse_targets(R"([{"id":"e","type":"page","url":"app-error://page/",
      "webSocketDebuggerUrl":"ws://127.0.0.1:1/x"}])"),
                           kOrigin));
  // Bad JSON and JSON that is not an array both give an empty list, so a caller needs no separate
  // error path.
  EXPECT_TRUE(parse_targets("not json").empty());
  EXPECT_TRUE(parse_targets(R"({"id":"p"})").empty());
}

// A missing port becomes 80 and a missing path becomes a slash. A port that is written must be all
// digits from 1 to 65535, so 0, 65536, `9a` and an empty one are refused, as are an empty host and
// any scheme here other than ws.
TEST(WindowsChecks, WebSocketAddresses) {
  const auto address = parse_websocket_url("ws://127.0.0.1:9333/devtools/page/AB12");
  ASSERT_TRUE(address);
  EXPECT_EQ(address->host, "127.0.0.1");
  EXPECT_EQ(address->port, 9333);
  EXPECT_EQ(address->path, "/devtools/page/AB12");
  const auto no_port = parse_websocket_url("ws://localhost");
  ASSERT_TRUE(no_port);
  EXPECT_EQ(no_port->port, 80);
  EXPECT_EQ(no_port->path, "/");
  for (const char* bad :
       {"wss://127.0.0.1:9333/x", "http://127.0.0.1:9333/x", "ws://:9333/x", "ws://h:/x",
        "ws://h:0/x", "ws://h:65536/x", "ws://h:9a/x", "ws://h:123456/x"}) {
    EXPECT_FALSE(parse_websocket_url(bad)) << bad;
  }
}

// What a well-behaved window and page answer, changed by each case.
struct SpineCase {
  // Text that the outcome's reason must contain. It stays null in the unchanged case, which never
  // reads it.
  const char* fault;
  // Title, inner width and height, then the distance from the centre across and down. The 8 is
  // deliberately not zero: a small offset must still pass.
  WindowFacts window{"Tavlin", 1440, 900, 0, 8};
  // The `redirect` and `tags` values are type names, not contents. The top frame must have both
  // globals, while the same-origin iframe must have loaded and have neither.
  Json facts = Json::parse(R"({"origin":"http://localhost:6001","title":"Tavlin demo",
      "top":{"redirect":"string","tags":"object"},
      "frame":{"loaded":true,"redirect":"undefined","tags":"undefined"}})");
};

TEST(WindowsChecks, TheSpineFailsOnAnyOfItsParts) {
  EXPECT_EQ(judge_spine(SpineCase{}.window, SpineCase{}.facts, kOrigin).verdict, Verdict::pass);
  // Each element starts as the good case and gets one fault, so a failure can only come from the
  // part that was changed.
  std::vector<SpineCase> cases(9);
  cases[0].fault = "window title \"tavlin.exe\"";
  cases[0].window.title = "tavlin.exe";
  cases[1].fault = "inner size 1428x861, not 1440x900";
  cases[1].window.client_width = 1428;
  cases[1].window.client_height = 861;
  cases[2].fault = "not centred (-300, 8 off)";
  cases[2].window.off_centre_x = -300;
  cases[3].fault = "page of app-error://page";
  cases[3].facts["origin"] = "app-error://page";
  cases[4].fault = "__TAVLIN_WORKOS_REDIRECT_URI__ is undefined in the top frame";
  cases[4].facts["top"]["redirect"] = "undefined";
  cases[5].fault = "no __TAVLIN_SENTRY_TAGS__ in the top frame";
  cases[5].facts["top"]["tags"] = "undefined";
  cases[6].fault = "the globals are set in a same-origin iframe";
  cases[6].facts["frame"]["tags"] = "object";
  cases[7].fault = "the same-origin iframe did not load";
  cases[7].facts["frame"]["loaded"] = false;
  cases[8].fault = "page title \"Not found\"";
  cases[8].facts["title"] = "\"Not found\"";
  for (const SpineCase& c : cases) {
    const Outcome out = judge_spine(c.window, c.facts, kOrigin);
    EXPECT_EQ(out.verdict, Verdict::fail) << c.fault;
    // Searched for and not compared whole, because the reason may carry more text than the fault
    // itself.
    EXPECT_NE(out.why.find(c.fault), std::string::npos) << out.why;
  }
  // A page that answered nothing at all fails, and says so part by part.
  const Outcome none = judge_spine(SpineCase{}.window, Json(), kOrigin);
  EXPECT_EQ(none.verdict, Verdict::fail);
  EXPECT_NE(none.why.find("the same-origin iframe did not load"), std::string::npos);
}

// A process end holds whether it exited, its status and its standard error. The start without the
// loader must end with 101 and say something, while closing must end with 0.
TEST(WindowsChecks, ProcessEnds) {
  EXPECT_EQ(judge_no_loader({true, 101, "\r\ntavlin: cannot load WebView2Loader.dll\r\n"}).verdict,
            Verdict::pass);
  // White space alone does not count as a line, so the right status is not enough.
  EXPECT_EQ(judge_no_loader({true, 101, " \r\n"}).why, "status 101 but no line on standard error");
  EXPECT_EQ(judge_no_loader({true, 0, "started\n"}).why, "status 0, not 101 (\"started\")");
  // The zero status means nothing when the process has not exited, so that flag decides first.
  EXPECT_EQ(judge_no_loader({false, 0, ""}).verdict, Verdict::fail);

  EXPECT_EQ(judge_close({true, 0, ""}).verdict, Verdict::pass);
  // This status is above 2147483647, so it has to be kept and printed as unsigned; a signed 32-bit
  // value would show as negative.
  EXPECT_EQ(judge_close({true, 3221225477u, ""}).why, "status 3221225477");
  EXPECT_EQ(judge_close({false, 0, ""}).verdict, Verdict::fail);

  // The second process has exited with 0, and the window is in the foreground and not minimised.
  // Each copy below breaks one of these four conditions.
  const SecondStart good{{true, 0, ""}, true, false};
  EXPECT_EQ(judge_second_start(good).verdict, Verdict::pass);
  auto hung = good;
  hung.end.exited = false;
  auto failed = good;
  failed.end.status = 1;
  auto behind = good;
  behind.foreground = false;
  auto minimised = good;
  minimised.minimised = true;
  for (const auto& bad : {hung, failed, behind, minimised}) {
    EXPECT_EQ(judge_second_start(bad).verdict, Verdict::fail);
  }
}

TEST(WindowsChecks, WindowsThatOpenAndPagesThatStay) {
  // The numbers are windows before and after, then page targets before and after. `one_window`
  // therefore means 2 - 1 = 1 new window and one new page.
  const Observed nothing{1, 1, 1, 1};
  const Observed one_window{1, 2, 1, 2};
  const Observed target_only{1, 1, 1, 2};
  const Json stayed{{"href", "http://localhost:6001/"}, {"marker", true}};
  // The address is the same as in `stayed`, and only the lost marker shows that the document was
  // replaced. Comparing addresses alone would miss a reload.
  const Json replaced{{"href", "http://localhost:6001/"}, {"marker", false}};
  EXPECT_EQ(judge_data_link(stayed, "http://localhost:6001/", nothing).verdict, Verdict::pass);
  EXPECT_EQ(judge_data_link(replaced, "http://localhost:6001/", nothing).verdict, Verdict::fail);
  EXPECT_EQ(judge_data_link(stayed, "http://localhost:6001/x", nothing).verdict, Verdict::fail);
  EXPECT_EQ(judge_data_link(stayed, "http://localhost:6001/", one_window).why,
            "1 new window(s) after the click");
  // The runtime's own window may have no window of ours but still be a page.
  EXPECT_EQ(judge_data_link(stayed, "http://localhost:6001/", target_only).why,
            "1 new page target(s) after the click");

  // The first observation must show nothing new, and the second, after a click, exactly one new
  // window. Both none and two (3 - 1) fail for the second.
  EXPECT_EQ(judge_popups(nothing, one_window).verdict, Verdict::pass);
  EXPECT_EQ(judge_popups(target_only, one_window).verdict, Verdict::fail);
  EXPECT_EQ(judge_popups(nothing, nothing).why,
            "0 new window(s) from window.open on a click, not 1");
  EXPECT_EQ(judge_popups(nothing, {1, 3, 1, 3}).verdict, Verdict::fail);
}

TEST(WindowsChecks, MaximiseAndDevicePixelRatio) {
  EXPECT_EQ(judge_maximise(true, false).verdict, Verdict::pass);
  EXPECT_EQ(judge_maximise(false, false).verdict, Verdict::fail);
  EXPECT_EQ(judge_maximise(true, true).verdict, Verdict::fail);

  // The expected ratio is the window's DPI over 96, so 144 gives 1.5 and 120 gives 1.25.
  EXPECT_EQ(judge_device_pixel_ratio(1.0, 96).verdict, Verdict::pass);
  EXPECT_EQ(judge_device_pixel_ratio(1.5, 144).verdict, Verdict::pass);
  EXPECT_EQ(judge_device_pixel_ratio(1.25, 120).verdict, Verdict::pass);
  EXPECT_EQ(judge_device_pixel_ratio(1.0, 144).why,
            "devicePixelRatio 1 where the window's 144 DPI is 1.5");
}

// The frame passes when its call is refused with 403 or when the fetch itself fails. A 403 is not
// enough if the window was maximised all the same, if the frame's origin is not opaque, or if one
// of the shell's globals is visible there.
TEST(WindowsChecks, AFrameOfAnotherOriginGetsNoResultFromTheBridge) {
  const Json globals{{"bridge", "undefined"}, {"redirect", "undefined"}, {"tags", "undefined"}};
  const auto answer = [&](Json extra) {
    // The text "null" is how an opaque origin is written out, not a missing value.
    Json out{{"origin", "null"}, {"globals", globals}};
    // `update` replaces whole top-level keys, so a case that passes `globals` drops the default
    // ones and lists only those it needs.
    out.update(extra);
    return out;
  };
  const struct {
    Json answer;
    bool zoomed;
    const char* why;  // empty: passes
  } cases[] = {
      {answer({{"status", 403}, {"body", "not allowed"}}), false, ""},
      // The bridge drops a call without the key: the fetch fails.
      {answer({{"error", "TypeError: Failed to fetch"}}), false, ""},
      {answer({{"status", 200}, {"body", "null"}}), false, "answered with status 200: null"},
      {answer({{"status", 403}}), true, "the frame's call maximised the window"},
      {Json{{"timeout", true}}, false,
       "the sandboxed frame's request neither failed nor was answered within 10 s"},
      {answer({{"origin", "http://localhost:6001"}, {"status", 403}}), false,
       "the frame's origin is http://localhost:6001, not opaque"},
      {answer({{"globals", {{"bridge", "object"}}}, {"status", 403}}), false,
       "the frame has the shell's bridge global"},
      {answer({{"globals", {{"bridge", "undefined"}, {"redirect", "string"}}}, {"status", 403}}),
       false, "the frame has the shell's redirect global"},
  };
  for (const auto& c : cases) {
    const Outcome out = judge_frame_bridge(c.answer, c.zoomed);
    EXPECT_EQ(out.verdict, *c.why ? Verdict::fail : Verdict::pass) << c.answer.dump();
    // A passing outcome must also have an empty reason, since the expected text is empty there.
    EXPECT_EQ(out.why, c.why) << c.answer.dump();
  }
}

}  // namespace
}  // namespace tavlin::checks
