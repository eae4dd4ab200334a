#pragma once

// One application window on GTK: the GtkWindow, its web view and the widgets around it (the
// find bar above, notices below: find_bar.h, notice_bar.h), and the window's controllers.
// Every signal of the window and its web view is connected here, in one place, and each becomes
// a call of a controller or of the navigation rules (its downloads' signals: downloads.cpp). A
// popup is the same kind of window, made on the engine's related view of its opener's.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/desktop/held_load.h"
#include "framework/desktop/recent.h"
#include "framework/desktop/shortcuts.h"
#include "framework/desktop/window_behaviour.h"
#include "framework/gtk/app_state.h"
#include "framework/gtk/find_bar.h"
#include "framework/gtk/notice_bar.h"
#include "framework/gtk/question_dialogs.h"
#include "framework/gtk/top_level_guard.h"

namespace fw::gtk {

class WebWindow final : public desktop::Port, public desktop::ShortcutTarget {
 public:
  // The window of a definition, its web view on page.
  static std::unique_ptr<WebWindow> create(AppState& state, const WindowSettings& window,
                                           WebViewSettings& webview, const url::Url& page);
  // A popup of opener, labelled label, on the web view the engine relates to the opener's.
  static std::unique_ptr<WebWindow> create_popup(AppState& state, WebWindow& opener,
                                                 std::string label);

  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;
  ~WebWindow() override;

  const std::string& label() const { return label_; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return web_view_; }
  const WindowDefinition& definition() const { return definition_; }
  // A popup a page opened: it goes with the window that opened it.
  bool is_popup() const { return popup_; }

  // A navigation of the web view; it waits until the top-level rule is in place.
  void navigate(const std::string& uri);
  // To the front with keyboard focus, if visible and not minimised.
  void focus() { focus_window(window_); }

  // The page left the last Ctrl+wheel turn alone: it zooms.
  void wheel_left_by_page();

  // A download of this window's web view has started (downloads.cpp routes it here).
  void download_started(WebKitDownload* download);

  // --- desktop::Port ---
  desktop::Clock::time_point now() const override;
  desktop::TimerHandle after(std::chrono::milliseconds delay, std::function<void()> fire) override;
  std::string current_address() const override;
  void load(const std::string& address) override;
  void reload() override;
  void show_error_page() override;
  void ask_page_to_close() override;
  void unload_page() override;
  void cancel_download(desktop::DownloadId id) override;
  void destroy_window() override;
  void ask(const desktop::Question& question, std::function<void(desktop::Reply)> reply) override;
  void present_question() override;
  void show_notice(desktop::DownloadId id, const desktop::Notice& notice) override;
  void remove_notice(desktop::DownloadId id) override;

  // --- ShortcutTarget ---
  void reload_page(bool bypass_cache) override;
  void open_find() override;
  void find_again(bool backwards) override;
  void print() override;
  void go_back() override;
  void go_forward() override;
  double zoom() const override;
  void set_zoom(double level) override;
  void quit() override;
  void close_window() override;

  // What the error page shows, for the error page's scheme.
  const desktop::ErrorPage* error_page() const { return behaviour_.recovery.error_page(); }

 private:
  struct Setup {
    std::string label;
    WindowDefinition definition;
    NavigationHandler handler;
    url::Origin home;
  };

  WebWindow(AppState& state, Setup setup, GtkWindow* window, WebKitWebView* web_view);

  // A popup held hidden until its first document says who asked for it, its first navigation
  // unanswered until then, so that nothing of it reaches the network first.
  struct PendingPopup {
    url::Url target;
    desktop::PopupClaim claim;
    std::optional<std::string> referer_origin;  // of the engine's request, when it names one
    desktop::TimerHandle give_up;
    GObjectPtr<WebKitPolicyDecision> first_navigation;
  };

  void lay_out();
  void probe_popup();
  void settle_popup(const desktop::PopupProbe& probe);
  void answer_first_navigation(bool go);
  bool admits_response(WebKitResponsePolicyDecision* decision);
  void ask_permission(WebKitPermissionRequest* request, desktop::PermissionKind kind);
  void connect_signals();
  void guard_top_level();
  // The rule is in place, or could not be made (an empty filter): loads go ahead.
  void top_level_guarded(ContentFilterPtr filter);
  void load_now(const std::string& uri);
  bool judge(const url::Url& target) const;
  bool allows_navigation(WebKitNavigationAction* action);
  void judge_blocked(const char* failing_uri);
  // Runs the window's shortcut for the key at this turn; true when one took it.
  bool shortcut(const GdkEventKey& event, desktop::KeyTurn turn);

  // Signal handlers: the engine's and the toolkit's calls, turned into the controllers'.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, WebWindow* self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, WebWindow* self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* failing_uri,
                                 GError* error, WebWindow* self);
  static gboolean on_tls_errors(WebKitWebView*, const char* failing_uri, GTlsCertificate*,
                                GTlsCertificateFlags, WebWindow* self);
  static void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                    WebWindow* self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, WebWindow* self);
  static void on_ready_to_show(WebKitWebView*, WebWindow* self);
  static void on_title_changed(WebKitWebView*, GParamSpec*, WebWindow* self);
  static void on_close(WebKitWebView*, WebWindow* self);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, WebWindow* self);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                        WebWindow* self);
  static gboolean on_show_notification(WebKitWebView* web_view, WebKitNotification* notification,
                                       WebWindow* self);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult*, WebWindow* self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton*, WebWindow* self);
  static gboolean on_key_before_page(GtkWidget*, GdkEventKey* event, WebWindow* self);
  static gboolean on_key_after_page(GtkWidget*, GdkEventKey* event, WebWindow* self);
  static gboolean on_scroll_before_page(GtkWidget*, GdkEventScroll* event, WebWindow* self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, WebWindow* self);
  static void on_destroy(GtkWidget*, WebWindow* self);
  static void on_network_changed(GNetworkMonitor*, gboolean available, WebWindow* self);
  static void on_popup_probed(GObject* web_view, GAsyncResult* result, gpointer data);

  static gboolean on_download_destination(WebKitDownload* download, const char* suggested,
                                          WebWindow* self);
  static void on_download_data(WebKitDownload* download, guint64, WebWindow* self);
  static void on_download_failed(WebKitDownload* download, GError* error, WebWindow* self);
  static void on_download_finished(WebKitDownload* download, WebWindow* self);

  AppState& state_;
  std::string label_;
  WindowDefinition definition_;  // as built: the window commands read its flags
  NavigationHandler handler_;    // none: every navigation proceeds
  // The origin of the view's first page: the only one whose pages load at the top level.
  url::Origin home_;
  GtkWindow* window_;  // owned by GTK's list of toplevels until destroyed
  GObjectPtr<WebKitWebView> web_view_ref_;
  WebKitWebView* web_view_;
  FindBar find_bar_;  // above the web view
  QuestionDialogs questions_;
  NoticeBar notice_bar_;  // below the web view
  bool destroyed_ = false;

  // How top-level navigations are told from frames' (framework/gtk/top_level_navigation.h):
  // the content rule that blocks every other top-level document; loads wait until it is in
  // place. Without it (it could not be made), every navigation is judged as if top-level.
  ContentFilterPtr top_level_filter_;
  desktop::HeldLoad held_load_;
  // A main-frame load is under way, and where a redirect without Sec-Fetch-Dest led while it
  // was: the only candidate for a blocked top-level redirect's target.
  bool main_frame_loading_ = false;
  std::optional<std::string> unplaced_redirect_;

  // The committed document is the shell's own error page.
  bool on_error_page_ = false;

  std::optional<PendingPopup> pending_popup_;
  // The navigations the engine put to the policy decision lately, with the origin each came
  // from: a blocked one fails later, and who asked decides what its launch may do.
  desktop::Recent<std::optional<std::string>> recent_navigations_{std::chrono::seconds(30), 32};
  // Downloads the response decision admitted already, by address.
  std::vector<std::string> admitted_downloads_;

  // The engine's downloads of this window, by the id the controllers know them by.
  std::map<desktop::DownloadId, GObjectPtr<WebKitDownload>> downloads_;

  // A popup of the application's page, not a window of its own definition.
  bool popup_ = false;
  // Where a window of a definition is and how it is zoomed, kept when it closes.
  std::unique_ptr<WindowStateTracker> state_tracker_;
  // When the zoom level's short notice below the page goes.
  desktop::TimerHandle zoom_notice_timer_;
  double wheel_pending_ = 0;  // a touchpad's fractions of a zoom step
  int wheel_steps_ = 0;       // of the last Ctrl+wheel turn, until the page has seen it

  // The controllers: behaviour written once for every backend.
  desktop::WindowBehaviour behaviour_;
};

}  // namespace fw::gtk
