/*
 * Reads and writes the saved window states as text and works out where a saved window may reopen.
 * The store parses its file when built, answers find from memory, and on save reads the file
 * again, sets one entry and replaces the whole. Parsing is strict per line, so one bad line costs
 * one window its state and not the rest. restored_bounds is separate and works only on the
 * rectangles it is given.
 */
#include "framework/desktop/window_state.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <utility>

#include "framework/desktop/zoom.h"
#include "framework/os/files.h"

namespace fw::desktop {
namespace {

// Beyond any desktop: a number this large is damage, not a window.
constexpr int kFarthest = 1 << 20;
// What must show of a window on a monitor for the user to grab it there.
constexpr int kGrabWidth = 100;
constexpr int kGrabHeight = 50;

// Yields one field more than there are separators, empty ones included, so an empty line gives one
// empty field. The views point into line and live no longer than its text.
std::vector<std::string_view> split(std::string_view line, char separator) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto at = line.find(separator);
    fields.push_back(line.substr(0, at));
    if (at == std::string_view::npos) return fields;
    line.remove_prefix(at + 1);
  }
}

template <class Number>
std::optional<Number> number(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole field must be used up: "12px" stops at the p and is refused, as is an empty field.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::pair<std::string, WindowState>> parse_line(std::string_view line) {
  // Left in place, the carriage return of a CRLF ending would stay in the zoom field and make
  // number() refuse the line.
  if (line.ends_with('\r')) line.remove_suffix(1);
  const auto fields = split(line, '\t');
  if (fields.size() != 7 || fields[0].empty()) return std::nullopt;
  const auto x = number<int>(fields[1]);
  const auto y = number<int>(fields[2]);
  const auto width = number<int>(fields[3]);
  const auto height = number<int>(fields[4]);
  const auto zoom = number<double>(fields[6]);
  if (!x || !y || !width || !height || !zoom) return std::nullopt;
  // The limit also keeps the sums in overlap() far from overflow: a parsed x + width is at most
  // 2097152.
  if (std::abs(*x) > kFarthest || std::abs(*y) > kFarthest || *width <= 0 || *height <= 0 ||
      *width > kFarthest || *height > kFarthest) {
    return std::nullopt;
  }
  if (fields[5] != "0" && fields[5] != "1") return std::nullopt;
  return std::pair{std::string(fields[0]), WindowState{.bounds = {*x, *y, *width, *height},
                                                       .maximized = fields[5] == "1",
                                                       .zoom = valid_zoom(*zoom)}};
}

// Spans 0 to 800 and 700 to 1200 share 800 - 700 = 100; for spans apart the difference is negative
// and becomes 0.
int overlap(int start_a, int length_a, int start_b, int length_b) {
  return std::max(0, std::min(start_a + length_a, start_b + length_b) - std::max(start_a, start_b));
}

// The size fitted to the area, the minimum winning over the area.
Rect fitted(Rect bounds, MinimumSize minimum, const Rect& area) {
  bounds.width = std::max(std::min(bounds.width, area.width), minimum.width);
  bounds.height = std::max(std::min(bounds.height, area.height), minimum.height);
  return bounds;
}

}  // namespace

WindowStates parse_window_states(std::string_view text) {
  WindowStates states;
  for (std::string_view line : split(text, '\n')) {
    // When a label occurs twice, the later line wins.
    if (auto parsed = parse_line(line)) states.insert_or_assign(parsed->first, parsed->second);
  }
  return states;
}

std::string serialize_window_states(const WindowStates& states) {
  std::string text;
  for (const auto& [label, state] : states) {
    // A tab or newline in the label would shift the fields or split the line, and parse_line
    // refuses an empty label.
    if (label.empty() || label.find_first_of("\t\n") != std::string::npos) continue;
    const Rect& b = state.bounds;
    // to_chars, unlike printf, writes a point whatever the locale.
    char zoom[32];
    // Four significant digits, so 1.33333 is written as 1.333. to_chars adds no terminator;
    // written.ptr marks the end.
    const auto written = std::to_chars(zoom, zoom + sizeof zoom, valid_zoom(state.zoom),
                                       std::chars_format::general, 4);
    text += label + '\t' + std::to_string(b.x) + '\t' + std::to_string(b.y) + '\t' +
            std::to_string(b.width) + '\t' + std::to_string(b.height) + '\t' +
            (state.maximized ? "1" : "0") + '\t' + std::string(zoom, written.ptr) + '\n';
  }
  return text;
}

Rect restored_bounds(const Rect& saved, MinimumSize minimum, const std::vector<Rect>& work_areas,
                     const Rect& primary) {
  Rect bounds = saved;
  bounds.width = std::max(bounds.width, minimum.width);
  bounds.height = std::max(bounds.height, minimum.height);
  const Rect* best = nullptr;
  long best_area = 0;
  for (const Rect& area : work_areas) {
    const int across = overlap(bounds.x, bounds.width, area.x, area.width);
    const int down = overlap(bounds.y, bounds.height, area.y, area.height);
    // A window smaller than the grab size must show in full: one 80 wide needs all 80, one 800
    // wide needs 100.
    if (across < std::min(kGrabWidth, bounds.width) || down < std::min(kGrabHeight, bounds.height))
      continue;
    const long shown = static_cast<long>(across) * down;
    // Strictly greater, so on a tie the earlier work area stays.
    if (shown > best_area) {
      best = &area;
      best_area = shown;
    }
  }
  // On a primary area of 1920 by 1080 at 0,0, an 800 by 600 window lands at 560,240.
  if (best == nullptr) {
    bounds = fitted(bounds, minimum, primary);
    bounds.x = primary.x + (primary.width - bounds.width) / 2;
    bounds.y = primary.y + (primary.height - bounds.height) / 2;
    return bounds;
  }
  // The size comes first because the position below depends on it.
  bounds = fitted(bounds, minimum, *best);
  // Wholly inside, its top left corner first where the minimum is larger than the area.
  bounds.x = std::max(std::min(bounds.x, best->x + best->width - bounds.width), best->x);
  // With an area from 0 to 1080 and a height of 600, a saved y of 700 becomes 480.
  bounds.y = std::max(std::min(bounds.y, best->y + best->height - bounds.height), best->y);
  return bounds;
}

// A file that cannot be read leaves the store empty, and find then returns nothing.
WindowStateStore::WindowStateStore(std::string path) : path_(std::move(path)) {
  if (path_.empty()) return;
  if (const auto text = os::read_file(path_)) states_ = parse_window_states(*text);
}

std::optional<WindowState> WindowStateStore::find(std::string_view label) const {
  const auto it = states_.find(label);
  if (it == states_.end()) return std::nullopt;
  return it->second;
}

void WindowStateStore::save(const std::string& label, const WindowState& state) {
  if (path_.empty()) return;
  // Another window of the application may have closed since this one opened: its line stays.
  if (const auto text = os::read_file(path_)) states_ = parse_window_states(*text);
  // Set after the file is read again, or the older line on disk would overwrite the new state.
  states_.insert_or_assign(label, state);
  static_cast<void>(os::replace_file(path_, serialize_window_states(states_)));
}

}  // namespace fw::desktop
