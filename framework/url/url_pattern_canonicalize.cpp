// Canonicalization of URL pattern components and URLPatternInit processing (URL Pattern
// Standard, "Canonicalization"), on top of the WHATWG URL parser.

#include <cstdint>
#include <utility>

#include "framework/text/ascii.h"
#include "framework/text/hex.h"
#include "framework/url/url.h"
#include "framework/url/url_pattern_internal.h"
#include "framework/url/url_pattern_unicode.h"

namespace fw::url::detail {
namespace {

// Brings URL component values into canonical form with the URL parser and its setters, and builds
// a full set of components from a URLPatternInit. Each canonicalize function takes one component's
// text and returns canonical text or an error. process_url_pattern_init starts from the caller's
// initial values, inherits from the base URL, then overwrites with the init's own members through
// the process functions. Those leave pattern text uncanonicalized, apart from a stripped
// delimiter, and send URL values on to the canonicalize functions. The protocol is settled before
// port and pathname, because both depend on it.
Error type_error(std::string_view what, std::string_view value) {
  return make_error("invalid " + std::string(what) + " \"" + std::string(value) + "\"");
}

// The basic URL parser first removes ASCII tabs and newlines and reads the input as scalar
// values.
std::string without_tabs_and_newlines(std::string_view value) {
  // Erasing single bytes after the conversion cannot damage other characters, because the bytes of
  // a multi-byte UTF-8 sequence are all 0x80 or above.
  std::string result = to_utf8(to_code_points(value));
  std::erase_if(result, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
  return result;
}

// A URL record with a special scheme and a host, for the setters that need one.
Url dummy_url() {
  // Parsed once, on the first call. Callers get a copy, so a setter run on it does not affect
  // later callers.
  static const Url dummy = *parse("https://dummy.invalid/");
  return dummy;
}

void percent_encode_byte(std::string& out, unsigned char byte) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '%';
  // The byte 0xC3 gives "%C3": the high four bits select "C", the low four "3". The parameter is
  // unsigned so that the shifted value stays within 0 to 15 and inside the table.
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

}  // namespace

Expected<std::string> canonicalize_protocol(std::string_view value) {
  // An empty protocol is accepted here, since the parser would reject "://dummy.test" for having
  // no scheme.
  if (value.empty()) return std::string();
  std::string input(value);
  input += "://dummy.test";
  std::optional<Url> parse_result = parse(input);
  if (!parse_result) return type_error("protocol", value);
  return std::move(parse_result->scheme);
}

Expected<std::string> canonicalize_username(std::string_view value) {
  if (value.empty()) return std::string();
  Url dummy = dummy_url();
  // The setter does the percent-encoding. It ignores a URL without a host, which is why the dummy
  // is used rather than an empty Url.
  dummy.set_username(value);
  return std::move(dummy.username);
}

Expected<std::string> canonicalize_password(std::string_view value) {
  if (value.empty()) return std::string();
  Url dummy = dummy_url();
  dummy.set_password(value);
  return std::move(dummy.password);
}

// The hostname state of the basic URL parser with a state override, on a URL with a special
// scheme: the host ends at the first "/", "?", "#" or "\", and a ":" outside brackets fails.
Expected<std::string> canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  const std::string input = without_tabs_and_newlines(value);
  std::string buffer;
  // Tracks brackets so that the colons of an IPv6 address such as "[::1]" are not taken for a port
  // separator.
  bool inside_brackets = false;
  for (char c : input) {
    // The order of the checks matters: "a.test:80" fails at the colon, while "a.test/x:y" stops at
    // the slash before its colon is seen and yields "a.test".
    if (c == ':' && !inside_brackets) return type_error("hostname", value);
    if (c == '/' || c == '?' || c == '#' || c == '\\') break;
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
    buffer += c;
  }
  // Reached for input such as "/x", where the host ends before its first character. Only a value
  // that was empty from the start counts as a valid empty hostname.
  if (buffer.empty()) return type_error("hostname", value);
  std::optional<Host> host = parse_host(buffer, /*is_opaque=*/false);
  if (!host) return type_error("hostname", value);
  return serialize_host(*host);
}

// Checks characters, not the structure of an address, so a fragment such as "[2001:DB8:" passes
// and becomes "[2001:db8:". This lets the fixed pieces of a pattern be canonicalized separately.
Expected<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  for (char32_t code_point : to_code_points(value)) {
    if (!text::is_ascii_hex_digit(code_point) && code_point != '[' && code_point != ']' &&
        code_point != ':') {
      return type_error("IPv6 hostname", value);
    }
    // The cast loses nothing, because only ASCII hex digits, brackets and colons get this far.
    result += static_cast<char>(text::ascii_lower(code_point));
  }
  return result;
}

// The port state of the basic URL parser with a state override: leading digits, and failure
// when there are none or they are out of range.
Expected<std::string> canonicalize_port(std::string_view port_value,
                                        std::optional<std::string_view> protocol_value) {
  if (port_value.empty()) return std::string();
  const std::string input = without_tabs_and_newlines(port_value);
  std::uint32_t port = 0;
  std::size_t digits = 0;
  for (char c : input) {
    if (c < '0' || c > '9') break;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    // Testing after every digit keeps the value at 65535 or less before the next multiplication,
    // so even a very long run of digits cannot overflow the 32-bit integer.
    if (port > 65535) return type_error("port", port_value);
    ++digits;
  }
  if (digits == 0) return type_error("port", port_value);
  // A scheme's default port is written as an empty string: "443" with "https" gives "", while
  // "8443" stays.
  if (protocol_value && default_port(*protocol_value) == port) return std::string();
  // Printing the number again drops leading zeros and whatever followed the digits, so "0080" and
  // "80abc" both give "80".
  return std::to_string(port);
}

// Gives the port the same one-argument form as the other canonicalize functions. No protocol is
// known here, so a default port such as "443" is kept.
Expected<std::string> canonicalize_port_pattern(std::string_view value) {
  return canonicalize_port(value, std::nullopt);
}

Expected<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  const bool leading_slash = value.front() == '/';
  // The parser would add a slash to a value without one, and would resolve a leading ".." as a dot
  // segment. With the prefix, "foo" goes in as "/-foo" and loses its first two characters
  // afterwards, giving "foo" again.
  std::string modified_value = leading_slash ? "" : "/-";
  modified_value += value;
  Url dummy = dummy_url();
  dummy.set_pathname(modified_value);
  std::string result = dummy.serialize_path();
  if (!leading_slash) result.erase(0, 2);
  return result;
}

// The opaque path state of the basic URL parser with a state override.
Expected<std::string> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  const std::u32string input = to_code_points(without_tabs_and_newlines(value));
  std::string result;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char32_t c = input[i];
    if (c == '?' || c == '#') break;
    if (c == ' ') {
      // A space is encoded only directly before "?" or "#": "a ?x" gives "a%20", and the loop then
      // ends at the "?". Other spaces are copied unchanged.
      const bool before_query_or_fragment =
          i + 1 < input.size() && (input[i + 1] == '?' || input[i + 1] == '#');
      result += before_query_or_fragment ? "%20" : " ";
    } else if (c < 0x20 || c > 0x7E) {
      std::string bytes;
      append_utf8(bytes, c);
      for (char byte : bytes)
        percent_encode_byte(result, static_cast<unsigned char>(byte));
    } else {
      result += static_cast<char>(c);
    }
  }
  return result;
}

Expected<std::string> canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  // Setting a query or fragment needs no scheme or host, so an empty Url is enough.
  Url dummy;
  dummy.set_query(value);
  return dummy.query.value_or(std::string());
}

Expected<std::string> canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  Url dummy;
  // The setter drops one leading "#"; the fragment state with a state override would not.
  std::string input = "#";
  // For the value "#a" the setter receives "##a" and drops the first "#", so the value's own one
  // is kept.
  input += value;
  dummy.set_hash(input);
  return dummy.fragment.value_or(std::string());
}

// --- Processing a URLPatternInit ---------------------------------------------------------------

namespace {

// Text from a base URL is literal. In a pattern it has to be escaped, or a "*" in the base path
// would act as a wildcard.
std::string process_a_base_url_string(std::string_view input, InitType type) {
  if (type != InitType::kPattern) return std::string(input);
  return escape_pattern_string(input);
}

// In a pattern, an escaped slash or a group that opens with a slash also makes the path absolute.
// For URL values only a plain leading "/" does.
bool is_an_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::kUrl) return false;
  if (input.size() < 2) return false;
  if (input[0] == '\\' && input[1] == '/') return true;
  if (input[0] == '{' && input[1] == '/') return true;
  return false;
}

Expected<std::string> process_protocol_for_init(std::string_view value, InitType type) {
  std::string_view stripped_value = value;
  // Makes "https:" and "https" equivalent. Only one colon is removed.
  if (!stripped_value.empty() && stripped_value.back() == ':') stripped_value.remove_suffix(1);
  if (type == InitType::kPattern) return std::string(stripped_value);
  return canonicalize_protocol(stripped_value);
}

Expected<std::string> process_username_for_init(std::string_view value, InitType type) {
  if (type == InitType::kPattern) return std::string(value);
  return canonicalize_username(value);
}

Expected<std::string> process_password_for_init(std::string_view value, InitType type) {
  if (type == InitType::kPattern) return std::string(value);
  return canonicalize_password(value);
}

Expected<std::string> process_hostname_for_init(std::string_view value, InitType type) {
  if (type == InitType::kPattern) return std::string(value);
  return canonicalize_hostname(value);
}

Expected<std::string> process_port_for_init(std::string_view port_value,
                                            std::string_view protocol_value, InitType type) {
  if (type == InitType::kPattern) return std::string(port_value);
  // Passing the protocol lets the scheme's default port collapse to an empty string.
  return canonicalize_port(port_value, protocol_value);
}

Expected<std::string> process_pathname_for_init(std::string_view pathname_value,
                                                std::string_view protocol_value, InitType type) {
  if (type == InitType::kPattern) return std::string(pathname_value);
  // An unknown protocol is treated like a special scheme and gets a hierarchical path. Only a
  // known non-special one, such as "data", takes the opaque route.
  if (is_special_scheme(protocol_value) || protocol_value.empty()) {
    return canonicalize_pathname(pathname_value);
  }
  return canonicalize_opaque_pathname(pathname_value);
}

Expected<std::string> process_search_for_init(std::string_view value, InitType type) {
  std::string_view stripped_value = value;
  if (!stripped_value.empty() && stripped_value.front() == '?') stripped_value.remove_prefix(1);
  if (type == InitType::kPattern) return std::string(stripped_value);
  return canonicalize_search(stripped_value);
}

Expected<std::string> process_hash_for_init(std::string_view value, InitType type) {
  std::string_view stripped_value = value;
  if (!stripped_value.empty() && stripped_value.front() == '#') stripped_value.remove_prefix(1);
  if (type == InitType::kPattern) return std::string(stripped_value);
  return canonicalize_hash(stripped_value);
}

// Sets `slot` from `processed`, or reports its error.
bool assign(std::optional<std::string>& slot, Expected<std::string> processed,
            std::optional<Error>& error) {
  if (!processed) {
    // The slot keeps its old value on failure. The error travels through the reference so that
    // callers can use the bool in a condition.
    error = processed.error();
    return false;
  }
  slot = std::move(*processed);
  return true;
}

}  // namespace

Expected<UrlPatternInit> process_url_pattern_init(const UrlPatternInit& init, InitType type,
                                                  const UrlPatternInit& initial) {
  // Members set by neither the init nor its base URL keep the value from initial. The result's own
  // base_url stays unset, since it has been consumed here.
  UrlPatternInit result;
  result.protocol = initial.protocol;
  result.username = initial.username;
  result.password = initial.password;
  result.hostname = initial.hostname;
  result.port = initial.port;
  result.pathname = initial.pathname;
  result.search = initial.search;
  result.hash = initial.hash;
  std::optional<Url> base_url;
  if (init.base_url) {
    base_url = parse(*init.base_url);
    if (!base_url) return type_error("base URL", *init.base_url);
    if (!init.protocol) result.protocol = process_a_base_url_string(base_url->scheme, type);
    // Credentials are inherited for URL values only, so a base URL does not make a pattern demand
    // a particular username or password.
    if (type != InitType::kPattern && !init.protocol && !init.hostname && !init.port &&
        !init.username) {
      result.username = process_a_base_url_string(base_url->username, type);
    }
    if (type != InitType::kPattern && !init.protocol && !init.hostname && !init.port &&
        !init.username && !init.password) {
      result.password = process_a_base_url_string(base_url->password, type);
    }
    if (!init.protocol && !init.hostname) {
      const std::string base_host = base_url->host ? serialize_host(*base_url->host) : "";
      result.hostname = process_a_base_url_string(base_host, type);
    }
    if (!init.protocol && !init.hostname && !init.port) {
      // An absent port becomes an empty string, not an unset member. Digits have no meaning in
      // pattern syntax, so no escaping is needed.
      result.port = base_url->port ? std::to_string(*base_url->port) : "";
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname) {
      result.pathname = process_a_base_url_string(base_url->serialize_path(), type);
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search) {
      result.search = process_a_base_url_string(base_url->query.value_or(""), type);
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search &&
        !init.hash) {
      result.hash = process_a_base_url_string(base_url->fragment.value_or(""), type);
    }
  }
  // From here the init's own members replace inherited ones, and the first failure ends
  // processing.
  std::optional<Error> error;
  if (init.protocol &&
      !assign(result.protocol, process_protocol_for_init(*init.protocol, type), error)) {
    return *error;
  }
  if (init.username &&
      !assign(result.username, process_username_for_init(*init.username, type), error)) {
    return *error;
  }
  if (init.password &&
      !assign(result.password, process_password_for_init(*init.password, type), error)) {
    return *error;
  }
  if (init.hostname &&
      !assign(result.hostname, process_hostname_for_init(*init.hostname, type), error)) {
    return *error;
  }
  // At this point result.protocol holds the init's processed protocol, or else the inherited or
  // initial one, so the default port is judged against the effective scheme.
  if (init.port &&
      !assign(result.port, process_port_for_init(*init.port, result.protocol.value_or(""), type),
              error)) {
    return *error;
  }
  if (init.pathname) {
    result.pathname = *init.pathname;
    // A relative pathname is resolved against the directory of the base path. An opaque path has
    // no directories, so it is left out.
    if (base_url && !base_url->has_opaque_path() &&
        !is_an_absolute_pathname(*result.pathname, type)) {
      const std::string base_url_path = process_a_base_url_string(base_url->serialize_path(), type);
      const std::size_t slash_index = base_url_path.rfind('/');
      if (slash_index != std::string::npos) {
        // Keeps everything up to and including the last slash: base path "/x/a" and pathname "b"
        // give "/x/b". In a pattern the base part is already escaped, so only the init's part
        // contributes syntax.
        std::string new_pathname = base_url_path.substr(0, slash_index + 1);
        new_pathname += *result.pathname;
        result.pathname = std::move(new_pathname);
      }
    }
    // Runs for joined and unjoined paths alike. The processed text is a separate string, complete
    // before the slot it was read from is overwritten.
    if (!assign(result.pathname,
                process_pathname_for_init(*result.pathname, result.protocol.value_or(""), type),
                error)) {
      return *error;
    }
  }
  if (init.search && !assign(result.search, process_search_for_init(*init.search, type), error)) {
    return *error;
  }
  if (init.hash && !assign(result.hash, process_hash_for_init(*init.hash, type), error)) {
    return *error;
  }
  return result;
}

}  // namespace fw::url::detail
