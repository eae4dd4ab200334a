#pragma once

#include <cstdint>
#include <string>

#include "framework/app/app.h"
#include "framework/app/semver.h"

namespace tavlin {

// Binds the sign-in listener's loopback socket, opens the main window with the page bootstrap
// scripts and the navigation policy, and starts the listener thread.
fw::Expected<void> setup(fw::App& app);

// The page bootstrap scripts: the loopback sign-in redirect address, and the tags of the
// hosted application's error reports.
std::string redirect_uri_script(std::uint16_t port);
std::string sentry_tags_script(const fw::semver::Version& version);

}  // namespace tavlin
