// Popups a page opens on a user's action (window.open, target=_blank) for addresses its
// navigation handler admits: a window of their own, so that the page that opened them stays
// as it was. The engine gives a popup its opener's web process (window.opener and postMessage
// work), settings and user content (scripts and the top-level rule alike), but it is another
// window: no command grant names it, so the bridge refuses its calls. A popup closes with its
// opener's window.

#include <cmath>
#include <string>

#include "framework/gtk/desktop.h"

namespace fw::gtk {
namespace {

constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 600;

void on_popup_destroy(GtkWidget* /*window*/, ViewState* view) {
  forget_window(*view->app, view->label);
}

void on_title_changed(WebKitWebView* web_view, GParamSpec* /*property*/, GtkWindow* window) {
  const char* title = webkit_web_view_get_title(web_view);
  if (title != nullptr && *title != '\0') gtk_window_set_title(window, title);
}

void on_ready_to_show(WebKitWebView* web_view, GtkWindow* window) {
  WebKitWindowProperties* properties = webkit_web_view_get_window_properties(web_view);
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(properties, &geometry);
  // Only a page that asked for a popup window (window features, which hide the toolbar) gets
  // the size it asked for; otherwise the engine reports the opener's.
  const bool sized = webkit_window_properties_get_toolbar_visible(properties) == FALSE &&
                     geometry.width > 0 && geometry.height > 0;
  gtk_window_set_default_size(window, sized ? geometry.width : kDefaultWidth,
                              sized ? geometry.height : kDefaultHeight);
  gtk_widget_show(GTK_WIDGET(window));
}

}  // namespace

WebKitWebView* open_popup(WebKitWebView* opener, ViewState& opener_view) {
  AppState& state = *opener_view.app;
  auto* web_view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(opener));

  auto view = std::make_unique<ViewState>();
  view->app = &state;
  view->label = opener_view.label + "/popup-" + std::to_string(++opener_view.popups_opened);
  view->handler = opener_view.handler;
  view->home = opener_view.home;
  view->top_level_filter = opener_view.top_level_filter;
  view->guard_ready = true;
  ViewState& kept = *view;
  g_object_set_data_full(G_OBJECT(web_view), "fw-view-state", view.release(), [](gpointer data) {
    std::unique_ptr<ViewState>(static_cast<ViewState*>(data));
  });
  watch_user_activation(GTK_WIDGET(web_view));
  attach_data_link_downloads(web_view);
  attach_navigation(web_view, kept);
  attach_recovery(web_view, kept);

  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  if (auto it = state.windows.find(opener_view.label); it != state.windows.end()) {
    // An ordinary window the user can put behind the application's, that goes when the
    // opener's window goes.
    g_signal_connect_object(it->second.window, "destroy", G_CALLBACK(&gtk_widget_destroy), window,
                            G_CONNECT_SWAPPED);
    WindowDefinition definition = it->second.definition;
    definition.label = kept.label;
    state.windows.emplace(kept.label, WindowEntry{window, web_view, definition});
  }
  gtk_window_set_title(window, state.context.config.product_name.c_str());
  lay_out_window(window, web_view);
  if (auto it = state.windows.find(kept.label); it != state.windows.end()) {
    attach_desktop_behaviour(state, window, web_view, it->second.definition);
  }
  g_signal_connect(window, "destroy", G_CALLBACK(&on_popup_destroy), &kept);
  g_signal_connect(web_view, "notify::title", G_CALLBACK(&on_title_changed), window);
  g_signal_connect(web_view, "ready-to-show", G_CALLBACK(&on_ready_to_show), window);
  return web_view;
}

}  // namespace fw::gtk
