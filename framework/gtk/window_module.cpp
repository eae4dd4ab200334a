// The window module's commands that a page may be granted. Each takes an optional argument
// "label", the window to act on (the calling window without it), and returns null.

#include <array>
#include <utility>

#include "framework/gtk/backend.h"
#include "framework/gtk/bridge_wire.h"

namespace fw::gtk {
namespace {

const std::string kNull = "null";

Expected<WindowEntry*> target_window(AppState& state, std::string_view caller,
                                     std::string_view args, std::string_view command) {
  auto label = optional_string_argument(args, "label", command);
  if (!label) return label.error();
  const std::string_view wanted = *label ? std::string_view(**label) : caller;
  const auto it = state.windows.find(wanted);
  if (it == state.windows.end()) {
    return make_error("window \"" + std::string(wanted) + "\" not found");
  }
  return &it->second;
}

Expected<std::string> start_dragging(AppState& state, std::string_view caller,
                                     std::string_view args) {
  auto target = target_window(state, caller, args, "start_dragging");
  if (!target) return target.error();
  GtkWindow* window = (*target)->window;
  GtkWidget* widget = GTK_WIDGET(window);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (gdk_window == nullptr || !gtk_widget_get_visible(widget)) return kNull;
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
  if (pointer == nullptr) return kNull;
  // The button state comes from the display server, not from the last event seen: a command
  // that arrives after the release must not start a move that no button holds, which would
  // leave the window stuck to the pointer.
  GdkModifierType buttons{};
  gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &buttons);
  if ((buttons & GDK_BUTTON1_MASK) == 0) return kNull;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
  return kNull;
}

Expected<std::string> internal_toggle_maximize(AppState& state, std::string_view caller,
                                               std::string_view args) {
  auto target = target_window(state, caller, args, "internal_toggle_maximize");
  if (!target) return target.error();
  GtkWindow* window = (*target)->window;
  if (!gtk_window_get_resizable(window)) return kNull;
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else if ((*target)->definition.maximizable) {
    gtk_window_maximize(window);
  }
  return kNull;
}

constexpr std::array<std::pair<std::string_view, CommandHandler>, 2> kCommands{{
    {"plugin:window|start_dragging", &start_dragging},
    {"plugin:window|internal_toggle_maximize", &internal_toggle_maximize},
}};

}  // namespace

CommandHandler find_window_command(std::string_view name) {
  for (const auto& [command, handler] : kCommands) {
    if (command == name) return handler;
  }
  return nullptr;
}

}  // namespace fw::gtk
