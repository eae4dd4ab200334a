#pragma once

// Resolution: capabilities, written in the catalogue's vocabulary, become the command tables
// the call check reads.

#include <string_view>
#include <vector>

#include "framework/acl/authority.h"
#include "framework/acl/capability.h"
#include "framework/acl/catalogue.h"
#include "framework/acl/resolved.h"
#include "framework/base/expected.h"
#include "framework/url/url_pattern.h"

namespace fw::acl {

// Compiles the URL pattern of a capability's remote URL: the text is a URL Pattern constructor
// string (no base URL); a missing or empty search or hash, and a missing, empty or "/"
// pathname, become "*", so that the pattern admits every page of the origin it names.
Expected<url::UrlPattern> compile_remote_pattern(std::string_view text);

// Fails on a reference to a module, permission or set the catalogue lacks, and on a window or
// web-view glob or remote URL pattern that does not compile.
Expected<Resolved> resolve_grant(const Catalogue& catalogue,
                                 const std::vector<Capability>& capabilities);

// The authority made of the catalogue and what the capabilities resolve to in it.
Expected<Authority> resolve(Catalogue catalogue, const std::vector<Capability>& capabilities);

}  // namespace fw::acl
