// The page-to-shell command bridge on WebKitGTK: only the engine glue. A call arrives as a
// request to the bridge's URI scheme; framework/bridge/scheme_call.h decides and answers. The
// caller's origin is the Origin header the engine attached, which page script cannot set; the
// calling window is the one whose web view made the request.

#include <string>

#include "framework/bridge/scheme_call.h"
#include "framework/bridge/wire.h"
#include "framework/gtk/app_state.h"
#include "framework/gtk/web_window.h"

namespace fw::gtk {
namespace {

// The body of a string fetch travels with the request, so reading it does not wait. One over
// the bound is not read on, nor one whose stated length is over it.
std::optional<std::string> read_body(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (headers != nullptr &&
      soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
      !bridge::body_within_bound(
          static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers)))) {
    return std::nullopt;
  }
  auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return std::nullopt;
  std::string body;
  char chunk[4096];
  for (;;) {
    gsize got = 0;
    if (!g_input_stream_read_all(stream.get(), chunk, sizeof chunk, &got, nullptr, nullptr)) {
      return std::nullopt;
    }
    body.append(chunk, got);
    if (!bridge::body_within_bound(body.size())) return std::nullopt;
    if (got < sizeof chunk) return body;
  }
}

const char* origin_of(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  return headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
}

acl::LocalOrigins local_origins(const Config& config) {
  acl::LocalOrigins origins;
  if (const url::Url* url = config.app_url()) origins.app_url = *url;
  return origins;
}

// Nothing when the call is to be dropped.
std::optional<bridge::Response> decide(AppState& state, WebKitURISchemeRequest* request) {
  if (!state.invoke_key) return std::nullopt;
  const auto body = read_body(request);
  if (!body) return std::nullopt;
  // A web view that is no window's (any more) has no caller to act for.
  const WebWindow* window = state.window_of(webkit_uri_scheme_request_get_web_view(request));
  if (window == nullptr) return std::nullopt;
  const char* origin = origin_of(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const auto controls = window_controls(state);
  return bridge::answer_call({.path = path != nullptr ? path : "",
                              .origin = origin != nullptr ? origin : "",
                              .window = window->label(),
                              .body = *body},
                             *state.invoke_key, local_origins(state.context.config),
                             state.context.authority, *controls);
}

// Finished with a plain failure: the page sees a failed load, no content and no reason.
void drop(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, "");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void respond(WebKitURISchemeRequest* request, const bridge::Response& answer) {
  GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), answer.status, nullptr);
  const std::string content_type(answer.content_type);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The page is always of another origin than the scheme: without this the engine keeps the
  // answer from it.
  const char* origin = origin_of(request);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                              origin != nullptr ? origin : "*");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes them over
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_bridge_request(WebKitURISchemeRequest* request, gpointer data) {
  std::optional<bridge::Response> answer;
  try {
    answer = decide(*static_cast<AppState*>(data), request);
  } catch (...) {
    // Nothing may unwind into the engine; a call that failed this way is dropped.
    answer.reset();
  }
  if (answer) {
    respond(request, *answer);
  } else {
    drop(request);
  }
}

}  // namespace

void register_bridge(AppState& state, WebKitWebContext* context) {
  if (!state.invoke_key) {
    auto key = bridge::InvokeKey::generate();
    if (!key) fatal_stop(key.error().message);
    state.invoke_key = std::move(*key);
  }
  const std::string scheme(bridge::kScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &on_bridge_request, &state,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Reachable by fetch from pages of any origin (CORS), and from https pages without being
  // blocked as mixed content (secure).
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

}  // namespace fw::gtk
