/*
 * Reads and replaces the program's small files through raw descriptors. Both readers open through
 * open_regular_file(), which checks with fstat on the opened descriptor that the file is regular.
 * They then read into a buffer sized from st_size plus one byte and grown while data keeps coming.
 * write_file_atomically() writes a temporary file beside the target, syncs it and renames it over
 * the target. TempFileRemover deletes the temporary file on every early return.
 */
#include "base/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "base/os_error.h"
#include "base/unique_fd.h"

namespace base {
namespace {

// Removes a temporary file unless it was renamed into place.
struct TempFileRemover {
  explicit TempFileRemover(std::string temp_path) : path(std::move(temp_path)) {}
  TempFileRemover(const TempFileRemover&) = delete;
  TempFileRemover& operator=(const TempFileRemover&) = delete;
  // Clearing `path` is how the writer marks that nothing was created or that the file was renamed,
  // so that no file is unlinked.
  ~TempFileRemover() {
    if (!path.empty()) ::unlink(path.c_str());
  }
  std::string path;
};

struct OpenedFile {
  UniqueFd fd;
  struct stat info;
};

// Opens `name` in `folder_fd` for reading, as a regular file only; a FIFO or device is never
// waited on.
Result<OpenedFile> open_regular_file(int folder_fd, const std::filesystem::path& name,
                                     bool follow_link) {
  // O_NONBLOCK keeps an open of a FIFO without a writer from blocking, and O_NOCTTY keeps a
  // terminal device from becoming the controlling terminal.
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  // With O_NOFOLLOW, a final component that is a symbolic link makes openat fail instead of being
  // followed.
  if (!follow_link) flags |= O_NOFOLLOW;
  OpenedFile file{UniqueFd(::openat(folder_fd, name.c_str(), flags)), {}};
  if (!file.fd) return fail(os_error_text(errno));
  if (::fstat(file.fd.get(), &file.info) != 0) return fail(os_error_text(errno));
  // The check is made on the descriptor that will be read, so it applies to the same file that is
  // read.
  if (!S_ISREG(file.info.st_mode)) return fail("not a regular file");
  return file;
}

}  // namespace

Result<std::string> read_small_file(int folder_fd, const std::filesystem::path& name,
                                    std::size_t limit, bool follow_link) {
  auto opened = open_regular_file(folder_fd, name, follow_link);
  if (!opened) return opened.failure();
  const UniqueFd& fd = opened->fd;
  const struct stat& info = opened->info;
  // An early refusal based on the size seen at open; the loop below catches growth after that.
  if (static_cast<std::uint64_t>(info.st_size) > limit) {
    return fail("larger than " + std::to_string(limit) + " bytes");
  }
  // The file may grow while it is read: one byte past the limit is enough to tell.
  std::string text(static_cast<std::size_t>(info.st_size) + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    // A full buffer means the file may go on. With st_size 10 and limit 100, the buffer of 11
    // grows to min(22, 101) = 22. Once the buffer has grown past the limit and fills up, the file
    // is refused.
    if (filled == text.size()) {
      if (text.size() > limit) return fail("larger than " + std::to_string(limit) + " bytes");
      // This keeps limit + 1 from wrapping to zero when limit is SIZE_MAX.
      const std::size_t past_limit = limit < SIZE_MAX ? limit + 1 : limit;
      text.resize(std::min(text.size() * 2, past_limit));
    }
    const ssize_t n = ::read(fd.get(), text.data() + filled, text.size() - filled);
    if (n == 0) break;
    if (n < 0) {
      // A read interrupted by a signal is simply retried.
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  text.resize(filled);
  return text;
}

Result<FileHead> read_file_head(int folder_fd, const std::filesystem::path& name, std::size_t limit,
                                bool follow_link) {
  auto opened = open_regular_file(folder_fd, name, follow_link);
  if (!opened) return opened.failure();
  const UniqueFd& fd = opened->fd;
  const struct stat& info = opened->info;
  // One byte past the limit tells whether the file goes on.
  const std::size_t wanted = limit < SIZE_MAX ? limit + 1 : limit;
  FileHead head;
  // For example, with limit 4 and a 100-byte file, wanted is 5 and the buffer holds min(101, 5) =
  // 5 bytes. Once five bytes are read, the loop stops, cut becomes 5 > 4, and the text is trimmed
  // to 4 bytes.
  head.text.resize(std::min(static_cast<std::size_t>(info.st_size) + 1, wanted));
  std::size_t filled = 0;
  for (;;) {
    if (filled == head.text.size()) {
      // The rest of the file is never read, however large it is.
      if (head.text.size() == wanted) break;
      // The file grew while it was read.
      head.text.resize(std::min(head.text.size() * 2, wanted));
    }
    const ssize_t n = ::read(fd.get(), head.text.data() + filled, head.text.size() - filled);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  head.cut = filled > limit;
  head.text.resize(std::min(filled, limit));
  return head;
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view text) {
  const std::filesystem::path folder = path.parent_path();
  // The temporary file sits in the target's own folder so that rename() stays within one file
  // system. mkostemp rewrites the X's in `remover.path` itself, so the remover deletes the file
  // that was actually created.
  TempFileRemover remover{(folder / ("." + path.filename().string() + ".XXXXXX")).string()};
  UniqueFd file(::mkostemp(remover.path.data(), O_CLOEXEC));
  if (!file) {
    const int error = errno;
    remover.path.clear();  // nothing was created
    return fail(os_error_text(error));
  }

  // write() may accept only part of the text, so the loop continues from `done` until every byte
  // is written.
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t count = ::write(file.get(), text.data() + done, text.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return fail(os_error_text(errno));
    done += static_cast<std::size_t>(count);
  }
  // The data is synced before the rename, so the new name never points at content that has not
  // reached the disk.
  if (::fsync(file.get()) != 0) return fail(os_error_text(errno));
  // close()'s own result is checked because a write error can first show up there.
  if (auto closed = file.close(); !closed) return closed;
  // If the rename fails, the remover deletes the temporary file and the old file stays in place.
  if (::rename(remover.path.c_str(), path.c_str()) != 0) return fail(os_error_text(errno));
  // The temporary name no longer exists after the rename.
  remover.path.clear();

  // Makes the rename itself durable; the file is whole either way.
  const UniqueFd folder_fd(
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A path without a folder part opens the current folder. A failed folder sync is ignored here.
  if (folder_fd) (void)::fsync(folder_fd.get());
  return ok();
}

}  // namespace base
