/*
 * Puts target URLs to the navigation decision and looks at two results: the verdict that comes
 * back and the text given to an opener. `check` parses one hosted URL, then judges each row of a
 * table against it with a recorder of its own. The rows fall into three outcomes: allowed with
 * nothing opened, refused with the URL handed over, and refused in silence. The last two tests go
 * past the tables, to an opener that fails and to a handler that outlives the URL it was built
 * from.
 */
#include "src/navigation_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavlin {
namespace {

struct RecordingOpener {
  std::vector<std::string> opened;
  bool fail = false;
  // The opener points back at this recorder, so the recorder must outlive every handler or call
  // that holds the opener.
  Opener opener() {
    return [this](std::string_view url) -> fw::Expected<void> {
      // The text is recorded before the failure is returned, so a test can still see that a
      // failing opener was called. It is copied into a string because the view need not stay valid
      // after the call.
      opened.emplace_back(url);
      if (fail) return fw::make_error("no handler for https");
      return {};
    };
  }
};

fw::url::Url parsed(const char* text) {
  auto url = fw::url::parse(text);
  EXPECT_TRUE(url) << text;
  return *url;
}

// An allowed row has a null `opened` in the tables below. A refused row may have either, so the
// verdict alone does not tell whether the browser was called.
struct Case {
  const char* target;
  bool allowed;
  const char* opened;  // the exact text handed to the default browser, or null
};

void check(const char* hosted_text, const std::vector<Case>& cases) {
  const fw::url::Url hosted = parsed(hosted_text);
  for (const Case& c : cases) {
    // A fresh recorder for each row keeps one row's opening from counting for the next.
    RecordingOpener recorder;
    EXPECT_EQ(allows_navigation(hosted, parsed(c.target), recorder.opener()), c.allowed)
        << c.target;
    if (c.opened != nullptr) {
      // Comparing the whole vector demands exactly one call with exactly this text; a second call
      // fails the row too.
      EXPECT_EQ(recorder.opened, std::vector<std::string>{c.opened}) << c.target;
    } else {
      EXPECT_TRUE(recorder.opened.empty()) << c.target;
    }
  }
}

TEST(NavigationPolicy, KeepsTheHostedOriginAndSendsTheWebToTheBrowser) {
  check("https://app.example.test/",
        {
            // Same origin, whatever the path, query, fragment or credentials.
            {"https://app.example.test/dashboard?tab=2#top", true, nullptr},
            {"https://APP.example.test:443/", true, nullptr},
            {"https://user:pw@app.example.test/x", true, nullptr},
            {"https://app.example.test/?code=abc&state=xyz", true, nullptr},
            {"https://app.example.test.:443/", false, "https://app.example.test./"},
            // Other origins of the web: refused and opened, full text, normalised.
            {"https://app.example.test:8443/", false, "https://app.example.test:8443/"},
            {"http://app.example.test/", false, "http://app.example.test/"},
            {"https://id.example.test/authorize?client_id=1", false,
             "https://id.example.test/authorize?client_id=1"},
            {"HTTPS://ID.Example.TEST/a b?q=\"x\"#frag", false,
             "https://id.example.test/a%20b?q=%22x%22#frag"},
            {"https://app.example.test.evil.test/", false, "https://app.example.test.evil.test/"},
            {"https://app.example.test@evil.test/", false, "https://app.example.test@evil.test/"},
            // Other schemes: refused, nothing opened.
            {"wss://app.example.test/", false, nullptr},
            {"ws://app.example.test/", false, nullptr},
            {"ftp://app.example.test/", false, nullptr},
            {"blob:https://app.example.test/0b7e", true, nullptr},
            {"blob:https://other.example.test/0b7e", false, nullptr},
            {"mailto:someone@example.test", false, nullptr},
            {"tel:+15551234", false, nullptr},
            {"file:///C:/Users/", false, nullptr},
            {"data:text/html,hi", false, nullptr},
            {"javascript:alert(1)", false, nullptr},
            {"tavlin-custom://app.example.test/", false, nullptr},
            // The blank documents, with no query at all.
            {"about:blank", true, nullptr},
            {"about:srcdoc", true, nullptr},
            {"about:blank#x", true, nullptr},
            {"about:blank?x", false, nullptr},
            {"about:blank?", false, nullptr},
            {"about:Blank", false, nullptr},
            {"ABOUT:blank", true, nullptr},
            {"about:config", false, nullptr},
        });
}

TEST(NavigationPolicy, ComparesHostsByKindAndValue) {
  check("http://127.0.0.1:8080/",
        {
            {"http://127.0.0.1:8080/x", true, nullptr},
            {"http://0x7f.1:8080/", true, nullptr},  // the same address, written otherwise
            {"http://2130706433:8080/", true, nullptr},
            {"http://localhost:8080/", false, "http://localhost:8080/"},
            {"http://[::ffff:127.0.0.1]:8080/", false, "http://[::ffff:7f00:1]:8080/"},
            {"http://127.0.0.1/", false, "http://127.0.0.1/"},
        });
  // Port 80 is the default for http, so writing it out does not change the origin.
  check("http://[::1]/", {
                             {"http://[0:0:0:0:0:0:0:1]:80/", true, nullptr},
                             {"http://127.0.0.1/", false, "http://127.0.0.1/"},
                         });
  // Parsing turns the Unicode name into its lower-case xn-- form, so both spellings meet the
  // hosted one.
  check("https://xn--bcher-kva.example/", {
                                              {"https://bücher.example/", true, nullptr},
                                              {"https://BÜCHER.example/", true, nullptr},
                                          });
}

// An opaque origin matches nothing, not even the same URL again, so the hosted page's own address
// is refused. Its scheme is not one for the browser either, so nothing is opened.
TEST(NavigationPolicy, AnOpaqueHostedOriginAdmitsOnlyTheBlankDocuments) {
  check("tavlin-app://bundle/", {
                                    {"tavlin-app://bundle/", false, nullptr},
                                    {"about:blank", true, nullptr},
                                    {"https://bundle/", false, "https://bundle/"},
                                });
}

TEST(NavigationPolicy, AFailingOpenerStillRefuses) {
  const fw::url::Url hosted = parsed("https://app.example.test/");
  RecordingOpener recorder;
  recorder.fail = true;
  // The verdict must not depend on the opener's result: a browser that cannot be started is no
  // reason to load the page here.
  EXPECT_FALSE(allows_navigation(hosted, parsed("https://elsewhere.test/"), recorder.opener()));
  EXPECT_EQ(recorder.opened, std::vector<std::string>{"https://elsewhere.test/"});
}

TEST(NavigationPolicy, TheHandlerOwnsItsCopyOfTheHostedUrl) {
  // Declared outside the block because the handler still calls this recorder's opener after the
  // block ends.
  RecordingOpener recorder;
  fw::NavigationHandler handler;
  {
    fw::url::Url hosted = parsed("https://app.example.test/");
    handler = navigation_policy(hosted, recorder.opener());
    // Changed after the handler was built, and gone when the block ends. A handler that referred
    // to this object would not keep judging by `app.example.test`, as the two calls below require.
    hosted.host = fw::url::Domain{"changed.test"};
  }
  EXPECT_TRUE(handler(parsed("https://app.example.test/settings")));
  EXPECT_FALSE(handler(parsed("https://changed.test/")));
}

}  // namespace
}  // namespace tavlin
