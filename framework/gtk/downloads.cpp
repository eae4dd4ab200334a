// Downloads. WebKit writes the bytes; the destination is ours: the user's Downloads folder, a
// plain name reduced from the suggestion, a temporary file created exclusively that takes the
// first free variant of the name only when complete, and nothing left behind by a failure.
// Each download shows a notice below the page with its progress, then "Open" and "Show in
// Folder", or what went wrong.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "framework/desktop/download_name.h"
#include "framework/gtk/desktop.h"
#include "framework/os/download_file.h"

namespace fw::gtk {
namespace {

constexpr const char* kAttachedKey = "fw-downloads-attached";
constexpr const char* kDownloadKey = "fw-download";
constexpr const char* kPathKey = "fw-download-path";
constexpr const char* kNoticeDownloadKey = "fw-notice-download";
// How long cancelled downloads get to stop before their files are removed regardless.
constexpr guint kStopGraceMilliseconds = 2000;

enum Response { kCancel = 1, kOpen, kShowInFolder };

std::string downloads_folder() {
  const std::string home = g_get_home_dir();
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::string folder = special != nullptr ? special : "";
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  // An unset folder, or one set to the home folder itself (how user-dirs disables it):
  // never straight into $HOME, where a page could drop files that run at log-in.
  std::string plain_home = home;
  while (plain_home.size() > 1 && plain_home.back() == '/')
    plain_home.pop_back();
  if (folder.empty() || folder == plain_home) folder = plain_home + "/Downloads";
  return folder;
}

struct Download {
  GObjectPtr<WebKitWebView> web_view;
  GObjectPtr<GtkWidget> notice;
  GObjectPtr<GtkWidget> label;
  GObjectPtr<GtkWidget> progress;
  std::optional<os::DownloadFile> file;
  std::string plain_name;
  bool failed = false;
  bool settled = false;
};

os::NameVariant variants_of(const std::string& plain) {
  return [plain](unsigned n) { return numbered_variant(plain, n); };
}

std::string path_in(const std::string& folder, const std::string& name) {
  return folder + "/" + name;
}

// Files WebKit may have made beside the destination.
void discard(Download& download) {
  if (!download.file) return;
  os::discard_download(download.file.value());
  os::DownloadFile engine_file = *download.file;
  engine_file.temporary += ".wkdownload";
  os::discard_download(engine_file);
  download.file.reset();
}

// --- The notice ------------------------------------------------------------------------------

void open_path(const std::string& uri) {
  g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr);
}

void on_file_manager_answer(GObject* source, GAsyncResult* result, gpointer folder_uri) {
  std::unique_ptr<char, decltype(&g_free)> uri(static_cast<char*>(folder_uri), &g_free);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply != nullptr) {
    g_variant_unref(reply);
    return;
  }
  g_error_free(error);
  // No file manager that can point at a file: open the folder itself.
  open_path(uri.get());
}

// The desktop's file manager, asked to show the file selected in its folder.
void show_in_folder(const std::string& path) {
  char* file_uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  char* folder = g_path_get_dirname(path.c_str());
  char* folder_uri = g_filename_to_uri(folder, nullptr, nullptr);
  g_free(folder);
  if (file_uri == nullptr || folder_uri == nullptr) {
    g_free(file_uri);
    g_free(folder_uri);
    return;
  }
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) {
    open_path(folder_uri);
    g_free(folder_uri);
  } else {
    const char* uris[] = {file_uri, nullptr};
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems",
                           g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                           nullptr, &on_file_manager_answer, folder_uri);
    g_object_unref(bus);
  }
  g_free(file_uri);
}

void on_notice_response(GtkInfoBar* notice, gint response, gpointer /*unused*/) {
  const auto* path = static_cast<const char*>(g_object_get_data(G_OBJECT(notice), kPathKey));
  switch (response) {
    case kCancel:
      if (auto* download = static_cast<WebKitDownload*>(
              g_object_get_data(G_OBJECT(notice), kNoticeDownloadKey))) {
        webkit_download_cancel(download);
      }
      return;
    case kOpen:
      if (path != nullptr) {
        if (char* uri = g_filename_to_uri(path, nullptr, nullptr)) {
          open_path(uri);
          g_free(uri);
        }
      }
      return;
    case kShowInFolder:
      if (path != nullptr) show_in_folder(path);
      return;
    default:
      gtk_widget_destroy(GTK_WIDGET(notice));
  }
}

void clear_buttons(GtkInfoBar* notice) {
  GtkWidget* area = gtk_info_bar_get_action_area(notice);
  GList* children = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList* l = children; l != nullptr; l = l->next)
    gtk_widget_destroy(GTK_WIDGET(l->data));
  g_list_free(children);
}

void show_notice(Download& download, WebKitDownload* engine_download, WindowChrome& chrome) {
  GtkWidget* notice = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(notice), GTK_MESSAGE_INFO);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  GtkWidget* label = gtk_label_new("");
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  GtkWidget* progress = gtk_progress_bar_new();
  gtk_widget_set_size_request(progress, 160, -1);
  gtk_widget_set_valign(progress, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(row), progress, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(notice))), row);
  gtk_info_bar_add_button(GTK_INFO_BAR(notice), "Cancel", kCancel);
  g_object_set_data(G_OBJECT(notice), kNoticeDownloadKey, engine_download);
  g_signal_connect(notice, "response", G_CALLBACK(&on_notice_response), nullptr);
  gtk_box_pack_end(GTK_BOX(chrome.downloads), notice, FALSE, FALSE, 0);
  gtk_widget_show_all(notice);
  download.notice = GObjectPtr<GtkWidget>::retain(notice);
  download.label = GObjectPtr<GtkWidget>::retain(label);
  download.progress = GObjectPtr<GtkWidget>::retain(progress);
}

void set_text(const Download& download, const std::string& text) {
  if (download.label) gtk_label_set_text(GTK_LABEL(download.label.get()), text.c_str());
}

std::string size_text(guint64 bytes) {
  char* text = g_format_size(bytes);
  std::string s = text;
  g_free(text);
  return s;
}

void notice_finished(Download& download, WebKitDownload* engine_download, const std::string& path,
                     const std::string& name) {
  if (!download.notice) return;
  auto* notice = GTK_INFO_BAR(download.notice.get());
  g_object_set_data(G_OBJECT(notice), kNoticeDownloadKey, nullptr);
  g_object_set_data_full(G_OBJECT(notice), kPathKey, g_strdup(path.c_str()), &g_free);
  clear_buttons(notice);
  gtk_info_bar_add_button(notice, "Open", kOpen);
  gtk_info_bar_add_button(notice, "Show in Folder", kShowInFolder);
  gtk_info_bar_set_show_close_button(notice, TRUE);
  gtk_widget_hide(download.progress.get());
  set_text(download, name + " — " +
                         size_text(webkit_download_get_received_data_length(engine_download)) +
                         ", saved in Downloads");
}

void notice_failed(Download& download, const std::string& why) {
  if (!download.notice) return;
  auto* notice = GTK_INFO_BAR(download.notice.get());
  g_object_set_data(G_OBJECT(notice), kNoticeDownloadKey, nullptr);
  clear_buttons(notice);
  gtk_info_bar_set_message_type(notice, GTK_MESSAGE_ERROR);
  gtk_info_bar_set_show_close_button(notice, TRUE);
  gtk_widget_hide(download.progress.get());
  set_text(download, download.plain_name + " was not downloaded: " + why);
}

// --- The download ----------------------------------------------------------------------------

Download* record_of(WebKitDownload* download) {
  return static_cast<Download*>(g_object_get_data(G_OBJECT(download), kDownloadKey));
}

// The download no longer runs: the window may be waiting for that to close.
void settle(Download& record, WebKitDownload* download) {
  if (record.settled) return;
  record.settled = true;
  if (!record.web_view) return;
  WindowChrome* chrome = chrome_of(record.web_view.get());
  if (chrome == nullptr) return;
  chrome->running.erase(download);
  if (chrome->running.empty() && chrome->when_downloads_stopped) {
    auto done = std::move(chrome->when_downloads_stopped);
    chrome->when_downloads_stopped = nullptr;
    done();
  }
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, Download* record) {
  record->plain_name = plain_file_name(suggested != nullptr ? suggested : "");
  WindowChrome* chrome = record->web_view ? chrome_of(record->web_view.get()) : nullptr;
  if (chrome != nullptr) show_notice(*record, download, *chrome);

  const std::string folder = downloads_folder();
  auto ready = os::ensure_folder(folder);
  Expected<os::DownloadFile> file = ready ? os::reserve_download(folder, variants_of(record->plain_name))
                                             : Expected<os::DownloadFile>(ready.error());
  if (!file) {
    record->failed = true;
    notice_failed(*record, "the Downloads folder cannot be written (" + file.error().message + ")");
    webkit_download_cancel(download);
    return TRUE;
  }
  record->file = std::move(*file);
  set_text(*record, record->file->name + " — starting");
  // The engine replaces the empty temporary file we created; the final name is ours to give.
  webkit_download_set_allow_overwrite(download, TRUE);
  char* uri = g_filename_to_uri(path_in(folder, record->file->temporary).c_str(), nullptr, nullptr);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_received_data(WebKitDownload* download, guint64 /*length*/, Download* record) {
  if (!record->file || !record->progress) return;
  const guint64 received = webkit_download_get_received_data_length(download);
  WebKitURIResponse* response = webkit_download_get_response(download);
  const guint64 total = response != nullptr ? webkit_uri_response_get_content_length(response) : 0;
  auto* bar = GTK_PROGRESS_BAR(record->progress.get());
  if (total > 0) {
    gtk_progress_bar_set_fraction(bar, webkit_download_get_estimated_progress(download));
    set_text(*record, record->file->name + " — " + size_text(received) + " of " + size_text(total));
  } else {
    gtk_progress_bar_pulse(bar);
    set_text(*record, record->file->name + " — " + size_text(received));
  }
}

// What a server refused with, or nothing.
std::optional<std::string> refusal(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  const guint status = response != nullptr ? webkit_uri_response_get_status_code(response) : 0;
  if (status < 400) return std::nullopt;
  return "the server answered " + std::to_string(status);
}

std::string failure_text(WebKitDownload* download, const GError* error) {
  if (auto refused = refusal(download)) return *refused;
  if (error != nullptr && error->domain == WEBKIT_DOWNLOAD_ERROR) {
    switch (error->code) {
      case WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER:
        return "cancelled";
      case WEBKIT_DOWNLOAD_ERROR_DESTINATION:
        return "it could not be written to the Downloads folder";
      case WEBKIT_DOWNLOAD_ERROR_NETWORK:
        return "the connection failed";
      default:
        break;
    }
  }
  return "the transfer failed";
}

// A download that fails before it has a destination has no notice yet: the name comes from
// its address.
void show_early_failure(Download& record, WebKitDownload* download) {
  if (record.notice || !record.web_view) return;
  WindowChrome* chrome = chrome_of(record.web_view.get());
  if (chrome == nullptr) return;
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  const auto address = url::parse(uri != nullptr ? uri : "");
  std::string last;
  if (address && !address->has_opaque_path()) {
    const std::string path = address->serialize_path();
    last = path.substr(path.rfind('/') + 1);
    if (char* decoded = g_uri_unescape_string(last.c_str(), nullptr)) {
      last = decoded;
      g_free(decoded);
    }
  }
  record.plain_name = plain_file_name(last);
  show_notice(record, download, *chrome);
}

void on_failed(WebKitDownload* download, GError* error, Download* record) {
  discard(*record);
  show_early_failure(*record, download);
  if (!record->failed) notice_failed(*record, failure_text(download, error));
  record->failed = true;
  settle(*record, download);
}

void on_finished(WebKitDownload* download, Download* record) {
  if (record->failed || !record->file) {
    discard(*record);
    settle(*record, download);
    return;
  }
  // An error page is not the file the user asked for.
  if (auto refused = refusal(download)) {
    discard(*record);
    record->failed = true;
    notice_failed(*record, *refused);
    settle(*record, download);
    return;
  }
  const os::DownloadFile file = *record->file;
  auto name = os::publish_download(file, variants_of(record->plain_name));
  if (!name) {
    discard(*record);
    record->failed = true;
    notice_failed(*record, "it could not be saved (" + name.error().message + ")");
  } else {
    record->file.reset();
    notice_finished(*record, download, path_in(file.folder, *name), *name);
  }
  settle(*record, download);
}

void delete_record(gpointer record) {
  std::unique_ptr<Download>(static_cast<Download*>(record));
}

void on_download_started(WebKitWebContext* /*context*/, WebKitDownload* download, gpointer) {
  auto record = std::make_unique<Download>();
  WebKitWebView* web_view = webkit_download_get_web_view(download);
  if (web_view != nullptr) {
    record->web_view = GObjectPtr<WebKitWebView>::retain(web_view);
    if (WindowChrome* chrome = chrome_of(web_view)) chrome->running.insert(download);
  }
  Download* raw = record.get();
  g_object_set_data_full(G_OBJECT(download), kDownloadKey, record.release(), &delete_record);
  g_signal_connect(download, "decide-destination", G_CALLBACK(&on_decide_destination), raw);
  g_signal_connect(download, "received-data", G_CALLBACK(&on_received_data), raw);
  g_signal_connect(download, "failed", G_CALLBACK(&on_failed), raw);
  g_signal_connect(download, "finished", G_CALLBACK(&on_finished), raw);
}

struct StopWait {
  GObjectPtr<WebKitWebView> web_view;
};

void delete_stop_wait(gpointer wait) {
  std::unique_ptr<StopWait>(static_cast<StopWait*>(wait));
}

// Cancelled downloads that have not reported back in time: their files go now.
gboolean on_stop_grace_over(gpointer data) {
  const auto* wait = static_cast<StopWait*>(data);
  WindowChrome* chrome = chrome_of(wait->web_view.get());
  if (chrome == nullptr || !chrome->when_downloads_stopped) return G_SOURCE_REMOVE;
  for (WebKitDownload* download : std::set(chrome->running)) {
    if (Download* record = record_of(download)) discard(*record);
  }
  chrome->running.clear();
  auto done = std::move(chrome->when_downloads_stopped);
  chrome->when_downloads_stopped = nullptr;
  done();
  return G_SOURCE_REMOVE;
}

// A link to a data: URL cannot show its document here (the window keeps to its origin), but
// its bytes are what the page offers to save, as <a download href="data:..."> does.
gboolean on_link_to_data(WebKitWebView* /*web_view*/, WebKitPolicyDecision* decision,
                         WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
    return FALSE;
  }
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri == nullptr || g_ascii_strncasecmp(uri, "data:", 5) != 0) return FALSE;
  webkit_policy_decision_download(decision);
  return TRUE;
}

}  // namespace

void attach_data_link_downloads(WebKitWebView* web_view) {
  g_signal_connect(web_view, "decide-policy", G_CALLBACK(&on_link_to_data), nullptr);
}

void attach_downloads(WebKitWebContext* context) {
  if (g_object_get_data(G_OBJECT(context), kAttachedKey) != nullptr) return;
  g_object_set_data(G_OBJECT(context), kAttachedKey, GINT_TO_POINTER(1));
  g_signal_connect(context, "download-started", G_CALLBACK(&on_download_started), nullptr);
}

void stop_downloads(WebKitWebView* web_view, std::function<void()> done) {
  WindowChrome* chrome = chrome_of(web_view);
  if (chrome == nullptr || chrome->running.empty()) {
    done();
    return;
  }
  chrome->when_downloads_stopped = std::move(done);
  auto wait = std::make_unique<StopWait>(StopWait{GObjectPtr<WebKitWebView>::retain(web_view)});
  g_timeout_add_full(G_PRIORITY_DEFAULT, kStopGraceMilliseconds, &on_stop_grace_over,
                     wait.release(), &delete_stop_wait);
  for (WebKitDownload* download : std::set(chrome->running))
    webkit_download_cancel(download);
}

}  // namespace fw::gtk
