#pragma once

// The application context: everything an application is built from, made once at start-up.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/acl/authority.h"
#include "framework/app/config.h"
#include "framework/app/semver.h"
#include "framework/base/expected.h"

namespace fw {

struct PackageInfo {
  std::string name;
  semver::Version version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// Straight-alpha RGBA, rows from top to bottom.
struct Icon {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A window's icon: one image per size, for whatever size the desktop shows it at, and the name
// of the application's icon in the desktop's icon theme (empty when it installs none). Where
// the theme has that name, the theme's images are used, as a theme may restyle the icon.
struct WindowIcon {
  std::vector<Icon> images;
  std::string theme_name;
};

// Pages, scripts and images the application compiles in, by path. Carried, not served: the
// framework has no protocol for its own content (the shell compiles in none).
using EmbeddedAssets = std::map<std::string, std::vector<std::uint8_t>>;

struct Context {
  Config config;
  PackageInfo package_info;
  std::optional<WindowIcon> default_window_icon;
  EmbeddedAssets assets;
  acl::Authority authority;
};

struct PackageSource {
  std::string authors;
  std::string description;
  std::string package_name;
};

// Parses the development server address, then the frontend URL, then the version. A failure
// is the text of a fatal stop.
Expected<Context> build_context(ConfigSource source, const PackageSource& package,
                                std::optional<WindowIcon> default_window_icon,
                                EmbeddedAssets assets, acl::Authority authority);

}  // namespace fw
