#include "canonical_path.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "os_error.h"

namespace local_ide {

Result<std::string> canonical_path(const std::string& path) {
  // A NUL would cut the path short at the system call and name another file.
  if (path.find('\0') != std::string::npos) return fail(os_error_text(EINVAL));
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             &std::free);
  if (!resolved) return fail(os_error_text(errno));
  return std::string(resolved.get());
}

bool is_within(const std::string& root, const std::string& path) {
  if (path.size() < root.size() || path.compare(0, root.size(), root) != 0) return false;
  if (path.size() == root.size()) return true;
  // "/" is the one canonical path that ends in a separator.
  return root.back() == '/' || path[root.size()] == '/';
}

bool split_last(const std::string& path, SplitPath& out) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return false;
  out.parent = slash == 0 ? std::string("/") : path.substr(0, slash);
  out.name = path.substr(slash + 1);
  return true;
}

std::string join_path(const std::string& folder, std::string_view name) {
  std::string joined;
  joined.reserve(folder.size() + 1 + name.size());
  joined += folder;
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

}  // namespace local_ide
