#include "tests/windows/webview2_double.h"

#include <shlwapi.h>

#include "framework/os/win32/wide.h"

namespace webview2_double {

bool WebView::start_navigation(const std::wstring& uri, UINT64 id, bool user, bool redirect) {
  const auto args = make<NavigationStarting>(uri, id, user, redirect);
  navigation_starting.raise(static_cast<ICoreWebView2*>(this), args.get());
  if (!args->cancelled) source = uri;
  return args->cancelled;
}

void WebView::complete_navigation(UINT64 id, COREWEBVIEW2_WEB_ERROR_STATUS status) {
  const auto args = make<NavigationCompleted>(id, status);
  navigation_completed.raise(static_cast<ICoreWebView2*>(this), args.get());
}

ComPtr<NewWindowRequested> WebView::request_new_window(const std::wstring& uri, bool user,
                                                       std::optional<Source> source) {
  auto args = make<NewWindowRequested>(uri, user, std::move(source));
  new_window_requested.raise(static_cast<ICoreWebView2*>(this), args.get());
  return args;
}

ComPtr<Response> WebView::request_resource(const std::wstring& uri,
                                           std::map<std::wstring, std::wstring> headers,
                                           const std::string& body) {
  auto content = ComPtr<IStream>::adopt(SHCreateMemStream(
      reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
  auto fields = make<Headers>();
  fields->values = std::move(headers);
  const auto args = make<WebResourceRequested>(make<Request>(uri, content, fields));
  web_resource_requested.raise(static_cast<ICoreWebView2*>(this), args.get());
  if (!args->response) return nullptr;
  // Only the environment's responses reach the backend.
  return ComPtr<Response>::retain(static_cast<Response*>(args->response.get()));
}

void WebView::fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  const auto args = make<ProcessFailed>(kind);
  process_failed.raise(static_cast<ICoreWebView2*>(this), args.get());
}

HRESULT WebView::get_Settings(ICoreWebView2Settings** out) {
  *out = ComPtr<ICoreWebView2Settings>(settings).detach();
  return S_OK;
}

HRESULT WebView::get_Source(LPWSTR* uri) {
  return fw::win32::co_task_copy(source, uri);
}

HRESULT WebView::Navigate(LPCWSTR uri) {
  runtime_.log.push_back("navigate " + fw::os::to_utf8(uri));
  return S_OK;
}

HRESULT WebView::Reload() {
  runtime_.log.emplace_back("reload");
  return S_OK;
}

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) {
  scripts.emplace_back(script);
  runtime_.log.emplace_back("add script");
  const auto held =
      ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::retain(done);
  runtime_.later.emplace_back([this, held] {
    runtime_.log.emplace_back("script registered");
    held->Invoke(S_OK, L"script-id");
  });
  return S_OK;
}

HRESULT WebView::AddWebResourceRequestedFilter(LPCWSTR uri,
                                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT /*context*/) {
  filters.emplace_back(uri);
  return S_OK;
}

HRESULT Environment::CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) {
  auto controller = make<Controller>(runtime_, parent);
  controllers.push_back(controller);
  runtime_.log.emplace_back("create controller");
  const auto held = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::retain(done);
  runtime_.later.emplace_back([held, controller] { held->Invoke(S_OK, controller.get()); });
  return S_OK;
}

HRESULT Environment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                               LPCWSTR headers,
                                               ICoreWebView2WebResourceResponse** response) {
  auto made = make<Response>();
  made->status = status;
  made->reason = reason != nullptr ? reason : L"";
  made->headers = headers != nullptr ? headers : L"";
  char chunk[4096];
  ULONG got = 0;
  while (content != nullptr && SUCCEEDED(content->Read(chunk, sizeof chunk, &got)) && got > 0)
    made->body.append(chunk, got);
  *response = ComPtr<ICoreWebView2WebResourceResponse>(made).detach();
  return S_OK;
}

}  // namespace webview2_double
