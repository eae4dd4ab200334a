#pragma once

// What makes a window behave like a desktop application's: its find bar and download notices,
// downloads that never lose the user's data, permission prompts, keyboard shortcuts, a
// context menu that keeps to one window, closing through the page's beforeunload, and private
// data folders. Each behaviour lives in its own file and is attached with one call.

#include <functional>
#include <set>
#include <string>

#include "framework/gtk/backend.h"

namespace fw::gtk {

// The widgets around one web view. Owned by the web view (see chrome_of).
struct WindowChrome {
  GtkWindow* window = nullptr;
  WebKitWebView* web_view = nullptr;
  GtkWidget* find_bar = nullptr;  // a GtkRevealer, hidden until asked for
  GtkWidget* find_entry = nullptr;
  GtkWidget* find_status = nullptr;
  GtkWidget* downloads = nullptr;  // a vertical box of notices, one per download
  std::set<WebKitDownload*> running;
  // Set while the window waits for cancelled downloads to clean up before it closes.
  std::function<void()> when_downloads_stopped;
};

// Shortcuts, context menu, permissions and closing for a window laid out below.
void attach_desktop_behaviour(AppState& state, GtkWindow* window, WebKitWebView* web_view,
                              const WindowDefinition& definition);

// Puts the web view into the window with room for the find bar and download notices, and
// gives the web view its chrome.
void lay_out_window(GtkWindow* window, WebKitWebView* web_view);
WindowChrome* chrome_of(WebKitWebView* web_view);

// The application's data and cache folders (created 0700, tightened when they exist) and
// its cookie file (0600): other local users can read none of it.
struct DataFolders {
  std::string data;
  std::string cache;
};
DataFolders data_folders(const Config& config);
void make_data_private(const DataFolders& folders);

// Downloads of every web view of the context go to the user's Downloads folder (see
// downloads.cpp). Attaching twice to one context does nothing.
void attach_downloads(WebKitWebContext* context);
// Links to data: URLs download their bytes. Connected before the navigation handler, which
// would refuse them.
void attach_data_link_downloads(WebKitWebView* web_view);
// Cancels the web view's running downloads, removes their partial files and then calls done
// (at once when none runs).
void stop_downloads(WebKitWebView* web_view, std::function<void()> done);

// Permission prompts for pages of the application's content origin; everything else is
// refused without a prompt. Notifications go to the session's notification service.
void attach_permissions(AppState& state, WebKitWebView* web_view);
// Hands the kept notification answers to the engine; before any web view of the context.
void load_kept_permissions(const Config& config, WebKitWebContext* context);
// Shows a page's notification on the desktop; a click on it brings the window to the front.
gboolean show_notification(WebKitWebView* web_view, WebKitNotification* notification,
                           const std::string& application_name);

// The find bar: built once per window; opened with the search text selected, searched again
// forwards or backwards, closed (which clears the highlights and gives the page the keys).
GtkWidget* make_find_bar(WindowChrome& chrome);
void open_find_bar(WindowChrome& chrome);
void find_again(WindowChrome& chrome, bool backwards);
void close_find_bar(WindowChrome& chrome);

// Reload, find, print, back and forward from the keyboard, after the page had its chance.
void attach_shortcuts(WebKitWebView* web_view);

// The context menu without entries that would open another window or save files around the
// download rules; "Inspect Element" only where the definition enables developer tools.
void attach_context_menu(WebKitWebView* web_view, const WindowDefinition& definition);

// A close request goes to the page first (beforeunload); running downloads are asked about.
void attach_closing(GtkWindow* window, WebKitWebView* web_view);

}  // namespace fw::gtk
