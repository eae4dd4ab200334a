#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "framework/os/download_file.h"
#include "framework/os/part_ledger.h"
#include "framework/os/posix/descriptor.h"
#include "framework/os/posix/folder_chain.h"
#include "framework/os/private_folder.h"
#include "framework/os/system_error.h"

namespace fw::os {
namespace {

// Far more variants than anyone keeps; past it something else is wrong.
constexpr unsigned kMaxVariants = 10000;
constexpr std::string_view kStagingPrefix = "staging-";
constexpr std::string_view kPartSuffix = ".part";

using posix::Descriptor;

Descriptor open_folder(const std::string& folder) {
  return Descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// A name counts as taken whatever it is: a file, a folder, a symbolic link (dangling or not).
bool taken(int folder, const std::string& name) {
  struct stat st {};
  return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// Renames without replacing: renameat2 where the file system supports it, else a hard link
// and an unlink, which fails the same way on an existing name.
int rename_no_replace(int folder, const std::string& from, const std::string& to) {
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return errno;
  ::unlinkat(folder, from.c_str(), 0);
  return 0;
}

// 0, or the errno of what failed.
int copy_all(int from, int to) {
  if (::ftruncate(to, 0) != 0 || ::lseek(to, 0, SEEK_SET) != 0) return errno;
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return errno;
      done += put;
    }
  }
}

int remove_entry(const char* path, const struct stat* /*st*/, int type, struct FTW* /*where*/) {
  if (type == FTW_DP) {
    ::rmdir(path);
  } else {
    ::unlink(path);
  }
  return 0;
}

void remove_tree(const std::string& path) {
  ::nftw(path.c_str(), &remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// A part file a crashed download left: still empty (nothing was published into it), a plain
// file of this user's, and named as part files are.
void remove_left_part_file(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return;
  const std::string name = path.substr(slash + 1);
  if (name.size() <= kPartSuffix.size() || !name.ends_with(kPartSuffix)) return;
  const Descriptor dir = open_folder(path.substr(0, slash));
  struct stat st {};
  if (!dir || ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (S_ISREG(st.st_mode) && st.st_size == 0 && st.st_uid == ::geteuid()) {
    ::unlinkat(dir.get(), name.c_str(), 0);
  }
}

}  // namespace

Expected<void> ensure_folder(const std::string& folder) {
  return make_folder_chain(folder, 0755);
}

Expected<PartFile> reserve_download(const std::string& folder, const NameVariant& variant,
                                    const std::string& ledger) {
  const Descriptor dir = open_folder(folder);
  if (!dir) return system_error(errno);
  for (unsigned n = 0; n < kMaxVariants; ++n) {
    const std::string name = variant(n);
    if (taken(dir.get(), name)) continue;
    std::string part = name + std::string(kPartSuffix);
    const std::string path = folder + "/" + part;
    // Recorded first: a crash right after the part file is made leaves it recorded.
    if (auto recorded = record_part_file(ledger, path); !recorded) return recorded.error();
    const int fd =
        ::openat(dir.get(), part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      const int error = errno;
      strike_part_file(ledger, path);
      if (error == EEXIST) continue;
      return system_error(error);
    }
    return PartFile(folder, std::move(part), fd, ledger);
  }
  return system_error(EEXIST);
}

Expected<std::string> PartFile::publish(const std::string& complete_path,
                                        const NameVariant& variant) {
  if (!is_open()) return make_error("the download has no part file");
  const Descriptor dir = open_folder(folder_);
  if (!dir) return system_error(errno);
  const Descriptor complete(::open(complete_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!complete) return system_error(errno);
  struct stat st {};
  if (::fstat(complete.get(), &st) != 0) return system_error(errno);
  if (!S_ISREG(st.st_mode)) return system_error(EINVAL);

  const int part = static_cast<int>(handle_);
  // Within one file system the engine's file simply becomes the part file; across file systems
  // its bytes are copied into the part file this download holds open.
  if (::renameat(AT_FDCWD, complete_path.c_str(), dir.get(), part_name_.c_str()) == 0) {
    if (::fchmod(complete.get(), st.st_mode & 0666) != 0) return system_error(errno);
  } else if (errno == EXDEV) {
    if (const int error = copy_all(complete.get(), part); error != 0) return system_error(error);
    if (::fchmod(part, 0644) != 0) return system_error(errno);
  } else {
    return system_error(errno);
  }
  for (unsigned n = 0; n < kMaxVariants; ++n) {
    std::string name = variant(n);
    const int error = rename_no_replace(dir.get(), part_name_, name);
    if (error == EEXIST) continue;
    if (error != 0) return system_error(error);
    ::close(part);
    handle_ = kNoFile;
    strike_part_file(ledger_, folder_ + "/" + part_name_);
    part_name_.clear();
    return name;
  }
  return system_error(EEXIST);
}

void PartFile::discard() {
  if (!part_name_.empty()) {
    const Descriptor dir = open_folder(folder_);
    if (dir) ::unlinkat(dir.get(), part_name_.c_str(), 0);
    strike_part_file(ledger_, folder_ + "/" + part_name_);
    part_name_.clear();
  }
  if (handle_ != kNoFile) ::close(static_cast<int>(handle_));
  handle_ = kNoFile;
}

void StagingFolder::remove() {
  if (path_.empty()) return;
  remove_tree(path_);
  path_.clear();
}

Expected<StagingFolder> make_staging_folder(const std::string& parent) {
  if (auto made = make_private_folder(parent); !made) return made.error();
  std::string pattern = parent + "/" + std::string(kStagingPrefix) + "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp makes the folder 0700.
  if (::mkdtemp(buffer.data()) == nullptr) return system_error(errno);
  return StagingFolder(std::string(buffer.data()));
}

void remove_leftover_downloads(const std::string& parent) {
  std::vector<std::string> staging;
  if (DIR* listing = ::opendir(parent.c_str())) {
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name.size() > kStagingPrefix.size() && name.starts_with(kStagingPrefix)) {
        staging.push_back(parent + "/" + std::string(name));
      }
    }
    ::closedir(listing);
  }
  for (const std::string& path : staging) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) remove_tree(path);
  }
  const std::string ledger = part_ledger(parent);
  for (const std::string& path : recorded_part_files(ledger))
    remove_left_part_file(path);
  ::unlink(ledger.c_str());
}

}  // namespace fw::os
