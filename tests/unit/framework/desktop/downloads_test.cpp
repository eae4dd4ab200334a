/*
 * Checks a download from started through destination and progress to finished or failed, using
 * real folders and FakePort. The engine writes into a staging folder while a part file stands in
 * Downloads, and a complete file ends up there under a free name. Tests read the outcome in two
 * places: the names in the folders, and the notices that the port keeps by download id. Time moves
 * only when a test advances the port.
 */
#include "framework/desktop/downloads.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "tests/support/fake_port.h"
#include "tests/support/temporary_folder.h"

namespace fw::desktop {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using testing::FakePort;

// A missing folder counts as an empty one, because directory_iterator would throw on it.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

std::string read(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), {}};
}

class DownloadsTest : public ::testing::Test {
 protected:
  // What the engine does: write the bytes where it was told.
  std::string run(DownloadId id, const std::string& suggested, const std::string& bytes,
                  unsigned status = 200) {
    // Plays a whole transfer and returns the text of its notice. Passing another status gives a
    // transfer that completes but carries a server's error answer.
    downloads_.started(id);
    const auto staged = downloads_.destination(id, suggested);
    // ASSERT cannot be used in a function that returns a value, hence EXPECT and the early return.
    EXPECT_TRUE(staged);
    if (!staged) return {};
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before finished is reported.
    std::ofstream(*staged) << bytes;
    downloads_.progress(id, bytes.size(), bytes.size());
    downloads_.finished(id, status, bytes.size());
    // Counted first, because operator[] would create an empty notice for an id that has none.
    return port_.notices.count(id) != 0 ? port_.notices[id].text : "";
  }

  fw::testing::TemporaryFolder root_{"downloads-test"};
  // Only a path: the fixture does not create the folder, so a test can fill it beforehand or put a
  // file in its place.
  fs::path folder_ = root_ / "Downloads";
  FakePort port_;
  Downloads downloads_{port_,
                       DownloadPlaces{.downloads_folder = [this] { return folder_.string(); },
                                      .staging = (root_.path() / "cache" / "downloads").string()},
                       port_.file_manager()};
};

// Units step by 1000, not 1024, and carry one decimal: 1234567 becomes 1.2 MB. Below 1000 the
// exact count is shown, with a singular for 1.
TEST(SizeText, DecimalUnitsAsTheDesktopShowsThem) {
  EXPECT_EQ(size_text(0), "0 bytes");
  EXPECT_EQ(size_text(1), "1 byte");
  EXPECT_EQ(size_text(999), "999 bytes");
  EXPECT_EQ(size_text(1000), "1.0 kB");
  EXPECT_EQ(size_text(1234567), "1.2 MB");
  EXPECT_EQ(size_text(5'000'000'000), "5.0 GB");
}

TEST_F(DownloadsTest, TheEngineWritesOnlyIntoItsStagingFolder) {
  downloads_.started(1);
  const auto staged = downloads_.destination(1, "../../report.csv");
  ASSERT_TRUE(staged);
  // In the Downloads folder, only the download's own part file exists while it runs.
  EXPECT_EQ(names_in(folder_), std::set<std::string>{"report.csv.part"});
  EXPECT_FALSE(fs::path(*staged).string().starts_with(folder_.string()));
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(::stat(fs::path(*staged).parent_path().c_str(), &st), 0);
  // Only the owner may enter the folder that holds the staged file. The mask removes the file type
  // bits that stat returns along with the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
#endif
  EXPECT_EQ(port_.notices[1].text, "report.csv — starting");
  EXPECT_EQ(port_.notices[1].buttons, std::vector<NoticeButton>{NoticeButton::cancel});
}

// The name is already taken, so the new file is numbered and the older one keeps its content.
TEST_F(DownloadsTest, ACompleteDownloadTakesAFreeNameAndLeavesNothingElse) {
  fs::create_directories(folder_);
  std::ofstream(folder_ / "report.csv") << "mine";
  EXPECT_EQ(run(1, "report.csv", "a,b\n"), "report (1).csv — 4 bytes, saved in Downloads");
  EXPECT_EQ(read(folder_ / "report.csv"), "mine");
  EXPECT_EQ(read(folder_ / "report (1).csv"), "a,b\n");
  EXPECT_EQ(names_in(folder_), (std::set<std::string>{"report.csv", "report (1).csv"}));
  // Holds whether staging was emptied or removed, since names_in treats both alike.
  EXPECT_TRUE(names_in(root_.path() / "cache" / "downloads").empty());
  const Notice& notice = port_.notices[1];
  EXPECT_EQ(notice.look, Notice::Look::done);
  EXPECT_EQ(notice.buttons,
            (std::vector<NoticeButton>{NoticeButton::open, NoticeButton::show_in_folder}));
  downloads_.notice_button(1, NoticeButton::show_in_folder);
  // The button leads to the name the file was saved under, not to the one suggested.
  EXPECT_EQ(port_.actions.back(), "show_in_folder " + folder_.string() + "/report (1).csv");
}

// The transfer itself completes, but status 404 turns finished into a failure and the body already
// written is not kept.
TEST_F(DownloadsTest, AnErrorPageIsNotTheFile) {
  EXPECT_EQ(run(1, "statement.pdf", "<html>Not Found</html>", 404),
            "statement.pdf was not downloaded: the server answered 404");
  EXPECT_EQ(port_.notices[1].look, Notice::Look::failed);
  EXPECT_TRUE(names_in(folder_).empty());
}

// With status 0 the kind of error picks the words. A status from the server takes precedence: the
// last row pairs network with 503 and expects the server's answer as the reason.
TEST_F(DownloadsTest, FailuresSayWhyAndLeaveNothing) {
  const struct {
    DownloadError error;
    unsigned status;
    const char* why;
  } cases[] = {
      {DownloadError::network, 0, "the connection failed"},
      {DownloadError::cancelled, 0, "cancelled"},
      {DownloadError::destination, 0, "it could not be written to the Downloads folder"},
      {DownloadError::other, 0, "the transfer failed"},
      {DownloadError::network, 503, "the server answered 503"},
  };
  DownloadId id = 0;
  for (const auto& c : cases) {
    // A fresh id for each case, so that each notice is looked up on its own.
    ++id;
    downloads_.started(id);
    ASSERT_TRUE(downloads_.destination(id, "data.bin"));
    downloads_.failed(id, c.error, c.status, "");
    EXPECT_EQ(port_.notices[id].text, std::string("data.bin was not downloaded: ") + c.why);
    EXPECT_TRUE(port_.notices[id].closable);
  }
  EXPECT_TRUE(names_in(folder_).empty());
  EXPECT_EQ(downloads_.running(), 0u);
}

// destination was never called, so there is no name yet. The last part of the address serves
// instead, decoded and without its query: Q3%20report.pdf?x=1 gives "Q3 report.pdf".
TEST_F(DownloadsTest, AFailureBeforeANameIsNamedFromItsAddress) {
  downloads_.started(1);
  downloads_.failed(1, DownloadError::network, 0,
                    "http://localhost:6001/files/Q3%20report.pdf?x=1");
  EXPECT_EQ(port_.notices[1].text, "Q3 report.pdf was not downloaded: the connection failed");
}

TEST_F(DownloadsTest, ADownloadsFolderThatCannotBeMadeRefusesTheDownload) {
  // A plain file at this path makes creating the folder fail whatever rights the test runs with.
  std::ofstream(folder_) << "a file where the folder should be";
  downloads_.started(1);
  EXPECT_FALSE(downloads_.destination(1, "x.txt"));
  EXPECT_TRUE(port_.notices[1].text.starts_with(
      "x.txt was not downloaded: the Downloads folder cannot be written ("));
  // The engine then reports the cancel; the notice keeps saying why.
  downloads_.failed(1, DownloadError::cancelled, 0, "");
  EXPECT_TRUE(port_.notices[1].text.starts_with("x.txt was not downloaded: the Downloads folder"));
}

// Both notices are finished at the same moment, and the pointer holds back only the second. When
// it leaves, the full stay begins anew: had only the remaining time counted, notice 2 would be
// gone one second before kDoneNoticeStays.
TEST_F(DownloadsTest, AFinishedNoticeGoesAfterAWhileUnlessThePointerRestsOnIt) {
  run(1, "a.txt", "a");
  run(2, "b.txt", "b");
  downloads_.pointer_on_notice(2, true);
  port_.advance(Downloads::kDoneNoticeStays);
  EXPECT_EQ(port_.notices.count(1), 0u);
  EXPECT_EQ(port_.notices.count(2), 1u);
  downloads_.pointer_on_notice(2, false);
  port_.advance(Downloads::kDoneNoticeStays - seconds(1));
  EXPECT_EQ(port_.notices.count(2), 1u);
  port_.advance(seconds(1));
  EXPECT_EQ(port_.notices.count(2), 0u);
}

// Ten minutes pass and the notice remains, unlike that of a finished download; it goes when
// notice_closed is called.
TEST_F(DownloadsTest, AFailureStaysUntilClosed) {
  run(1, "a.txt", "a", 500);
  port_.advance(seconds(600));
  ASSERT_EQ(port_.notices.count(1), 1u);
  downloads_.notice_closed(1);
  EXPECT_EQ(port_.notices.count(1), 0u);
}

// Download 2 has already finished, so only 1 is cancelled. The callback waits for the engine's
// report, not just for the cancel to be sent, and by then a.bin's part file is gone too.
TEST_F(DownloadsTest, StoppingCancelsEachRunningDownload) {
  downloads_.started(1);
  ASSERT_TRUE(downloads_.destination(1, "a.bin"));
  run(2, "b.bin", "done already");
  bool stopped = false;
  downloads_.stop_all([&] { stopped = true; });
  EXPECT_EQ(port_.actions, std::vector<std::string>{"cancel_download 1"});
  EXPECT_FALSE(stopped);
  downloads_.failed(1, DownloadError::cancelled, 0, "");
  EXPECT_TRUE(stopped);
  EXPECT_EQ(names_in(folder_), std::set<std::string>{"b.bin"});
}

}  // namespace
}  // namespace fw::desktop
