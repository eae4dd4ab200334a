#include "framework/win32/web_window.h"

#include <algorithm>
#include <utility>

#include "framework/desktop/data_folders.h"
#include "framework/desktop/error_page.h"
#include "framework/desktop/frames.h"
#include "framework/desktop/opener.h"
#include "framework/desktop/popup_requester.h"
#include "framework/os/win32/wide.h"
#include "framework/win32/engine_events.h"
#include "framework/win32/task_dialogs.h"

namespace fw::win32 {
namespace {

constexpr wchar_t kBlank[] = L"about:blank";
// Posted to the window: the move loop starts from the message loop.
constexpr UINT kStartDragging = WM_APP + 20;

// GetKeyState: the keyboard as of the input message being handled, not as it is now.
HeldModifiers held_modifiers() {
  return {.control = (GetKeyState(VK_CONTROL) & 0x8000) != 0,
          .shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0,
          .alt = (GetKeyState(VK_MENU) & 0x8000) != 0};
}

}  // namespace

// --- Making the window -------------------------------------------------------------------------

WebWindow::WebWindow(AppState& state, Setup setup)
    : state_(state),
      label_(std::move(setup.label)),
      definition_(std::move(setup.definition)),
      handler_(std::move(setup.handler)),
      home_(std::move(setup.home)),
      scripts_(std::move(setup.scripts)),
      popup_(setup.popup),
      behaviour_(*this, desktop::WindowBehaviourSetup{
                            .label = label_,
                            .home = home_,
                            .places = desktop::download_places(state.context.config),
                            .look = {.product_name = state.context.config.product_name,
                                     .icon_url = [] { return std::string(); }},
                            .kept = &kept_permissions_for(state, definition_.incognito)}) {
  state_.watch_network();
}

Expected<std::unique_ptr<WebWindow>> WebWindow::create(AppState& state,
                                                       const WindowSettings& window,
                                                       WebViewSettings& webview,
                                                       const url::Url& page) {
  std::unique_ptr<WebWindow> self(
      new WebWindow(state, Setup{.label = window.definition.label,
                                 .definition = window.definition,
                                 .handler = std::move(webview.navigation_handler),
                                 .home = page.origin(),
                                 .scripts = std::move(webview.initialization_scripts),
                                 .popup = false}));
  if (auto made = self->make_native_window(); !made) return made.error();
  // As on Linux, only a window whose zoom keys are on comes back zoomed.
  if (self->definition_.zoom_hotkeys_enabled) {
    self->start_zoom_ = kept_zoom(state, self->label_);
  }
  self->first_page_ = page.href();
  self->navigate(page.href());
  self->start_engine();
  return self;
}

Expected<std::unique_ptr<WebWindow>> WebWindow::create_popup(
    AppState& state, WebWindow& opener, std::string label,
    ICoreWebView2NewWindowRequestedEventArgs* request) {
  WindowDefinition definition = opener.definition_;
  definition.label = label;
  definition.title = state.context.config.product_name;
  definition.center = false;
  definition.x.reset();
  definition.y.reset();
  definition.maximized = false;
  // Only a page that asked for a size gets it.
  std::optional<desktop::PopupSize> asked;
  ComPtr<ICoreWebView2WindowFeatures> features;
  BOOL has_size = FALSE;
  if (SUCCEEDED(request->get_WindowFeatures(features.put())) && features &&
      SUCCEEDED(features->get_HasSize(&has_size)) && has_size) {
    UINT32 width = 0;
    UINT32 height = 0;
    features->get_Width(&width);
    features->get_Height(&height);
    asked = desktop::PopupSize{static_cast<int>(width), static_cast<int>(height)};
  }
  const desktop::PopupSize size = desktop::popup_size(asked);
  definition.width = size.width;
  definition.height = size.height;
  // Shown once its web view is there.
  definition.visible = false;
  std::unique_ptr<WebWindow> self(new WebWindow(state, Setup{.label = std::move(label),
                                                             .definition = std::move(definition),
                                                             .handler = opener.handler_,
                                                             .home = opener.home_,
                                                             .scripts = opener.scripts_,
                                                             .popup = true}));
  self->start_zoom_ = opener.zoom();
  self->new_window_request_ = ComPtr<ICoreWebView2NewWindowRequestedEventArgs>::retain(request);
  if (FAILED(request->GetDeferral(self->new_window_deferral_.put()))) {
    return make_error("the engine gave no deferral for the popup");
  }
  if (auto made = self->make_native_window(); !made) return made.error();
  // A popup goes with its opener's window: owned windows are destroyed with their owner.
  SetWindowLongPtrW(self->hwnd_, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(opener.hwnd_));
  self->start_engine();
  return self;
}

Expected<void> WebWindow::make_native_window() {
  auto made =
      create_window(popup_ ? definition_ : restored_definition(state_, definition_),
                    [this, alive = std::weak_ptr<bool>(alive_)](UINT message, WPARAM w, LPARAM l) {
                      return alive.expired() ? std::nullopt : on_message(message, w, l);
                    });
  if (!made) return made.error();
  hwnd_ = *made;
  // A process with more rights than Explorer's would not hear from the task bar otherwise.
  ChangeWindowMessageFilterEx(hwnd_, taskbar_button_created_message(), MSGFLT_ALLOW, nullptr);
  notices_.attach(
      hwnd_,
      {.button =
           [this](desktop::DownloadId id, desktop::NoticeButton button) {
             behaviour_.downloads.notice_button(id, button);
           },
       .closed = [this](desktop::DownloadId id) { behaviour_.downloads.notice_closed(id); },
       .pointer = [this](desktop::DownloadId id,
                         bool inside) { behaviour_.downloads.pointer_on_notice(id, inside); },
       .resized = [this] { fit_web_view(); }});
  return {};
}

WebWindow::~WebWindow() {
  *alive_ = false;
  alive_.reset();
  downloads_.clear();
  for (const auto& disconnect : disconnect_)
    disconnect();
  refuse_new_window();
  if (controller_) controller_->Close();
  // Open questions end with their owner; their replies see that the window has gone.
  if (!destroyed_ && hwnd_ != nullptr) DestroyWindow(hwnd_);
}

template <class Source, class Handler, class Invoke>
void WebWindow::connect(Source* source,
                        HRESULT (STDMETHODCALLTYPE Source::*add)(Handler*, EventRegistrationToken*),
                        HRESULT (STDMETHODCALLTYPE Source::*remove)(EventRegistrationToken),
                        Invoke&& invoke) {
  EventRegistrationToken token{};
  auto made = handler<Handler>(std::forward<Invoke>(invoke));
  if (FAILED((source->*add)(made.get(), &token))) return;
  disconnect_.emplace_back(
      [held = ComPtr<Source>::retain(source), remove, token] { (held.get()->*remove)(token); });
}

void WebWindow::connect_events() {
  ICoreWebView2* view = web_view_.get();
  connect(view, &ICoreWebView2::add_NavigationStarting, &ICoreWebView2::remove_NavigationStarting,
          [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            return on_navigation_starting(args);
          });
  connect(view, &ICoreWebView2::add_NavigationCompleted, &ICoreWebView2::remove_NavigationCompleted,
          [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
            return on_navigation_completed(args);
          });
  connect(view, &ICoreWebView2::add_ContentLoading, &ICoreWebView2::remove_ContentLoading,
          [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) {
            return on_content_loading(args);
          });
  connect(view, &ICoreWebView2::add_NewWindowRequested, &ICoreWebView2::remove_NewWindowRequested,
          [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            return on_new_window(args);
          });
  connect(view, &ICoreWebView2::add_WebResourceRequested,
          &ICoreWebView2::remove_WebResourceRequested,
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            return on_web_resource(args);
          });
  connect(view, &ICoreWebView2::add_ProcessFailed, &ICoreWebView2::remove_ProcessFailed,
          [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            return on_process_failed(args);
          });
  connect(view, &ICoreWebView2::add_PermissionRequested, &ICoreWebView2::remove_PermissionRequested,
          [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
            return on_permission(args);
          });
  connect(view, &ICoreWebView2::add_ScriptDialogOpening, &ICoreWebView2::remove_ScriptDialogOpening,
          [this](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
            return on_script_dialog(args);
          });
  connect(view, &ICoreWebView2::add_DocumentTitleChanged,
          &ICoreWebView2::remove_DocumentTitleChanged,
          [this](ICoreWebView2*, IUnknown*) { return on_title_changed(); });
  connect(view, &ICoreWebView2::add_WindowCloseRequested,
          &ICoreWebView2::remove_WindowCloseRequested,
          [this](ICoreWebView2*, IUnknown*) { return on_close_requested(); });
  connect(controller_.get(), &ICoreWebView2Controller::add_AcceleratorKeyPressed,
          &ICoreWebView2Controller::remove_AcceleratorKeyPressed,
          [this](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            return on_accelerator_key(args);
          });
  // An older runtime has no ContextMenuRequested: its menu stays as it makes it.
  if (const auto menus = web_view_.as<ICoreWebView2_11>()) {
    connect(menus.get(), &ICoreWebView2_11::add_ContextMenuRequested,
            &ICoreWebView2_11::remove_ContextMenuRequested,
            [this](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
              return on_context_menu(args);
            });
  }
  if (const auto downloads = web_view_.as<ICoreWebView2_4>()) {
    connect(downloads.get(), &ICoreWebView2_4::add_DownloadStarting,
            &ICoreWebView2_4::remove_DownloadStarting,
            [this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
              return on_download_starting(args);
            });
  }
  // A popup's web view gets them once it has been handed over.
  if (!new_window_request_) filter_scheme_requests(view);
}

void WebWindow::navigate(const std::string& uri) {
  if (auto now = held_load_.ask(uri)) load_now(*now);
}

void WebWindow::load_now(const std::string& uri) {
  host_navigations_.asked(uri);
  web_view_->Navigate(os::to_wide(uri).c_str());
}

void WebWindow::fit_web_view() {
  if (!controller_ || hwnd_ == nullptr) return;
  RECT client{};
  GetClientRect(hwnd_, &client);
  notices_.place(client);
  RECT page = client;
  page.bottom = std::max(page.top, page.bottom - notices_.height());
  controller_->put_Bounds(page);
}

void WebWindow::focus() {
  if (hwnd_ == nullptr || !IsWindowVisible(hwnd_)) return;
  // Windows gives the foreground only to the program the user is working in; otherwise, and
  // for a minimised window (which stays so), the taskbar button asks for the user's attention.
  const bool taken =
      !IsIconic(hwnd_) && SetForegroundWindow(hwnd_) != FALSE && GetForegroundWindow() == hwnd_;
  if (!taken) {
    FLASHWINFO flash{};
    flash.cbSize = sizeof(flash);
    flash.hwnd = hwnd_;
    flash.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
    FlashWindowEx(&flash);
    return;
  }
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebWindow::start_dragging() {
  if (hwnd_ != nullptr) PostMessageW(hwnd_, kStartDragging, 0, 0);
}

void WebWindow::bring_to_front() {
  if (hwnd_ == nullptr || !IsWindowVisible(hwnd_)) return;
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  SetForegroundWindow(hwnd_);
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

// --- The native window's messages ----------------------------------------------------------------

std::optional<LRESULT> WebWindow::on_message(UINT message, WPARAM w, LPARAM l) {
  if (message == taskbar_button_created_message()) {
    // Also after Explorer restarts, with a button that has lost its overlay.
    taskbar_button_ = true;
    if (!popup_) put_badge(state_, hwnd_);
    return 0;
  }
  switch (message) {
    case kStartDragging: {
      if (!IsWindowVisible(hwnd_)) return 0;
      // The button's state now, not the press's: a command that arrives after the release must
      // not start a move that no button holds.
      const int primary = GetSystemMetrics(SM_SWAPBUTTON) != 0 ? VK_RBUTTON : VK_LBUTTON;
      if ((GetAsyncKeyState(primary) & 0x8000) == 0) return 0;
      // The press went to the engine's window: the move is the frame's, as a press on the
      // caption starts it.
      POINT at{};
      GetCursorPos(&at);
      ReleaseCapture();
      SendMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.x, at.y));
      return 0;
    }
    case WM_DPICHANGED: {
      // The size Windows suggests for the new monitor's scale; the page follows in WM_SIZE, and
      // the engine scales its content by itself.
      // NOLINTNEXTLINE(performance-no-int-to-ptr): Win32 passes pointers as integers
      const RECT* suggested = reinterpret_cast<const RECT*>(l);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      fit_web_view();
      // The badge's icon was drawn for the old scale; the message names the new one.
      if (!popup_ && taskbar_button_ && state_.badge.shown()) put_badge(state_, hwnd_, HIWORD(w));
      return 0;
    }
    case WM_SIZE:
      fit_web_view();
      if (controller_) controller_->put_IsVisible(w == SIZE_MINIMIZED ? FALSE : TRUE);
      return 0;
    case WM_MOVE:
    case WM_MOVING:
      if (controller_) controller_->NotifyParentWindowPositionChanged();
      return std::nullopt;
    case WM_SETFOCUS:
      if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    case WM_COMMAND:
      if (notices_.command(w)) return 0;
      return std::nullopt;
    case WM_TIMER:
      if (w == Notices::kPointerTimer) {
        notices_.check_pointer();
        return 0;
      }
      return std::nullopt;
    case WM_CLOSE:
      if (!popup_) keep_window_state(state_, label_, hwnd_, zoom());
      // Closes now only when the controllers say so; DestroyWindow then follows.
      return behaviour_.closing.close_requested() ? std::nullopt : std::optional<LRESULT>(0);
    case WM_NCDESTROY: {
      destroyed_ = true;
      hwnd_ = nullptr;
      // The object goes once the current message is over: the call that destroyed the window
      // may still be on the stack.
      state_.soon([&state = state_, label = label_] { forget_window(state, label); });
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// --- Navigation ----------------------------------------------------------------------------------

HRESULT WebWindow::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
  CoTaskString uri;
  UINT64 id = 0;
  args->get_Uri(uri.put());
  args->get_NavigationId(&id);
  const std::string address = text_of(uri);
  BOOL redirect = FALSE;
  args->get_IsRedirected(&redirect);
  const bool own = host_navigations_.starting(id, address, redirect != FALSE);
  if (blank_ != Blank::none && uri.view() == kBlank) {
    blank_navigation_ = id;
    if (blank_ == Blank::asking) {
      // The page's beforeunload has let it go (or it had none): the page stays as it is until
      // the window is closing for sure.
      args->put_Cancel(TRUE);
      decided_.insert(id);
      blank_ = Blank::none;
      blank_navigation_.reset();
      behaviour_.closing.page_agreed();
    }
    return S_OK;
  }
  if (address == desktop::kErrorPageUri && behaviour_.recovery.error_page() != nullptr) {
    navigations_[id] = address;
    return S_OK;
  }
  BOOL user = FALSE;
  // The engine calls the window's own navigations the user's too: only the others are. One on
  // the user's action takes that action with it to whatever the handler opens.
  const bool users = !own && SUCCEEDED(args->get_IsUserInitiated(&user)) && user != FALSE;
  std::optional<desktop::LaunchScope> scope;
  if (users) scope.emplace(desktop::Initiator{desktop::Initiator::Kind::user_action, {}});
  // Redirects come here too, each judged like the navigation that led to them. An address
  // that does not parse is refused: the window only shows what the handler could have seen.
  const auto target = url::parse(address);
  const bool allowed = target && (!handler_ || handler_(*target));
  if (!allowed) {
    args->put_Cancel(TRUE);
    decided_.insert(id);
    navigations_.erase(id);
    return S_OK;
  }
  navigations_[id] = address;
  return S_OK;
}

HRESULT WebWindow::on_content_loading(ICoreWebView2ContentLoadingEventArgs* args) {
  // The engine's own error page is no page of the window's: the failure is reported apart.
  BOOL engine_error_page = FALSE;
  if (SUCCEEDED(args->get_IsErrorPage(&engine_error_page)) && engine_error_page) return S_OK;
  const std::string address = current_address();
  if (address != desktop::kErrorPageUri) shown_address_ = address;
  behaviour_.unresponsive.page_replaced();
  behaviour_.recovery.page_committed(address == desktop::kErrorPageUri);
  return S_OK;
}

HRESULT WebWindow::on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
  UINT64 id = 0;
  BOOL success = FALSE;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  args->get_NavigationId(&id);
  args->get_IsSuccess(&success);
  args->get_WebErrorStatus(&status);
  host_navigations_.ended(id);
  if (blank_navigation_ && *blank_navigation_ == id) {
    blank_navigation_.reset();
    blank_loaded_ = true;
    behaviour_.closing.page_unloaded();
    return S_OK;
  }
  const bool decided = decided_.erase(id) > 0;
  std::string address;
  if (const auto it = navigations_.find(id); it != navigations_.end()) {
    address = std::move(it->second);
    navigations_.erase(it);
  }
  if (success) {
    behaviour_.closing.page_unloaded();
    return S_OK;
  }
  // A decision is never a failure to show: the page stays as it was.
  if (decided || address.empty() || address.starts_with(desktop::kErrorPageScheme)) return S_OK;
  static_cast<void>(behaviour_.recovery.load_failed(load_failure_of(status), address,
                                                    state_.network_available()));
  return S_OK;
}

// --- Popups --------------------------------------------------------------------------------------

namespace {

// The document that asked for a popup, as the runtime names it. The runtime keeps a user's
// activation per document (a click on the application's page is no frame's), so the popup
// rides on the activation of the document that asked. Its place (parent, kind) is filled only
// for frames listed with a process, never here: the neutral rule falls back on its origin.
std::optional<desktop::InputTarget> popup_source(ICoreWebView2NewWindowRequestedEventArgs* args,
                                                 const url::Origin& home) {
  auto named = ComPtr<ICoreWebView2NewWindowRequestedEventArgs>::retain(args)
                   .as<ICoreWebView2NewWindowRequestedEventArgs3>();
  ComPtr<ICoreWebView2FrameInfo> frame;
  if (!named || FAILED(named->get_OriginalSourceFrameInfo(frame.put())) || !frame) {
    return std::nullopt;
  }
  CoTaskString source;
  frame->get_Source(source.put());
  desktop::RequesterFacts facts{.source = text_of(source)};
  if (const auto placed = frame.as<ICoreWebView2FrameInfo2>()) {
    ComPtr<ICoreWebView2FrameInfo> parent;
    COREWEBVIEW2_FRAME_KIND kind = COREWEBVIEW2_FRAME_KIND_UNKNOWN;
    if (SUCCEEDED(placed->get_ParentFrameInfo(parent.put())) && parent) {
      facts.place = desktop::RequesterFacts::Place::frame;
    } else if (SUCCEEDED(placed->get_FrameKind(&kind))) {
      if (kind == COREWEBVIEW2_FRAME_KIND_MAIN_FRAME)
        facts.place = desktop::RequesterFacts::Place::top;
      if (kind == COREWEBVIEW2_FRAME_KIND_IFRAME || kind == COREWEBVIEW2_FRAME_KIND_EMBED ||
          kind == COREWEBVIEW2_FRAME_KIND_OBJECT) {
        facts.place = desktop::RequesterFacts::Place::frame;
      }
    }
  }
  return desktop::popup_requester(facts, home);
}

}  // namespace

HRESULT WebWindow::on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
  CoTaskString uri;
  BOOL user = FALSE;
  args->get_Uri(uri.put());
  args->get_IsUserInitiated(&user);
  const auto target = url::parse(uri.view().empty() ? std::string("about:blank") : text_of(uri));
  const auto source = popup_source(args, home_);
  auto outcome = desktop::PopupOutcome::nothing;
  if (target && source && user != FALSE) {
    outcome = desktop::popup_outcome(*target, home_, desktop::probe_of_named(*target, *source),
                                     source, desktop::PopupClaim{source});
  }
  if (outcome == desktop::PopupOutcome::elsewhere && handler_) {
    // The handler refuses it and opens it elsewhere, on the action this popup took.
    const desktop::LaunchScope scope(desktop::Initiator{desktop::Initiator::Kind::user_action, {}});
    static_cast<void>(handler_(*target));
  }
  if (outcome != desktop::PopupOutcome::window) {
    args->put_Handled(TRUE);
    return S_OK;
  }
  const std::string label = behaviour_.popups.next_label();
  auto popup = create_popup(state_, *this, label, args);
  if (!popup) {
    args->put_Handled(TRUE);
    return S_OK;
  }
  state_.windows.insert_or_assign(label, std::move(*popup));
  return S_OK;
}

void WebWindow::refuse_new_window() {
  if (new_window_request_) new_window_request_->put_Handled(TRUE);
  if (new_window_deferral_) new_window_deferral_->Complete();
  new_window_request_.reset();
  new_window_deferral_.reset();
}

HRESULT WebWindow::on_title_changed() {
  if (!popup_) return S_OK;
  CoTaskString title;
  if (SUCCEEDED(web_view_->get_DocumentTitle(title.put())) && !title.view().empty()) {
    SetWindowTextW(hwnd_, title.get());
  }
  return S_OK;
}

// --- The bridge, recovery, permissions -----------------------------------------------------------

HRESULT WebWindow::on_web_resource(ICoreWebView2WebResourceRequestedEventArgs* args) {
  static_cast<void>(answer_scheme_request(state_, *this, environment_.get(), args));
  return S_OK;
}

HRESULT WebWindow::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
  args->get_ProcessFailedKind(&kind);
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      behaviour_.unresponsive.page_replaced();
      behaviour_.recovery.process_gone(false);
      behaviour_.closing.process_gone();
      return S_OK;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      // Busy, not gone: reported again every few seconds while it lasts.
      behaviour_.unresponsive.reported();
      return S_OK;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      // The web view is closed for good; after this event, not inside it.
      state_.soon([this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired() && !destroyed_) restart_engine();
      });
      return S_OK;
    default:
      // The engine restarts the other processes itself.
      return S_OK;
  }
}

HRESULT WebWindow::on_permission(ICoreWebView2PermissionRequestedEventArgs* args) {
  COREWEBVIEW2_PERMISSION_KIND engine_kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  args->get_PermissionKind(&engine_kind);
  // The shell keeps its own answers by its own rules; the engine keeps none.
  if (const auto unsaved = ComPtr<ICoreWebView2PermissionRequestedEventArgs>::retain(args)
                               .as<ICoreWebView2PermissionRequestedEventArgs3>()) {
    unsaved->put_SavesInProfile(FALSE);
  }
  const auto kind = permission_kind(engine_kind);
  // What the rules do not know is refused, as the other engine does; the engine's own prompt
  // never shows.
  if (!kind) {
    args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
    return S_OK;
  }
  CoTaskString uri;
  args->get_Uri(uri.put());
  const auto asking = desktop::asking_named_document(home_, text_of(uri));
  ComPtr<ICoreWebView2Deferral> deferral;
  args->GetDeferral(deferral.put());
  auto held = ComPtr<ICoreWebView2PermissionRequestedEventArgs>::retain(args);
  behaviour_.permissions.requested(*kind, asking, [held, deferral](bool allow) {
    held->put_State(allow ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                          : COREWEBVIEW2_PERMISSION_STATE_DENY);
    if (deferral) deferral->Complete();
  });
  return S_OK;
}

// --- Closing -------------------------------------------------------------------------------------

HRESULT WebWindow::on_close_requested() {
  behaviour_.closing.page_agreed();
  return S_OK;
}

HRESULT WebWindow::on_script_dialog(ICoreWebView2ScriptDialogOpeningEventArgs* args) {
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
  args->get_Kind(&kind);
  ComPtr<ICoreWebView2Deferral> deferral;
  args->GetDeferral(deferral.put());
  auto held = ComPtr<ICoreWebView2ScriptDialogOpeningEventArgs>::retain(args);
  if (kind != COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD) {
    // After this event: a dialog runs a loop of its own.
    state_.soon([this, alive = std::weak_ptr<bool>(alive_), held, deferral] {
      if (!alive.expired()) {
        answer_script_dialog(hwnd_, state_.context.config.product_name, held.get());
      }
      if (deferral) deferral->Complete();
    });
    return S_OK;
  }
  behaviour_.closing.before_unload(
      [this, alive = std::weak_ptr<bool>(alive_), held, deferral](bool leave) {
        if (leave) held->Accept();
        if (deferral) deferral->Complete();
        // Staying ends the probe: a later blank page is no answer to it.
        if (!leave && !alive.expired() && blank_ == Blank::asking) blank_ = Blank::none;
      });
  return S_OK;
}

// --- Keys ----------------------------------------------------------------------------------------

HRESULT WebWindow::on_accelerator_key(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
  COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
  UINT key = 0;
  args->get_KeyEventKind(&kind);
  args->get_VirtualKey(&key);
  if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN &&
      kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) {
    return S_OK;
  }
  desktop::launch_gate().note_key(is_modifier(key), key == VK_ESCAPE,
                                  desktop::LaunchGate::Clock::now());
  const auto chord = chord_of(key, held_modifiers());
  const auto shortcut =
      chord ? desktop::shortcut_for(*chord, definition_.zoom_hotkeys_enabled) : std::nullopt;
  if (chord && desktop::handle_key(*chord, desktop::KeyTurn::before_page,
                                   definition_.zoom_hotkeys_enabled, *this)) {
    args->put_Handled(TRUE);
    return S_OK;
  }
  // The engine's own keys for the rest of the table (reload, find, print) act only when the
  // page leaves the key alone, as the table wants; every other engine key is off.
  if (shortcut == desktop::Shortcut::reload ||
      shortcut == desktop::Shortcut::reload_bypassing_cache) {
    behaviour_.closing.reload_requested();
  }
  if (!shortcut &&
      !(chord && desktop::engine_keeps_key(*chord, definition_.devtools.value_or(false)))) {
    if (const auto more = ComPtr<ICoreWebView2AcceleratorKeyPressedEventArgs>::retain(args)
                              .as<ICoreWebView2AcceleratorKeyPressedEventArgs2>()) {
      more->put_IsBrowserAcceleratorKeyEnabled(FALSE);
    }
  }
  return S_OK;
}

// --- desktop::Port -------------------------------------------------------------------------------

desktop::Clock::time_point WebWindow::now() const {
  return desktop::Clock::now();
}

desktop::TimerHandle WebWindow::after(std::chrono::milliseconds delay, std::function<void()> fire) {
  return state_.after(delay, std::move(fire));
}

std::string WebWindow::current_address() const {
  // While the engine is made again, the page it will bring back.
  if (!web_view_) return shown_address_;
  CoTaskString source;
  if (FAILED(web_view_->get_Source(source.put()))) return {};
  return text_of(source);
}

void WebWindow::load(const std::string& address) {
  navigate(address);
}

void WebWindow::reload() {
  // Without a web view (the engine is being made again) the page it will load is the reload.
  if (!web_view_) return;
  host_navigations_.asked(current_address());
  web_view_->Reload();
}

void WebWindow::show_error_page() {
  navigate(std::string(desktop::kErrorPageUri));
}

// There is no engine call that only asks the page: a navigation to a blank page runs its
// beforeunload, and is cancelled as it starts, once the page has let it go.
void WebWindow::ask_page_to_close() {
  if (!web_view_) {
    behaviour_.closing.page_agreed();
    return;
  }
  blank_ = Blank::asking;
  web_view_->Navigate(kBlank);
}

void WebWindow::unload_page() {
  ShowWindow(hwnd_, SW_HIDE);
  if (!web_view_) {
    behaviour_.closing.page_unloaded();
    return;
  }
  blank_ = Blank::unloading;
  blank_loaded_ = false;
  web_view_->Navigate(kBlank);
}

void WebWindow::cancel_download(desktop::DownloadId id) {
  if (const auto it = downloads_.find(id); it != downloads_.end()) {
    // The cancel may report back at once.
    const ComPtr<ICoreWebView2DownloadOperation> operation = it->second->operation;
    operation->Cancel();
  }
}

void WebWindow::destroy_window() {
  if (!destroyed_ && hwnd_ != nullptr) DestroyWindow(hwnd_);
}

void WebWindow::ask(const desktop::Question& question, std::function<void(desktop::Reply)> reply) {
  // A dialog runs a loop of its own: not inside the engine's event that asked.
  state_.soon([this, alive = std::weak_ptr<bool>(alive_), question, reply = std::move(reply)] {
    if (alive.expired()) return;
    const desktop::Reply answer = ask_in_task_dialog(
        hwnd_, question,
        [this, alive](HWND shown) {
          if (!alive.expired()) question_dialogs_.push_back(shown);
        },
        [this, alive](HWND gone) {
          if (!alive.expired()) std::erase(question_dialogs_, gone);
        });
    // The window may have gone while its question was open: then nobody is answered.
    if (alive.expired() || destroyed_) return;
    reply(answer);
  });
}

void WebWindow::present_question() {
  if (!question_dialogs_.empty()) SetForegroundWindow(question_dialogs_.back());
}

void WebWindow::show_notice(desktop::DownloadId id, const desktop::Notice& notice) {
  notices_.show(id, notice);
}

void WebWindow::remove_notice(desktop::DownloadId id) {
  notices_.remove(id);
}

// --- ShortcutTarget ------------------------------------------------------------------------------

void WebWindow::reload_page(bool /*bypass_cache*/) {
  behaviour_.closing.reload_requested();
  reload();
}

// The engine's find bar opens on its own keys (Ctrl+F, F3), after the page.
void WebWindow::open_find() {}
void WebWindow::find_again(bool /*backwards*/) {}

void WebWindow::print() {
  if (web_view_) web_view_->ExecuteScript(L"window.print()", nullptr);
}

void WebWindow::go_back() {
  BOOL can = FALSE;
  if (web_view_ && SUCCEEDED(web_view_->get_CanGoBack(&can)) && can) web_view_->GoBack();
}

void WebWindow::go_forward() {
  BOOL can = FALSE;
  if (web_view_ && SUCCEEDED(web_view_->get_CanGoForward(&can)) && can) web_view_->GoForward();
}

double WebWindow::zoom() const {
  // Until the engine has a controller, the zoom it will be given.
  double factor = start_zoom_;
  if (controller_) controller_->get_ZoomFactor(&factor);
  return factor;
}

void WebWindow::set_zoom(double level) {
  if (controller_) controller_->put_ZoomFactor(level);
}

void WebWindow::quit() {
  for (const auto& [label, window] : state_.windows) {
    if (!window->popup_ && window->hwnd_ != nullptr) PostMessageW(window->hwnd_, WM_CLOSE, 0, 0);
  }
}

void WebWindow::close_window() {
  if (popup_ && hwnd_ != nullptr) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

void WebWindow::key_after_page(const desktop::KeyChord& chord) {
  desktop::handle_key(chord, desktop::KeyTurn::after_page, definition_.zoom_hotkeys_enabled, *this);
}

}  // namespace fw::win32
