#pragma once

// Top-level navigations the application starts itself: the first page, the error page and its
// retries, a reload after a crash. An engine may report them as the user's (WebView2 says that
// every navigation through its Navigate call is "user initiated"); they must never count as a
// user's action. The engine gives no id for a navigation it has been asked for, so one is
// known by its address when it starts; its redirects stay the application's.

#include <cstdint>
#include <deque>
#include <set>
#include <string>

namespace fw::desktop {

class HostNavigations {
 public:
  // Older asks than this are dropped: a navigation that never started is not waited for.
  static constexpr std::size_t kRemembered = 8;

  // The application is about to navigate to address.
  void asked(const std::string& address);
  // A top-level navigation starts: true when the application asked for it.
  bool starting(std::uint64_t id, const std::string& address, bool redirect);
  // It has ended, however.
  void ended(std::uint64_t id);

 private:
  std::deque<std::string> asked_;
  std::set<std::uint64_t> started_;
};

}  // namespace fw::desktop
