// The application's state on Win32: its windows, the WebView2 environments they share, and the
// message-only window through which the event loop runs the dispatcher's tasks and timers.

#include <string>
#include <utility>
#include <vector>

#include "framework/bridge/page_scripts.h"
#include "framework/desktop/data_folders.h"
#include "framework/desktop/window_app.h"
#include "framework/os/win32/wide.h"
#include "framework/text/json.h"
#include "framework/win32/app_state.h"
#include "framework/win32/web_window.h"

namespace fw::win32 {
namespace {

// The dispatcher has tasks.
constexpr UINT kDrain = WM_APP + 1;

}  // namespace

// A timer of the loop window; dropping it kills the timer.
class LoopTimer final : public desktop::Timer {
 public:
  LoopTimer(AppState& state, UINT_PTR id) : state_(state), id_(id) {}
  // Two handles with one id would each kill the timer and erase its entry, so a handle cannot be
  // copied.
  LoopTimer(const LoopTimer&) = delete;
  LoopTimer& operator=(const LoopTimer&) = delete;
  // Harmless after the timer has fired, since fire_timer has already removed the id from both
  // places. It reaches into the AppState, so a handle must be gone before that is.
  ~LoopTimer() override {
    KillTimer(state_.loop_.get(), id_);
    state_.timers_.erase(id_);
  }

 private:
  AppState& state_;
  UINT_PTR id_;
};

AppState::AppState()
    : loop_([this](UINT message, WPARAM w, LPARAM /*l*/) {
        // The dispatcher member is read when the message arrives, not when this handler is built,
        // which is why the constructor body can fill it afterwards.
        if (message == kDrain) {
          // The dispatcher outlives this drain even if a task ends the application.
          const std::shared_ptr<desktop::Dispatcher> held = dispatcher;
          held->drain();
          return true;
        }
        if (message == WM_TIMER) {
          fire_timer(w);
          return true;
        }
        return false;
      }) {
  // The wake callback gets a copy of the window handle, so a posting thread never touches the
  // AppState itself.
  HWND loop = loop_.get();
  // Any thread may post; the message brings the loop's thread to drain.
  dispatcher = std::make_shared<desktop::Dispatcher>([loop] { PostMessageW(loop, kDrain, 0, 0); });
}

AppState::~AppState() {
  dispatcher->close();
  // The network callback walks the windows, so the watch goes before they do.
  network.reset();
  // Windows first: their controllers hold timers of the loop window.
  windows.clear();
  timers_.clear();
}

void AppState::watch_network() {
  if (network || !make_network_watch) return;
  network = make_network_watch([this](bool available) {
    // A window may go while another hears of it.
    std::vector<std::string> labels;
    // Labels are copied and each looked up again: if telling "a" closes "b", the lookup for "b"
    // gives null and it is skipped.
    for (const auto& entry : windows)
      labels.push_back(entry.first);
    for (const std::string& label : labels) {
      if (WebWindow* shown = window(label)) shown->network_changed(available);
    }
  });
}

void AppState::fire_timer(UINT_PTR id) {
  // A Win32 timer repeats until killed; this makes each one fire once.
  KillTimer(loop_.get(), id);
  const auto it = timers_.find(id);
  // KillTimer does not take back a WM_TIMER already queued, so a dropped timer may still arrive
  // here and must find nothing.
  if (it == timers_.end()) return;
  // The callback may drop its own handle.
  const std::function<void()> fire = std::move(it->second);
  timers_.erase(it);
  if (fire) fire();
}

// The caller must keep the handle: discarding it destroys the LoopTimer at once and the callback
// never runs.
desktop::TimerHandle AppState::after(std::chrono::milliseconds delay, std::function<void()> fire) {
  // Ids count upwards, so a late message of a dropped timer does not hit a newer one.
  const UINT_PTR id = next_timer_++;
  timers_.emplace(id, std::move(fire));
  SetTimer(loop_.get(), id, static_cast<UINT>(delay.count()), nullptr);
  return std::make_unique<LoopTimer>(*this, id);
}

void AppState::soon(std::function<void()> task) {
  static_cast<void>(dispatcher->post(std::move(task)));
}

WebWindow* AppState::window(std::string_view label) const {
  const auto it = windows.find(label);
  return it != windows.end() ? it->second.get() : nullptr;
}

WebWindow* AppState::window_of(ICoreWebView2* web_view) const {
  for (const auto& [label, window] : windows) {
    // Without the null test, a null argument would match a window whose web_view() is null.
    if (web_view != nullptr && window->web_view() == web_view) return window.get();
  }
  return nullptr;
}

// Windows with the same folder share one environment, made with the options of the first to ask. A
// settled slot, made or failed, answers before this returns; otherwise the callback queues.
void AppState::with_environment(const WindowDefinition& definition, EnvironmentReady ready) {
  const std::wstring folder = user_data_folder(*this, definition);
  Environment& slot = environments_[folder];
  if (slot.environment) {
    ready(slot.environment.get(), S_OK);
    return;
  }
  if (FAILED(slot.failure)) {
    ready(nullptr, slot.failure);
    return;
  }
  // Queued before the request starts, because a request that fails at once settles the queue
  // inside this very call.
  slot.waiting.push_back(std::move(ready));
  if (slot.asked) return;
  slot.asked = true;
  auto settle = [this, folder](HRESULT result, ICoreWebView2Environment* environment) {
    Environment& made = environments_[folder];
    if (SUCCEEDED(result) && environment != nullptr) {
      made.environment = ComPtr<ICoreWebView2Environment>::retain(environment);
    } else {
      made.failure = FAILED(result) ? result : E_FAIL;
    }
    // The queue is detached first, so each waiting callback is answered once, with either the
    // environment or the failure code.
    for (const EnvironmentReady& waiting : std::exchange(made.waiting, {}))
      waiting(made.environment.get(), made.failure);
    return S_OK;
  };
  const HRESULT started =
      make_environment
          ? make_environment(
                {folder, environment_options(definition)},
                handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(settle))
          : E_NOTIMPL;
  if (FAILED(started)) settle(started, nullptr);
}

void AppState::environment_gone(const WindowDefinition& definition,
                                ICoreWebView2Environment* dead) {
  const auto it = environments_.find(user_data_folder(*this, definition));
  // Several windows may report the same loss. The first empties the slot; if a replacement is
  // already there when the second reports, the pointers differ and the new environment stays.
  if (it == environments_.end() || dead == nullptr || it->second.environment.get() != dead) return;
  environments_.erase(it);
}

desktop::KeptPermissions& kept_permissions_for(AppState& state, bool private_window) {
  auto& kept = private_window ? state.private_permissions : state.kept_permissions;
  if (!kept) {
    kept = std::make_unique<desktop::KeptPermissions>(
        private_window
            ? std::string()
            : desktop::kept_permissions_file(desktop::data_folders(state.context.config)));
  }
  return *kept;
}

std::wstring user_data_folder(const AppState& state, const WindowDefinition& definition) {
  std::wstring folder =
      os::to_wide(definition.data_directory ? *definition.data_directory
                                            : desktop::data_folders(state.context.config).data);
  for (wchar_t& c : folder) {
    // The folder is the key of environments_, compared as text: "C:/a" and "C:\a" must not become
    // two environments.
    if (c == L'/') c = L'\\';
  }
  return folder;
}

std::wstring page_script(std::string_view source, InjectInto frames, const url::Origin& home) {
  return os::to_wide(
      bridge::guarded_script(source, frames == InjectInto::top_frame_only, home.serialize()));
}

void forget_window(AppState& state, std::string_view label) {
  // Only a true result ends the application: PostQuitMessage ends the calling thread's message
  // loop, so this belongs on the loop's thread.
  if (desktop::forget_window(state, label)) {
    state.exit_code = 0;
    PostQuitMessage(0);
  }
}

}  // namespace fw::win32
