#include "resolve.h"

#include <sys/stat.h>

#include "canonical_path.h"

namespace local_ide {
namespace {

Failure escapes(std::string_view page_path) {
  return fail("path escapes project root: " + std::string(page_path));
}

}  // namespace

Result<std::vector<std::string>> page_path_components(std::string_view page_path) {
  if (page_path.find('\0') != std::string_view::npos) {
    return fail("invalid path: " + std::string(page_path));
  }
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= page_path.size()) {
    std::size_t end = page_path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = page_path.size();
    const std::string_view component = page_path.substr(start, end - start);
    if (component == "..") return escapes(page_path);
    if (!component.empty() && component != ".") components.emplace_back(component);
    start = end + 1;
  }
  return components;
}

std::string join_components(const std::string& canonical_root,
                            const std::vector<std::string>& components) {
  std::string joined = canonical_root;
  for (const auto& component : components) joined = join_path(joined, component);
  return joined;
}

Result<std::filesystem::path> resolve_in_root(const std::filesystem::path& root,
                                              std::string_view page_path, bool must_exist) {
  auto components = page_path_components(page_path);
  if (!components) return components.failure();

  const auto canonical_root = canonical_path(root.native());
  if (!canonical_root) return fail("project root unavailable: " + canonical_root.error());

  const std::string candidate = join_components(*canonical_root, *components);
  std::string resolved;
  if (must_exist) {
    auto canonical = canonical_path(candidate);
    if (!canonical) {
      return fail("path not found: " + std::string(page_path) + " (" + canonical.error() + ")");
    }
    resolved = std::move(*canonical);
  } else {
    SplitPath split;
    if (!split_last(candidate, split)) return fail("invalid path: " + std::string(page_path));
    const auto parent = canonical_path(split.parent);
    if (!parent) {
      return fail("parent folder not found for " + std::string(page_path) + ": " + parent.error());
    }
    resolved = join_path(*parent, split.name);
    struct stat info {};
    if (::lstat(resolved.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      // A link at the last step is judged by where it leads; one that leads nowhere cannot be
      // shown to stay inside, so it is refused like one that leads out.
      auto destination = canonical_path(resolved);
      if (!destination) return escapes(page_path);
      resolved = std::move(*destination);
    }
  }

  if (!is_within(*canonical_root, resolved)) return escapes(page_path);
  return std::filesystem::path(std::move(resolved));
}

}  // namespace local_ide
