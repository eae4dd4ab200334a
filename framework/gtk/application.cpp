// The application on GTK: the GLib main loop, its dispatcher for requests from other threads,
// and the windows it builds.

#include <utility>

#include "framework/desktop/data_folders.h"
#include "framework/gtk/backend.h"
#include "framework/gtk/web_window.h"

namespace fw {

struct Application::State : gtk::AppState {};

namespace gtk {

void forget_window(AppState& state, std::string_view label) {
  if (auto it = state.windows.find(label); it != state.windows.end()) state.windows.erase(it);
  if (state.windows.empty()) {
    state.exit_code = 0;
    g_main_loop_quit(state.loop);
  }
}

namespace {

// Requests any thread may make of a window, carried out on the event loop in the order issued.
class GtkWindowRequests final : public WindowRequests {
 public:
  GtkWindowRequests(AppState& state, std::string label)
      : state_(state), dispatcher_(state.dispatcher), label_(std::move(label)) {}

  Expected<void> set_focus() override {
    return dispatcher_->post([&state = state_, label = label_] {
      if (const WebWindow* window = state.window(label)) focus_window(window->gtk_window());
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

class GtkApp final : public App {
 public:
  explicit GtkApp(AppState& state) : state_(state) {}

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
    state_.windows.emplace(label, WebWindow::create(state_, window, webview, *page));
    return WindowHandle(label, std::make_shared<GtkWindowRequests>(state_, label));
  }

 private:
  AppState& state_;
};

gboolean on_ready(gpointer data) {
  auto& state = *static_cast<AppState*>(data);
  GtkApp app(state);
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

}  // namespace

std::optional<url::Url> page_address(const AppState& state, const WebViewSettings& settings) {
  const url::Url* base = state.context.config.app_url();
  return base != nullptr ? resolve_page(settings.url, *base) : url::parse(settings.url);
}

}  // namespace gtk

Builder Builder::with_defaults() {
  gtk::configure_engine();
  gtk::start_gl_preload();
  return Builder();
}

Expected<Application> Builder::build(Context context) const {
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display");
  auto state = std::make_unique<Application::State>();
  state->context = std::move(context);
  state->setup = setup_;
  state->loop = g_main_loop_new(nullptr, FALSE);
  // The data manager starts the network process now, in parallel with the rest; the web
  // context, whose creation starts the GL display, waits until the window is up.
  state->data_manager = gtk::make_data_manager(state->context.config);
  auto cell = std::make_shared<std::weak_ptr<desktop::Dispatcher>>();
  state->dispatcher = std::make_shared<desktop::Dispatcher>([cell] { gtk::wake(*cell); });
  *cell = state->dispatcher;
  return Application(std::move(state));
}

Application::Application(std::unique_ptr<State> state) : state_(std::move(state)) {}
Application::Application(Application&&) noexcept = default;
Application& Application::operator=(Application&&) noexcept = default;

Application::~Application() {
  if (!state_) return;
  state_->dispatcher->close();
  state_->windows.clear();
  g_main_loop_unref(state_->loop);
}

int Application::run() && {
  g_idle_add(&gtk::on_ready, state_.get());
  g_main_loop_run(state_->loop);
  // What the engine wrote during the run was made under the process's umask.
  desktop::make_data_private(desktop::data_folders(state_->context.config));
  return state_->exit_code;
}

}  // namespace fw
