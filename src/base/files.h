// Whole-file reading and writing for the program's own small files (settings, remembered
// geometry, .gitignore).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include <fcntl.h>

#include "base/result.h"

namespace base {

// The content of the regular file `name`, opened relative to the folder `folder_fd` (AT_FDCWD for
// a path). It is opened without blocking, so a FIFO in its place cannot hang the caller, and read
// only when it is a regular file of at most `limit` bytes. A final symbolic link is followed only
// when `follow_link` says so. The failure says why, with the system error where there was one.
Result<std::string> read_small_file(int folder_fd, const std::filesystem::path& name,
                                    std::size_t limit, bool follow_link);

// The first bytes of a regular file, opened like read_small_file; `cut` tells that the file went
// on past them.
struct FileHead {
  std::string text;
  bool cut = false;
};

// At most `limit` bytes from the start of the regular file `name` in `folder_fd`, however large
// the file is; a final symbolic link is followed only when `follow_link` says so.
Result<FileHead> read_file_head(int folder_fd, const std::filesystem::path& name, std::size_t limit,
                                bool follow_link);

// Replaces `path` with exactly `text`: written to a private temporary file (mode 0600) in the same
// folder, synced, renamed over the old file, and the folder synced, so that a crash leaves either
// the old file or the new one, whole, and never a temporary file. The failure is the system
// error's text.
Status write_file_atomically(const std::filesystem::path& path, std::string_view text);

}  // namespace base
