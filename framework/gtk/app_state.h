#pragma once

// The GTK 3 / WebKitGTK backend: the application's state, and the engine glue its files share.
// Behaviour lives in the neutral layers (framework/desktop/, framework/bridge/); this backend
// turns engine and toolkit events into their calls and carries out what they decide.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "framework/app/app.h"
#include "framework/bridge/incoming_call.h"
#include "framework/bridge/window_commands.h"
#include "framework/desktop/badge.h"
#include "framework/desktop/dispatcher.h"
#include "framework/desktop/frames.h"
#include "framework/desktop/permissions.h"
#include "framework/desktop/window_state.h"
#include "framework/gtk/gobject_ptr.h"

namespace fw::gtk {

class WebWindow;

struct AppState {
  AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;
  ~AppState();

  Context context;
  SetupHook setup = nullptr;
  GMainLoop* loop = nullptr;
  // What run() returns once the loop has ended: 0 when the last window closed.
  int exit_code = 0;
  // Made at start-up, so that the network process starts early.
  GObjectPtr<WebKitWebsiteDataManager> data_manager;
  // Made for the first web view (see shared_web_context).
  GObjectPtr<WebKitWebContext> web_context;
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows;
  std::shared_ptr<desktop::Dispatcher> dispatcher;
  // The bridge's key for this run, made when the bridge is first registered.
  std::optional<bridge::InvokeKey> invoke_key;
  // The links the pages' documents followed lately (framework/desktop/frames.h).
  desktop::RecentLinks links;
  // The frames the top-level page last said it lets ask for permissions.
  std::vector<desktop::Delegation> delegations;
  // The permission requests the application's documents announced lately.
  desktop::AnnouncedRequests announced;
  // The answers kept for each engine context's permission prompts.
  std::map<WebKitWebContext*, std::unique_ptr<desktop::KeptPermissions>> kept_permissions;
  // A later start of the application asked for its window before there was one: the token
  // its launcher gave it, for the first window built.
  std::optional<std::string> pending_activation;
  // The last window has gone and the loop is ending: a later start then runs by itself.
  bool ending = false;
  // The window the last Ctrl+wheel turn went to, while its page has it.
  std::string wheel_window;
  // The windows' kept sizes, positions and zoom levels, read on first use.
  std::unique_ptr<desktop::WindowStateStore> window_states;

  WebWindow* window(std::string_view label) const;
  WebWindow* window_of(WebKitWebView* web_view) const;
};

// --- The engine's contexts (engine_context.cpp) ---

// The context of the application's web views, made with its bridge and error page on first
// use: its creation starts the engine's GL display, which the window need not wait for.
WebKitWebContext* shared_web_context(AppState& state);
// The context a definition asks for: the shared one, a private (incognito) one or one on a
// data directory of its own; each has the bridge, the error page and the download handler.
GObjectPtr<WebKitWebContext> web_context_for(AppState& state, const WindowDefinition& definition);
// The script world of the framework's own scripts in every frame: pages cannot reach it.
inline constexpr const char* kFramesWorld = "fw-frames";
// A content manager with the bridge's scripts and the given initialization scripts, both for
// documents of home only, and the frames' reporter.
// wheel_zoom: Ctrl+wheel turns the page leaves alone are the window's zoom.
GObjectPtr<WebKitUserContentManager> content_for(AppState& state,
                                                 const std::vector<InitializationScript>& scripts,
                                                 const url::Origin& home, bool wheel_zoom);
// What a document inside a page reported (engine_context.cpp).
void note_frame_report(AppState& state, const desktop::FrameReport& report);
// Engine settings from the definition's web-view keys.
GObjectPtr<WebKitSettings> settings_for(const WindowDefinition& definition);
// The persistent data manager, on the application's private data folders.
GObjectPtr<WebKitWebsiteDataManager> make_data_manager(const Config& config);
desktop::KeptPermissions& kept_permissions_for(AppState& state, WebKitWebContext* context);

// Whether the machine has a GPU the engine can render with (a DRM render node).
bool has_gpu();
// Sets the engine's painting for this machine (engine_config.cpp); before any thread starts.
void configure_engine();

// Loads the GL driver on a thread of its own, so that the engine's GL set-up finds it loaded;
// joined when this goes. Start it before anything else competes for the dynamic loader.
class GlPreload {
 public:
  GlPreload();
  GlPreload(const GlPreload&) = delete;
  GlPreload& operator=(const GlPreload&) = delete;
  ~GlPreload();

 private:
  std::thread thread_;
};

// --- Engine glue of the neutral layers ---

// The page-to-shell command bridge: its URI scheme on a context (bridge.cpp).
void register_bridge(AppState& state, WebKitWebContext* context);
// The framework's error page: its URI scheme on a context (error_page_scheme.cpp).
void register_error_page_scheme(AppState& state, WebKitWebContext* context);
// Downloads of a context's web views go to the window that made them (downloads.cpp).
void attach_downloads(AppState& state, WebKitWebContext* context);
// Shows a page's notification on the desktop as the application's; a click on it brings the
// window to the front.
gboolean show_notification(WebKitWebView* web_view, WebKitNotification* notification,
                           const AppState& state);

// Shows the application's badge on the dock (badge.cpp).
void show_badge(const AppState& state, const desktop::Badge& badge);

// --- Windows (window_settings.cpp, window_state.cpp) ---

desktop::WindowStateStore& window_states(AppState& state);
// Puts a window back where it was when it last closed, on the monitors there are now; before
// it is shown.
void restore_window_state(GtkWindow* window, const WindowDefinition& definition,
                          const desktop::WindowState& saved);

// Follows a window's bounds (while neither maximised nor fullscreen) and maximised state as
// the window manager reports them; writes nothing.
class WindowStateTracker {
 public:
  WindowStateTracker(GtkWindow* window, desktop::WindowState start);
  WindowStateTracker(const WindowStateTracker&) = delete;
  WindowStateTracker& operator=(const WindowStateTracker&) = delete;
  ~WindowStateTracker();

  // Reads the window's bounds now, while it is still shown.
  void refresh();
  const desktop::WindowState& state() const { return state_; }
  void set_zoom(double level) { state_.zoom = level; }

 private:
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, WindowStateTracker* self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, WindowStateTracker* self);

  GtkWindow* window_;
  desktop::WindowState state_;
};

// Window keys of a definition applied to a GtkWindow: size, position, hints, flags.
void apply_window_definition(GtkWindow* window, const WindowDefinition& definition,
                             const AppState& state);
GObjectPtr<GdkPixbuf> pixbuf_of(const Icon& icon);
// The theme's icon where the desktop's icon theme has its name, else every image of it.
void set_window_icon(GtkWindow* window, const WindowIcon& icon);
// Brings the window to the front with keyboard focus, if it is visible and not minimised.
void focus_window(GtkWindow* window);
// Restores a minimised window and brings it to the front with keyboard focus, on behalf of a
// later start of the application whose launcher gave it activation_token (an X11 start-up
// notification id or a Wayland activation token; empty without one).
void present_window(GtkWindow* window, const std::string& activation_token);
// The application's icon as a PNG data: URL, or empty.
std::string icon_data_url(const AppState& state);

// Forgets a window that has gone; ends the event loop (exit code 0) when the last window that is
// no popup has gone.
void forget_window(AppState& state, std::string_view label);
// Makes a window of the application and keeps it (desktop::WindowApp's hook).
Expected<void> open_window(AppState& state, const WindowSettings& window, WebViewSettings& webview,
                           const url::Url& page);

// The window module's operations on the application's GTK windows (window_module.cpp).
std::unique_ptr<bridge::WindowControls> window_controls(AppState& state);

}  // namespace fw::gtk
