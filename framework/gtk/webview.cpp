// Web-view keys of a definition on a WebKitGTK web view. Keys that WebKitGTK cannot express
// are ignored: additionalBrowserArgs, browserExtensionsEnabled, generalAutofillEnabled and
// scrollBarStyle (WebView2 only), allowLinkPreview, disableInputAccessoryView,
// dataStoreIdentifier, activityName, createdByActivityName, requestedBySceneIdentifier
// (macOS, iOS, Android), backgroundThrottling (WebKit throttles hidden pages itself) and
// useHttpsScheme (the framework serves no content of its own here).

#include <cmath>

#include "framework/gtk/backend.h"
#include "framework/gtk/desktop.h"

namespace fw::gtk {
namespace {

struct NavigationData {
  NavigationHandler handler;
};

bool allows(const NavigationData& data, const char* uri) {
  if (!data.handler) return true;
  // A target the engine hands over that is not a URL is refused: the window only ever shows
  // what the handler has seen.
  const auto target = url::parse(uri != nullptr ? uri : "");
  return target && data.handler(*target);
}

// There is no second window: a page the handler admits opens in this web view instead, and
// an admitted blank document (a popup a page would fill itself) has nowhere to go.
void open_new_window_request(WebKitWebView* web_view, const NavigationData& data,
                             WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!allows(data, uri)) return;
  if (auto target = url::parse(uri); target && target->scheme != "about") {
    webkit_web_view_load_uri(web_view, uri);
  }
}

gboolean on_decide_policy(WebKitWebView* web_view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, NavigationData* data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    open_new_window_request(web_view, *data, action);
    return TRUE;
  }
  // WebKitGTK does not say which frame navigates, so sub-frames are judged like the page.
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (allows(*data, uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// window.open() asks for a web view directly, without a new-window decision.
GtkWidget* on_create(WebKitWebView* web_view, WebKitNavigationAction* action,
                     NavigationData* data) {
  open_new_window_request(web_view, *data, action);
  return nullptr;
}

gboolean on_zoom_key(GtkWidget* widget, GdkEventKey* event, gpointer /*unused*/) {
  if ((event->state & GDK_CONTROL_MASK) == 0) return FALSE;
  auto* web_view = WEBKIT_WEB_VIEW(widget);
  const double level = webkit_web_view_get_zoom_level(web_view);
  switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      webkit_web_view_set_zoom_level(web_view, std::min(level * 1.1, 5.0));
      return TRUE;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      webkit_web_view_set_zoom_level(web_view, std::max(level / 1.1, 0.25));
      return TRUE;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      webkit_web_view_set_zoom_level(web_view, 1.0);
      return TRUE;
    default:
      return FALSE;
  }
}

GObjectPtr<WebKitWebContext> web_context_for(AppState& state, const WindowDefinition& d) {
  GObjectPtr<WebKitWebContext> context = state.web_context;
  if (d.incognito) {
    context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
  } else if (d.data_directory) {
    auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", d.data_directory->c_str(), "base-cache-directory",
        d.data_directory->c_str(), nullptr));
    context = GObjectPtr<WebKitWebContext>::adopt(WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(), nullptr)));
  }
  if (d.proxy_url) {
    WebKitNetworkProxySettings* proxy =
        webkit_network_proxy_settings_new(d.proxy_url->c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(
        webkit_web_context_get_website_data_manager(context.get()),
        WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
  }
  return context;
}

}  // namespace

WebKitWebView* create_web_view(AppState& state, WebViewSettings& settings) {
  const auto* base = state.context.config.frontend_dist
                         ? std::get_if<url::Url>(&*state.context.config.frontend_dist)
                         : nullptr;
  std::optional<url::Url> page =
      base != nullptr ? resolve_page(settings.url, *base) : url::parse(settings.url);
  if (!page) return nullptr;
  const WindowDefinition& d = settings.definition;

  auto web_settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_enable_javascript(web_settings.get(), !d.javascript_disabled);
  if (d.user_agent) webkit_settings_set_user_agent(web_settings.get(), d.user_agent->c_str());
  if (d.devtools) webkit_settings_set_enable_developer_extras(web_settings.get(), *d.devtools);

  auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  add_bridge_scripts(state, content.get());
  for (const InitializationScript& script : settings.initialization_scripts) {
    WebKitUserScript* user_script = webkit_user_script_new(
        script.source.c_str(),
        script.frames == InjectInto::top_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                    : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), user_script);
    webkit_user_script_unref(user_script);
  }

  const auto context = web_context_for(state, d);
  if (context.get() != state.web_context.get()) register_bridge(state, context.get());
  attach_downloads(context.get());
  auto* web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                                "settings", web_settings.get(),
                                                "user-content-manager", content.get(), nullptr));

  if (d.background_color || d.transparent) {
    const Color c = d.transparent ? Color{0, 0, 0, 0} : *d.background_color;
    const GdkRGBA rgba{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
    webkit_web_view_set_background_color(web_view, &rgba);
  }
  if (!d.drag_drop_enabled) gtk_drag_dest_unset(GTK_WIDGET(web_view));
  if (d.zoom_hotkeys_enabled)
    g_signal_connect(web_view, "key-press-event", G_CALLBACK(&on_zoom_key), nullptr);
  auto navigation =
      std::make_unique<NavigationData>(NavigationData{std::move(settings.navigation_handler)});
  attach_data_link_downloads(web_view);
  // The decide-policy connection owns the data; it lives as long as the web view.
  g_signal_connect(web_view, "create", G_CALLBACK(&on_create), navigation.get());
  connect_owned(web_view, "decide-policy", &on_decide_policy, std::move(navigation));

  webkit_web_view_load_uri(web_view, page->href().c_str());
  return web_view;
}

}  // namespace fw::gtk
