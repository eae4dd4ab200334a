#pragma once

// The document that asked for a popup, from what an engine reports of it: its address, and
// where it sits when the engine says so. An engine that names the document but not its place
// (WebView2 fills a frame's parent and kind only for frames listed with a process) leaves the
// origin to decide: the top-level document is always of the application's origin, since every
// other top-level address is refused, so a document of another origin is a frame. A frame of
// the application's own origin counts as the application's page: it is its own content.

#include <string>

#include "framework/desktop/launch_gate.h"
#include "framework/url/url.h"

namespace fw::desktop {

struct RequesterFacts {
  enum class Place { unknown, top, frame };
  std::string source;  // the document's address
  Place place = Place::unknown;
};

InputTarget popup_requester(const RequesterFacts& facts, const url::Origin& home);

}  // namespace fw::desktop
