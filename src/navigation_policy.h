#pragma once

// Keeps the main web view on the hosted application's origin and sends other web addresses
// to the user's default browser.

#include <functional>
#include <string_view>

#include "framework/app/app.h"
#include "framework/base/expected.h"
#include "framework/url/url.h"

namespace tavlin {

using Opener = std::function<fw::Expected<void>(std::string_view url)>;

// The decision for one navigation: true allows it in the window. Refused http(s) targets are
// handed to open (whose failure is dropped).
bool allows_navigation(const fw::url::Url& hosted, const fw::url::Url& target, const Opener& open);

// The navigation handler for the main web view; it owns its copy of the hosted URL.
fw::NavigationHandler navigation_policy(fw::url::Url hosted, Opener open);

}  // namespace tavlin
