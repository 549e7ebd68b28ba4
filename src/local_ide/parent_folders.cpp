#include "local_ide/parent_folders.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/os_error.h"
#include "base/unique_fd.h"
#include "local_ide/beneath.h"
#include "local_ide/resolve.h"

namespace local_ide {
namespace {

base::Failure cannot_create(std::string_view reason) {
  return base::fail("cannot create parent folder: " + std::string(reason));
}

// The folder named by the first `count` components.
base::Result<base::UniqueFd> open_folder_beneath(const OpenedRoot& root,
                                                 const std::vector<std::string>& components,
                                                 std::size_t count) {
  const std::vector<std::string> prefix(components.begin(),
                                        components.begin() + static_cast<std::ptrdiff_t>(count));
  return open_beneath(root.fd(), prefix, O_PATH | O_DIRECTORY, 0);
}

}  // namespace

base::Status create_parent_folders(const OpenedRoot& root,
                                   const std::vector<std::string>& components,
                                   std::string_view page_path) {
  // For the root itself or a name directly in it, the folder is the root, which exists.
  if (components.size() < 2) return base::ok();
  const std::size_t folders = components.size() - 1;

  const auto folder = open_folder_beneath(root, components, folders);
  if (folder) return base::ok();
  if (folder.kind() == base::FailureKind::kEscapesRoot) return path_escapes(page_path);

  // Down from the root, one folder at a time: each missing one is made in the folder above it.
  base::UniqueFd above;
  for (std::size_t i = 0; i < folders; ++i) {
    auto here = open_folder_beneath(root, components, i + 1);
    if (!here && here.kind() == base::FailureKind::kNotFound) {
      const int at = above ? above.get() : root.fd();
      // Another writer may have made the same folder a moment ago; that is what was wanted.
      if (::mkdirat(at, components[i].c_str(), 0777) != 0 && errno != EEXIST) {
        return cannot_create(base::os_error_text(errno));
      }
      here = open_folder_beneath(root, components, i + 1);
    }
    if (!here) {
      if (here.kind() == base::FailureKind::kEscapesRoot) return path_escapes(page_path);
      // Something other than a folder is in the way: where the folder itself should be, making
      // it fails because the name exists; further up, because the path goes through a file.
      if (here.kind() == base::FailureKind::kNotAFolder && i + 1 == folders) {
        return cannot_create(base::os_error_text(EEXIST));
      }
      return cannot_create(here.error());
    }
    above = std::move(*here);
  }
  return base::ok();
}

}  // namespace local_ide
