#include "parent_folders.h"

#include <sys/stat.h>

#include <cerrno>

#include "canonical_path.h"
#include "os_error.h"

namespace local_ide {
namespace {

Failure cannot_create(int error_number) {
  return fail("cannot create parent folder: " + os_error_text(error_number));
}

}  // namespace

Status create_parent_folders(const std::string& canonical_root,
                             const std::vector<std::string>& components,
                             std::string_view page_path) {
  // The folder that holds the target; for the root itself or a name directly in it, that folder
  // exists already (the root was just canonicalised).
  if (components.size() < 2) return ok();
  const std::vector<std::string> folder_components(components.begin(), components.end() - 1);

  // ancestors[i] is the folder named by the first i + 1 components.
  std::vector<std::string> ancestors;
  ancestors.reserve(folder_components.size());
  std::string path = canonical_root;
  for (const auto& component : folder_components) {
    path = join_path(path, component);
    ancestors.push_back(path);
  }

  struct stat info {};
  if (::stat(ancestors.back().c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return ok();

  // The nearest ancestor that exists (following links, as the creation below would), or the root.
  std::size_t first_missing = 0;
  std::string existing = canonical_root;
  for (std::size_t i = ancestors.size(); i-- > 0;) {
    if (::stat(ancestors[i].c_str(), &info) == 0) {
      existing = ancestors[i];
      // An existing non-folder where the parent should be is "created" too, so that mkdir()
      // reports the conflict in its own words.
      first_missing = (i + 1 == ancestors.size() && !S_ISDIR(info.st_mode)) ? i : i + 1;
      break;
    }
  }
  const auto canonical_existing = canonical_path(existing);
  if (!canonical_existing) {
    return fail("cannot create parent folder: " + canonical_existing.error());
  }
  if (!is_within(canonical_root, *canonical_existing)) {
    return fail("path escapes project root: " + std::string(page_path));
  }

  for (std::size_t i = first_missing; i < ancestors.size(); ++i) {
    if (::mkdir(ancestors[i].c_str(), 0777) == 0) continue;
    const int error_number = errno;
    // Another writer may have created the same folder a moment ago; that is what was wanted. A
    // link or a file in its place is a conflict.
    if (error_number == EEXIST && ::lstat(ancestors[i].c_str(), &info) == 0 &&
        S_ISDIR(info.st_mode)) {
      continue;
    }
    return cannot_create(error_number);
  }
  return ok();
}

}  // namespace local_ide
