#include "framework/desktop/spelling.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fw::desktop {
namespace {

TEST(Spelling, LanguagesInTheUsersOrderEachWithItsBase) {
  using Languages = std::vector<std::string>;
  struct Case {
    const char* language_list;
    const char* locale;
    Languages expected;
  };
  const Case cases[] = {
      {"", "en_US.UTF-8", {"en_US", "en"}},
      {"", "de_AT.UTF-8@euro", {"de_AT", "de"}},
      {"", "fr", {"fr"}},
      {"de_CH:fr:en_GB", "de_CH.UTF-8", {"de_CH", "de", "fr", "en_GB", "en"}},
      // The locale's own language last when LANGUAGE does not name it.
      {"pt_BR", "en_US.UTF-8", {"pt_BR", "pt", "en_US", "en"}},
      // Empty, repeated and malformed entries are skipped.
      {"::sv_SE::sv:../x:EN", "sv_SE.UTF-8", {"sv_SE", "sv"}},
      // As gettext has it, LANGUAGE does not count under the C locale.
      {"de", "C", {}},
      {"de", "POSIX", {}},
      {"de", "C.UTF-8", {}},
      {"", "", {}},
      {"ast_ES:es", "ast_ES.UTF-8", {"ast_ES", "ast", "es"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spelling_languages(c.language_list, c.locale), c.expected)
        << c.language_list << " / " << c.locale;
  }
}

}  // namespace
}  // namespace fw::desktop
