#include "config/app_config.h"

#include "config/default_window_icon.h"
#include "config/hosted_page_capability.h"
#include "config/identity.h"

namespace tavlin {

fw::WindowDefinition main_window_definition() {
  fw::WindowDefinition main;
  main.label = "main";
  main.create = false;  // the setup hook creates it
  main.url = "index.html";
  main.center = true;
  main.width = 1440;
  main.height = 900;
  main.min_width = 480;
  main.min_height = 560;
  main.title = identity::kProductName;
  main.zoom_hotkeys_enabled = true;
  return main;
}

fw::ConfigSource config_source() {
  fw::ConfigSource source;
  source.product_name = identity::kProductName;
  source.version = identity::kVersion;
  source.identifier = identity::kIdentifier;
  source.app.windows = {main_window_definition()};
  // Security: no content security policy, no extra headers, no inline capabilities, no
  // prototype freezing, no local-file protocol, no bridge isolation (the defaults).
  source.frontend_dist = std::string(identity::kFrontendDist);
  source.dev_url = std::string(identity::kDevUrl);
  source.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns", "icons/icon.ico"};
  return source;
}

fw::Expected<fw::Context> build_context(fw::ConfigSource source) {
  const fw::PackageSource package{.authors = identity::kAuthors,
                                  .description = identity::kDescription,
                                  .package_name = identity::kPackageName};
  auto context = fw::build_context(std::move(source), package, default_window_icon(), {},
                                   fw::acl::Authority{});
  if (!context) return context.error();
  // The hosted page's command permissions are resolved last, as the context is completed; the
  // remote pattern names the origin of the parsed hosted application URL.
  std::optional<std::string> remote;
  if (const fw::url::Url* hosted = context->config.app_url())
    remote = hosted_page_remote_url(*hosted);
  auto authority = build_hosted_page_authority(remote);
  if (!authority) return authority.error();
  context->authority = std::move(*authority);
  return context;
}

}  // namespace tavlin
