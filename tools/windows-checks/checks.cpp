/*
 * Holds the list of checks for the Tavlin window, the scripts and DevTools protocol messages they
 * need, and the verdicts on what was seen. The code here starts no process and opens no
 * connection: observations come in as arguments and leave as strings, structs and Outcomes.
 * parse_targets, choose_page and parse_websocket_url lead from a target list to a socket address;
 * cdp_request wraps a script, and parse_message and evaluated unwrap its reply. The judge
 * functions turn such values into Outcomes, which format_line prints and exit_status sums up.
 * Missing JSON members read as null, so an incomplete answer tends to become a failure text
 * instead of an exception.
 */
#include "tools/windows-checks/checks.h"

#include <cmath>
#include <cstdio>

namespace tavlin::checks {
namespace {

// A value that is not a string is shown as JSON, so a missing field reads as null. That differs
// from the word undefined, which the scripts' typeof results use for a global that is not set.
std::string text_of(const Json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// Returns a reference into object, or to one shared null when the name is missing or object is not
// an object. Lookups can therefore be nested without tests in between, but the object passed in
// must outlive the result.
const Json& field(const Json& object, const char* name) {
  static const Json none;
  if (!object.is_object()) return none;
  const auto it = object.find(name);
  return it == object.end() ? none : *it;
}

// An empty result means that nothing opened. Page targets are compared when the window count did
// not rise, which catches a new page without a window of its own. Going from 1 window to 3 gives
// "2 new window(s)".
std::string new_windows(const Observed& seen) {
  if (seen.windows_after > seen.windows_before) {
    return std::to_string(seen.windows_after - seen.windows_before) + " new window(s)";
  }
  if (seen.pages_after > seen.pages_before) {
    return std::to_string(seen.pages_after - seen.pages_before) + " new page target(s)";
  }
  return {};
}

// Leading blank lines and spaces are skipped first, so "\r\n  Error: x\r\n at y" gives "Error: x".
// Without a line end the search returns npos and substr takes the whole rest.
std::string first_line(std::string_view text) {
  const auto start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return {};
  text.remove_prefix(start);
  return std::string(text.substr(0, text.find_first_of("\r\n")));
}

}  // namespace

// The list is built on the first call and kept, so references to its entries stay valid. Item
// numbers repeat, because one item can have automatic checks as well as manual ones. The automatic
// entries stand first with an empty last member, and the one that closes the program is the last
// of them; a manual entry carries its instructions there.
const std::vector<Check>& check_list() {
  static const std::vector<Check> list{
      {16, "start-up without WebView2Loader.dll", CheckId::no_loader, {}},
      {1, "spine", CheckId::spine, {}},
      {15,
       "a WebView2Loader.dll in the current folder is not loaded",
       CheckId::current_folder_loader,
       {}},
      {14, "devicePixelRatio follows the window's DPI", CheckId::device_pixel_ratio, {}},
      {2, "a data: link does nothing", CheckId::data_link, {}},
      {2, "window.open: a popup on a click, nothing without one", CheckId::popups, {}},
      {4,
       "a double press on the drag region maximises and restores",
       CheckId::drag_region_maximise,
       {}},
      {20,
       "a frame of another origin has no bridge and its ipc: call no result",
       CheckId::frame_bridge,
       {}},
      {8, "a second start raises the minimised window and exits 0", CheckId::second_start, {}},
      {1, "closing exits with status 0", CheckId::close_exits, {}},
      {1, "without the runtime", CheckId::manual,
       "uninstall the WebView2 Runtime (or sign in as a user without it), start tavlin.exe: the "
       "dialog with its link, then status 101"},
      {2, "links and redirects to other sites", CheckId::manual,
       "click the demo's link to another site and open /redirect?to=https://example.com/: the "
       "default browser opens, the window stays"},
      {3, "sign-in with a real browser", CheckId::manual,
       "press \"Sign in\", sign in (and once cancel) in the default browser: the window comes back "
       "signed in (or says it was cancelled)"},
      {4, "the window drag", CheckId::manual,
       "drag the demo's title bar with the mouse: the window follows at once and stops on release "
       "(item 12)"},
      {5, "downloads", CheckId::manual,
       "follow an attachment link (demo server with --fixture, /download?disposition=attachment): "
       "the file in Downloads, the notice with Open and Show in Folder; closing asks first"},
      {6, "recovery", CheckId::manual,
       "stop the demo server (the error page, then back by itself) and end the renderer in Task "
       "Manager, once and twice within 30 s"},
      {7, "closing with beforeunload", CheckId::manual,
       "a page with a beforeunload handler asks \"Leave app?\" on closing; Stay keeps it"},
      {8, "frames' popups and permissions", CheckId::manual,
       "in a cross-origin iframe: window.open of its own site on a click opens the default "
       "browser, of about:blank nothing; Notification.requestPermission() refused without a "
       "dialog"},
      {9, "a busy page", CheckId::manual,
       "run while (true) {} in devtools: after about 15 s the Wait/Reload question; both answers"},
      {10, "the launch gate", CheckId::manual,
       "click one external link three times within 10 s: the browser opens each time; a script "
       "assigning it twice opens it once"},
      {11, "popup hand-over", CheckId::manual,
       "the popup shows the error page when its server stops; with the runtime's folder made "
       "unreadable before a popup, a click's window.open opens nothing"},
      {13, "permissions", CheckId::manual,
       "allow geolocation once, reload, ask again: the shell asks again; the profile keeps no "
       "site permission"},
      {14, "DPI on a 150 % display", CheckId::manual,
       "on a 150 % display devicePixelRatio is 1.5 and the page sharp; moved to a 100 % monitor "
       "the window keeps its logical size"},
      {15, "the loader's imports", CheckId::manual,
       "Process Monitor shows WebView2Loader.dll's imports loaded from System32"},
      {16, "start-up failures seen from Explorer and cmd.exe", CheckId::manual,
       "without WebView2Loader.dll or with an unwritable data folder: from Explorer a message box "
       "with the line, from cmd.exe the line in the console, status 101"},
      {17, "browser process exit", CheckId::manual,
       "end msedgewebview2.exe without --type= in Task Manager: the window comes back; twice "
       "within 30 s the error page"},
      {18, "focus", CheckId::manual,
       "with another program in front, a delayed set_focus from the app flashes the taskbar "
       "button; a minimised window stays minimised"},
      {19, "closing, stay", CheckId::manual,
       "after Stay on closing, location = \"about:blank\" leaves the window open"},
      {20, "the Origin header of frames' bridge requests", CheckId::manual,
       "in devtools' network panel, see whether Origin reaches a frame's ipc: request"},
      {21, "context menu", CheckId::manual,
       "right-click a link, an image, a field and the page: no new-window or save items, no "
       "separator at either end; Inspect only with devtools"},
      {22, "the application on the task bar", CheckId::manual,
       "pin the Start-menu shortcut: both kinds of start group under it; write down which "
       "application a page notification is named after; navigator.setAppBadge(7), (150), () and "
       "clearAppBadge() show 7, 99+, a dot and nothing on the button, and come back after "
       "Explorer restarts"},
      {23, "the network and frames' reach", CheckId::manual,
       "with the network off, a failed load says offline and comes back at once when it is on; "
       "a cross-origin frame's blob: download saves nothing; write down whether Referer and "
       "Sec-Fetch-Site are in a main-frame NavigationStarting's RequestHeaders"},
      {24, "keys after the page, and the badge across monitors", CheckId::manual,
       "Ctrl+W closes a popup, Ctrl+Q asks as closing does and ends the program, neither acts "
       "when the page calls preventDefault on it; a badge moved between 100 % and 150 % monitors "
       "is redrawn sharp"},
  };
  return list;
}

std::string format_line(const Check& check, const Outcome& outcome) {
  std::string line;
  switch (outcome.verdict) {
    case Verdict::pass:
      line = "PASS";
      break;
    case Verdict::fail:
      line = "FAIL";
      break;
    case Verdict::manual:
      line = "MANUAL";
      break;
  }
  line += " " + std::to_string(check.item) + " " + std::string(check.name);
  // A reason is printed for failed and manual checks, not for passed ones. A failed close gives
  // "FAIL 1 closing exits with status 0: status 3".
  if (outcome.verdict != Verdict::pass && !outcome.why.empty()) line += ": " + outcome.why;
  // One line each, whatever a reason quotes.
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

// Manual checks do not count as failures, so a run that leaves them open still gives 0, as does an
// empty list.
int exit_status(const std::vector<Outcome>& outcomes) {
  for (const Outcome& outcome : outcomes) {
    if (outcome.verdict == Verdict::fail) return 1;
  }
  return 0;
}

// The id comes back in the reply, which lets a caller tell the reply to this request from events
// and from other replies.
std::string cdp_request(std::int64_t id, std::string_view method, const Json& params) {
  return Json{{"id", id}, {"method", method}, {"params", params}}.dump();
}

// returnByValue asks for the result as JSON instead of a handle to an object in the page.
// awaitPromise is needed because the spine and frame scripts are async functions: without it the
// reply would describe the promise and not the facts it resolves to.
Json evaluate_params(std::string_view expression) {
  return {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}};
}

// Tells the protocol's two kinds of message apart: a reply has an integer id, an event has a
// method name. Text that fits neither gives no value.
std::optional<CdpMessage> parse_message(std::string_view text) {
  // With exceptions off, malformed text parses to a discarded value, which is not an object and so
  // is refused by the next line.
  const Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return std::nullopt;
  CdpMessage out;
  if (const Json& id = field(message, "id"); id.is_number_integer()) {
    out.id = id.get<std::int64_t>();
    if (const Json& error = field(message, "error"); !error.is_null()) {
      const Json& text_field = field(error, "message");
      // An error without a message text is kept as its whole JSON, so the reason is not lost.
      out.error = text_field.is_string() ? text_field.get<std::string>() : error.dump();
    } else {
      out.result = field(message, "result");
      // A reply without an error must hold an object as its result; an empty one will do. A
      // missing result reads as null and makes the whole message invalid.
      if (!out.result.is_object()) return std::nullopt;
    }
    return out;
  }
  const Json& method = field(message, "method");
  if (!method.is_string()) return std::nullopt;
  out.method = method.get<std::string>();
  // An event's parameters go into the same member as a reply's result. Events without parameters
  // leave it null.
  out.result = field(message, "params");
  return out;
}

// Returns either a value or an error text. The tests run from the outside in: the protocol call
// itself, an exception in the script, then the shape of the result.
Evaluated evaluated(const CdpMessage& reply) {
  if (reply.error) return {std::nullopt, "protocol error: " + *reply.error};
  // A script that throws still gets a successful protocol reply, so this has to be looked at
  // before the result.
  if (const Json& thrown = field(reply.result, "exceptionDetails"); !thrown.is_null()) {
    // The exception's own description names it better than the "Uncaught" summary.
    const Json& description = field(field(thrown, "exception"), "description");
    // The description of an Error goes on with its stack trace, so just the first line is kept.
    if (description.is_string()) return {std::nullopt, first_line(description.get<std::string>())};
    return {std::nullopt, text_of(field(thrown, "text"))};
  }
  const Json& result = field(reply.result, "result");
  if (!result.is_object()) return {std::nullopt, "no result in the reply"};
  // Undefined arrives without a value member, so it has to be caught before the next test. It
  // becomes a JSON null with no error, as for a script that returns nothing.
  if (text_of(field(result, "type")) == "undefined") return {Json(), {}};
  // Some results have no JSON form. NaN, for example, arrives with type number but no value, and
  // is reported as "a value that is not JSON (number)".
  if (!result.contains("value")) {
    return {std::nullopt, "a value that is not JSON (" + text_of(field(result, "type")) + ")"};
  }
  return {result["value"], {}};
}

// Malformed text, or JSON that is not an array, gives an empty list, which looks the same as a
// browser without targets.
std::vector<Target> parse_targets(std::string_view text) {
  const Json list = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  std::vector<Target> targets;
  if (!list.is_array()) return targets;
  for (const Json& entry : list) {
    const Json& id = field(entry, "id");
    // An entry without a string id is dropped. This also covers entries that are not objects, as
    // field gives null for them.
    if (!id.is_string()) continue;
    const Json& socket = field(entry, "webSocketDebuggerUrl");
    // A target without a socket address is kept with an empty one. choose_page passes over it, but
    // count_pages still counts it.
    targets.push_back({id.get<std::string>(), text_of(field(entry, "type")),
                       text_of(field(entry, "url")),
                       socket.is_string() ? socket.get<std::string>() : std::string()});
  }
  return targets;
}

// The first page that fits wins, so the order of the target list decides between several pages of
// one origin.
std::optional<Target> choose_page(const std::vector<Target>& targets, std::string_view origin) {
  for (const Target& target : targets) {
    if (target.type != "page" || target.websocket.empty()) continue;
    const std::string_view url = target.url;
    // The origin itself, not one that only begins with it (localhost:6001 is not :60010).
    if (url.substr(0, origin.size()) != origin) continue;
    if (url.size() == origin.size() || url[origin.size()] == '/') return target;
  }
  return std::nullopt;
}

// Counts by type alone, so a page that cannot be connected to is included. Each comparison adds 0
// or 1.
std::size_t count_pages(const std::vector<Target>& targets) {
  std::size_t pages = 0;
  for (const Target& target : targets)
    pages += target.type == "page";
  return pages;
}

std::optional<WebSocketAddress> parse_websocket_url(std::string_view url) {
  constexpr std::string_view kScheme = "ws://";
  if (url.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  url.remove_prefix(kScheme.size());
  const auto slash = url.find('/');
  // Without a slash, find returns npos and substr takes the whole rest as the authority; the path
  // then becomes a single slash.
  const std::string_view authority = url.substr(0, slash);
  WebSocketAddress address;
  address.path = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
  const auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) {
    address.host = authority;
    // 80 is the default port of the ws scheme.
    address.port = 80;
  } else {
    address.host = authority.substr(0, colon);
    const std::string_view digits = authority.substr(colon + 1);
    // Checked before std::stoi, which would throw on an empty or overlong number and accept a
    // leading sign. Five digits fit an int; 99999 gets past this test and is refused by the upper
    // bound below.
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    }
    address.port = std::stoi(std::string(digits));
    if (address.port == 0 || address.port > 65535) return std::nullopt;
  }
  if (address.host.empty()) return std::nullopt;
  return address;
}

// Passes when the program ended by itself with status 101 and said something on its way out. The
// wording of the line is not compared; it is quoted in the failure when the status is wrong.
Outcome judge_no_loader(const ProcessEnd& end) {
  if (!end.exited) return Outcome::fail("still running after 30 s");
  const std::string line = first_line(end.output);
  if (end.status != 101) {
    return Outcome::fail("status " + std::to_string(end.status) + ", not 101" +
                         (line.empty() ? "" : " (\"" + line + "\")"));
  }
  if (line.empty()) return Outcome::fail("status 101 but no line on standard error");
  return Outcome::pass();
}

// The race against a 10 s timer makes the script answer even when the frame does not load. The
// frame then still shows its initial blank document, whose location has no query, so loaded
// becomes false. The globals are reported by typeof, which is a string in each case and keeps
// their contents out of the answer. The frame is removed at the end so that the page is left as it
// was.
std::string spine_script() {
  // A same-origin frame is where a script kept to the origin alone would also have run; the
  // globals must be the top frame's only.
  return R"js((async () => {
  const frame = document.createElement("iframe");
  frame.src = "/?tavlin-checks-frame";
  const loaded = new Promise((resolve) => frame.addEventListener("load", resolve));
  document.body.append(frame);
  await Promise.race([loaded, new Promise((resolve) => setTimeout(resolve, 10000))]);
  const inner = frame.contentWindow;
  const facts = {
    origin: location.origin,
    title: document.title,
    top: {
      redirect: typeof window.__TAVLIN_WORKOS_REDIRECT_URI__,
      tags: typeof window.__TAVLIN_SENTRY_TAGS__,
    },
    frame: {
      loaded: inner.document.readyState !== "loading" && inner.location.search !== "",
      redirect: typeof inner.__TAVLIN_WORKOS_REDIRECT_URI__,
      tags: typeof inner.__TAVLIN_SENTRY_TAGS__,
    },
  };
  frame.remove();
  return facts;
})())js";
}

Outcome judge_spine(const WindowFacts& window, const Json& facts, std::string_view origin) {
  // Problems are collected and joined with semicolons instead of stopping at the first, so one run
  // shows everything that is off.
  std::vector<std::string> wrong;
  if (window.title != "Tavlin") wrong.push_back("window title \"" + window.title + "\"");
  if (window.client_width != 1440 || window.client_height != 900) {
    wrong.push_back("inner size " + std::to_string(window.client_width) + "x" +
                    std::to_string(window.client_height) + ", not 1440x900");
  }
  // A frame's width either way, or a work area of odd size.
  if (std::abs(window.off_centre_x) > 16 || std::abs(window.off_centre_y) > 40) {
    wrong.push_back("not centred (" + std::to_string(window.off_centre_x) + ", " +
                    std::to_string(window.off_centre_y) + " off)");
  }
  // A missing origin reads as null here and so differs from the expected one; the title below is
  // handled the same way.
  if (text_of(field(facts, "origin")) != origin) {
    wrong.push_back("page of " + text_of(field(facts, "origin")));
  }
  if (text_of(field(facts, "title")) != "Tavlin demo") {
    wrong.push_back("page title " + text_of(field(facts, "title")));
  }
  const Json& top = field(facts, "top");
  // The script sends the typeof of the global, so this asks for a string and does not look at its
  // contents.
  if (text_of(field(top, "redirect")) != "string") {
    wrong.push_back("__TAVLIN_WORKOS_REDIRECT_URI__ is " + text_of(field(top, "redirect")) +
                    " in the top frame");
  }
  // The type of this global is left open: it has to be something other than undefined, and the
  // answer has to mention it.
  if (text_of(field(top, "tags")) == "undefined" || field(top, "tags").is_null()) {
    wrong.push_back("no __TAVLIN_SENTRY_TAGS__ in the top frame");
  }
  const Json& frame = field(facts, "frame");
  // The load is tested first because a frame still on its blank document has no globals either,
  // and would look like a good result. Comparing with Json(true) also rejects a missing member.
  if (field(frame, "loaded") != Json(true)) {
    wrong.push_back("the same-origin iframe did not load");
  } else if (text_of(field(frame, "redirect")) != "undefined" ||
             text_of(field(frame, "tags")) != "undefined") {
    wrong.push_back("the globals are set in a same-origin iframe");
  }
  if (wrong.empty()) return Outcome::pass();
  std::string why;
  for (const std::string& part : wrong)
    why += (why.empty() ? "" : "; ") + part;
  return Outcome::fail(why);
}

// Windows counts 96 DPI as a scale of 1, so 144 DPI expects 1.5. A ratio of 1.25 there is 0.25 off
// and fails, while the tolerance of 0.01 absorbs rounding in the reported value.
Outcome judge_device_pixel_ratio(double device_pixel_ratio, unsigned dpi) {
  const double expected = dpi / 96.0;
  if (std::fabs(device_pixel_ratio - expected) < 0.01) return Outcome::pass();
  char text[96];
  std::snprintf(text, sizeof text, "devicePixelRatio %.3g where the window's %u DPI is %.3g",
                device_pixel_ratio, dpi, expected);
  return Outcome::fail(text);
}

namespace {

// An element put on top of the page at a fixed place, answered as its centre.
std::string placed(std::string_view make) {
  // The make part must declare a variable named element and give it an id, as the lines added
  // after it use both. The marker lives on the window object, so it is gone once another document
  // is loaded; page_state_script reads it back. An earlier element with the same id is removed, so
  // the script can run again. The box is measured after the append because an element outside the
  // document has no layout: a box 100 wide at left 200 gives x = 250.
  return "(() => {\n  window.__tavlinChecksMarker = true;\n" + std::string(make) +
         R"js(
  element.style.cssText = "position:fixed;left:200px;top:200px;z-index:2147483647;" +
                          "padding:20px;background:#ff0;font:20px sans-serif";
  document.getElementById(element.id)?.remove();
  document.body.append(element);
  const box = element.getBoundingClientRect();
  return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
})())js";
}

}  // namespace

// The link is placed but not clicked here. The answer is the point to click, and judge_data_link
// then compares the page with its state before.
std::string data_link_script() {
  return placed(R"js(  const element = document.createElement("a");
  element.id = "tavlin-checks-data-link";
  element.href = "data:text/html,<title>data</title>data";
  element.textContent = "a data: link";)js");
}

// The script just places the button; window.open runs in its click handler, so it takes a click on
// the returned point to open the popup and give the call its user gesture.
std::string popup_button_script() {
  return placed(R"js(  const element = document.createElement("button");
  element.id = "tavlin-checks-popup";
  element.textContent = "open a popup";
  element.onclick = () => {
    window.__tavlinChecksPopup = window.open("/?tavlin-checks-popup", "_blank",
                                             "width=480,height=600");
  };)js");
}

// Answers a point 8 pixels in from the region's left edge, at half its height. Without such a
// region the script throws, which evaluated turns into an error text.
std::string drag_region_script() {
  // The demo's own title bar: its drag region is what the check is about.
  return R"js((() => {
  const region = document.querySelector("[data-drag-region]");
  if (!region) throw new Error("the page has no data-drag-region");
  const box = region.getBoundingClientRect();
  return { x: box.left + 8, y: box.top + box.height / 2 };
})())js";
}

// The comparison with true makes the marker false in a new document. An undefined member would be
// dropped from the JSON answer.
std::string page_state_script() {
  return R"js(({ href: location.href, marker: window.__tavlinChecksMarker === true }))js";
}

Outcome judge_data_link(const Json& page_state, std::string_view href_before,
                        const Observed& seen) {
  // The address alone would not show a reload or a way back to the same page, so the marker has to
  // have survived as well. This is tested before new windows, because a window that left its page
  // is the more direct failure.
  if (field(page_state, "marker") != Json(true) ||
      text_of(field(page_state, "href")) != href_before) {
    return Outcome::fail("the window left its page for " + text_of(field(page_state, "href")));
  }
  if (const std::string opened = new_windows(seen); !opened.empty()) {
    return Outcome::fail(opened + " after the click");
  }
  return Outcome::pass();
}

Outcome judge_popups(const Observed& without_click, const Observed& with_click) {
  // The attempt without a click is judged first and must open neither a window nor a page target.
  if (const std::string opened = new_windows(without_click); !opened.empty()) {
    return Outcome::fail(opened + " from window.open without a click");
  }
  // Here the window count has to rise by exactly one: 1 to 2 passes, 1 to 1 reports 0 and 1 to 3
  // reports 2.
  if (with_click.windows_after != with_click.windows_before + 1) {
    return Outcome::fail(std::to_string(with_click.windows_after - with_click.windows_before) +
                         " new window(s) from window.open on a click, not 1");
  }
  return Outcome::pass();
}

// The first press has to maximise before the second can show anything: a window that did not react
// at all would also end up not maximised.
Outcome judge_maximise(bool zoomed_after_first, bool zoomed_after_second) {
  if (!zoomed_after_first) return Outcome::fail("not maximised after the first double press");
  if (zoomed_after_second) return Outcome::fail("still maximised after the second double press");
  return Outcome::pass();
}

// The sandbox without allow-same-origin gives the frame an opaque origin, which reads as "null".
// The frame therefore posts to "*", and the page recognises the answer by its source window and
// not by origin. The listener is added before the frame, so an early answer is not missed. The
// doubled backslash in the body passes through the template literal and becomes a line break in
// the frame's own script. After 10 s without an answer the result is a timeout object.
std::string frame_bridge_script() {
  // The frame cannot know the invoke key: it sends what a forged call would, and says what its
  // own window holds.
  return R"js((async () => {
  const frame = document.createElement("iframe");
  frame.sandbox = "allow-scripts";
  frame.srcdoc = `<script>
    const globals = {
      bridge: typeof window.__BRIDGE__,
      redirect: typeof window.__TAVLIN_WORKOS_REDIRECT_URI__,
      tags: typeof window.__TAVLIN_SENTRY_TAGS__,
    };
    fetch("ipc://localhost/plugin%3Awindow%7Cinternal_toggle_maximize",
          { method: "POST", body: "0\\n{}" }).then(
      (response) => response.text().then((body) =>
        parent.postMessage({ origin: self.origin, globals, status: response.status, body }, "*")),
      (error) => parent.postMessage({ origin: self.origin, globals, error: String(error) }, "*"));
  <\/script>`;
  const answer = new Promise((resolve) => addEventListener("message", (event) => {
    if (event.source === frame.contentWindow) resolve(event.data);
  }));
  document.body.append(frame);
  const late = new Promise((resolve) => setTimeout(() => resolve({ timeout: true }), 10000));
  const result = await Promise.race([answer, late]);
  frame.remove();
  return result;
})())js";
}

Outcome judge_frame_bridge(const Json& answer, bool zoomed) {
  // The effect on the window comes first: a maximised window means the call went through, whatever
  // the frame was told.
  if (zoomed) return Outcome::fail("the frame's call maximised the window");
  if (field(answer, "timeout") == Json(true)) {
    return Outcome::fail(
        "the sandboxed frame's request neither failed nor was answered within 10 s");
  }
  // An opaque origin is serialised as the string "null", so another text here would mean the frame
  // was not isolated as the check needs.
  if (text_of(field(answer, "origin")) != "null") {
    return Outcome::fail("the frame's origin is " + text_of(field(answer, "origin")) +
                         ", not opaque");
  }
  const Json& globals = field(answer, "globals");
  for (const char* name : {"bridge", "redirect", "tags"}) {
    // The frame reports typeof results, so a global that is not set must read as undefined. A
    // missing entry reads as null and fails too.
    if (text_of(field(globals, name)) != "undefined") {
      return Outcome::fail(std::string("the frame has the shell's ") + name + " global");
    }
  }
  // Without the key the bridge drops the call (the fetch fails); a refusal is a 403.
  if (!field(answer, "error").is_null()) return Outcome::pass();
  const Json& status = field(answer, "status");
  // Reached when the fetch got a response. Another status fails and is quoted with the body, so
  // that the line shows what the bridge answered.
  if (status != Json(403)) {
    return Outcome::fail("answered with status " + text_of(status) + ": " +
                         text_of(field(answer, "body")));
  }
  return Outcome::pass();
}

// The second process is judged before the first one's window, as the window's state means little
// while that process still runs or after it failed.
Outcome judge_second_start(const SecondStart& second) {
  if (!second.end.exited) return Outcome::fail("the second tavlin.exe still runs after 20 s");
  if (second.end.status != 0) {
    return Outcome::fail("the second tavlin.exe ended with status " +
                         std::to_string(second.end.status));
  }
  // Asked before the foreground test because a minimised window is not in front either, and this
  // names the cause more exactly.
  if (second.minimised) return Outcome::fail("the window is still minimised");
  if (!second.foreground) return Outcome::fail("the window is not in front");
  return Outcome::pass();
}

// The wait happens in the caller, which sets exited; the 20 s here is just the text. The status is
// looked at once the process has ended, as it has no meaning before.
Outcome judge_close(const ProcessEnd& end) {
  if (!end.exited) return Outcome::fail("still running 20 s after WM_CLOSE");
  if (end.status != 0) return Outcome::fail("status " + std::to_string(end.status));
  return Outcome::pass();
}

}  // namespace tavlin::checks
