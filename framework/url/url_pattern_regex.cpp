/*
 * Compiles an ECMAScript regular expression, given as code points, into a std::regex over UTF-16
 * units and runs it against UTF-8 input. PatternRegex::compile() hands the source to a Translator,
 * which scans it once for groups, parses it by recursive descent into a tree of Nodes, and then
 * writes the tree out as std::regex syntax. Case folding is settled while parsing, so the emitter
 * deals only with finished ranges. PatternRegex::exec() decodes the input, matches from its first
 * unit and converts each captured piece back to UTF-8 through the group map that the Translator
 * built.
 */
#include "framework/url/url_pattern_regex.h"
#include "framework/text/ascii.h"

#include <unicode/uchar.h>
#include <unicode/uniset.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <regex>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

#include "framework/text/hex.h"
#include "framework/url/url_pattern_unicode.h"

// How the translation keeps ECMAScript's meaning:
//
// - Matching runs over UTF-16 code units held in wchar_t, which has room for them whatever its
//   width (16 bits on Windows, 32 on Linux), so both give the same results. A set becomes a
//   class of BMP units, with supplementary code points as alternatives of surrogate pairs, and
//   no class ever takes a lone surrogate: ".", classes and quantifiers see whole code points,
//   as with the "u"/"v" flags.
// - Every character class, escape and "." becomes an explicit list of code point ranges, so
//   nothing depends on the locale. Ignore case is done the same way: the regular expression is
//   compiled case-sensitively, with each set widened to everything that has the same simple
//   case folding (ECMAScript's Canonicalize for "u"/"v"). std::regex::icase would use tolower.
// - ECMAScript rejects an iteration of a quantifier that matches the empty string once the
//   minimum is reached; std::regex accepts it (twice), which changes which match is found.
//   Quantifiers with optional iterations over an atom that can match the empty string are
//   refused. (Emulating the check with a lookahead capture and a back-reference does not work:
//   std::regex does not undo a lookahead's captures when it backtracks.)
// - ECMAScript clears the captures of a quantified atom on each iteration; std::regex keeps
//   them. Capture groups inside an atom that can repeat more than once are refused, as are
//   captures inside lookaheads (std::regex does not undo those when it backtracks).
// - Refused outright: lookbehind, Unicode property escapes, strings in classes, back-references,
//   the "m" modifier, repetition counts too large to expand.

namespace fw::url::detail {
namespace {

// The code units std::regex matches over.
using Units = std::wstring;
static_assert(sizeof(wchar_t) >= 2, "a wchar_t must hold a UTF-16 code unit");

constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;
constexpr char32_t kLastBmp = 0xFFFF;

// U+1F600 becomes 0xF600 after the subtraction; its top ten bits, 0x3D, give the lead 0xD83D and
// its low ten bits, 0x200, give the trail 0xDE00.
void append_utf16(Units& out, char32_t c) {
  if (c <= kLastBmp) {
    out.push_back(static_cast<wchar_t>(c));
    return;
  }
  c -= 0x10000;
  out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
  out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
}

// The input never holds a lone surrogate (it is decoded from UTF-8 with replacement), and no
// match can end between the two units of a pair, so every pair here is whole.
std::string utf16_to_utf8(std::wstring_view units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    auto c = static_cast<char32_t>(units[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size()) {
      // The ++i consumes the trail unit, so the loop's own increment then moves past the whole
      // pair. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(units[++i]) - 0xDC00);
    }
    append_utf8(out, c);
  }
  return out;
}

// What peek() returns past the end of the source. It lies above the last code point, so comparing
// it with a pattern character fails without a separate bounds check.
constexpr char32_t kEnd = 0xFFFFFFFF;
constexpr UChar32 kMaxCodePoint = 0x10FFFF;
// Stands for "no upper bound" in a quantifier and is also the ceiling at which the saturating
// arithmetic below stops.
constexpr std::uint64_t kInfinity = std::numeric_limits<std::uint64_t>::max();
// Bounds of what std::regex is asked to expand; its automaton copies a repeated atom once per
// repetition.
constexpr std::uint64_t kMaxRepetition = 1000;
// Catches nested counts that each pass the repetition limit. In (?:a{100}){300} the inner repeat
// weighs 1 * 100 + 4 = 104, its group 106 and the outer repeat 106 * 300 + 4 = 31804, which is
// refused.
constexpr std::uint64_t kMaxWeight = 20000;

using CodePointSet = icu::UnicodeSet;
using Ranges = std::vector<std::pair<char32_t, char32_t>>;

// Simple case folding: scf(c) from CaseFolding.txt statuses C and S.
struct CaseFolding {
  CodePointSet changed;                                       // c with scf(c) != c
  std::vector<std::pair<UChar32, UChar32>> mappings;          // (c, scf(c)) for those
  std::unordered_map<UChar32, std::vector<UChar32>> sources;  // scf(c) -> those c
  CodePointSet canonical;                                     // c with scf(c) == c
};

// The tables are built on the first call and shared, unchanged, by every later one. Initialisation
// of a function-local static runs once even when threads race to it.
const CaseFolding& case_folding() {
  static const CaseFolding folding = [] {
    CaseFolding f;
    UErrorCode status = U_ZERO_ERROR;
    CodePointSet candidates;
    candidates.applyIntPropertyValue(UCHAR_CHANGES_WHEN_CASEFOLDED, 1, status);
    for (std::int32_t r = 0; r < candidates.getRangeCount(); ++r) {
      for (UChar32 c = candidates.getRangeStart(r); c <= candidates.getRangeEnd(r); ++c) {
        const UChar32 folded = u_foldCase(c, U_FOLD_CASE_DEFAULT);
        // The property describes full case folding, so it also covers characters that simple
        // folding leaves alone, such as U+00DF, which only folds fully, to "ss". They must stay
        // out of the tables.
        if (folded == c) continue;
        f.changed.add(c);
        f.mappings.emplace_back(c, folded);
        // Several characters can share one folding: k collects both K and U+212A.
        f.sources[folded].push_back(c);
      }
    }
    // Depends on changed being complete, so this has to follow the loop.
    f.canonical.add(0, kMaxCodePoint);
    f.canonical.removeAll(f.changed);
    return f;
  }();
  return folding;
}

// {scf(c) : c in set}.
CodePointSet fold(const CodePointSet& set) {
  const CaseFolding& f = case_folding();
  CodePointSet result(set);
  result.removeAll(f.changed);
  for (const auto& [c, folded] : f.mappings) {
    // Tests the original set, because result has already lost every character that folding
    // changes. {A, b} loses A, then gains a, giving {a, b}.
    if (set.contains(c)) result.add(folded);
  }
  return result;
}

// {c : scf(c) in folded}: what a case-insensitive matcher with these characters accepts.
CodePointSet unfold(const CodePointSet& folded) {
  const CaseFolding& f = case_folding();
  CodePointSet result(folded);
  result.removeAll(f.changed);
  for (const auto& [c, target] : f.mappings) {
    if (folded.contains(target)) result.add(c);
  }
  return result;
}

// UnicodeSet keeps its ranges sorted, disjoint and merged where they touch, and the result
// inherits that. emit_bmp_class() relies on the order when it computes the gaps.
Ranges to_ranges(const CodePointSet& set) {
  Ranges ranges;
  ranges.reserve(static_cast<std::size_t>(set.getRangeCount()));
  for (std::int32_t r = 0; r < set.getRangeCount(); ++r) {
    ranges.emplace_back(static_cast<char32_t>(set.getRangeStart(r)),
                        static_cast<char32_t>(set.getRangeEnd(r)));
  }
  return ranges;
}

// Besides "/", these are the characters that may be escaped to stand for themselves outside a
// class; character_escape() rejects a backslash before other punctuation there.
bool is_syntax_character(char32_t c) {
  return c == '^' || c == '$' || c == '\\' || c == '.' || c == '*' || c == '+' || c == '?' ||
         c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}' || c == '|';
}

// Inside a class these have to be escaped; class_set_character() refuses them when they appear
// bare.
bool is_class_set_syntax_character(char32_t c) {
  return c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '-' || c == '\\' || c == '|';
}

// Inside a class a backslash may precede these as well, although most of them would be an invalid
// escape elsewhere in the expression.
bool is_class_set_reserved_punctuator(char32_t c) {
  return c == '&' || c == '-' || c == '!' || c == '#' || c == '%' || c == ',' || c == ':' ||
         c == ';' || c == '<' || c == '=' || c == '>' || c == '@' || c == '`' || c == '~';
}

// The characters that may not appear doubled inside a class (ClassSetReservedDoublePunctuator).
bool is_double_punctuator_character(char32_t c) {
  return c == '&' || c == '!' || c == '#' || c == '$' || c == '%' || c == '*' || c == '+' ||
         c == ',' || c == '.' || c == ':' || c == ';' || c == '<' || c == '=' || c == '>' ||
         c == '?' || c == '@' || c == '^' || c == '`' || c == '~';
}

using text::is_ascii_digit;
constexpr bool is_ascii_letter(char32_t c) {
  return text::is_ascii_alpha(c);
}
CodePointSet single(char32_t c) {
  return CodePointSet(static_cast<UChar32>(c), static_cast<UChar32>(c));
}

CodePointSet line_terminators() {
  CodePointSet set;
  set.add(0x0A);
  set.add(0x0D);
  set.add(0x2028, 0x2029);
  return set;
}

// WhiteSpace and LineTerminator: \s.
CodePointSet white_space() {
  CodePointSet set = line_terminators();
  set.add(0x09);
  set.add(0x0B, 0x0C);
  set.add(0x20);
  set.add(0xA0);
  set.add(0x1680);
  set.add(0x2000, 0x200A);
  set.add(0x202F);
  set.add(0x205F);
  set.add(0x3000);
  set.add(0xFEFF);
  return set;
}

CodePointSet digits() {
  return CodePointSet('0', '9');
}

// WordCharacters: with ignore case, also the characters whose folding is a basic word
// character (U+017F and U+212A).
CodePointSet word_characters(bool ignore_case) {
  CodePointSet set('a', 'z');
  set.add('A', 'Z');
  set.add('0', '9');
  set.add('_');
  // Folding first reduces A-Z to a-z, the form unfold() requires. Unfolding then restores A-Z and
  // adds the outside characters that fold to a word character.
  if (ignore_case) set.addAll(unfold(fold(set)));
  return set;
}

// Must accept the same characters as word_characters(), or \b and \w would disagree about where a
// word ends. Surrogate units give false, which is right because no supplementary character is a
// word character here.
bool is_word_character(wchar_t c, bool ignore_case) {
  const auto u = static_cast<char32_t>(c);
  if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_') {
    return true;
  }
  return ignore_case && (u == 0x017F || u == 0x212A);
}

// std::regex consults its traits only for \b and \B here; everything else is explicit ranges.
template <bool kIgnoreCase>
struct CodePointTraits : std::regex_traits<wchar_t> {
  // Hides the base member instead of overriding it: basic_regex calls its traits through the
  // template parameter, so no virtual function is needed. Masks other than the one for "w" go to
  // the base class unchanged.
  bool isctype(wchar_t c, char_class_type mask) const {
    static const wchar_t kWord[] = L"w";
    if (mask == std::regex_traits<wchar_t>::lookup_classname(kWord, kWord + 1)) {
      return is_word_character(c, kIgnoreCase);
    }
    return std::regex_traits<wchar_t>::isctype(c, mask);
  }
};

using CaseSensitiveRegex = std::basic_regex<wchar_t, CodePointTraits<false>>;
using CaseInsensitiveRegex = std::basic_regex<wchar_t, CodePointTraits<true>>;

// The parsed expression.
struct Node {
  enum class Type {
    kSequence,
    kAlternation,
    kSet,
    kAssertion,
    kGroup,
    kCapture,
    kLookahead,
    kRepeat
  };
  Type type = Type::kSequence;
  // Exactly one child for groups, captures, lookaheads and repeats; any number, including none,
  // for a sequence.
  std::vector<Node> children;
  Ranges ranges;                       // kSet: the code points it matches
  // Points at a string literal, so nothing has to be freed and copying the node is harmless.
  const wchar_t* assertion = nullptr;  // kAssertion
  bool negative = false;               // kLookahead
  std::size_t js_group = 0;            // kCapture: its number in the ECMAScript expression
  std::uint64_t min = 0;               // kRepeat
  // kInfinity when the quantifier has no upper bound.
  std::uint64_t max = 0;
  bool lazy = false;
  bool nullable = false;     // can match the empty string
  bool has_capture = false;  // contains a capture group
  // False for assertions and lookaheads, which the Unicode-mode grammar does not let a quantifier
  // follow.
  bool quantifiable = true;
  std::uint64_t weight = 1;  // a rough size of the std::regex automaton
};

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > kInfinity - b ? kInfinity : a + b;
}
std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b) {
  // Dividing first detects the overflow before it can happen, and the test on a keeps the division
  // away from zero.
  if (a != 0 && b > kInfinity / a) return kInfinity;
  return a * b;
}

Node make_container(Node::Type type, std::vector<Node> children) {
  Node node;
  node.type = type;
  // The starting value is the neutral one for each rule: a sequence is nullable if all its
  // children are, so an empty one is; an alternation needs only one nullable child, so it starts
  // from false.
  node.nullable = type == Node::Type::kSequence;
  node.weight = 1;
  for (const Node& child : children) {
    if (type == Node::Type::kSequence) {
      node.nullable = node.nullable && child.nullable;
    } else {
      node.nullable = node.nullable || child.nullable;
    }
    node.has_capture = node.has_capture || child.has_capture;
    node.weight = saturating_add(node.weight, child.weight);
  }
  // Moved last, since the loop above still reads the children.
  node.children = std::move(children);
  return node;
}

Node make_wrapper(Node::Type type, Node child) {
  Node node;
  node.type = type;
  // A lookahead consumes nothing, so it can succeed on the empty string whatever its body
  // requires.
  node.nullable = type == Node::Type::kLookahead || child.nullable;
  node.has_capture = type == Node::Type::kCapture || child.has_capture;
  node.quantifiable = type != Node::Type::kLookahead;
  node.weight = saturating_add(child.weight, 1);
  // The child is moved only after its nullable, has_capture and weight values have been read.
  node.children.push_back(std::move(child));
  return node;
}

// Selects the message prefix in fail(): kSyntax for an expression that is malformed, kUnsupported
// for one that is valid ECMAScript but cannot be carried over faithfully.
enum class Problem { kSyntax, kUnsupported };

// Good for a single run(): the position, group counters and recorded failure are not reset. The
// parsing methods return an empty optional on failure and their callers pass it up at once, so
// parsing stops at the first problem.
class Translator {
 public:
  Translator(std::u32string_view source, bool ignore_case)
      : source_(source), global_ignore_case_(ignore_case), ignore_case_(ignore_case) {}

  struct Result {
    Units source;
    std::size_t std_groups = 0;
    std::vector<std::size_t> group_map;  // ECMAScript group n + 1 -> std::regex sub-match
  };

  // Nothing is emitted until the whole source has been parsed and weighed, so a refused expression
  // yields an error and no partial output.
  Expected<Result> run() {
    prescan();
    std::optional<Node> root = disjunction();
    // disjunction() stops only at the end of the source or at a ")" that no open group claimed,
    // hence the wording of the message.
    if (root && !at_end()) fail(Problem::kSyntax, "unmatched ')'");
    // An empty root comes with a recorded failure, so once this line is passed root can be
    // dereferenced.
    if (failure_) return *failure_;
    if (root->weight > kMaxWeight) {
      return make_error(std::string(kUnsupportedRegexpPrefix) + "expression too large");
    }
    Result result;
    // js_groups_ reaches its final value only when parsing is done, and emit() then fills in one
    // entry for each capture.
    result.group_map.assign(js_groups_, 0);
    emit(*root, result);
    return result;
  }

 private:
  // --- Input -------------------------------------------------------------------------------

  bool at_end() const { return pos_ >= source_.size(); }
  char32_t peek(std::size_t ahead = 0) const {
    return pos_ + ahead < source_.size() ? source_[pos_ + ahead] : kEnd;
  }
  // Moves past c only when it is the next character; on a mismatch the position stays put, so
  // callers can go on to test something else.
  bool eat(char32_t c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }

  // Only the first failure is kept, because it is the one nearest the cause. T lets a method with
  // any optional result type write "return fail<T>(...)" and leave in one step.
  template <class T = Node>
  std::optional<T> fail(Problem problem, const std::string& what) {
    if (!failure_) {
      failure_ = problem == Problem::kSyntax
                     ? make_error("invalid regular expression: " + what)
                     : make_error(std::string(kUnsupportedRegexpPrefix) + what);
    }
    return std::nullopt;
  }

  // Counts the capture groups and collects their names, which a back-reference may name
  // before the group appears.
  void prescan() {
    int class_depth = 0;
    for (std::size_t i = 0; i < source_.size(); ++i) {
      const char32_t c = source_[i];
      // The escaped character is skipped together with its backslash, so \( is not counted as a
      // group and \[ does not open a class.
      if (c == '\\') {
        ++i;
        continue;
      }
      // Parentheses are plain text here, and classes can nest, so a depth is needed instead of a
      // flag. In [[(]](a) the depth goes 1, 2, 1, 0 and only the second parenthesis is counted.
      if (class_depth > 0) {
        if (c == '[') ++class_depth;
        if (c == ']') --class_depth;
        continue;
      }
      if (c == '[') {
        class_depth = 1;
      } else if (c == '(') {
        if (i + 1 >= source_.size() || source_[i + 1] != '?') {
          ++total_groups_;
        } else if (i + 2 < source_.size() && source_[i + 2] == '<' &&
                   (i + 3 >= source_.size() || (source_[i + 3] != '=' && source_[i + 3] != '!'))) {
          ++total_groups_;
          const std::size_t saved = pos_;
          // group_name() reads at pos_, so the position is lent to it and put back. Errors stay
          // silent, since the parser proper meets the same name later and reports it then.
          pos_ = i + 2;
          if (auto name = group_name(/*report=*/false)) all_names_.push_back(*name);
          pos_ = saved;
        }
      }
    }
  }

  // --- Disjunction, alternative, term --------------------------------------------------------

  std::optional<Node> disjunction() {
    // The loop body runs at least once, so an empty source gives one empty alternative, and "a|"
    // gives two, the second of them empty.
    std::vector<Node> alternatives;
    do {
      std::optional<Node> alternative = this->alternative();
      if (!alternative) return std::nullopt;
      alternatives.push_back(std::move(*alternative));
    } while (eat('|'));
    if (alternatives.size() == 1) return std::move(alternatives.front());
    return make_container(Node::Type::kAlternation, std::move(alternatives));
  }

  // Leaves the "|" or ")" that ended it for the caller. With no terms the result is an empty,
  // nullable sequence, which is how () matches the empty string.
  std::optional<Node> alternative() {
    std::vector<Node> terms;
    while (!at_end() && peek() != '|' && peek() != ')') {
      std::optional<Node> term = this->term();
      if (!term) return std::nullopt;
      terms.push_back(std::move(*term));
    }
    return make_container(Node::Type::kSequence, std::move(terms));
  }

  // Parses one assertion, or one atom with its quantifier. Assertions return before quantifier()
  // is called, so in "^*" the star begins the next term and is reported as having nothing to
  // repeat.
  std::optional<Node> term() {
    const char32_t c = peek();
    std::optional<Node> atom;
    switch (c) {
      case '^':
      case '$':
        ++pos_;
        return assertion(c == '^' ? L"^" : L"$");
      case '\\':
        if (const char32_t next = peek(1); next == 'b' || next == 'B') {
          pos_ += 2;
          // \b and \B take their notion of a word from the traits class, which is fixed for the
          // whole compiled expression. A group that changes the case setting could not get a
          // different answer.
          if (ignore_case_ != global_ignore_case_) {
            return fail(Problem::kUnsupported, "\\b or \\B under a case modifier");
          }
          return assertion(next == 'b' ? L"\\b" : L"\\B");
        }
        ++pos_;
        atom = atom_escape();
        break;
      case '(':
        atom = group();
        break;
      case '.': {
        ++pos_;
        CodePointSet all(0, kMaxCodePoint);
        if (!dot_all_) all.removeAll(line_terminators());
        // Passes through leaf() because set_node() expects a folded set when case is ignored. Line
        // terminators have no case mappings, so folding and unfolding leaves them excluded.
        atom = set_node(leaf(all));
        break;
      }
      case '[':
        if (auto set = character_class()) atom = set_node(*set);
        break;
      case '*':
      case '+':
      case '?':
        return fail(Problem::kSyntax, "nothing to repeat");
      case '{':
      case '}':
      case ']':
        return fail(Problem::kSyntax, "lone quantifier bracket or class bracket");
      default:
        ++pos_;
        atom = character_node(c);
        break;
    }
    if (!atom) return std::nullopt;
    return quantifier(std::move(*atom));
  }

  static Node assertion(const wchar_t* text) {
    Node node;
    node.type = Node::Type::kAssertion;
    node.assertion = text;
    node.nullable = true;
    node.quantifiable = false;
    return node;
  }

  // --- Quantifiers ---------------------------------------------------------------------------

  std::optional<std::uint64_t> decimal_digits() {
    if (!is_ascii_digit(peek())) return std::nullopt;
    std::uint64_t value = 0;
    while (is_ascii_digit(peek())) {
      value = saturating_add(saturating_multiply(value, 10), peek() - '0');
      ++pos_;
    }
    return value;
  }

  // Reads an optional quantifier and wraps the atom in a repeat node, or returns the atom as it is
  // when none follows. Syntax checks come before the checks for unsupported forms, so a malformed
  // count is reported as malformed.
  std::optional<Node> quantifier(Node atom) {
    std::uint64_t min = 0;
    std::uint64_t max = 0;
    switch (peek()) {
      case '*':
        ++pos_;
        max = kInfinity;
        break;
      case '+':
        ++pos_;
        min = 1;
        max = kInfinity;
        break;
      case '?':
        ++pos_;
        max = 1;
        break;
      case '{': {
        ++pos_;
        std::optional<std::uint64_t> low = decimal_digits();
        if (!low) return fail(Problem::kSyntax, "incomplete quantifier");
        // {3} keeps both bounds at 3, {3,} raises the maximum to kInfinity and {3,5} sets it to 5.
        min = max = *low;
        if (eat(',')) {
          max = kInfinity;
          if (std::optional<std::uint64_t> high = decimal_digits()) max = *high;
        }
        if (!eat('}')) return fail(Problem::kSyntax, "incomplete quantifier");
        if (min > max) return fail(Problem::kSyntax, "numbers out of order in quantifier");
        break;
      }
      default:
        return atom;
    }
    const bool lazy = eat('?');
    if (!atom.quantifiable) return fail(Problem::kSyntax, "nothing to repeat");
    // Only optional iterations are a problem, so (?:a?){2} passes while (?:a?)* and (?:a?){1,2}
    // are refused.
    if (max > min && atom.nullable) {
      return fail(Problem::kUnsupported, "a repeated group that can match the empty string");
    }
    // With at most one iteration there are no earlier captures to clear, so (a)? and (a){1} are
    // accepted.
    if (max > 1 && atom.has_capture) {
      return fail(Problem::kUnsupported, "a capture group inside a repeated group");
    }
    // An unbounded maximum is exempt because it becomes a loop, not a series of copies; its
    // minimum is still limited.
    if (min > kMaxRepetition || (max != kInfinity && max > kMaxRepetition)) {
      return fail(Problem::kUnsupported, "a repetition count above 1000");
    }
    Node node;
    node.type = Node::Type::kRepeat;
    node.min = min;
    node.max = max;
    node.lazy = lazy;
    node.nullable = min == 0 || atom.nullable;
    node.has_capture = atom.has_capture;
    // Counts the copies the automaton will hold: the minimum plus one for the loop when unbounded,
    // otherwise the maximum, taken as at least 1. For a{2,} that is 1 * 3 + 4 = 7.
    node.weight = saturating_add(
        saturating_multiply(atom.weight,
                            max == kInfinity ? min + 1 : std::max<std::uint64_t>(max, 1)),
        4);
    node.children.push_back(std::move(atom));
    return node;
  }

  // --- Groups --------------------------------------------------------------------------------

  std::optional<Node> group() {
    ++pos_;  // (
    if (!eat('?')) return capture();
    const char32_t c = peek();
    if (c == ':') {
      ++pos_;
      return close_group(Node::Type::kGroup);
    }
    if (c == '=' || c == '!') {
      ++pos_;
      std::optional<Node> node = close_group(Node::Type::kLookahead);
      // Set after the body has been parsed, because close_group() builds the node and knows
      // nothing of the sign.
      if (node) node->negative = c == '!';
      if (node && node->has_capture) {
        return fail(Problem::kUnsupported, "a capture group inside a lookahead");
      }
      return node;
    }
    if (c == '<') {
      if (peek(1) == '=' || peek(1) == '!') {
        return fail(Problem::kUnsupported, "lookbehind assertions");
      }
      std::optional<std::u32string> name = group_name(/*report=*/true);
      if (!name) return std::nullopt;
      // names_ holds just the names met so far in the parse. all_names_ would not do here, as
      // prescan() has already put this very name in it.
      if (std::find(names_.begin(), names_.end(), *name) != names_.end()) {
        return fail(Problem::kUnsupported, "duplicate group names");
      }
      names_.push_back(*name);
      return capture();
    }
    return modifiers_group();
  }

  std::optional<Node> capture() {
    // The number is taken before the body is parsed, so groups are numbered by their opening
    // parenthesis: in ((a)b) the outer group is 1 and the inner one 2.
    const std::size_t number = ++js_groups_;
    std::optional<Node> node = close_group(Node::Type::kCapture);
    if (node) node->js_group = number;
    return node;
  }

  // Expects the position at the start of the body. The body ends at a ")" or at the end of the
  // source, so a failed eat() means the group was left open.
  std::optional<Node> close_group(Node::Type type) {
    std::optional<Node> inner = disjunction();
    if (!inner) return std::nullopt;
    if (!eat(')')) return fail(Problem::kSyntax, "unterminated group");
    return make_wrapper(type, std::move(*inner));
  }

  // (?ims-ims: ... )
  std::optional<Node> modifiers_group() {
    std::u32string add;
    std::u32string remove;
    bool dash = false;
    while (!at_end() && peek() != ':') {
      const char32_t c = peek();
      ++pos_;
      // The first dash switches from added to removed flags, so (?i-s:a) adds i and removes s. A
      // second dash falls through to the flag check and is rejected.
      if (c == '-' && !dash) {
        dash = true;
        continue;
      }
      if (c != 'i' && c != 'm' && c != 's') return fail(Problem::kSyntax, "invalid group");
      if (add.find(c) != std::u32string::npos || remove.find(c) != std::u32string::npos) {
        return fail(Problem::kSyntax, "repeated flag in modifiers");
      }
      (dash ? remove : add).push_back(c);
    }
    if (!eat(':') || (add.empty() && remove.empty())) {
      return fail(Problem::kSyntax, "invalid group");
    }
    if (add.find('m') != std::u32string::npos || remove.find('m') != std::u32string::npos) {
      return fail(Problem::kUnsupported, "the m modifier");
    }
    // Modifiers apply to the body alone, so both settings are saved and restored around it. They
    // act while sets are being built, which is why the emitted group needs no trace of them.
    const bool saved_ignore_case = ignore_case_;
    const bool saved_dot_all = dot_all_;
    if (add.find('i') != std::u32string::npos) ignore_case_ = true;
    if (remove.find('i') != std::u32string::npos) ignore_case_ = false;
    if (add.find('s') != std::u32string::npos) dot_all_ = true;
    if (remove.find('s') != std::u32string::npos) dot_all_ = false;
    std::optional<Node> node = close_group(Node::Type::kGroup);
    ignore_case_ = saved_ignore_case;
    dot_all_ = saved_dot_all;
    return node;
  }

  // GroupName :: < RegExpIdentifierName >, with pos_ at "<".
  std::optional<std::u32string> group_name(bool report) {
    auto invalid = [&]() -> std::optional<std::u32string> {
      if (report) fail(Problem::kSyntax, "invalid capture group name");
      return std::nullopt;
    };
    if (!eat('<')) return invalid();
    std::u32string name;
    while (!eat('>')) {
      if (at_end()) return invalid();
      char32_t c = peek();
      ++pos_;
      if (c == '\\') {
        if (!eat('u')) return invalid();
        std::optional<char32_t> escaped = unicode_escape(false);
        if (!escaped) return invalid();
        // The name is stored decoded, so a letter and its escaped form count as the same name when
        // duplicates and references are checked.
        c = *escaped;
      }
      // A first character must be able to start an identifier. Later ones may also be digits and
      // the like, or the joiners U+200C and U+200D; the underscore is then covered by ID_CONTINUE.
      const bool valid = name.empty()
                             ? (c == '$' || c == '_' ||
                                u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START))
                             : (c == '$' || c == 0x200C || c == 0x200D ||
                                u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE));
      if (!valid) return invalid();
      name.push_back(c);
    }
    if (name.empty()) return invalid();
    return name;
  }

  // --- Escapes -------------------------------------------------------------------------------

  // AtomEscape, with pos_ after the backslash.
  std::optional<Node> atom_escape() {
    const char32_t c = peek();
    if (c >= '1' && c <= '9') {
      const std::uint64_t number = decimal_digits().value_or(0);
      // Uses the count from prescan(), as a reference may come before its group. In \2(a)(b) the
      // reference is valid but unsupported, while \3(a)(b) is a syntax error.
      if (number > total_groups_) return fail(Problem::kSyntax, "invalid escape");
      return fail(Problem::kUnsupported, "back-references");
    }
    if (c == 'k') {
      ++pos_;
      std::optional<std::u32string> name = group_name(/*report=*/true);
      if (!name) return std::nullopt;
      if (std::find(all_names_.begin(), all_names_.end(), *name) == all_names_.end()) {
        return fail(Problem::kSyntax, "invalid named reference");
      }
      return fail(Problem::kUnsupported, "back-references");
    }
    if (std::optional<CodePointSet> set = class_escape()) return set_node(*set);
    // An empty result from class_escape() has two meanings. With a failure recorded the parse is
    // over; without one the position has not moved and the escape is tried as a single character.
    if (failure_) return std::nullopt;
    std::optional<char32_t> character = character_escape();
    if (!character) return std::nullopt;
    return character_node(*character);
  }

  // CharacterClassEscape (d D s S w W; p and P refused), with pos_ after the backslash. No value
  // and no failure when the escape is not one of these.
  std::optional<CodePointSet> class_escape() {
    const char32_t c = peek();
    CodePointSet set;
    switch (c) {
      case 'd':
      case 'D':
        set = leaf(digits());
        break;
      case 's':
      case 'S':
        set = leaf(white_space());
        break;
      case 'w':
      case 'W':
        set = leaf(word_characters(ignore_case_));
        break;
      case 'p':
      case 'P':
        return fail<CodePointSet>(Problem::kUnsupported, "Unicode property escapes");
      default:
        return std::nullopt;
    }
    ++pos_;
    // Works on the set leaf() has already folded, because complement() must stay within the folded
    // domain when case is ignored.
    if (c == 'D' || c == 'S' || c == 'W') set = complement(set);
    return set;
  }

  // CharacterEscape, with pos_ after the backslash.
  std::optional<char32_t> character_escape() {
    const char32_t c = peek();
    if (at_end()) return fail<char32_t>(Problem::kSyntax, "\\ at end of pattern");
    ++pos_;
    switch (c) {
      case 'f':
        return 0x0C;
      case 'n':
        return 0x0A;
      case 'r':
        return 0x0D;
      case 't':
        return 0x09;
      case 'v':
        return 0x0B;
      case 'c':
        if (is_ascii_letter(peek())) {
          const char32_t letter = peek();
          ++pos_;
          // The remainder gives the control code for either case: J is 74 and j is 106, and both
          // leave 10, the line feed.
          return letter % 32;
        }
        return fail<char32_t>(Problem::kSyntax, "invalid unicode escape");
      case '0':
        // \0 stands for U+0000 only when no digit follows; \01 would be a legacy octal form, which
        // Unicode mode does not allow.
        if (is_ascii_digit(peek()))
          return fail<char32_t>(Problem::kSyntax, "invalid decimal escape");
        return 0;
      case 'x': {
        const int high = text::hex_digit_value(peek());
        const int low = text::hex_digit_value(peek(1));
        if (high < 0 || low < 0) return fail<char32_t>(Problem::kSyntax, "invalid escape");
        pos_ += 2;
        return static_cast<char32_t>(high * 16 + low);
      }
      case 'u':
        if (std::optional<char32_t> escaped = unicode_escape(true)) return escaped;
        return std::nullopt;
      default:
        // Only syntax characters and "/" may be escaped to mean themselves, so an unknown letter
        // escape such as \a is an error instead of a plain a.
        if (is_syntax_character(c) || c == '/') return c;
        return fail<char32_t>(Problem::kSyntax, "invalid escape");
    }
  }

  // RegExpUnicodeEscapeSequence in Unicode mode, with pos_ after "u".
  std::optional<char32_t> unicode_escape(bool report) {
    auto invalid = [&]() -> std::optional<char32_t> {
      if (report) fail(Problem::kSyntax, "invalid Unicode escape");
      return std::nullopt;
    };
    if (eat('{')) {
      std::uint32_t value = 0;
      std::size_t count = 0;
      while (text::hex_digit_value(peek()) >= 0) {
        value = value * 16 + static_cast<std::uint32_t>(text::hex_digit_value(peek()));
        // Testing after each digit also prevents overflow: the value is at most 0x10FFFF before it
        // is multiplied by 16, which fits easily in 32 bits. Leading zeros may therefore be of any
        // number.
        if (value > static_cast<std::uint32_t>(kMaxCodePoint)) return invalid();
        ++pos_;
        ++count;
      }
      if (count == 0 || !eat('}')) return invalid();
      return static_cast<char32_t>(value);
    }
    // Reads ahead without moving the position, so a second escape can be examined and then left
    // alone if it is not a trail surrogate.
    auto four_hex = [&](std::size_t at) -> std::optional<char32_t> {
      char32_t value = 0;
      for (std::size_t i = 0; i < 4; ++i) {
        const int digit = text::hex_digit_value(peek(at + i));
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<char32_t>(digit);
      }
      return value;
    };
    std::optional<char32_t> lead = four_hex(0);
    if (!lead) return invalid();
    pos_ += 4;
    // Two escapes that form a surrogate pair count as one code point. The offset 2 skips the
    // second backslash and u, and the 6 consumed are those two plus four digits. If no trail
    // follows, the lead is returned alone and the next escape is parsed on its own.
    if (*lead >= 0xD800 && *lead <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
      std::optional<char32_t> trail = four_hex(2);
      if (trail && *trail >= 0xDC00 && *trail <= 0xDFFF) {
        pos_ += 6;
        return 0x10000 + ((*lead - 0xD800) << 10) + (*trail - 0xDC00);
      }
    }
    return lead;
  }

  // --- Character classes (the "v" flag's syntax) -----------------------------------------------

  // CharacterClass, with pos_ at "[". The result is in the matching domain (see leaf()).
  std::optional<CodePointSet> character_class() {
    ++pos_;
    const bool negate = eat('^');
    std::optional<CodePointSet> contents = class_contents();
    if (!contents) return std::nullopt;
    if (!eat(']')) return fail<CodePointSet>(Problem::kSyntax, "unterminated character class");
    // An empty class is allowed: [] matches nothing, and its negation [^] matches any code point.
    return negate ? complement(*contents) : *contents;
  }

  // The character is kept beside the set because only a single character can begin a range; a
  // nested class or \d before a "-" cannot.
  struct Operand {
    CodePointSet set;
    std::optional<char32_t> character;  // when the operand is a single ClassSetCharacter
  };

  // Parses a union, a chain of && or a chain of --, which cannot be mixed at one level. Stops at
  // the "]" and leaves it for character_class().
  std::optional<CodePointSet> class_contents() {
    if (peek() == ']') return CodePointSet();
    std::optional<Operand> first = class_operand();
    if (!first) return std::nullopt;
    CodePointSet result;
    bool first_is_range = false;
    // A doubled dash is the subtraction operator, so a range is assumed only when the dash stands
    // alone.
    if (first->character && peek() == '-' && peek(1) != '-') {
      std::optional<CodePointSet> range = class_range(*first->character);
      if (!range) return std::nullopt;
      result = *range;
      first_is_range = true;
    } else {
      result = first->set;
    }
    const bool intersection = peek() == '&' && peek(1) == '&';
    const bool subtraction = peek() == '-' && peek(1) == '-';
    if (intersection || subtraction) {
      // A range cannot be a direct operand: [a-z&&b] is an error and has to be written [[a-z]&&b].
      if (first_is_range) return fail<CodePointSet>(Problem::kSyntax, "invalid set operation");
      const char32_t op = peek();
      while (peek() == op && peek(1) == op) {
        pos_ += 2;
        if (intersection && peek() == '&') {
          return fail<CodePointSet>(Problem::kSyntax, "invalid set operation");
        }
        std::optional<Operand> operand = class_operand();
        if (!operand) return std::nullopt;
        if (intersection) {
          // Both sides are folded when case is ignored, so [[a-z]&&K] compares k with a-z and
          // keeps k.
          result.retainAll(operand->set);
        } else {
          result.removeAll(operand->set);
        }
      }
      // After a chain only the closing bracket is valid. This catches a switch of operator, as in
      // [a&&b--c], and a stray operand, as in [a&&bc].
      if (peek() != ']') return fail<CodePointSet>(Problem::kSyntax, "invalid set operation");
      return result;
    }
    while (peek() != ']') {
      if (at_end()) return fail<CodePointSet>(Problem::kSyntax, "unterminated character class");
      // An operator that appears once a union has begun, as in [ab&&c], is refused.
      if ((peek() == '&' && peek(1) == '&') || (peek() == '-' && peek(1) == '-')) {
        return fail<CodePointSet>(Problem::kSyntax, "invalid set operation");
      }
      std::optional<Operand> operand = class_operand();
      if (!operand) return std::nullopt;
      if (operand->character && peek() == '-' && peek(1) != '-') {
        std::optional<CodePointSet> range = class_range(*operand->character);
        if (!range) return std::nullopt;
        result.addAll(*range);
      } else {
        result.addAll(operand->set);
      }
    }
    return result;
  }

  // ClassSetRange, with pos_ at "-".
  std::optional<CodePointSet> class_range(char32_t low) {
    ++pos_;
    std::optional<char32_t> high = class_set_character();
    if (!high) return std::nullopt;
    // The bounds are compared as written, before folding, so [Z-a] is in order (0x5A to 0x61) even
    // when case is ignored. Equal bounds are allowed.
    if (*high < low) return fail<CodePointSet>(Problem::kSyntax, "range out of order");
    return leaf(CodePointSet(static_cast<UChar32>(low), static_cast<UChar32>(*high)));
  }

  std::optional<Operand> class_operand() {
    if (at_end()) return fail<Operand>(Problem::kSyntax, "unterminated character class");
    if (peek() == '[') {
      std::optional<CodePointSet> nested = character_class();
      if (!nested) return std::nullopt;
      return Operand{*nested, std::nullopt};
    }
    if (peek() == '\\') {
      ++pos_;
      if (std::optional<CodePointSet> set = class_escape()) return Operand{*set, std::nullopt};
      if (failure_) return std::nullopt;
      if (peek() == 'q') {
        ++pos_;
        std::optional<CodePointSet> strings = class_string_disjunction();
        if (!strings) return std::nullopt;
        return Operand{*strings, std::nullopt};
      }
      // Steps back onto the backslash, since class_set_character() expects to see it and handle
      // the escape itself.
      --pos_;
    }
    std::optional<char32_t> character = class_set_character();
    if (!character) return std::nullopt;
    return Operand{leaf(single(*character)), character};
  }

  // \q{...}, with pos_ after "q". Strings of other than one code point are refused.
  std::optional<CodePointSet> class_string_disjunction() {
    if (!eat('{')) return fail<CodePointSet>(Problem::kSyntax, "invalid escape");
    CodePointSet result;
    std::size_t length = 0;
    bool strings = false;
    while (true) {
      if (peek() == '}' || peek() == '|') {
        // Each "|" or "}" closes one string. \q{a|b} adds a and b, while \q{ab} and the empty \q{}
        // set the flag.
        if (length != 1) strings = true;
        length = 0;
        if (eat('}')) break;
        ++pos_;
        continue;
      }
      std::optional<char32_t> character = class_set_character();
      if (!character) return std::nullopt;
      result.addAll(leaf(single(*character)));
      ++length;
    }
    // Checked only after the closing brace, so that a syntax error further on inside the braces is
    // reported as such and not as an unsupported feature.
    if (strings) return fail<CodePointSet>(Problem::kUnsupported, "strings in character classes");
    return result;
  }

  std::optional<char32_t> class_set_character() {
    const char32_t c = peek();
    if (at_end()) return fail<char32_t>(Problem::kSyntax, "unterminated character class");
    if (c == '\\') {
      ++pos_;
      const char32_t next = peek();
      // Within a class \b is the backspace character, not a word boundary.
      if (next == 'b') {
        ++pos_;
        return 0x08;
      }
      if (is_class_set_reserved_punctuator(next)) {
        ++pos_;
        return next;
      }
      return character_escape();
    }
    if (is_class_set_syntax_character(c)) {
      return fail<char32_t>(Problem::kSyntax, "invalid character in character class");
    }
    // Only the bare doubled form is reserved: [!] and [\!\!] are accepted, but [!!] is not.
    if (is_double_punctuator_character(c) && peek(1) == c) {
      return fail<char32_t>(Problem::kSyntax, "invalid set operation in character class");
    }
    ++pos_;
    return c;
  }

  // --- Sets ----------------------------------------------------------------------------------

  // With ignore case, sets are kept folded (as the "v" flag's MaybeSimpleCaseFolding does) and
  // complemented within the canonical characters; a code point then matches when its folding
  // is in the set.
  CodePointSet leaf(const CodePointSet& set) const { return ignore_case_ ? fold(set) : set; }

  CodePointSet complement(const CodePointSet& set) const {
    CodePointSet result(set);
    result.complement();
    // Keeps the result a folded set. The complement of {k} would otherwise contain K and U+212A,
    // which do not fold to themselves. With them gone, unfold() leaves out k, K and U+212A
    // together.
    if (ignore_case_) result.retainAll(case_folding().canonical);
    return result;
  }

  // Takes a set in the folded domain when case is ignored and stores the literal ranges to match,
  // so the emitter needs no case setting.
  Node set_node(const CodePointSet& set) const {
    Node node;
    node.type = Node::Type::kSet;
    node.ranges = to_ranges(ignore_case_ ? unfold(set) : set);
    return node;
  }

  // Gives the same ranges as folding and unfolding a one-character set, but looks up only this
  // character's relatives instead of walking the whole mapping table. With case ignored, K gives
  // K, k and U+212A.
  Node character_node(char32_t c) const {
    Node node;
    node.type = Node::Type::kSet;
    if (!ignore_case_) {
      node.ranges.emplace_back(c, c);
      return node;
    }
    const CaseFolding& folding = case_folding();
    const auto folded =
        static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
    CodePointSet set = single(folded);
    if (auto it = folding.sources.find(static_cast<UChar32>(folded)); it != folding.sources.end()) {
      for (UChar32 source : it->second)
        set.add(source);
    }
    node.ranges = to_ranges(set);
    return node;
  }

  // --- Output --------------------------------------------------------------------------------

  // One code unit, escaped unless it is an ASCII letter or digit.
  static void emit_unit(char32_t c, Units& out) {
    if ((c >= '0' && c <= '9') || is_ascii_letter(c)) {
      out.push_back(static_cast<wchar_t>(c));
      return;
    }
    static const char kHex[] = "0123456789ABCDEF";
    out += L"\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
      out.push_back(kHex[(c >> shift) & 0xF]);
  }

  static void emit_unit_ranges(const Ranges& ranges, Units& out) {
    for (const auto& [low, high] : ranges) {
      emit_unit(low, out);
      if (high == low) continue;
      // Two neighbouring units are written side by side without a dash. This raw dash is the only
      // one in a class, as literal ones are escaped by emit_unit().
      if (high != low + 1) out.push_back('-');
      emit_unit(high, out);
    }
  }

  // A class of BMP code points (no surrogates among them): whichever of the class and its
  // negation has fewer ranges. The negation is taken within the 16-bit units, so it never
  // takes a surrogate either.
  static void emit_bmp_class(const Ranges& ranges, Units& out) {
    if (ranges.size() == 1 && ranges.front().first == ranges.front().second) {
      emit_unit(ranges.front().first, out);
      return;
    }
    Ranges complement;
    // The first unit not yet covered; any gap before the next range belongs to the negation. For
    // \D the ranges 0-2F, 3A-D7FF and E000-FFFF leave the gaps 30-39 and D800-DFFF, two against
    // three, so the negated form is written and it names the surrogates as excluded.
    char32_t next = 0;
    for (const auto& [low, high] : ranges) {
      if (low > next) complement.emplace_back(next, low - 1);
      next = high + 1;
    }
    if (next <= kLastBmp) complement.emplace_back(next, kLastBmp);
    if (complement.size() < ranges.size()) {
      out += L"[^";
      emit_unit_ranges(complement, out);
    } else {
      out += L"[";
      emit_unit_ranges(ranges, out);
    }
    out += L"]";
  }

  // Supplementary code points low..high as alternatives of surrogate pairs.
  static void emit_supplementary_range(char32_t low, char32_t high, Units& out) {
    Units first;
    Units last;
    append_utf16(first, low);
    append_utf16(last, high);
    const auto pair = [&out](char32_t lead_low, char32_t lead_high, char32_t trail_low,
                             char32_t trail_high) {
      emit_bmp_class({{lead_low, lead_high}}, out);
      emit_bmp_class({{trail_low, trail_high}}, out);
    };
    const auto lead_low = static_cast<char32_t>(first[0]);
    const auto lead_high = static_cast<char32_t>(last[0]);
    const auto trail_low = static_cast<char32_t>(first[1]);
    const auto trail_high = static_cast<char32_t>(last[1]);
    // With a shared lead one pair is enough: U+1F600 to U+1F64F is D83D followed by DE00-DE4F.
    if (lead_low == lead_high) {
      pair(lead_low, lead_low, trail_low, trail_high);
      return;
    }
    // Otherwise the range splits into the rest of the first lead, the full leads between, and the
    // start of the last lead. U+10000 to U+10FFFF gives D800 with DC00-DFFF, D801-DBFE with
    // DC00-DFFF, and DBFF with DC00-DFFF.
    pair(lead_low, lead_low, trail_low, 0xDFFF);
    // Adjacent leads have nothing between them, and emitting the middle part anyway would write a
    // range whose bounds are reversed.
    if (lead_high - lead_low > 1) {
      out += L"|";
      pair(lead_low + 1, lead_high - 1, 0xDC00, 0xDFFF);
    }
    out += L"|";
    pair(lead_high, lead_high, 0xDC00, trail_high);
  }

  static void emit_set(const Ranges& ranges, Units& out) {
    Ranges bmp;
    Ranges supplementary;
    // One range may contribute up to three pieces: 3A-10FFFF is cut into 3A-D7FF, E000-FFFF and
    // 10000-10FFFF. The pieces stay in ascending order.
    for (const auto& [low, high] : ranges) {
      // Surrogate code points never occur in the input: leave them out.
      if (low < kFirstSurrogate) {
        bmp.emplace_back(low, std::min<char32_t>(high, kFirstSurrogate - 1));
      }
      if (high > kLastSurrogate && low <= kLastBmp) {
        bmp.emplace_back(std::max<char32_t>(low, kLastSurrogate + 1), std::min(high, kLastBmp));
      }
      if (high > kLastBmp) supplementary.emplace_back(std::max<char32_t>(low, kLastBmp + 1), high);
    }
    if (bmp.empty() && supplementary.empty()) {
      // A negative lookahead with an empty body fails everywhere. It stands for an empty set and
      // for one that held nothing but surrogates.
      out += L"(?!)";
      return;
    }
    if (supplementary.empty()) {
      emit_bmp_class(bmp, out);
      return;
    }
    // Without the group the alternatives would split the surrounding expression instead of just
    // this set.
    out += L"(?:";
    bool first = true;
    if (!bmp.empty()) {
      emit_bmp_class(bmp, out);
      first = false;
    }
    for (const auto& [low, high] : supplementary) {
      if (!first) out += L"|";
      emit_supplementary_range(low, high, out);
      first = false;
    }
    out += L")";
  }

  static Units number(std::uint64_t value) {
    Units text;
    // Runs at least once, so zero is written as "0" and not as nothing.
    do {
      text.insert(text.begin(), static_cast<wchar_t>('0' + value % 10));
      value /= 10;
    } while (value != 0);
    return text;
  }

  static void emit_quantifier(std::uint64_t min, std::uint64_t max, bool lazy, Units& out) {
    if (min == 0 && max == kInfinity) {
      out += L"*";
    } else if (min == 1 && max == kInfinity) {
      out += L"+";
    } else if (min == 0 && max == 1) {
      out += L"?";
    } else {
      out += L"{" + number(min);
      if (max == kInfinity) {
        out += L",";
      } else if (max != min) {
        out += L"," + number(max);
      }
      out += L"}";
    }
    if (lazy) out += L"?";
  }

  // Appends to result.source depth first, so captures are numbered in the order their parentheses
  // are written. An alternation adds no parentheses of its own, because it is either the root or
  // the child of a node that writes them.
  void emit(const Node& node, Result& result) {
    Units& out = result.source;
    switch (node.type) {
      case Node::Type::kSequence:
        for (const Node& child : node.children)
          emit(child, result);
        break;
      case Node::Type::kAlternation:
        for (std::size_t i = 0; i < node.children.size(); ++i) {
          if (i > 0) out += L"|";
          emit(node.children[i], result);
        }
        break;
      case Node::Type::kSet:
        emit_set(node.ranges, out);
        break;
      case Node::Type::kAssertion:
        out += node.assertion;
        break;
      case Node::Type::kGroup:
        out += L"(?:";
        emit(node.children.front(), result);
        out += L")";
        break;
      case Node::Type::kCapture:
        out += L"(";
        // Counted before the body is emitted, so that an outer group gets a lower number than the
        // groups inside it, as std::regex numbers them.
        result.group_map[node.js_group - 1] = ++result.std_groups;
        emit(node.children.front(), result);
        out += L")";
        break;
      case Node::Type::kLookahead:
        out += node.negative ? L"(?!" : L"(?=";
        emit(node.children.front(), result);
        out += L")";
        break;
      case Node::Type::kRepeat:
        emit_repeat(node, result);
        break;
    }
  }

  void emit_repeat(const Node& node, Result& result) {
    Units& out = result.source;
    // The group makes the quantifier apply to the whole atom, and being non-capturing it leaves
    // the sub-match numbers alone.
    out += L"(?:";
    emit(node.children.front(), result);
    out += L")";
    // With equal bounds there is no choice to make, so a{3}? matches just what a{3} does and the
    // lazy mark is dropped.
    emit_quantifier(node.min, node.max, node.lazy && node.max != node.min, out);
  }

  // A view only: the text has to outlive the translator.
  std::u32string_view source_;
  std::size_t pos_ = 0;
  // The setting that also selects the traits class of the compiled regex; ignore_case_ starts
  // equal to it and changes inside modifier groups.
  const bool global_ignore_case_;
  bool ignore_case_;
  bool dot_all_ = false;
  // The number of groups in the whole source, known before parsing starts, whereas js_groups_
  // counts those opened so far.
  std::size_t total_groups_ = 0;
  std::vector<std::u32string> all_names_;
  std::size_t js_groups_ = 0;
  std::vector<std::u32string> names_;
  std::optional<Error> failure_;
};

}  // namespace

struct PatternRegex::Impl {
  // The alternative in use follows the global case setting. The two differ only in which
  // characters \b and \B count as part of a word.
  std::variant<CaseSensitiveRegex, CaseInsensitiveRegex> regex;
  std::vector<std::size_t> group_map;
};

Expected<PatternRegex> PatternRegex::compile(std::u32string_view source, bool ignore_case) {
  Translator translator(source, ignore_case);
  Expected<Translator::Result> translated = translator.run();
  if (!translated) return translated.error();
  auto impl = std::make_shared<Impl>();
  impl->group_map = std::move(translated->group_map);
  try {
    constexpr auto kFlags = std::regex_constants::ECMAScript;
    std::size_t marks = 0;
    if (ignore_case) {
      impl->regex.emplace<CaseInsensitiveRegex>(translated->source, kFlags);
      marks = std::get<CaseInsensitiveRegex>(impl->regex).mark_count();
    } else {
      impl->regex.emplace<CaseSensitiveRegex>(translated->source, kFlags);
      marks = std::get<CaseSensitiveRegex>(impl->regex).mark_count();
    }
    // If the counts differed, group_map would point at the wrong sub-matches, so the expression is
    // refused rather than returning misplaced captures.
    if (marks != translated->std_groups) {
      return make_error(std::string(kUnsupportedRegexpPrefix) +
                        "std::regex counted the capture groups differently");
    }
  } catch (const std::exception& e) {
    return make_error(std::string(kUnsupportedRegexpPrefix) + "std::regex refused it (" + e.what() +
                      ")");
  }
  PatternRegex regex;
  regex.impl_ = std::move(impl);
  return regex;
}

// The result has one entry per ECMAScript group, without the overall match. No value means no
// match, so an expression without groups that matches returns an empty vector instead.
std::optional<std::vector<std::optional<std::string>>> PatternRegex::exec(
    std::string_view input) const {
  const std::u32string code_points = to_code_points(input);
  // The limit is in code points, not in bytes of the input or UTF-16 units.
  if (code_points.size() > kMaxInputLength) return std::nullopt;
  Units subject;
  subject.reserve(code_points.size());
  for (const char32_t c : code_points)
    append_utf16(subject, c);
  // Holds iterators into subject, so subject must stay alive and unmodified until the groups have
  // been copied out.
  std::wsmatch match;
  try {
    const bool matched = std::visit(
        [&](const auto& regex) {
          // The flag ties the match to the start of the input but not to its end: the expression a
          // matches "ab" unless its source asks for the end with $.
          return std::regex_search(subject, match, regex, std::regex_constants::match_continuous);
        },
        impl_->regex);
    if (!matched) return std::nullopt;
  } catch (const std::exception&) {
    // std::regex gave up (error_complexity, error_stack, allocation): no match.
    return std::nullopt;
  }
  std::vector<std::optional<std::string>> groups;
  groups.reserve(impl_->group_map.size());
  for (std::size_t index : impl_->group_map) {
    const auto& sub = match[index];
    // A group that took no part is kept apart from one that matched nothing: (a)|b on "b" gives an
    // empty optional, (a*) on "b" an empty string.
    if (!sub.matched) {
      groups.emplace_back();
    } else {
      const auto offset = static_cast<std::size_t>(sub.first - subject.begin());
      groups.emplace_back(utf16_to_utf8(std::wstring_view(subject).substr(offset, sub.length())));
    }
  }
  return groups;
}

}  // namespace fw::url::detail
