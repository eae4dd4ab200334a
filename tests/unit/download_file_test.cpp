/*
 * Runs downloads against a real scratch folder to check that they never disturb what is already
 * there. A download reserves a temporary and a final name, has its bytes written to the temporary
 * file, and is then either published or discarded. Both reserving and publishing receive the same
 * name generator, because a name that was free at the first step may be taken by the second. Each
 * test gets its own folder, removed afterwards.
 */
#include "framework/os/download_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "framework/desktop/download_name.h"

namespace fw::os {
namespace {

namespace fs = std::filesystem;

// Captures the plain name by value, so the returned callable stays valid after the argument is
// gone.
NameVariant variants(const std::string& plain) {
  return [plain](unsigned n) { return numbered_variant(plain, n); };
}

class DownloadFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be a writable array, since mkdtemp replaces the X characters in place with the name it
    // created.
    char pattern[] = "/tmp/download-file-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  void write(const std::string& name, const std::string& content) const {
    std::ofstream(folder_ / name) << content;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(folder_ / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Lists direct children only, including links and directories. The set removes the unspecified
  // directory order, so tests can compare whole listings and catch leftover temporary files.
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder_))
      found.insert(entry.path().filename());
    return found;
  }

  fs::path folder_;
};

// Runs a whole download: reserve, write what the engine would, publish.
std::string complete(const fs::path& folder, const std::string& plain, const std::string& bytes) {
  auto file = reserve_download(folder, variants(plain));
  EXPECT_TRUE(file) << (file ? "" : file.error().message);
  // The stream is a temporary object, closed at the end of this statement, so the bytes are
  // flushed before publishing.
  std::ofstream(folder / file->temporary) << bytes;
  auto name = publish_download(*file, variants(plain));
  EXPECT_TRUE(name) << (name ? "" : name.error().message);
  return name ? *name : "";
}

TEST_F(DownloadFileTest, TakenNamesGetNumberedVariantsAndKeepTheirContent) {
  write("report.csv", "mine");
  // The plain name is taken, so this becomes (1); the next call finds both taken and moves on to
  // (2).
  EXPECT_EQ(complete(folder_, "report.csv", "first"), "report (1).csv");
  EXPECT_EQ(complete(folder_, "report.csv", "second"), "report (2).csv");
  EXPECT_EQ(read("report.csv"), "mine");
  EXPECT_EQ(read("report (1).csv"), "first");
  EXPECT_EQ(read("report (2).csv"), "second");
  EXPECT_EQ(names(), (std::set<std::string>{"report.csv", "report (1).csv", "report (2).csv"}));
}

TEST_F(DownloadFileTest, NeverWritesThroughOrReplacesASymbolicLink) {
  const fs::path outside = folder_ / "outside";
  fs::create_directory(outside);
  std::ofstream(outside / "target") << "precious";
  fs::create_symlink(outside / "target", folder_ / "notes.txt");
  // A dangling link still occupies its name, although an existence check that follows links would
  // report it as free. Writing through it would create the missing target, which is checked below.
  fs::create_symlink(outside / "missing", folder_ / "dangling.txt");

  EXPECT_EQ(complete(folder_, "notes.txt", "download"), "notes (1).txt");
  EXPECT_EQ(complete(folder_, "dangling.txt", "download"), "dangling (1).txt");
  EXPECT_TRUE(fs::is_symlink(folder_ / "notes.txt"));
  EXPECT_TRUE(fs::is_symlink(folder_ / "dangling.txt"));
  EXPECT_FALSE(fs::exists(outside / "missing"));
  EXPECT_EQ(read("outside/target"), "precious");
}

TEST_F(DownloadFileTest, TemporaryFileAlreadyThereIsNotReused) {
  // Another download of the same name in flight, or a planted link at the temporary name.
  fs::create_symlink("/etc/passwd", folder_ / "data.bin.part");
  auto file = reserve_download(folder_, variants("data.bin"));
  ASSERT_TRUE(file);
  // Only the temporary name was taken, yet the final name moves to (1) as well: the two stay
  // paired on one variant.
  EXPECT_EQ(file->temporary, "data (1).bin.part");
  EXPECT_EQ(file->name, "data (1).bin");
}

TEST_F(DownloadFileTest, NameTakenWhileDownloadingIsNotReplaced) {
  auto file = reserve_download(folder_, variants("a.txt"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->name, "a.txt");
  std::ofstream(folder_ / file->temporary) << "new";
  // Placed between reserving and publishing, so the name reserved as free is occupied by the time
  // it is needed.
  write("a.txt", "appeared meanwhile");
  auto name = publish_download(*file, variants("a.txt"));
  ASSERT_TRUE(name);
  // The published name can differ from file->name, so callers have to use the returned one.
  EXPECT_EQ(*name, "a (1).txt");
  EXPECT_EQ(read("a.txt"), "appeared meanwhile");
  EXPECT_EQ(read("a (1).txt"), "new");
}

TEST_F(DownloadFileTest, PublishedFileIsNeverExecutable) {
  auto file = reserve_download(folder_, variants("tool"));
  ASSERT_TRUE(file);
  // Gives the temporary file execute bits that publishing has to strip: 0755 without 0111 is 0644.
  ASSERT_EQ(::chmod((folder_ / file->temporary).c_str(), 0755), 0);
  auto name = publish_download(*file, variants("tool"));
  ASSERT_TRUE(name);
  struct stat st {};
  ASSERT_EQ(::stat((folder_ / *name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(DownloadFileTest, DiscardLeavesNothingBehind) {
  write("kept.txt", "mine");
  auto file = reserve_download(folder_, variants("kept.txt"));
  ASSERT_TRUE(file);
  std::ofstream(folder_ / file->temporary) << "partial";
  // The plain name was taken, so the reservation sits on another variant, and discarding must
  // remove that one and leave kept.txt alone.
  discard_download(*file);
  EXPECT_EQ(names(), std::set<std::string>{"kept.txt"});
  EXPECT_EQ(read("kept.txt"), "mine");
}

TEST_F(DownloadFileTest, EnsureFolderCreatesMissingParentsAndRefusesAFile) {
  EXPECT_TRUE(ensure_folder(folder_ / "a" / "Downloads"));
  EXPECT_TRUE(fs::is_directory(folder_ / "a" / "Downloads"));
  // An existing folder counts as success, so the call can be repeated.
  EXPECT_TRUE(ensure_folder(folder_ / "a" / "Downloads"));
  write("file", "x");
  EXPECT_FALSE(ensure_folder(folder_ / "file"));
  EXPECT_FALSE(ensure_folder("relative/Downloads"));
  // Reserving does not create the folder; ensure_folder has to come first.
  EXPECT_FALSE(reserve_download(folder_ / "missing", variants("x.txt")));
}

}  // namespace
}  // namespace fw::os
