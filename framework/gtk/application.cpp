#include <utility>

#include "framework/gtk/backend.h"
#include "framework/gtk/desktop.h"

namespace fw {

struct Application::State : gtk::AppState {};

namespace gtk {

Expected<void> Dispatcher::post(Task task) {
  const std::lock_guard lock(mutex_);
  if (state_ == nullptr) return make_error("the event loop has ended");
  queue_.push_back(std::move(task));
  if (!drain_scheduled_) {
    drain_scheduled_ = true;
    // One idle source drains the whole queue, so tasks run in the order they were posted.
    g_idle_add_full(G_PRIORITY_DEFAULT, &Dispatcher::drain, this, nullptr);
  }
  return {};
}

void Dispatcher::close() {
  const std::lock_guard lock(mutex_);
  state_ = nullptr;
  queue_.clear();
  if (drain_scheduled_) g_idle_remove_by_data(this);
  drain_scheduled_ = false;
}

gboolean Dispatcher::drain(gpointer self) {
  auto& dispatcher = *static_cast<Dispatcher*>(self);
  std::deque<Task> tasks;
  AppState* state = nullptr;
  {
    const std::lock_guard lock(dispatcher.mutex_);
    tasks.swap(dispatcher.queue_);
    dispatcher.drain_scheduled_ = false;
    state = dispatcher.state_;
  }
  if (state != nullptr) {
    for (auto& task : tasks)
      task(*state);
  }
  return G_SOURCE_REMOVE;
}

void forget_window(AppState& state, std::string_view label) {
  if (auto it = state.windows.find(label); it != state.windows.end()) state.windows.erase(it);
  if (state.windows.empty()) {
    state.exit_code = 0;
    g_main_loop_quit(state.loop);
  }
}

namespace {

class GtkWindowRequests final : public WindowRequests {
 public:
  GtkWindowRequests(std::shared_ptr<Dispatcher> dispatcher, std::string label)
      : dispatcher_(std::move(dispatcher)), label_(std::move(label)) {}

  Expected<void> set_focus() override {
    return dispatcher_->post([label = label_](AppState& state) {
      if (auto it = state.windows.find(label); it != state.windows.end()) {
        focus_window(it->second.window);
      }
    });
  }

  Expected<void> navigate(const url::Url& target) override {
    return dispatcher_->post([label = label_, href = target.href()](AppState& state) {
      if (auto it = state.windows.find(label); it != state.windows.end()) {
        load_in_view(it->second.web_view, href);
      }
    });
  }

 private:
  std::shared_ptr<Dispatcher> dispatcher_;
  std::string label_;
};

class GtkApp final : public App {
 public:
  explicit GtkApp(AppState& state) : state_(state) {}

  const Config& config() const override { return state_.context.config; }
  const PackageInfo& package_info() const override { return state_.context.package_info; }

  Expected<WindowSettings> window_settings(const WindowDefinition& definition) override {
    if (definition.parent && !state_.windows.contains(*definition.parent)) {
      return make_error("parent window \"" + *definition.parent + "\" does not exist");
    }
    return WindowSettings{definition, state_.context.default_window_icon};
  }

  Expected<WindowHandle> build_window(WindowSettings window, WebViewSettings webview) override;

 private:
  AppState& state_;
};

struct DestroyData {
  AppState* state;
  std::string label;
};

void on_window_destroy(GtkWidget* /*window*/, DestroyData* data) {
  forget_window(*data->state, data->label);
}

Expected<WindowHandle> GtkApp::build_window(WindowSettings window, WebViewSettings webview) {
  const std::string label = window.definition.label;
  if (state_.windows.contains(label)) {
    return make_error("a window labelled \"" + label + "\" already exists");
  }
  auto page = page_address(state_, webview);
  if (!page) return make_error("the web view's page \"" + webview.url + "\" cannot be resolved");

  auto* gtk_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  apply_window_definition(gtk_window, window.definition, state_.windows);
  if (window.icon) set_window_icon(gtk_window, *window.icon);
  // The window goes up before the engine starts its display and web process, which take the
  // main thread for longer than the window manager needs to map it.
  if (window.definition.visible) {
    gtk_widget_show(GTK_WIDGET(gtk_window));
    gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(gtk_window)));
  }
  WebKitWebView* web_view = create_web_view(state_, webview, *page, label);
  lay_out_window(gtk_window, web_view);
  // Shown empty, the window chose no focus of its own: the page takes the keys, as it would.
  gtk_widget_grab_focus(GTK_WIDGET(web_view));

  state_.windows.emplace(label, WindowEntry{gtk_window, web_view, window.definition});
  attach_desktop_behaviour(state_, gtk_window, web_view, webview.definition);
  connect_owned(gtk_window, "destroy", &on_window_destroy,
                std::make_unique<DestroyData>(DestroyData{&state_, label}));
  return WindowHandle(label, std::make_shared<GtkWindowRequests>(state_.dispatcher, label));
}

gboolean on_ready(gpointer data) {
  auto& state = *static_cast<AppState*>(data);
  GtkApp app(state);
  start_app(app, state.setup);
  return G_SOURCE_REMOVE;
}

GObjectPtr<WebKitWebsiteDataManager> make_data_manager(const Config& config) {
  // Persistent data (cookies, storage) lives under the application's identifier, so a
  // signed-in session survives a restart.
  const DataFolders folders = data_folders(config);
  make_data_private(folders);
  auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(
      webkit_website_data_manager_new("base-data-directory", folders.data.c_str(),
                                      "base-cache-directory", folders.cache.c_str(), nullptr));
  const std::string cookies = folders.data + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return manager;
}

}  // namespace

WebKitWebContext* shared_web_context(AppState& state) {
  if (!state.web_context) {
    state.web_context = GObjectPtr<WebKitWebContext>::adopt(WEBKIT_WEB_CONTEXT(g_object_new(
        WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", state.data_manager.get(), nullptr)));
    load_kept_permissions(state.context.config, state.web_context.get());
    register_bridge(state, state.web_context.get());
    register_error_page_scheme(state, state.web_context.get());
  }
  return state.web_context.get();
}

}  // namespace gtk

Builder Builder::with_defaults() {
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
  state->dispatcher = std::make_shared<gtk::Dispatcher>(state.get());
  return Application(std::move(state));
}

Application::Application(std::unique_ptr<State> state) : state_(std::move(state)) {}
Application::Application(Application&&) noexcept = default;
Application& Application::operator=(Application&&) noexcept = default;

Application::~Application() {
  if (!state_) return;
  state_->dispatcher->close();
  for (auto& [label, entry] : std::map(state_->windows))
    gtk_widget_destroy(GTK_WIDGET(entry.window));
  g_main_loop_unref(state_->loop);
}

int Application::run() && {
  g_idle_add(&gtk::on_ready, state_.get());
  g_main_loop_run(state_->loop);
  // What the engine wrote during the run was made under the process's umask.
  gtk::make_data_private(gtk::data_folders(state_->context.config));
  return state_->exit_code;
}

}  // namespace fw
