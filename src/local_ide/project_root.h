// The opened project folder, shared by every command: a lock-protected optional canonical path.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

#include "result.h"

namespace local_ide {

class ProjectRoot {
 public:
  ProjectRoot() = default;
  ProjectRoot(const ProjectRoot&) = delete;
  ProjectRoot& operator=(const ProjectRoot&) = delete;

  // Replaces the stored folder. The path must already be canonical.
  Status replace(std::filesystem::path canonical_root);

  // Copies the stored folder out under the lock: "no project folder is open" when none is stored.
  Result<std::filesystem::path> current() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> root_;
};

// The copy of the opened folder that every command starts from.
inline Result<std::filesystem::path> current_root(const ProjectRoot& root) {
  return root.current();
}

}  // namespace local_ide
