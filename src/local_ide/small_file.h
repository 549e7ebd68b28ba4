// Reading a small text file whole, for the few files this module reads for itself (the settings
// file, a project's .gitignore).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace local_ide {

// The whole content of the regular file `name`, relative to the folder `dir_fd` (or AT_FDCWD),
// opened with the extra open(2) flags `flags` (such as O_NOFOLLOW). Nothing when it is missing,
// unreadable, not a regular file (a FIFO would block the read) or longer than `limit` bytes; at
// most `limit` + 1 bytes are ever read, whatever the file claims or grows to.
std::optional<std::string> read_small_file(int dir_fd, const char* name, std::size_t limit,
                                           int flags = 0);

}  // namespace local_ide
