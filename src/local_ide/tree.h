// The project tree: the opened folder as one pruned, sorted and bounded tree of entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "local_ide/project_root.h"

namespace local_ide {

struct TreeNode {
  std::string name;  // the file name as text; for the root, the folder's last path component
  std::string path;  // relative to the project folder, joined with "/"; "" for the root
  bool is_dir = false;
  std::uint64_t size = 0;          // bytes for files, 0 for folders
  std::vector<TreeNode> children;  // display order: folders first, then by lower-case name
  bool truncated = false;          // the folder's listing was cut by a limit
};

// Folders are opened down to this many levels below the project folder; a folder one level
// deeper is listed but not opened.
inline constexpr int kMaxTreeDepth = 12;
// At most this many entries (pruned ones and links not counted) are listed per call.
inline constexpr std::size_t kMaxTreeEntries = 20000;

// The tree of the opened folder `root`. Nothing fails here: folders and entries that cannot be
// read are passed over.
TreeNode list_tree(const OpenedRoot& root);

// The command: the tree of the opened folder.
base::Result<TreeNode> list_dir(const ProjectRoot& root);

}  // namespace local_ide
