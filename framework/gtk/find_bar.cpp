/*
 * Runs an in-page search from a small bar of GTK widgets. Typing reaches search(), which hands the
 * text to WebKit's find controller; the answer comes back later through signals that fill the
 * status label. Enter and the arrow buttons go through find_again(), which opens the bar, starts a
 * search or steps to another match. The revealer's reveal flag is the one record of whether the
 * bar is open, and open() and close() rely on it to add and remove the selection style in pairs.
 */
#include "framework/gtk/find_bar.h"

#include <utility>

#include "framework/desktop/find_text.h"

namespace fw::gtk {
namespace {

// Wrapping makes next on the last match go to the first, and previous on the first go to the last.
// The cast is needed because joining the enum flags yields an integer, while the controller takes
// a guint32.
constexpr auto kFindOptions =
    static_cast<guint32>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND);

// The current match is the page's selection, which the engine draws in the faint colour of an
// unfocused page while the bar has the focus: while it is open, it is drawn as browsers draw
// their current match.
constexpr const char* kFindStyle =
    "::selection { background-color: #ff9632 !important; color: #000 !important; }";

// The button is returned with a floating reference, which the box takes over when the button is
// packed.
GtkWidget* icon_button(const char* icon, const char* tooltip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, tooltip);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  return button;
}

}  // namespace

// Builds the widgets and connects the signals. The handlers receive a plain pointer to this
// object, so it must stay at one address, as the deleted copy operations ensure.
FindBar::FindBar(WebKitWebView* web_view, std::function<bool(const GdkEventKey&)> window_keys)
    : web_view_(web_view),
      finder_(
          GObjectPtr<WebKitFindController>::retain(webkit_web_view_get_find_controller(web_view))),
      window_keys_(std::move(window_keys)) {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(row), 4);
  entry_ = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), "Find in page");
  gtk_entry_set_width_chars(GTK_ENTRY(entry_), 30);
  status_ = gtk_label_new("");
  GtkWidget* previous = icon_button("go-up-symbolic", "Previous match (Shift+Enter)");
  GtkWidget* next = icon_button("go-down-symbolic", "Next match (Enter)");
  GtkWidget* close = icon_button("window-close-symbolic", "Close (Escape)");
  gtk_box_pack_start(GTK_BOX(row), entry_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), previous, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), next, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), status_, FALSE, FALSE, 6);
  gtk_box_pack_end(GTK_BOX(row), close, FALSE, FALSE, 0);
  revealer_ = gtk_revealer_new();
  // With no transition the bar appears and vanishes at once, in step with the reveal flag.
  gtk_revealer_set_transition_type(GTK_REVEALER(revealer_), GTK_REVEALER_TRANSITION_TYPE_NONE);
  gtk_container_add(GTK_CONTAINER(revealer_), row);
  gtk_revealer_set_reveal_child(GTK_REVEALER(revealer_), FALSE);
  // The swapped form passes the bar as the first argument, so the lambda can leave out the button.
  g_signal_connect_swapped(previous, "clicked",
                           G_CALLBACK(+[](FindBar* self) { self->find_again(true); }), this);
  g_signal_connect_swapped(next, "clicked",
                           G_CALLBACK(+[](FindBar* self) { self->find_again(false); }), this);
  g_signal_connect_swapped(close, "clicked", G_CALLBACK(+[](FindBar* self) { self->close(); }),
                           this);
  g_signal_connect(finder_.get(), "counted-matches", G_CALLBACK(&on_matches_counted), this);
  g_signal_connect(finder_.get(), "failed-to-find-text", G_CALLBACK(&on_match_failed), this);
  g_signal_connect(entry_, "search-changed", G_CALLBACK(&on_changed), this);
  // This handler runs before the entry's own key handling, and returning TRUE keeps the key from
  // the entry.
  g_signal_connect(entry_, "key-press-event", G_CALLBACK(&on_entry_key), this);
}

// The find controller is the web view's, which may outlive the window.
FindBar::~FindBar() {
  // Matches on the data pointer, so both finder handlers go in one call. The buttons' and the
  // entry's handlers also carry this pointer, but they go with their widgets.
  g_signal_handlers_disconnect_by_data(finder_.get(), this);
}

gboolean FindBar::on_entry_key(GtkWidget* /*entry*/, GdkEventKey* event, FindBar* self) {
  // Shift with any of the Enter keys means backwards.
  const bool shift = (event->state & GDK_SHIFT_MASK) != 0;
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      self->find_again(shift);
      return TRUE;
    case GDK_KEY_Escape:
      self->close();
      return TRUE;
    default:
      break;
  }
  // The entry takes the window's shortcuts too while it has the focus.
  return self->window_keys_(*event) ? TRUE : FALSE;
}

void FindBar::on_changed(GtkSearchEntry* /*entry*/, FindBar* self) {
  self->search();
}

void FindBar::on_matches_counted(WebKitFindController* /*finder*/, guint count, FindBar* self) {
  gtk_label_set_text(GTK_LABEL(self->status_), desktop::find_status_text(count).c_str());
}

void FindBar::on_match_failed(WebKitFindController* /*finder*/, FindBar* self) {
  // A search without a match is reported by its own signal, so the label is set to the text for a
  // count of 0 here.
  gtk_label_set_text(GTK_LABEL(self->status_), desktop::find_status_text(0).c_str());
}

void FindBar::search() {
  WebKitFindController* finder = finder_.get();
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
  if (text == nullptr || *text == '\0') {
    // Empty text ends the search, which clears the highlights, and the label is blanked so that no
    // old count remains.
    webkit_find_controller_search_finish(finder);
    gtk_label_set_text(GTK_LABEL(status_), "");
    return;
  }
  webkit_find_controller_search(finder, text, kFindOptions, desktop::kMaxFindMatches);
  // Searching selects and highlights but does not announce a total, so the count is asked for
  // separately. Text, options and limit must be the same in both calls, or the number would not
  // fit the highlights.
  webkit_find_controller_count_matches(finder, text, kFindOptions, desktop::kMaxFindMatches);
}

void FindBar::open() {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(web_view_);
  // The sheet is created on the first opening and kept, because close() must remove the same
  // object that was added.
  if (!style_) {
    style_ = decltype(style_)::adopt(
        webkit_user_style_sheet_new(kFindStyle, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr));
  }
  // Must be tested before the flag is set below. Opening a bar that is already open then only
  // moves the focus, without adding the sheet a second time.
  if (!gtk_revealer_get_reveal_child(GTK_REVEALER(revealer_))) {
    webkit_user_content_manager_add_style_sheet(content, style_.get());
  }
  gtk_revealer_set_reveal_child(GTK_REVEALER(revealer_), TRUE);
  gtk_widget_grab_focus(entry_);
  // Selects from 0 to the end (-1), so typing replaces the earlier text. No search is started
  // here.
  gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
}

void FindBar::find_again(bool backwards) {
  // With the bar hidden, the request only opens it; a second one is needed to search or step.
  if (!gtk_revealer_get_reveal_child(GTK_REVEALER(revealer_))) {
    open();
    return;
  }
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
  if (text == nullptr || *text == '\0') return;
  WebKitFindController* finder = finder_.get();
  // A new search after the bar was closed starts over; otherwise step from the current match.
  if (webkit_find_controller_get_search_text(finder) == nullptr) {
    // The controller can step only once it has been given a text, so without one the full search
    // runs, whichever direction was asked for.
    search();
  } else if (backwards) {
    webkit_find_controller_search_previous(finder);
  } else {
    webkit_find_controller_search_next(finder);
  }
}

void FindBar::close() {
  webkit_find_controller_search_finish(finder_.get());
  // The flag is read before it is cleared below; in the other order the sheet would stay in the
  // page. Closing a hidden bar skips the removal but still ends the search and focuses the page.
  if (style_ && gtk_revealer_get_reveal_child(GTK_REVEALER(revealer_))) {
    webkit_user_content_manager_remove_style_sheet(
        webkit_web_view_get_user_content_manager(web_view_), style_.get());
  }
  gtk_revealer_set_reveal_child(GTK_REVEALER(revealer_), FALSE);
  gtk_widget_grab_focus(GTK_WIDGET(web_view_));
}

}  // namespace fw::gtk
