// Downloads of a context's web views go to the window whose web view made them; the window
// and its downloads controller decide where the bytes go (framework/desktop/downloads.h).

#include "framework/gtk/app_state.h"
#include "framework/gtk/web_window.h"

namespace fw::gtk {
namespace {

void on_download_started(WebKitWebContext* /*context*/, WebKitDownload* download, AppState* state) {
  WebKitWebView* web_view = webkit_download_get_web_view(download);
  WebWindow* window = web_view != nullptr ? state->window_of(web_view) : nullptr;
  // A download no window asked for has nowhere to show and is not kept.
  if (window == nullptr) {
    webkit_download_cancel(download);
    return;
  }
  window->download_started(download);
}

}  // namespace

void attach_downloads(AppState& state, WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(&on_download_started), &state);
}

}  // namespace fw::gtk
