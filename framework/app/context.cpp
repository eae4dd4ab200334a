/*
 * Turns a configuration as written into the context an application is built from, stopping at the
 * first text that does not parse. Settings that need no conversion are moved across first; the
 * URLs and the version are then parsed, and the package details, icon, assets and authority are
 * attached.
 */
#include "framework/app/context.h"

#include <utility>

namespace fw {
namespace {

// The key leads the message so that the failing setting can be told: "abc" as devUrl gives: devUrl
// is not a URL: "abc".
Expected<url::Url> parse_config_url(std::string_view key, const std::string& text) {
  if (auto parsed = url::parse(text)) return std::move(*parsed);
  return make_error(std::string(key) + " is not a URL: \"" + text + "\"");
}

}  // namespace

Expected<Context> build_context(ConfigSource source, const PackageSource& package,
                                std::optional<WindowIcon> default_window_icon,
                                EmbeddedAssets assets, acl::Authority authority) {
  // dev_url and frontend_dist stay in source, as they are read below; the members moved here must
  // not be read from source again.
  Config config{.product_name = std::move(source.product_name),
                .version = std::move(source.version),
                .identifier = std::move(source.identifier),
                .app = std::move(source.app),
                .frontend_dist = std::nullopt,
                .dev_url = std::nullopt,
                .bundle = std::move(source.bundle),
                .plugins = std::move(source.plugins)};

  if (source.dev_url) {
    auto dev_url = parse_config_url("devUrl", *source.dev_url);
    if (!dev_url) return dev_url.error();
    config.dev_url = std::move(*dev_url);
  }
  if (source.frontend_dist) {
    // Only the text form can fail. A directory or file list is copied unchecked, and
    // Config::app_url() then returns null.
    if (const auto* text = std::get_if<std::string>(&*source.frontend_dist)) {
      auto frontend = parse_config_url("frontendDist", *text);
      if (!frontend) return frontend.error();
      config.frontend_dist = std::move(*frontend);
    } else if (const auto* directory = std::get_if<FrontendDirectory>(&*source.frontend_dist)) {
      config.frontend_dist = *directory;
    } else {
      config.frontend_dist = std::get<FrontendFiles>(*source.frontend_dist);
    }
  }
  auto version = semver::parse(config.version);
  if (!version) return version.error();
  // Copied before config is moved into the result, whose members are initialised in order: by the
  // time package_info is made, config.product_name has been moved from.
  std::string name = config.product_name;

  return Context{
      .config = std::move(config),
      .package_info = PackageInfo{.name = std::move(name),
                                  .version = std::move(*version),
                                  .authors = package.authors,
                                  .description = package.description,
                                  .package_name = package.package_name},
      .default_window_icon = std::move(default_window_icon),
      .assets = std::move(assets),
      .authority = std::move(authority),
  };
}

}  // namespace fw
