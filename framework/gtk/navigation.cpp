// Which navigations of a web view its navigation handler judges. WebKitGTK's navigation
// decision does not say which frame navigates, so top-level navigations are told from frames'
// as framework/gtk/top_level_navigation.h explains: a content rule stops every top-level document
// outside the view's own origin before its request leaves, and the handler judges it when the
// load fails; a redirect's Sec-Fetch-Dest settles redirects at once. Frames load what the page
// embeds and never reach the handler, so a frame can never open the default browser.

#include <glib/gstdio.h>

#include <array>
#include <functional>
#include <string>

#include "framework/desktop/opener.h"
#include "framework/gtk/backend.h"
#include "framework/gtk/top_level_navigation.h"

namespace fw::gtk {
namespace {

// WebKitGTK's error code for a load that a content rule blocked (WebKitPolicyError has no
// name for it in 2.50).
constexpr int kBlockedByContentRule = 104;

bool judge(const ViewState& view, const url::Url& target) {
  return !view.handler || view.handler(target);
}

std::optional<std::string_view> fetch_dest(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* dest =
      headers != nullptr ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  if (dest == nullptr) return std::nullopt;
  return std::string_view(dest);
}

bool allows_navigation(ViewState& view, WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (uri != nullptr && is_error_page_load(view, uri)) return true;
  // A target the engine hands over that is not a URL is refused: the window only ever shows
  // what the handler could have seen.
  const auto target = url::parse(uri != nullptr ? uri : "");
  if (!target) return false;
  if (!view.handler) return true;
  const bool redirect = webkit_navigation_action_is_redirect(action) != FALSE;
  const auto dest = redirect ? fetch_dest(request) : std::nullopt;
  if (view.top_level_filter &&
      route_navigation({.target = *target, .redirect = redirect, .fetch_dest = dest}, view.home) ==
          NavigationRoute::let_through) {
    // Without Sec-Fetch-Dest (a plain-http target) a redirect may still be the top level's;
    // if the rule then blocks it, the load fails with the address it started from.
    if (redirect && !dest && view.main_frame_loading) view.unplaced_redirect = uri;
    return true;
  }
  return judge(view, *target);
}

gboolean on_decide_policy(WebKitWebView* /*web_view*/, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, ViewState* view) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Decided where the engine asks for the new web view ("create"), as for window.open().
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (allows_navigation(*view, action)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, ViewState* view) {
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      view->main_frame_loading = true;
      view->unplaced_redirect.reset();
      break;
    case WEBKIT_LOAD_COMMITTED:
      view->main_frame_loading = false;
      note_page_committed(web_view, *view);
      break;
    default:
      break;
  }
}

// The top-level rule blocked a document of another origin: the handler judges it now (for the
// shell, another site opens in the default browser). The page stays as it was.
void judge_blocked(ViewState& view, const char* failing_uri) {
  auto target = url::parse(failing_uri != nullptr ? failing_uri : "");
  if (target && !target->origin().is_opaque() && target->origin() == view.home) {
    // The view's own page was not blocked: a redirect from it was.
    target = view.unplaced_redirect ? url::parse(*view.unplaced_redirect) : std::nullopt;
  }
  view.unplaced_redirect.reset();
  if (target) static_cast<void>(judge(view, *target));
}

gboolean on_load_failed(WebKitWebView* web_view, WebKitLoadEvent /*event*/, const char* failing_uri,
                        GError* error, ViewState* view) {
  view->main_frame_loading = false;
  if (g_error_matches(error, WEBKIT_POLICY_ERROR, kBlockedByContentRule)) {
    judge_blocked(*view, failing_uri);
    return TRUE;
  }
  return recover_from_load_failure(web_view, *view, failing_uri, error) ? TRUE : FALSE;
}

GtkWidget* on_create(WebKitWebView* web_view, WebKitNavigationAction* action, ViewState* view) {
  const auto now = LaunchGate::Clock::now();
  // Popups follow a user's action, as in browsers; without one nothing opens at all.
  if (webkit_navigation_action_is_user_gesture(action) == FALSE &&
      !launch_gate().has_activation(now)) {
    return nullptr;
  }
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string text = uri != nullptr && *uri != '\0' ? uri : "about:blank";
  const auto target = url::parse(text);
  // What the handler refuses it has dealt with (for the shell: another site opens in the
  // default browser); what it admits opens in a window of its own, never over the page.
  if (!target || !judge(*view, *target)) return nullptr;
  static_cast<void>(launch_gate().consume_activation(now));
  return GTK_WIDGET(open_popup(web_view, *view));
}

struct FilterBuild {
  GObjectPtr<WebKitWebView> web_view;
  GObjectPtr<WebKitUserContentFilterStore> store;
};

void on_filter_saved(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<FilterBuild> build(static_cast<FilterBuild*>(data));
  GError* error = nullptr;
  auto filter =
      GObjectPtr<WebKitUserContentFilter>::adopt(webkit_user_content_filter_store_save_finish(
          WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error));
  g_clear_error(&error);
  WebKitWebView* web_view = build->web_view.get();
  ViewState* view = view_state(web_view);
  if (view == nullptr) return;
  if (filter) {
    webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(web_view),
                                           filter.get());
    view->top_level_filter = std::move(filter);
  }
  view->guard_ready = true;
  if (auto uri = std::exchange(view->pending_load, std::nullopt)) load_in_view(web_view, *uri);
}

std::string filter_folder(const AppState& state) {
  const std::string id =
      state.context.config.identifier.empty() ? "app" : state.context.config.identifier;
  gchar* folder = g_build_filename(g_get_user_cache_dir(), id.c_str(), "navigation-rules", nullptr);
  std::string path(folder);
  g_free(folder);
  return path;
}

}  // namespace

void attach_navigation(WebKitWebView* web_view, ViewState& view) {
  g_signal_connect(web_view, "decide-policy", G_CALLBACK(&on_decide_policy), &view);
  g_signal_connect(web_view, "load-changed", G_CALLBACK(&on_load_changed), &view);
  g_signal_connect(web_view, "load-failed", G_CALLBACK(&on_load_failed), &view);
  g_signal_connect(web_view, "create", G_CALLBACK(&on_create), &view);
}

void guard_top_level(WebKitWebView* web_view, ViewState& view) {
  if (!view.handler || view.top_level_filter) {
    view.guard_ready = true;
    if (auto uri = std::exchange(view.pending_load, std::nullopt)) load_in_view(web_view, *uri);
    return;
  }
  const std::array<std::string_view, 1> own{kErrorPageScheme};
  const std::string rules = top_level_content_rules(view.home, own);
  // Rules for different origins are different files; the same rules compile to the same file,
  // so instances of the application can share it.
  const std::string id = "top-level-" + std::to_string(std::hash<std::string>{}(rules));
  const std::string folder = filter_folder(*view.app);
  g_mkdir_with_parents(folder.c_str(), 0700);
  auto build = std::make_unique<FilterBuild>(
      FilterBuild{GObjectPtr<WebKitWebView>::retain(web_view),
                  GObjectPtr<WebKitUserContentFilterStore>::adopt(
                      webkit_user_content_filter_store_new(folder.c_str()))});
  GBytes* source = g_bytes_new(rules.data(), rules.size());
  WebKitUserContentFilterStore* store = build->store.get();
  webkit_user_content_filter_store_save(store, id.c_str(), source, nullptr, &on_filter_saved,
                                        build.release());
  g_bytes_unref(source);
}

void load_in_view(WebKitWebView* web_view, const std::string& uri) {
  ViewState* view = view_state(web_view);
  if (view != nullptr && !view->guard_ready) {
    view->pending_load = uri;
    return;
  }
  webkit_web_view_load_uri(web_view, uri.c_str());
}

}  // namespace fw::gtk
