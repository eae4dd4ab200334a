// URL parsing, with and without a base, and the URL API setters on arbitrary bytes.
// Invariants: no crash or sanitizer report; a serialization parses back to the same
// serialization; computing an origin twice gives the same serialization, and a tuple origin
// equals its second computation.
//
// The first byte picks what runs: parse alone, parse against one of a few bases, or a setter (or
// the parser with a state override) on one of a few URLs with the rest of the input as the value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/url/url.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

constexpr unsigned kStateCount = static_cast<unsigned>(fw::url::State::kFragment) + 1;

constexpr std::string_view kUrls[] = {
    "https://user:pass@example.com:8080/a/b/c?q=1#f",
    "http://[::1]/",
    "file:///C:/dir/file",
    "file://host/share/",
    "sc://opaque.host/path?query#fragment",
    "sc:opaque path ?query",
    "data:text/plain,x",
    "blob:https://example.org/uuid",
    "foo:/.//p",
    "ws://127.0.0.1/",
};

// parse(serialize(url)) must serialize to the same text; the origin must be stable.
void check_url(const fw::url::Url& url) {
  const std::string href = url.href();
  const std::optional<fw::url::Url> again = fw::url::parse(href);
  check(again.has_value());
  check(again->href() == href);

  const fw::url::Origin first = url.origin();
  const fw::url::Origin second = url.origin();
  check(first.serialize() == second.serialize());
  check(first.is_opaque() == second.is_opaque());
  if (!first.is_opaque()) check(first == second);
  check(!(first.is_opaque() && first == second));  // opaque origins made apart differ
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned mode = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::size_t pick = (mode >> 4) % std::size(kUrls);
  switch (mode & 0x0F) {
    case 0:
    case 1:
    case 2: {
      if (std::optional<fw::url::Url> url = fw::url::parse(input)) check_url(*url);
      break;
    }
    case 3:
    case 4: {
      const std::optional<fw::url::Url> base = fw::url::parse(kUrls[pick]);
      check(base.has_value());
      if (std::optional<fw::url::Url> url = fw::url::parse(input, &*base)) check_url(*url);
      break;
    }
    default: {
      std::optional<fw::url::Url> url = fw::url::parse(kUrls[pick]);
      check(url.has_value());
      switch (mode & 0x0F) {
        case 5:
          url->set_protocol(input);
          break;
        case 6:
          url->set_username(input);
          url->set_password(input);
          break;
        case 7:
          url->set_host(input);
          break;
        case 8:
          url->set_hostname(input);
          break;
        case 9:
          url->set_port(input);
          break;
        case 10:
          url->set_pathname(input);
          break;
        case 11:
          url->set_search(input);
          break;
        case 12:
          url->set_hash(input);
          break;
        case 13:
          url->set_query(input);
          break;
        case 14:
          fw::url::domain_to_ascii(input, (mode & 0x10) != 0);
          break;
        default: {
          // The state-override entry point, in every state (those it refuses included); the
          // first byte of the value picks the state, 0xFF none.
          if (input.empty()) break;
          const auto pick_state = static_cast<unsigned char>(input[0]);
          const std::string_view value = input.substr(1);
          if (pick_state == 0xFF) {
            fw::url::basic_url_parse(value, *url);
          } else {
            fw::url::basic_url_parse(value, *url,
                                     static_cast<fw::url::State>(pick_state % kStateCount));
          }
          // A raw state override may leave a record that does not round-trip (a port on a
          // URL without a host), so only serializing is checked.
          (void)url->href();
          (void)url->origin().serialize();
          return 0;
        }
      }
      check_url(*url);
      break;
    }
  }
  return 0;
}
