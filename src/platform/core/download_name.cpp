#include "platform/core/download_name.h"

namespace platform {
namespace {

// Where the extension starts: at the first dot of a known double extension ("x.tar.gz"), else
// at the last dot; never at the very start.
std::size_t extension_start(std::string_view name) {
  const std::size_t last = name.rfind('.');
  if (last == std::string_view::npos || last == 0) return name.size();
  const std::size_t before = name.rfind('.', last - 1);
  if (before != std::string_view::npos && before != 0 &&
      name.substr(before, last - before) == ".tar") {
    return before;
  }
  return last;
}

// The length of the longest prefix of `text` no longer than `limit` that ends between UTF-8
// characters.
std::size_t utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) --end;
  return end;
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  const std::size_t slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (const char c : suggested) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) continue;
    if (name.empty() && (c == '.' || c == ' ')) continue;
    name += c;
  }
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  if (name.size() > kDownloadNameLimit) {
    const std::size_t ext = extension_start(name);
    const std::string_view extension =
        name.size() - ext < kDownloadNameLimit / 2 ? std::string_view(name).substr(ext) : "";
    const std::string_view stem = std::string_view(name).substr(0, name.size() - extension.size());
    name = std::string(stem.substr(0, utf8_prefix(stem, kDownloadNameLimit - extension.size()))) +
           std::string(extension);
  }
  return name.empty() ? "download" : name;
}

std::string numbered_download_name(std::string_view name, int number) {
  if (number == 0) return std::string(name);
  const std::size_t ext = extension_start(name);
  return std::string(name.substr(0, ext)) + " (" + std::to_string(number) + ")" +
         std::string(name.substr(ext));
}

}  // namespace platform
