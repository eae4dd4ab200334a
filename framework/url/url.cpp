/*
 * Parses URL strings into Url records, writes the records back to text and implements the setters.
 * Parsing is one state machine, basic_url_parser, which writes into the target Url as it goes, so
 * a failed run can leave some fields already changed; parse discards its local Url in that case.
 * The username and password setters encode their value directly, while the other setters enter the
 * machine at a chosen state. Those for path, query and fragment first empty the field, because the
 * machine appends to it.
 */
#include "framework/url/url.h"
#include "framework/text/ascii.h"

#include <cstddef>
#include <utility>

#include "framework/url/percent_encoding.h"

namespace fw::url {
namespace {

constexpr int kEof = -1;

using text::is_ascii_alpha;
using text::is_ascii_alphanumeric;
using text::is_ascii_digit;

// The parser reads code units as int, with kEof past the end.
char ascii_lower(int c) {
  return text::ascii_lower_byte(static_cast<char>(c));
}

// UTF-8 percent-encode of one byte of the input.
void append_percent_encoded(int c, const PercentEncodeSet& set, std::string& output) {
  static constexpr char kUpperHex[] = "0123456789ABCDEF";
  // c must be a real byte: kEof would be cast to 0xFF and written as %FF, so callers test for the
  // end first.
  const auto byte = static_cast<unsigned char>(c);
  if (!set.contains(byte)) {
    output += static_cast<char>(byte);
    return;
  }
  output += '%';
  output += kUpperHex[byte >> 4];
  output += kUpperHex[byte & 0xF];
}

bool is_c0_control_or_space(unsigned char c) {
  return c <= 0x20;
}
bool is_ascii_tab_or_newline(char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

// Accepts both spellings, "C:" and "C|"; the path state rewrites the second to the first, and the
// normalized check below accepts only the colon.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// The letter pair counts only when the input ends there or a delimiter follows: "C|/x" matches,
// "C|x" is an ordinary segment.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// The path buffer keeps escapes as they were written, so an encoded dot has to be recognised here
// as text, in either letter case.
bool is_single_dot_path_segment(std::string_view s) {
  return s == "." || text::equals_ignoring_ascii_case(s, "%2e");
}

bool is_double_dot_path_segment(std::string_view s) {
  return s == ".." || text::equals_ignoring_ascii_case(s, ".%2e") ||
         text::equals_ignoring_ascii_case(s, "%2e.") ||
         text::equals_ignoring_ascii_case(s, "%2e%2e");
}

// Requires the segment-list form of the path. On an opaque path std::get throws
// std::bad_variant_access, which is why set_pathname and basic_url_parse turn such URLs away
// before the path states run.
std::vector<std::string>& path_segments(Url& url) {
  return std::get<std::vector<std::string>>(url.path);
}

// Drops the last segment, as ".." does. For file URLs a lone drive letter stays: ["C:", "a"]
// becomes ["C:"], and a further call leaves it alone. An empty path is left empty.
void shorten_path(Url& url) {
  std::vector<std::string>& path = path_segments(url);
  if (url.scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
    return;
  }
  if (!path.empty()) path.pop_back();
}

bool is_empty_host(const std::optional<Host>& host) {
  return host.has_value() && std::holds_alternative<EmptyHost>(*host);
}

// The input as the parser reads it: well-formed UTF-8; without a URL to modify, stripped of
// leading and trailing C0 controls and spaces; always without ASCII tabs and newlines.
std::string_view prepare_input(std::string_view input, bool strip_c0_control_or_space,
                               std::string& storage) {
  // The returned view points either into the caller's input or into storage, so both must outlive
  // it.
  if (!is_well_formed_utf8(input)) {
    storage = to_well_formed_utf8(input);
    input = storage;
  }
  if (strip_c0_control_or_space) {
    while (!input.empty() && is_c0_control_or_space(static_cast<unsigned char>(input.front()))) {
      input.remove_prefix(1);
    }
    while (!input.empty() && is_c0_control_or_space(static_cast<unsigned char>(input.back()))) {
      input.remove_suffix(1);
    }
  }
  bool has_tab_or_newline = false;
  for (char c : input)
    has_tab_or_newline = has_tab_or_newline || is_ascii_tab_or_newline(c);
  if (!has_tab_or_newline) return input;
  // Built in a separate string because input may already be a view of storage; writing into
  // storage directly would overwrite the bytes being read.
  std::string without;
  without.reserve(input.size());
  for (char c : input) {
    if (!is_ascii_tab_or_newline(c)) without += c;
  }
  storage = std::move(without);
  return storage;
}

// The URL Standard's basic URL parser, UTF-8 only.
// It walks the input byte by byte: every code point it compares with is ASCII, and encoding the
// bytes of a non-ASCII code point one by one is the same as encoding the code point, so bytes
// stand for code points throughout. url_given is false when url is a fresh URL the parser
// made itself. Returns false for failure.
bool basic_url_parser(std::string_view raw_input, const Url* base, Url& url, bool url_given,
                      std::optional<State> state_override) {
  // Declared here so that it lives as long as the view taken from it on the next line.
  std::string storage;
  const std::string_view input = prepare_input(raw_input, !url_given, storage);
  const auto size = static_cast<std::ptrdiff_t>(input.size());

  State state = state_override.value_or(State::kSchemeStart);
  bool special = url.is_special();  // kept in step with url.scheme
  // Collects the current token. A state that finishes a token clears it before the next one
  // starts, apart from the drive letter case in the file host state.
  std::string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  // Signed, because states step back with --pointer and may reach -1 at the first byte; the
  // increment at the end of the loop brings it back to 0.
  std::ptrdiff_t pointer = 0;

  auto remaining_starts_with = [&](char expected) {
    return pointer + 1 < size && input[pointer + 1] == expected;
  };
  auto rest_from_pointer = [&] { return input.substr(static_cast<std::size_t>(pointer)); };

  // Each pass handles one byte, or kEof, and then advances. A state that wants the next state to
  // see the same byte decrements pointer first. This also works at the end of the input, where the
  // decrement keeps the loop alive for one more pass with kEof.
  while (true) {
    const int c = pointer < size ? static_cast<unsigned char>(input[pointer]) : kEof;
    switch (state) {
      case State::kSchemeStart:
        if (is_ascii_alpha(c)) {
          buffer += ascii_lower(c);
          state = State::kScheme;
        } else if (!state_override) {
          // No scheme can start here, so the same byte is read again as the start of a relative
          // reference.
          state = State::kNoScheme;
          --pointer;
        } else {
          return false;
        }
        break;

      case State::kScheme:
        if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
          buffer += ascii_lower(c);
        } else if (c == ':') {
          if (state_override) {
            // A scheme setter may not cross between special and non-special schemes. Such a change
            // is ignored and still reported as true, so true does not prove that the scheme
            // changed.
            if (url.is_special() != is_special_scheme(buffer)) return true;
            // A file URL carries no credentials or port, so a URL that has either keeps its old
            // scheme.
            if ((url.includes_credentials() || url.port.has_value()) && buffer == "file") {
              return true;
            }
            if (url.scheme == "file" && is_empty_host(url.host)) return true;
          }
          url.scheme = buffer;
          special = is_special_scheme(url.scheme);
          if (state_override) {
            // The kept port may be the default of the new scheme: http with port 443 switched to
            // https ends with no port.
            if (url.port && url.port == default_port(url.scheme)) url.port.reset();
            return true;
          }
          buffer.clear();
          if (url.scheme == "file") {
            state = State::kFile;
          } else if (special && base != nullptr && base->scheme == url.scheme) {
            // The base has the same special scheme, so "https:foo" may still be relative to it;
            // the next state decides by looking for two slashes.
            state = State::kSpecialRelativeOrAuthority;
          } else if (special) {
            state = State::kSpecialAuthoritySlashes;
          } else if (remaining_starts_with('/')) {
            state = State::kPathOrAuthority;
            // Skips the first slash, so the next state looks at the byte after it: a second slash
            // means an authority, anything else begins the path.
            ++pointer;
          } else {
            // With no slash after the colon, as in "mailto:a", the path changes to its string
            // form, which the opaque path state relies on.
            url.path = std::string();
            state = State::kOpaquePath;
          }
        } else if (!state_override) {
          // What looked like a scheme had no colon, as in "foo/bar", so the collected letters are
          // dropped and the whole input is read again without a scheme.
          buffer.clear();
          state = State::kNoScheme;
          pointer = -1;  // start over from the first code point
        } else {
          return false;
        }
        break;

      case State::kNoScheme:
        // Without a base there is nothing to resolve against, and a base with an opaque path
        // accepts only a fragment.
        if (base == nullptr || (base->has_opaque_path() && c != '#')) {
          return false;
        } else if (base->has_opaque_path() && c == '#') {
          url.scheme = base->scheme;
          special = is_special_scheme(url.scheme);
          url.path = base->path;
          url.query = base->query;
          url.fragment = std::string();
          state = State::kFragment;
        } else if (base->scheme != "file") {
          state = State::kRelative;
          --pointer;
        } else {
          state = State::kFile;
          --pointer;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && remaining_starts_with('/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++pointer;
        } else {
          // Anything but two slashes is relative to the base, so "https:/x" keeps the base's host
          // and replaces its path.
          state = State::kRelative;
          --pointer;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --pointer;
        }
        break;

      case State::kRelative:
        url.scheme = base->scheme;
        special = is_special_scheme(url.scheme);
        if (c == '/' || (special && c == '\\')) {  // a backslash: validation error
          state = State::kRelativeSlash;
        } else {
          // Starts from a copy of the base and then replaces what the reference supplies. An empty
          // reference therefore keeps all of it except the fragment, which is not copied.
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query = std::string();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = std::string();
            state = State::kFragment;
          } else if (c != kEof) {
            url.query.reset();
            // The base's last segment gives way to the reference: "c" against the path /a/b leaves
            // ["a"], then adds "c", giving /a/c.
            shorten_path(url);
            state = State::kPath;
            --pointer;
          }
        }
        break;

      case State::kRelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          // One slash replaces the whole path but keeps the authority, so the base's path and
          // query are not copied.
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          state = State::kPath;
          --pointer;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        if (c == '/' && remaining_starts_with('/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++pointer;
        } else {
          // Missing slashes are tolerated: "https:example.com" without a base of the same scheme
          // still reads example.com as the host.
          state = State::kSpecialAuthorityIgnoreSlashes;
          --pointer;
        }
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --pointer;
        }
        break;

      case State::kAuthority:
        if (c == '@') {
          // An earlier '@' turned out to belong to the credentials, so it is put back in escaped
          // form: "a@b@h" gives the username "a%40b". The escape survives the encoding below
          // because the userinfo set does not hold '%'.
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char code_point : buffer) {
            // Only the first colon separates username from password, even across several '@'
            // signs; later ones are encoded as %3A.
            if (code_point == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            utf8_percent_encode(std::string_view(&code_point, 1), kUserinfoPercentEncodeSet,
                                password_token_seen ? url.password : url.username);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return false;
          pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::kHost:
      case State::kHostname:
        // File URLs have their own host rules, so a host setter on one moves to the file host
        // state and reads the same byte there.
        if (state_override && url.scheme == "file") {
          --pointer;
          state = State::kFileHost;
        } else if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return false;
          // The hostname setter takes no port. It fails here before url.host is written, so the
          // old host stays.
          if (state_override == State::kHostname) return false;
          std::optional<Host> host = parse_host(buffer, !special);
          if (!host) return false;
          // The host is stored before the port is read; if the port then fails, a host setter has
          // still changed the host.
          url.host = std::move(host);
          buffer.clear();
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --pointer;
          // A special URL needs a host; a setter may not empty the host of a URL with
          // credentials or a port.
          if (buffer.empty() &&
              (special || (state_override && (url.includes_credentials() || url.port)))) {
            return false;
          }
          std::optional<Host> host = parse_host(buffer, !special);
          if (!host) return false;
          url.host = std::move(host);
          buffer.clear();
          state = State::kPathStart;
          if (state_override) return true;
        } else {
          // The brackets stay in the buffer, so parse_host receives them with the address.
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;

      case State::kPort:
        if (is_ascii_digit(c)) {
          buffer += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\') ||
                   state_override) {
          // With a setter, any non-digit ends the port, so "8080abc" sets 8080, while "abc" leaves
          // the buffer empty and fails with the old port kept.
          if (!buffer.empty()) {
            // Leading zeros are allowed, so compare digit by digit without overflow.
            std::uint32_t port = 0;
            for (char digit : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(digit - '0');
              // Checked after each digit, so the product never exceeds 65535 * 10 + 9 and fits
              // easily in 32 bits; "00080" gives 80.
              if (port > 65535) return false;
            }
            if (default_port(url.scheme) == port) {
              url.port.reset();
            } else {
              url.port = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
            if (state_override) return true;
          }
          if (state_override) return false;
          state = State::kPathStart;
          --pointer;
        } else {
          return false;
        }
        break;

      case State::kFile:
        url.scheme = "file";
        special = is_special_scheme(url.scheme);
        // Set at once so that a file URL always has a host, if an empty one; later states replace
        // it when the input or the base supplies another.
        url.host = EmptyHost{};
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base != nullptr && base->scheme == "file") {
          url.host = base->host;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query = std::string();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = std::string();
            state = State::kFragment;
          } else if (c != kEof) {
            url.query.reset();
            if (!starts_with_windows_drive_letter(rest_from_pointer())) {
              shorten_path(url);
            } else {
              path_segments(url).clear();
            }
            state = State::kPath;
            --pointer;
          }
        } else {
          state = State::kPath;
          --pointer;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base != nullptr && base->scheme == "file") {
            url.host = base->host;
            if (!starts_with_windows_drive_letter(rest_from_pointer()) &&
                !base->has_opaque_path()) {
              const auto& base_path = std::get<std::vector<std::string>>(base->path);
              if (!base_path.empty() && is_normalized_windows_drive_letter(base_path[0])) {
                path_segments(url).push_back(base_path[0]);
              }
            }
          }
          state = State::kPath;
          --pointer;
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer;
          if (!state_override && is_windows_drive_letter(buffer)) {
            // The Windows drive letter quirk: buffer is not reset, the path state uses it.
            state = State::kPath;
          } else if (buffer.empty()) {
            url.host = EmptyHost{};
            if (state_override) return true;
            state = State::kPathStart;
          } else {
            std::optional<Host> host = parse_host(buffer, !special);
            if (!host) return false;
            if (const auto* domain = std::get_if<Domain>(&*host);
                domain != nullptr && domain->value == "localhost") {
              host = EmptyHost{};
            }
            url.host = std::move(host);
            if (state_override) return true;
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::kPathStart:
        if (special) {
          state = State::kPath;
          if (c != '/' && c != '\\') --pointer;
        } else if (!state_override && c == '?') {
          url.query = std::string();
          state = State::kQuery;
        } else if (!state_override && c == '#') {
          url.fragment = std::string();
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --pointer;
        } else if (state_override && !url.host.has_value()) {
          // A path setter given an empty value on a URL without a host leaves one empty segment,
          // so the path serializes as "/" and not as nothing.
          path_segments(url).emplace_back();
        }
        break;

      case State::kPath: {
        const bool slash = c == '/' || (special && c == '\\');
        // With a setter, '?' and '#' do not end the path but are encoded into it as %3F and %23.
        if (c == kEof || slash || (!state_override && (c == '?' || c == '#'))) {
          std::vector<std::string>& path = path_segments(url);
          if (is_double_dot_path_segment(buffer)) {
            shorten_path(url);
            // A dot segment at the end stands for a directory, so an empty segment keeps the
            // trailing slash: "/a/b/.." gives ["a", ""], which is "/a/".
            if (!slash) path.emplace_back();
          } else if (is_single_dot_path_segment(buffer) && !slash) {
            path.emplace_back();
          } else if (!is_single_dot_path_segment(buffer)) {
            // Only the first segment can be a drive letter, and it is stored with a colon so that
            // shorten_path recognises it later.
            if (url.scheme == "file" && path.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            path.push_back(std::move(buffer));
          }
          // Clearing is needed even after the move above, which leaves the string in an
          // unspecified state.
          buffer.clear();
          if (c == '?') {
            url.query = std::string();
            state = State::kQuery;
          }
          if (c == '#') {
            url.fragment = std::string();
            state = State::kFragment;
          }
        } else {
          append_percent_encoded(c, kPathPercentEncodeSet, buffer);
        }
        break;
      }

      case State::kOpaquePath: {
        auto& path = std::get<std::string>(url.path);
        if (c == '?') {
          url.query = std::string();
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment = std::string();
          state = State::kFragment;
        } else if (c == ' ') {
          // A plain space here would become the last character once query and fragment are
          // removed, and parsing the result again would strip it.
          if (remaining_starts_with('?') || remaining_starts_with('#')) {
            path += "%20";
          } else {
            path += ' ';
          }
        } else if (c != kEof) {
          append_percent_encoded(c, kC0ControlPercentEncodeSet, path);
        }
        break;
      }

      case State::kQuery:
        // The query is collected whole and encoded at its end. With a setter '#' is data, and the
        // query set turns it into %23.
        if ((!state_override && c == '#') || c == kEof) {
          const PercentEncodeSet& set =
              special ? kSpecialQueryPercentEncodeSet : kQueryPercentEncodeSet;
          // Creates the query only if it is absent; existing text is kept and appended to.
          if (!url.query) url.query = std::string();
          utf8_percent_encode(buffer, set, *url.query);
          buffer.clear();
          if (c == '#') {
            url.fragment = std::string();
            state = State::kFragment;
          }
        } else if (c != kEof) {
          buffer += static_cast<char>(c);
        }
        break;

      case State::kFragment:
        if (c != kEof) {
          if (!url.fragment) url.fragment = std::string();
          append_percent_encoded(c, kFragmentPercentEncodeSet, *url.fragment);
        }
        break;
    }
    // Tested after the state has run, so each state gets to handle kEof and finish its token.
    if (pointer >= size) break;
    ++pointer;
  }
  return true;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// Returns nullopt for file and for non-special schemes, so their ports are never dropped as
// defaults.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// A null base means that relative input fails. The input is stripped of surrounding controls and
// spaces here, which the overloads taking a Url do not do.
std::optional<Url> parse(std::string_view input, const Url* base) {
  Url url;
  if (!basic_url_parser(input, base, url, false, std::nullopt)) return std::nullopt;
  return url;
}

// input must not view a string held by url, because the reset destroys those strings before
// parsing begins.
bool basic_url_parse(std::string_view input, Url& url) {
  url = Url();  // the parser writes its fields as it goes, as into a new URL record
  return basic_url_parser(input, nullptr, url, true, std::nullopt);
}

// Guards the machine's entry points: it starts only in states that work without a base, and only
// when the path has the form that state expects. Existing path, query and fragment text is not
// cleared, so the caller must empty it to replace it.
bool basic_url_parse(std::string_view input, Url& url, State state_override) {
  switch (state_override) {
    case State::kHost:
    case State::kHostname:
      // As the host setters: a URL with an opaque path takes no host.
      if (url.has_opaque_path()) return false;
      break;
    case State::kSchemeStart:
    case State::kPort:
    case State::kQuery:
    case State::kFragment:
      break;
    case State::kPathStart:
      // The path states only ever see a list of segments.
      if (url.has_opaque_path()) return false;
      break;
    case State::kOpaquePath:
      if (!url.has_opaque_path()) return false;
      break;
    default:
      // The Standard starts no setter in the other states; some of them need a base URL.
      return false;
  }
  return basic_url_parser(input, nullptr, url, true, state_override);
}

bool Url::cannot_have_username_password_port() const {
  return !host.has_value() || std::holds_alternative<EmptyHost>(*host) || scheme == "file";
}

std::string Url::serialize(bool exclude_fragment) const {
  std::string output = scheme;
  output += ':';
  if (host) {
    output += "//";
    if (includes_credentials()) {
      output += username;
      // A username alone is written without a colon, while a password alone gives ":pw@".
      if (!password.empty()) {
        output += ':';
        output += password;
      }
      output += '@';
    }
    output += serialize_host(*host);
    if (port) {
      output += ':';
      output += std::to_string(*port);
    }
  }
  if (!host && !has_opaque_path()) {
    const auto& segments = std::get<std::vector<std::string>>(path);
    // Without a host, the path ["", "a"] would be written as "//a" and read back as an authority.
    // The added "/." gives "/.//a", and the parser drops that dot segment again.
    if (segments.size() > 1 && segments[0].empty()) output += "/.";
  }
  output += serialize_path();
  if (query) {
    output += '?';
    output += *query;
  }
  if (!exclude_fragment && fragment) {
    output += '#';
    output += *fragment;
  }
  return output;
}

std::string Url::serialize_path() const {
  if (has_opaque_path()) return std::get<std::string>(path);
  std::string output;
  for (const std::string& segment : std::get<std::vector<std::string>>(path)) {
    output += '/';
    output += segment;
  }
  return output;
}

std::string Url::protocol() const {
  return scheme + ":";
}

std::string Url::host_with_port() const {
  if (!host) return {};
  std::string output = serialize_host(*host);
  if (port) {
    output += ':';
    output += std::to_string(*port);
  }
  return output;
}

std::string Url::hostname() const {
  return host ? serialize_host(*host) : std::string();
}

std::string Url::port_string() const {
  return port ? std::to_string(*port) : std::string();
}

std::string Url::search() const {
  // A missing query and an empty one look the same here, though serialize still writes the '?' for
  // an empty one.
  if (!query || query->empty()) return {};
  return "?" + *query;
}

std::string Url::hash() const {
  if (!fragment || fragment->empty()) return {};
  return "#" + *fragment;
}

void Url::set_protocol(std::string_view value) {
  std::string input(value);
  // The scheme state returns at the first colon, so a value that already has one, such as
  // "https:", works as well and the rest is ignored.
  input += ':';
  basic_url_parser(input, nullptr, *this, true, State::kSchemeStart);
}

void Url::set_username(std::string_view value) {
  if (cannot_have_username_password_port()) return;
  // The value is encoded whole, so a colon or '@' in it is escaped and cannot be read as a
  // separator later.
  username = utf8_percent_encode(to_well_formed_utf8(value), kUserinfoPercentEncodeSet);
}

void Url::set_password(std::string_view value) {
  if (cannot_have_username_password_port()) return;
  password = utf8_percent_encode(to_well_formed_utf8(value), kUserinfoPercentEncodeSet);
}

void Url::set_host(std::string_view value) {
  if (has_opaque_path()) return;
  basic_url_parser(value, nullptr, *this, true, State::kHost);
}

void Url::set_hostname(std::string_view value) {
  if (has_opaque_path()) return;
  basic_url_parser(value, nullptr, *this, true, State::kHostname);
}

void Url::set_port(std::string_view value) {
  if (cannot_have_username_password_port()) return;
  // An empty value removes the port; passed to the parser it would count as a failure and leave
  // the port in place.
  if (value.empty()) {
    port.reset();
    return;
  }
  basic_url_parser(value, nullptr, *this, true, State::kPort);
}

void Url::set_pathname(std::string_view value) {
  if (has_opaque_path()) return;
  // The path state appends segments, so the old ones must go first.
  path = std::vector<std::string>();
  basic_url_parser(value, nullptr, *this, true, State::kPathStart);
}

void Url::set_search(std::string_view value) {
  if (value.empty()) {
    query.reset();
    return;
  }
  // Only one leading '?' is dropped. "?" alone leaves an empty query, whereas an empty value
  // removes the query.
  if (value.front() == '?') value.remove_prefix(1);
  query = std::string();
  basic_url_parser(value, nullptr, *this, true, State::kQuery);
}

// Unlike set_search, keeps a leading '?' as data and turns an empty value into an empty query, not
// a missing one.
void Url::set_query(std::string_view value) {
  query = std::string();
  basic_url_parser(value, nullptr, *this, true, State::kQuery);
}

void Url::set_hash(std::string_view value) {
  if (value.empty()) {
    fragment.reset();
    return;
  }
  if (value.front() == '#') value.remove_prefix(1);
  // Emptied first because the fragment state appends; it also leaves an empty fragment for the
  // value "#", since that state writes nothing at the end of the input.
  fragment = std::string();
  basic_url_parser(value, nullptr, *this, true, State::kFragment);
}

}  // namespace fw::url
