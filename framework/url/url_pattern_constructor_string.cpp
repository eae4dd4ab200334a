// The constructor string parser (URL Pattern Standard, "Constructor string parsing").

#include <utility>

#include "framework/url/url_pattern_internal.h"
#include "framework/url/url_pattern_unicode.h"

namespace fw::url {
namespace detail {
namespace {

enum class State {
  kInit,
  kProtocol,
  // A lookahead state with no component of its own: it searches for an "@" to decide whether the
  // text starts with credentials or with the hostname.
  kAuthority,
  kUsername,
  kPassword,
  kHostname,
  kPort,
  kPathname,
  kSearch,
  kHash,
  kDone,
};

// The tokens from component_start_ up to token_index_ form the component being read. The token
// list must not be empty, and its closing kEnd token is what completes the last component.
class ConstructorStringParser {
 public:
  ConstructorStringParser(std::u32string input, std::vector<Token> token_list)
      : input_(std::move(input)), token_list_(std::move(token_list)) {}

  Expected<UrlPatternInit> run() {
    while (token_index_ < token_list_.size()) {
      // Reset on every pass, because change_state and rewind set it to 0. They have already placed
      // token_index_, and another step would skip a token.
      token_increment_ = 1;
      if (token_list_[token_index_].type == TokenType::kEnd) {
        // No protocol suffix turned up, so the string is relative. The parser returns to the first
        // token and lets it decide: "?q" is a search, "#h" a hash, and the rest a pathname, which
        // keeps its first character.
        if (state_ == State::kInit) {
          rewind();
          if (is_a_hash_prefix()) {
            change_state(State::kHash, 1);
          } else if (is_a_search_prefix()) {
            change_state(State::kSearch, 1);
          } else {
            change_state(State::kPathname, 0);
          }
          token_index_ += token_increment_;
          continue;
        }
        if (state_ == State::kAuthority) {
          rewind_and_set_state(State::kHostname);
          token_index_ += token_increment_;
          continue;
        }
        change_state(State::kDone, 0);
        break;
      }
      if (is_a_group_open()) {
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (is_a_group_close()) {
          // The closing token goes on to the switch, where no delimiter test matches it.
          --group_depth_;
        } else {
          token_index_ += token_increment_;
          continue;
        }
      }
      switch (state_) {
        case State::kInit:
          // Rewinding means the protocol state meets the same ":" again and handles it there.
          if (is_a_protocol_suffix()) rewind_and_set_state(State::kProtocol);
          break;
        case State::kProtocol:
          if (is_a_protocol_suffix()) {
            // Has to run before change_state, which moves the component start that the protocol
            // text is cut from. The flag it sets also helps choose the next state.
            if (Expected<void> computed = compute_protocol_matches_a_special_scheme_flag();
                !computed) {
              return computed.error();
            }
            State next_state = State::kPathname;
            std::size_t skip = 1;
            if (next_is_authority_slashes()) {
              next_state = State::kAuthority;
              skip = 3;
            } else if (protocol_matches_a_special_scheme_flag_) {
              next_state = State::kAuthority;
            }
            change_state(next_state, skip);
          }
          break;
        case State::kAuthority:
          // An "@" before any "/", "?" or "#" means credentials come first. Either way the text is
          // read a second time from its start.
          if (is_an_identity_terminator()) {
            rewind_and_set_state(State::kUsername);
          } else if (is_a_pathname_start() || is_a_search_prefix() || is_a_hash_prefix()) {
            rewind_and_set_state(State::kHostname);
          }
          break;
        case State::kUsername:
          // For "u:p@h" the colon ends username "u" and the "@" ends password "p". Without a colon
          // the password stays unset.
          if (is_a_password_prefix()) {
            change_state(State::kPassword, 1);
          } else if (is_an_identity_terminator()) {
            change_state(State::kHostname, 1);
          }
          break;
        case State::kPassword:
          if (is_an_identity_terminator()) change_state(State::kHostname, 1);
          break;
        case State::kHostname:
          // In "[::1]:80" the depth is 1 for the inner colons and 0 again for the last one, so
          // only that one starts the port.
          if (is_an_ipv6_open()) {
            ++hostname_ipv6_bracket_depth_;
          } else if (is_an_ipv6_close()) {
            --hostname_ipv6_bracket_depth_;
          } else if (is_a_port_prefix() && hostname_ipv6_bracket_depth_ == 0) {
            change_state(State::kPort, 1);
          } else if (is_a_pathname_start()) {
            // A skip of 0 keeps the slash as part of the pathname, whereas "?" and "#" are skipped
            // as mere separators.
            change_state(State::kPathname, 0);
          } else if (is_a_search_prefix()) {
            change_state(State::kSearch, 1);
          } else if (is_a_hash_prefix()) {
            change_state(State::kHash, 1);
          }
          break;
        case State::kPort:
          if (is_a_pathname_start()) {
            change_state(State::kPathname, 0);
          } else if (is_a_search_prefix()) {
            change_state(State::kSearch, 1);
          } else if (is_a_hash_prefix()) {
            change_state(State::kHash, 1);
          }
          break;
        case State::kPathname:
          if (is_a_search_prefix()) {
            change_state(State::kSearch, 1);
          } else if (is_a_hash_prefix()) {
            change_state(State::kHash, 1);
          }
          break;
        case State::kSearch:
          if (is_a_hash_prefix()) change_state(State::kHash, 1);
          break;
        // Nothing ends a hash except the end of the input, so later "#" and "?" characters stay in
        // it.
        case State::kHash:
        case State::kDone:
          break;
      }
      token_index_ += token_increment_;
    }
    // An unset member would later default to a wildcard. With a hostname written out, a missing
    // port is recorded as empty, which stands for the default port.
    if (result_.hostname && !result_.port) result_.port = "";
    return std::move(result_);
  }

 private:
  std::optional<std::string>* component(State state) {
    switch (state) {
      case State::kProtocol:
        return &result_.protocol;
      case State::kUsername:
        return &result_.username;
      case State::kPassword:
        return &result_.password;
      case State::kHostname:
        return &result_.hostname;
      case State::kPort:
        return &result_.port;
      case State::kPathname:
        return &result_.pathname;
      case State::kSearch:
        return &result_.search;
      case State::kHash:
        return &result_.hash;
      case State::kInit:
      case State::kAuthority:
      case State::kDone:
        break;
    }
    return nullptr;
  }

  static bool is_one_of(State state, std::initializer_list<State> states) {
    for (State s : states) {
      if (s == state) return true;
    }
    return false;
  }

  void change_state(State new_state, std::size_t skip) {
    // The text must be cut out before the position and state change below. States without a
    // component yield a null slot and store nothing.
    if (std::optional<std::string>* slot = component(state_)) *slot = make_a_component_string();
    if (state_ != State::kInit && new_state != State::kDone) {
      if (is_one_of(state_,
                    {State::kProtocol, State::kAuthority, State::kUsername, State::kPassword}) &&
          is_one_of(new_state, {State::kPort, State::kPathname, State::kSearch, State::kHash}) &&
          !result_.hostname) {
        result_.hostname = "";
      }
      if (is_one_of(state_, {State::kProtocol, State::kAuthority, State::kUsername,
                             State::kPassword, State::kHostname, State::kPort}) &&
          is_one_of(new_state, {State::kSearch, State::kHash}) && !result_.pathname) {
        // Special schemes have at least "/" as their path, while other schemes may have an empty
        // one.
        result_.pathname = protocol_matches_a_special_scheme_flag_ ? "/" : "";
      }
      if (is_one_of(state_, {State::kProtocol, State::kAuthority, State::kUsername,
                             State::kPassword, State::kHostname, State::kPort, State::kPathname}) &&
          new_state == State::kHash && !result_.search) {
        result_.search = "";
      }
    }
    state_ = new_state;
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
  }

  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }

  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }

  // Lets lookahead run past the end: it gets the last token instead, whose kEnd type matches no
  // delimiter.
  const Token& get_a_safe_token(std::size_t index) const {
    if (index < token_list_.size()) return token_list_[index];
    return token_list_.back();
  }

  bool is_a_non_special_pattern_char(std::size_t index, char32_t value) const {
    const Token& token = get_a_safe_token(index);
    if (token.value.size() != 1 || token.value.front() != value) return false;
    // An escaped or invalid character counts as a delimiter just like a plain one. The colon of a
    // named group such as ":id" does not, because it is part of a kName token.
    return token.type == TokenType::kChar || token.type == TokenType::kEscapedChar ||
           token.type == TokenType::kInvalidChar;
  }

  bool is_a_protocol_suffix() const { return is_a_non_special_pattern_char(token_index_, ':'); }

  bool next_is_authority_slashes() const {
    return is_a_non_special_pattern_char(token_index_ + 1, '/') &&
           is_a_non_special_pattern_char(token_index_ + 2, '/');
  }

  bool is_an_identity_terminator() const {
    return is_a_non_special_pattern_char(token_index_, '@');
  }
  bool is_a_password_prefix() const { return is_a_non_special_pattern_char(token_index_, ':'); }
  bool is_a_port_prefix() const { return is_a_non_special_pattern_char(token_index_, ':'); }
  bool is_a_pathname_start() const { return is_a_non_special_pattern_char(token_index_, '/'); }

  bool is_a_search_prefix() const {
    if (is_a_non_special_pattern_char(token_index_, '?')) return true;
    // A "?" can also be a modifier token. It is optional syntax after a name, regexp, group or
    // asterisk, as in ":id?", and starts the search anywhere else, as in "/x?q".
    if (token_list_[token_index_].value != U"?") return false;
    // Nothing precedes the first token, and the unsigned subtraction below would wrap around.
    if (token_index_ == 0) return true;
    const Token& previous_token = get_a_safe_token(token_index_ - 1);
    return previous_token.type != TokenType::kName && previous_token.type != TokenType::kRegexp &&
           previous_token.type != TokenType::kClose && previous_token.type != TokenType::kAsterisk;
  }

  bool is_a_hash_prefix() const { return is_a_non_special_pattern_char(token_index_, '#'); }
  bool is_a_group_open() const { return token_list_[token_index_].type == TokenType::kOpen; }
  bool is_a_group_close() const { return token_list_[token_index_].type == TokenType::kClose; }
  bool is_an_ipv6_open() const { return is_a_non_special_pattern_char(token_index_, '['); }
  bool is_an_ipv6_close() const { return is_a_non_special_pattern_char(token_index_, ']'); }

  std::string make_a_component_string() const {
    const Token& token = token_list_[token_index_];
    const Token& component_start_token = get_a_safe_token(component_start_);
    const std::size_t component_start_input_index = component_start_token.index;
    const std::size_t end_index = token.index;
    return to_utf8(std::u32string_view(input_).substr(component_start_input_index,
                                                      end_index - component_start_input_index));
  }

  Expected<void> compute_protocol_matches_a_special_scheme_flag() {
    const std::string protocol_string = make_a_component_string();
    // The protocol may itself be a pattern, such as "http{s}?", so it is compiled and tried
    // against the special schemes instead of being compared as text. If it does not compile, the
    // whole parse fails.
    Expected<UrlPattern::Component> protocol_component =
        compile_component(protocol_string, canonicalize_protocol, default_options());
    if (!protocol_component) return protocol_component.error();
    if (protocol_component_matches_special_scheme(*protocol_component)) {
      protocol_matches_a_special_scheme_flag_ = true;
    }
    return {};
  }

  std::u32string input_;
  std::vector<Token> token_list_;
  UrlPatternInit result_;
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  std::size_t group_depth_ = 0;
  // Signed, since an unmatched "]" takes it below zero.
  long hostname_ipv6_bracket_depth_ = 0;
  bool protocol_matches_a_special_scheme_flag_ = false;
  State state_ = State::kInit;
};

}  // namespace
}  // namespace detail

Expected<UrlPatternInit> parse_constructor_string(std::string_view input) {
  std::u32string code_points = detail::to_code_points(input);
  // The lenient policy turns malformed syntax into kInvalidChar tokens instead of failing, as the
  // string is only being split here.
  Expected<std::vector<detail::Token>> token_list =
      detail::tokenize(code_points, detail::TokenizePolicy::kLenient);
  if (!token_list) return token_list.error();
  return detail::ConstructorStringParser(std::move(code_points), std::move(*token_list)).run();
}

}  // namespace fw::url
