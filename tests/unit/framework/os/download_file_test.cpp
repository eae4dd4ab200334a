/*
 * Exercises reserving, staging and publishing downloads against real folders under /tmp, one
 * standing for the user's downloads folder and one for the place the engine writes to. The usual
 * path is that reserve_download puts a .part file in the downloads folder and records it in a
 * ledger, the test writes the staged bytes itself, and publish brings them in under a name that is
 * free at that moment. Other tests cover the staging folder, creation of the downloads folder, and
 * cleanup after a run that ended without destructors. Several checks compare the whole folder
 * listing, so a stray file fails them as surely as wrong content.
 */
#include "framework/os/download_file.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "framework/desktop/download_name.h"
#include "framework/os/part_ledger.h"

namespace fw::os {
namespace {

namespace fs = std::filesystem;

// The lambda keeps its own copy of plain, so it stays valid after the caller's string is gone. It
// turns a number into a candidate name; for "report.csv" the tests see "report.csv", "report
// (1).csv" and "report (2).csv" chosen in that order.
NameVariant variants(const std::string& plain) {
  return [plain](unsigned n) { return desktop::numbered_variant(plain, n); };
}

class DownloadFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen suffix over the X's, so the pattern has to be a writable array,
    // and it holds the real path afterwards.
    char pattern[] = "/tmp/download-file-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    char stage_pattern[] = "/tmp/download-stage-test-XXXXXX";
    ASSERT_NE(::mkdtemp(stage_pattern), nullptr);
    stage_ = stage_pattern;
  }
  void TearDown() override {
    fs::remove_all(folder_);
    fs::remove_all(stage_);
  }

  // The stream is a temporary, closed at the end of the statement, so the content is in the file
  // before the next call looks at it.
  void write(const std::string& name, const std::string& content) const {
    std::ofstream(folder_ / name) << content;
  }
  // A file that cannot be opened reads as an empty string, so comparing with expected content also
  // fails when the file is absent.
  std::string read(const std::string& name) const {
    std::ifstream in(folder_ / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Takes entry names without resolving them, so dangling links are listed too. A set makes the
  // comparison independent of directory order.
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder_))
      found.insert(entry.path().filename());
    return found;
  }

  // reserve_download and recorded_part_files must be given this same path, or the second would
  // look in a different ledger from the one the first wrote.
  std::string ledger() const { return part_ledger(stage_); }

  fs::path folder_;  // the downloads folder
  fs::path stage_;   // where the engine writes
};

// Runs a whole download: reserve, write what the engine would into its staging file, publish.
std::string complete(const fs::path& folder, const fs::path& staged, const std::string& plain,
                     const std::string& bytes) {
  // The ledger goes beside the staged file, so two downloads staged in the same folder share one
  // ledger.
  auto file = reserve_download(folder, variants(plain), (staged.parent_path() / "part-files"));
  EXPECT_TRUE(file) << (file ? "" : file.error().message);
  std::ofstream(staged) << bytes;
  // publish is given the variants again because the name free at reservation may be taken by now;
  // the name it returns is the one that was used.
  auto name = file->publish(staged, variants(plain));
  EXPECT_TRUE(name) << (name ? "" : name.error().message);
  // An empty name after a failure makes the caller's comparison fail as well.
  return name ? *name : "";
}

TEST_F(DownloadFileTest, TakenNamesGetNumberedVariantsAndKeepTheirContent) {
  write("report.csv", "mine");
  // report.csv is taken, so number 1 is used; the next call finds both names taken and moves on to
  // number 2.
  EXPECT_EQ(complete(folder_, stage_ / "a", "report.csv", "first"), "report (1).csv");
  EXPECT_EQ(complete(folder_, stage_ / "b", "report.csv", "second"), "report (2).csv");
  EXPECT_EQ(read("report.csv"), "mine");
  EXPECT_EQ(read("report (1).csv"), "first");
  EXPECT_EQ(read("report (2).csv"), "second");
  EXPECT_EQ(names(), (std::set<std::string>{"report.csv", "report (1).csv", "report (2).csv"}));
}

TEST_F(DownloadFileTest, NeverWritesThroughOrReplacesASymbolicLink) {
  // Placed under stage_ so that TearDown removes it and it stays out of the downloads listing.
  const fs::path outside = stage_ / "outside";
  fs::create_directory(outside);
  std::ofstream(outside / "target") << "precious";
  fs::create_symlink(outside / "target", folder_ / "notes.txt");
  // A check that follows links would call this name free, and creating the file through it would
  // make outside/missing. The link itself has to count as taken.
  fs::create_symlink(outside / "missing", folder_ / "dangling.txt");

  EXPECT_EQ(complete(folder_, stage_ / "a", "notes.txt", "download"), "notes (1).txt");
  EXPECT_EQ(complete(folder_, stage_ / "b", "dangling.txt", "download"), "dangling (1).txt");
  EXPECT_TRUE(fs::is_symlink(folder_ / "notes.txt"));
  EXPECT_TRUE(fs::is_symlink(folder_ / "dangling.txt"));
  EXPECT_FALSE(fs::exists(outside / "missing"));
  std::ifstream in(outside / "target");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
}

TEST_F(DownloadFileTest, PartFileAlreadyThereIsNotReused) {
  // Another download of the same name in flight, or a planted link at the part file's name.
  fs::create_symlink("/etc/passwd", folder_ / "data.bin.part");
  // data.bin itself is free; the taken data.bin.part alone is enough to move the reservation on to
  // number 1.
  auto file = reserve_download(folder_, variants("data.bin"), ledger());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->part_name(), "data (1).bin.part");
}

TEST_F(DownloadFileTest, NameTakenWhileDownloadingIsNotReplaced) {
  auto file = reserve_download(folder_, variants("a.txt"), ledger());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->part_name(), "a.txt.part");
  std::ofstream(stage_ / "a.txt") << "new";
  // The reservation held only a.txt.part, so a.txt could still appear. publish has to choose again
  // at the end: a.txt is taken, a (1).txt is free.
  write("a.txt", "appeared meanwhile");
  auto name = file->publish(stage_ / "a.txt", variants("a.txt"));
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "a (1).txt");
  EXPECT_EQ(read("a.txt"), "appeared meanwhile");
  EXPECT_EQ(read("a (1).txt"), "new");
  // The exact listing also shows that a.txt.part is gone after publishing, although the final name
  // is not the one it was made for.
  EXPECT_EQ(names(), (std::set<std::string>{"a.txt", "a (1).txt"}));
}

TEST_F(DownloadFileTest, PublishedFileIsNeverExecutable) {
  auto file = reserve_download(folder_, variants("tool"), ledger());
  ASSERT_TRUE(file);
  std::ofstream(stage_ / "tool") << "#!/bin/sh\n";
  // The staged file is made executable on purpose, so a publish that carried its mode over would
  // fail the check below.
  ASSERT_EQ(::chmod((stage_ / "tool").c_str(), 0755), 0);
  auto name = file->publish(stage_ / "tool", variants("tool"));
  ASSERT_TRUE(name);
  struct stat st {};
  ASSERT_EQ(::stat((folder_ / *name).c_str(), &st), 0);
  // 0111 covers the execute bits of owner, group and others together.
  EXPECT_EQ(st.st_mode & 0111, 0u);
}

TEST_F(DownloadFileTest, BytesStagedOnAnotherFileSystemAreCopiedIn) {
  // /dev/shm is a memory file system on Linux; the downloads folder is not.
  struct stat shm {};
  struct stat here {};
  // Differing st_dev values prove two file systems. A rename or hard link cannot cross them, so
  // only then does the test force a copy.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(folder_.c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev) {
    GTEST_SKIP() << "no second file system to stage on";
  }
  char pattern[] = "/dev/shm/download-stage-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path other = pattern;
  const std::string bytes(200000, 'x');
  EXPECT_EQ(complete(folder_, other / "big.bin", "big.bin", bytes), "big.bin");
  EXPECT_EQ(read("big.bin"), bytes);
  EXPECT_EQ(names(), std::set<std::string>{"big.bin"});
  // This folder lies outside the two that TearDown removes.
  fs::remove_all(other);
}

TEST_F(DownloadFileTest, DroppedPartFileLeavesNothingBehind) {
  write("kept.txt", "mine");
  {
    // The inner block ends the reservation's life without a publish, as a cancelled download
    // would.
    auto file = reserve_download(folder_, variants("kept.txt"), ledger());
    ASSERT_TRUE(file);
    EXPECT_EQ(names(), (std::set<std::string>{"kept.txt", "kept (1).txt.part"}));
  }
  EXPECT_EQ(names(), std::set<std::string>{"kept.txt"});
  EXPECT_EQ(read("kept.txt"), "mine");
}

TEST_F(DownloadFileTest, StagingFolderIsPrivateAndGoesWithEverythingInIt) {
  std::string path;
  {
    // The parent "downloads" does not exist yet, so the call has to create it as well.
    auto staging = make_staging_folder(stage_ / "downloads");
    ASSERT_TRUE(staging) << staging.error().message;
    // Copied out because the staging object is gone by the time the path is checked.
    path = staging->path();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A filled subfolder makes a plain rmdir insufficient: the removal has to be recursive.
    fs::create_directory(fs::path(path) / "inner");
    std::ofstream(fs::path(path) / "inner" / "file.wkdownload") << "engine";
    fs::create_symlink(folder_, fs::path(path) / "link");
  }
  EXPECT_FALSE(fs::exists(path));
  // A link inside is removed, not followed.
  EXPECT_TRUE(fs::exists(folder_));
}

TEST_F(DownloadFileTest, EnsureFolderCreatesMissingParentsAndRefusesAFile) {
  EXPECT_TRUE(ensure_folder(folder_ / "a" / "Downloads"));
  EXPECT_TRUE(fs::is_directory(folder_ / "a" / "Downloads"));
  // A folder that is already there counts as success, so the call can be repeated before each
  // download.
  EXPECT_TRUE(ensure_folder(folder_ / "a" / "Downloads"));
  write("file", "x");
  EXPECT_FALSE(ensure_folder(folder_ / "file"));
  EXPECT_FALSE(ensure_folder("relative/Downloads"));
  // reserve_download does not create the downloads folder; ensure_folder has to come first.
  EXPECT_FALSE(reserve_download(folder_ / "missing", variants("x.txt"), ledger()));
}

TEST_F(DownloadFileTest, PartFilesAreRecordedOnlyWhileInFlight) {
  const std::string part = (folder_ / "a.txt.part").string();
  {
    auto file = reserve_download(folder_, variants("a.txt"), ledger());
    ASSERT_TRUE(file);
    EXPECT_EQ(recorded_part_files(ledger()), std::vector<std::string>{part});
  }
  EXPECT_TRUE(recorded_part_files(ledger()).empty());
  // The first half ended the record by dropping the file; this one ends it by publishing.
  EXPECT_EQ(complete(folder_, stage_ / "a.txt", "a.txt", "done"), "a.txt");
  EXPECT_TRUE(recorded_part_files(ledger()).empty());
}

TEST_F(DownloadFileTest, WhatACrashedRunLeftIsRemovedAndNothingElse) {
  const fs::path parent = stage_ / "downloads";
  const fs::path elsewhere = stage_ / "elsewhere";
  fs::create_directories(elsewhere / "folder");
  std::ofstream(elsewhere / "empty.part").flush();
  // A run that ends in the middle of its downloads, cleaning up nothing.
  const pid_t run = ::fork();
  if (run == 0) {
    const std::string ledger = part_ledger(parent.string());
    // Never dropped: _exit leaves them as a crash would.
    std::vector<StagingFolder> stagings;
    std::vector<PartFile> parts;
    // Each name leaves a different part file: crashed.bin an untouched empty one, filled.bin one
    // with content, and linked.bin a symbolic link in its place.
    for (const char* name : {"crashed.bin", "filled.bin", "linked.bin"}) {
      auto staging = make_staging_folder(parent);
      auto file = reserve_download(folder_, variants(name), ledger);
      if (!staging || !file) ::_exit(1);
      std::ofstream(fs::path(staging->path()) / "download") << "half";
      stagings.push_back(std::move(*staging));
      parts.push_back(std::move(*file));
    }
    std::ofstream(folder_ / "filled.bin.part") << "published into before the crash";
    fs::remove(folder_ / "linked.bin.part");
    fs::create_symlink(elsewhere / "empty.part", folder_ / "linked.bin.part");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(run, &status, 0), run);
  // Zero means a normal exit with code 0; a failed reservation in the child exits with 1 and stops
  // the test here.
  ASSERT_EQ(status, 0);
  // The user's own files, beside the downloads and in the staging folder's place.
  write("mine.part", "the user's");
  // Empty and named like a leftover, but in no ledger, so cleanup that went by name and size alone
  // would wrongly delete it.
  write("empty.part", "");
  std::ofstream(parent / "notes.txt") << "not a staging folder";
  fs::create_directory_symlink(elsewhere / "folder", parent / "staging-link");

  remove_leftover_downloads(parent);

  // Of the three recorded part files only crashed.bin.part goes. The filled one may hold the
  // user's bytes, and the linked one is no longer the file that was reserved.
  EXPECT_EQ(names(), (std::set<std::string>{"filled.bin.part", "linked.bin.part", "mine.part",
                                            "empty.part"}));
  std::set<std::string> staged;
  for (const auto& entry : fs::directory_iterator(parent))
    staged.insert(entry.path().filename());
  EXPECT_EQ(staged, (std::set<std::string>{"notes.txt", "staging-link"}));
  EXPECT_TRUE(fs::exists(elsewhere / "empty.part"));
  EXPECT_TRUE(fs::exists(elsewhere / "folder"));
}

}  // namespace
}  // namespace fw::os
