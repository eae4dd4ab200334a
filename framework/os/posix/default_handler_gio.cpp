#include <gio/gio.h>

#include <string>

#include "framework/os/default_handler.h"

namespace fw::os {

// The user's XDG default handler, through GIO; the URL is never part of a command line.
Expected<void> launch_default_handler(std::string_view url) {
  const std::string text(url);
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) return {};
  std::string message = error != nullptr ? error->message : "cannot open the URL";
  g_clear_error(&error);
  return make_error(std::move(message));
}

}  // namespace fw::os
