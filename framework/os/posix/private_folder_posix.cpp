/*
 * Closes folders and files to group and others. For a folder, the chain is made, its owner
 * checked, its own mode narrowed and then what it holds is walked with tighten. A single file is
 * opened first and changed through its descriptor, so the check and the change concern the same
 * file.
 */
#include "framework/os/private_folder.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "framework/os/posix/folder_chain.h"
#include "framework/os/system_error.h"

namespace fw::os {
namespace {

constexpr mode_t kGroupAndOthers = S_IRWXG | S_IRWXO;

// Returning 0 keeps nftw walking. Links are passed over, because chmod would change what they
// point to.
int tighten(const char* path, const struct stat* st, int type, struct FTW* /*where*/) {
  if ((type == FTW_F || type == FTW_D || type == FTW_DP) && (st->st_mode & kGroupAndOthers) != 0) {
    // What cannot be changed (another user's file) is left; the folder above still shuts it in.
    ::chmod(path, st->st_mode & ~kGroupAndOthers & 07777);
  }
  return 0;
}

// 0, or the errno of what failed.
int tighten_open_file(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  if ((st.st_mode & kGroupAndOthers) == 0) return 0;
  return ::fchmod(fd, st.st_mode & 07777 & ~kGroupAndOthers) == 0 ? 0 : errno;
}

}  // namespace

Expected<void> make_private_folder(const std::string& folder) {
  if (auto made = make_folder_chain(folder, 0700); !made) return made.error();
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return system_error(errno);
  if (auto own = check_folder_owner(folder); !own) return own;
  // The owner's own bits are added so that the walk can enter: 0550 becomes 0700.
  if (::chmod(folder.c_str(), (st.st_mode & 07777 & ~kGroupAndOthers) | S_IRWXU) != 0) {
    return system_error(errno);
  }
  if (::nftw(folder.c_str(), &tighten, 32, FTW_PHYS) != 0) return system_error(errno);
  return {};
}

Expected<void> check_folder_owner(const std::string& folder) {
  struct stat st {};
  // A missing folder passes: there is no other owner to refuse.
  if (::stat(folder.c_str(), &st) != 0)
    return errno == ENOENT ? Expected<void>() : system_error(errno);
  if (st.st_uid != ::geteuid())
    return make_error("the folder " + folder + " belongs to another user");
  return {};
}

Expected<void> make_private_file(const std::string& path) {
  // The mode counts only for a new file; an existing one keeps its content and is tightened below.
  // O_NONBLOCK keeps the open from waiting on a FIFO.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return system_error(errno);
  const int error = tighten_open_file(fd);
  ::close(fd);
  if (error != 0) return system_error(error);
  return {};
}

}  // namespace fw::os
