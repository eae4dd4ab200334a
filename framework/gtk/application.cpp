// The application on GTK: the GLib main loop, its dispatcher for requests from other threads,
// the windows it builds, and one running instance per user and data folder.

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "framework/desktop/data_folders.h"
#include "framework/desktop/window_app.h"
#include "framework/desktop/window_requests.h"
#include "framework/gtk/app_state.h"
#include "framework/gtk/web_window.h"
#include "framework/os/single_instance.h"

namespace fw {

struct Application::State : gtk::AppState {
  // Only for a start that runs: a start that hands over ends at once.
  std::optional<gtk::GlPreload> gl_preload;
  // This process runs the application on its data folder; held until the process ends.
  std::optional<os::RunningInstance> instance;
  // Another process runs it: this start handed over to it and has nothing to run.
  bool handed_over = false;
};

namespace gtk {

void forget_window(AppState& state, std::string_view label) {
  if (desktop::forget_window(state, label) && !state.ending) {
    state.exit_code = 0;
    state.ending = true;
    g_main_loop_quit(state.loop);
  }
}

Expected<void> open_window(AppState& state, const WindowSettings& window, WebViewSettings& webview,
                           const url::Url& page) {
  const std::string label = window.definition.label;
  const auto& built =
      state.windows.emplace(label, WebWindow::create(state, window, webview, page)).first->second;
  if (state.pending_activation) {
    present_window(built->gtk_window(), *state.pending_activation);
    state.pending_activation.reset();
  }
  return {};
}

namespace {

gboolean on_ready(gpointer data) {
  auto& state = *static_cast<AppState*>(data);
  desktop::WindowApp<AppState> app(state);
  start_app(app, state.setup);
  return G_SOURCE_REMOVE;
}

// Wakes the loop for the dispatcher: one idle source drains the whole queue, so tasks run in
// the order they were posted. The source holds the dispatcher, whatever thread posted.
void wake(const std::weak_ptr<desktop::Dispatcher>& weak) {
  auto* held = new std::shared_ptr<desktop::Dispatcher>(
      weak.lock());  // NOLINT(cppcoreguidelines-owning-memory)
  if (!*held) {
    delete held;  // NOLINT(cppcoreguidelines-owning-memory)
    return;
  }
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::shared_ptr<desktop::Dispatcher>*>(data))->drain();
        return G_SOURCE_REMOVE;
      },
      held,
      +[](gpointer data) {
        delete static_cast<std::shared_ptr<desktop::Dispatcher>*>(data);  // NOLINT
      });
}

// A later start's request, on the event loop: false when the application is ending.
bool bring_to_front(AppState& state, const std::string& activation_token) {
  if (state.ending) return false;
  if (WebWindow* window = desktop::front_window(state)) {
    present_window(window->gtk_window(), activation_token);
  } else {
    state.pending_activation = activation_token;
  }
  return true;
}

// On the instance's channel thread: the later start hears that its request was taken only once
// the window has been brought to the front, so that a start that exits 0 never hands over to an
// instance that is ending.
os::InstanceMessageHandler later_start_handler(AppState& state) {
  return [&state, dispatcher = state.dispatcher](std::string activation_token) {
    return dispatcher->call(
        [&state, token = std::move(activation_token)] { return bring_to_front(state, token); });
  };
}

// What the launcher gave this start to activate a window with: a Wayland activation token, or
// an X11 start-up notification id. Read before GTK starts, which takes the latter away.
std::string activation_token() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0' && g_utf8_validate(value, -1, nullptr)) return value;
  }
  return {};
}

// How long a later start waits for a running instance that is starting or ending to answer.
constexpr std::chrono::seconds kInstancePatience{10};

}  // namespace

}  // namespace gtk

Builder Builder::with_defaults() {
  gtk::configure_engine();
  return Builder();
}

Expected<Application> Builder::build(Context context) const {
  auto state = std::make_unique<Application::State>();
  state->context = std::move(context);
  // One instance per data folder, settled before the display, the engine or the setup hook:
  // a later start opens none of them.
  const desktop::DataFolders folders = desktop::data_folders(state->context.config);
  auto claim = os::claim_instance(folders.data, gtk::activation_token(), gtk::kInstancePatience);
  if (!claim) return claim.error();
  if (std::holds_alternative<os::HandedOver>(*claim)) {
    state->handed_over = true;
    return Application(std::move(state));
  }
  state->instance.emplace(std::get<os::RunningInstance>(std::move(*claim)));
  if (auto taken = desktop::take_over_data_folders(folders); !taken) return taken.error();
  state->gl_preload.emplace();

  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display");
  // Desktops find a window's desktop entry, and with it the icon docks and switchers show, by
  // its Wayland app_id, which GTK takes from the program name: the identifier names the entry.
  // X11's WM_CLASS keeps the class GTK made at start-up (the executable's name, capitalised),
  // which the entry's StartupWMClass names.
  if (!state->context.config.identifier.empty()) {
    g_set_prgname(state->context.config.identifier.c_str());
  }
  state->setup = setup_;
  state->loop = g_main_loop_new(nullptr, FALSE);
  // The data manager starts the network process now, in parallel with the rest; the web
  // context, whose creation starts the GL display, waits until the window is up.
  state->data_manager = gtk::make_data_manager(state->context.config);
  auto cell = std::make_shared<std::weak_ptr<desktop::Dispatcher>>();
  state->dispatcher = std::make_shared<desktop::Dispatcher>([cell] { gtk::wake(*cell); });
  *cell = state->dispatcher;
  // Without a channel later starts find nobody to answer them; this one still runs.
  static_cast<void>(state->instance->answer(gtk::later_start_handler(*state)));
  return Application(std::move(state));
}

Application::Application(std::unique_ptr<State> state) : state_(std::move(state)) {}
Application::Application(Application&&) noexcept = default;
Application& Application::operator=(Application&&) noexcept = default;

Application::~Application() {
  if (!state_ || state_->handed_over) return;
  // In this order: closing the dispatcher drops what a later start waits for.
  state_->dispatcher->close();
  if (state_->instance) state_->instance->close_channel();
  state_->windows.clear();
  g_main_loop_unref(state_->loop);
}

int Application::run() && {
  if (state_->handed_over) return 0;
  g_idle_add(&gtk::on_ready, state_.get());
  g_main_loop_run(state_->loop);
  // A later start from now on waits for this process to end, then runs by itself: requests
  // still queued are dropped (their senders hear no answer), then the channel goes.
  state_->ending = true;
  state_->dispatcher->close();
  state_->instance->close_channel();
  // What the engine wrote during the run was made under the process's umask.
  desktop::make_data_private(desktop::data_folders(state_->context.config));
  return state_->exit_code;
}

}  // namespace fw
