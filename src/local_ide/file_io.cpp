#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "canonical_path.h"
#include "os_error.h"
#include "parent_folders.h"
#include "resolve.h"
#include "unique_fd.h"
#include "utf8.h"

namespace local_ide {
namespace {

Failure too_large_to_open(std::uint64_t size) {
  return fail("file too large to open (" + std::to_string(size) + " bytes; limit " +
              std::to_string(kReadLimit) + " bytes)");
}

Failure cannot_read(int error_number) {
  return fail("cannot read file: " + os_error_text(error_number));
}

Failure cannot_write(int error_number) {
  return fail("cannot write file: " + os_error_text(error_number));
}

}  // namespace

Result<std::string> read_file(const ProjectRoot& state, std::string_view path) {
  const auto root = current_root(state);
  if (!root) return root.failure();
  const auto resolved = resolve_in_root(*root, path, /*must_exist=*/true);
  if (!resolved) return resolved.failure();

  struct stat info {};
  if (::stat(resolved->c_str(), &info) != 0) {
    return fail("cannot stat file: " + os_error_text(errno));
  }
  if (S_ISDIR(info.st_mode)) return fail("path is a directory");
  if (static_cast<std::uint64_t>(info.st_size) > kReadLimit) {
    return too_large_to_open(static_cast<std::uint64_t>(info.st_size));
  }

  // O_NONBLOCK: a FIFO in the project must not hold the call forever; for regular files it
  // changes nothing.
  const UniqueFd fd(::open(resolved->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return cannot_read(errno);

  // The file may have grown since its size was taken; one byte past the limit is enough to tell.
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() > kReadLimit) {
        struct stat now {};
        const std::uint64_t size = ::fstat(fd.get(), &now) == 0
                                       ? static_cast<std::uint64_t>(now.st_size)
                                       : static_cast<std::uint64_t>(bytes.size());
        return too_large_to_open(std::max<std::uint64_t>(size, bytes.size()));
      }
      bytes.resize(std::min<std::size_t>(bytes.size() * 2, kReadLimit + 1));
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return cannot_read(errno);
    }
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);

  if (!is_valid_utf8(bytes)) return fail("file is not valid UTF-8 text");
  return bytes;
}

Status write_file(const ProjectRoot& state, std::string_view path, std::string_view content) {
  if (content.size() > kWriteLimit) {
    return fail("content too large to write (" + std::to_string(content.size()) + " bytes; limit " +
                std::to_string(kWriteLimit) + " bytes)");
  }
  const auto root = current_root(state);
  if (!root) return root.failure();
  const auto canonical_root = canonical_path(root->native());
  if (!canonical_root) return fail("project root unavailable: " + canonical_root.error());
  const auto components = page_path_components(path);
  if (!components) return components.failure();

  const auto created = create_parent_folders(*canonical_root, *components, path);
  if (!created) return created.failure();

  const auto resolved = resolve_in_root(*root, path, /*must_exist=*/false);
  if (!resolved) return resolved.failure();

  // The file is rewritten in place, which keeps its permissions, owner and links to it. The
  // resolution replaced a final link by its destination; O_NOFOLLOW refuses a link that has
  // appeared there since, and O_NONBLOCK keeps a FIFO without a reader from blocking the call.
  UniqueFd fd(::open(resolved->c_str(),
                     O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK,
                     0666));
  if (!fd) return cannot_write(errno);
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd.get(), content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return cannot_write(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only when the file is closed.
  if (const int error_number = fd.close(); error_number != 0) return cannot_write(error_number);
  return ok();
}

}  // namespace local_ide
