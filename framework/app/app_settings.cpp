/*
 * Opens the configured windows at start-up, runs the setup hook, and ends the process if either
 * step fails. start_app pairs the window settings it gets from the app with web view settings
 * built here, and calls the hook only after the last window is built. A notice set before
 * start_app also receives the message of a failure there.
 */
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "framework/app/app.h"

namespace fw {

void WebViewSettings::add_initialization_script(std::string source, InjectInto frames) {
  initialization_scripts.push_back({std::move(source), frames});
}

WebViewSettings webview_settings(const WindowDefinition& definition) {
  WebViewSettings settings;
  settings.definition = definition;
  settings.url = definition.url;
  return settings;
}

std::optional<url::Url> resolve_page(std::string_view page, const url::Url& base) {
  if (auto absolute = url::parse(page)) return absolute;
  // The default page stands for the base itself: with a base path of /app/, "index.html" gives
  // /app/, while "help.html" gives /app/help.html.
  if (page == "index.html") return base;
  return url::parse(page, &base);
}

void start_app(App& app, SetupHook setup) {
  for (const WindowDefinition& definition : app.config().app.windows) {
    if (!definition.create) continue;
    auto settings = app.window_settings(definition);
    if (!settings) fatal_stop("Failed to create window: " + settings.error().message);
    auto built = app.build_window(std::move(*settings), webview_settings(definition));
    if (!built) fatal_stop("Failed to create window: " + built.error().message);
  }
  if (setup == nullptr) return;
  if (auto result = setup(app); !result) {
    fatal_stop("Failed to setup app: error encountered during setup hook: " +
               result.error().message);
  }
}

namespace {
std::atomic<void (*)(std::string_view)> fatal_notice{nullptr};
}  // namespace

void set_fatal_notice(void (*notice)(std::string_view message)) {
  fatal_notice = notice;
}

void fatal_stop(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  // Loaded once, so the pointer tested is the one called even if another thread replaces it in
  // between.
  if (const auto notice = fatal_notice.load()) notice(message);
  // No exit handlers: other threads (the web engine's among them) may still be running.
  std::_Exit(101);
}

}  // namespace fw
