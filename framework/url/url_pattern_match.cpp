// Matching a part list without regular expressions: parts of fixed text, segment wildcards and
// full wildcards, with their prefixes, suffixes and modifiers.
//
// The result is the one ECMAScript's backtracking matcher finds for the generated expression
// (see generate_regular_expression_and_name_list): at each choice it takes the first
// alternative, in the expression's priority order, from which the rest can still match. Whether
// the rest can match from a position is computed first, backwards over the input, one table per
// part; following the first viable choices forwards then gives the groups. Time and memory are
// proportional to the input length times the number of parts, and the stack does not grow with
// the input.

#include <unicode/uchar.h>

#include <limits>

#include "framework/url/url_pattern_internal.h"
#include "framework/url/url_pattern_unicode.h"

namespace fw::url::detail {
namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

bool is_line_terminator(char32_t c) {
  return c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029;
}

char32_t simple_fold(char32_t c) {
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

// A bit table over positions 0..n with "first set position at or after x" and "last set
// position at or before x".
class PositionSet {
 public:
  explicit PositionSet(std::size_t n) : bits_(n + 1, 0) {}
  void set(std::size_t position) { bits_[position] = 1; }
  bool contains(std::size_t position) const {
    return position < bits_.size() && bits_[position] != 0;
  }

  // Must be called once every position is known.
  void index() {
    const std::size_t size = bits_.size();
    next_.assign(size + 1, kNone);
    previous_.assign(size, kNone);
    for (std::size_t i = size; i-- > 0;)
      next_[i] = bits_[i] != 0 ? i : next_[i + 1];
    std::size_t last = kNone;
    for (std::size_t i = 0; i < size; ++i) {
      if (bits_[i] != 0) last = i;
      previous_[i] = last;
    }
  }

  // The first set position in [low, high], scanning upwards, or kNone.
  std::size_t first_upwards(std::size_t low, std::size_t high) const {
    if (low > high || low >= bits_.size()) return kNone;
    const std::size_t found = next_[low];
    return found != kNone && found <= high ? found : kNone;
  }

  // The first set position in [low, high], scanning downwards, or kNone.
  std::size_t first_downwards(std::size_t low, std::size_t high) const {
    if (low > high || low >= bits_.size()) return kNone;
    const std::size_t found = previous_[std::min(high, bits_.size() - 1)];
    return found != kNone && found >= low ? found : kNone;
  }

  // For tables filled from the end backwards: records that position and everything after it
  // are final, so that first_upwards may be asked about them.
  void settle(std::size_t position) {
    if (next_.size() != bits_.size() + 1) next_.assign(bits_.size() + 1, kNone);
    next_[position] = bits_[position] != 0 ? position : next_[position + 1];
  }

 private:
  std::vector<char> bits_;
  std::vector<std::size_t> next_;
  std::vector<std::size_t> previous_;
};

class PartListMatcher {
 public:
  PartListMatcher(const std::vector<Part>& parts, const Options& options, std::u32string input)
      : parts_(parts), options_(options), input_(std::move(input)), n_(input_.size()) {
    if (options_.ignore_case) {
      folded_input_.reserve(n_);
      for (char32_t c : input_)
        folded_input_.push_back(simple_fold(c));
    }
    if (!options_.delimiter_code_point.empty()) {
      delimiter_ = static_cast<char32_t>(options_.delimiter_code_point.front());
    }
    line_end_.assign(n_ + 1, n_);
    segment_end_.assign(n_ + 1, n_);
    for (std::size_t i = n_; i-- > 0;) {
      line_end_[i] = is_line_terminator(input_[i]) ? i : line_end_[i + 1];
      segment_end_[i] = delimiter_ && input_[i] == *delimiter_ ? i : segment_end_[i + 1];
    }
    for (const Part& part : parts_) {
      texts_.push_back({fold_text(part.value), fold_text(part.prefix), fold_text(part.suffix)});
    }
  }

  std::optional<std::vector<std::optional<std::string>>> run() {
    // viable_[i]: the positions from which parts i.. match the rest of the input.
    viable_.assign(parts_.size() + 1, PositionSet(n_));
    loops_.assign(parts_.size(), PositionSet(0));
    viable_[parts_.size()].set(n_);
    viable_[parts_.size()].index();
    for (std::size_t i = parts_.size(); i-- > 0;)
      fill(i);
    if (!viable_[0].contains(0)) return std::nullopt;
    std::vector<std::optional<std::string>> groups;
    std::size_t position = 0;
    for (std::size_t i = 0; i < parts_.size(); ++i)
      position = follow(i, position, groups);
    return groups;
  }

 private:
  struct Texts {
    std::u32string value;
    std::u32string prefix;
    std::u32string suffix;
  };

  std::u32string fold_text(std::string_view text) const {
    std::u32string code_points = to_code_points(text);
    if (options_.ignore_case) {
      for (char32_t& c : code_points)
        c = simple_fold(c);
    }
    return code_points;
  }

  // The end of `text` when it matches at `position`, or kNone.
  std::size_t after(const std::u32string& text, std::size_t position) const {
    if (position > n_ || n_ - position < text.size()) return kNone;
    const std::u32string& subject = options_.ignore_case ? folded_input_ : input_;
    for (std::size_t k = 0; k < text.size(); ++k) {
      if (subject[position + k] != text[k]) return kNone;
    }
    return position + text.size();
  }

  bool is_full(const Part& part) const { return part.type == PartType::kFullWildcard; }

  // Where the wildcard of `part` may end when it starts at `start`: [low, high]; a full
  // wildcard ("." repeated greedily) tries them downwards, a segment wildcard (lazily repeated
  // class) upwards.
  std::pair<std::size_t, std::size_t> wildcard_range(const Part& part, std::size_t start,
                                                     bool non_empty) const {
    if (is_full(part)) return {non_empty ? start + 1 : start, line_end_[start]};
    return {start + 1, segment_end_[start]};
  }

  std::size_t first_end(const Part& part, std::size_t start, bool non_empty,
                        const PositionSet& ends) const {
    if (start > n_) return kNone;
    const auto [low, high] = wildcard_range(part, start, non_empty);
    return is_full(part) ? ends.first_downwards(low, high) : ends.first_upwards(low, high);
  }

  bool repeats(const Part& part) const {
    return part.modifier == PartModifier::kZeroOrMore || part.modifier == PartModifier::kOneOrMore;
  }
  bool may_skip(const Part& part) const {
    return part.modifier == PartModifier::kOptional || part.modifier == PartModifier::kZeroOrMore;
  }

  void fill(std::size_t i) {
    const Part& part = parts_[i];
    const Texts& texts = texts_[i];
    const PositionSet& next = viable_[i + 1];
    PositionSet& viable = viable_[i];
    if (part.type == PartType::kFixedText) {
      // (?:T), (?:T)?, (?:T)* or (?:T)+; T is never empty. repeated[p]: some number of T from p
      // reaches a viable position.
      std::vector<char> repeated(n_ + 1, 0);
      for (std::size_t p = n_ + 1; p-- > 0;) {
        const std::size_t end = after(texts.value, p);
        const bool once = end != kNone && next.contains(end);
        repeated[p] = next.contains(p) || (end != kNone && repeated[end] != 0);
        bool ok = false;
        switch (part.modifier) {
          case PartModifier::kNone:
            ok = once;
            break;
          case PartModifier::kOptional:
            ok = once || next.contains(p);
            break;
          case PartModifier::kZeroOrMore:
            ok = repeated[p] != 0;
            break;
          case PartModifier::kOneOrMore:
            ok = end != kNone && repeated[end] != 0;
            break;
        }
        if (ok) viable.set(p);
      }
      viable.index();
      return;
    }
    if (texts.prefix.empty() && texts.suffix.empty()) {
      // (R), (R)?, ((?:R)*) or ((?:R)+). A repeated wildcard ends where the wildcard alone
      // could, tried from the longest; an optional one must not match the empty string
      // (ECMAScript rejects an empty optional iteration) and otherwise is skipped.
      for (std::size_t p = n_ + 1; p-- > 0;) {
        if (choose_bare(i, p) != kNone || (may_skip(part) && next.contains(p))) viable.set(p);
      }
      viable.index();
      return;
    }
    // (?:P(R)S)[?] or (?:P((?:R)(?:SP(?:R))*)S)[?]. finish: S then the rest.
    PositionSet finish(n_);
    for (std::size_t e = 0; e <= n_; ++e) {
      const std::size_t end = after(texts.suffix, e);
      if (end != kNone && next.contains(end)) finish.set(e);
    }
    finish.index();
    if (repeats(part)) {
      // loop: after a wildcard ending at e, more iterations or S then the rest, iterations
      // first. Iterations consume S and P, never nothing, so e only grows.
      PositionSet& loop = loops_[i] = PositionSet(n_);
      for (std::size_t e = n_ + 1; e-- > 0;) {
        if (can_iterate(i, e) || finish.contains(e)) loop.set(e);
        loop.settle(e);
      }
      loop.index();
    }
    for (std::size_t p = n_ + 1; p-- > 0;) {
      const std::size_t start = after(texts.prefix, p);
      const PositionSet& ends = repeats(part) ? loops_[i] : finish;
      if ((start != kNone && first_end(part, start, false, ends) != kNone) ||
          (may_skip(part) && next.contains(p))) {
        viable.set(p);
      }
    }
    viable.index();
  }

  // For a wildcard without prefix and suffix starting at p: its first viable end, or kNone.
  std::size_t choose_bare(std::size_t i, std::size_t p) const {
    const Part& part = parts_[i];
    const PositionSet& next = viable_[i + 1];
    if (repeats(part)) {
      const std::size_t high = is_full(part) ? line_end_[p] : segment_end_[p];
      const bool non_empty = part.modifier == PartModifier::kOneOrMore && !is_full(part);
      return next.first_downwards(non_empty ? p + 1 : p, high);
    }
    return first_end(part, p, part.modifier == PartModifier::kOptional, next);
  }

  // Whether, after a wildcard ending at e in repeated part i, one more iteration (S, P and a
  // wildcard) can go on viably. Only ends after e are consulted, which are already settled.
  bool can_iterate(std::size_t i, std::size_t e) const {
    const Texts& texts = texts_[i];
    const std::size_t after_suffix = after(texts.suffix, e);
    if (after_suffix == kNone) return false;
    const std::size_t start = after(texts.prefix, after_suffix);
    if (start == kNone) return false;
    const auto [low, high] = wildcard_range(parts_[i], start, false);
    return loops_[i].first_upwards(low, high) != kNone;
  }

  // Takes part i from `position` as the matcher would; returns where it ends.
  std::size_t follow(std::size_t i, std::size_t position,
                     std::vector<std::optional<std::string>>& groups) const {
    const Part& part = parts_[i];
    const Texts& texts = texts_[i];
    const PositionSet& next = viable_[i + 1];
    if (part.type == PartType::kFixedText) {
      std::size_t end = position;
      switch (part.modifier) {
        case PartModifier::kNone:
          return after(texts.value, position);
        case PartModifier::kOptional: {
          const std::size_t once = after(texts.value, position);
          return once != kNone && next.contains(once) ? once : position;
        }
        case PartModifier::kZeroOrMore:
        case PartModifier::kOneOrMore: {
          // As many as possible, then back off to the last viable count.
          std::vector<std::size_t> stops{position};
          while ((end = after(texts.value, end)) != kNone)
            stops.push_back(end);
          const std::size_t fewest = part.modifier == PartModifier::kOneOrMore ? 1 : 0;
          for (std::size_t k = stops.size(); k-- > fewest;) {
            if (next.contains(stops[k])) return stops[k];
          }
          return kNone;  // not reached: the part was viable
        }
      }
    }
    if (texts.prefix.empty() && texts.suffix.empty()) {
      const std::size_t end = choose_bare(i, position);
      if (end == kNone) {  // skipped
        groups.emplace_back();
        return position;
      }
      groups.emplace_back(substring(position, end));
      return end;
    }
    const std::size_t start = after(texts.prefix, position);
    if (start != kNone) {
      if (!repeats(part)) {
        PositionSet finish(n_);
        for (std::size_t e = start; e <= n_; ++e) {
          const std::size_t end = after(texts.suffix, e);
          if (end != kNone && next.contains(end)) finish.set(e);
        }
        finish.index();
        const std::size_t e = first_end(part, start, false, finish);
        if (e != kNone) {
          groups.emplace_back(substring(start, e));
          return e + texts.suffix.size();
        }
      } else {
        const PositionSet& loop = loops_[i];
        std::size_t e = first_end(part, start, false, loop);
        if (e != kNone) {
          while (true) {
            const std::size_t after_suffix = after(texts.suffix, e);
            const std::size_t next_start =
                after_suffix == kNone ? kNone : after(texts.prefix, after_suffix);
            const std::size_t next_e =
                next_start == kNone ? kNone : first_end(part, next_start, false, loop);
            if (next_e == kNone) break;
            e = next_e;
          }
          groups.emplace_back(substring(start, e));
          return e + texts.suffix.size();
        }
      }
    }
    groups.emplace_back();  // skipped
    return position;
  }

  std::string substring(std::size_t from, std::size_t to) const {
    return to_utf8(std::u32string_view(input_).substr(from, to - from));
  }

  const std::vector<Part>& parts_;
  const Options& options_;
  std::u32string input_;
  std::size_t n_;
  std::u32string folded_input_;
  std::optional<char32_t> delimiter_;
  std::vector<std::size_t> line_end_;
  std::vector<std::size_t> segment_end_;
  std::vector<Texts> texts_;
  std::vector<PositionSet> viable_;
  std::vector<PositionSet> loops_;
};

}  // namespace

std::optional<std::vector<std::optional<std::string>>> match_part_list(
    const std::vector<Part>& part_list, const Options& options, std::string_view input) {
  using Groups = std::vector<std::optional<std::string>>;
  // The shapes of an origin pattern's components, without the tables.
  if (part_list.empty()) return input.empty() ? std::optional<Groups>(Groups()) : std::nullopt;
  if (part_list.size() == 1) {
    const Part& part = part_list.front();
    const bool plain =
        part.modifier == PartModifier::kNone && part.prefix.empty() && part.suffix.empty();
    if (plain && part.type == PartType::kFullWildcard) {
      for (char32_t c : to_code_points(input)) {
        if (is_line_terminator(c)) return std::nullopt;
      }
      return Groups{std::string(input)};
    }
    if (plain && part.type == PartType::kFixedText && !options.ignore_case) {
      return input == part.value ? std::optional<Groups>(Groups()) : std::nullopt;
    }
  }
  return PartListMatcher(part_list, options, to_code_points(input)).run();
}

}  // namespace fw::url::detail
