/*
 * Reads whole files and replaces them in one step. New content goes into a sibling named with
 * ".new", which takes the real name by rename only once it is fully written and closed, so the
 * path shows the old content or the new, not a part.
 */
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "framework/os/files.h"
#include "framework/os/system_error.h"

namespace fw::os {

std::optional<std::string> read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ::close(fd);
      if (got < 0) return std::nullopt;
      return text;
    }
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

Expected<void> replace_file(const std::string& path, std::string_view text) {
  const std::string temporary = path + ".new";
  ::unlink(temporary.c_str());
  // The leftover of an earlier run is gone by now, so O_EXCL fails only if something took the name
  // since.
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return system_error(errno);
  std::size_t done = 0;
  int error = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      error = errno;
      break;
    }
    done += static_cast<std::size_t>(put);
  }
  // The first error is kept; close counts too, as some file systems report a failed write only
  // there.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error == 0) return {};
  ::unlink(temporary.c_str());
  return system_error(error);
}

}  // namespace fw::os
