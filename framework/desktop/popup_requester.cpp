/*
 * Parses the reported address to an origin and compares it with home to build the InputTarget.
 */
#include "framework/desktop/popup_requester.h"

namespace fw::desktop {

InputTarget popup_requester(const RequesterFacts& facts, const url::Origin& home) {
  const auto address = url::parse(facts.source);
  const std::optional<url::Origin> origin =
      address ? std::optional<url::Origin>(address->origin()) : std::nullopt;
  const bool own = origin && !origin->is_opaque() && !home.is_opaque() && *origin == home;
  // An unknown place still gives top for home's origin; an unparsable address gives "null", never
  // top.
  return InputTarget{.top = own && facts.place != RequesterFacts::Place::frame,
                     .origin = origin ? origin->serialize() : std::string("null")};
}

}  // namespace fw::desktop
