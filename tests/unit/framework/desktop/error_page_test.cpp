/*
 * Checks the HTML page shown when the application cannot be loaded or has crashed, and how long to
 * wait between retries. render_error_page returns the whole page as one string, so the tests
 * search for pieces of text in it.
 */
#include "framework/desktop/error_page.h"

#include <gtest/gtest.h>

#include <vector>

namespace fw::desktop {
namespace {

TEST(ErrorPage, TextFromOutsideCannotBreakOut) {
  ErrorPage page;
  page.product_name = "Name<b>";
  page.problem = LoadProblem::refused;
  page.host = "host\"<i>";
  page.address = "http://localhost:6001/?q=</script><script>alert(1)</script>&'\"\\";
  page.icon_url = "data:image/png;base64,AA\"onerror=x";
  const std::string html = render_error_page(page);
  EXPECT_EQ(html.find("</script><script>"), std::string::npos);
  EXPECT_EQ(html.find("<b>\""), std::string::npos);
  EXPECT_EQ(html.find("Name<b>"), std::string::npos);
  EXPECT_EQ(html.find("<i>"), std::string::npos);
  // A raw quote in the icon's address would end the attribute and turn the rest into a new one.
  EXPECT_EQ(html.find("\"onerror"), std::string::npos);
  EXPECT_NE(html.find("Name&lt;b&gt;"), std::string::npos);
  // The address survives as a script string that goes back there.
  EXPECT_NE(html.find(R"(location.href="http://localhost:6001/?q=\u003c/script\u003e)"),
            std::string::npos);
}

TEST(ErrorPage, SaysWhatFailedAndWhatComesNext) {
  struct Case {
    LoadProblem problem;
    bool retrying;
    const char* says;
    const char* button;
  };
  const std::vector<Case> cases = {
      {LoadProblem::refused, true, "refused the connection", "Retry"},
      {LoadProblem::name_not_found, true, "could not be found", "Retry"},
      {LoadProblem::timed_out, true, "took too long", "Retry"},
      {LoadProblem::offline, true, "not connected to a network", "Retry"},
      {LoadProblem::insecure, true, "This is a security problem", "Retry"},
      {LoadProblem::crashed, false, "stopped unexpectedly", "Reload"},
  };
  for (const Case& c : cases) {
    ErrorPage page;
    page.product_name = "Tavlin";
    page.problem = c.problem;
    page.retrying = c.retrying;
    page.host = "localhost:6001";
    page.address = "http://localhost:6001/";
    const std::string html = render_error_page(page);
    EXPECT_NE(html.find(c.says), std::string::npos) << c.says;
    // The bracket and the closing tag tie the word to a button, so the same word elsewhere on the
    // page does not count.
    EXPECT_NE(html.find(std::string(">") + c.button + "</button>"), std::string::npos) << c.says;
    // Compared with the flag to cover both directions: the sentence must appear when retrying and
    // be absent after a crash.
    EXPECT_EQ(html.find("try again by itself") != std::string::npos, c.retrying) << c.says;
  }
}

// The wait starts at 3 seconds and doubles with each attempt: attempt 4 gives 48, and attempt 5
// would give 96 but is held at 60.
TEST(ErrorPage, RetriesWaitLongerUpToAboutAMinute) {
  std::vector<long> waits;
  for (unsigned attempt = 0; attempt < 8; ++attempt)
    waits.push_back(retry_delay(attempt).count());
  EXPECT_EQ(waits, (std::vector<long>{3, 6, 12, 24, 48, 60, 60, 60}));
}

}  // namespace
}  // namespace fw::desktop
