/*
 * Checks the steps that close a window: ask the page, ask the user about running downloads, let
 * the page unload, then destroy the window. FakePort records the actions, holds questions until a
 * test answers them and moves time by hand, so deadlines pass without waiting. Closing and
 * Downloads share that port, so the cancelling of downloads appears in the same list of actions as
 * the window's own steps.
 */
#include "framework/desktop/closing.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/fake_port.h"
#include "tests/support/temporary_folder.h"

namespace fw::desktop {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::FakePort;
using Actions = std::vector<std::string>;

// The order of the members must stay: closing_ is built from port_ and downloads_, and downloads_
// from port_ and folder_.
class ClosingTest : public ::testing::Test {
 protected:
  // A download that has a destination and runs.
  void start_download(DownloadId id) {
    downloads_.started(id);
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_TRUE(downloads_.destination(id, "file.bin"));
  }

  fw::testing::TemporaryFolder folder_{"closing-test"};
  FakePort port_;
  Downloads downloads_{
      port_, DownloadPlaces{.downloads_folder = [this] { return (folder_ / "Downloads").string(); },
                            .staging = (folder_ / "staging").string()}};
  Closing closing_{port_, downloads_};
};

// The return value of close_requested says whether the window may go: false while the page is
// still being asked, true once destroy_window has been issued.
TEST_F(ClosingTest, APageWithoutObjectionGetsItsUnloadThenTheWindowGoes) {
  EXPECT_FALSE(closing_.close_requested());
  EXPECT_EQ(port_.actions, Actions{"ask_page_to_close"});
  closing_.page_agreed();
  EXPECT_EQ(port_.actions, (Actions{"ask_page_to_close", "unload_page"}));
  closing_.page_unloaded();
  EXPECT_EQ(port_.actions.back(), "destroy_window");
  EXPECT_TRUE(closing_.close_requested());
}

// The limit is exact: nothing happens one millisecond before kPageAnswer, and the window goes at
// it. A page that gave no answer gets no unload_page either.
TEST_F(ClosingTest, APageThatNeverAnswersCannotKeepTheWindow) {
  closing_.close_requested();
  EXPECT_FALSE(closing_.close_requested());  // a second request while waiting changes nothing
  port_.advance(Closing::kPageAnswer - milliseconds(1));
  EXPECT_EQ(port_.actions, Actions{"ask_page_to_close"});
  port_.advance(milliseconds(1));
  EXPECT_EQ(port_.actions, (Actions{"ask_page_to_close", "destroy_window"}));
}

// page_unloaded is never reported here, so it is kUnload that ends the wait.
TEST_F(ClosingTest, UnloadHandlersThatHangAreCutShort) {
  closing_.close_requested();
  closing_.page_agreed();
  port_.advance(Closing::kUnload);
  EXPECT_EQ(port_.actions.back(), "destroy_window");
}

// With no page left to agree or unload, the window goes at once, without any time passing.
TEST_F(ClosingTest, AProcessThatEndsWhileAskedLetsTheWindowGo) {
  closing_.close_requested();
  closing_.process_gone();
  EXPECT_EQ(port_.actions, (Actions{"ask_page_to_close", "destroy_window"}));
}

// A refusal drops the close request, so the next one starts again by asking the page. Accepting
// only answers the question: the unload still waits for page_agreed.
TEST_F(ClosingTest, ThePageMayAskToStay) {
  closing_.close_requested();
  // Starts empty, so that a callback that never ran cannot pass for a refusal.
  std::optional<bool> left;
  closing_.before_unload([&](bool leave) { left = leave; });
  ASSERT_EQ(port_.asked.size(), 1u);
  EXPECT_EQ(port_.asked[0].question.text, "Leave app?");
  EXPECT_EQ(port_.asked[0].question.accept, "_Leave");
  // The question is the user's to answer: no time limit runs meanwhile.
  port_.advance(seconds(60));
  port_.answer(Reply::refuse);
  EXPECT_EQ(left, false);
  EXPECT_EQ(port_.actions, Actions{"ask_page_to_close"});
  // A later request asks the page again.
  closing_.close_requested();
  EXPECT_EQ(port_.actions, (Actions{"ask_page_to_close", "ask_page_to_close"}));
  closing_.before_unload([&](bool leave) { left = leave; });
  port_.answer(Reply::accept);
  EXPECT_EQ(left, true);
  closing_.page_agreed();
  EXPECT_EQ(port_.actions.back(), "unload_page");
  // The blank page's own question is answered for the user.
  closing_.before_unload([&](bool leave) { left = leave; });
  // Answered questions leave the list, so an empty one shows that the last question was not put to
  // the user.
  EXPECT_TRUE(port_.asked.empty());
}

// A reload request shapes the question only for a while: once kReloadAsks has passed, the wording
// falls back to "Leave page?".
TEST_F(ClosingTest, TheQuestionSaysWhatIsAboutToHappen) {
  const auto asked_for = [&] {
    closing_.before_unload([](bool) {});
    // Copied before the answer, because answering takes the question out of asked.
    const std::string text = port_.asked.back().question.text;
    port_.answer(Reply::refuse);
    return text;
  };
  EXPECT_EQ(asked_for(), "Leave page?");
  closing_.reload_requested();
  EXPECT_EQ(asked_for(), "Reload page?");
  closing_.reload_requested();
  port_.advance(Closing::kReloadAsks);
  EXPECT_EQ(asked_for(), "Leave page?");
  closing_.close_requested();
  EXPECT_EQ(asked_for(), "Leave app?");
}

// The waiting question is brought forward again, and the page is not asked to close while it is
// open.
TEST_F(ClosingTest, AnOpenQuestionComesFirst) {
  closing_.before_unload([](bool) {});
  EXPECT_FALSE(closing_.close_requested());
  EXPECT_EQ(port_.actions, Actions{"present_question"});
}

// Downloads come up only after the page has agreed. Refusing keeps both the transfers and the
// window: no unload_page follows, and the next close request goes through the page again.
TEST_F(ClosingTest, RunningDownloadsAreAskedAboutAndCancelledWithNothingLeft) {
  start_download(1);
  start_download(2);
  // Reports each cancel back at once, as the engine would later, so both downloads have ended by
  // the time answer returns and no grace period has to run.
  port_.on_cancel = [this](DownloadId id) {
    downloads_.failed(id, DownloadError::cancelled, 0, "");
  };
  closing_.close_requested();
  closing_.page_agreed();
  ASSERT_EQ(port_.asked.size(), 1u);
  EXPECT_EQ(port_.asked[0].question.detail,
            "Closing the window cancels 2 downloads; nothing of them is kept.");
  port_.answer(Reply::refuse);
  EXPECT_EQ(downloads_.running(), 2u);
  EXPECT_EQ(port_.actions.back(), "ask_page_to_close");

  closing_.close_requested();
  closing_.page_agreed();
  port_.answer(Reply::accept);
  EXPECT_EQ(downloads_.running(), 0u);
  EXPECT_EQ(port_.actions.back(), "unload_page");
  EXPECT_TRUE(std::filesystem::is_empty(folder_ / "Downloads"));
}

// on_cancel is left unset, so no report of the cancel comes back. Once kStopGrace is over the
// window goes anyway, and the part file is still removed.
TEST_F(ClosingTest, DownloadsThatDoNotStopInTimeAreCutOff) {
  start_download(1);
  closing_.close_requested();
  closing_.process_gone();
  // Even with the process gone, a running download is asked about before the window is destroyed.
  port_.answer(Reply::accept);
  EXPECT_EQ(port_.actions.back(), "cancel_download 1");
  port_.advance(Downloads::kStopGrace);
  EXPECT_EQ(port_.actions.back(), "destroy_window");
  EXPECT_TRUE(std::filesystem::is_empty(folder_ / "Downloads"));
}

}  // namespace
}  // namespace fw::desktop
