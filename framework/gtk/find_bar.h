#pragma once

// The find bar above the page: a search entry, previous and next, the count of matches and a
// close button, hidden until asked for, searching the web view with the engine's find
// controller. The window lays the bar out above the web view and destroys its widgets before
// the bar goes.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "framework/gtk/gobject_ptr.h"

namespace fw::gtk {

class FindBar {
 public:
  // window_keys: the window's shortcuts, for a key the entry does not take itself; true when
  // one took it.
  FindBar(WebKitWebView* web_view, std::function<bool(const GdkEventKey&)> window_keys);
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;
  ~FindBar();

  // A GtkRevealer, for the window to pack.
  GtkWidget* widget() const { return revealer_; }
  void open();
  void find_again(bool backwards);
  void close();

 private:
  void search();

  static gboolean on_entry_key(GtkWidget*, GdkEventKey* event, FindBar* self);
  static void on_changed(GtkSearchEntry*, FindBar* self);
  static void on_matches_counted(WebKitFindController*, guint count, FindBar* self);
  static void on_match_failed(WebKitFindController*, FindBar* self);

  WebKitWebView* web_view_;
  GObjectPtr<WebKitFindController> finder_;
  std::function<bool(const GdkEventKey&)> window_keys_;
  GtkWidget* revealer_ = nullptr;
  GtkWidget* entry_ = nullptr;
  GtkWidget* status_ = nullptr;
  // Shows the current match as browsers do while the bar is open.
  BoxedPtr<WebKitUserStyleSheet, &webkit_user_style_sheet_ref, &webkit_user_style_sheet_unref>
      style_;
};

}  // namespace fw::gtk
