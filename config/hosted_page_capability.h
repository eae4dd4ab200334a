#pragma once

// What the hosted application's pages may call: the two window commands its drag regions
// send, from the main window only.

#include <optional>
#include <string>
#include <string_view>

#include "framework/acl/authority.h"
#include "framework/acl/capability.h"
#include "framework/base/expected.h"
#include "framework/url/url.h"

namespace tavlin {

// The text of the remote pattern: the hosted application URL's origin, which is that URL
// without its final "/".
std::string hosted_page_remote_url(const fw::url::Url& hosted);

// Without a hosted URL (frontendDist names local files) there is no remote page to admit.
fw::acl::Capability hosted_page_capability(std::optional<std::string> remote_url_text);

// The framework's catalogue with the hosted page capability resolved in it.
fw::Expected<fw::acl::Authority> build_hosted_page_authority(
    std::optional<std::string_view> remote_url_text);

}  // namespace tavlin
