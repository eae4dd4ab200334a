// The application on Win32: a COM single-threaded apartment on the main thread (WebView2 and the
// shell's ShellExecute need one), the thread's message loop, and the windows it builds. The
// first window finds the WebView2 runtime through the SDK's loader; without one it shows the
// missing-runtime dialog and start-up fails.

#include <objbase.h>
#include <shobjidl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "framework/desktop/data_folders.h"
#include "framework/desktop/opener.h"
#include "framework/desktop/window_app.h"
#include "framework/desktop/window_requests.h"
#include "framework/os/single_instance.h"
#include "framework/os/win32/wide.h"
#include "framework/win32/app_state.h"
#include "framework/win32/web_window.h"

namespace fw {

struct Application::State : win32::AppState {
  // This process is the data folder's instance; a later start is handed to it.
  std::optional<os::RunningInstance> instance;
  // A running instance took this start's request: there is nothing to run.
  bool handed_over = false;
};

namespace win32 {
namespace {

// The runtime, through the SDK's loader: what makes every environment from then on.
Expected<void> find_runtime(AppState& state) {
  auto loader = Loader::get();
  if (!loader) return loader.error();
  auto version = (*loader)->runtime_version();
  if (!version) return version.error();
  if (!*version) {
    show_missing_runtime_dialog();
    return make_error("could not find the WebView2 Runtime");
  }
  state.make_environment = loader_environments(**loader);
  return {};
}

// How long a later start waits for a running instance that is starting or ending to answer.
constexpr std::chrono::seconds kInstancePatience{10};

// On the instance's channel thread: the later start hears that its request was taken once the
// window is in front, restored if it was minimised.
os::InstanceMessageHandler later_start_handler(AppState& state) {
  return [&state, dispatcher = state.dispatcher](const std::string& /*message*/) {
    return dispatcher->call([&state] {
      if (WebWindow* window = desktop::front_window(state)) window->bring_to_front();
      return true;
    });
  };
}

}  // namespace

Expected<void> open_window(AppState& state, const WindowSettings& window, WebViewSettings& webview,
                           const url::Url& page) {
  if (!state.make_environment) {
    if (auto found = find_runtime(state); !found) return found.error();
  }
  auto built = WebWindow::create(state, window, webview, page);
  if (!built) return built.error();
  const std::string label = window.definition.label;
  state.windows.emplace(label, std::move(*built));
  return {};
}

std::unique_ptr<App> make_app(AppState& state) {
  return std::make_unique<desktop::WindowApp<AppState>>(state);
}

}  // namespace win32

Builder Builder::with_defaults() {
  set_fatal_notice(&win32::show_start_failure);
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
  // One instance per data folder, settled before the engine or the setup hook: a later start
  // opens neither. It lets the running instance take the foreground it was started into.
  const desktop::DataFolders folders = desktop::data_folders(state->context.config);
  AllowSetForegroundWindow(ASFW_ANY);
  auto claim = os::claim_instance(folders.data, "", win32::kInstancePatience);
  if (!claim) return claim.error();
  if (std::holds_alternative<os::HandedOver>(*claim)) {
    state->handed_over = true;
    return Application(std::move(state));
  }
  state->instance.emplace(std::get<os::RunningInstance>(std::move(*claim)));
  // The Start-menu shortcut carries the same ID: windows of a start from anywhere else group
  // with it on the taskbar and under its pin.
  if (!state->context.config.identifier.empty()) {
    static_cast<void>(SetCurrentProcessExplicitAppUserModelID(
        os::to_wide(state->context.config.identifier).c_str()));
  }
  if (auto taken = desktop::take_over_data_folders(folders); !taken) return taken.error();
  auto key = bridge::InvokeKey::generate();
  if (!key) return key.error();
  state->invoke_key = std::move(*key);
  // Made private before the engine writes anything there.
  desktop::make_data_private(folders);
  // Without a channel later starts find nobody to answer them; this one still runs.
  static_cast<void>(state->instance->answer(win32::later_start_handler(*state)));
  return Application(std::move(state));
}

Application::Application(std::unique_ptr<State> state) : state_(std::move(state)) {}
Application::Application(Application&&) noexcept = default;
Application& Application::operator=(Application&&) noexcept = default;

Application::~Application() {
  if (!state_) return;
  // In this order: closing the dispatcher drops what a later start waits for.
  state_->dispatcher->close();
  if (state_->instance) state_->instance->close_channel();
  const bool com = state_->com_initialized;
  // Every COM object of the engine goes before the apartment does.
  state_.reset();
  if (com) CoUninitialize();
}

int Application::run() && {
  if (state_->handed_over) return 0;
  // The system's launch may run a message loop: never inside the engine's event that asked.
  const desktop::DeferredLaunches launches([dispatcher = std::weak_ptr<desktop::Dispatcher>(
                                                state_->dispatcher)](std::function<void()> launch) {
    if (const auto alive = dispatcher.lock()) static_cast<void>(alive->post(std::move(launch)));
  });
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
  // A later start from now on waits for this process to end, then runs by itself.
  state_->dispatcher->close();
  state_->instance->close_channel();
  desktop::make_data_private(desktop::data_folders(state_->context.config));
  // WM_QUIT carries the loop's exit code.
  return got == 0 ? static_cast<int>(message.wParam) : 1;
}

}  // namespace fw
