// The application on Win32: a COM single-threaded apartment on the main thread (WebView2 and the
// shell's ShellExecute need one), the thread's message loop, and the windows it builds. The
// first window finds the WebView2 runtime through the SDK's loader; without one it shows the
// missing-runtime dialog and start-up fails.

#include <objbase.h>

#include <utility>

#include "framework/desktop/data_folders.h"
#include "framework/os/win32/wide.h"
#include "framework/win32/backend.h"
#include "framework/win32/web_window.h"

namespace fw {

struct Application::State : win32::AppState {};

namespace win32 {
namespace {

// Requests any thread may make of a window, carried out on the event loop in the order issued.
class Win32WindowRequests final : public WindowRequests {
 public:
  Win32WindowRequests(AppState& state, std::string label)
      : state_(state), dispatcher_(state.dispatcher), label_(std::move(label)) {}

  Expected<void> set_focus() override {
    return dispatcher_->post([&state = state_, label = label_] {
      if (WebWindow* window = state.window(label)) window->focus();
    });
  }

  Expected<void> navigate(const url::Url& target) override {
    return dispatcher_->post([&state = state_, label = label_, href = target.href()] {
      if (WebWindow* window = state.window(label)) window->navigate(href);
    });
  }

 private:
  // Used only on the event loop, by tasks the dispatcher runs while the application lives.
  AppState& state_;
  std::shared_ptr<desktop::Dispatcher> dispatcher_;
  std::string label_;
};

class Win32App final : public App {
 public:
  explicit Win32App(AppState& state) : state_(state) {}

  const Config& config() const override { return state_.context.config; }
  const PackageInfo& package_info() const override { return state_.context.package_info; }

  Expected<WindowSettings> window_settings(const WindowDefinition& definition) override {
    if (definition.parent && state_.window(*definition.parent) == nullptr) {
      return make_error("parent window \"" + *definition.parent + "\" does not exist");
    }
    return WindowSettings{definition, state_.context.default_window_icon};
  }

  Expected<WindowHandle> build_window(WindowSettings window, WebViewSettings webview) override {
    const std::string label = window.definition.label;
    if (state_.window(label) != nullptr) {
      return make_error("a window labelled \"" + label + "\" already exists");
    }
    auto page = page_address(state_, webview);
    if (!page) return make_error("the web view's page \"" + webview.url + "\" cannot be resolved");
    if (!state_.make_environment) {
      if (auto found = find_runtime(); !found) return found.error();
    }
    auto built = WebWindow::create(state_, window, webview, *page);
    if (!built) return built.error();
    state_.windows.emplace(label, std::move(*built));
    return WindowHandle(label, std::make_shared<Win32WindowRequests>(state_, label));
  }

 private:
  // The runtime, through the SDK's loader: what makes every environment from then on.
  Expected<void> find_runtime() {
    auto loader = Loader::get();
    if (!loader) return loader.error();
    auto version = (*loader)->runtime_version();
    if (!version) return version.error();
    if (!*version) {
      show_missing_runtime_dialog();
      return make_error("could not find the WebView2 Runtime");
    }
    state_.make_environment = loader_environments(**loader);
    return {};
  }

  AppState& state_;
};

}  // namespace

std::unique_ptr<App> make_app(AppState& state) {
  return std::make_unique<Win32App>(state);
}

}  // namespace win32

Builder Builder::with_defaults() {
  return Builder();
}

Expected<Application> Builder::build(Context context) const {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(com)) {
    return make_error("cannot initialise COM (HRESULT " + win32::hresult_text(com) + ")");
  }
  auto state = std::make_unique<Application::State>();
  state->com_initialized = true;
  state->context = std::move(context);
  state->setup = setup_;
  auto key = bridge::InvokeKey::generate();
  if (!key) return key.error();
  state->invoke_key = std::move(*key);
  // Made private before the engine writes anything there.
  desktop::make_data_private(desktop::data_folders(state->context.config));
  return Application(std::move(state));
}

Application::Application(std::unique_ptr<State> state) : state_(std::move(state)) {}
Application::Application(Application&&) noexcept = default;
Application& Application::operator=(Application&&) noexcept = default;

Application::~Application() {
  if (!state_) return;
  const bool com = state_->com_initialized;
  // Every COM object of the engine goes before the apartment does.
  state_.reset();
  if (com) CoUninitialize();
}

int Application::run() && {
  {
    const auto app = win32::make_app(*state_);
    start_app(*app, state_->setup);
  }
  MSG message{};
  BOOL got = 0;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  desktop::make_data_private(desktop::data_folders(state_->context.config));
  // WM_QUIT carries the loop's exit code.
  return got == 0 ? static_cast<int>(message.wParam) : 1;
}

}  // namespace fw
