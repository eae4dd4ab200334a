#pragma once

// The Win32 / WebView2 backend: the application's state, and the engine glue its files share.
// Behaviour lives in the neutral layers (framework/desktop/, framework/bridge/); this backend
// turns WebView2 and window events into their calls and carries out what they decide.

#include <windows.h>
// After windows.h.
#include <shobjidl.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app/app.h"
#include "framework/app/window_definition.h"
#include "framework/base/expected.h"
#include "framework/bridge/incoming_call.h"
#include "framework/bridge/window_commands.h"
#include "framework/desktop/badge.h"
#include "framework/desktop/dispatcher.h"
#include "framework/desktop/permissions.h"
#include "framework/desktop/port.h"
#include "framework/os/network_watch.h"
#include "framework/os/win32/message_window.h"
#include "framework/win32/com.h"

namespace fw::win32 {

class WebWindow;

// --- The native window (window.cpp) ---

// Messages of a window, before Windows' defaults: a value when handled.
using WindowProcedure = std::function<std::optional<LRESULT>(UINT message, WPARAM w, LPARAM l)>;

// The window a web view fills, made from the definition's window keys: title, inner size,
// position or centring, minimum and maximum inner size, the frame's buttons, the icon group of
// the executable. Its messages go to on_message first, WM_NCDESTROY last of all.
Expected<HWND> create_window(const WindowDefinition& definition, WindowProcedure on_message);
// The same, with nothing to hear but the window's end.
Expected<HWND> create_window(const WindowDefinition& definition,
                             std::function<void()> on_destroyed);

// --- The window's last size and position (window_state.cpp) ---

struct AppState;

// The definition with the window's kept bounds and maximised state, if it has any.
WindowDefinition restored_definition(const AppState& state, WindowDefinition definition);
// The zoom kept for the window, within the levels zoom steps through; the default when none.
double kept_zoom(const AppState& state, const std::string& label);
// Keeps where the window is and its zoom; when it closes, while it is still shown.
void keep_window_state(const AppState& state, const std::string& label, HWND window, double zoom);

// --- WebView2Loader.dll (webview2_loader.cpp) ---

// The SDK's loader, loaded at run time from the executable's own folder, its entry points
// checked; it finds the installed runtime and starts it.
class Loader {
 public:
  // Loaded once per process; fails, saying why, when the DLL or an entry point is missing.
  static Expected<const Loader*> get();

  // The version of the runtime installed for this user or for the machine; none when there is
  // none.
  Expected<std::optional<std::wstring>> runtime_version() const;
  HRESULT create_environment(
      const std::wstring& user_data_folder, ICoreWebView2EnvironmentOptions* options,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const;

 private:
  using VersionFunction = decltype(&::GetAvailableCoreWebView2BrowserVersionString);
  using CreateFunction = decltype(&::CreateCoreWebView2EnvironmentWithOptions);
  VersionFunction version_ = nullptr;
  CreateFunction create_ = nullptr;
};

// The modal task dialog that says no WebView2 runtime was found; returns once it is closed.
void show_missing_runtime_dialog();

// A start-up failure's line where someone sees it (start_failure.cpp): nothing more when the
// standard error stream was given, else the starting console, else a message box.
void show_start_failure(std::string_view message);

// --- The engine's environment (engine.cpp) ---

// What the environment of a user data folder is made with: one environment per folder, the
// first window's definition giving the browser arguments.
struct EnvironmentRequest {
  std::wstring user_data_folder;
  ComPtr<ICoreWebView2EnvironmentOptions> options;
};

// Starts making an environment; done is called once, on the event loop, with the outcome.
using EnvironmentMaker =
    std::function<HRESULT(const EnvironmentRequest& request,
                          ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> done)>;

// The environment options of the framework's own COM class (environment_options.cpp): the
// bridge's scheme and the error page's registered, browser arguments from the definition.
ComPtr<ICoreWebView2EnvironmentOptions> environment_options(const WindowDefinition& definition);

// A page script as the engine is given it: in the frames asked for (the engine itself knows only
// "every frame"), and never in the framework's error page.
std::wstring page_script(std::string_view source, InjectInto frames, const url::Origin& home);

// --- The application ---

struct AppState {
  AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;
  ~AppState();

  Context context;
  SetupHook setup = nullptr;
  bool com_initialized = false;
  // What run() returns once the loop has ended: 0 when the last window closed.
  int exit_code = 0;
  // The loader's environment; tests give a double.
  EnvironmentMaker make_environment;
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows;
  std::shared_ptr<desktop::Dispatcher> dispatcher;
  // The bridge's key for this run.
  std::optional<bridge::InvokeKey> invoke_key;
  // The answers kept for the application's profile, and for private windows (nothing on disk).
  std::unique_ptr<desktop::KeptPermissions> kept_permissions;
  std::unique_ptr<desktop::KeptPermissions> private_permissions;
  // Until the first window shows its web view, a failure to make it is a start-up failure.
  bool started = false;
  // The application's badge, and the task bar that shows it; tests give a double.
  desktop::Badge badge;
  std::function<ComPtr<ITaskbarList3>()> make_taskbar;
  ComPtr<ITaskbarList3> taskbar;
  // The desktop's network, watched from the first window on; tests give their own.
  std::function<std::unique_ptr<os::NetworkWatch>(os::NetworkChanged)> make_network_watch =
      &os::watch_network;
  std::unique_ptr<os::NetworkWatch> network;

  // Starts watching the network, once: each change goes to every window.
  void watch_network();
  // Whether the desktop has a network; true while nothing watches it.
  bool network_available() const { return !network || network->available(); }

  WebWindow* window(std::string_view label) const;
  WebWindow* window_of(ICoreWebView2* web_view) const;

  // Calls ready with the environment of a user data folder, made on first use; with null and
  // the failure when it cannot be made.
  using EnvironmentReady = std::function<void(ICoreWebView2Environment* environment, HRESULT)>;
  void with_environment(const WindowDefinition& definition, EnvironmentReady ready);
  // The environment's browser process has gone: the next window of its folder makes a new one
  // (nothing happens when another window has already asked for it).
  void environment_gone(const WindowDefinition& definition, ICoreWebView2Environment* dead);

  // Runs task on the event loop after the current message: for dialogs, which run their own.
  void soon(std::function<void()> task);
  // A one-shot timer on the event loop.
  desktop::TimerHandle after(std::chrono::milliseconds delay, std::function<void()> fire);
  // The message-only window that wakes the loop for the dispatcher and carries timers.
  HWND loop_window() const { return loop_.get(); }

 private:
  struct Environment {
    ComPtr<ICoreWebView2Environment> environment;
    HRESULT failure = S_OK;
    bool asked = false;
    std::vector<EnvironmentReady> waiting;
  };
  void fire_timer(UINT_PTR id);
  friend class LoopTimer;

  std::map<std::wstring, Environment> environments_;
  os::MessageWindow loop_;
  UINT_PTR next_timer_ = 1;
  std::map<UINT_PTR, std::function<void()>> timers_;
};

// The answers kept for a window's profile: on disk, or for a private window in memory only.
desktop::KeptPermissions& kept_permissions_for(AppState& state, bool private_window);

// The user data folder of a window's definition.
std::wstring user_data_folder(const AppState& state, const WindowDefinition& definition);

// The environment as the SDK's loader makes it.
EnvironmentMaker loader_environments(const Loader& loader);

// Forgets a window that has gone; ends the event loop (exit code 0) when the last window that is
// no popup has gone.
void forget_window(AppState& state, std::string_view label);
// Makes a window of the application and keeps it (desktop::WindowApp's hook).
Expected<void> open_window(AppState& state, const WindowSettings& window, WebViewSettings& webview,
                           const url::Url& page);

// The application's App over its state (application.cpp): what the setup hook builds with.
std::unique_ptr<App> make_app(AppState& state);

// The window module's operations on the application's windows (window_module.cpp).
std::unique_ptr<bridge::WindowControls> window_controls(AppState& state);

// --- The application's badge on the task bar (badge.cpp) ---

// The relay of the badge from the page to the shell, for documents of the hosted origin.
std::string app_badge_relay();
// The message the task bar sends a window once its button is there (and again when the task
// bar starts anew): no button may be changed before it.
UINT taskbar_button_created_message();
// Shows the badge on the task bar buttons of the application's windows (popups have none).
void show_badge(AppState& state, const desktop::Badge& badge);
// Puts the application's badge (or none) on the button of window, drawn for dpi (0: the
// window's).
void put_badge(AppState& state, HWND window, UINT dpi = 0);

// --- The bridge and the error page over custom schemes (schemes.cpp) ---

// Registers the request filters of both schemes on a web view.
void filter_scheme_requests(ICoreWebView2* web_view);
// Answers a request to either scheme for window: true when it was one of theirs.
bool answer_scheme_request(AppState& state, WebWindow& window,
                           ICoreWebView2Environment* environment,
                           ICoreWebView2WebResourceRequestedEventArgs* args);

}  // namespace fw::win32
