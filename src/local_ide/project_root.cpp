#include "local_ide/project_root.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "base/os_error.h"

namespace local_ide {

OpenedRoot::OpenedRoot(std::string path, base::UniqueFd fd, dev_t device, ino_t inode)
    : path_(std::move(path)), fd_(std::move(fd)), device_(device), inode_(inode) {}

base::Result<std::shared_ptr<const OpenedRoot>> OpenedRoot::open(std::string canonical_path) {
  // O_NOFOLLOW: the path was just canonicalised, so a link in its last place is one that was put
  // there since; it is not followed.
  base::UniqueFd fd(::open(canonical_path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    const int error = errno;
    return base::fail(base::os_error_text(error), error == ENOTDIR ? base::FailureKind::kNotAFolder
                                                                   : base::FailureKind::kOther);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return base::fail(base::os_error_text(errno));
  return std::shared_ptr<const OpenedRoot>(
      new OpenedRoot(std::move(canonical_path), std::move(fd), info.st_dev, info.st_ino));
}

base::Status OpenedRoot::check_in_place() const {
  struct stat info {};
  if (::stat(path_.c_str(), &info) != 0) {
    return base::fail("project root unavailable: " + base::os_error_text(errno));
  }
  if (info.st_dev != device_ || info.st_ino != inode_) {
    return base::fail("project root unavailable: " + path_ +
                      " is no longer the folder that was opened");
  }
  return base::ok();
}

// std::mutex has no poisoned state; the one way the lock "cannot be taken" is lock() throwing
// (a system error, or a deadlock that the library detects). Both map to the module's one message
// for a broken root state.
base::Status ProjectRoot::replace(RootRef opened) {
  try {
    const std::lock_guard lock(mutex_);
    root_ = std::move(opened);
  } catch (const std::system_error&) {
    return base::fail("internal state error");
  }
  return base::ok();
}

base::Result<RootRef> ProjectRoot::current() const {
  RootRef copy;
  try {
    const std::lock_guard lock(mutex_);
    copy = root_;
  } catch (const std::system_error&) {
    return base::fail("internal state error");
  }
  if (!copy) return base::fail("no project folder is open");
  return copy;
}

base::Result<RootRef> available_root(const ProjectRoot& root) {
  auto current = current_root(root);
  if (!current) return current;
  if (const auto in_place = (*current)->check_in_place(); !in_place) return in_place.failure();
  return current;
}

}  // namespace local_ide
