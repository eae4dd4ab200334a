#pragma once

// The framework's own page for a web view whose page cannot be shown: the service cannot be
// reached, the connection is not secure, or the engine's content process has ended again and
// again. It names the application, says in a plain sentence what failed and offers a button
// that goes back to the address that failed. It is the framework's content, served from a
// scheme of its own: no page script, global or command grant of the application reaches it.
// Nothing here needs a display.

#include <chrono>
#include <string>
#include <string_view>

namespace fw::desktop {

// Where the page is shown: a scheme each backend serves with render_error_page.
inline constexpr std::string_view kErrorPageScheme = "app-error";
inline constexpr std::string_view kErrorPageUri = "app-error://page/";

enum class LoadProblem {
  refused,         // nothing answers at the address
  name_not_found,  // the host name does not resolve
  timed_out,
  offline,   // the desktop has no network
  insecure,  // the certificate could not be verified (never proceeds)
  crashed,   // the content process ended again soon after a reload
  other,
};

struct ErrorPage {
  std::string product_name;
  std::string icon_url;  // a data: URL of the application's icon, or empty
  LoadProblem problem = LoadProblem::other;
  std::string address;    // the address that failed; the button goes there
  std::string host;       // shown in the sentence
  bool retrying = false;  // the window tries again by itself
};

// A complete HTML document. Every text from outside is escaped.
std::string render_error_page(const ErrorPage& page);

// The wait before automatic retry number `attempt` (0, 1, ...): a few seconds, doubling, up
// to about a minute.
std::chrono::seconds retry_delay(unsigned attempt);

}  // namespace fw::desktop
