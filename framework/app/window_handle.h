#pragma once

// A handle to a window that any thread may hold. Its requests are queued to the event loop
// and carried out there, in the order issued; each returns at once.

#include <memory>
#include <string>

#include "framework/base/expected.h"
#include "framework/url/url.h"

namespace fw {

class WindowRequests {
 public:
  virtual ~WindowRequests() = default;
  // Brings the window to the foreground with keyboard focus, if it is visible and not
  // minimised; otherwise leaves it as it is.
  virtual Expected<void> set_focus() = 0;
  // Navigates the window's web view; the navigation passes its navigation handler.
  virtual Expected<void> navigate(const url::Url& url) = 0;
};

class WindowHandle {
 public:
  WindowHandle(std::string label, std::shared_ptr<WindowRequests> requests)
      : label_(std::move(label)), requests_(std::move(requests)) {}

  const std::string& label() const { return label_; }
  Expected<void> set_focus() const { return requests_->set_focus(); }
  Expected<void> navigate(const url::Url& url) const { return requests_->navigate(url); }

 private:
  std::string label_;
  std::shared_ptr<WindowRequests> requests_;
};

}  // namespace fw
