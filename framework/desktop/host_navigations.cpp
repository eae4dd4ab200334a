/*
 * Recognises the application's own navigations by address: asked queues it, starting trades it for
 * the engine's id, and ended forgets the id.
 */
#include "framework/desktop/host_navigations.h"

#include <algorithm>

#include "framework/url/url.h"

namespace fw::desktop {
namespace {

// As the engine will spell it ("http://host" starts as "http://host/").
std::string normal(const std::string& address) {
  const auto parsed = url::parse(address);
  return parsed ? parsed->href() : address;
}

}  // namespace

void HostNavigations::asked(const std::string& address) {
  asked_.push_back(normal(address));
  while (asked_.size() > kRemembered)
    asked_.pop_front();
}

bool HostNavigations::starting(std::uint64_t id, const std::string& address, bool redirect) {
  // A redirect's address was never asked for, so only the id recorded at the start can claim it.
  if (redirect) return started_.contains(id);
  started_.erase(id);
  const auto it = std::find(asked_.begin(), asked_.end(), normal(address));
  if (it == asked_.end()) return false;
  // One ask answers one start.
  asked_.erase(it);
  started_.insert(id);
  return true;
}

void HostNavigations::ended(std::uint64_t id) {
  started_.erase(id);
}

}  // namespace fw::desktop
