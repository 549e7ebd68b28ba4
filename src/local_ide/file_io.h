// Reading and writing one UTF-8 text file of the opened project.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "local_ide/project_root.h"

namespace local_ide {

// A file larger than this (by its metadata) is not read.
inline constexpr std::uint64_t kReadLimit = 2097152;
// Content longer than this many UTF-8 bytes is not written.
inline constexpr std::uint64_t kWriteLimit = 8388608;

// The whole text of the file, byte for byte (a byte-order mark stays as U+FEFF, line endings stay
// as they are).
base::Result<std::string> read_file(const ProjectRoot& root, std::string_view path);

class ChangeJournal;

// Replaces or creates the file with exactly the bytes of `content`, creating missing parent
// folders inside the project. The size is checked before anything else. With a journal, what the
// file held is recorded there, synced, before the file is touched, and a journal that cannot be
// written refuses the write; without one (for comparisons only) nothing is recorded.
base::Status write_file(const ProjectRoot& root, std::string_view path, std::string_view content,
                        const ChangeJournal* journal);

// What a path of the project holds, looked at without following it out of the project.
struct FileNow {
  enum class Kind { kMissing, kFile, kOther };
  Kind kind = Kind::kMissing;
  std::string bytes;  // the whole content of a regular file
};

// The content of root/components..., a file of at most `limit` bytes: "path escapes project root:
// {}", "cannot read file: {}", or "file too large to keep ({} bytes; limit {} bytes)", the last of
// kind kTooLarge.
base::Result<FileNow> file_now(const OpenedRoot& root, const std::vector<std::string>& components,
                               std::string_view page_path, std::uint64_t limit);

// Writes `content` to root/components..., in place, creating its parent folders: the failures of
// write_file after its size check.
base::Status write_beneath(const OpenedRoot& root, const std::vector<std::string>& components,
                           std::string_view page_path, std::string_view content);

// Removes the file root/components...: "cannot remove file: {}".
base::Status remove_beneath(const OpenedRoot& root, const std::vector<std::string>& components,
                            std::string_view page_path);

}  // namespace local_ide
