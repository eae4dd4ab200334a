#pragma once

// An application's configuration. The framework takes it as a value; nothing is read from
// files or the environment.

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "framework/app/window_definition.h"
#include "framework/url/url.h"

namespace fw {

// Where the application's pages come from: a URL, or local files the framework would serve.
struct FrontendDirectory {
  std::string path;
};
struct FrontendFiles {
  std::vector<std::string> paths;
};
using FrontendDistText = std::variant<std::string, FrontendDirectory, FrontendFiles>;
using FrontendDist = std::variant<url::Url, FrontendDirectory, FrontendFiles>;

// Several settings below are carried so that a configuration can state them, but the
// framework applies only their defaults (the values the shell uses); each says so. Setting one
// to anything else changes nothing.

// Not applied: the framework has no local-file protocol.
struct AssetProtocol {
  bool enable = false;
  std::vector<std::string> scope;
};

// Only "none" exists: pages talk to the bridge directly.
enum class BridgeIsolation { none };

struct SecurityConfig {
  // Not applied: the framework serves no content of its own and adds nothing to the pages it
  // loads, so there is no response to carry a policy or extra headers.
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  std::map<std::string, std::string> headers;
  // Not read: capabilities are resolved from code (acl::resolve) into the context's authority.
  std::vector<std::string> capabilities;
  // Not applied: no script freezes the page's prototypes.
  bool freeze_prototype = false;
  AssetProtocol asset_protocol;
  BridgeIsolation isolation = BridgeIsolation::none;
};

struct AppSettings {
  std::vector<WindowDefinition> windows;
  SecurityConfig security;
  // Not applied: the framework has no page-side API global, no tray icon, no private macOS
  // interfaces, and does not set a GTK application identity.
  bool with_global_api = false;
  bool tray_icon = false;
  bool macos_private_api = false;
  bool enable_gtk_app_id = false;
};

struct BundleSettings {
  // Read by the packaging (CMake), not at run time.
  std::vector<std::string> icons;
  // Not applied: the Windows backend uses the installed WebView2 runtime.
  std::optional<std::string> webview2_fixed_runtime;
};

// The configuration as written, before its URLs and version are parsed.
struct ConfigSource {
  std::string product_name;
  std::string version;
  std::string identifier;
  AppSettings app;
  std::optional<FrontendDistText> frontend_dist;
  std::optional<std::string> dev_url;
  BundleSettings bundle;
  std::map<std::string, std::string> plugins;
};

// The configuration with its URLs parsed.
struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  AppSettings app;
  std::optional<FrontendDist> frontend_dist;
  std::optional<url::Url> dev_url;
  BundleSettings bundle;
  // Not read: the framework registers no plug-in modules.
  std::map<std::string, std::string> plugins;

  // The application's content URL: frontendDist when it holds a URL (not local files). Every
  // reader of the hosted application's address takes it from here.
  const url::Url* app_url() const {
    return frontend_dist ? std::get_if<url::Url>(&*frontend_dist) : nullptr;
  }

  // The name of the application's own folders (data, caches): its identifier, or "app" for a
  // configuration without one.
  std::string folder_name() const { return identifier.empty() ? "app" : identifier; }
};

}  // namespace fw
