// The check list of a real Windows machine as a program: what each check is, what it concludes
// from what it saw, and the Chrome DevTools Protocol messages it speaks. Neutral code, so that
// it is tested where the shell is built; main_win32.cpp only gathers the facts.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlin::checks {

using Json = nlohmann::json;

enum class Verdict { pass, fail, manual };

struct Outcome {
  Verdict verdict = Verdict::fail;
  std::string why;  // a failure's reason, or what a person must do

  static Outcome pass() { return {Verdict::pass, {}}; }
  static Outcome fail(std::string why) { return {Verdict::fail, std::move(why)}; }
};

enum class CheckId {
  no_loader,
  spine,
  current_folder_loader,
  device_pixel_ratio,
  data_link,
  popups,
  drag_region_maximise,
  frame_bridge,
  second_start,
  close_exits,
  manual,
};

struct Check {
  int item;  // its number in the check list of framework/win32/WEBVIEW2.md
  std::string_view name;
  CheckId id;
  std::string_view manual;  // a manual check's instructions
};

// Every check in the order it runs and is reported: those that need the shell not running
// first, closing last, then what only a person can do.
const std::vector<Check>& check_list();

std::string format_line(const Check& check, const Outcome& outcome);
// 1 when any check failed; a manual check fails nothing.
int exit_status(const std::vector<Outcome>& outcomes);

// --- The DevTools Protocol ------------------------------------------------------------------

std::string cdp_request(std::int64_t id, std::string_view method,
                        const Json& params = Json::object());
// Runtime.evaluate of an expression whose value comes back as JSON; a promise is waited for.
Json evaluate_params(std::string_view expression);

// A message from the endpoint: a reply (with the id of its request) or an event.
struct CdpMessage {
  std::optional<std::int64_t> id;
  std::string method;  // an event's
  Json result;         // a reply's result, or an event's params
  std::optional<std::string> error;
};
std::optional<CdpMessage> parse_message(std::string_view text);

// A Runtime.evaluate reply's value, or why there is none: the protocol's error or the script's
// exception.
struct Evaluated {
  std::optional<Json> value;
  std::string error;
};
Evaluated evaluated(const CdpMessage& reply);

struct Target {
  std::string id;
  std::string type;
  std::string url;
  std::string websocket;
};
// The targets of the endpoint's /json/list; nothing when the text is not its list.
std::vector<Target> parse_targets(std::string_view text);
// The window's page: a page target showing the hosted origin that can be debugged.
std::optional<Target> choose_page(const std::vector<Target>& targets, std::string_view origin);
std::size_t count_pages(const std::vector<Target>& targets);

struct WebSocketAddress {
  std::string host;
  int port = 0;
  std::string path;
};
std::optional<WebSocketAddress> parse_websocket_url(std::string_view url);

// --- What each check concludes --------------------------------------------------------------

struct ProcessEnd {
  bool exited = false;
  std::uint32_t status = 0;
  std::string output;  // what it wrote to standard error
};
Outcome judge_no_loader(const ProcessEnd& end);

struct WindowFacts {
  std::string title;
  int client_width = 0;  // logical pixels
  int client_height = 0;
  int off_centre_x = 0;  // from the centre of its monitor's work area, logical pixels
  int off_centre_y = 0;
};
// facts is spine_script()'s answer.
Outcome judge_spine(const WindowFacts& window, const Json& facts, std::string_view origin);
std::string spine_script();

Outcome judge_device_pixel_ratio(double device_pixel_ratio, unsigned dpi);

// Sets up the page for a click check: an element (by id) made by the script, whose centre the
// script answers as {x, y}.
std::string data_link_script();
std::string popup_button_script();
std::string drag_region_script();
std::string page_state_script();  // {href, marker}: whether the document is still the one set up

struct Observed {
  std::size_t windows_before = 0;
  std::size_t windows_after = 0;
  std::size_t pages_before = 0;
  std::size_t pages_after = 0;
};
Outcome judge_data_link(const Json& page_state, std::string_view href_before, const Observed& seen);
Outcome judge_popups(const Observed& without_click, const Observed& with_click);

Outcome judge_maximise(bool zoomed_after_first, bool zoomed_after_second);

// The frame's answer (frame_bridge_script()) and whether the window was maximised by its call.
std::string frame_bridge_script();
Outcome judge_frame_bridge(const Json& answer, bool zoomed);

struct SecondStart {
  ProcessEnd end;
  bool foreground = false;
  bool minimised = false;
};
Outcome judge_second_start(const SecondStart& second);

Outcome judge_close(const ProcessEnd& end);

}  // namespace tavlin::checks
