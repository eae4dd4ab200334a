// Downloads of a context's web views go to the window whose web view made them; the window's
// downloads controller decides where the bytes go (framework/desktop/downloads.h), told here of
// each download's engine events.

#include <algorithm>

#include "framework/desktop/frames.h"
#include "framework/desktop/launch_gate.h"
#include "framework/gtk/app_state.h"
#include "framework/gtk/engine_events.h"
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

constexpr const char* kDownloadIdKey = "fw-download-id";

// Ids are never reused: a new download may come at the address of one that has gone. An id is
// kept in the object's data as the pointer's value; 0 is none.
desktop::DownloadId id_of(WebKitDownload* download) {
  return static_cast<desktop::DownloadId>(
      GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(download), kDownloadIdKey)));
}

void set_id(WebKitDownload* download, desktop::DownloadId id) {
  g_object_set_data(G_OBJECT(download), kDownloadIdKey, GSIZE_TO_POINTER(id));
}

unsigned status_of(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  return response != nullptr ? webkit_uri_response_get_status_code(response) : 0;
}

std::string uri_of_path(const std::string& path) {
  char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) return {};
  std::string text(uri);
  g_free(uri);
  return text;
}

}  // namespace

void attach_downloads(AppState& state, WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(&on_download_started), &state);
}

void WebWindow::download_started(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const std::string uri =
      webkit_uri_request_get_uri(request) != nullptr ? webkit_uri_request_get_uri(request) : "";
  // A download the response decision admitted already; else who started it.
  const auto admitted = std::find(admitted_downloads_.begin(), admitted_downloads_.end(), uri);
  if (admitted != admitted_downloads_.end()) {
    admitted_downloads_.erase(admitted);
  } else {
    const auto now = desktop::LaunchGate::Clock::now();
    const desktop::DownloadSource source = desktop::download_source(
        uri, state_.links.follower(uri, now), referer_origin(request), home_);
    if (!desktop::admits_download(source, home_, desktop::launch_gate(), now)) {
      webkit_download_cancel(download);
      return;
    }
  }
  const desktop::DownloadId id = behaviour_.downloads.start();
  set_id(download, id);
  downloads_.insert_or_assign(id, GObjectPtr<WebKitDownload>::retain(download));
  g_signal_connect(download, "decide-destination", G_CALLBACK(&on_download_destination), this);
  g_signal_connect(download, "received-data", G_CALLBACK(&on_download_data), this);
  g_signal_connect(download, "failed", G_CALLBACK(&on_download_failed), this);
  g_signal_connect(download, "finished", G_CALLBACK(&on_download_finished), this);
}

gboolean WebWindow::on_download_destination(WebKitDownload* download, const char* suggested,
                                            WebWindow* self) {
  const auto path = self->behaviour_.downloads.destination(id_of(download),
                                                           suggested != nullptr ? suggested : "");
  if (!path) {
    webkit_download_cancel(download);
    return TRUE;
  }
  const std::string uri = uri_of_path(*path);
  webkit_download_set_destination(download, uri.c_str());
  return TRUE;
}

void WebWindow::on_download_data(WebKitDownload* download, guint64 /*length*/, WebWindow* self) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  const guint64 total = response != nullptr ? webkit_uri_response_get_content_length(response) : 0;
  self->behaviour_.downloads.progress(id_of(download),
                                      webkit_download_get_received_data_length(download), total);
}

void WebWindow::on_download_failed(WebKitDownload* download, GError* error, WebWindow* self) {
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  self->behaviour_.downloads.failed(id_of(download), download_error_of(error), status_of(download),
                                    uri != nullptr ? uri : "");
}

void WebWindow::on_download_finished(WebKitDownload* download, WebWindow* self) {
  const desktop::DownloadId id = id_of(download);
  self->behaviour_.downloads.finished(id, status_of(download),
                                      webkit_download_get_received_data_length(download));
  g_signal_handlers_disconnect_by_data(download, self);
  self->downloads_.erase(id);
}

}  // namespace fw::gtk
