// The framework's error page, served from a scheme of its own: no page script, global or
// command grant of the application reaches it, and no page can show it in a frame.

#include "framework/desktop/error_page.h"
#include "framework/gtk/app_state.h"
#include "framework/gtk/web_window.h"

namespace fw::gtk {
namespace {

void on_error_page_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* state = static_cast<const AppState*>(data);
  WebKitWebView* web_view = webkit_uri_scheme_request_get_web_view(request);
  const WebWindow* window = web_view != nullptr ? state->window_of(web_view) : nullptr;
  const desktop::ErrorPage* page = window != nullptr ? window->error_page() : nullptr;
  if (page == nullptr) {
    GError* error = g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const std::string html = desktop::render_error_page(*page);
  GBytes* bytes = g_bytes_new(html.data(), html.size());
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(html.size()),
                                   "text/html; charset=utf-8");
}

}  // namespace

void register_error_page_scheme(AppState& state, WebKitWebContext* context) {
  const std::string scheme(desktop::kErrorPageScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &on_error_page_request, &state,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_no_access(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, scheme.c_str());
}

}  // namespace fw::gtk
