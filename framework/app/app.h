#pragma once

// The application: built from a context with a setup hook, run on an event loop that ends
// when its last window has closed. The platform backend lives behind this header.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/app/context.h"
#include "framework/app/window_definition.h"
#include "framework/app/window_handle.h"
#include "framework/base/expected.h"
#include "framework/url/url.h"

namespace fw {

class App;

// Called once on the event loop's thread when the loop is ready. Captures no state.
using SetupHook = Expected<void> (*)(App& app);

// Answers true to let a navigation of the web view proceed, false to cancel it.
using NavigationHandler = std::function<bool(const url::Url& target)>;

enum class InjectInto { top_frame_only, all_frames };

struct InitializationScript {
  std::string source;
  InjectInto frames = InjectInto::top_frame_only;
};

struct WindowSettings {
  WindowDefinition definition;
  std::optional<WindowIcon> icon;
};

struct WebViewSettings {
  WindowDefinition definition;
  // The definition's page, resolved when the window is built.
  std::string url;
  std::vector<InitializationScript> initialization_scripts;
  NavigationHandler navigation_handler;

  // Runs in every document the web view loads, before the document's own scripts.
  void add_initialization_script(std::string source,
                                 InjectInto frames = InjectInto::top_frame_only);
  void on_navigation(NavigationHandler handler) { navigation_handler = std::move(handler); }
};

// Resolves a definition's page against the application's content URL. An absolute URL is used
// unchanged; the exact path "index.html" stands for the base itself; any other relative path
// is joined to the base.
std::optional<url::Url> resolve_page(std::string_view page, const url::Url& base);

class App {
 public:
  virtual ~App() = default;
  virtual const Config& config() const = 0;
  virtual const PackageInfo& package_info() const = 0;

  virtual Expected<WindowSettings> window_settings(const WindowDefinition& definition) = 0;
  virtual Expected<WindowHandle> build_window(WindowSettings window, WebViewSettings webview) = 0;
};

WebViewSettings webview_settings(const WindowDefinition& definition);

class Application;

class Builder {
 public:
  // A builder with the framework's defaults: an empty setup hook, the default command handler
  // (which knows no commands) and no menu.
  static Builder with_defaults();

  Builder& setup(SetupHook hook) {
    setup_ = hook;
    return *this;
  }

  // Creates the event loop and registers the core command modules.
  Expected<Application> build(Context context) const;

 private:
  SetupHook setup_ = nullptr;
};

class Application {
 public:
  Application(Application&&) noexcept;
  Application& operator=(Application&&) noexcept;
  ~Application();

  // Runs the event loop until the last window has closed; returns the loop's exit code.
  // A setup hook that fails stops the process with status 101.
  int run() &&;

  struct State;

 private:
  friend class Builder;
  explicit Application(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// What every backend does once its event loop is ready: creates the windows flagged for
// creation, then calls the setup hook; a failure of either is a fatal stop.
void start_app(App& app, SetupHook setup);

// Writes message on the standard error stream and ends the process with status 101.
[[noreturn]] void fatal_stop(std::string_view message);
// Where a backend shows that line as well, when the standard error stream may reach nobody (a
// windowed program started from the desktop); called by fatal_stop before it ends the process.
void set_fatal_notice(void (*notice)(std::string_view message));

}  // namespace fw
