// The tokenizer of pattern strings (URL Pattern Standard, "Tokenizing").

#include <unicode/uchar.h>

#include "framework/url/url_pattern_internal.h"

namespace fw::url::detail {
namespace {

// Splits a pattern string into tokens in one pass from left to right. index_ marks where the token
// being read begins and next_index_ the position after the last code point read; adding a token
// moves index_ to where the next one starts, so each turn of the loop in run() begins from it. On
// malformed input the strict policy ends the run with an error, while otherwise a kInvalidChar
// token is added and scanning goes on. run() moves the token list out, so an object serves for one
// run.
class Tokenizer {
 public:
  Tokenizer(std::u32string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  Expected<std::vector<Token>> run() {
    const std::size_t length = input_.size();
    while (index_ < length) {
      seek_and_get_the_next_code_point(index_);
      if (code_point_ == '*') {
        add_a_token_with_default_position_and_length(TokenType::kAsterisk);
        continue;
      }
      if (code_point_ == '+' || code_point_ == '?') {
        add_a_token_with_default_position_and_length(TokenType::kOtherModifier);
        continue;
      }
      if (code_point_ == '\\') {
        if (index_ == length - 1) {
          if (!process_a_tokenizing_error(next_index_, index_)) return error();
          continue;
        }
        // The token's index is that of the backslash, but its value is just the code point after
        // it: "\:" at 0 gives index 0 and value ":".
        const std::size_t escaped_index = next_index_;
        get_the_next_code_point();
        add_a_token_with_default_length(TokenType::kEscapedChar, next_index_, escaped_index);
        continue;
      }
      if (code_point_ == '{') {
        add_a_token_with_default_position_and_length(TokenType::kOpen);
        continue;
      }
      if (code_point_ == '}') {
        add_a_token_with_default_position_and_length(TokenType::kClose);
        continue;
      }
      if (code_point_ == ':') {
        // name_position moves only past accepted code points, so the one that ends the name is
        // left for the next token. For ":id/" at 0 it stops at 3: the value is "id" and index_
        // becomes 3, although next_index_ is already 4.
        std::size_t name_position = next_index_;
        const std::size_t name_start = name_position;
        while (name_position < length) {
          seek_and_get_the_next_code_point(name_position);
          const bool first_code_point = name_position == name_start;
          if (!is_valid_name_code_point(code_point_, first_code_point)) break;
          name_position = next_index_;
        }
        if (name_position <= name_start) {
          // No name followed, so the error covers the colon alone and scanning resumes right after
          // it.
          if (!process_a_tokenizing_error(name_start, index_)) return error();
          continue;
        }
        add_a_token_with_default_length(TokenType::kName, name_position, name_start);
        continue;
      }
      if (code_point_ == '(') {
        if (!regexp()) return error();
        continue;
      }
      add_a_token_with_default_position_and_length(TokenType::kChar);
    }
    // The list ends with an empty kEnd token at the input's length; empty input gives this token
    // alone.
    add_a_token_with_default_length(TokenType::kEnd, index_, index_);
    return std::move(token_list_);
  }

 private:
  // The "(" branch of the tokenize loop. False when a strict tokenizer failed.
  bool regexp() {
    const std::size_t length = input_.size();
    // Starts at 1 for the "(" that run() has already read.
    std::size_t depth = 1;
    std::size_t regexp_position = next_index_;
    const std::size_t regexp_start = regexp_position;
    bool error = false;
    while (regexp_position < length) {
      seek_and_get_the_next_code_point(regexp_position);
      if (code_point_ > 0x7F) {
        // Each error here covers only the opening "(": when not strict, the text after it is
        // tokenized again as ordinary pattern text.
        if (!process_a_tokenizing_error(regexp_start, index_)) return false;
        error = true;
        break;
      }
      if (regexp_position == regexp_start && code_point_ == '?') {
        if (!process_a_tokenizing_error(regexp_start, index_)) return false;
        error = true;
        break;
      }
      if (code_point_ == '\\') {
        if (regexp_position == length - 1) {
          if (!process_a_tokenizing_error(regexp_start, index_)) return false;
          error = true;
          break;
        }
        get_the_next_code_point();
        if (code_point_ > 0x7F) {
          if (!process_a_tokenizing_error(regexp_start, index_)) return false;
          error = true;
          break;
        }
        // Steps over both code points of the escape, so "\)" does not close the group and "\("
        // does not open one.
        regexp_position = next_index_;
        continue;
      }
      if (code_point_ == ')') {
        --depth;
        if (depth == 0) {
          regexp_position = next_index_;
          break;
        }
      } else if (code_point_ == '(') {
        ++depth;
        // A "(" at the very end has nothing after it to look at; the read below has no bounds
        // check.
        if (regexp_position == length - 1) {
          if (!process_a_tokenizing_error(regexp_start, index_)) return false;
          error = true;
          break;
        }
        const std::size_t temporary_position = next_index_;
        get_the_next_code_point();
        if (code_point_ != '?') {
          if (!process_a_tokenizing_error(regexp_start, index_)) return false;
          error = true;
          break;
        }
        // Looking ahead must not consume the "?", so the next turn reads it. A nested group passes
        // only when it begins with "(?", as in "((?:a)b)".
        next_index_ = temporary_position;
      }
      regexp_position = next_index_;
    }
    // The kInvalidChar token is already in the list, so true lets run() carry on from it.
    if (error) return true;
    if (depth != 0) return process_a_tokenizing_error(regexp_start, index_);
    // Leaves out the closing parenthesis: "(ab)" at 0 has start 1 and end 4, so the length is 2
    // and the value "ab". For "()" it is 0, which is an error.
    const std::size_t regexp_length = regexp_position - regexp_start - 1;
    if (regexp_length == 0) return process_a_tokenizing_error(regexp_start, index_);
    add_a_token(TokenType::kRegexp, regexp_position, regexp_start, regexp_length);
    return true;
  }

  // The caller must make sure that next_index_ is below the input's length.
  void get_the_next_code_point() {
    code_point_ = input_[next_index_];
    ++next_index_;
  }

  void seek_and_get_the_next_code_point(std::size_t index) {
    next_index_ = index;
    get_the_next_code_point();
  }

  void add_a_token(TokenType type, std::size_t next_position, std::size_t value_position,
                   std::size_t value_length) {
    Token token;
    token.type = type;
    // Must be read before index_ moves on below, or the token would carry the position of its
    // successor.
    token.index = index_;
    token.value = std::u32string(input_.substr(value_position, value_length));
    token_list_.push_back(std::move(token));
    index_ = next_position;
  }

  void add_a_token_with_default_length(TokenType type, std::size_t next_position,
                                       std::size_t value_position) {
    add_a_token(type, next_position, value_position, next_position - value_position);
  }

  void add_a_token_with_default_position_and_length(TokenType type) {
    add_a_token_with_default_length(type, next_index_, index_);
  }

  // False where the Standard throws (the strict policy).
  bool process_a_tokenizing_error(std::size_t next_position, std::size_t value_position) {
    if (policy_ == TokenizePolicy::kStrict) {
      // The start of the failing token, not where scanning stopped: an unclosed group in "ab(c" is
      // reported at position 2.
      error_position_ = index_;
      return false;
    }
    add_a_token_with_default_length(TokenType::kInvalidChar, next_position, value_position);
    return true;
  }

  Error error() const {
    return make_error("invalid pattern: unexpected character at position " +
                      std::to_string(error_position_));
  }

  // Not owned, so the text must outlive the run; the tokens hold copies and do not depend on it.
  std::u32string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> token_list_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;
  std::size_t error_position_ = 0;
};

}  // namespace

Expected<std::vector<Token>> tokenize(std::u32string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

// IdentifierStart and IdentifierPart of ECMAScript, without their escape sequences.
bool is_valid_name_code_point(char32_t code_point, bool first) {
  const auto c = static_cast<UChar32>(code_point);
  if (code_point == '$' || code_point == '_') return true;
  if (first) return u_hasBinaryProperty(c, UCHAR_ID_START) != 0;
  // Digits and the two joiners count only after the first code point: ":a1" gives the name "a1",
  // while ":1" is an error at the colon.
  return code_point == 0x200C || code_point == 0x200D ||
         u_hasBinaryProperty(c, UCHAR_ID_CONTINUE) != 0;
}

}  // namespace fw::url::detail
