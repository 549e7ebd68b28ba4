#include "local_ide/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>

#include "base/os_error.h"

namespace local_ide {
namespace {

// The number of links one resolution may follow, as the kernel allows (MAXSYMLINKS).
constexpr int kMaxLinks = 40;
// openat2 answers EAGAIN when a rename anywhere raced with a ".." step; it is then tried again,
// and after this many times the walk, which needs no such retry, takes over.
constexpr int kKernelTries = 64;
// How often the walk looks again at a name that changed while it stepped through it.
constexpr int kMaxChanges = 1000;

enum class Forced : int { kNone, kKernel, kWalk };
std::atomic<Forced> forced{Forced::kNone};
// Cleared once the kernel turns out not to have openat2.
std::atomic<bool> kernel_has_openat2{true};

std::string joined(const std::vector<std::string>& components) {
  if (components.empty()) return ".";
  std::string path;
  for (const auto& component : components) {
    if (!path.empty()) path += '/';
    path += component;
  }
  return path;
}

// The failure for the system error `error_number`, with the kind of the errors that callers act
// on.
base::Failure open_failure(int error_number) {
  base::FailureKind kind = base::FailureKind::kOther;
  switch (error_number) {
    case ENOENT:
      kind = base::FailureKind::kNotFound;
      break;
    case EXDEV:
      kind = base::FailureKind::kEscapesRoot;
      break;
    case ENOTDIR:
      kind = base::FailureKind::kNotAFolder;
      break;
    case ENXIO:
      kind = base::FailureKind::kSpecialFile;
      break;
    case ENOSYS:
      kind = base::FailureKind::kUnsupported;
      break;
    case EAGAIN:
      kind = base::FailureKind::kTryAgain;
      break;
    default:
      break;
  }
  return base::fail(base::os_error_text(error_number), kind);
}

// The kernel's resolution. Fails with kind kUnsupported where the kernel lacks it, and kTryAgain
// when renames kept racing with it.
base::Result<base::UniqueFd> open_with_kernel(int dir_fd,
                                              const std::vector<std::string>& components, int flags,
                                              mode_t mode) {
#ifdef SYS_openat2
  const std::string path = joined(components);
  open_how how{};
  how.flags = static_cast<__u64>(flags) | O_CLOEXEC;
  // openat2 refuses any mode unless the flags create a file. O_TMPFILE includes O_DIRECTORY's
  // bit, so only all of its bits together mean a temporary file.
  const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  how.mode = creates ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (int attempt = 0; attempt < kKernelTries; ++attempt) {
    const long fd = ::syscall(SYS_openat2, dir_fd, path.c_str(), &how, sizeof how);
    if (fd >= 0) return base::UniqueFd(static_cast<int>(fd));
    if (errno != EAGAIN && errno != EINTR) return open_failure(errno);
  }
  return open_failure(EAGAIN);
#else
  (void)dir_fd, (void)components, (void)flags, (void)mode;
  return open_failure(ENOSYS);
#endif
}

// One component at a time, each opened relative to the folder before it without following a
// link: a link is read and its text put in its place, and ".." goes back to a folder already
// opened, so nothing is ever looked up by a path that a rename could redirect.
base::Result<base::UniqueFd> open_with_walk(int dir_fd, const std::vector<std::string>& components,
                                            int flags, mode_t mode) {
  std::vector<base::UniqueFd> opened;  // the folders walked into, below dir_fd
  const auto current = [&] { return opened.empty() ? dir_fd : opened.back().get(); };
  std::deque<std::string> pending(components.begin(), components.end());
  int links = 0;
  int changes = 0;
  // A name that changed between the look at it and the step through it (a folder swapped for a
  // link, or back) is looked at again, a bounded number of times.
  const auto look_again = [&](const std::string& name) {
    if (++changes > kMaxChanges) return false;
    pending.push_front(name);
    return true;
  };

  // After a refusal that only a link or a non-folder explains: a link or a folder there now means
  // the name changed in between.
  const auto link_or_folder = [&](const std::string& name) {
    struct stat now {};
    return ::fstatat(current(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
           (S_ISLNK(now.st_mode) || S_ISDIR(now.st_mode));
  };

  while (!pending.empty()) {
    std::string name = std::move(pending.front());
    pending.pop_front();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (opened.empty()) return open_failure(EXDEV);
      opened.pop_back();
      continue;
    }

    struct stat info {};
    if (::fstatat(current(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(info.st_mode)) {
      auto target = read_link(current(), name);
      if (!target) {
        if (target.kind() == base::FailureKind::kNotALink && look_again(name)) continue;
        return target.failure();
      }
      if (++links > kMaxLinks) return open_failure(ELOOP);
      if (target->empty()) return open_failure(ENOENT);
      if (target->front() == '/') return open_failure(EXDEV);
      std::vector<std::string> parts;
      std::size_t start = 0;
      while (start <= target->size()) {
        std::size_t end = target->find('/', start);
        if (end == std::string::npos) end = target->size();
        parts.push_back(target->substr(start, end - start));
        start = end + 1;
      }
      pending.insert(pending.begin(), parts.begin(), parts.end());
      continue;
    }

    // O_NOFOLLOW: a link that appeared since the look above is refused here (ELOOP, or ENOTDIR
    // where a folder is asked for), and looked at again.
    if (pending.empty()) {
      const int fd = ::openat(current(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd >= 0) return base::UniqueFd(fd);
      const int error = errno;
      if ((error == ELOOP || error == ENOTDIR) && link_or_folder(name) && look_again(name))
        continue;
      return open_failure(error);
    }
    const int fd = ::openat(current(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      if (error == ENOTDIR && link_or_folder(name) && look_again(name)) continue;
      return open_failure(error);
    }
    opened.emplace_back(fd);
  }

  // The path named a folder already walked into (or dir_fd itself).
  const int fd = ::openat(current(), ".", (flags & ~O_CREAT) | O_CLOEXEC, mode);
  if (fd < 0) return open_failure(errno);
  return base::UniqueFd(fd);
}

}  // namespace

base::Result<std::string> read_link(int dir_fd, const std::string& name) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(dir_fd, name.c_str(), target.data(), target.size());
    if (n < 0) {
      if (errno == EINVAL)
        return base::fail(base::os_error_text(errno), base::FailureKind::kNotALink);
      return open_failure(errno);
    }
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

base::Result<base::UniqueFd> open_beneath(int dir_fd, const std::vector<std::string>& components,
                                          int flags, mode_t mode) {
  const Forced how = forced.load(std::memory_order_relaxed);
  if (how != Forced::kWalk && kernel_has_openat2.load(std::memory_order_relaxed)) {
    auto opened = open_with_kernel(dir_fd, components, flags, mode);
    if (opened) return opened;
    const base::FailureKind kind = opened.kind();
    if (kind != base::FailureKind::kUnsupported && kind != base::FailureKind::kTryAgain)
      return opened;
    if (kind == base::FailureKind::kUnsupported)
      kernel_has_openat2.store(false, std::memory_order_relaxed);
    if (how == Forced::kKernel) return opened;
  }
  return open_with_walk(dir_fd, components, flags, mode);
}

void force_resolution_for_testing(std::optional<Resolution> resolution) {
  forced.store(!resolution                          ? Forced::kNone
               : *resolution == Resolution::kKernel ? Forced::kKernel
                                                    : Forced::kWalk,
               std::memory_order_relaxed);
}

}  // namespace local_ide
