#pragma once

// The notices below the page: a row per download (its text, a progress bar while it runs, its
// buttons, a close button) and the zoom level's short notice. The window lays the bar out
// beneath the web view and destroys its widgets before the bar goes.

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "framework/desktop/port.h"

namespace fw::gtk {

class NoticeBar {
 public:
  struct Events {
    std::function<void(desktop::DownloadId, desktop::NoticeButton)> button;
    std::function<void(desktop::DownloadId)> closed;
    std::function<void(desktop::DownloadId, bool inside)> pointer;
  };

  explicit NoticeBar(Events events);
  NoticeBar(const NoticeBar&) = delete;
  NoticeBar& operator=(const NoticeBar&) = delete;
  ~NoticeBar();

  // A vertical box, for the window to pack.
  GtkWidget* widget() const { return box_; }
  void show(desktop::DownloadId id, const desktop::Notice& notice);
  void remove(desktop::DownloadId id);
  void show_zoom(const std::string& text);
  void hide_zoom();

 private:
  struct Row;

  static void on_response(GtkInfoBar*, gint response, Row* row);
  static gboolean on_pointer(GtkWidget*, GdkEventCrossing* event, Row* row);

  Events events_;
  GtkWidget* box_;
  std::map<desktop::DownloadId, std::unique_ptr<Row>> rows_;
  GtkWidget* zoom_notice_ = nullptr;
  GtkWidget* zoom_label_ = nullptr;
};

}  // namespace fw::gtk
