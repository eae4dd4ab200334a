/*
 * Builds the built-in permission catalogue from a constant table, and forms the names that pages
 * call commands by. Each table row becomes an allow and a deny permission, stored under its own
 * identifier, and rows marked as default are also listed in their module's default set. The opener
 * module is put together by hand because one of its permissions carries a scope instead of
 * commands. Permissions hold bare command names such as "set_title"; the module part is added by
 * full_command_name when resolution fills the command tables, so the two must agree on the
 * spelling of module keys.
 */
#include "framework/acl/catalogue.h"

#include <initializer_list>
#include <utility>

namespace fw::acl {
namespace {

// Whether a command belongs to its module's default set. The defaults are what a page may
// need without asking: reading state, and harmless plumbing such as events and path math.
enum class InDefault : bool { no = false, yes = true };
// A kOptIn row still yields both of its permissions; it is only left out of the default set, so a
// capability has to ask for it by name.
constexpr InDefault kDefault = InDefault::yes;
constexpr InDefault kOptIn = InDefault::no;

// The name keeps its underscores, because it goes unchanged into the permission's command list.
// Only the permission identifiers derived from it are hyphenated.
struct CommandRow {
  const char* name;
  InDefault in_default;
};

// The initializer_list refers to its rows without owning them, which suits the constant table
// below; a ModuleTable made from a temporary list must not outlive that list.
struct ModuleTable {
  // The complete key with its "core:" prefix, used as the catalogue key and in references such as
  // "core:window:allow-show".
  const char* key;
  std::initializer_list<CommandRow> commands;
};

// The nine core modules, in catalogue order. Each command yields an "allow-" and a "deny-"
// permission; the default set lists the "allow-" permissions of the rows marked kDefault.
const std::initializer_list<ModuleTable> kCoreModules = {
    {"core:app",
     {
         {"version", kDefault},
         {"name", kDefault},
         {"identifier", kDefault},
         {"framework_version", kDefault},
         {"theme", kDefault},
         {"default_window_icon", kDefault},
         {"bundle_type", kDefault},
         {"show", kOptIn},
         {"hide", kOptIn},
         {"exit", kOptIn},
         {"restart", kOptIn},
         {"set_theme", kOptIn},
         {"data_store_identifiers", kOptIn},
         {"remove_data_store", kOptIn},
         {"set_dock_visibility", kOptIn},
     }},
    {"core:event",
     {
         {"listen", kDefault},
         {"unlisten", kDefault},
         {"emit", kDefault},
         {"emit_to", kDefault},
     }},
    {"core:image",
     {
         {"new", kDefault},
         {"from_bytes", kDefault},
         {"from_path", kDefault},
         {"rgba", kDefault},
         {"size", kDefault},
     }},
    {"core:menu",
     {
         {"new", kOptIn},
         {"create_default", kOptIn},
         {"append", kOptIn},
         {"prepend", kOptIn},
         {"insert", kOptIn},
         {"remove", kOptIn},
         {"remove_at", kOptIn},
         {"items", kDefault},
         {"get", kDefault},
         {"popup", kOptIn},
         {"set_as_app_menu", kOptIn},
         {"set_as_window_menu", kOptIn},
         {"set_as_help_menu", kOptIn},
         {"remove_window_menu", kOptIn},
         {"text", kDefault},
         {"set_text", kOptIn},
         {"is_enabled", kDefault},
         {"set_enabled", kOptIn},
         {"is_checked", kDefault},
         {"set_checked", kOptIn},
         {"set_accelerator", kOptIn},
         {"set_icon", kOptIn},
     }},
    {"core:path",
     {
         {"resolve_directory", kDefault},
         {"resolve", kDefault},
         {"normalize", kDefault},
         {"join", kDefault},
         {"dirname", kDefault},
         {"extname", kDefault},
         {"basename", kDefault},
         {"is_absolute", kDefault},
     }},
    {"core:resources",
     {
         {"close", kDefault},
     }},
    {"core:tray",
     {
         {"new", kOptIn},
         {"get_by_id", kDefault},
         {"remove_by_id", kOptIn},
         {"set_icon", kOptIn},
         {"set_icon_as_template", kOptIn},
         {"set_menu", kOptIn},
         {"set_show_menu_on_left_click", kOptIn},
         {"set_tooltip", kOptIn},
         {"set_title", kOptIn},
         {"set_visible", kOptIn},
         {"set_temp_dir_path", kOptIn},
         {"rect", kDefault},
     }},
    {"core:webview",
     {
         {"get_all_webviews", kDefault},
         {"create_webview", kOptIn},
         {"create_webview_window", kOptIn},
         {"webview_close", kOptIn},
         {"webview_show", kOptIn},
         {"webview_hide", kOptIn},
         {"webview_position", kDefault},
         {"webview_size", kDefault},
         {"set_webview_position", kOptIn},
         {"set_webview_size", kOptIn},
         {"set_webview_focus", kOptIn},
         {"set_webview_zoom", kOptIn},
         {"set_webview_background_color", kOptIn},
         {"set_webview_auto_resize", kOptIn},
         {"reparent", kOptIn},
         {"clear_all_browsing_data", kOptIn},
         {"print", kOptIn},
         {"internal_toggle_devtools", kOptIn},
     }},
    {"core:window",
     {
         {"create", kOptIn},
         {"get_all_windows", kDefault},
         {"close", kOptIn},
         {"destroy", kOptIn},
         {"show", kOptIn},
         {"hide", kOptIn},
         {"minimize", kOptIn},
         {"unminimize", kOptIn},
         {"maximize", kOptIn},
         {"unmaximize", kOptIn},
         {"toggle_maximize", kOptIn},
         {"internal_toggle_maximize", kOptIn},
         {"start_dragging", kOptIn},
         {"start_resize_dragging", kOptIn},
         {"center", kOptIn},
         {"request_user_attention", kOptIn},
         {"set_focus", kOptIn},
         {"set_focusable", kOptIn},
         {"set_enabled", kOptIn},
         {"set_title", kOptIn},
         {"set_size", kOptIn},
         {"set_min_size", kOptIn},
         {"set_max_size", kOptIn},
         {"set_size_constraints", kOptIn},
         {"set_size_increments", kOptIn},
         {"set_position", kOptIn},
         {"set_resizable", kOptIn},
         {"set_maximizable", kOptIn},
         {"set_minimizable", kOptIn},
         {"set_closable", kOptIn},
         {"set_decorations", kOptIn},
         {"set_shadow", kOptIn},
         {"set_opacity", kOptIn},
         {"set_always_on_top", kOptIn},
         {"set_always_on_bottom", kOptIn},
         {"set_visible_on_all_workspaces", kOptIn},
         {"set_content_protected", kOptIn},
         {"set_fullscreen", kOptIn},
         {"toggle_fullscreen", kOptIn},
         {"set_skip_taskbar", kOptIn},
         {"set_cursor_grab", kOptIn},
         {"set_cursor_visible", kOptIn},
         {"set_cursor_icon", kOptIn},
         {"set_cursor_position", kOptIn},
         {"set_ignore_cursor_events", kOptIn},
         {"set_icon", kOptIn},
         {"set_progress_bar", kOptIn},
         {"set_badge_count", kOptIn},
         {"set_badge_label", kOptIn},
         {"set_overlay_icon", kOptIn},
         {"set_effects", kOptIn},
         {"set_background_color", kOptIn},
         {"set_theme", kOptIn},
         {"set_title_bar_style", kOptIn},
         {"title", kDefault},
         {"theme", kDefault},
         {"scale_factor", kDefault},
         {"inner_position", kDefault},
         {"outer_position", kDefault},
         {"inner_size", kDefault},
         {"outer_size", kDefault},
         {"cursor_position", kDefault},
         {"is_enabled", kDefault},
         {"is_fullscreen", kDefault},
         {"is_minimized", kDefault},
         {"is_maximized", kDefault},
         {"is_focused", kDefault},
         {"is_decorated", kDefault},
         {"is_resizable", kDefault},
         {"is_maximizable", kDefault},
         {"is_minimizable", kDefault},
         {"is_closable", kDefault},
         {"is_visible", kDefault},
         {"is_always_on_top", kDefault},
         {"current_monitor", kDefault},
         {"primary_monitor", kDefault},
         {"monitor_from_point", kDefault},
         {"available_monitors", kDefault},
     }},
};

// "set_title" -> "set-title".
std::string hyphenated(std::string_view command) {
  std::string out(command);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

// The identifier matches the word that expand in resolve.cpp looks for after the last colon of a
// reference. Members may be bare names of the same module or qualified "module:identifier"
// references.
PermissionSet default_set(std::vector<std::string> members) {
  return PermissionSet{
      .identifier = "default", .description = "", .permissions = std::move(members)};
}

// Both scopes start out absent, which differs from present but empty: resolution gives a scope id
// only to a permission that has a scope. A caller that needs one sets it on the returned value, as
// opener_module does.
Permission command_permission(std::string identifier, std::vector<std::string> allowed,
                              std::vector<std::string> denied) {
  return Permission{.identifier = std::move(identifier),
                    .allowed_commands = std::move(allowed),
                    .denied_commands = std::move(denied),
                    .allowed_scope = std::nullopt,
                    .denied_scope = std::nullopt};
}

// For "core:window", the row "set_title" gives "allow-set-title", which allows "set_title", and
// "deny-set-title", which denies it; being kOptIn, it adds nothing to the default set. The row
// "title" gives the same pair and also puts "allow-title" in the set.
Module core_module(const ModuleTable& table) {
  Module module;
  std::vector<std::string> defaults;
  for (const CommandRow& row : table.commands) {
    const std::string allow = "allow-" + hyphenated(row.name);
    const std::string deny = "deny-" + hyphenated(row.name);
    // The map key and the permission's identifier must be the same text, since references are
    // looked up by key. emplace keeps the first entry for a key, so two rows with equal hyphenated
    // names would leave only the first one's permissions.
    module.permissions.emplace(allow, command_permission(allow, {row.name}, {}));
    module.permissions.emplace(deny, command_permission(deny, {}, {row.name}));
    if (row.in_default == kDefault) defaults.push_back(allow);
  }
  // Set even when no row is marked kDefault: a reference to the module's default then expands to
  // nothing instead of failing as unknown.
  module.default_set = default_set(std::move(defaults));
  return module;
}

// Opens URLs and paths with the desktop's default handlers. The URLs it may open are a scope,
// not a command, so the default set pairs the commands with a scope of ordinary web and
// contact addresses.
Module opener_module() {
  Module module;
  // The same pairing of allow and deny as in core_module, but membership of the default set is
  // written out by hand below.
  for (const char* command : {"open_url", "reveal_item_in_dir", "open_path"}) {
    const std::string allow = "allow-" + hyphenated(command);
    const std::string deny = "deny-" + hyphenated(command);
    module.permissions.emplace(allow, command_permission(allow, {command}, {}));
    module.permissions.emplace(deny, command_permission(deny, {}, {command}));
  }
  // With no commands of its own, this permission makes resolution file its scope under the whole
  // module, in global_scopes["opener"], and not under a single command's scope id.
  Permission default_urls = command_permission("allow-default-urls", {}, {});
  // Four separate entries, each a map with the one key "url".
  default_urls.allowed_scope = std::vector<ScopeValue>{
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  // The key is copied before the permission is moved from, because a pair initializes its first
  // member before its second.
  module.permissions.emplace(default_urls.identifier, std::move(default_urls));
  // "allow-open-path" is left out, so opening a path has to be granted explicitly. These names
  // must match the identifiers built above, or expanding "opener:default" fails.
  module.default_set =
      default_set({"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"});
  return module;
}

}  // namespace

// The result has eleven entries: "core", the nine table modules and "opener". Each call builds a
// new catalogue that the caller owns.
Catalogue builtin_catalogue() {
  Catalogue catalogue;
  Module core;
  // "core" has no permissions of its own; its default set only gathers the default sets of other
  // modules. The members are qualified, so expand takes them as written and does not prefix them
  // with "core:". The list is kept by hand: a module added to kCoreModules is not part of
  // "core:default" until it is named here.
  core.default_set =
      default_set({"core:path:default", "core:event:default", "core:window:default",
                   "core:webview:default", "core:app:default", "core:image:default",
                   "core:resources:default", "core:menu:default", "core:tray:default"});
  catalogue.emplace("core", std::move(core));
  for (const ModuleTable& table : kCoreModules)
    catalogue.emplace(table.key, core_module(table));
  // The opener stays outside "core:default", so a capability has to refer to it separately, for
  // example as "opener:default".
  catalogue.emplace("opener", opener_module());
  return catalogue;
}

// "core:window" with "start_dragging" gives "plugin:window|start_dragging", while "opener" with
// "open_url" gives "plugin:opener|open_url". Neither part is checked against the catalogue.
std::string full_command_name(std::string_view module_key, std::string_view command) {
  constexpr std::string_view kCorePrefix = "core:";
  std::string_view name = module_key;
  // substr stops at the end of a short key, so "core" compares unequal to the five-character
  // prefix and is kept whole.
  if (name.substr(0, kCorePrefix.size()) == kCorePrefix) name.remove_prefix(kCorePrefix.size());
  std::string out = "plugin:";
  out += name;
  out += '|';
  out += command;
  return out;
}

}  // namespace fw::acl
