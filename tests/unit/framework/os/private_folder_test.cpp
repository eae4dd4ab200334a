/*
 * Checks that folders and files meant for one user end up with modes 0700 and 0600, whether they
 * are new or were there before. Each test works in a temporary root, calls make_private_folder,
 * make_private_file or check_folder_owner, and reads the resulting modes back. Links, plain files
 * and other users' folders are put in the way to show what is refused or left unchanged.
 */
#include "framework/os/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace fw::os {
namespace {

namespace fs = std::filesystem;

// lstat describes a link itself instead of its target; 07777 keeps the setuid, setgid and sticky
// bits in the comparison.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class PrivateFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/private-folder-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    // mkdtemp creates the folder as 0700; it is opened to 0755 next, so the root starts out as an
    // ordinary, readable folder.
    root_ = pattern;
    ::chmod(root_.c_str(), 0755);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(PrivateFolderTest, CreatesMissingFoldersPrivateWhateverTheUmask) {
  // A umask of 0 strips no bits, so only modes requested explicitly can come out private. It is
  // restored before the assertion, which may leave the test early.
  const mode_t old = ::umask(0);
  const auto made = make_private_folder(root_ / "share" / "app");
  ::umask(old);
  ASSERT_TRUE(made);
  EXPECT_EQ(mode_of(root_ / "share"), 0700u);
  EXPECT_EQ(mode_of(root_ / "share" / "app"), 0700u);
}

TEST_F(PrivateFolderTest, TightensAnExistingTreeWithoutFollowingLinks) {
  const fs::path app = root_ / "app";
  fs::create_directories(app / "storage");
  std::ofstream(app / "cookies.sqlite") << "x";
  std::ofstream(app / "storage" / "local.db") << "x";
  const fs::path outside = root_ / "outside";
  std::ofstream(outside) << "someone else's";
  ::chmod(app.c_str(), 0755);
  ::chmod((app / "storage").c_str(), 0775);
  ::chmod((app / "cookies.sqlite").c_str(), 0644);
  ::chmod((app / "storage" / "local.db").c_str(), 0666);
  ::chmod(outside.c_str(), 0644);
  // chmod follows links, so a tree walk that did not skip this one would turn outside from 0644
  // into 0600.
  fs::create_symlink(outside, app / "link");

  ASSERT_TRUE(make_private_folder(app));
  EXPECT_EQ(mode_of(app), 0700u);
  EXPECT_EQ(mode_of(app / "storage"), 0700u);
  EXPECT_EQ(mode_of(app / "cookies.sqlite"), 0600u);
  EXPECT_EQ(mode_of(app / "storage" / "local.db"), 0600u);
  EXPECT_EQ(mode_of(outside), 0644u);
}

TEST_F(PrivateFolderTest, PrivateFileIsCreatedOrTightenedButNeverThroughALink) {
  const mode_t old = ::umask(0);
  ASSERT_TRUE(make_private_file(root_ / "new.sqlite"));
  ::umask(old);
  EXPECT_EQ(mode_of(root_ / "new.sqlite"), 0600u);

  std::ofstream(root_ / "old.sqlite") << "data";
  ::chmod((root_ / "old.sqlite").c_str(), 0644);
  ASSERT_TRUE(make_private_file(root_ / "old.sqlite"));
  EXPECT_EQ(mode_of(root_ / "old.sqlite"), 0600u);
  // The four bytes of "data" are still there: tightening must not truncate an existing file.
  EXPECT_EQ(fs::file_size(root_ / "old.sqlite"), 4u);

  std::ofstream(root_ / "target") << "x";
  ::chmod((root_ / "target").c_str(), 0644);
  fs::create_symlink(root_ / "target", root_ / "linked.sqlite");
  EXPECT_FALSE(make_private_file(root_ / "linked.sqlite"));
  EXPECT_EQ(mode_of(root_ / "target"), 0644u);
}

TEST_F(PrivateFolderTest, RefusesWhatIsNotAFolder) {
  std::ofstream(root_ / "file") << "x";
  EXPECT_FALSE(make_private_folder(root_ / "file"));
  EXPECT_FALSE(make_private_folder("relative"));
}

TEST_F(PrivateFolderTest, AnotherUsersFolderIsRefusedAndLeftAsItIs) {
  // A missing folder belongs to nobody else, so it passes. These two checks run for every user,
  // before the root-only part.
  EXPECT_TRUE(check_folder_owner(root_ / "missing"));
  EXPECT_TRUE(check_folder_owner(root_));
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make another user's folder";
  const fs::path other = root_ / "other";
  fs::create_directories(other);
  ::chmod(other.c_str(), 0777);
  ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);
  for (const auto& result : {check_folder_owner(other), make_private_folder(other)}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "the folder " + other.string() + " belongs to another user");
  }
  // The refusal has to come before any change of mode.
  EXPECT_EQ(mode_of(other), 0777u);
}

}  // namespace
}  // namespace fw::os
