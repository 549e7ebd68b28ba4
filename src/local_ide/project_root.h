// The opened project folder, shared by every command.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>

#include "base/result.h"
#include "base/unique_fd.h"

namespace local_ide {

// A folder as it was opened: its canonical path and a descriptor that stays on that very folder.
// Commands act through the descriptor, so a link put in the folder's place, or the folder moved
// away, can never make them act somewhere else.
class OpenedRoot {
 public:
  // Opens the folder at `canonical_path`; the failure is the system error, as messages insert it,
  // of kind kNotAFolder when the path names something else.
  static base::Result<std::shared_ptr<const OpenedRoot>> open(std::string canonical_path);

  OpenedRoot(const OpenedRoot&) = delete;
  OpenedRoot& operator=(const OpenedRoot&) = delete;
  ~OpenedRoot() = default;

  const std::string& path() const { return path_; }
  // An O_PATH descriptor of the folder: for the *at() calls and fchdir(), not for reading.
  int fd() const { return fd_.get(); }

  // Whether the stored path still names this folder: "project root unavailable: {}" when it is
  // gone, or names another folder (the folder was moved or replaced, or a link was put in its
  // place) since it was opened.
  base::Status check_in_place() const;

 private:
  OpenedRoot(std::string path, base::UniqueFd fd, dev_t device, ino_t inode);

  std::string path_;
  base::UniqueFd fd_;
  dev_t device_;
  ino_t inode_;
};

using RootRef = std::shared_ptr<const OpenedRoot>;

class ProjectRoot {
 public:
  ProjectRoot() = default;
  ProjectRoot(const ProjectRoot&) = delete;
  ProjectRoot& operator=(const ProjectRoot&) = delete;
  ~ProjectRoot() = default;

  // Replaces the stored folder.
  base::Status replace(RootRef opened);

  // Copies the stored folder out under the lock: "no project folder is open" when none is stored.
  // The copy keeps the folder open for as long as the command that took it runs.
  base::Result<RootRef> current() const;

 private:
  mutable std::mutex mutex_;
  RootRef root_;
};

// The copy of the opened folder that every command starts from.
inline base::Result<RootRef> current_root(const ProjectRoot& root) { return root.current(); }

// current_root, then check_in_place: the folder that a command may act in.
base::Result<RootRef> available_root(const ProjectRoot& root);

}  // namespace local_ide
