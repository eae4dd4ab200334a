#pragma once

// Telling a web view's top-level navigations from its frames' where the engine's navigation
// decision does not say which frame navigates. Two facts the engine does give are enough:
//
// - A content rule can block documents of the top-level frame only. Every top-level document
//   outside the web view's own origin is blocked by such a rule before its request leaves (a
//   GET, a form POST or a redirect alike), and the load fails with the blocked address; the
//   navigation handler judges it then. Frames are never blocked, so they load what the page
//   embeds, as in a browser.
// - The new request of a server redirect carries Sec-Fetch-Dest ("document" for the top level,
//   "iframe" for a frame), which the engine sets and pages cannot; it is only sent to
//   potentially trustworthy URLs (https, loopback).
//
// Nothing here needs a display.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/url/url.h"

namespace fw::gtk {

enum class NavigationRoute {
  // Put to the navigation handler now: a top-level navigation for sure, or a target the
  // handler may judge in any frame (the web view's own origin, blank documents, schemes that
  // no frame loads from the network).
  judge,
  // Let through unjudged: perhaps a frame's. If it is the top level's, the content rule stops
  // it before any request leaves and the handler judges it when the load fails.
  let_through,
};

struct PendingNavigation {
  const url::Url& target;
  bool redirect = false;
  // The redirect's Sec-Fetch-Dest, when the engine sent one.
  std::optional<std::string_view> fetch_dest;
};

NavigationRoute route_navigation(const PendingNavigation& navigation, const url::Origin& home);

// WebKit content rules (JSON) that block every top-level document but those of `home` (its
// pages and its blobs) and of the given schemes of the framework's own. An opaque home keeps
// no pages of its own at the top level.
std::string top_level_content_rules(const url::Origin& home,
                                    std::span<const std::string_view> own_schemes);

}  // namespace fw::gtk
