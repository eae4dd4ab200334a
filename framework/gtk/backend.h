#pragma once

// Shared pieces of the GTK 3 / WebKitGTK backend.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app/app.h"
#include "framework/bridge/incoming_call.h"
#include "framework/gtk/gobject_ptr.h"
#include "framework/desktop/launch_gate.h"

namespace fw::gtk {

struct WindowEntry {
  GtkWindow* window = nullptr;  // owned by GTK's list of toplevels until destroyed
  WebKitWebView* web_view = nullptr;
  WindowDefinition definition;  // as built: the window commands read its flags
};

struct AppState;

// Carries requests from any thread to the event loop, in the order issued.
class Dispatcher {
 public:
  using Task = std::function<void(AppState&)>;

  explicit Dispatcher(AppState* state) : state_(state) {}

  Expected<void> post(Task task);
  // Called on the event loop's thread when the application goes away.
  void close();

 private:
  static gboolean drain(gpointer self);

  std::mutex mutex_;
  std::deque<Task> queue_;
  AppState* state_;  // null once closed
  bool drain_scheduled_ = false;
};

struct AppState {
  Context context;
  SetupHook setup = nullptr;
  GMainLoop* loop = nullptr;
  // What run() returns once the loop has ended: 0 when the last window closed.
  int exit_code = 0;
  // Made at start-up, so that the network process starts early.
  GObjectPtr<WebKitWebsiteDataManager> data_manager;
  // Made for the first web view (see shared_web_context).
  GObjectPtr<WebKitWebContext> web_context;
  std::map<std::string, WindowEntry, std::less<>> windows;
  std::shared_ptr<Dispatcher> dispatcher;
  // The bridge's key for this run, made when the bridge is first registered.
  std::optional<bridge::InvokeKey> invoke_key;
};

// The context of the application's web views, made with its bridge and error page on first
// use: its creation starts the engine's GL display, which the window need not wait for.
WebKitWebContext* shared_web_context(AppState& state);

// Loads the GL driver on a thread of its own, once per process, so that the engine's GL set-up
// finds it loaded. Start it before anything else competes for the dynamic loader.
void start_gl_preload();

// What the framework keeps for one web view: how its top-level navigations are told from its
// frames' and judged, and how it recovers. Owned by the web view (object data), so it lives
// exactly as long as the view.
struct Recovery;
struct ViewState {
  ViewState();
  ViewState(const ViewState&) = delete;
  ViewState& operator=(const ViewState&) = delete;
  ~ViewState();

  AppState* app = nullptr;
  std::string label;          // of the window that shows the view
  NavigationHandler handler;  // none: every navigation proceeds
  // The origin of the view's first page: the only one whose pages load at the top level.
  url::Origin home = url::Origin::opaque();
  // The content rule that blocks every other top-level document; loads wait until it is in
  // place. Without it (it could not be made), every navigation is judged as if top-level.
  GObjectPtr<WebKitUserContentFilter> top_level_filter;
  bool guard_ready = false;
  std::optional<std::string> pending_load;
  // A main-frame load is under way, and where a redirect without Sec-Fetch-Dest led while it
  // was: the only candidate for a blocked top-level redirect's target.
  bool main_frame_loading = false;
  std::optional<std::string> unplaced_redirect;
  std::unique_ptr<Recovery> recovery;
  unsigned popups_opened = 0;
};

// The state of a web view made by create_web_view or as a popup; null for any other.
ViewState* view_state(WebKitWebView* web_view);

// Loads uri in the view, once its top-level rule is in place.
void load_in_view(WebKitWebView* web_view, const std::string& uri);

// Judging of navigations and popups (navigation.cpp), on a view whose state is set.
void attach_navigation(WebKitWebView* web_view, ViewState& view);
// Makes the view's top-level content rule, then loads what waits.
void guard_top_level(WebKitWebView* web_view, ViewState& view);

// A popup the page opened on a user's action: a window of its own, on the same origin rules,
// without the bridge or the application's scripts (popups.cpp).
WebKitWebView* open_popup(WebKitWebView* opener, ViewState& opener_view);

// Crash recovery and the error page (recovery.cpp).
inline constexpr std::string_view kErrorPageScheme = "app-error";
void register_error_page_scheme(AppState& state, WebKitWebContext* context);
void attach_recovery(WebKitWebView* web_view, ViewState& view);
// After a main-frame load failed for another reason than the top-level rule: true if it showed
// the error page (or will retry), false to leave the failure to the engine.
bool recover_from_load_failure(WebKitWebView* web_view, ViewState& view, const char* failing_uri,
                               const GError* error);
// Whether the view is about to show its own error page at uri.
bool is_error_page_load(const ViewState& view, std::string_view uri);
// A page of the view (not the error page) has been committed.
void note_page_committed(WebKitWebView* web_view, ViewState& view);

// The user's presses and keys in a web view count as the user activation that lets the page
// open popups and addresses elsewhere (user_activation.cpp).
void watch_user_activation(GtkWidget* widget);

// Adds a script to the top frame (or all frames) of every document but the framework's own
// error page, before the document's own scripts.
void add_user_script(WebKitUserContentManager* content, const std::string& source,
                     InjectInto frames);

// The page-to-shell command bridge: its URI scheme on the web context (once, when the
// application is built) and its page scripts in each web view's content manager.
void register_bridge(AppState& state, WebKitWebContext* context);
void add_bridge_scripts(AppState& state, WebKitUserContentManager* content);

// Carries out a window module command on GTK windows for the window labelled `caller`
// (framework/bridge/window_commands.h).
Expected<std::string> carry_out_window_command(AppState& state, std::string_view name,
                                               std::string_view caller, std::string_view args);

// Window settings applied to a GtkWindow: size, position, hints, flags.
void apply_window_definition(GtkWindow* window, const WindowDefinition& definition,
                             const std::map<std::string, WindowEntry, std::less<>>& windows);
void set_window_icon(GtkWindow* window, const Icon& icon);

// The address a web view's page resolves to; none when it does not resolve.
std::optional<url::Url> page_address(const AppState& state, const WebViewSettings& settings);
// A web view on page for the definition's web-view keys, its scripts and its navigation
// handler, shown in the window labelled `label`.
WebKitWebView* create_web_view(AppState& state, WebViewSettings& settings, const url::Url& page,
                               const std::string& label);

// Forgets a window that has been destroyed; ends the event loop (exit code 0) when it was the
// last one.
void forget_window(AppState& state, std::string_view label);

// Brings the window to the front with keyboard focus, if it is visible and not minimised.
void focus_window(GtkWindow* window);

}  // namespace fw::gtk
