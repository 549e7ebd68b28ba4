/*
 * Resolves a path to its realpath form after refusing embedded NULs, and splits such a path at its
 * last slash into parent folder and final name.
 */
#include "local_ide/canonical_path.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "base/os_error.h"

namespace local_ide {

base::Result<std::string> canonical_path(const std::string& path) {
  // A NUL would cut the path short at the system call and name another file.
  if (path.find('\0') != std::string::npos) return base::fail(base::os_error_text(EINVAL));
  // With a null buffer realpath allocates the result with malloc, so the unique_ptr frees it with
  // std::free on every return.
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             &std::free);
  if (!resolved) return base::fail(base::os_error_text(errno));
  return std::string(resolved.get());
}

std::optional<SplitPath> split_last(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return std::nullopt;
  // For example, "/a/b" splits into "/a" and "b", and "/a" into "/" and "a"; a path without a
  // slash or ending in one gives nothing.
  return SplitPath{slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace local_ide
