#include <gio/gio.h>

#include <string>

#include "framework/gtk/backend.h"
#include "framework/opener.h"

namespace fw {

// Goes through the user's XDG default handler; the URL is never part of a command line. What
// the launch gate holds back (no user action, a repeat, past the budget) is not opened.
Expected<void> open_with_default_handler(std::string_view url) {
  if (!gtk::launch_gate().admit_launch(url, LaunchGate::Clock::now())) {
    return make_error("held back: no user action asked for it");
  }
  const std::string text(url);
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) return {};
  std::string message = error != nullptr ? error->message : "cannot open the URL";
  g_clear_error(&error);
  return make_error(std::move(message));
}

}  // namespace fw
