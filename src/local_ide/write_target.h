// Where a page path really leads: the question the write card asks before the user approves a
// write, so that it can name the file that will be written rather than the path the model chose.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "local_ide/project_root.h"

namespace local_ide {

struct WriteTarget {
  std::string path;           // the page path in normal form: plain names joined with "/"
  std::string target;         // the real path beneath the project folder ("" for the folder itself)
  bool through_link = false;  // whether a symbolic link on the way was followed
};

// Follows `page_path` beneath the opened folder as write_file would: each link on the way is read
// and followed while it stays inside, and the names that do not exist yet are taken as they are
// (write_file creates them). Nothing is created or opened for writing. Fails like write_file does
// for a path that leads out ("path escapes project root: {}"), for ".." and NUL, and with
// "too many links: {}" for a loop of links.
base::Result<WriteTarget> write_target(const ProjectRoot& root, std::string_view page_path);

}  // namespace local_ide
