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

// Turns a window definition into a configured web view. Settings, context and scripts are prepared
// before the view is constructed; its state and handlers follow, and then the first load. A
// ViewState hangs on the view as object data, so code that holds just the view reaches it through
// view_state, and it is freed with the view. Definitions with zoom hotkeys also get the key
// handler here, which returns TRUE for a key it used so that the page doesn't receive it.
gboolean on_zoom_key(GtkWidget* widget, GdkEventKey* event, gpointer /*unused*/) {
  if ((event->state & GDK_CONTROL_MASK) == 0) return FALSE;
  auto* web_view = WEBKIT_WEB_VIEW(widget);
  const double level = webkit_web_view_get_zoom_level(web_view);
  switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      // Steps multiply, so they feel even at any level: 1.0 goes to 1.1, then 1.21. The cap cuts
      // the last one short, as 4.8 would give 5.28 and becomes 5.0.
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
  // The shared context belongs to the application state, so this takes a reference of its own; the
  // contexts made below are new and their one reference is adopted.
  auto context = GObjectPtr<WebKitWebContext>::retain(shared_web_context(state));
  // Incognito wins over a data directory: with both set, the directory is ignored and nothing is
  // written there.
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
    // The null list of hosts to ignore means that no host bypasses the proxy.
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

ViewState* view_state(WebKitWebView* web_view) {
  // Null for a view that was given no state, since the lookup just finds no such key.
  return static_cast<ViewState*>(g_object_get_data(G_OBJECT(web_view), "fw-view-state"));
}

void add_user_script(WebKitUserContentManager* content, const std::string& source,
                     InjectInto frames) {
  // The framework's own error page gets nothing of the application.
  const std::string error_pages = std::string(kErrorPageScheme) + "://*/*";
  // WebKit reads this list up to the null entry, so that entry has to stay last.
  const char* const blocked[] = {error_pages.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      source.c_str(),
      frames == InjectInto::top_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                           : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, blocked);
  // The manager takes its own reference to the script, so the one from its creation is dropped
  // next.
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

std::optional<url::Url> page_address(const AppState& state, const WebViewSettings& settings) {
  const url::Url* base = state.context.config.app_url();
  return base != nullptr ? resolve_page(settings.url, *base) : url::parse(settings.url);
}

// Moves the navigation handler out of settings, so the same settings can't supply it to a second
// view. The view comes back with a floating reference, which the container it is packed into takes
// over.
WebKitWebView* create_web_view(AppState& state, WebViewSettings& settings, const url::Url& page,
                               const std::string& label) {
  const WindowDefinition& d = settings.definition;

  auto web_settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_enable_javascript(web_settings.get(), !d.javascript_disabled);
  if (d.user_agent) webkit_settings_set_user_agent(web_settings.get(), d.user_agent->c_str());
  // An absent key leaves WebKit's default in place; just an explicit true or false overrides it.
  if (d.devtools) webkit_settings_set_enable_developer_extras(web_settings.get(), *d.devtools);
  // The engine's own popup blocker knows only the press itself, not the few seconds after it
  // (an await, a short timer); the framework applies browsers' activation rules instead.
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings.get(), TRUE);

  // First the context: registering the bridge makes the key that its page scripts carry.
  const auto context = web_context_for(state, d);
  // A context made for this view has neither the bridge nor the error page's scheme yet, so both
  // are registered before the view can load anything.
  if (context.get() != state.web_context.get()) {
    register_bridge(state, context.get());
    register_error_page_scheme(state, context.get());
  }
  auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  add_bridge_scripts(state, content.get());
  for (const InitializationScript& script : settings.initialization_scripts) {
    add_user_script(content.get(), script.source, script.frames);
  }

  attach_downloads(context.get());
  // The context and the content manager can be set only at construction, which is why both are
  // complete by now.
  auto* web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                                "settings", web_settings.get(),
                                                "user-content-manager", content.get(), nullptr));

  if (d.background_color || d.transparent) {
    // Transparent beats a background colour. The dereference holds because the outer test leaves a
    // colour present whenever transparent is false.
    const Color c = d.transparent ? Color{0, 0, 0, 0} : *d.background_color;
    // GDK wants channels from 0 to 1: 51 becomes 0.2.
    const GdkRGBA rgba{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
    webkit_web_view_set_background_color(web_view, &rgba);
  }
  if (!d.drag_drop_enabled) gtk_drag_dest_unset(GTK_WIDGET(web_view));
  if (d.zoom_hotkeys_enabled)
    g_signal_connect(web_view, "key-press-event", G_CALLBACK(&on_zoom_key), nullptr);
  watch_user_activation(GTK_WIDGET(web_view));
  attach_data_link_downloads(web_view);

  auto view = std::make_unique<ViewState>();
  view->app = &state;
  view->label = label;
  view->handler = std::move(settings.navigation_handler);
  view->home = page.origin();
  // The reference outlives the release below, because the object stays at its address and only its
  // owner changes.
  ViewState& kept = *view;
  g_object_set_data_full(G_OBJECT(web_view), "fw-view-state", view.release(), [](gpointer data) {
    std::unique_ptr<ViewState>(static_cast<ViewState*>(data));
  });
  // Navigation and recovery are attached before the first load starts, so that load is already
  // under them.
  attach_navigation(web_view, kept);
  attach_recovery(web_view, kept);
  load_in_view(web_view, page.href());
  guard_top_level(web_view, kept);
  return web_view;
}

}  // namespace fw::gtk
