// A web view that recovers by itself. When its content process ends abnormally, the page it
// showed is reloaded (the application's scripts come back with it); when that happens again
// soon after, the framework's error page with a Reload button is shown instead, so a page that
// crashes the engine cannot loop. When a page cannot be loaded (refused, unknown host, timeout,
// no network, a certificate that cannot be verified), the error page says so and the view
// tries again by itself, waiting longer each time, and at once when the network comes back;
// when the service answers, the view goes to the address that failed.

#include <string>

#include "framework/desktop/error_page.h"
#include "framework/gtk/backend.h"

namespace fw::gtk {

struct Recovery {
  Recovery() = default;
  Recovery(const Recovery&) = delete;
  Recovery& operator=(const Recovery&) = delete;
  ~Recovery() {
    if (retry_source != 0) g_source_remove(retry_source);
  }

  std::optional<ErrorPage> page;  // what the error page says, while there is one
  bool showing = false;           // the committed document is the error page
  unsigned attempt = 0;
  guint retry_source = 0;
  std::optional<LaunchGate::Clock::time_point> last_crash;
};

ViewState::ViewState() = default;
ViewState::~ViewState() = default;

namespace {

using Clock = LaunchGate::Clock;

// A second abnormal end within this time after the first is not reloaded again.
constexpr std::chrono::seconds kCrashWindow{30};

const std::string kErrorPageUri = std::string(kErrorPageScheme) + "://page/";

Recovery& recovery_of(ViewState& view) {
  if (!view.recovery) view.recovery = std::make_unique<Recovery>();
  return *view.recovery;
}

std::string icon_data_url(const AppState& state) {
  const auto& icon = state.context.default_window_icon;
  if (!icon || icon->rgba.size() != std::size_t{icon->width} * icon->height * 4) return {};
  GBytes* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
                                static_cast<int>(icon->height), static_cast<int>(icon->width * 4)));
  g_bytes_unref(bytes);
  gchar* png = nullptr;
  gsize size = 0;
  if (!pixbuf || !gdk_pixbuf_save_to_buffer(pixbuf.get(), &png, &size, "png", nullptr, nullptr)) {
    return {};
  }
  gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(png), size);
  std::string url = std::string("data:image/png;base64,") + base64;
  g_free(base64);
  g_free(png);
  return url;
}

std::optional<LoadProblem> problem_of(const GError* error) {
  if (!g_network_monitor_get_network_available(g_network_monitor_get_default())) {
    return LoadProblem::offline;
  }
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED:
        return LoadProblem::refused;
      case G_IO_ERROR_TIMED_OUT:
        return LoadProblem::timed_out;
      case G_IO_ERROR_HOST_NOT_FOUND:
        return LoadProblem::name_not_found;
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE:
        return LoadProblem::offline;
      case G_IO_ERROR_CANCELLED:
        return std::nullopt;
      default:
        return LoadProblem::other;
    }
  }
  if (error->domain == G_RESOLVER_ERROR) return LoadProblem::name_not_found;
  if (error->domain == G_TLS_ERROR) return LoadProblem::insecure;
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    return error->code == WEBKIT_NETWORK_ERROR_CANCELLED ? std::nullopt
                                                         : std::optional(LoadProblem::other);
  }
  // Policy decisions (a navigation that became a download, a refused one), plug-ins and
  // downloads are no failure of the page.
  return std::nullopt;
}

void retry_now(WebKitWebView* web_view, Recovery& recovery) {
  if (recovery.retry_source != 0) g_source_remove(recovery.retry_source);
  recovery.retry_source = 0;
  if (recovery.page) load_in_view(web_view, recovery.page->address);
}

gboolean on_retry_timer(gpointer data) {
  auto* web_view = static_cast<WebKitWebView*>(data);
  if (ViewState* view = view_state(web_view); view != nullptr && view->recovery) {
    view->recovery->retry_source = 0;
    retry_now(web_view, *view->recovery);
  }
  return G_SOURCE_REMOVE;
}

void schedule_retry(WebKitWebView* web_view, Recovery& recovery) {
  if (recovery.retry_source != 0) g_source_remove(recovery.retry_source);
  const auto delay = retry_delay(recovery.attempt++);
  recovery.retry_source =
      g_timeout_add_seconds(static_cast<guint>(delay.count()), &on_retry_timer, web_view);
}

void show_error_page(WebKitWebView* web_view, ViewState& view, LoadProblem problem,
                     const std::string& address) {
  Recovery& recovery = recovery_of(view);
  const bool same = recovery.showing && recovery.page && recovery.page->problem == problem &&
                    recovery.page->address == address;
  ErrorPage page;
  page.product_name = view.app->context.config.product_name;
  page.icon_url = same ? recovery.page->icon_url : icon_data_url(*view.app);
  page.problem = problem;
  page.address = address;
  if (auto url = url::parse(address)) page.host = url->host_with_port();
  page.retrying = problem != LoadProblem::crashed;
  recovery.page = std::move(page);
  // A retry that failed the same way leaves the page on show as it is.
  if (!same) load_in_view(web_view, kErrorPageUri);
  if (problem == LoadProblem::crashed) {
    if (recovery.retry_source != 0) g_source_remove(recovery.retry_source);
    recovery.retry_source = 0;
  } else {
    schedule_retry(web_view, recovery);
  }
}

void on_web_process_terminated(WebKitWebView* web_view, WebKitWebProcessTerminationReason reason,
                               ViewState* view) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  Recovery& recovery = recovery_of(*view);
  const auto now = Clock::now();
  const char* uri = webkit_web_view_get_uri(web_view);
  const std::string address =
      recovery.showing && recovery.page ? recovery.page->address : (uri != nullptr ? uri : "");
  if (recovery.last_crash && now - *recovery.last_crash < kCrashWindow) {
    show_error_page(web_view, *view, LoadProblem::crashed, address);
    return;
  }
  recovery.last_crash = now;
  webkit_web_view_reload(web_view);
}

gboolean on_tls_errors(WebKitWebView* web_view, const char* failing_uri,
                       GTlsCertificate* /*certificate*/, GTlsCertificateFlags /*errors*/,
                       ViewState* view) {
  // Never proceeds: no exception is ever allowed for the certificate.
  show_error_page(web_view, *view, LoadProblem::insecure,
                  failing_uri != nullptr ? failing_uri : "");
  return TRUE;
}

void on_network_changed(GNetworkMonitor* /*monitor*/, gboolean available, WebKitWebView* web_view) {
  ViewState* view = view_state(web_view);
  if (available == FALSE || view == nullptr || !view->recovery || !view->recovery->page) return;
  if (view->recovery->page->problem == LoadProblem::crashed) return;
  retry_now(web_view, *view->recovery);
}

void on_error_page_request(WebKitURISchemeRequest* request, gpointer /*data*/) {
  WebKitWebView* web_view = webkit_uri_scheme_request_get_web_view(request);
  ViewState* view = web_view != nullptr ? view_state(web_view) : nullptr;
  if (view == nullptr || !view->recovery || !view->recovery->page) {
    GError* error = g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const std::string html = render_error_page(*view->recovery->page);
  GBytes* bytes = g_bytes_new(html.data(), html.size());
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(html.size()),
                                   "text/html; charset=utf-8");
}

}  // namespace

void register_error_page_scheme(AppState& /*state*/, WebKitWebContext* context) {
  const std::string scheme(kErrorPageScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &on_error_page_request, nullptr,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // The page reaches nothing, and no page can show it in a frame.
  webkit_security_manager_register_uri_scheme_as_no_access(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, scheme.c_str());
}

void attach_recovery(WebKitWebView* web_view, ViewState& view) {
  g_signal_connect(web_view, "web-process-terminated", G_CALLBACK(&on_web_process_terminated),
                   &view);
  g_signal_connect(web_view, "load-failed-with-tls-errors", G_CALLBACK(&on_tls_errors), &view);
  g_signal_connect_object(g_network_monitor_get_default(), "network-changed",
                          G_CALLBACK(&on_network_changed), web_view, GConnectFlags{});
}

bool recover_from_load_failure(WebKitWebView* web_view, ViewState& view, const char* failing_uri,
                               const GError* error) {
  const std::string address = failing_uri != nullptr ? failing_uri : "";
  const auto problem = problem_of(error);
  if (!problem) return false;
  // The error page itself failing has nothing left to show.
  if (address.starts_with(kErrorPageScheme)) return true;
  show_error_page(web_view, view, *problem, address);
  return true;
}

bool is_error_page_load(const ViewState& view, std::string_view uri) {
  return uri == kErrorPageUri && view.recovery && view.recovery->page;
}

void note_page_committed(WebKitWebView* web_view, ViewState& view) {
  const char* uri = webkit_web_view_get_uri(web_view);
  if (uri != nullptr && std::string_view(uri) == kErrorPageUri) {
    recovery_of(view).showing = true;
    return;
  }
  if (!view.recovery) return;
  Recovery& recovery = *view.recovery;
  if (recovery.retry_source != 0) g_source_remove(recovery.retry_source);
  recovery.retry_source = 0;
  recovery.page.reset();
  recovery.showing = false;
  recovery.attempt = 0;
}

}  // namespace fw::gtk
