/*
 * Reads a regular file, opened relative to a folder descriptor, whole into a string, or gives
 * nothing when it cannot be opened or read, is not a regular file, or exceeds the byte limit.
 */
#include "small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

#include "unique_fd.h"

namespace local_ide {

std::optional<std::string> read_small_file(int dir_fd, const char* name, std::size_t limit,
                                           int flags) {
  const UniqueFd fd(::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | flags));
  if (!fd) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // The reported size only screens early; the loop still counts bytes, since the file can grow
  // after fstat.
  if (static_cast<std::uint64_t>(info.st_size) > limit) return std::nullopt;
  std::string text;
  std::array<char, 16384> buffer{};
  for (;;) {
    // One byte past the limit is enough to tell that the file is too long.
    const std::size_t room = limit - text.size();
    // With limit 100 and nothing read yet, room is 100 and want is 101, so reading a 101st byte
    // proves the file too long.
    const std::size_t want = room >= buffer.size() ? buffer.size() : room + 1;
    const ssize_t n = ::read(fd.get(), buffer.data(), want);
    if (n == 0) return text;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    text.append(buffer.data(), static_cast<std::size_t>(n));
    if (text.size() > limit) return std::nullopt;
  }
}

}  // namespace local_ide
