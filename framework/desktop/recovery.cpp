/*
 * Chooses between reloading, showing the error page and retrying after a crash or failed load.
 * Crashes and failures that need the page meet in show(), which fills page_ and, except for a
 * crash, starts the retry timer. page_ survives a retry, so a repeated failure can be compared
 * with it; only committing a real document clears it and the attempt count.
 */
#include "framework/desktop/recovery.h"

#include <utility>

#include "framework/url/url.h"

namespace fw::desktop {

std::optional<LoadProblem> problem_of(LoadFailure failure, bool network_available) {
  switch (failure) {
    case LoadFailure::policy:
    case LoadFailure::cancelled:
    case LoadFailure::other:
      return std::nullopt;
    case LoadFailure::insecure:
      return LoadProblem::insecure;
    // Something answered: the network is there, whatever the desktop believes.
    case LoadFailure::refused:
      return LoadProblem::refused;
    case LoadFailure::name_not_found:
      // The same failure reads differently by network state: an unresolved name is shown as
      // offline when the desktop reports no network.
      return network_available ? LoadProblem::name_not_found : LoadProblem::offline;
    case LoadFailure::timed_out:
      return network_available ? LoadProblem::timed_out : LoadProblem::offline;
    case LoadFailure::unreachable:
      return LoadProblem::offline;
    case LoadFailure::network:
      return network_available ? LoadProblem::other : LoadProblem::offline;
  }
  return std::nullopt;
}

Recovery::Recovery(Port& port, ErrorPageLook look) : port_(port), look_(std::move(look)) {}

void Recovery::process_gone(bool by_request) {
  if (by_request) return;
  const std::string address = showing_ && page_ ? page_->address : port_.current_address();
  const Clock::time_point now = port_.now();
  // Crashes at 0 s and 20 s show the error page. last_crash_ stays at 0 s then, so one at 35 s
  // reloads again.
  if (last_crash_ && now - *last_crash_ < kCrashWindow) {
    show(LoadProblem::crashed, address);
    return;
  }
  last_crash_ = now;
  port_.reload();
}

bool Recovery::load_failed(LoadFailure failure, const std::string& address,
                           bool network_available) {
  const std::optional<LoadProblem> problem = problem_of(failure, network_available);
  if (!problem) return false;
  // Only a fetch over the network can fail in transport; anything else is no address to retry.
  const auto url = url::parse(address);
  if (!url || (url->scheme != "http" && url->scheme != "https")) return false;
  show(*problem, address);
  return true;
}

void Recovery::network_changed(bool available) {
  // A crash page is left alone, since the network returning says nothing about why the process
  // ended.
  if (!available || !page_ || page_->problem == LoadProblem::crashed) return;
  retry_now();
}

void Recovery::page_committed(bool is_error_page) {
  if (is_error_page) {
    showing_ = page_.has_value();
    return;
  }
  retry_.reset();
  page_.reset();
  showing_ = false;
  attempt_ = 0;
}

void Recovery::show(LoadProblem problem, const std::string& address) {
  // A retry that failed the same way leaves the page on show as it is.
  const bool same = showing_ && page_ && page_->problem == problem && page_->address == address;
  // The icon is made once and reused; an empty result is asked for again next time.
  if (icon_url_.empty() && look_.icon_url) icon_url_ = look_.icon_url();
  ErrorPage page;
  page.product_name = look_.product_name;
  page.icon_url = icon_url_;
  page.problem = problem;
  page.address = address;
  if (auto url = url::parse(address)) page.host = url->host_with_port();
  page.retrying = problem != LoadProblem::crashed;
  // page_ is set before show_error_page() because error_page() hands out its content.
  page_ = std::move(page);
  if (!same) port_.show_error_page();
  retry_.reset();
  if (problem == LoadProblem::crashed) return;
  // The count goes up after use, so the first delay is for attempt 0.
  const auto delay = retry_delay(attempt_++);
  retry_ = port_.after(delay, [this] { retry_now(); });
}

void Recovery::retry_now() {
  // Drops a timer still pending when the network's return triggers the retry, which would
  // otherwise load the address twice.
  retry_.reset();
  if (page_) port_.load(page_->address);
}

}  // namespace fw::desktop
