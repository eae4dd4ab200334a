#pragma once

// The requests any thread may make of a window (framework/app/window_handle.h), carried out on
// the event loop in the order issued; a window that has gone by then is left alone.

#include <memory>
#include <string>
#include <utility>

#include "framework/app/window_definition.h"
#include "framework/app/window_handle.h"
#include "framework/desktop/dispatcher.h"

namespace fw::desktop {

// Windows finds a window by its label on the event loop (`window(label)`, null once it has
// gone); a window has `focus()` and `navigate(href)`.
template <class Windows>
class DispatchedWindowRequests final : public WindowRequests {
 public:
  DispatchedWindowRequests(Windows& windows, std::shared_ptr<Dispatcher> dispatcher,
                           std::string label)
      : windows_(windows), dispatcher_(std::move(dispatcher)), label_(std::move(label)) {}

  Expected<void> set_focus() override {
    return dispatcher_->post([&windows = windows_, label = label_] {
      if (auto* window = windows.window(label)) window->focus();
    });
  }

  Expected<void> navigate(const url::Url& target) override {
    return dispatcher_->post([&windows = windows_, label = label_, href = target.href()] {
      if (auto* window = windows.window(label)) window->navigate(href);
    });
  }

 private:
  // Used only on the event loop, by tasks the dispatcher runs while the application lives.
  Windows& windows_;
  std::shared_ptr<Dispatcher> dispatcher_;
  std::string label_;
};

// The window a later start of the application brings to the front: the first of the
// configuration's windows that is open (the main window), else any the application built.
// State has the configuration (`context.config`), `window(label)` and its `windows` by label.
template <class State>
auto* front_window(const State& state) {
  for (const WindowDefinition& definition : state.context.config.app.windows) {
    if (auto* window = state.window(definition.label)) return window;
  }
  return state.windows.empty() ? nullptr : state.windows.begin()->second.get();
}

}  // namespace fw::desktop
