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

#include "framework/acl/bridge_request.h"
#include "framework/app.h"
#include "framework/gtk/gobject_ptr.h"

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
  GObjectPtr<WebKitWebContext> web_context;
  std::map<std::string, WindowEntry, std::less<>> windows;
  std::shared_ptr<Dispatcher> dispatcher;
  // The bridge's key for this run, made when the bridge is first registered.
  std::optional<acl::InvokeKey> invoke_key;
};

// The page-to-shell command bridge: its URI scheme on the web context (once, when the
// application is built) and its page scripts in each web view's content manager.
void register_bridge(AppState& state, WebKitWebContext* context);
void add_bridge_scripts(AppState& state, WebKitUserContentManager* content);

// A module command the bridge carries out for the window labelled `caller`: its result as JSON
// text, or the failure text the page's call rejects with.
using CommandHandler = Expected<std::string> (*)(AppState& state, std::string_view caller,
                                                 std::string_view args);
// The window module's handler for a full command name ("plugin:window|start_dragging"), or
// null when the module has no such command.
CommandHandler find_window_command(std::string_view name);

// Window settings applied to a GtkWindow: size, position, hints, flags.
void apply_window_definition(GtkWindow* window, const WindowDefinition& definition,
                             const std::map<std::string, WindowEntry, std::less<>>& windows);
void set_window_icon(GtkWindow* window, const Icon& icon);

// A web view for the definition's web-view keys, its scripts and its navigation handler.
WebKitWebView* create_web_view(AppState& state, WebViewSettings& settings);

// Brings the window to the front with keyboard focus, if it is visible and not minimised.
void focus_window(GtkWindow* window);

}  // namespace fw::gtk
