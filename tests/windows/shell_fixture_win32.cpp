// Pieces of the Windows shell for end-to-end tests under wine, where tavlin.exe itself stops at
// the missing WebView2 runtime. Links the same resources.
//
//   win32-shell-fixture window   the main window as the backend makes it, without its web view,
//                                until it is closed
//   win32-shell-fixture open URL the default-browser opener; exit status 0 when it succeeded
//   win32-shell-fixture listen   the shell's own setup hook (listener socket, page scripts,
//                                navigation policy, listener thread) with the main window built
//                                without a web view; writes on standard output, a line each:
//                                  hosted URL
//                                  script SOURCE        (each page script, in order)
//                                  focus                (a set-focus request)
//                                  navigate URL allowed (a navigate request and what the
//                                  navigate URL refused  navigation policy said to it)
//                                the window's requests are queued to its thread and carried out
//                                there in order, as the backend's contract says.

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/app_config.h"
#include "framework/app/app.h"
#include "framework/desktop/opener.h"
#include "framework/win32/app_state.h"
#include "src/setup.h"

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

void print_line(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void run_message_loop() {
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

int window() {
  auto created =
      fw::win32::create_window(tavlin::main_window_definition(), [] { PostQuitMessage(0); });
  if (!created) {
    std::fprintf(stderr, "%s\n", created.error().message.c_str());
    return 1;
  }
  run_message_loop();
  return 0;
}

int open(const std::string& url) {
  // As in the application, whose builder does the same: shell handlers may need COM.
  static_cast<void>(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
  auto opened = fw::desktop::open_with_default_handler(url);
  if (opened) return 0;
  std::fprintf(stderr, "%s\n", opened.error().message.c_str());
  return 1;
}

// ---- listen ----

constexpr UINT kRequestsWaiting = WM_APP + 1;

// The main window's requests, from any thread: queued, and carried out on the window's thread.
class QueuedRequests final : public fw::WindowRequests {
 public:
  explicit QueuedRequests(DWORD window_thread) : window_thread_(window_thread) {}

  fw::Expected<void> set_focus() override { return post(std::nullopt); }
  fw::Expected<void> navigate(const fw::url::Url& url) override { return post(url); }

  // On the window's thread: what the web view would do with each request, here recorded.
  void carry_out(const fw::NavigationHandler& navigation_handler) {
    std::deque<std::optional<fw::url::Url>> requests;
    {
      std::lock_guard lock(mutex_);
      requests.swap(queue_);
    }
    for (const auto& request : requests) {
      if (!request) {
        print_line("focus");
        continue;
      }
      // A web view puts every navigation, its own included, to the handler first.
      const bool allowed = navigation_handler && navigation_handler(*request);
      print_line("navigate " + request->href() + (allowed ? " allowed" : " refused"));
    }
  }

 private:
  fw::Expected<void> post(std::optional<fw::url::Url> request) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(request));
    }
    if (!PostThreadMessageW(window_thread_, kRequestsWaiting, 0, 0)) {
      return fw::make_error("the window's thread has gone");
    }
    return {};
  }

  DWORD window_thread_;
  std::mutex mutex_;
  std::deque<std::optional<fw::url::Url>> queue_;
};

// The application as the setup hook sees it, with a window built without its web view.
class FixtureApp final : public fw::App {
 public:
  FixtureApp(fw::Context context, std::shared_ptr<QueuedRequests> requests)
      : context_(std::move(context)), requests_(std::move(requests)) {}

  const fw::Config& config() const override { return context_.config; }
  const fw::PackageInfo& package_info() const override { return context_.package_info; }

  fw::Expected<fw::WindowSettings> window_settings(
      const fw::WindowDefinition& definition) override {
    return fw::WindowSettings{definition, context_.default_window_icon};
  }

  fw::Expected<fw::WindowHandle> build_window(fw::WindowSettings window,
                                              fw::WebViewSettings webview) override {
    for (const fw::InitializationScript& script : webview.initialization_scripts)
      print_line("script " + script.source);
    auto created = fw::win32::create_window(window.definition, [] { PostQuitMessage(0); });
    if (!created) return created.error();
    navigation_handler_ = std::move(webview.navigation_handler);
    return fw::WindowHandle(window.definition.label, requests_);
  }

  const fw::NavigationHandler& navigation_handler() const { return navigation_handler_; }

 private:
  fw::Context context_;
  std::shared_ptr<QueuedRequests> requests_;
  fw::NavigationHandler navigation_handler_;
};

int listen() {
  static_cast<void>(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
  auto context = tavlin::build_context(tavlin::config_source());
  if (!context) fw::fatal_stop(context.error().message);
  const fw::url::Url* hosted = context->config.app_url();
  if (hosted == nullptr) fw::fatal_stop("frontendDist must be the hosted application URL");
  print_line("hosted " + hosted->href());
  auto requests = std::make_shared<QueuedRequests>(GetCurrentThreadId());
  FixtureApp app(std::move(*context), requests);
  // Wine's TCP table names no owning process, and the test's clients are Linux processes with
  // no Windows user: every connection counts as the user's own here.
  auto set_up = tavlin::setup_with_peer_user(
      app, [](const fw::net::Socket&) { return fw::net::PeerUser::same; });
  if (!set_up) fw::fatal_stop(set_up.error().message);

  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.hwnd == nullptr && message.message == kRequestsWaiting) {
      requests->carry_out(app.navigation_handler());
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

}  // namespace

int main() {
  const std::vector<std::string> args = arguments();
  const std::string mode = args.size() > 1 ? args[1] : "";
  if (mode == "window") return window();
  if (mode == "open" && args.size() == 3) return open(args[2]);
  if (mode == "listen") return listen();
  std::fprintf(stderr, "usage: win32-shell-fixture window | open URL | listen\n");
  return 2;
}
