// The bridge and the error page over WebView2's custom schemes: only the engine glue. A bridge
// call arrives as a request to "ipc://localhost/<command>"; framework/bridge/scheme_call.h
// decides and answers. The caller's origin is the Origin header the engine attached, which page
// script cannot set; the calling window is the one whose web view made the request. A request
// left unanswered fails: the page sees a failed fetch, no content and no reason.

#include <shlwapi.h>

#include <string>

#include "framework/bridge/scheme_call.h"
#include "framework/bridge/wire.h"
#include "framework/desktop/error_page.h"
#include "framework/os/win32/wide.h"
#include "framework/text/ascii.h"
#include "framework/win32/app_state.h"
#include "framework/win32/web_window.h"

namespace fw::win32 {
namespace {

std::optional<std::string> header(ICoreWebView2WebResourceRequest* request, const wchar_t* name) {
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  BOOL present = FALSE;
  if (FAILED(request->get_Headers(headers.put())) || !headers ||
      FAILED(headers->Contains(name, &present)) || !present) {
    return std::nullopt;
  }
  CoTaskString value;
  if (FAILED(headers->GetHeader(name, value.put()))) return std::nullopt;
  return os::to_utf8(value.view());
}

// One over the bound is not read on, nor one whose stated length is over it.
std::optional<std::string> read_body(ICoreWebView2WebResourceRequest* request) {
  if (const auto length = header(request, L"Content-Length")) {
    std::uint64_t stated = 0;
    for (const char c : *length) {
      if (!text::is_ascii_digit(c)) return std::nullopt;
      stated = stated * 10 + static_cast<std::uint64_t>(c - '0');
      if (!bridge::body_within_bound(stated)) return std::nullopt;
    }
  }
  ComPtr<IStream> stream;
  if (FAILED(request->get_Content(stream.put())) || !stream) return std::string();
  std::string body;
  char chunk[4096];
  for (;;) {
    ULONG got = 0;
    const HRESULT read = stream->Read(chunk, sizeof chunk, &got);
    if (FAILED(read)) return std::nullopt;
    body.append(chunk, got);
    if (!bridge::body_within_bound(body.size())) return std::nullopt;
    if (got == 0 || read == S_FALSE) return body;
  }
}

const wchar_t* reason_of(unsigned status) {
  switch (status) {
    case 200:
      return L"OK";
    case 400:
      return L"Bad Request";
    case 403:
      return L"Forbidden";
    case 404:
      return L"Not Found";
    default:
      return L"";
  }
}

void respond(ICoreWebView2Environment* environment,
             ICoreWebView2WebResourceRequestedEventArgs* args, unsigned status,
             const std::string& body, std::string_view content_type, const std::string& headers) {
  const ComPtr<IStream> stream = ComPtr<IStream>::adopt(SHCreateMemStream(
      reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
  if (!stream) return;
  const std::wstring all =
      os::to_wide("Content-Type: " + std::string(content_type) + "\r\n" + headers);
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (FAILED(environment->CreateWebResourceResponse(stream.get(), static_cast<int>(status),
                                                    reason_of(status), all.c_str(),
                                                    response.put()))) {
    return;
  }
  args->put_Response(response.get());
}

acl::LocalOrigins local_origins(const Config& config) {
  acl::LocalOrigins origins;
  if (const url::Url* url = config.app_url()) origins.app_url = *url;
  return origins;
}

void answer_bridge(AppState& state, WebWindow& window, ICoreWebView2Environment* environment,
                   ICoreWebView2WebResourceRequestedEventArgs* args,
                   ICoreWebView2WebResourceRequest* request, const url::Url& target) {
  if (!state.invoke_key) return;
  const auto body = read_body(request);
  if (!body) return;
  const std::string origin = header(request, L"Origin").value_or("");
  const std::string cors =
      "Access-Control-Allow-Origin: " + (origin.empty() ? std::string("*") : origin) +
      "\r\nCache-Control: no-store";
  const std::string path = target.pathname();
  const bridge::SchemeCall call{
      .path = path, .origin = origin, .window = window.label(), .body = *body};
  // The framework's own commands, judged as the bridge rules; only carried out here.
  const std::string command = bridge::command_from_path(path);
  if (command == bridge::kAppBadgeCommand || command == bridge::kPageKeyCommand) {
    const bool badge = command == bridge::kAppBadgeCommand;
    const bridge::OwnCall verdict =
        badge ? bridge::judge_badge_call(call, *state.invoke_key, window.home(),
                                         [](std::string_view message) {
                                           return desktop::parse_badge(message).has_value();
                                         })
              : bridge::judge_page_key_call(call, *state.invoke_key, window.home());
    if (!verdict.answer) return;
    if (verdict.answer->status == 200) {
      if (badge) {
        show_badge(state, *desktop::parse_badge(verdict.argument));
      } else {
        window.key_after_page(
            desktop::KeyChord{.letter = verdict.argument.front(), .control = true});
      }
    }
    respond(environment, args, verdict.answer->status, verdict.answer->body,
            verdict.answer->content_type, cors);
    return;
  }
  const auto controls = window_controls(state);
  const auto answer =
      bridge::answer_call(call, *state.invoke_key, local_origins(state.context.config),
                          state.context.authority, *controls);
  if (!answer) return;
  // The page is always of another origin than the scheme: without this the engine keeps the
  // answer from it.
  respond(environment, args, answer->status, answer->body, answer->content_type, cors);
}

}  // namespace

void filter_scheme_requests(ICoreWebView2* web_view) {
  // The older call is documented to raise nothing for requests of frames of another origin;
  // with the source kinds, every document's request comes here and is answered (or refused).
  const auto kinds = ComPtr<ICoreWebView2>::retain(web_view).as<ICoreWebView2_22>();
  for (const std::string_view scheme : {bridge::kScheme, desktop::kErrorPageScheme}) {
    const std::wstring filter = os::to_wide(std::string(scheme) + "://*");
    if (kinds) {
      kinds->AddWebResourceRequestedFilterWithRequestSourceKinds(
          filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
          COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT);
    } else {
      web_view->AddWebResourceRequestedFilter(filter.c_str(),
                                              COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    }
  }
}

bool answer_scheme_request(AppState& state, WebWindow& window,
                           ICoreWebView2Environment* environment,
                           ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  CoTaskString uri;
  if (environment == nullptr || FAILED(args->get_Request(request.put())) || !request ||
      FAILED(request->get_Uri(uri.put()))) {
    return false;
  }
  const auto target = url::parse(os::to_utf8(uri.view()));
  if (!target) return false;
  if (target->scheme == bridge::kScheme) {
    answer_bridge(state, window, environment, args, request.get(), *target);
    return true;
  }
  if (target->scheme == desktop::kErrorPageScheme) {
    // Only the window's own error page, while it has one to show.
    if (const desktop::ErrorPage* page = window.error_page()) {
      respond(environment, args, 200, desktop::render_error_page(*page), "text/html; charset=utf-8",
              "Cache-Control: no-store");
    }
    return true;
  }
  return false;
}

}  // namespace fw::win32
