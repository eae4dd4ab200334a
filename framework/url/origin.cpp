#include <atomic>

#include "framework/url/url.h"

namespace fw::url {
namespace {

// Opaque origins are told apart by a process-wide serial number; 0 is never handed out.
std::atomic<std::uint64_t> next_opaque_id{1};

}  // namespace

Origin Origin::opaque() {
  Origin origin;
  origin.opaque_id_ = next_opaque_id.fetch_add(1, std::memory_order_relaxed);
  return origin;
}

Origin Origin::tuple(std::string scheme, Host host, std::optional<std::uint16_t> port) {
  Origin origin;
  origin.tuple_ = Tuple{std::move(scheme), std::move(host), port};
  return origin;
}

std::string Origin::serialize() const {
  if (is_opaque()) return "null";
  std::string result = tuple_->scheme;
  result += "://";
  result += serialize_host(tuple_->host);
  if (tuple_->port) {
    result += ':';
    result += std::to_string(*tuple_->port);
  }
  return result;
}

bool operator==(const Origin& a, const Origin& b) {
  if (a.is_opaque() || b.is_opaque()) {
    return a.is_opaque() && b.is_opaque() && a.opaque_id_ == b.opaque_id_;
  }
  return a.tuple_->scheme == b.tuple_->scheme && a.tuple_->host == b.tuple_->host &&
         a.tuple_->port == b.tuple_->port;
}

Origin Url::origin() const {
  if (scheme == "blob") {
    std::optional<Url> path_url = parse(serialize_path());
    if (path_url && (path_url->scheme == "http" || path_url->scheme == "https")) {
      return path_url->origin();
    }
    return Origin::opaque();
  }
  if (scheme == "ftp" || scheme == "http" || scheme == "https" || scheme == "ws" ||
      scheme == "wss") {
    // Special URLs other than file always have a host.
    return Origin::tuple(scheme, host.value_or(EmptyHost{}), port);
  }
  // file: origins are left to the implementation; an opaque origin is the safe choice.
  return Origin::opaque();
}

}  // namespace fw::url
