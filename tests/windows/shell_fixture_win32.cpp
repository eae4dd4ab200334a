// The Win32 backend with the shell's configuration, for end-to-end tests under wine. tavlin.exe
// itself needs the socket layer's Winsock port; this program stands in for it where no socket
// is involved, and links the same resources.
//
//   win32-shell-fixture start    the framework's start-up with the shell's main window, up to
//                                the web view: the missing-runtime dialog or a plain failure
//   win32-shell-fixture window   the main window as the backend makes it, without its web view,
//                                until it is closed
//   win32-shell-fixture open URL the default-browser opener; exit status 0 when it succeeded

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "framework/app.h"
#include "framework/opener.h"
#include "framework/win32/backend.h"
#include "src/navigation_policy.h"

namespace {

std::vector<std::string> arguments() {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), length, nullptr, nullptr);
    out.push_back(std::move(text));
  }
  LocalFree(wide);
  return out;
}

// The shell's setup hook up to building the window (the listener's socket left out).
fw::Expected<void> window_steps(fw::App& app) {
  const fw::WindowDefinition definition = app.config().app.windows.front();
  const fw::url::Url* hosted = app.config().app_url();
  if (hosted == nullptr) fw::fatal_stop("frontendDist must be the hosted application URL");
  auto window = app.window_settings(definition);
  if (!window) return window.error();
  auto webview = fw::webview_settings(definition);
  webview.on_navigation(tavlin::navigation_policy(*hosted, &fw::open_with_default_handler));
  auto built = app.build_window(std::move(*window), std::move(webview));
  if (!built) return built.error();
  return {};
}

int start() {
  auto context = tavlin::build_context(tavlin::config_source());
  if (!context) fw::fatal_stop(context.error().message);
  auto app = fw::Builder::with_defaults().setup(&window_steps).build(std::move(*context));
  if (!app) fw::fatal_stop("error while running the application: " + app.error().message);
  return std::move(*app).run();
}

int window() {
  auto created =
      fw::win32::create_window(tavlin::main_window_definition(), [] { PostQuitMessage(0); });
  if (!created) {
    std::fprintf(stderr, "%s\n", created.error().message.c_str());
    return 1;
  }
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

int open(const std::string& url) {
  // As in the application, whose builder does the same: shell handlers may need COM.
  static_cast<void>(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
  auto opened = fw::open_with_default_handler(url);
  if (opened) return 0;
  std::fprintf(stderr, "%s\n", opened.error().message.c_str());
  return 1;
}

}  // namespace

int main() {
  const std::vector<std::string> args = arguments();
  const std::string mode = args.size() > 1 ? args[1] : "";
  if (mode == "start") return start();
  if (mode == "window") return window();
  if (mode == "open" && args.size() == 3) return open(args[2]);
  std::fprintf(stderr, "usage: win32-shell-fixture start | window | open URL\n");
  return 2;
}
