// The window's content: the find bar above the web view, download notices below it.

#include <memory>

#include "framework/gtk/desktop.h"

namespace fw::gtk {
namespace {

// Packs the window's rows and ties a WindowChrome to the web view as object data, so code that
// holds just the view reaches its window and widgets through chrome_of, which gives null for a
// view not laid out.
constexpr const char* kChromeKey = "fw-window-chrome";

void delete_chrome(gpointer chrome) {
  std::unique_ptr<WindowChrome>(static_cast<WindowChrome*>(chrome));
}

}  // namespace

WindowChrome* chrome_of(WebKitWebView* web_view) {
  return static_cast<WindowChrome*>(g_object_get_data(G_OBJECT(web_view), kChromeKey));
}

void lay_out_window(GtkWindow* window, WebKitWebView* web_view) {
  auto chrome = std::make_unique<WindowChrome>();
  chrome->window = window;
  chrome->web_view = web_view;
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), make_find_bar(*chrome), FALSE, FALSE, 0);
  // Only this row expands, so it takes the height the other two leave.
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(web_view), TRUE, TRUE, 0);
  chrome->downloads = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), chrome->downloads, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  // Shows the box and its contents but not the window, whose visibility is left alone.
  gtk_widget_show_all(box);
  // The find bar was made with a reference to this object; release keeps its address valid until
  // the view goes.
  g_object_set_data_full(G_OBJECT(web_view), kChromeKey, chrome.release(), &delete_chrome);
}

void attach_desktop_behaviour(AppState& state, GtkWindow* window, WebKitWebView* web_view,
                              const WindowDefinition& definition) {
  attach_shortcuts(web_view);
  attach_context_menu(web_view, definition);
  attach_permissions(state, web_view);
  attach_closing(window, web_view);
}

}  // namespace fw::gtk
