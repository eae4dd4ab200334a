/*
 * Creates a folder from the root downwards, one mkdir for each prefix of the path, then checks
 * with stat what stands there.
 */
#include "framework/os/posix/folder_chain.h"

#include <sys/stat.h>

#include <cerrno>

#include "framework/os/system_error.h"

namespace fw::os {

Expected<void> make_folder_chain(const std::string& folder, mode_t mode) {
  if (folder.empty() || folder.front() != '/') return make_error("not an absolute folder");
  // "/a/b" gives "/a", then "/a/b", where find returns npos and ends the loop.
  for (std::size_t end = 1; end != std::string::npos;) {
    end = folder.find('/', end + 1);
    const std::string part = folder.substr(0, end);
    if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return system_error(errno);
  }
  // EEXIST is also what a plain file at the last part gives.
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return system_error(errno);
  if (!S_ISDIR(st.st_mode)) return system_error(ENOTDIR);
  return {};
}

}  // namespace fw::os
