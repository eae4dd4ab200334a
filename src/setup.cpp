/*
 * Reserves a loopback port, builds the main window for the hosted application and starts the
 * callback listener on that port. Pages learn the port number from an initialization script, while
 * the listening socket moves to the listener thread with the window handle. So the port must come
 * before the window, and the window before the thread. Failed framework calls are returned to the
 * caller; an unusable configuration or a failed thread start stops the process.
 */
#include "src/setup.h"

#include <system_error>
#include <thread>

#include "framework/desktop/opener.h"
#include "framework/os/socket.h"
#include "src/callback_listener.h"
#include "src/navigation_policy.h"

namespace tavlin {

std::string redirect_uri_script(std::uint16_t port) {
  return "window.__TAVLIN_WORKOS_REDIRECT_URI__ = 'http://127.0.0.1:" + std::to_string(port) + "/'";
}

std::string sentry_tags_script(const fw::semver::Version& version) {
  // The display form holds only digits, dots and identifier characters: nothing to escape.
  return "window.__TAVLIN_SENTRY_TAGS__ = {distribution: 'desktop', shell_version: '" +
         version.to_string() + "'};";
}

fw::Expected<void> setup(fw::App& app) {
  return setup_with_peer_user(app, fw::net::loopback_peer_user);
}

fw::Expected<void> setup_with_peer_user(
    fw::App& app, std::function<fw::net::PeerUser(const fw::net::Socket&)> peer_user) {
  // The port is reserved before the web view exists, so the first page already sees it.
  auto socket = fw::net::listen_on_loopback(0, 128);
  if (!socket) return socket.error();
  // Port 0 above lets the system choose, so the number has to be read back from the socket.
  auto port = fw::net::local_port(*socket);
  if (!port) return port.error();

  const auto& windows = app.config().app.windows;
  if (windows.empty()) {
    fw::fatal_stop("the configuration file must declare the main window in its windows list");
  }
  const fw::WindowDefinition definition = windows.front();

  const fw::url::Url* hosted = app.config().app_url();
  if (hosted == nullptr) fw::fatal_stop("frontendDist must be the hosted application URL");
  // Two copies, because the navigation handler and the listener thread each take ownership of one.
  fw::url::Url policy_url = *hosted;
  fw::url::Url listener_url = *hosted;

  auto window = app.window_settings(definition);
  if (!window) return window.error();
  auto webview = fw::webview_settings(definition);
  webview.add_initialization_script(redirect_uri_script(*port));
  webview.add_initialization_script(sentry_tags_script(app.package_info().version));
  webview.on_navigation(
      navigation_policy(std::move(policy_url), &fw::desktop::open_with_default_handler));

  auto main_window = app.build_window(std::move(*window), std::move(webview));
  if (!main_window) return main_window.error();

  // The listener never returns, so the thread is detached: joining would block for ever, and
  // destroying it while joinable would terminate the process.
  try {
    std::thread(&run_callback_listener, ListenerContext{std::move(*socket),
                                                        std::move(*main_window),
                                                        std::move(listener_url),
                                                        {},
                                                        std::move(peer_user)})
        .detach();
  } catch (const std::system_error&) {
    fw::fatal_stop("failed to spawn thread");
  }
  return {};
}

}  // namespace tavlin
