#pragma once

// A window and its web view as a configuration describes them. Every key has the default that
// applies when a definition leaves it out; sizes and positions are logical pixels.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace fw {

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct Color {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
  bool operator==(const Color&) const = default;
};

enum class Theme { light, dark };
enum class ScrollBarStyle { standard, fluent_overlay };

// Keeps the window inside the screen: on/off, or with a margin.
using PreventOverflow = std::variant<bool, LogicalSize>;

// The key text "theme" as a configuration writes it.
Theme theme_from_text(std::string_view text);

inline constexpr const char* kDefaultWindowTitle = "App";

struct WindowDefinition {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<PreventOverflow> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = kDefaultWindowTitle;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<Theme> theme;
  std::optional<std::string> additional_browser_args;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  std::optional<bool> devtools;
  std::optional<Color> background_color;
  bool javascript_disabled = false;
  std::optional<std::string> data_directory;
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::standard;
  bool general_autofill_enabled = true;

  bool operator==(const WindowDefinition&) const = default;
};

}  // namespace fw
