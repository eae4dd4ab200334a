#include "framework/gtk/web_window.h"

#include <functional>
#include <utility>

#include "framework/bridge/page_scripts.h"
#include "framework/desktop/context_menu.h"
#include "framework/desktop/data_folders.h"
#include "framework/desktop/error_page.h"
#include "framework/desktop/opener.h"
#include "framework/desktop/zoom.h"
#include "framework/gtk/engine_events.h"
#include "framework/gtk/top_level_guard.h"
#include "framework/gtk/top_level_navigation.h"

namespace fw::gtk {
namespace {

// WebKitGTK's error code for a load that a content rule blocked (WebKitPolicyError has no
// name for it in 2.50).
constexpr int kBlockedByContentRule = 104;

// A GLib timeout owned by its handle.
class GlibTimer final : public desktop::Timer {
 public:
  GlibTimer(std::chrono::milliseconds delay, std::function<void()> fire)
      : fire_(std::move(fire)),
        id_(g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
                               &GlibTimer::on_fire, this, nullptr)) {}
  GlibTimer(const GlibTimer&) = delete;
  GlibTimer& operator=(const GlibTimer&) = delete;
  ~GlibTimer() override {
    if (id_ != 0) g_source_remove(id_);
  }

 private:
  static gboolean on_fire(gpointer data) {
    auto* self = static_cast<GlibTimer*>(data);
    self->id_ = 0;
    // The callback may drop this very timer: it runs from a copy of its own.
    const std::function<void()> fire = std::move(self->fire_);
    fire();
    return G_SOURCE_REMOVE;
  }

  std::function<void()> fire_;
  guint id_;
};

std::string string_result(GObject* web_view, GAsyncResult* result) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(web_view), result, &error);
  g_clear_error(&error);
  if (value == nullptr) return {};
  std::string text;
  if (jsc_value_is_string(value)) {
    gchar* raw = jsc_value_to_string(value);
    text = raw != nullptr ? raw : "";
    g_free(raw);
  }
  g_object_unref(value);
  return text;
}

struct Forget {
  AppState* state;
  std::string label;
};

}  // namespace

// --- Making the window -------------------------------------------------------------------------

WebWindow::WebWindow(AppState& state, Setup setup, GtkWindow* window, WebKitWebView* web_view)
    : state_(state),
      label_(std::move(setup.label)),
      definition_(std::move(setup.definition)),
      handler_(std::move(setup.handler)),
      home_(std::move(setup.home)),
      window_(window),
      web_view_ref_(GObjectPtr<WebKitWebView>::retain(web_view)),
      web_view_(web_view),
      find_bar_(
          web_view,
          [this](const GdkEventKey& event) { return shortcut(event, desktop::KeyTurn::any); }),
      questions_(window),
      notice_bar_(NoticeBar::Events{
          .button =
              [this](desktop::DownloadId id, desktop::NoticeButton button) {
                behaviour_.downloads.notice_button(id, button);
              },
          .closed = [this](desktop::DownloadId id) { behaviour_.downloads.notice_closed(id); },
          .pointer = [this](desktop::DownloadId id,
                            bool inside) { behaviour_.downloads.pointer_on_notice(id, inside); }}),
      behaviour_(*this,
                 desktop::WindowBehaviourSetup{
                     .label = label_,
                     .home = home_,
                     .places = desktop::download_places(state.context.config),
                     .look = {.product_name = state.context.config.product_name,
                              .icon_url = [&state] { return icon_data_url(state); }},
                     .kept = &kept_permissions_for(state, webkit_web_view_get_context(web_view))}) {
}

std::unique_ptr<WebWindow> WebWindow::create(AppState& state, const WindowSettings& window,
                                             WebViewSettings& webview, const url::Url& page) {
  const WindowDefinition& d = window.definition;
  auto* gtk_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  apply_window_definition(gtk_window, d, state);
  const auto saved = window_states(state).find(d.label);
  if (saved) restore_window_state(gtk_window, d, *saved);
  if (window.icon) set_window_icon(gtk_window, *window.icon);
  // The window goes up before the engine starts its display and web process, which take the
  // main thread for longer than the window manager needs to map it.
  if (d.visible) {
    gtk_widget_show(GTK_WIDGET(gtk_window));
    gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(gtk_window)));
  }

  const WindowDefinition& v = webview.definition;
  // First the context: registering the bridge makes the key that its page scripts carry.
  const auto context = web_context_for(state, v);
  const auto content = content_for(state, webview.initialization_scripts, page.origin(),
                                   webview.definition.zoom_hotkeys_enabled);
  const auto settings = settings_for(v);
  auto* web_view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "settings",
                                   settings.get(), "user-content-manager", content.get(), nullptr));
  if (v.background_color || v.transparent) {
    const Color c = v.transparent ? Color{0, 0, 0, 0} : *v.background_color;
    const GdkRGBA rgba{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
    webkit_web_view_set_background_color(web_view, &rgba);
  }
  if (!v.drag_drop_enabled) gtk_drag_dest_unset(GTK_WIDGET(web_view));
  if (saved && v.zoom_hotkeys_enabled) webkit_web_view_set_zoom_level(web_view, saved->zoom);

  std::unique_ptr<WebWindow> self(
      new WebWindow(state,
                    Setup{.label = d.label,
                          .definition = d,
                          .handler = std::move(webview.navigation_handler),
                          .home = page.origin()},
                    gtk_window, web_view));
  self->state_tracker_ =
      std::make_unique<WindowStateTracker>(gtk_window, saved.value_or(desktop::WindowState{}));
  self->state_tracker_->set_zoom(webkit_web_view_get_zoom_level(web_view));
  self->lay_out();
  // Shown empty, the window chose no focus of its own: the page takes the keys, as it would.
  gtk_widget_grab_focus(GTK_WIDGET(web_view));
  self->connect_signals();
  self->navigate(page.href());
  self->guard_top_level();
  return self;
}

std::unique_ptr<WebWindow> WebWindow::create_popup(AppState& state, WebWindow& opener,
                                                   std::string label) {
  // The engine gives a popup its opener's web process (window.opener and postMessage work),
  // settings and user content (scripts and the top-level rule alike).
  auto* web_view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(opener.web_view_));
  auto* gtk_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(gtk_window, state.context.config.product_name.c_str());
  // An ordinary window the user can put behind the application's, that goes when the opener's
  // window goes.
  g_signal_connect_object(opener.window_, "destroy", G_CALLBACK(&gtk_widget_destroy), gtk_window,
                          G_CONNECT_SWAPPED);
  WindowDefinition definition = opener.definition_;
  definition.label = label;
  std::unique_ptr<WebWindow> self(new WebWindow(state,
                                                Setup{.label = std::move(label),
                                                      .definition = std::move(definition),
                                                      .handler = opener.handler_,
                                                      .home = opener.home_},
                                                gtk_window, web_view));
  self->top_level_filter_ = opener.top_level_filter_;
  static_cast<void>(self->held_load_.ready());
  self->popup_ = true;
  webkit_web_view_set_zoom_level(web_view, webkit_web_view_get_zoom_level(opener.web_view_));
  self->lay_out();
  self->connect_signals();
  g_signal_connect(web_view, "notify::title", G_CALLBACK(&on_title_changed), self.get());
  g_signal_connect(web_view, "ready-to-show", G_CALLBACK(&on_ready_to_show), self.get());
  return self;
}

WebWindow::~WebWindow() {
  answer_first_navigation(false);
  for (auto& [id, download] : downloads_) {
    g_signal_handlers_disconnect_by_data(download.get(), this);
    webkit_download_cancel(download.get());
  }
  g_signal_handlers_disconnect_by_data(web_view_, this);
  g_signal_handlers_disconnect_by_data(g_network_monitor_get_default(), this);
  if (!destroyed_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

// The find bar above the web view, notices below it.
void WebWindow::lay_out() {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), find_bar_.widget(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(web_view_), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), notice_bar_.widget(), FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  gtk_widget_show_all(box);
}

void WebWindow::connect_signals() {
  GObject* view = G_OBJECT(web_view_);
  // The user's presses and keys are the activation that lets a page open a popup or an
  // address elsewhere; seen before the engine's own handlers, and passed on.
  g_signal_connect(view, "button-press-event", G_CALLBACK(&on_button_press), this);
  g_signal_connect(view, "key-press-event", G_CALLBACK(&on_key_before_page), this);
  // WebKit hands each key to the page first and lets it come back here only when the page did
  // not call preventDefault, so a page with its own Ctrl+F keeps it.
  g_signal_connect_after(view, "key-press-event", G_CALLBACK(&on_key_after_page), this);
  // Ctrl+wheel: the page has it first (a map's or an editor's own zoom stays theirs); the
  // engine would scroll with a turn the page left alone, so the framework's script in the page
  // takes that turn from it and hands it back here (wheel_left_by_page).
  g_signal_connect(view, "scroll-event", G_CALLBACK(&on_scroll_before_page), this);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&on_decide_policy), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(&on_load_changed), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(&on_load_failed), this);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(&on_tls_errors), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&on_process_terminated), this);
  g_signal_connect(view, "create", G_CALLBACK(&on_create), this);
  g_signal_connect(view, "close", G_CALLBACK(&on_close), this);
  g_signal_connect(view, "script-dialog", G_CALLBACK(&on_script_dialog), this);
  g_signal_connect(view, "permission-request", G_CALLBACK(&on_permission_request), this);
  g_signal_connect(view, "show-notification", G_CALLBACK(&on_show_notification), this);
  g_signal_connect(view, "context-menu", G_CALLBACK(&on_context_menu), this);

  g_signal_connect(window_, "delete-event", G_CALLBACK(&on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&on_destroy), this);
  g_signal_connect(g_network_monitor_get_default(), "network-changed",
                   G_CALLBACK(&on_network_changed), this);
}

// --- Navigation --------------------------------------------------------------------------------

void WebWindow::navigate(const std::string& uri) {
  if (auto now = held_load_.ask(uri)) load_now(*now);
}

void WebWindow::load_now(const std::string& uri) {
  webkit_web_view_load_uri(web_view_, uri.c_str());
}

bool WebWindow::judge(const url::Url& target) const {
  return !handler_ || handler_(target);
}

bool WebWindow::allows_navigation(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (uri != nullptr && uri == desktop::kErrorPageUri &&
      behaviour_.recovery.error_page() != nullptr)
    return true;
  // A target the engine hands over that is not a URL is refused: the window only ever shows
  // what the handler could have seen.
  const auto target = url::parse(uri != nullptr ? uri : "");
  if (!target) return false;
  // A frame's navigation the engine says runs in a user's gesture that is not the frame's own:
  // the activated document passed it on (framework/desktop/launch_gate.h).
  if (const auto from = referer_origin(request);
      from && webkit_navigation_action_is_user_gesture(action) != FALSE &&
      (home_.is_opaque() || *from != home_.serialize())) {
    desktop::launch_gate().note_gesture(desktop::InputTarget{false, *from}, desktop::Clock::now());
  }
  if (!handler_) return true;
  // Who asked, for the launch a refused address leads to once the top-level rule blocks it.
  recent_navigations_.note(uri, referer_origin(request), desktop::Clock::now());
  const bool redirect = webkit_navigation_action_is_redirect(action) != FALSE;
  const auto dest = redirect ? request_header(request, "Sec-Fetch-Dest") : std::nullopt;
  if (top_level_filter_ &&
      route_navigation({.target = *target, .redirect = redirect, .fetch_dest = dest}, home_) ==
          NavigationRoute::let_through) {
    // Without Sec-Fetch-Dest (a plain-http target) a redirect may still be the top level's;
    // if the rule then blocks it, the load fails with the address it started from.
    if (redirect && !dest && main_frame_loading_) unplaced_redirect_ = uri;
    return true;
  }
  return judge(*target);
}

// The top-level rule blocked a document of another origin: the handler judges it now (for the
// shell, another site opens in the default browser). The page stays as it was.
void WebWindow::judge_blocked(const char* failing_uri) {
  auto target = url::parse(failing_uri != nullptr ? failing_uri : "");
  if (target && !target->origin().is_opaque() && target->origin() == home_) {
    // The view's own page was not blocked: a redirect from it was.
    target = unplaced_redirect_ ? url::parse(*unplaced_redirect_) : std::nullopt;
  }
  unplaced_redirect_.reset();
  if (!target) return;
  // A frame of another origin reaching for the top opens nothing on the application's behalf.
  const auto from = recent_navigations_.newest(target->href(), desktop::Clock::now());
  const desktop::LaunchScope scope(
      desktop::navigation_initiator(from ? *from : std::nullopt, home_));
  static_cast<void>(judge(*target));
}

// Makes the view's top-level content rule, then loads what waits.
void WebWindow::guard_top_level() {
  if (!handler_ || top_level_filter_) {
    top_level_guarded({});
    return;
  }
  compile_top_level_filter(state_.context.config.folder_name(), home_,
                           [state = &state_, web_view = GObjectPtr<WebKitWebView>::retain(
                                                 web_view_)](ContentFilterPtr filter) {
                             if (WebWindow* self = state->window_of(web_view.get())) {
                               self->top_level_guarded(std::move(filter));
                             }
                           });
}

void WebWindow::top_level_guarded(ContentFilterPtr filter) {
  if (filter) {
    webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(web_view_),
                                           filter.get());
    top_level_filter_ = std::move(filter);
  }
  if (auto uri = held_load_.ready()) load_now(*uri);
}

// A response for the top frame comes from a navigation of the application's own, or from a
// frame reaching for the top; a response that becomes a download in a frame comes from that
// frame (framework/desktop/frames.h).
bool WebWindow::admits_response(WebKitResponsePolicyDecision* decision) {
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
  const char* uri = webkit_uri_request_get_uri(request);
  const auto now = desktop::LaunchGate::Clock::now();
  const auto from = referer_origin(request);
  if (webkit_response_policy_decision_is_main_frame_main_resource(decision) != FALSE) {
    // The shell's own error page leads only back to the address that failed.
    if (on_error_page_) return true;
    return desktop::admits_top_document(request_header(request, "Sec-Fetch-Site"), from, home_,
                                        desktop::launch_gate().activation(now));
  }
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const char* disposition =
      response != nullptr && webkit_uri_response_get_http_headers(response) != nullptr
          ? soup_message_headers_get_one(webkit_uri_response_get_http_headers(response),
                                         "Content-Disposition")
          : nullptr;
  const bool download =
      webkit_response_policy_decision_is_mime_type_supported(decision) == FALSE ||
      (disposition != nullptr && g_ascii_strncasecmp(disposition, "attachment", 10) == 0);
  if (!download) return true;
  if (!desktop::admits_download({.top_navigation = false, .initiator = from}, home_,
                                desktop::launch_gate(), now)) {
    return false;
  }
  if (uri != nullptr) admitted_downloads_.emplace_back(uri);
  return true;
}

gboolean WebWindow::on_decide_policy(WebKitWebView* /*web_view*/, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, WebWindow* self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Decided where the engine asks for the new web view ("create"), as for window.open().
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    if (self->admits_response(WEBKIT_RESPONSE_POLICY_DECISION(decision))) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  if (self->pending_popup_ && !self->pending_popup_->first_navigation) {
    // Answered once the popup is settled: nobody's request leaves before it is known who asked.
    self->pending_popup_->first_navigation = GObjectPtr<WebKitPolicyDecision>::retain(decision);
    return TRUE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A link to a data: URL cannot show its document here (the window keeps to its origin), but
  // its bytes are what the page offers to save, as <a download href="data:..."> does.
  if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      uri != nullptr && g_ascii_strncasecmp(uri, "data:", 5) == 0) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  if (self->allows_navigation(action)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void WebWindow::on_load_changed(WebKitWebView* /*web_view*/, WebKitLoadEvent event,
                                WebWindow* self) {
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      self->main_frame_loading_ = true;
      self->unplaced_redirect_.reset();
      break;
    case WEBKIT_LOAD_COMMITTED:
      self->main_frame_loading_ = false;
      self->on_error_page_ = self->current_address() == desktop::kErrorPageUri;
      self->behaviour_.recovery.page_committed(self->on_error_page_);
      break;
    case WEBKIT_LOAD_FINISHED:
      self->behaviour_.closing.page_unloaded();
      break;
    default:
      break;
  }
}

gboolean WebWindow::on_load_failed(WebKitWebView* /*web_view*/, WebKitLoadEvent /*event*/,
                                   const char* failing_uri, GError* error, WebWindow* self) {
  self->main_frame_loading_ = false;
  if (g_error_matches(error, WEBKIT_POLICY_ERROR, kBlockedByContentRule)) {
    self->judge_blocked(failing_uri);
    return TRUE;
  }
  const std::string address = failing_uri != nullptr ? failing_uri : "";
  // The error page itself failing has nothing left to show.
  if (address.starts_with(desktop::kErrorPageScheme)) return TRUE;
  const bool network =
      g_network_monitor_get_network_available(g_network_monitor_get_default()) != FALSE;
  // What the error page does not take (a refusal: a restricted port, a blocked scheme) leaves
  // the page as it is: the engine's own text is never shown in its place.
  static_cast<void>(self->behaviour_.recovery.load_failed(failure_of(error), address, network));
  return TRUE;
}

gboolean WebWindow::on_tls_errors(WebKitWebView* /*web_view*/, const char* failing_uri,
                                  GTlsCertificate* /*certificate*/, GTlsCertificateFlags /*errors*/,
                                  WebWindow* self) {
  // Never proceeds: no exception is ever allowed for the certificate.
  static_cast<void>(self->behaviour_.recovery.load_failed(
      desktop::LoadFailure::insecure, failing_uri != nullptr ? failing_uri : "", true));
  return TRUE;
}

void WebWindow::on_process_terminated(WebKitWebView* /*web_view*/,
                                      WebKitWebProcessTerminationReason reason, WebWindow* self) {
  const bool by_request = reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API;
  self->behaviour_.recovery.process_gone(by_request);
  if (!by_request) self->behaviour_.closing.process_gone();
}

void WebWindow::on_network_changed(GNetworkMonitor* /*monitor*/, gboolean available,
                                   WebWindow* self) {
  self->behaviour_.recovery.network_changed(available != FALSE);
}

// --- Popups ------------------------------------------------------------------------------------

GtkWidget* WebWindow::on_create(WebKitWebView* /*web_view*/, WebKitNavigationAction* action,
                                WebWindow* self) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  const auto target = url::parse(uri != nullptr && *uri != '\0' ? uri : "about:blank");
  if (!target) return nullptr;
  // The Referer names the document that asks (never forged, at most left out).
  auto referer = referer_origin(request);
  const desktop::PopupProbe unknown;
  const auto named = desktop::popup_requester(referer, unknown, self->home_);
  if (!named) referer.reset();
  if (named && webkit_navigation_action_is_user_gesture(action) != FALSE) {
    desktop::launch_gate().note_gesture(*named, self->now());
  }
  // Each popup takes the user's activation: one action, one popup. One whose request names
  // someone else than the activation's owner takes nothing.
  auto claim = self->behaviour_.popups.claim(self->now(), named);
  if (!claim) return nullptr;
  claim->in_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
  AppState& state = self->state_;
  auto popup = create_popup(state, *self, self->behaviour_.popups.next_label());
  WebWindow& held = *popup;
  // Hidden until its first document says who asked; a probe that never answers is a no.
  held.pending_popup_ = PendingPopup{*target, *claim, std::move(referer), nullptr, {}};
  held.pending_popup_->give_up = held.after(desktop::kPopupProbePatience, [&held] {
    held.answer_first_navigation(false);
    held.pending_popup_.reset();
    held.destroy_window();
  });
  WebKitWebView* web_view = held.web_view_;
  state.windows.insert_or_assign(held.label_, std::move(popup));
  return GTK_WIDGET(web_view);
}

void WebWindow::on_ready_to_show(WebKitWebView* /*web_view*/, WebWindow* self) {
  if (self->pending_popup_) self->probe_popup();
}

void WebWindow::probe_popup() {
  webkit_web_view_evaluate_javascript(web_view_, bridge::kPopupProbeScript.data(),
                                      static_cast<gssize>(bridge::kPopupProbeScript.size()),
                                      kFramesWorld, nullptr, nullptr, &on_popup_probed,
                                      new Forget{&state_, label_});  // NOLINT
}

void WebWindow::on_popup_probed(GObject* web_view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Forget> which(static_cast<Forget*>(data));
  const std::string answer = string_result(web_view, result);
  WebWindow* self = which->state->window(which->label);
  if (self == nullptr || !self->pending_popup_) return;
  self->settle_popup(desktop::parse_popup_probe(answer));
}

void WebWindow::answer_first_navigation(bool go) {
  if (!pending_popup_ || !pending_popup_->first_navigation) return;
  const GObjectPtr<WebKitPolicyDecision> decision =
      std::exchange(pending_popup_->first_navigation, {});
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision.get()));
  if (go && allows_navigation(action)) {
    webkit_policy_decision_use(decision.get());
  } else {
    webkit_policy_decision_ignore(decision.get());
  }
}

void WebWindow::settle_popup(const desktop::PopupProbe& probe) {
  const auto requester = desktop::popup_requester(pending_popup_->referer_origin, probe, home_);
  const auto outcome = desktop::popup_outcome(pending_popup_->target, home_, probe, requester,
                                              pending_popup_->claim);
  answer_first_navigation(outcome == desktop::PopupOutcome::window);
  const url::Url target = pending_popup_->target;
  pending_popup_.reset();
  switch (outcome) {
    case desktop::PopupOutcome::window: {
      WebKitWindowProperties* properties = webkit_web_view_get_window_properties(web_view_);
      GdkRectangle geometry{};
      webkit_window_properties_get_geometry(properties, &geometry);
      // Only a page that asked for a popup window (window features, which hide the toolbar)
      // gets the size it asked for; otherwise the engine reports the opener's.
      std::optional<desktop::PopupSize> asked;
      if (webkit_window_properties_get_toolbar_visible(properties) == FALSE) {
        asked = desktop::PopupSize{geometry.width, geometry.height};
      }
      const desktop::PopupSize size = desktop::popup_size(asked);
      gtk_window_set_default_size(window_, size.width, size.height);
      gtk_widget_show(GTK_WIDGET(window_));
      return;
    }
    case desktop::PopupOutcome::elsewhere: {
      // The handler refuses it and opens it elsewhere, on the action this popup took.
      const desktop::LaunchScope scope(
          desktop::Initiator{desktop::Initiator::Kind::user_action, {}});
      static_cast<void>(judge(target));
      break;
    }
    case desktop::PopupOutcome::nothing:
      break;
  }
  destroy_window();
}

void WebWindow::on_title_changed(WebKitWebView* web_view, GParamSpec* /*property*/,
                                 WebWindow* self) {
  const char* title = webkit_web_view_get_title(web_view);
  if (title != nullptr && *title != '\0') gtk_window_set_title(self->window_, title);
}

// --- Closing -----------------------------------------------------------------------------------

gboolean WebWindow::on_delete(GtkWidget* /*window*/, GdkEvent* /*event*/, WebWindow* self) {
  // Where it is now, while it is still shown: the close may hide it.
  if (self->state_tracker_) self->state_tracker_->refresh();
  return self->behaviour_.closing.close_requested() ? FALSE : TRUE;
}

void WebWindow::on_close(WebKitWebView* /*web_view*/, WebWindow* self) {
  self->behaviour_.closing.page_agreed();
}

gboolean WebWindow::on_script_dialog(WebKitWebView* /*web_view*/, WebKitScriptDialog* dialog,
                                     WebWindow* self) {
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    return FALSE;
  }
  // Answered at once, the dialog is the engine's to finish; answered later, it is held until
  // then, and closed (as refused) if the window goes first.
  struct Pending {
    explicit Pending(WebKitScriptDialog* asked) : dialog(asked) {}
    WebKitScriptDialog* dialog;
    bool held = false;
    std::optional<bool> answer;
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    ~Pending() {
      if (!held) return;
      webkit_script_dialog_close(dialog);
      webkit_script_dialog_unref(dialog);
    }
  };
  auto pending = std::make_shared<Pending>(dialog);
  self->behaviour_.closing.before_unload([pending](bool leave) {
    if (!pending->held) {
      pending->answer = leave;
      return;
    }
    webkit_script_dialog_confirm_set_confirmed(pending->dialog, leave ? TRUE : FALSE);
    webkit_script_dialog_close(pending->dialog);
    webkit_script_dialog_unref(pending->dialog);
    pending->held = false;
  });
  if (pending->answer) {
    webkit_script_dialog_confirm_set_confirmed(dialog, *pending->answer ? TRUE : FALSE);
  } else {
    webkit_script_dialog_ref(dialog);
    pending->held = true;
  }
  return TRUE;
}

// The window has gone from the screen: the object goes once the current event is over, since
// the call that destroyed it may still be on the stack.
void WebWindow::on_destroy(GtkWidget* /*window*/, WebWindow* self) {
  self->destroyed_ = true;
  if (self->state_tracker_) {
    window_states(self->state_).save(self->label_, self->state_tracker_->state());
    self->state_tracker_.reset();
  }
  g_signal_handlers_disconnect_by_data(self->window_, self);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        const auto* forget = static_cast<const Forget*>(data);
        forget_window(*forget->state, forget->label);
        return G_SOURCE_REMOVE;
      },
      new Forget{&self->state_, self->label_},  // NOLINT(cppcoreguidelines-owning-memory)
      +[](gpointer data) { delete static_cast<Forget*>(data); });  // NOLINT
}

// --- Permissions and notifications ---------------------------------------------------------------

gboolean WebWindow::on_permission_request(WebKitWebView* /*web_view*/,
                                          WebKitPermissionRequest* request, WebWindow* self) {
  const auto kind = permission_kind(request);
  if (!kind) return FALSE;  // the engine's default: refused
  self->ask_permission(request, *kind);
  return TRUE;
}

// The engine does not say which document asks: the application's documents announce their
// requests, and the frames the page lets ask (allow=) tell who else may be asking. Nothing
// waits on the page here: the engine's request may hold its content process until it is
// answered.
void WebWindow::ask_permission(WebKitPermissionRequest* request, desktop::PermissionKind kind) {
  const auto now = desktop::LaunchGate::Clock::now();
  const bool announced = state_.announced.take(kind, home_, now);
  const auto asking = desktop::asking_documents(
      kind, home_, announced, desktop::launch_gate().activation(now), state_.delegations);
  behaviour_.permissions.requested(
      kind, asking, [held = GObjectPtr<WebKitPermissionRequest>::retain(request)](bool allow) {
        if (allow) {
          webkit_permission_request_allow(held.get());
        } else {
          webkit_permission_request_deny(held.get());
        }
      });
}

gboolean WebWindow::on_show_notification(WebKitWebView* web_view, WebKitNotification* notification,
                                         WebWindow* self) {
  return show_notification(web_view, notification, self->state_);
}

gboolean WebWindow::on_context_menu(WebKitWebView* /*web_view*/, WebKitContextMenu* menu,
                                    GdkEvent* /*event*/, WebKitHitTestResult* /*hit*/,
                                    WebWindow* self) {
  const bool devtools = self->definition_.devtools.value_or(false);
  std::vector<WebKitContextMenuItem*> removed;
  for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    if (!desktop::keeps_menu_entry(menu_entry_of(webkit_context_menu_item_get_stock_action(item)),
                                   devtools)) {
      removed.push_back(item);
    }
  }
  for (WebKitContextMenuItem* item : removed)
    webkit_context_menu_remove(menu, item);
  tidy_separators(menu);
  // An empty menu is not shown at all.
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

// --- Keys and their shortcuts --------------------------------------------------------------------

gboolean WebWindow::on_button_press(GtkWidget* /*widget*/, GdkEventButton* /*event*/,
                                    WebWindow* /*self*/) {
  desktop::launch_gate().note_activation(desktop::LaunchGate::Clock::now());
  return FALSE;
}

gboolean WebWindow::on_key_before_page(GtkWidget* /*widget*/, GdkEventKey* event, WebWindow* self) {
  desktop::launch_gate().note_key(event->is_modifier != 0, event->keyval == GDK_KEY_Escape,
                                  desktop::LaunchGate::Clock::now());
  return self->shortcut(*event, desktop::KeyTurn::before_page) ? TRUE : FALSE;
}

gboolean WebWindow::on_key_after_page(GtkWidget* /*widget*/, GdkEventKey* event, WebWindow* self) {
  return self->shortcut(*event, desktop::KeyTurn::after_page) ? TRUE : FALSE;
}

gboolean WebWindow::on_scroll_before_page(GtkWidget* /*widget*/, GdkEventScroll* event,
                                          WebWindow* self) {
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (!self->definition_.zoom_hotkeys_enabled || modifiers != GDK_CONTROL_MASK) return FALSE;
  double up = 0;
  switch (event->direction) {
    case GDK_SCROLL_UP:
      up = 1;
      break;
    case GDK_SCROLL_DOWN:
      up = -1;
      break;
    case GDK_SCROLL_SMOOTH:
      up = -event->delta_y;
      break;
    default:
      return FALSE;
  }
  self->wheel_steps_ = desktop::wheel_zoom_steps(self->wheel_pending_, up);
  self->state_.wheel_window = self->label_;
  return FALSE;
}

void WebWindow::wheel_left_by_page() {
  const int steps = std::exchange(wheel_steps_, 0);
  if (steps == 0) return;
  set_zoom(desktop::zoom_by_steps(zoom(), steps));
}

bool WebWindow::shortcut(const GdkEventKey& event, desktop::KeyTurn turn) {
  const auto chord = chord_of(event);
  return chord && desktop::handle_key(*chord, turn, definition_.zoom_hotkeys_enabled, *this);
}

void WebWindow::open_find() {
  find_bar_.open();
}

void WebWindow::find_again(bool backwards) {
  find_bar_.find_again(backwards);
}

void WebWindow::reload_page(bool bypass_cache) {
  behaviour_.closing.reload_requested();
  if (bypass_cache) {
    webkit_web_view_reload_bypass_cache(web_view_);
  } else {
    webkit_web_view_reload(web_view_);
  }
}

void WebWindow::print() {
  auto operation = GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(web_view_));
  webkit_print_operation_run_dialog(operation.get(), window_);
}

void WebWindow::go_back() {
  if (webkit_web_view_can_go_back(web_view_)) webkit_web_view_go_back(web_view_);
}

void WebWindow::go_forward() {
  if (webkit_web_view_can_go_forward(web_view_)) webkit_web_view_go_forward(web_view_);
}

double WebWindow::zoom() const {
  return webkit_web_view_get_zoom_level(web_view_);
}

void WebWindow::set_zoom(double level) {
  webkit_web_view_set_zoom_level(web_view_, level);
  notice_bar_.show_zoom(desktop::zoom_notice_text(level));
  zoom_notice_timer_ = after(std::chrono::milliseconds(1500), [this] {
    notice_bar_.hide_zoom();
    zoom_notice_timer_.reset();
  });
  // Kept at once: a level is a choice of the user's, not a window moved mid-drag.
  if (state_tracker_) {
    state_tracker_->refresh();
    state_tracker_->set_zoom(level);
    window_states(state_).save(label_, state_tracker_->state());
  }
}

void WebWindow::quit() {
  // Popups close with the window that opened them.
  std::vector<GtkWindow*> own;
  for (const auto& [label, window] : state_.windows) {
    if (!window->popup_ && !window->destroyed_) own.push_back(window->window_);
  }
  for (GtkWindow* window : own)
    gtk_window_close(window);
}

void WebWindow::close_window() {
  if (popup_) gtk_window_close(window_);
}

// --- desktop::Port -----------------------------------------------------------------------------

desktop::Clock::time_point WebWindow::now() const {
  return desktop::Clock::now();
}

desktop::TimerHandle WebWindow::after(std::chrono::milliseconds delay, std::function<void()> fire) {
  return std::make_unique<GlibTimer>(delay, std::move(fire));
}

std::string WebWindow::current_address() const {
  const char* uri = webkit_web_view_get_uri(web_view_);
  return uri != nullptr ? uri : "";
}

void WebWindow::load(const std::string& address) {
  navigate(address);
}

void WebWindow::reload() {
  webkit_web_view_reload(web_view_);
}

void WebWindow::show_error_page() {
  navigate(std::string(desktop::kErrorPageUri));
}

void WebWindow::ask_page_to_close() {
  webkit_web_view_try_close(web_view_);
}

void WebWindow::unload_page() {
  gtk_widget_hide(GTK_WIDGET(window_));
  webkit_web_view_load_uri(web_view_, "about:blank");
}

void WebWindow::cancel_download(desktop::DownloadId id) {
  if (const auto it = downloads_.find(id); it != downloads_.end()) {
    const GObjectPtr<WebKitDownload> download = it->second;  // the cancel may report back at once
    webkit_download_cancel(download.get());
  }
}

void WebWindow::destroy_window() {
  if (!destroyed_) gtk_widget_destroy(GTK_WIDGET(window_));
}

void WebWindow::ask(const desktop::Question& question, std::function<void(desktop::Reply)> reply) {
  questions_.ask(question, std::move(reply));
}

void WebWindow::present_question() {
  questions_.present();
}

void WebWindow::show_notice(desktop::DownloadId id, const desktop::Notice& notice) {
  notice_bar_.show(id, notice);
}

void WebWindow::remove_notice(desktop::DownloadId id) {
  notice_bar_.remove(id);
}

}  // namespace fw::gtk
