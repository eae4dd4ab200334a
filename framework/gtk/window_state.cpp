// A window's last size, position and maximised state on GTK: followed while it is shown, kept
// when it closes, put back on the desktop's monitors at the next start.

#include "framework/desktop/data_folders.h"
#include "framework/gtk/app_state.h"

namespace fw::gtk {
namespace {

desktop::Rect rect_of(const GdkRectangle& r) {
  return {r.x, r.y, r.width, r.height};
}

// Rounds to the nearest whole pixel, halves up: 799.5 gives 800. An unset length becomes 1, never
// 0.
int to_pixels(std::optional<double> logical) {
  return logical ? static_cast<int>(*logical + 0.5) : 1;
}

}  // namespace

// The store is built on the first call, from the folders the configuration yields, and kept in
// state. Later calls return that same object, so the reference is good only while state holds it.
desktop::WindowStateStore& window_states(AppState& state) {
  if (!state.window_states) {
    state.window_states = std::make_unique<desktop::WindowStateStore>(
        desktop::window_state_file(desktop::data_folders(state.context.config)));
  }
  return *state.window_states;
}

void restore_window_state(GtkWindow* window, const WindowDefinition& d,
                          const desktop::WindowState& saved) {
  GdkDisplay* display = gdk_display_get_default();
  std::vector<desktop::Rect> areas;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle area;
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
    areas.push_back(rect_of(area));
  }
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  // A display may name no primary monitor, so the first one stands in. With no monitor at all
  // there is nothing to place the window on, and it is left untouched.
  if (primary == nullptr && !areas.empty()) primary = gdk_display_get_monitor(display, 0);
  if (primary == nullptr) return;
  GdkRectangle primary_area;
  gdk_monitor_get_workarea(primary, &primary_area);
  desktop::Rect saved_bounds = saved.bounds;
  // A fixed-size window takes its size from its definition, not from what was saved; only the
  // saved position is still used.
  if (!d.resizable) {
    saved_bounds.width = to_pixels(d.width);
    saved_bounds.height = to_pixels(d.height);
  }
  const desktop::Rect bounds =
      desktop::restored_bounds(saved_bounds, {to_pixels(d.min_width), to_pixels(d.min_height)},
                               areas, rect_of(primary_area));
  // A placement policy such as centring would compete with the coordinates given to the move
  // below.
  gtk_window_set_position(window, GTK_WIN_POS_NONE);
  gtk_window_set_default_size(window, bounds.width, bounds.height);
  gtk_window_move(window, bounds.x, bounds.y);
  // Comes after the size and position, so that leaving the maximised state has normal bounds to
  // return to.
  if (saved.maximized && d.maximizable) gtk_window_maximize(window);
}

// Both handlers receive this as a bare pointer, so the tracker must stay at one address and the
// window must outlive it. Until an event or refresh() brings something newer, the state is the one
// passed in.
WindowStateTracker::WindowStateTracker(GtkWindow* window, desktop::WindowState start)
    : window_(window), state_(start) {
  g_signal_connect(window, "configure-event", G_CALLBACK(&on_configure), this);
  g_signal_connect(window, "window-state-event", G_CALLBACK(&on_window_state), this);
}

WindowStateTracker::~WindowStateTracker() {
  g_signal_handlers_disconnect_by_data(window_, this);
}

void WindowStateTracker::refresh() {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk_window == nullptr || !gtk_widget_get_visible(GTK_WIDGET(window_))) return;
  const GdkWindowState now = gdk_window_get_state(gdk_window);
  // Set before the early return below: an 800 by 600 window that is maximised gets the flag and
  // keeps 800 by 600 as its bounds.
  state_.maximized = (now & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  // The bounds a maximised or fullscreen window returns to are the ones it had before.
  if ((now & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN |
              GDK_WINDOW_STATE_ICONIFIED)) != 0) {
    return;
  }
  desktop::Rect bounds;
  gtk_window_get_position(window_, &bounds.x, &bounds.y);
  gtk_window_get_size(window_, &bounds.width, &bounds.height);
  if (bounds.width > 0 && bounds.height > 0) state_.bounds = bounds;
}

gboolean WindowStateTracker::on_configure(GtkWidget* /*window*/, GdkEventConfigure* /*event*/,
                                          WindowStateTracker* self) {
  self->refresh();
  // FALSE lets the event go on to the other handlers and to GTK itself.
  return FALSE;
}

gboolean WindowStateTracker::on_window_state(GtkWidget* window, GdkEventWindowState* event,
                                             WindowStateTracker* self) {
  // Hidden while its page unloads, the window loses its states: not the user's doing.
  if (!gtk_widget_get_visible(window) ||
      (event->new_window_state & GDK_WINDOW_STATE_WITHDRAWN) != 0) {
    return FALSE;
  }
  // A change of another state, such as fullscreen, leaves the flag alone.
  if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) != 0) {
    self->state_.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  }
  return FALSE;
}

}  // namespace fw::gtk
