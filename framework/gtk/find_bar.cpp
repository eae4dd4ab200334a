// Find in page: a bar above the web view with the search text, the number of matches and
// buttons for the previous and next match. WebKit selects the match it finds.

#include <string>

#include "framework/gtk/desktop.h"

namespace fw::gtk {
namespace {

constexpr guint kMaxMatches = 1000;
constexpr auto kOptions =
    static_cast<guint32>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND);

WebKitFindController* finder(const WindowChrome& chrome) {
  return webkit_web_view_get_find_controller(chrome.web_view);
}

void set_status(const WindowChrome& chrome, const std::string& text) {
  gtk_label_set_text(GTK_LABEL(chrome.find_status), text.c_str());
}

void search(WindowChrome& chrome) {
  const char* text = gtk_entry_get_text(GTK_ENTRY(chrome.find_entry));
  if (text == nullptr || *text == '\0') {
    webkit_find_controller_search_finish(finder(chrome));
    set_status(chrome, "");
    return;
  }
  webkit_find_controller_search(finder(chrome), text, kOptions, kMaxMatches);
  webkit_find_controller_count_matches(finder(chrome), text, kOptions, kMaxMatches);
}

void on_search_changed(GtkSearchEntry* /*entry*/, WindowChrome* chrome) {
  search(*chrome);
}

void on_counted(WebKitFindController* /*finder*/, guint count, WindowChrome* chrome) {
  if (count == 0) {
    set_status(*chrome, "No matches");
  } else if (count > kMaxMatches) {
    set_status(*chrome, "More than " + std::to_string(kMaxMatches) + " matches");
  } else {
    set_status(*chrome, std::to_string(count) + (count == 1 ? " match" : " matches"));
  }
}

void on_failed(WebKitFindController* /*finder*/, WindowChrome* chrome) {
  set_status(*chrome, "No matches");
}

gboolean on_entry_key(GtkWidget* /*entry*/, GdkEventKey* event, WindowChrome* chrome) {
  const bool shift = (event->state & GDK_SHIFT_MASK) != 0;
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      find_again(*chrome, shift);
      return TRUE;
    case GDK_KEY_Escape:
      close_find_bar(*chrome);
      return TRUE;
    default:
      return FALSE;
  }
}

void on_previous(GtkButton* /*button*/, WindowChrome* chrome) {
  find_again(*chrome, true);
}
void on_next(GtkButton* /*button*/, WindowChrome* chrome) {
  find_again(*chrome, false);
}
void on_close(GtkButton* /*button*/, WindowChrome* chrome) {
  close_find_bar(*chrome);
}

GtkWidget* icon_button(const char* icon, const char* tooltip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, tooltip);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  return button;
}

}  // namespace

GtkWidget* make_find_bar(WindowChrome& chrome) {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(row), 4);
  chrome.find_entry = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(chrome.find_entry), "Find in page");
  gtk_entry_set_width_chars(GTK_ENTRY(chrome.find_entry), 30);
  chrome.find_status = gtk_label_new("");
  GtkWidget* previous = icon_button("go-up-symbolic", "Previous match (Shift+Enter)");
  GtkWidget* next = icon_button("go-down-symbolic", "Next match (Enter)");
  GtkWidget* close = icon_button("window-close-symbolic", "Close (Escape)");
  gtk_box_pack_start(GTK_BOX(row), chrome.find_entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), previous, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), next, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), chrome.find_status, FALSE, FALSE, 6);
  gtk_box_pack_end(GTK_BOX(row), close, FALSE, FALSE, 0);

  chrome.find_bar = gtk_revealer_new();
  gtk_revealer_set_transition_type(GTK_REVEALER(chrome.find_bar),
                                   GTK_REVEALER_TRANSITION_TYPE_NONE);
  gtk_container_add(GTK_CONTAINER(chrome.find_bar), row);
  gtk_revealer_set_reveal_child(GTK_REVEALER(chrome.find_bar), FALSE);

  // The chrome outlives these widgets and the web view's find controller: it is freed with
  // the web view, after the window's widgets are gone.
  g_signal_connect(chrome.find_entry, "search-changed", G_CALLBACK(&on_search_changed), &chrome);
  g_signal_connect(chrome.find_entry, "key-press-event", G_CALLBACK(&on_entry_key), &chrome);
  g_signal_connect(previous, "clicked", G_CALLBACK(&on_previous), &chrome);
  g_signal_connect(next, "clicked", G_CALLBACK(&on_next), &chrome);
  g_signal_connect(close, "clicked", G_CALLBACK(&on_close), &chrome);
  g_signal_connect(finder(chrome), "counted-matches", G_CALLBACK(&on_counted), &chrome);
  g_signal_connect(finder(chrome), "failed-to-find-text", G_CALLBACK(&on_failed), &chrome);
  return chrome.find_bar;
}

void open_find_bar(WindowChrome& chrome) {
  gtk_revealer_set_reveal_child(GTK_REVEALER(chrome.find_bar), TRUE);
  gtk_widget_grab_focus(chrome.find_entry);
  gtk_editable_select_region(GTK_EDITABLE(chrome.find_entry), 0, -1);
}

void find_again(WindowChrome& chrome, bool backwards) {
  if (!gtk_revealer_get_reveal_child(GTK_REVEALER(chrome.find_bar))) {
    open_find_bar(chrome);
    return;
  }
  const char* text = gtk_entry_get_text(GTK_ENTRY(chrome.find_entry));
  if (text == nullptr || *text == '\0') return;
  // A new search after the bar was closed starts over; otherwise step from the current match.
  if (webkit_find_controller_get_search_text(finder(chrome)) == nullptr) {
    search(chrome);
  } else if (backwards) {
    webkit_find_controller_search_previous(finder(chrome));
  } else {
    webkit_find_controller_search_next(finder(chrome));
  }
}

void close_find_bar(WindowChrome& chrome) {
  webkit_find_controller_search_finish(finder(chrome));
  gtk_revealer_set_reveal_child(GTK_REVEALER(chrome.find_bar), FALSE);
  gtk_widget_grab_focus(GTK_WIDGET(chrome.web_view));
}

}  // namespace fw::gtk
