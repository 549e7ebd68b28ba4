/*
 * Splits a page path into plain components, refusing NUL bytes and any "..", checks that the root
 * still sits at its path, then opens the components beneath the root's descriptor. Failures name
 * the page path exactly as sent.
 */
#include "local_ide/resolve.h"

#include <fcntl.h>

#include "local_ide/beneath.h"

namespace local_ide {

base::Failure path_escapes(std::string_view page_path) {
  return base::fail("path escapes project root: " + std::string(page_path));
}

base::Failure not_resolved(std::string_view page_path, const base::Failure& failure) {
  // Only an escape reported by open_beneath becomes the escape message; every other failure counts
  // as not found.
  if (failure.kind == base::FailureKind::kEscapesRoot) return path_escapes(page_path);
  return base::fail("path not found: " + std::string(page_path) + " (" + failure.message + ")");
}

base::Result<std::vector<std::string>> page_path_components(std::string_view page_path) {
  if (page_path.find('\0') != std::string_view::npos) {
    return base::fail("invalid path: " + std::string(page_path));
  }
  std::vector<std::string> components;
  std::size_t start = 0;
  // The `<=` takes the piece after the last separator too. "a//./b" gives ["a","b"]; an empty path
  // gives no components, naming the root itself.
  while (start <= page_path.size()) {
    std::size_t end = page_path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = page_path.size();
    const std::string_view component = page_path.substr(start, end - start);
    // ".." is refused even when it would stay inside, as in "a/../b".
    if (component == "..") return path_escapes(page_path);
    if (!component.empty() && component != ".") components.emplace_back(component);
    start = end + 1;
  }
  return components;
}

base::Result<base::UniqueFd> resolve_in_root(const OpenedRoot& root, std::string_view page_path) {
  const auto components = page_path_components(page_path);
  if (!components) return components.failure();
  if (const auto in_place = root.check_in_place(); !in_place) return in_place.failure();
  auto target = open_beneath(root.fd(), *components, O_PATH, 0);
  if (!target) return not_resolved(page_path, target.failure());
  return target;
}

}  // namespace local_ide
