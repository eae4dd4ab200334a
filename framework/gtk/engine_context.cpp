// The engine's contexts, content managers and settings, from a definition's web-view keys.
// Keys that WebKitGTK cannot express are ignored: additionalBrowserArgs,
// browserExtensionsEnabled, generalAutofillEnabled and scrollBarStyle (WebView2 only) and
// dataStoreIdentifier (macOS, iOS).

#include "framework/bridge/page_scripts.h"
#include "framework/desktop/data_folders.h"
#include "framework/desktop/opener.h"
#include "framework/desktop/spelling.h"
#include "framework/gtk/app_state.h"
#include "framework/gtk/web_window.h"
#include "framework/text/json.h"

namespace fw::gtk {
namespace {

// The application's scripts run in documents of its own origin only: not in a blank popup a
// frame of another origin opened and fills, nor in any other document of another origin. The
// engine's patterns cannot name a port, so the host is matched there and the origin here.
void add_user_script(WebKitUserContentManager* content, const std::string& source,
                     InjectInto frames, const url::Origin& home) {
  if (home.is_opaque()) return;
  const std::string pattern = home.scheme() + "://" + url::serialize_host(home.host()) + "/*";
  const char* const allowed[] = {pattern.c_str(), nullptr};
  const std::string guarded =
      bridge::guarded_script(source, frames == InjectInto::top_frame_only, home.serialize());
  WebKitUserScript* script = webkit_user_script_new(
      guarded.c_str(),
      frames == InjectInto::top_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                           : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

void on_frame_report(WebKitUserContentManager* /*content*/, WebKitJavascriptResult* result,
                     AppState* state) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (value == nullptr || !jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  const auto report = desktop::parse_frame_report(text != nullptr ? text : "");
  g_free(text);
  if (report) note_frame_report(*state, *report);
}

// Ctrl+wheel after the page: a turn whose default the page did not prevent is the window's
// zoom, not a scroll. The check runs last of the window's listeners, added while the turn is
// on its way; the listener is not passive, or the engine would not let it prevent the scroll.
// Added only while Control is held, it came too late for a turn that follows the key at
// once: the engine had already decided that nothing would prevent it.
constexpr std::string_view kWheelZoom = R"JS((() => {
  addEventListener("wheel", (event) => {
    if (!event.ctrlKey || !event.isTrusted) return;
    addEventListener("wheel", (late) => {
      if (late !== event || late.defaultPrevented) return;
      late.preventDefault();
      try { window.webkit.messageHandlers.fwZoom.postMessage(""); } catch (error) {}
    }, {once: true, passive: false});
  }, {capture: true, passive: false});
})();)JS";

void on_wheel_left(WebKitUserContentManager* /*content*/, WebKitJavascriptResult* /*result*/,
                   AppState* state) {
  if (WebWindow* window = state->window(state->wheel_window)) window->wheel_left_by_page();
}

void on_badge(WebKitUserContentManager* /*content*/, WebKitJavascriptResult* result,
              AppState* state) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (value == nullptr || !jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  const auto badge = desktop::parse_badge(text != nullptr ? text : "");
  g_free(text);
  if (badge) show_badge(*state, *badge);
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
  const desktop::PermissionStore& store = kept->store();
  GList* allowed =
      security_origins(store.origins(desktop::Permission::notifications, desktop::Answer::allow));
  GList* denied =
      security_origins(store.origins(desktop::Permission::notifications, desktop::Answer::deny));
  webkit_web_context_initialize_notification_permissions(context, allowed, denied);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(&webkit_security_origin_unref));
  g_list_free_full(denied, reinterpret_cast<GDestroyNotify>(&webkit_security_origin_unref));
}

const char* environment(const char* name) {
  const char* value = g_getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// On, in the user's languages; the engine's spell checker skips those it has no dictionary for.
void check_spelling(WebKitWebContext* context) {
  const char* locale = environment("LC_ALL");
  if (locale == nullptr) locale = environment("LC_MESSAGES");
  if (locale == nullptr) locale = environment("LANG");
  const char* list = environment("LANGUAGE");
  const auto languages =
      desktop::spelling_languages(list != nullptr ? list : "", locale != nullptr ? locale : "");
  std::vector<const char*> names;
  for (const std::string& language : languages)
    names.push_back(language.c_str());
  names.push_back(nullptr);
  // Without a language of the user's, the engine's own choice (the first dictionary it has).
  if (!languages.empty()) webkit_web_context_set_spell_checking_languages(context, names.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

// What every context of the application's carries: the bridge, the error page, downloads to
// their windows, the kept permission answers and spell checking.
void equip(AppState& state, WebKitWebContext* context) {
  check_spelling(context);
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
                                                 const std::vector<InitializationScript>& scripts,
                                                 const url::Origin& home, bool wheel_zoom) {
  auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  if (state.invoke_key) {
    // The bridge first: the drag regions' script takes __BRIDGE__ from it.
    add_user_script(content.get(), bridge::bridge_script(state.invoke_key->text()),
                    InjectInto::top_frame_only, home);
    add_user_script(content.get(), std::string(bridge::kDragRegionScript),
                    InjectInto::top_frame_only, home);
  }
  for (const InitializationScript& script : scripts)
    add_user_script(content.get(), script.source, script.frames, home);
  add_user_script(content.get(), std::string(bridge::kPermissionAnnouncerScript),
                  InjectInto::all_frames, home);
  add_user_script(content.get(), std::string(bridge::kAppBadgeScript), InjectInto::all_frames,
                  home);

  const std::string reporter = bridge::frame_reporter_script("fwFrames");
  WebKitUserScript* script = webkit_user_script_new_for_world(
      reporter.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kFramesWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_in_world(content.get(), "fwFrames",
                                                                       kFramesWorld);
  g_signal_connect(content.get(), "script-message-received::fwFrames", G_CALLBACK(&on_frame_report),
                   &state);
  if (wheel_zoom) {
    const std::string wheel(kWheelZoom);
    WebKitUserScript* zoom = webkit_user_script_new_for_world(
        wheel.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kFramesWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), zoom);
    webkit_user_script_unref(zoom);
    webkit_user_content_manager_register_script_message_handler_in_world(content.get(), "fwZoom",
                                                                         kFramesWorld);
    g_signal_connect(content.get(), "script-message-received::fwZoom", G_CALLBACK(&on_wheel_left),
                     &state);
  }
  if (!home.is_opaque()) {
    const std::string relay = bridge::app_badge_relay(home.serialize(), "fwBadge");
    WebKitUserScript* badge = webkit_user_script_new_for_world(
        relay.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kFramesWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), badge);
    webkit_user_script_unref(badge);
    webkit_user_content_manager_register_script_message_handler_in_world(content.get(), "fwBadge",
                                                                         kFramesWorld);
    g_signal_connect(content.get(), "script-message-received::fwBadge", G_CALLBACK(&on_badge),
                     &state);
  }
  return content;
}

void note_frame_report(AppState& state, const desktop::FrameReport& report) {
  const auto now = desktop::LaunchGate::Clock::now();
  switch (report.kind) {
    case desktop::FrameReport::Kind::input:
      desktop::launch_gate().attribute_activation(report.from, now);
      break;
    case desktop::FrameReport::Kind::asks:
      state.announced.note(report, now);
      break;
    case desktop::FrameReport::Kind::link:
      state.links.note(report, now);
      break;
    case desktop::FrameReport::Kind::frames:
      state.delegations = desktop::parse_delegations(report.href);
      break;
  }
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
