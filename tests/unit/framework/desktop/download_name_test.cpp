/*
 * Checks the two steps that give a download its file name. plain_file_name reduces a suggestion to
 * a single name within a byte limit, and numbered_variant derives the alternatives for when that
 * name is taken.
 */
#include "framework/desktop/download_name.h"

#include <gtest/gtest.h>

namespace fw::desktop {
namespace {

// Both kinds of slash separate folders, and only the last part counts. Each replaced character
// gives one underscore, so the two bytes \xc2\x85 give one, but invalid UTF-8 gives one per byte:
// \xed\xa0\x80 becomes three. The text direction mark in the invoice row is removed without a
// trace. The .desktop check ignores case and comes after trailing dots are gone, so
// "evil.desktop." gets its .txt too.
TEST(PlainFileName, ReducesSuggestionsToOnePlainName) {
  struct Case {
    // A string_view, so that the row with an embedded NUL can state its length of 7.
    std::string_view suggested;
    std::string_view plain;
  };
  const Case cases[] = {
      {"report.csv", "report.csv"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\Windows\\evil.dll", "evil.dll"},
      {"dir/", "download"},
      {"..", "download"},
      {"", "download"},
      {"...hidden", "hidden"},
      {" . .name", "name"},
      {"trailing. . ", "trailing"},
      {"evil.desktop", "evil.desktop.txt"},
      {"EVIL.DeskTop", "EVIL.DeskTop.txt"},
      {"evil.desktop.", "evil.desktop.txt"},
      {"launcher.desktop.txt", "launcher.desktop.txt"},
      {std::string_view("a\0b.txt", 7), "a_b.txt"},
      {"line\nbreak\r.txt", "line_break_.txt"},
      {"tab\t\x7f.txt", "tab__.txt"},
      {"c1\xc2\x85.txt", "c1_.txt"},
      {"what?:*<>|\".txt", "what_______.txt"},
      {"invoice\xe2\x80\xae"
       "fdp.exe",
       "invoicefdp.exe"},
      {"bad\xff\xfeutf8.txt", "bad__utf8.txt"},
      {"overlong\xc0\xaf.txt", "overlong__.txt"},
      {"surrogate\xed\xa0\x80.txt", "surrogate___.txt"},
      {"résumé 日本.pdf", "résumé 日本.pdf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plain_file_name(c.suggested), c.plain) << c.suggested;
  }
}

TEST(PlainFileName, LongNamesKeepTheirExtensionAndWholeCharacters) {
  const std::string stem(300, 'a');
  const std::string plain = plain_file_name(stem + ".csv");
  // 304 bytes go in; the stem is cut to make room for the extension.
  EXPECT_EQ(plain.size(), kMaxDownloadNameBytes);
  EXPECT_TRUE(plain.ends_with("a.csv"));

  // Three-byte characters: the cut never splits one.
  std::string wide;
  for (int i = 0; i < 100; ++i)
    wide += "日";
  const std::string cut = plain_file_name(wide);
  EXPECT_LE(cut.size(), kMaxDownloadNameBytes);
  // With three bytes to a character, a remainder would mean a split one.
  EXPECT_EQ(cut.size() % 3, 0u);

  // A launcher name cut short still cannot become a launcher.
  EXPECT_TRUE(plain_file_name(std::string(300, 'b') + ".desktop").ends_with(".txt"));
}

// Number 0 gives the name itself, so counting can start there. The extension begins at the last
// dot, except that .tar.gz stays together when a stem precedes it.
TEST(NumberedVariant, NumberGoesBeforeTheExtension) {
  EXPECT_EQ(numbered_variant("report.csv", 0), "report.csv");
  EXPECT_EQ(numbered_variant("report.csv", 1), "report (1).csv");
  EXPECT_EQ(numbered_variant("report.csv", 12), "report (12).csv");
  EXPECT_EQ(numbered_variant("README", 2), "README (2)");
  EXPECT_EQ(numbered_variant("backup.tar.gz", 1), "backup (1).tar.gz");
  EXPECT_EQ(numbered_variant("v1.2.notes", 1), "v1.2 (1).notes");
  EXPECT_EQ(numbered_variant(".tar.gz", 1), ".tar (1).gz");
}

}  // namespace
}  // namespace fw::desktop
