#pragma once

// Placeholder until the access-control layer lands.

namespace fw::acl {

class Authority {};

}  // namespace fw::acl
