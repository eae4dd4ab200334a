// The user's presses and keys in the application's web views: the activation that lets a page
// open a popup or an address elsewhere (framework/desktop/launch_gate.h).

#include "framework/desktop/opener.h"
#include "framework/gtk/backend.h"

namespace fw::gtk {
namespace {

gboolean on_button_press(GtkWidget* /*widget*/, GdkEventButton* /*event*/, gpointer /*unused*/) {
  launch_gate().note_activation(LaunchGate::Clock::now());
  return FALSE;
}

gboolean on_key_press(GtkWidget* /*widget*/, GdkEventKey* event, gpointer /*unused*/) {
  // As in browsers: a modifier alone or Escape activates nothing.
  if (event->is_modifier == 0 && event->keyval != GDK_KEY_Escape) {
    launch_gate().note_activation(LaunchGate::Clock::now());
  }
  return FALSE;
}

}  // namespace

void watch_user_activation(GtkWidget* widget) {
  // Connected before the engine's own handlers run, and passing every event on.
  g_signal_connect(widget, "button-press-event", G_CALLBACK(&on_button_press), nullptr);
  g_signal_connect(widget, "key-press-event", G_CALLBACK(&on_key_press), nullptr);
}

}  // namespace fw::gtk
