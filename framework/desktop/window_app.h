#pragma once

// The application a backend hands to start_app, and the bookkeeping of its windows, written
// once. State has the context (`context`), the dispatcher (`dispatcher`), its windows by label
// (`windows`, each with `is_popup()`) and `window(label)`; the backend supplies
// `open_window(state, window, webview, page)`, found by argument-dependent lookup, which makes
// the window, keeps it in `windows` and says why when it cannot.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "framework/app/app.h"
#include "framework/desktop/window_requests.h"
#include "framework/url/url.h"

namespace fw::desktop {

// The address of a web view's page: resolved against the application's URL when it has one.
inline std::optional<url::Url> page_address(const Config& config, const WebViewSettings& webview) {
  const url::Url* base = config.app_url();
  return base != nullptr ? resolve_page(webview.url, *base) : url::parse(webview.url);
}

template <class State>
class WindowApp final : public App {
 public:
  explicit WindowApp(State& state) : state_(state) {}

  const Config& config() const override { return state_.context.config; }
  const PackageInfo& package_info() const override { return state_.context.package_info; }

  Expected<WindowSettings> window_settings(const WindowDefinition& definition) override {
    if (definition.parent && state_.window(*definition.parent) == nullptr) {
      return make_error("parent window \"" + *definition.parent + "\" does not exist");
    }
    return WindowSettings{definition, state_.context.default_window_icon};
  }

  Expected<WindowHandle> build_window(WindowSettings window, WebViewSettings webview) override {
    const std::string label = window.definition.label;
    if (state_.window(label) != nullptr) {
      return make_error("a window labelled \"" + label + "\" already exists");
    }
    const auto page = page_address(state_.context.config, webview);
    if (!page) return make_error("the web view's page \"" + webview.url + "\" cannot be resolved");
    if (auto opened = open_window(state_, window, webview, *page); !opened) {
      return opened.error();
    }
    return WindowHandle(
        label, std::make_shared<DispatchedWindowRequests<State>>(state_, state_.dispatcher, label));
  }

 private:
  State& state_;
};

// Forgets the window labelled label. True when none of the application's own windows is left
// and the event loop is to end: popups go with the last of them.
template <class State>
bool forget_window(State& state, std::string_view label) {
  if (auto it = state.windows.find(label); it != state.windows.end()) state.windows.erase(it);
  return std::none_of(state.windows.begin(), state.windows.end(),
                      [](const auto& entry) { return !entry.second->is_popup(); });
}

}  // namespace fw::desktop
