// Names for files that pages download: what a server suggests, made safe to create in the user's
// download folder, and the numbered forms that keep an existing file from being overwritten.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The longest name given to a downloaded file, in bytes: room is left under the file system's
// 255 for a " (999)" number.
inline constexpr std::size_t kDownloadNameLimit = 200;

// The suggested name as one plain file name: only what follows its last "/" or "\", without
// control characters, without leading dots or spaces (no hidden file, no "." or ".."), cut to
// kDownloadNameLimit bytes at a character boundary keeping its extension; "download" when
// nothing is left.
std::string safe_download_name(std::string_view suggested);

// The `number`th alternative to `name`: "report.pdf" → "report (2).pdf", "archive.tar.gz" →
// "archive (2).tar.gz", "README" → "README (2)". Number 0 is the name itself.
std::string numbered_download_name(std::string_view name, int number);

}  // namespace platform
