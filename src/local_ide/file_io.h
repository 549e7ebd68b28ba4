// Reading and writing one UTF-8 text file of the opened project.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "local_ide/project_root.h"
#include "local_ide/result.h"

namespace local_ide {

// A file larger than this (by its metadata) is not read.
inline constexpr std::uint64_t kReadLimit = 2097152;
// Content longer than this many UTF-8 bytes is not written.
inline constexpr std::uint64_t kWriteLimit = 8388608;

// The whole text of the file, byte for byte (a byte-order mark stays as U+FEFF, line endings stay
// as they are).
Result<std::string> read_file(const ProjectRoot& state, std::string_view path);

// Replaces or creates the file with exactly the bytes of `content`, creating missing parent
// folders inside the project. The size is checked before anything else.
Status write_file(const ProjectRoot& state, std::string_view path, std::string_view content);

}  // namespace local_ide
