#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "framework/app/app.h"
#include "framework/app/semver.h"
#include "framework/os/loopback_peer.h"

namespace tavlin {

// Binds the sign-in listener's loopback socket, opens the main window with the page bootstrap
// scripts and the navigation policy, and starts the listener thread.
fw::Expected<void> setup(fw::App& app);
// The same, with the listener asking `peer_user` whose process connected instead of the
// system (for a test host whose TCP table names no owners).
fw::Expected<void> setup_with_peer_user(
    fw::App& app, std::function<fw::net::PeerUser(const fw::net::Socket&)> peer_user);

// The page bootstrap scripts: the loopback sign-in redirect address, and the tags of the
// hosted application's error reports.
std::string redirect_uri_script(std::uint16_t port);
std::string sentry_tags_script(const fw::semver::Version& version);

}  // namespace tavlin
