#pragma once

// A window that recovers by itself. When the engine's content process ends abnormally the page
// is reloaded (the application's scripts come back with it); when that happens again soon
// after, the framework's error page with a Reload button is shown instead, so a page that
// crashes the engine cannot loop. When the page cannot be loaded (refused, unknown host,
// timeout, no network, a certificate that cannot be verified) the error page says why and the
// window tries again by itself, waiting longer each time, and at once when the network comes
// back; when the service answers, the window goes to the address that failed.
//
// A policy decision is never a failure: a refused navigation, or one that became a download,
// leaves the page as it is. The desktop's word that there is no network only explains a
// transport failure that could come from it; it never hides what the engine reported.

#include <optional>
#include <string>

#include "framework/desktop/error_page.h"
#include "framework/desktop/port.h"

namespace fw::desktop {

// Why the engine says a main-frame load failed, before any network state is considered.
enum class LoadFailure {
  policy,          // refused by a decision (the navigation handler, a content rule, a download)
  cancelled,       // stopped: by the user, or by another navigation
  refused,         // nothing answers at the address
  name_not_found,  // the host name does not resolve
  timed_out,
  unreachable,  // the network or host cannot be reached
  insecure,     // the certificate could not be verified
  network,      // another transport failure
  other,        // no failure of the page's transport (a plug-in, a media error)
};

// What the error page says about a failure, or nothing when it is no failure to show.
std::optional<LoadProblem> problem_of(LoadFailure failure, bool network_available);

struct ErrorPageLook {
  std::string product_name;
  // A data: URL of the application's icon, made the first time a page shows it.
  std::function<std::string()> icon_url;
};

class Recovery {
 public:
  // A second abnormal end within this time after the first is not reloaded again.
  static constexpr std::chrono::seconds kCrashWindow{30};

  Recovery(Port& port, ErrorPageLook look);

  // The engine's content process has ended; by_request when the application asked for it.
  void process_gone(bool by_request);
  // A main-frame load failed at address: true when the error page takes it (the engine shows
  // nothing of its own then).
  bool load_failed(LoadFailure failure, const std::string& address, bool network_available);
  // The desktop's network came back (or went).
  void network_changed(bool available);
  // A document has been committed; is_error_page when it is the framework's error page.
  void page_committed(bool is_error_page);

  // What the error page says, while there is one to show.
  const ErrorPage* error_page() const { return page_ ? &*page_ : nullptr; }

 private:
  void show(LoadProblem problem, const std::string& address);
  void retry_now();

  Port& port_;
  ErrorPageLook look_;
  std::optional<ErrorPage> page_;
  std::string icon_url_;
  bool showing_ = false;  // the committed document is the error page
  unsigned attempt_ = 0;
  TimerHandle retry_;
  std::optional<Clock::time_point> last_crash_;
};

}  // namespace fw::desktop
