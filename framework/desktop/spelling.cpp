/*
 * Builds an ordered list of languages without duplicates from a preference list and a locale. Each
 * entry is reduced by language_of and appended by add, which drops empty and repeated names, so
 * the first mention fixes a language's place. The list "de_AT:en" with the locale "fr_FR.UTF-8"
 * gives de_AT, de, en, fr_FR, fr.
 */
#include "framework/desktop/spelling.h"

#include <algorithm>

#include "framework/text/ascii.h"

namespace fw::desktop {
namespace {

// "de_AT.UTF-8@euro" to "de_AT"; empty for what names no language.
std::string language_of(std::string_view entry) {
  entry = entry.substr(0, entry.find_first_of(".@"));
  if (entry.empty() || entry == "C" || entry == "POSIX") return {};
  // Either separator is read, but the result has an underscore: "pt-BR" becomes pt_BR.
  const auto base_end = entry.find_first_of("_-");
  const std::string_view base = entry.substr(0, base_end);
  if (base.size() < 2 || base.size() > 3 ||
      !std::all_of(base.begin(), base.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
    return {};
  }
  std::string language(base);
  if (base_end == std::string_view::npos) return language;
  const std::string_view territory = entry.substr(base_end + 1);
  // An unusable territory costs only itself: "de_" and "de_A!" both give de.
  if (territory.empty() || !std::all_of(territory.begin(), territory.end(),
                                        [](char c) { return text::is_ascii_alphanumeric(c); })) {
    return language;
  }
  return language + "_" + std::string(territory);
}

void add(std::vector<std::string>& languages, std::string language) {
  if (language.empty()) return;
  if (std::find(languages.begin(), languages.end(), language) == languages.end())
    languages.push_back(std::move(language));
}

}  // namespace

std::vector<std::string> spelling_languages(std::string_view language_list,
                                            std::string_view locale) {
  std::vector<std::string> languages;
  // As gettext does, LANGUAGE counts only where a locale is set at all.
  const std::string main = language_of(locale);
  if (!main.empty()) {
    std::string_view rest = language_list;
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      const std::string language = language_of(rest.substr(0, colon));
      add(languages, language);
      // Without an underscore find gives npos, substr keeps the whole name, and add drops the
      // repeat.
      add(languages, language.substr(0, language.find('_')));
      // Needed before the step below: npos + 1 wraps to 0, which would remove nothing and loop
      // forever.
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  add(languages, main);
  add(languages, main.substr(0, main.find('_')));
  return languages;
}

}  // namespace fw::desktop
