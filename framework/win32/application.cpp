// The application on Win32: a COM single-threaded apartment on the main thread (WebView2 and the
// shell's ShellExecute need one) and the thread's message loop. This build has no WebView2
// backend (no SDK here, see WEBVIEW2.md): building a window with its web view shows the
// missing-runtime dialog when no runtime is installed, and fails plainly when one is.

#include <objbase.h>

#include <map>
#include <utility>

#include "framework/app/app.h"
#include "framework/os/win32/wide.h"
#include "framework/win32/backend.h"

namespace fw {

struct Application::State {
  Context context;
  SetupHook setup = nullptr;
  bool com_initialized = false;
};

namespace win32 {
namespace {

class Win32App final : public App {
 public:
  explicit Win32App(Application::State& state) : state_(state) {}

  const Config& config() const override { return state_.context.config; }
  const PackageInfo& package_info() const override { return state_.context.package_info; }

  Expected<WindowSettings> window_settings(const WindowDefinition& definition) override {
    // No window can exist yet for a parent to name.
    if (definition.parent) {
      return make_error("parent window \"" + *definition.parent + "\" does not exist");
    }
    return WindowSettings{definition, state_.context.default_window_icon};
  }

  Expected<WindowHandle> build_window(WindowSettings /*window*/,
                                      WebViewSettings /*webview*/) override {
    const std::optional<std::wstring> runtime = installed_webview2_runtime();
    if (!runtime) {
      show_missing_runtime_dialog();
      return make_error("could not find the WebView2 Runtime");
    }
    return make_error("the WebView2 Runtime " + os::to_utf8(*runtime) +
                      " is installed, but this build of the framework has no WebView2 backend");
  }

 private:
  Application::State& state_;
};

void on_ready(Application::State& state) {
  Win32App app(state);
  start_app(app, state.setup);
}

}  // namespace
}  // namespace win32

Builder Builder::with_defaults() {
  return Builder();
}

Expected<Application> Builder::build(Context context) const {
  auto state = std::make_unique<Application::State>();
  state->context = std::move(context);
  state->setup = setup_;
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(com)) {
    return make_error("cannot initialise COM (HRESULT " +
                      std::to_string(static_cast<unsigned long>(com)) + ")");
  }
  state->com_initialized = true;
  return Application(std::move(state));
}

Application::Application(std::unique_ptr<State> state) : state_(std::move(state)) {}
Application::Application(Application&&) noexcept = default;
Application& Application::operator=(Application&&) noexcept = default;

Application::~Application() {
  if (state_ && state_->com_initialized) CoUninitialize();
}

int Application::run() && {
  win32::on_ready(*state_);
  MSG message{};
  BOOL got = 0;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // WM_QUIT carries the loop's exit code.
  return got == 0 ? static_cast<int>(message.wParam) : 1;
}

}  // namespace fw
