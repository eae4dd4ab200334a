#pragma once

// One application window on Win32: the native window, its WebView2 controller and web view,
// the download notices below the page, and the window's controllers. Every event of the window
// and its web view is connected here, in one place, and each becomes a call of a controller or
// of the navigation rules. A popup is the same kind of window, whose web view the engine hands
// to the page that opened it.
//
// The members are defined by concern: the engine's start in engine_start.cpp, the context
// menu in context_menu.cpp, downloads in downloads.cpp, the rest in web_window.cpp.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/desktop/held_load.h"
#include "framework/desktop/host_navigations.h"
#include "framework/desktop/shortcuts.h"
#include "framework/desktop/window_behaviour.h"
#include "framework/desktop/zoom.h"
#include "framework/win32/app_state.h"
#include "framework/win32/notices.h"

namespace fw::win32 {

class WebWindow final : public desktop::Port, public desktop::ShortcutTarget {
 public:
  // The window of a definition; its web view follows once the engine has made it, registers
  // the page scripts and then loads page.
  static Expected<std::unique_ptr<WebWindow>> create(AppState& state, const WindowSettings& window,
                                                     WebViewSettings& webview,
                                                     const url::Url& page);
  // A popup of opener, labelled label, for a new-window request its popups admitted: the
  // request is held (its deferral taken) until the popup's web view can be handed over.
  static Expected<std::unique_ptr<WebWindow>> create_popup(
      AppState& state, WebWindow& opener, std::string label,
      ICoreWebView2NewWindowRequestedEventArgs* request);

  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;
  ~WebWindow() override;

  const std::string& label() const { return label_; }
  bool is_popup() const { return popup_; }
  HWND hwnd() const { return hwnd_; }
  const WindowDefinition& definition() const { return definition_; }
  const url::Origin& home() const { return home_; }
  // The task bar has made the window's button: it may be given an overlay.
  bool has_taskbar_button() const { return taskbar_button_; }
  // Null until the engine has made it.
  ICoreWebView2* web_view() const { return web_view_.get(); }

  // A navigation of the web view; it waits until the page scripts are in place.
  void navigate(const std::string& uri);
  // To the foreground with the keyboard in the page, if visible and not minimised.
  void focus();
  // For a later start of the application: restored if minimised, then brought to the front.
  void bring_to_front();
  // Moves the window with the pointer, as a press on its caption does, once the current event
  // is over: the system's move loop never runs inside an engine's event.
  void start_dragging();

  // The desktop's network came back (or went).
  void network_changed(bool available) { behaviour_.recovery.network_changed(available); }

  // What the error page shows, for the error page's scheme.
  const desktop::ErrorPage* error_page() const { return behaviour_.recovery.error_page(); }

  // --- desktop::Port ---
  desktop::Clock::time_point now() const override;
  desktop::TimerHandle after(std::chrono::milliseconds delay, std::function<void()> fire) override;
  std::string current_address() const override;
  void load(const std::string& address) override;
  void reload() override;
  void show_error_page() override;
  void ask_page_to_close() override;
  void unload_page() override;
  void cancel_download(desktop::DownloadId id) override;
  void destroy_window() override;
  void ask(const desktop::Question& question, std::function<void(desktop::Reply)> reply) override;
  void present_question() override;
  void show_notice(desktop::DownloadId id, const desktop::Notice& notice) override;
  void remove_notice(desktop::DownloadId id) override;

  // --- ShortcutTarget ---
  void reload_page(bool bypass_cache) override;
  void open_find() override;
  void find_again(bool backwards) override;
  void print() override;
  void go_back() override;
  void go_forward() override;
  double zoom() const override;
  void set_zoom(double level) override;
  void quit() override;
  void close_window() override;
  // A key the page left alone: its shortcut for the turn after the page, if any.
  void key_after_page(const desktop::KeyChord& chord);

 private:
  struct Setup {
    std::string label;
    WindowDefinition definition;
    NavigationHandler handler;
    url::Origin home;
    std::vector<InitializationScript> scripts;
    bool popup = false;
  };
  // A download under way; dropping it removes its handlers from the operation.
  struct Download {
    ComPtr<ICoreWebView2DownloadOperation> operation;
    EventRegistrationToken bytes_token{};
    EventRegistrationToken state_token{};
    bool settled = false;

    Download() = default;
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;
    ~Download() {
      if (operation) {
        operation->remove_BytesReceivedChanged(bytes_token);
        operation->remove_StateChanged(state_token);
      }
    }
  };

  WebWindow(AppState& state, Setup setup);

  Expected<void> make_native_window();
  void start_engine();
  void on_environment(ICoreWebView2Environment* environment, HRESULT result);
  HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller);
  void engine_failed(HRESULT result, const char* what);
  // The engine's browser process has gone, and the web view with it: a new one, on a new
  // environment, loads the page that was shown.
  void restart_engine();
  void drop_engine();
  // A popup's request that cannot be met: the page gets no window, and the engine opens none.
  void refuse_new_window();
  void configure_settings();
  void connect_events();
  void register_scripts();
  void scripts_registered();
  void load_now(const std::string& uri);
  void fit_web_view();
  template <class Source, class Handler, class Invoke>
  void connect(Source* source,
               HRESULT (STDMETHODCALLTYPE Source::*add)(Handler*, EventRegistrationToken*),
               HRESULT (STDMETHODCALLTYPE Source::*remove)(EventRegistrationToken),
               Invoke&& invoke);

  std::optional<LRESULT> on_message(UINT message, WPARAM w, LPARAM l);

  // The engine's events, turned into the controllers' calls.
  HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args);
  HRESULT on_content_loading(ICoreWebView2ContentLoadingEventArgs* args);
  HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);
  HRESULT on_web_resource(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
  HRESULT on_permission(ICoreWebView2PermissionRequestedEventArgs* args);
  HRESULT on_script_dialog(ICoreWebView2ScriptDialogOpeningEventArgs* args);
  HRESULT on_title_changed();
  HRESULT on_close_requested();
  HRESULT on_accelerator_key(ICoreWebView2AcceleratorKeyPressedEventArgs* args);
  HRESULT on_context_menu(ICoreWebView2ContextMenuRequestedEventArgs* args);
  HRESULT on_download_starting(ICoreWebView2DownloadStartingEventArgs* args);
  void on_download_changed(desktop::DownloadId id);

  AppState& state_;
  std::string label_;
  WindowDefinition definition_;  // as built: the window commands read its flags
  NavigationHandler handler_;    // none: every navigation proceeds
  // The origin of the window's first page: the permission rules' home.
  url::Origin home_;
  // The address the window opened with, and the last document it committed.
  std::string first_page_;
  std::string shown_address_;
  std::vector<InitializationScript> scripts_;
  bool popup_;
  HWND hwnd_ = nullptr;
  bool destroyed_ = false;
  bool taskbar_button_ = false;
  // Lambdas the engine may call late hold this; a window that has gone answers nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> web_view_;
  std::vector<std::function<void()>> disconnect_;
  // The zoom a new controller is given: the one kept from the last run, the opener's, or the
  // one the window had before its engine was made again.
  double start_zoom_ = desktop::kDefaultZoom;

  // Navigations wait until the page scripts are registered.
  desktop::HeldLoad held_load_;
  unsigned scripts_waiting_ = 0;
  // A popup's request, held until its web view is handed over.
  ComPtr<ICoreWebView2NewWindowRequestedEventArgs> new_window_request_;
  ComPtr<ICoreWebView2Deferral> new_window_deferral_;

  // Navigations the window itself started: never a user's action.
  desktop::HostNavigations host_navigations_;
  // Main-frame navigations under way, by id: where each is now (redirects move it).
  std::map<UINT64, std::string> navigations_;
  // Navigations that were cancelled by a decision: refused, or become a download.
  std::set<UINT64> decided_;
  // The blank page the window moves to: to ask the page (cancelled once it lets go), or to
  // unload it.
  enum class Blank { none, asking, unloading };
  Blank blank_ = Blank::none;
  std::optional<UINT64> blank_navigation_;
  bool blank_loaded_ = false;

  std::map<desktop::DownloadId, std::unique_ptr<Download>> downloads_;
  Notices notices_;
  // Open questions: their task dialogs, the newest last.
  std::vector<HWND> question_dialogs_;

  // The controllers: behaviour written once for every backend.
  desktop::WindowBehaviour behaviour_;
};

}  // namespace fw::win32
