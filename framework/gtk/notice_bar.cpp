/*
 * Keeps a stack of GTK info bars in one vertical box, a row per download id plus a single zoom
 * notice, and reports what the user does with the rows. show() both creates and updates: the first
 * call for an id builds the widgets, later calls change them in place. The signal handlers receive
 * a raw pointer to the heap-allocated Row held in rows_ and reach events_ through its owner. A Row
 * must therefore outlive its widgets, so remove() destroys them before it erases the entry.
 */
#include "framework/gtk/notice_bar.h"

#include <utility>
#include <vector>

namespace fw::gtk {

struct NoticeBar::Row {
  NoticeBar* owner = nullptr;
  desktop::DownloadId id{};
  GtkWidget* frame = nullptr;  // an event box, for the pointer
  GtkWidget* bar = nullptr;    // the GtkInfoBar
  GtkWidget* label = nullptr;
  GtkWidget* progress = nullptr;
  std::vector<desktop::NoticeButton> buttons;
};

// The handlers call the three functions in events without testing them, so the caller has to set
// them all; an empty std::function would throw.
NoticeBar::NoticeBar(Events events)
    : events_(std::move(events)), box_(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)) {}

// Defined here because deleting the rows in the map needs the complete Row, which the header
// merely declares.
NoticeBar::~NoticeBar() = default;

void NoticeBar::show(desktop::DownloadId id, const desktop::Notice& notice) {
  // For a new id the map inserts an empty pointer, which marks the row as still to be built.
  auto& row = rows_[id];
  if (!row) {
    row = std::make_unique<Row>();
    row->owner = this;
    row->id = id;
    row->bar = gtk_info_bar_new();
    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    row->label = gtk_label_new("");
    gtk_label_set_ellipsize(GTK_LABEL(row->label), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_xalign(GTK_LABEL(row->label), 0);
    row->progress = gtk_progress_bar_new();
    gtk_widget_set_size_request(row->progress, 160, -1);
    gtk_widget_set_valign(row->progress, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(content), row->label, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(content), row->progress, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(row->bar))),
                      content);
    row->frame = gtk_event_box_new();
    gtk_widget_add_events(row->frame, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
    gtk_container_add(GTK_CONTAINER(row->frame), row->bar);
    g_signal_connect(row->bar, "response", G_CALLBACK(&on_response), row.get());
    g_signal_connect(row->frame, "enter-notify-event", G_CALLBACK(&on_pointer), row.get());
    g_signal_connect(row->frame, "leave-notify-event", G_CALLBACK(&on_pointer), row.get());
    // Packing from the end puts the first row at the bottom and later ones above it; the zoom
    // notice, packed from the start, stays on top of them.
    gtk_box_pack_end(GTK_BOX(box_), row->frame, FALSE, FALSE, 0);
    gtk_widget_show_all(row->frame);
  }
  gtk_label_set_text(GTK_LABEL(row->label), notice.text.c_str());
  auto* bar = GTK_INFO_BAR(row->bar);
  gtk_info_bar_set_message_type(
      bar, notice.look == desktop::Notice::Look::failed ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO);
  if (notice.look == desktop::Notice::Look::progress) {
    gtk_widget_show(row->progress);
    if (notice.fraction) {
      gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(row->progress), *notice.fraction);
    } else {
      // With no known fraction, each call to show() moves the bar's block one step.
      gtk_progress_bar_pulse(GTK_PROGRESS_BAR(row->progress));
    }
  } else {
    gtk_widget_hide(row->progress);
  }
  // Buttons are rebuilt only when the set changes. Otherwise each progress update would replace
  // them, and a click spanning an update would be lost.
  if (row->buttons != notice.buttons) {
    GtkWidget* area = gtk_info_bar_get_action_area(bar);
    GList* children = gtk_container_get_children(GTK_CONTAINER(area));
    for (GList* l = children; l != nullptr; l = l->next)
      gtk_widget_destroy(GTK_WIDGET(l->data));
    g_list_free(children);
    for (const desktop::NoticeButton button : notice.buttons) {
      const char* text = button == desktop::NoticeButton::cancel ? "Cancel"
                         : button == desktop::NoticeButton::open ? "Open"
                                                                 : "Show in Folder";
      // The button's enum value doubles as the response id, which on_response casts back.
      gtk_info_bar_add_button(bar, text, static_cast<gint>(button));
    }
    row->buttons = notice.buttons;
  }
  gtk_info_bar_set_show_close_button(bar, notice.closable ? TRUE : FALSE);
}

void NoticeBar::remove(desktop::DownloadId id) {
  const auto it = rows_.find(id);
  if (it == rows_.end()) return;
  gtk_widget_destroy(it->second->frame);
  rows_.erase(it);
}

// The controller may remove the row in its answer: nothing of the row is read after it.
void NoticeBar::on_response(GtkInfoBar* /*bar*/, gint response, Row* row) {
  const NoticeBar& self = *row->owner;
  const desktop::DownloadId id = row->id;
  if (response == GTK_RESPONSE_CLOSE) {
    self.events_.closed(id);
  } else if (response >= 0) {
    // GTK's predefined response ids are negative, so zero and above can only be one of the row's
    // own buttons.
    self.events_.button(id, static_cast<desktop::NoticeButton>(response));
  }
}

gboolean NoticeBar::on_pointer(GtkWidget* /*frame*/, GdkEventCrossing* event, Row* row) {
  // Moving onto a button inside the notice is no leaving.
  if (event->detail == GDK_NOTIFY_INFERIOR) return FALSE;
  row->owner->events_.pointer(row->id, event->type == GDK_ENTER_NOTIFY);
  return FALSE;
}

void NoticeBar::show_zoom(const std::string& text) {
  if (zoom_notice_ == nullptr) {
    zoom_notice_ = gtk_info_bar_new();
    zoom_label_ = gtk_label_new("");
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(zoom_notice_))),
                      zoom_label_);
    gtk_box_pack_start(GTK_BOX(box_), zoom_notice_, FALSE, FALSE, 0);
  }
  gtk_label_set_text(GTK_LABEL(zoom_label_), text.c_str());
  // Shown on each call, since hide_zoom() hides the notice but keeps its widgets for reuse.
  gtk_widget_show_all(zoom_notice_);
}

void NoticeBar::hide_zoom() {
  if (zoom_notice_ != nullptr) gtk_widget_hide(zoom_notice_);
}

}  // namespace fw::gtk
