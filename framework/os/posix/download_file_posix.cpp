#include "framework/os/download_file.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "framework/os/system_error.h"

namespace fw::os {
namespace {

// Far more variants than anyone keeps; past it something else is wrong.
constexpr unsigned kMaxVariants = 10000;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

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

}  // namespace

Expected<void> ensure_folder(const std::string& folder) {
  if (folder.empty() || folder.front() != '/') return make_error("not an absolute folder");
  for (std::size_t end = 1; end != std::string::npos;) {
    end = folder.find('/', end + 1);
    const std::string part = folder.substr(0, end);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return system_error(errno);
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return system_error(errno);
  if (!S_ISDIR(st.st_mode)) return system_error(ENOTDIR);
  return {};
}

Expected<DownloadFile> reserve_download(const std::string& folder, const NameVariant& variant) {
  const Descriptor dir = open_folder(folder);
  if (!dir.ok()) return system_error(errno);
  for (unsigned n = 0; n < kMaxVariants; ++n) {
    std::string name = variant(n);
    if (taken(dir.get(), name)) continue;
    std::string temporary = name + ".part";
    const int fd = ::openat(dir.get(), temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return system_error(errno);
    }
    ::close(fd);
    return DownloadFile{folder, std::move(temporary), std::move(name)};
  }
  return system_error(EEXIST);
}

Expected<std::string> publish_download(const DownloadFile& file, const NameVariant& variant) {
  const Descriptor dir = open_folder(file.folder);
  if (!dir.ok()) return system_error(errno);
  {
    const Descriptor written(
        ::openat(dir.get(), file.temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!written.ok()) return system_error(errno);
    struct stat st {};
    if (::fstat(written.get(), &st) != 0) return system_error(errno);
    if (!S_ISREG(st.st_mode)) return system_error(EINVAL);
    if ((st.st_mode & 0111) != 0 && ::fchmod(written.get(), st.st_mode & 0666) != 0) {
      return system_error(errno);
    }
  }
  for (unsigned n = 0; n < kMaxVariants; ++n) {
    std::string name = variant(n);
    const int error = rename_no_replace(dir.get(), file.temporary, name);
    if (error == 0) return name;
    if (error != EEXIST) return system_error(error);
  }
  return system_error(EEXIST);
}

void discard_download(const DownloadFile& file) {
  const Descriptor dir = open_folder(file.folder);
  if (dir.ok()) ::unlinkat(dir.get(), file.temporary.c_str(), 0);
}

}  // namespace fw::os
