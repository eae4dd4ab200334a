/*
 * Plays the WebView2 runtime and the taskbar inside a test process: the backend calls the COM
 * methods, and a test sets off events through the rest. An event method builds its arguments,
 * raises the event, and then reads or returns what the handlers left in those arguments. Work the
 * runtime would finish later, such as navigations, script registration and controller creation, is
 * put on runtime_.later as a closure and takes effect when that queue is run, while runtime_.log
 * keeps the order of calls. Separately, a LoopWatch hooks its thread to record and stop modal
 * loops, and menus are converted between short text and COM collections.
 */
#include "tests/windows/webview2_double.h"

#include <shlwapi.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "framework/os/win32/wide.h"

namespace webview2_double {
namespace {

// The hook procedures are static and receive no pointer of ours, so they reach the current watch
// through this. It holds one watch: a second one alive at the same time would take its place.
LoopWatch* watching = nullptr;

void note_loop(const char* what) {
  if (watching != nullptr) {
    // An event_depth above zero marks a loop started while a handler was running, giving for
    // example "dialog in an event" instead of "dialog".
    watching->started.push_back(std::string(what) + (event_depth > 0 ? " in an event" : ""));
  }
}

// "ipc://*" matches every address that starts with "ipc://".
bool matches(const std::wstring& filter, const std::wstring& uri) {
  // A star counts as a wildcard at the end alone; elsewhere it is compared as an ordinary
  // character. The empty check guards back(), which needs at least one character.
  if (!filter.empty() && filter.back() == L'*') {
    return uri.starts_with(std::wstring_view(filter).substr(0, filter.size() - 1));
  }
  return uri == filter;
}

}  // namespace

LoopWatch::LoopWatch() {
  watching = this;
  // Both hooks cover the constructing thread alone, so the watch must be made on the thread whose
  // windows are tested.
  cbt_ = SetWindowsHookExW(WH_CBT, &LoopWatch::on_cbt, nullptr, GetCurrentThreadId());
  call_ = SetWindowsHookExW(WH_CALLWNDPROC, &LoopWatch::on_call, nullptr, GetCurrentThreadId());
}

LoopWatch::~LoopWatch() {
  // A hook that could not be installed left a null handle and is skipped.
  if (cbt_ != nullptr) UnhookWindowsHookEx(cbt_);
  if (call_ != nullptr) UnhookWindowsHookEx(call_);
  watching = nullptr;
}

// The move and size loops start from their system commands, dialogs from their window: each is
// written down and stopped before it runs, so that no test waits on a loop of its own.
LRESULT CALLBACK LoopWatch::on_cbt(int code, WPARAM w, LPARAM l) {
  // Windows uses the low four bits of a system command itself, so they are masked off: a caption
  // drag arrives as 0xF012, and 0xF012 & 0xFFF0 is 0xF010, SC_MOVE. Returning 1 stops the command.
  // This branch writes no note; a caption press is noted in on_call.
  if (code == HCBT_SYSCOMMAND && ((w & 0xFFF0) == SC_MOVE || (w & 0xFFF0) == SC_SIZE)) {
    return 1;
  }
  if (code == HCBT_CREATEWND) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): Win32 passes pointers as integers
    const auto* create = reinterpret_cast<const CBT_CREATEWNDW*>(l);
    // The class may be an atom stored in the pointer or a string, so that is settled before it is
    // read as text. Both forms of the dialog class have to be caught.
    const LPCWSTR name = create->lpcs->lpszClass;
    // The dialog class is the atom 32770.
    if (IS_INTRESOURCE(name) ? reinterpret_cast<ULONG_PTR>(name) == 32770
                             : std::wstring_view(name) == L"#32770") {
      note_loop("dialog");
      // Refuses the window: its creation fails, so the dialog call returns to its caller without
      // running a loop.
      return 1;
    }
  }
  return CallNextHookEx(nullptr, code, w, l);
}

// A press on the caption, sent to a window, starts the system's move loop.
LRESULT CALLBACK LoopWatch::on_call(int code, WPARAM w, LPARAM l) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): Win32 passes pointers as integers
  const auto* sent = reinterpret_cast<const CWPSTRUCT*>(l);
  // This hook sees messages that are sent, before the window procedure gets them, but cannot stop
  // them. The loop itself is stopped in on_cbt, once the press has become a move command.
  if (code == HC_ACTION && sent->message == WM_NCLBUTTONDOWN && sent->wParam == HTCAPTION) {
    note_loop("move");
  }
  return CallNextHookEx(nullptr, code, w, l);
}

namespace {

// Reads one level of menu text from at until its end or a closing bracket.
ComPtr<ContextMenuItems> read_menu(std::wstring_view text, std::size_t& at) {
  // The position is shared by reference through the recursion, so the outer level goes on where
  // the inner one stopped. "Copy,-,More[A,B]" gives a command, a separator and a submenu holding
  // two commands.
  auto menu = make<ContextMenuItems>();
  while (at < text.size() && text[at] != L']') {
    const std::size_t end = text.find_first_of(L",[]", at);
    std::wstring name(text.substr(at, end - at));
    // With no delimiter left, substr has already cut the name at the end of the text, and the
    // position moves there to end the loop.
    at = end == std::wstring_view::npos ? text.size() : end;
    auto kind = name == L"-" ? COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR
                             : COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
    ComPtr<ICoreWebView2ContextMenuItemCollection> children;
    if (at < text.size() && text[at] == L'[') {
      kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU;
      // Steps over the opening bracket before reading the inner level, which stops on the closing
      // one without consuming it.
      children = read_menu(text, ++at);
      ++at;  // the closing bracket
    }
    if (kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR) name.clear();
    menu->items.push_back(make<ContextMenuItem>(std::move(name), kind, std::move(children)));
    // A comma after the last item adds nothing: "A," is one item. Two commas in a row give a
    // command with an empty name between them.
    if (at < text.size() && text[at] == L',') ++at;
  }
  return menu;
}

}  // namespace

ComPtr<ContextMenuItems> menu_of(std::wstring_view text) {
  std::size_t at = 0;
  return read_menu(text, at);
}

// The reverse of menu_of: text such as "A,-,B[C]" comes back unchanged. It goes through the COM
// interfaces alone, so the collection need not be one that menu_of made.
std::wstring text_of(ICoreWebView2ContextMenuItemCollection* menu) {
  std::wstring text;
  UINT32 count = 0;
  menu->get_Count(&count);
  for (UINT32 i = 0; i < count; ++i) {
    ComPtr<ICoreWebView2ContextMenuItem> item;
    menu->GetValueAtIndex(i, item.put());
    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind{};
    item->get_Kind(&kind);
    fw::win32::CoTaskString name;
    item->get_Name(name.put());
    if (i > 0) text += L",";
    text += kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR ? std::wstring(L"-")
                                                                  : std::wstring(name.view());
    ComPtr<ICoreWebView2ContextMenuItemCollection> children;
    // A submenu that gives no child collection is written as its bare name, without brackets.
    if (kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU &&
        SUCCEEDED(item->get_Children(children.put())) && children) {
      text += L"[" + text_of(children.get()) + L"]";
    }
  }
  return text;
}

ComPtr<ContextMenuRequested> WebView::request_context_menu(std::wstring_view menu) {
  auto args = make<ContextMenuRequested>(menu_of(menu));
  context_menu_requested.raise(static_cast<ICoreWebView2*>(this), args.get());
  return args;
}

// The reference: a download the host cancels is not saved, and its state becomes interrupted
// with the user's cancel as the reason.
ComPtr<DownloadStarting> WebView::start_download(const std::wstring& uri) {
  // Takes what follows the last slash, so an address ending in /files/report.pdf is offered as
  // report.pdf in the download folder. With no slash, npos + 1 wraps to 0 and the whole address is
  // the name.
  const std::wstring name = uri.substr(uri.find_last_of(L'/') + 1);
  auto args = make<DownloadStarting>(make<DownloadOperation>(uri), L"C:\\Downloads\\" + name);
  download_starting.raise(static_cast<ICoreWebView2*>(this), args.get());
  if (args->cancelled)
    args->operation->interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED);
  return args;
}

HRESULT NewWindowRequested::put_NewWindow(ICoreWebView2* view) {
  // Holds a reference to the view for as long as these arguments keep it. The view must be a
  // WebView of this double, because the cast below is unchecked.
  new_window = ComPtr<ICoreWebView2>::retain(view);
  // The new web contents start here: filters set before this act on nothing.
  auto* handed = static_cast<WebView*>(view);
  // After this request_resource finds no match and returns null until filters are added again.
  handed->filters.clear();
  handed->handed_over = true;
  return S_OK;
}

void WebView::navigate_through(const std::wstring& uri, UINT64 id, bool user) {
  // True means cancelled. A cancelled navigation still completes, but with no content-loading
  // event between; the one id ties its events together.
  if (start_navigation(uri, id, user)) {
    complete_navigation(id, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    return;
  }
  const auto loading = make<ContentLoading>(id);
  content_loading.raise(static_cast<ICoreWebView2*>(this), loading.get());
  complete_navigation(id, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
}

ComPtr<PermissionRequested> WebView::request_permission(const std::wstring& uri,
                                                        COREWEBVIEW2_PERMISSION_KIND kind) {
  auto args = make<PermissionRequested>(uri, kind);
  permission_requested.raise(static_cast<ICoreWebView2*>(this), args.get());
  return args;
}

ComPtr<ScriptDialogOpening> WebView::open_script_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind) {
  auto args = make<ScriptDialogOpening>(kind);
  script_dialog_opening.raise(static_cast<ICoreWebView2*>(this), args.get());
  return args;
}

HRESULT WebView::get_DocumentTitle(LPWSTR* title) {
  return fw::win32::co_task_copy(L"", title);
}

bool WebView::start_navigation(const std::wstring& uri, UINT64 id, bool user, bool redirect) {
  const auto args = make<NavigationStarting>(uri, id, user, redirect);
  navigation_starting.raise(static_cast<ICoreWebView2*>(this), args.get());
  // Set after the handlers have run, so get_Source still gives the old address during the event,
  // and a cancelled navigation leaves it as it was.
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
  // Without a matching filter no event is raised. The caller gets the same null as when the
  // handlers set no response, so a test can't tell the two apart by the result.
  if (std::none_of(filters.begin(), filters.end(),
                   [&](const std::wstring& filter) { return matches(filter, uri); })) {
    return nullptr;
  }
  // The stream takes its own copy of the body and arrives with one reference, which adopt takes
  // over without adding another.
  auto content = ComPtr<IStream>::adopt(SHCreateMemStream(
      reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
  auto fields = make<Headers>();
  fields->values = std::move(headers);
  const auto args = make<WebResourceRequested>(make<Request>(uri, content, fields));
  web_resource_requested.raise(static_cast<ICoreWebView2*>(this), args.get());
  // The cast below relies on the response having been made by CreateWebResourceResponse.
  if (!args->response) return nullptr;
  // Only the environment's responses reach the backend.
  return ComPtr<Response>::retain(static_cast<Response*>(args->response.get()));
}

void WebView::fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  const auto args = make<ProcessFailed>(kind);
  process_failed.raise(static_cast<ICoreWebView2*>(this), args.get());
}

// The caller receives a reference of its own: the temporary copy adds one and detach gives it
// away, while the view keeps its settings.
HRESULT WebView::get_Settings(ICoreWebView2Settings** out) {
  *out = ComPtr<ICoreWebView2Settings>(settings).detach();
  return S_OK;
}

HRESULT WebView::get_Source(LPWSTR* uri) {
  return fw::win32::co_task_copy(source, uri);
}

// As the runtime does: the navigation starts later, reported as the user's (the reference says
// so of every Navigate call), and goes through unless the backend cancels it.
HRESULT WebView::Navigate(LPCWSTR uri) {
  runtime_.log.push_back("navigate " + fw::os::to_utf8(uri));
  const ComPtr<WebView> self = ComPtr<WebView>::retain(this);
  // The closure holds the view, so it is still there when the queue runs, and a copy of the
  // address, which the caller may free after this call. The id is taken now, so ids follow the
  // order of the calls.
  runtime_.later.emplace_back([self, target = std::wstring(uri), id = next_navigation_++] {
    self->navigate_through(target, id, true);
  });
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
  // The outcome is fixed at the time of the call; changing fail_scripts afterwards does not alter
  // one already queued. Failure reaches the backend through the handler, since the call itself
  // returns S_OK either way.
  const HRESULT outcome = runtime_.fail_scripts ? E_FAIL : S_OK;
  runtime_.later.emplace_back([this, held, outcome] {
    runtime_.log.emplace_back(SUCCEEDED(outcome) ? "script registered" : "script failed");
    held->Invoke(outcome, SUCCEEDED(outcome) ? L"script-id" : nullptr);
  });
  return S_OK;
}

// The context is ignored, so a filter applies whatever kind of resource is asked for. Adding the
// same filter twice changes nothing in request_resource.
HRESULT WebView::AddWebResourceRequestedFilter(LPCWSTR uri,
                                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT /*context*/) {
  filters.emplace_back(uri);
  return S_OK;
}

HRESULT Environment::CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) {
  const auto held = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::retain(done);
  // The call itself still succeeds; the failure arrives later, as E_FAIL with a null controller.
  if (fail_controllers) {
    runtime_.log.emplace_back("controller failed");
    runtime_.later.emplace_back([held] { held->Invoke(E_FAIL, nullptr); });
    return S_OK;
  }
  auto controller = make<Controller>(runtime_, parent);
  // Kept here as well as in the closure, so a test can reach the controller before the handler
  // hears of it and after the closure is gone.
  controllers.push_back(controller);
  runtime_.log.emplace_back("create controller");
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
  // Reads from the stream's current position until a read fails or brings nothing: 5000 bytes come
  // as 4096, then 904, then 0. A null stream leaves the body empty.
  while (content != nullptr && SUCCEEDED(content->Read(chunk, sizeof chunk, &got)) && got > 0)
    made->body.append(chunk, got);
  *response = ComPtr<ICoreWebView2WebResourceResponse>(made).detach();
  return S_OK;
}

void Taskbar::make_button(HWND window) {
  // Recorded before the message is sent, because the window may call SetOverlayIcon while handling
  // it and would otherwise be counted as too early.
  buttons_.push_back(window);
  SendMessageW(window, RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0);
}

// The taskbar keeps a copy of the icon: what it shows is read here, before the caller frees it.
HRESULT Taskbar::SetOverlayIcon(HWND window, HICON icon, LPCWSTR description) {
  // A window without a button still gets S_OK, so the caller sees no difference; the early call
  // shows up in too_early alone.
  if (std::find(buttons_.begin(), buttons_.end(), window) == buttons_.end()) {
    too_early.push_back(window);
    return S_OK;
  }
  // A null icon, which removes the overlay, is recorded too, with size 0 and no alpha values.
  Overlay overlay{window, icon != nullptr, 0, {}, description ? description : L""};
  ICONINFO parts{};
  if (icon != nullptr && GetIconInfo(icon, &parts)) {
    BITMAP shape{};
    GetObjectW(parts.hbmColor, sizeof(shape), &shape);
    overlay.size = shape.bmWidth;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = shape.bmWidth;
    // A negative height asks for rows from the top down, so the alpha values start at the top left
    // corner.
    info.bmiHeader.biHeight = -shape.bmHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(shape.bmWidth) * shape.bmHeight);
    HDC screen = GetDC(nullptr);
    if (GetDIBits(screen, parts.hbmColor, 0, shape.bmHeight, pixels.data(), &info,
                  DIB_RGB_COLORS) != 0) {
      // Alpha is the top byte of a 32-bit pixel: 0x80FF0000 gives 0x80. A 16 by 16 icon leaves 256
      // values.
      for (const std::uint32_t pixel : pixels)
        overlay.alpha.push_back(static_cast<std::uint8_t>(pixel >> 24));
    }
    ReleaseDC(nullptr, screen);
    // GetIconInfo made these two bitmaps for its caller, so they are deleted here. The icon itself
    // stays the caller's to free.
    DeleteObject(parts.hbmColor);
    DeleteObject(parts.hbmMask);
  }
  overlays.push_back(std::move(overlay));
  return S_OK;
}

}  // namespace webview2_double
