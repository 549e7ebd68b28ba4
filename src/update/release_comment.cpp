/*
 * Writes the tab-separated trusted comment that the release tool signs, and checks a comment
 * against an expected version and target. The check reads each field through field(), which scans
 * every item, so a name that appears twice counts the same as a missing one.
 */
#include "update/release_comment.h"

#include <optional>

namespace update {
namespace {

// The value of the one field called `name`; nothing when it is missing or appears twice.
std::optional<std::string_view> field(std::string_view comment, std::string_view name) {
  std::optional<std::string_view> found;
  // The bound includes comment.size(), so the text after the last tab is still examined, even when
  // it is empty.
  for (std::size_t start = 0; start <= comment.size();) {
    std::size_t end = comment.find('\t', start);
    if (end == std::string_view::npos) end = comment.size();
    const std::string_view item = comment.substr(start, end - start);
    // The colon test keeps a longer name such as "versions:" from matching "version"; "version:"
    // alone gives an empty value.
    if (item.size() > name.size() && item.starts_with(name) && item[name.size()] == ':') {
      if (found) return std::nullopt;
      found = item.substr(name.size() + 1);
    }
    start = end + 1;
  }
  return found;
}

}  // namespace

std::string release_comment(std::string_view version, std::string_view target,
                            std::string_view file_name, long long timestamp) {
  std::string comment = "timestamp:" + std::to_string(timestamp) + "\tfile:";
  comment += file_name;
  comment += "\tversion:";
  comment += version;
  comment += "\ttarget:";
  comment += target;
  return comment;
}

bool comment_names_release(std::string_view comment, std::string_view version,
                           std::string_view target) {
  return field(comment, "version") == version && field(comment, "target") == target;
}

}  // namespace update
