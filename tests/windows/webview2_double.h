#pragma once

// An in-process stand-in for the WebView2 runtime: the environment, controller and web view the
// backend calls, and the event arguments it reads, behaving as the runtime is documented to
// (WEBVIEW2.md lists what it models and where each behaviour is written down), so that the glue
// fails here where it would fail against the runtime. It writes down what the backend asks of
// it; completions the runtime would make later, and the navigations Navigate starts, wait in a
// queue until the test runs them; other events are raised by the test. A system move loop or
// dialog that the backend starts is written down (whether inside an engine event, which the
// runtime does not support) and never runs.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/win32/com.h"
// After com.h, which brings windows.h.
#include <shobjidl.h>
#include "tests/windows/webview2_stubs.h"

namespace webview2_double {

using fw::win32::ComPtr;

// IUnknown for a double of Interface, whose other methods Stub answers.
template <class Stub, class Interface>
class Object : public Stub {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;  // NOLINT(cppcoreguidelines-owning-memory): COM's own rule
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, *fw::win32::iid_of<Interface>)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

 protected:
  virtual ~Object() = default;

 private:
  std::atomic<ULONG> references_{1};
};

template <class T, class... Args>
ComPtr<T> make(Args&&... args) {
  return ComPtr<T>::adopt(new T(std::forward<Args>(args)...));  // NOLINT: released by COM
}

// How deep the engine's events are on the stack now.
inline int event_depth = 0;

// The handlers of one event.
template <class Handler>
class Event {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    token->value = next_;
    handlers_.emplace(next_++, ComPtr<Handler>::retain(handler));
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    handlers_.erase(token.value);
    return S_OK;
  }
  bool connected() const { return !handlers_.empty(); }
  template <class... Args>
  void raise(Args... args) {
    const auto handlers = handlers_;
    ++event_depth;
    for (const auto& [token, handler] : handlers)
      handler->Invoke(args...);
    --event_depth;
  }

 private:
  std::map<INT64, ComPtr<Handler>> handlers_;
  INT64 next_ = 1;
};

// Modal loops the backend starts on this thread ("move", "size", "dialog"), each with " in an
// event" when an engine event was on the stack; none of them runs.
class LoopWatch {
 public:
  LoopWatch();
  LoopWatch(const LoopWatch&) = delete;
  LoopWatch& operator=(const LoopWatch&) = delete;
  ~LoopWatch();
  std::vector<std::string> started;

 private:
  static LRESULT CALLBACK on_cbt(int code, WPARAM w, LPARAM l);
  static LRESULT CALLBACK on_call(int code, WPARAM w, LPARAM l);
  HHOOK cbt_ = nullptr;
  HHOOK call_ = nullptr;
};

// What the backend asked of the double, in order, and what waits to be done later.
struct Runtime {
  LoopWatch loops;
  // Script registrations fail from now on, as the runtime's completion reports it.
  bool fail_scripts = false;
  std::vector<std::string> log;
  std::deque<std::function<void()>> later;
  // Runs what waits, and what that makes wait, until nothing does.
  void run_later() {
    while (!later.empty()) {
      auto next = std::move(later.front());
      later.pop_front();
      next();
    }
  }
};

class Deferral final : public Object<StubICoreWebView2Deferral, ICoreWebView2Deferral> {
 public:
  bool completed = false;
  HRESULT STDMETHODCALLTYPE Complete() override {
    completed = true;
    return S_OK;
  }
};

class Settings final : public Object<StubICoreWebView2Settings, ICoreWebView2Settings> {
 public:
  std::map<std::string, BOOL> values;
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) override {
    return set("IsScriptEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) override {
    return set("IsWebMessageEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) override {
    return set("AreDefaultScriptDialogsEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) override {
    return set("IsStatusBarEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override {
    return set("AreDevToolsEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) override {
    return set("IsZoomControlEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) override {
    return set("AreHostObjectsAllowed", value);
  }

 private:
  HRESULT set(const char* name, BOOL value) {
    values[name] = value;
    return S_OK;
  }
};

class NavigationStarting final : public Object<StubICoreWebView2NavigationStartingEventArgs,
                                               ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStarting(std::wstring uri, UINT64 id, bool user, bool redirect)
      : uri_(std::move(uri)), id_(id), user_(user), redirect_(redirect) {}
  bool cancelled = false;

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    return fw::win32::co_task_copy(uri_, uri);
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
    *user = user_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirect) override {
    *redirect = redirect_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancelled = cancel != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }

 private:
  std::wstring uri_;
  UINT64 id_;
  bool user_;
  bool redirect_;
};

class NavigationCompleted final : public Object<StubICoreWebView2NavigationCompletedEventArgs,
                                                ICoreWebView2NavigationCompletedEventArgs> {
 public:
  NavigationCompleted(UINT64 id, COREWEBVIEW2_WEB_ERROR_STATUS status) : id_(id), status_(status) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
    *success = status_ == COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }

 private:
  UINT64 id_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
};

class ContentLoading final : public Object<StubICoreWebView2ContentLoadingEventArgs,
                                           ICoreWebView2ContentLoadingEventArgs> {
 public:
  explicit ContentLoading(UINT64 id) : id_(id) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }

 private:
  UINT64 id_;
};

// A frame, as the runtime describes the document that asked for something. Its parent and kind
// are filled only for frames listed through a process's AssociatedFrameInfos; the one a
// new-window request names has neither, whoever asked.
class FrameInfo final : public Object<StubICoreWebView2FrameInfo2, ICoreWebView2FrameInfo2> {
 public:
  explicit FrameInfo(std::wstring source) : source_(std::move(source)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_ICoreWebView2FrameInfo)) {
      *object = static_cast<ICoreWebView2FrameInfo*>(this);
      AddRef();
      return S_OK;
    }
    return Object::QueryInterface(iid, object);
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    return fw::win32::co_task_copy(source_, source);
  }
  HRESULT STDMETHODCALLTYPE get_ParentFrameInfo(ICoreWebView2FrameInfo** parent) override {
    *parent = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_FrameKind(COREWEBVIEW2_FRAME_KIND* kind) override {
    *kind = COREWEBVIEW2_FRAME_KIND_UNKNOWN;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_FrameId(UINT32* id) override {
    *id = 0;
    return S_OK;
  }

 private:
  std::wstring source_;
};

// The document that asks for a new window: the top one, or a frame inside it. The runtime
// reports only its address.
struct Source {
  std::wstring address = L"http://localhost:6001/";
  bool top = true;  // for the test's reading only
};

class NewWindowRequested final : public Object<StubICoreWebView2NewWindowRequestedEventArgs3,
                                               ICoreWebView2NewWindowRequestedEventArgs3> {
 public:
  // Without a source, as a runtime too old to name it.
  NewWindowRequested(std::wstring uri, bool user, std::optional<Source> source)
      : uri_(std::move(uri)), user_(user), source_(std::move(source)) {}
  bool handled = false;
  ComPtr<ICoreWebView2> new_window;
  ComPtr<Deferral> deferral;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_ICoreWebView2NewWindowRequestedEventArgs) ||
        IsEqualIID(iid, IID_ICoreWebView2NewWindowRequestedEventArgs2) ||
        (source_ && IsEqualIID(iid, IID_ICoreWebView2NewWindowRequestedEventArgs3))) {
      *object = static_cast<ICoreWebView2NewWindowRequestedEventArgs3*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return IsEqualIID(iid, IID_IUnknown) ? Object::QueryInterface(iid, object) : E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    return fw::win32::co_task_copy(uri_, uri);
  }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* view) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
    *user = user_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    deferral = make<Deferral>();
    *out = ComPtr<ICoreWebView2Deferral>(deferral).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_OriginalSourceFrameInfo(ICoreWebView2FrameInfo** out) override {
    *out = ComPtr<ICoreWebView2FrameInfo>(make<FrameInfo>(source_->address)).detach();
    return S_OK;
  }

 private:
  std::wstring uri_;
  bool user_;
  std::optional<Source> source_;
};

class Headers final
    : public Object<StubICoreWebView2HttpRequestHeaders, ICoreWebView2HttpRequestHeaders> {
 public:
  std::map<std::wstring, std::wstring> values;
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    const auto it = values.find(name);
    if (it == values.end()) return E_INVALIDARG;
    return fw::win32::co_task_copy(it->second, value);
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override {
    *contains = values.contains(name) ? TRUE : FALSE;
    return S_OK;
  }
};

class Request final
    : public Object<StubICoreWebView2WebResourceRequest, ICoreWebView2WebResourceRequest> {
 public:
  Request(std::wstring uri, ComPtr<IStream> content, ComPtr<Headers> headers)
      : uri_(std::move(uri)), content_(std::move(content)), headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    return fw::win32::co_task_copy(uri_, uri);
  }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    *content = ComPtr<IStream>(content_).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
    *headers = ComPtr<ICoreWebView2HttpRequestHeaders>(headers_).detach();
    return S_OK;
  }

 private:
  std::wstring uri_;
  ComPtr<IStream> content_;
  ComPtr<Headers> headers_;
};

// A response the backend made through the environment.
class Response final
    : public Object<StubICoreWebView2WebResourceResponse, ICoreWebView2WebResourceResponse> {
 public:
  int status = 0;
  std::wstring reason;
  std::wstring headers;
  std::string body;
};

class WebResourceRequested final : public Object<StubICoreWebView2WebResourceRequestedEventArgs,
                                                 ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit WebResourceRequested(ComPtr<Request> request) : request_(std::move(request)) {}
  ComPtr<ICoreWebView2WebResourceResponse> response;
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    *request = ComPtr<ICoreWebView2WebResourceRequest>(request_).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* answer) override {
    response = ComPtr<ICoreWebView2WebResourceResponse>::retain(answer);
    return S_OK;
  }

 private:
  ComPtr<Request> request_;
};

class PermissionRequested final : public Object<StubICoreWebView2PermissionRequestedEventArgs3,
                                                ICoreWebView2PermissionRequestedEventArgs3> {
 public:
  PermissionRequested(std::wstring uri, COREWEBVIEW2_PERMISSION_KIND kind)
      : uri_(std::move(uri)), kind_(kind) {}
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  // The runtime keeps an answer in the profile unless told not to.
  bool saves_in_profile = true;
  ComPtr<Deferral> deferral;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_ICoreWebView2PermissionRequestedEventArgs) ||
        IsEqualIID(iid, IID_ICoreWebView2PermissionRequestedEventArgs2)) {
      *object = static_cast<ICoreWebView2PermissionRequestedEventArgs3*>(this);
      AddRef();
      return S_OK;
    }
    return Object::QueryInterface(iid, object);
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    return fw::win32::co_task_copy(uri_, uri);
  }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
    *user = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
    state = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    deferral = make<Deferral>();
    *out = ComPtr<ICoreWebView2Deferral>(deferral).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL value) override {
    saves_in_profile = value != FALSE;
    return S_OK;
  }

 private:
  std::wstring uri_;
  COREWEBVIEW2_PERMISSION_KIND kind_;
};

class ScriptDialogOpening final : public Object<StubICoreWebView2ScriptDialogOpeningEventArgs,
                                                ICoreWebView2ScriptDialogOpeningEventArgs> {
 public:
  explicit ScriptDialogOpening(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind) : kind_(kind) {}
  bool accepted = false;
  ComPtr<Deferral> deferral;
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* message) override {
    return fw::win32::co_task_copy(L"", message);
  }
  HRESULT STDMETHODCALLTYPE Accept() override {
    accepted = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    deferral = make<Deferral>();
    *out = ComPtr<ICoreWebView2Deferral>(deferral).detach();
    return S_OK;
  }

 private:
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind_;
};

class ProcessFailed final
    : public Object<StubICoreWebView2ProcessFailedEventArgs, ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// One item of the runtime's context menu: its unlocalized name and kind; a submenu's children
// are a collection of their own, any other kind has none (null).
class ContextMenuItem final
    : public Object<StubICoreWebView2ContextMenuItem, ICoreWebView2ContextMenuItem> {
 public:
  ContextMenuItem(std::wstring name, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind,
                  ComPtr<ICoreWebView2ContextMenuItemCollection> children)
      : name_(std::move(name)), kind_(kind), children_(std::move(children)) {}
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) override {
    return fw::win32::co_task_copy(name_, name);
  }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Children(ICoreWebView2ContextMenuItemCollection** out) override {
    *out = ComPtr<ICoreWebView2ContextMenuItemCollection>(children_).detach();
    return S_OK;
  }

 private:
  std::wstring name_;
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind_;
  ComPtr<ICoreWebView2ContextMenuItemCollection> children_;
};

class ContextMenuItems final : public Object<StubICoreWebView2ContextMenuItemCollection,
                                             ICoreWebView2ContextMenuItemCollection> {
 public:
  std::vector<ComPtr<ContextMenuItem>> items;
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) override {
    *count = static_cast<UINT32>(items.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index,
                                            ICoreWebView2ContextMenuItem** out) override {
    if (index >= items.size()) return E_INVALIDARG;
    *out = ComPtr<ICoreWebView2ContextMenuItem>(items[index]).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override {
    if (index >= items.size()) return E_INVALIDARG;
    items.erase(items.begin() + index);
    return S_OK;
  }
};

// A menu written as text, for a test to read: names separated by commas, "-" a separator,
// "name[...]" a submenu.
ComPtr<ContextMenuItems> menu_of(std::wstring_view text);
std::wstring text_of(ICoreWebView2ContextMenuItemCollection* menu);

class ContextMenuRequested final : public Object<StubICoreWebView2ContextMenuRequestedEventArgs,
                                                 ICoreWebView2ContextMenuRequestedEventArgs> {
 public:
  explicit ContextMenuRequested(ComPtr<ContextMenuItems> menu) : menu_(std::move(menu)) {}
  HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** out) override {
    *out = ComPtr<ICoreWebView2ContextMenuItemCollection>(menu_).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled_ = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    *value = handled_ ? TRUE : FALSE;
    return S_OK;
  }
  // What the runtime shows once the handlers are done: the menu items as they are now, or, when
  // the host handled the event, nothing of its own (and no command, none being selected).
  std::optional<std::wstring> shown() const {
    if (handled_) return std::nullopt;
    return text_of(menu_.get());
  }

 private:
  ComPtr<ContextMenuItems> menu_;
  bool handled_ = false;
};

// A download the runtime has begun: its address (the reference's "URI of the download") and its
// state. Cancelled from DownloadStarting, it ends interrupted, as the user's cancel.
class DownloadOperation final
    : public Object<StubICoreWebView2DownloadOperation, ICoreWebView2DownloadOperation> {
 public:
  explicit DownloadOperation(std::wstring uri) : uri_(std::move(uri)) {}
  COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
  Event<ICoreWebView2BytesReceivedChangedEventHandler> bytes_received_changed;
  Event<ICoreWebView2StateChangedEventHandler> state_changed;

  void interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON why) {
    state = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
    reason = why;
    state_changed.raise(static_cast<ICoreWebView2DownloadOperation*>(this),
                        static_cast<IUnknown*>(nullptr));
  }

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    return fw::win32::co_task_copy(uri_, uri);
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* out) override {
    *out = state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* out) override {
    *out = reason;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* bytes) override {
    *bytes = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* bytes) override {
    *bytes = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Cancel() override {
    interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  add_BytesReceivedChanged(ICoreWebView2BytesReceivedChangedEventHandler* handler,
                           EventRegistrationToken* token) override {
    return bytes_received_changed.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken token) override {
    return bytes_received_changed.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                             EventRegistrationToken* token) override {
    return state_changed.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) override {
    return state_changed.remove(token);
  }

 private:
  std::wstring uri_;
};

class DownloadStarting final : public Object<StubICoreWebView2DownloadStartingEventArgs,
                                             ICoreWebView2DownloadStartingEventArgs> {
 public:
  DownloadStarting(ComPtr<DownloadOperation> operation, std::wstring path)
      : operation(std::move(operation)), result_file_path(std::move(path)) {}
  ComPtr<DownloadOperation> operation;
  std::wstring result_file_path;
  bool cancelled = false;
  bool handled = false;

  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** out) override {
    *out = ComPtr<ICoreWebView2DownloadOperation>(operation).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancelled = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
    *value = cancelled ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
    return fw::win32::co_task_copy(result_file_path, path);
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override {
    result_file_path = path;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    *value = handled ? TRUE : FALSE;
    return S_OK;
  }
};

class WebView final : public Object<StubICoreWebView2_11, ICoreWebView2_11> {
 public:
  explicit WebView(Runtime& runtime) : runtime_(runtime) {}

  ComPtr<Settings> settings = make<Settings>();
  std::wstring source;
  // The scripts in the order registered, as the engine got them.
  std::vector<std::wstring> scripts;
  // The request filters in force. A popup's web view starts over when it is handed to the page
  // that asked: what was set before that acts on nothing.
  std::vector<std::wstring> filters;
  bool handed_over = false;

  Event<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
  Event<ICoreWebView2NavigationCompletedEventHandler> navigation_completed;
  Event<ICoreWebView2ContentLoadingEventHandler> content_loading;
  Event<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested;
  Event<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested;
  Event<ICoreWebView2ProcessFailedEventHandler> process_failed;
  Event<ICoreWebView2PermissionRequestedEventHandler> permission_requested;
  Event<ICoreWebView2ScriptDialogOpeningEventHandler> script_dialog_opening;
  Event<ICoreWebView2DocumentTitleChangedEventHandler> document_title_changed;
  Event<ICoreWebView2WindowCloseRequestedEventHandler> window_close_requested;
  Event<ICoreWebView2ContextMenuRequestedEventHandler> context_menu_requested;
  Event<ICoreWebView2DownloadStartingEventHandler> download_starting;

  // ICoreWebView2_11 for its ContextMenuRequested and ICoreWebView2_4 for DownloadStarting; the
  // other versions between are not modelled.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_ICoreWebView2)) {
      *object = static_cast<ICoreWebView2*>(this);
      AddRef();
      return S_OK;
    }
    if (IsEqualIID(iid, IID_ICoreWebView2_4)) {
      *object = static_cast<ICoreWebView2_4*>(this);
      AddRef();
      return S_OK;
    }
    return Object::QueryInterface(iid, object);
  }

  // --- What the test raises ---
  // A main-frame navigation starting: whether the backend cancelled it.
  bool start_navigation(const std::wstring& uri, UINT64 id, bool user = false,
                        bool redirect = false);
  // A navigation that goes through: starting, the new document, its completion.
  void navigate_through(const std::wstring& uri, UINT64 id, bool user);
  void complete_navigation(UINT64 id, COREWEBVIEW2_WEB_ERROR_STATUS status);
  ComPtr<NewWindowRequested> request_new_window(const std::wstring& uri, bool user,
                                                std::optional<Source> source = Source{});
  // A request to a custom scheme: the response the backend put, if any. The event is raised
  // only when a filter in force matches.
  ComPtr<Response> request_resource(const std::wstring& uri,
                                    std::map<std::wstring, std::wstring> headers,
                                    const std::string& body);
  void fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  ComPtr<ScriptDialogOpening> open_script_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind);
  ComPtr<PermissionRequested> request_permission(const std::wstring& uri,
                                                 COREWEBVIEW2_PERMISSION_KIND kind);
  // The user asks for the context menu; the runtime offers menu (written as menu_of reads it).
  ComPtr<ContextMenuRequested> request_context_menu(std::wstring_view menu);
  // A download begins at uri; cancelled by the backend, it ends interrupted at once.
  ComPtr<DownloadStarting> start_download(const std::wstring& uri);

  // --- What the backend calls ---
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE Reload() override;
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override;
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;

#define FW_DOUBLE_EVENT(Name, member, Handler)                                                     \
  HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override { \
    return member.add(handler, token);                                                             \
  }                                                                                                \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override {                 \
    return member.remove(token);                                                                   \
  }
  FW_DOUBLE_EVENT(NavigationStarting, navigation_starting,
                  ICoreWebView2NavigationStartingEventHandler)
  FW_DOUBLE_EVENT(NavigationCompleted, navigation_completed,
                  ICoreWebView2NavigationCompletedEventHandler)
  FW_DOUBLE_EVENT(ContentLoading, content_loading, ICoreWebView2ContentLoadingEventHandler)
  FW_DOUBLE_EVENT(NewWindowRequested, new_window_requested,
                  ICoreWebView2NewWindowRequestedEventHandler)
  FW_DOUBLE_EVENT(WebResourceRequested, web_resource_requested,
                  ICoreWebView2WebResourceRequestedEventHandler)
  FW_DOUBLE_EVENT(ProcessFailed, process_failed, ICoreWebView2ProcessFailedEventHandler)
  FW_DOUBLE_EVENT(PermissionRequested, permission_requested,
                  ICoreWebView2PermissionRequestedEventHandler)
  FW_DOUBLE_EVENT(ScriptDialogOpening, script_dialog_opening,
                  ICoreWebView2ScriptDialogOpeningEventHandler)
  FW_DOUBLE_EVENT(DocumentTitleChanged, document_title_changed,
                  ICoreWebView2DocumentTitleChangedEventHandler)
  FW_DOUBLE_EVENT(WindowCloseRequested, window_close_requested,
                  ICoreWebView2WindowCloseRequestedEventHandler)
  FW_DOUBLE_EVENT(ContextMenuRequested, context_menu_requested,
                  ICoreWebView2ContextMenuRequestedEventHandler)
  FW_DOUBLE_EVENT(DownloadStarting, download_starting, ICoreWebView2DownloadStartingEventHandler)
#undef FW_DOUBLE_EVENT

 private:
  Runtime& runtime_;
  // Ids of the navigations Navigate starts, apart from the test's own.
  UINT64 next_navigation_ = 1000;
};

class Controller final : public Object<StubICoreWebView2Controller, ICoreWebView2Controller> {
 public:
  Controller(Runtime& runtime, HWND parent) : parent(parent), web_view(make<WebView>(runtime)) {}

  HWND parent;
  ComPtr<WebView> web_view;
  RECT bounds{};
  bool closed = false;
  // The host's factor holds across navigations; none at or below 0 is taken.
  double zoom_factor = 1.0;
  Event<ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator_key_pressed;

  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    *out = ComPtr<ICoreWebView2>(web_view).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override {
    bounds = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL /*visible*/) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) override {
    *factor = zoom_factor;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) override {
    if (factor <= 0) return E_INVALIDARG;
    zoom_factor = factor;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON /*reason*/) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    closed = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                            EventRegistrationToken* token) override {
    return accelerator_key_pressed.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override {
    return accelerator_key_pressed.remove(token);
  }
};

class Environment final : public Object<StubICoreWebView2Environment, ICoreWebView2Environment> {
 public:
  explicit Environment(Runtime& runtime) : runtime_(runtime) {}

  // Every controller made, in order.
  std::vector<ComPtr<Controller>> controllers;
  // The next controllers fail to be made.
  bool fail_controllers = false;

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override;
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override;

 private:
  Runtime& runtime_;
};

// The task bar: the overlays the backend puts on buttons. A button exists once the task bar
// has sent its window TaskbarButtonCreated (make_button); nothing may touch it before.
class Taskbar final : public ITaskbarList3 {
 public:
  struct Overlay {
    HWND window;
    bool icon;                        // false: the overlay taken away
    int size;                         // the icon's width (and height) in pixels
    std::vector<std::uint8_t> alpha;  // row by row
    std::wstring description;
    bool opaque(int x, int y) const {
      return alpha.at(static_cast<std::size_t>(y) * size + x) == 0xFF;
    }
  };
  std::vector<Overlay> overlays;
  // Calls on a window whose button the task bar had not made yet.
  std::vector<HWND> too_early;

  // The task bar makes the window's button and tells the window so.
  void make_button(HWND window);

  HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND window, HICON icon, LPCWSTR description) override;

  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;  // NOLINT(cppcoreguidelines-owning-memory): COM's own rule
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ITaskbarList) ||
        IsEqualIID(iid, IID_ITaskbarList2) || IsEqualIID(iid, IID_ITaskbarList3)) {
      *object = static_cast<ITaskbarList3*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // clang-format off
  HRESULT STDMETHODCALLTYPE HrInit() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetProgressValue(HWND, ULONGLONG, ULONGLONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetProgressState(HWND, TBPFLAG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return E_NOTIMPL; }
  // clang-format on

 private:
  std::vector<HWND> buttons_;
  std::atomic<ULONG> references_{1};
};

}  // namespace webview2_double
