#pragma once

// A capability: which permissions the pages of which windows and web views are granted, and
// from where those pages may be loaded.

#include <string>
#include <vector>

namespace fw::acl {

struct Capability {
  std::string identifier;
  std::string description;
  // Glob patterns over window labels and web-view labels; a call is admitted when either list
  // matches its caller.
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  // Whether pages of the application's own origin are admitted.
  bool local = true;
  // URL Pattern constructor strings of the remote pages admitted.
  std::vector<std::string> remote_urls;
  // "module:identifier" references to permissions or permission sets, such as
  // "core:window:allow-start-dragging" or "core:window:default".
  std::vector<std::string> permissions;
  // Platforms the capability applies to ("linux", "windows", "macOS"); empty means all.
  std::vector<std::string> platforms;
};

}  // namespace fw::acl
