// Request lines as a browser, or anything else on the loopback port, might send them.
// Invariants: no crash; a target is a whitespace-free piece of the line; a hand-off URL keeps
// the hosted origin and fragment, has path "/", and its serialization reparses to itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/callback_listener.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

const fw::url::Url& hosted() {
  // A query and a fragment, so that replacing the one and keeping the other are both seen.
  static const fw::url::Url url = *fw::url::parse("https://app.tavlin.test:8443/?old=1#top");
  return url;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto target = tavlin::request_target(line);
  if (!target) return 0;
  check(!target->empty());
  check(line.find(*target) != std::string_view::npos);
  check(target->find_first_of(" \t\n\v\f\r") == std::string::npos);

  const auto url = tavlin::hand_off_url(*target, hosted());
  if (!url) return 0;
  check(target->find('?') != std::string::npos);
  check(url->origin() == hosted().origin());
  check(url->pathname() == "/");
  check(url->fragment == hosted().fragment);
  check(url->query.has_value());
  check(url->query->find('#') == std::string::npos);

  const std::string href = url->href();
  const auto reparsed = fw::url::parse(href);
  check(reparsed.has_value());
  check(*reparsed == *url);
  check(reparsed->href() == href);
  return 0;
}
