// The window module's operations on a GTK window; the commands themselves are
// framework/bridge/window_commands.h.

#include "framework/desktop/window_controls.h"
#include "framework/gtk/app_state.h"
#include "framework/gtk/web_window.h"

namespace fw::gtk {

// Internal, and found by the neutral controls through argument-dependent lookup.

static std::optional<bridge::WindowControls::State> controls_state(const WebWindow& window) {
  return bridge::WindowControls::State{
      .resizable = gtk_window_get_resizable(window.gtk_window()) != FALSE,
      .maximizable = window.definition().maximizable,
      .maximized = gtk_window_is_maximized(window.gtk_window()) != FALSE};
}

static void drag_window(WebWindow& window) {
  GtkWidget* widget = GTK_WIDGET(window.gtk_window());
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (gdk_window == nullptr || !gtk_widget_get_visible(widget)) return;
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
  if (pointer == nullptr) return;
  // The button state comes from the display server, not from the last event seen: a command
  // that arrives after the release must not start a move that no button holds, which would
  // leave the window stuck to the pointer.
  GdkModifierType buttons{};
  gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &buttons);
  if ((buttons & GDK_BUTTON1_MASK) == 0) return;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window.gtk_window(), 1, x, y, GDK_CURRENT_TIME);
}

static void maximize_window(WebWindow& window, bool maximized) {
  if (maximized) {
    gtk_window_maximize(window.gtk_window());
  } else {
    gtk_window_unmaximize(window.gtk_window());
  }
}

std::unique_ptr<bridge::WindowControls> window_controls(AppState& state) {
  return std::make_unique<desktop::WindowControlsOf<AppState>>(state);
}

}  // namespace fw::gtk
