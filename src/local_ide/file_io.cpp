#include "local_ide/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>

#include "base/os_error.h"
#include "base/unique_fd.h"
#include "local_ide/beneath.h"
#include "local_ide/journal.h"
#include "local_ide/parent_folders.h"
#include "local_ide/resolve.h"
#include "local_ide/utf8.h"

namespace local_ide {
namespace {

base::Failure too_large_to_open(std::uint64_t size) {
  return base::fail("file too large to open (" + std::to_string(size) + " bytes; limit " +
                        std::to_string(kReadLimit) + " bytes)",
                    base::FailureKind::kTooLarge);
}

base::Failure cannot_read(std::string_view reason) {
  return base::fail("cannot read file: " + std::string(reason));
}
base::Failure cannot_read(int error_number) {
  return cannot_read(base::os_error_text(error_number));
}

base::Failure cannot_write(std::string_view reason) {
  return base::fail("cannot write file: " + std::string(reason));
}
base::Failure cannot_write(int error_number) {
  return cannot_write(base::os_error_text(error_number));
}

// Reads the whole file open on `fd` whose metadata said `size` bytes, one byte past the limit at
// most, since the file may have grown since.
base::Result<std::string> read_all(int fd, std::uint64_t size) {
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(size) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() > kReadLimit) {
        struct stat now {};
        const std::uint64_t grown = ::fstat(fd, &now) == 0
                                        ? static_cast<std::uint64_t>(now.st_size)
                                        : static_cast<std::uint64_t>(bytes.size());
        return too_large_to_open(std::max<std::uint64_t>(grown, bytes.size()));
      }
      bytes.resize(std::min<std::size_t>(bytes.size() * 2, kReadLimit + 1));
    }
    const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return cannot_read(errno);
    }
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

// The checks on what a page path names, before it is read: "cannot stat file: {}",
// "path is a directory", "file too large to open ({} bytes; limit {} bytes)".
base::Result<std::uint64_t> readable_size(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return base::fail("cannot stat file: " + base::os_error_text(errno));
  if (S_ISDIR(info.st_mode)) return base::fail("path is a directory");
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > kReadLimit) return too_large_to_open(size);
  return size;
}

}  // namespace

base::Result<std::string> read_file(const ProjectRoot& root, std::string_view path) {
  const auto opened = current_root(root);
  if (!opened) return opened.failure();
  const auto components = page_path_components(path);
  if (!components) return components.failure();
  if (const auto in_place = (*opened)->check_in_place(); !in_place) return in_place.failure();

  // O_NONBLOCK: a FIFO in the project must not hold the call forever; for regular files it
  // changes nothing.
  const auto fd =
      open_beneath((*opened)->fd(), *components, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (!fd) {
    if (fd.kind() == base::FailureKind::kEscapesRoot) return path_escapes(path);
    // The path itself may be fine and only reading be refused (a file without read permission):
    // looked at without reading, it tells which of the two failed.
    auto target = resolve_in_root(**opened, path);
    if (!target) return target.failure();
    const auto size = readable_size(target->get());
    if (!size) return size.failure();
    return cannot_read(fd.error());
  }

  const auto size = readable_size(fd->get());
  if (!size) return size.failure();
  auto bytes = read_all(fd->get(), *size);
  if (!bytes) return bytes;
  if (!is_valid_utf8(*bytes)) return base::fail("file is not valid UTF-8 text");
  return bytes;
}

base::Result<FileNow> file_now(const OpenedRoot& root, const std::vector<std::string>& components,
                               std::string_view page_path, std::uint64_t limit) {
  FileNow now;
  const auto opened =
      open_beneath(root.fd(), components, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (!opened) {
    switch (opened.kind()) {
      case base::FailureKind::kNotFound:
        return now;
      case base::FailureKind::kEscapesRoot:
        return path_escapes(page_path);
      // A FIFO, a socket or a device is not content the journal can keep or give back.
      case base::FailureKind::kSpecialFile:
        now.kind = FileNow::Kind::kOther;
        return now;
      default:
        return cannot_read(opened.error());
    }
  }
  const base::UniqueFd& fd = *opened;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return cannot_read(errno);
  if (!S_ISREG(info.st_mode)) {
    now.kind = FileNow::Kind::kOther;
    return now;
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  const auto too_large = [limit](std::uint64_t bytes) {
    return base::fail("file too large to keep (" + std::to_string(bytes) + " bytes; limit " +
                          std::to_string(limit) + " bytes)",
                      base::FailureKind::kTooLarge);
  };
  if (size > limit) return too_large(size);
  now.bytes.resize(static_cast<std::size_t>(size));
  std::size_t filled = 0;
  while (filled < now.bytes.size()) {
    const ssize_t n = ::read(fd.get(), now.bytes.data() + filled, now.bytes.size() - filled);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return cannot_read(errno);
    }
    filled += static_cast<std::size_t>(n);
  }
  now.bytes.resize(filled);
  // The file may have grown since it was measured; what it holds now is what counts.
  char extra = 0;
  for (;;) {
    const ssize_t n = ::read(fd.get(), &extra, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    now.bytes.push_back(extra);
    if (now.bytes.size() > limit) return too_large(now.bytes.size());
    std::array<char, 65536> chunk{};
    for (;;) {
      const ssize_t more = ::read(fd.get(), chunk.data(), chunk.size());
      if (more < 0 && errno == EINTR) continue;
      if (more < 0) return cannot_read(errno);
      if (more == 0) break;
      now.bytes.append(chunk.data(), static_cast<std::size_t>(more));
      if (now.bytes.size() > limit) return too_large(now.bytes.size());
    }
    break;
  }
  now.kind = FileNow::Kind::kFile;
  return now;
}

base::Status write_beneath(const OpenedRoot& root, const std::vector<std::string>& components,
                           std::string_view page_path, std::string_view content) {
  const auto created = create_parent_folders(root, components, page_path);
  if (!created) return created.failure();

  // The file is rewritten in place, which keeps its permissions, owner and links to it. It is
  // opened relative to the project folder's descriptor, so no folder on the way can have been
  // swapped for a link that leads out; a link at the last step is followed only when it stays
  // inside. O_NONBLOCK keeps a FIFO without a reader from blocking the call.
  auto opened =
      open_beneath(root.fd(), components,
                   O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (!opened) {
    if (opened.kind() == base::FailureKind::kEscapesRoot) return path_escapes(page_path);
    if (opened.kind() == base::FailureKind::kNotFound) {
      // The folder made a moment ago is gone again.
      return base::fail("parent folder not found for " + std::string(page_path) + ": " +
                        opened.error());
    }
    return cannot_write(opened.error());
  }
  base::UniqueFd fd = std::move(*opened);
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
  if (const auto closed = fd.close(); !closed) return cannot_write(closed.error());
  return base::ok();
}

base::Status remove_beneath(const OpenedRoot& root, const std::vector<std::string>& components,
                            std::string_view page_path) {
  if (components.empty()) return base::fail("cannot remove file: " + base::os_error_text(EISDIR));
  const std::vector<std::string> folder(components.begin(), components.end() - 1);
  const auto parent = open_beneath(root.fd(), folder, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (!parent) {
    if (parent.kind() == base::FailureKind::kEscapesRoot) return path_escapes(page_path);
    return base::fail("cannot remove file: " + parent.error());
  }
  if (::unlinkat(parent->get(), components.back().c_str(), 0) != 0) {
    return base::fail("cannot remove file: " + base::os_error_text(errno));
  }
  return base::ok();
}

base::Status write_file(const ProjectRoot& root, std::string_view path, std::string_view content,
                        const ChangeJournal* journal) {
  if (content.size() > kWriteLimit) {
    return base::fail("content too large to write (" + std::to_string(content.size()) +
                      " bytes; limit " + std::to_string(kWriteLimit) + " bytes)");
  }
  const auto opened = available_root(root);
  if (!opened) return opened.failure();
  const auto components = page_path_components(path);
  if (!components) return components.failure();
  if (journal == nullptr) return write_beneath(**opened, *components, path, content);

  // Everything from the record to the write holds the project's journal lock, so no other write
  // or undo of the project comes between them.
  auto folder = journal->open((*opened)->path());
  if (!folder) return base::fail("cannot record the change for undo: " + folder.error());
  // The folders come first, so that a path through a file fails as a plain write does.
  const auto created = create_parent_folders(**opened, *components, path);
  if (!created) return created.failure();
  const auto before = file_now(**opened, *components, path, kJournalByteLimit);
  if (!before) {
    return before.kind() == base::FailureKind::kTooLarge
               ? base::fail("cannot record the change for undo: " + before.error())
               : before.failure();
  }
  // Folders and other things that are no regular file are left to the write to refuse.
  if (before->kind == FileNow::Kind::kOther)
    return write_beneath(**opened, *components, path, content);

  const std::optional<std::string_view> earlier =
      before->kind == FileNow::Kind::kFile ? std::optional<std::string_view>(before->bytes)
                                           : std::nullopt;
  const auto entry = folder->record(journal_path(*components), unix_time_now(), earlier, content);
  if (!entry) return entry.failure();
  auto written = write_beneath(**opened, *components, path, content);
  if (!written) folder->drop(entry->id);
  return written;
}

}  // namespace local_ide
