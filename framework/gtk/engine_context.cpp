// The engine's contexts, content managers and settings, from a definition's web-view keys.
// Keys that WebKitGTK cannot express are ignored: additionalBrowserArgs,
// browserExtensionsEnabled, generalAutofillEnabled and scrollBarStyle (WebView2 only),
// allowLinkPreview, disableInputAccessoryView, dataStoreIdentifier, activityName,
// createdByActivityName, requestedBySceneIdentifier (macOS, iOS, Android), backgroundThrottling
// (WebKit throttles hidden pages itself) and useHttpsScheme (the framework serves no content of
// its own here).

#include "framework/bridge/page_scripts.h"
#include "framework/desktop/data_folders.h"
#include "framework/gtk/backend.h"
#include "framework/gtk/web_window.h"

namespace fw::gtk {
namespace {

// Adds a script to the top frame (or all frames) of every document but the framework's own
// error page, before the document's own scripts.
void add_user_script(WebKitUserContentManager* content, const std::string& source,
                     InjectInto frames) {
  const std::string error_pages = std::string(kErrorPageScheme) + "://*/*";
  const char* const blocked[] = {error_pages.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      source.c_str(),
      frames == InjectInto::top_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                           : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, blocked);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

GList* security_origins(const std::vector<std::string>& origins) {
  GList* list = nullptr;
  for (const std::string& origin : origins) {
    list = g_list_prepend(list, webkit_security_origin_new_for_uri(origin.c_str()));
  }
  return list;
}

// The engine asks for the kept notification answers whenever it starts a web process, so
// Notification.permission shows them from the first page on.
void on_initialize_notifications(WebKitWebContext* context, desktop::KeptPermissions* kept) {
  const PermissionStore& store = kept->store();
  GList* allowed = security_origins(store.origins(Permission::notifications, Answer::allow));
  GList* denied = security_origins(store.origins(Permission::notifications, Answer::deny));
  webkit_web_context_initialize_notification_permissions(context, allowed, denied);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(&webkit_security_origin_unref));
  g_list_free_full(denied, reinterpret_cast<GDestroyNotify>(&webkit_security_origin_unref));
}

// What every context of the application's carries: the bridge, the error page, downloads to
// their windows and the kept permission answers.
void equip(AppState& state, WebKitWebContext* context) {
  register_bridge(state, context);
  register_error_page_scheme(state, context);
  attach_downloads(state, context);
  static_cast<void>(kept_permissions_for(state, context));
}

}  // namespace

AppState::AppState() = default;
AppState::~AppState() = default;

WebWindow* AppState::window(std::string_view label) const {
  const auto it = windows.find(label);
  return it != windows.end() ? it->second.get() : nullptr;
}

WebWindow* AppState::window_of(WebKitWebView* web_view) const {
  for (const auto& [label, window] : windows) {
    if (window->web_view() == web_view) return window.get();
  }
  return nullptr;
}

GObjectPtr<WebKitWebsiteDataManager> make_data_manager(const Config& config) {
  // Persistent data (cookies, storage) lives under the application's identifier, so a
  // signed-in session survives a restart.
  const desktop::DataFolders folders = desktop::data_folders(config);
  desktop::make_data_private(folders);
  auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(
      webkit_website_data_manager_new("base-data-directory", folders.data.c_str(),
                                      "base-cache-directory", folders.cache.c_str(), nullptr));
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager.get()),
      desktop::cookie_file(folders).c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return manager;
}

WebKitWebContext* shared_web_context(AppState& state) {
  if (!state.web_context) {
    state.web_context = GObjectPtr<WebKitWebContext>::adopt(WEBKIT_WEB_CONTEXT(g_object_new(
        WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", state.data_manager.get(), nullptr)));
    equip(state, state.web_context.get());
  }
  return state.web_context.get();
}

GObjectPtr<WebKitWebContext> web_context_for(AppState& state, const WindowDefinition& d) {
  GObjectPtr<WebKitWebContext> context;
  if (d.incognito) {
    context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
    equip(state, context.get());
  } else if (d.data_directory) {
    auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", d.data_directory->c_str(), "base-cache-directory",
        d.data_directory->c_str(), nullptr));
    context = GObjectPtr<WebKitWebContext>::adopt(WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(), nullptr)));
    equip(state, context.get());
  } else {
    context = GObjectPtr<WebKitWebContext>::retain(shared_web_context(state));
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

desktop::KeptPermissions& kept_permissions_for(AppState& state, WebKitWebContext* context) {
  auto& kept = state.kept_permissions[context];
  if (!kept) {
    // A private context keeps nothing on disk.
    std::string path;
    if (!webkit_web_context_is_ephemeral(context)) {
      path = desktop::kept_permissions_file(desktop::data_folders(state.context.config));
    }
    kept = std::make_unique<desktop::KeptPermissions>(std::move(path));
    // The application outlives every context it made, and the answers with them.
    g_signal_connect(context, "initialize-notification-permissions",
                     G_CALLBACK(&on_initialize_notifications), kept.get());
  }
  return *kept;
}

GObjectPtr<WebKitUserContentManager> content_for(AppState& state,
                                                 const std::vector<InitializationScript>& scripts) {
  auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  if (state.invoke_key) {
    // The bridge first: the drag regions' script takes __BRIDGE__ from it.
    add_user_script(content.get(), bridge::bridge_script(state.invoke_key->text()),
                    InjectInto::top_frame_only);
    add_user_script(content.get(), std::string(bridge::kDragRegionScript),
                    InjectInto::top_frame_only);
  }
  for (const InitializationScript& script : scripts)
    add_user_script(content.get(), script.source, script.frames);
  return content;
}

GObjectPtr<WebKitSettings> settings_for(const WindowDefinition& d) {
  auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_enable_javascript(settings.get(), !d.javascript_disabled);
  if (d.user_agent) webkit_settings_set_user_agent(settings.get(), d.user_agent->c_str());
  if (d.devtools) webkit_settings_set_enable_developer_extras(settings.get(), *d.devtools);
  // The engine's own popup blocker knows only the press itself, not the few seconds after it
  // (an await, a short timer); the framework applies browsers' activation rules instead.
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), TRUE);
  // Without a GPU a canvas drawn through software GL is slower than one drawn on the CPU
  // (engine_config.cpp).
  if (!has_gpu()) webkit_settings_set_enable_2d_canvas_acceleration(settings.get(), FALSE);
  return settings;
}

}  // namespace fw::gtk
