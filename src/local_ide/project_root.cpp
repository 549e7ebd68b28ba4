#include "project_root.h"

#include <system_error>

namespace local_ide {

// std::mutex has no poisoned state; the one way the lock "cannot be taken" is lock() throwing
// (a system error, or a deadlock that the library detects). Both map to the module's one message
// for a broken root state.
Status ProjectRoot::replace(std::filesystem::path canonical_root) {
  try {
    const std::lock_guard lock(mutex_);
    root_ = std::move(canonical_root);
  } catch (const std::system_error&) {
    return fail("internal state error");
  }
  return ok();
}

Result<std::filesystem::path> ProjectRoot::current() const {
  std::optional<std::filesystem::path> copy;
  try {
    const std::lock_guard lock(mutex_);
    copy = root_;
  } catch (const std::system_error&) {
    return fail("internal state error");
  }
  if (!copy) return fail("no project folder is open");
  return std::move(*copy);
}

}  // namespace local_ide
