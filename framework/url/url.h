#pragma once

// URLs as the WHATWG URL Standard defines them: the basic URL
// parser, the serializer, origins and the setters of the URL API.
//
// Inputs are UTF-8; an ill-formed sequence is read as U+FFFD, as a USVString would hold it.
// Parsing never throws: failure is an empty optional.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fw::url {

struct Domain {
  std::string value;  // ASCII, lower case, after domain to ASCII
  bool operator==(const Domain&) const = default;
};
struct Ipv4Address {
  std::uint32_t value = 0;
  bool operator==(const Ipv4Address&) const = default;
};
struct Ipv6Address {
  std::array<std::uint16_t, 8> pieces{};
  bool operator==(const Ipv6Address&) const = default;
};
struct OpaqueHost {
  std::string value;
  bool operator==(const OpaqueHost&) const = default;
};
struct EmptyHost {
  bool operator==(const EmptyHost&) const = default;
};

// Hosts of different kinds are never equal: a domain never equals an IP address.
using Host = std::variant<Domain, Ipv4Address, Ipv6Address, OpaqueHost, EmptyHost>;

// The host serializer.
std::string serialize_host(const Host& host);

// The host parser. is_opaque is true for URLs whose scheme is not special.
std::optional<Host> parse_host(std::string_view input, bool is_opaque);

// The URL Standard's "domain to ASCII" (UTS #46 through ICU).
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict);

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

// An origin: a tuple (scheme, host, port, domain) or an opaque origin. Each opaque origin is
// a fresh value that equals only itself, so two opaque origins made apart are never equal.
class Origin {
 public:
  static Origin opaque();
  static Origin tuple(std::string scheme, Host host, std::optional<std::uint16_t> port);

  bool is_opaque() const { return !tuple_.has_value(); }
  const std::string& scheme() const { return tuple_->scheme; }
  const Host& host() const { return tuple_->host; }
  // Null when the URL used its scheme's default port.
  std::optional<std::uint16_t> port() const { return tuple_->port; }

  // The serialization of an origin: "null" when opaque.
  std::string serialize() const;

  // "Same origin".
  friend bool operator==(const Origin& a, const Origin& b);

 private:
  struct Tuple {
    std::string scheme;
    Host host;
    std::optional<std::uint16_t> port;
  };
  std::optional<Tuple> tuple_;
  std::uint64_t opaque_id_ = 0;
};

class Url;

// The basic URL parser without a state override.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

// The states of the basic URL parser; the ones a setter starts in serve as state overrides.
enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kHostname,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// The basic URL parser given url and a state override: modifies url in place and returns false
// where the Standard returns failure (url may then be partly modified, as the Standard's setters
// allow). The setters below are built on it; URL Pattern canonicalisation uses it directly.
// Only the states the Standard and URL Pattern use as overrides are accepted (scheme start,
// host, hostname, port, path start, opaque path, query, fragment); any other returns false, as
// do host, hostname and path start on a URL with an opaque path and opaque path on one
// without. Unlike the setters it does not check that a URL can have a port: the record it
// leaves need not survive serializing and parsing again.
bool basic_url_parse(std::string_view input, Url& url, State state_override);
// The basic URL parser given url and no state override, as URL Pattern runs it on a new dummy
// URL: url is reset to a new URL record first; unlike parse(), leading and trailing C0 controls
// and spaces are not removed.
bool basic_url_parse(std::string_view input, Url& url);

class Url {
 public:
  // URL record.
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<Host> host;
  std::optional<std::uint16_t> port;
  // A list of segments, or an opaque path (a single string).
  std::variant<std::vector<std::string>, std::string> path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const { return is_special_scheme(scheme); }
  bool has_opaque_path() const { return path.index() == 1; }
  bool includes_credentials() const { return !username.empty() || !password.empty(); }
  bool cannot_have_username_password_port() const;

  // The URL serializer.
  std::string serialize(bool exclude_fragment = false) const;
  // The URL path serializer.
  std::string serialize_path() const;
  Origin origin() const;

  // Getters of the URL API.
  std::string href() const { return serialize(); }
  std::string protocol() const;
  std::string host_with_port() const;  // the "host" getter
  std::string hostname() const;
  std::string port_string() const;  // the "port" getter
  std::string pathname() const { return serialize_path(); }
  std::string search() const;
  std::string hash() const;

  // Setters of the URL API, as the Standard writes them (each may leave the URL unchanged).
  void set_protocol(std::string_view value);
  void set_username(std::string_view value);
  void set_password(std::string_view value);
  void set_host(std::string_view value);
  void set_hostname(std::string_view value);
  void set_port(std::string_view value);
  void set_pathname(std::string_view value);
  void set_search(std::string_view value);
  void set_hash(std::string_view value);

  // Sets the query to value through the query state with a state override, as the search
  // setter does after stripping one leading "?" (a leading "?" here stays part of the query).
  void set_query(std::string_view value);

  bool operator==(const Url& other) const = default;
};

}  // namespace fw::url
