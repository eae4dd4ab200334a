#pragma once

// What the hosted application's pages may call: the two window commands its drag regions
// send, from the main window only.

#include <string>
#include <string_view>

#include "framework/acl/authority.h"
#include "framework/acl/capability.h"
#include "framework/expected.h"

namespace tavlin {

// The hosted application URL without its final "/": the origin the remote pattern names.
std::string hosted_page_remote_url();

fw::acl::Capability hosted_page_capability(std::string remote_url_text);

// The framework's catalogue with the hosted page capability resolved in it.
fw::Expected<fw::acl::Authority> build_hosted_page_authority(std::string_view remote_url_text);

}  // namespace tavlin
