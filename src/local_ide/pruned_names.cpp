#include "local_ide/pruned_names.h"

#include <array>

#include "base/files.h"
#include "local_ide/unicode_text.h"
#include "local_ide/utf8.h"

namespace local_ide {
namespace {

constexpr std::array<std::string_view, 11> kBuiltInNames = {
    ".git",   "node_modules", "target", "dist",        "build", ".next",
    ".turbo", ".cache",       "vendor", "__pycache__", ".venv"};

}  // namespace

std::vector<std::string> gitignore_patterns(std::string_view text) {
  std::vector<std::string> patterns;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_white_space(line);
    if (line.empty() || line.front() == '#' || line.front() == '!') continue;
    while (!line.empty() && line.front() == '/') line.remove_prefix(1);
    while (!line.empty() && line.back() == '/') line.remove_suffix(1);
    if (line.empty() || line.find('/') != std::string_view::npos) continue;
    patterns.emplace_back(line);
  }
  return patterns;
}

PrunedNames::PrunedNames() {
  for (const auto name : kBuiltInNames) add(std::string(name));
}

PrunedNames PrunedNames::with_gitignore(std::string_view gitignore_text) {
  PrunedNames names;
  for (auto& pattern : gitignore_patterns(gitignore_text)) names.add(std::move(pattern));
  return names;
}

PrunedNames PrunedNames::for_project(int root_fd) {
  // Not through a link: the listing follows none.
  auto head = base::read_file_head(root_fd, ".gitignore", kGitignoreReadLimit,
                                   /*follow_link=*/false);
  if (!head) return {};
  std::string_view text = head->text;
  if (head->cut) {
    // The limit may fall inside a line (or a character): only whole lines count.
    const std::size_t last_line_end = text.rfind('\n');
    text = last_line_end == std::string_view::npos ? std::string_view{}
                                                   : text.substr(0, last_line_end + 1);
  }
  if (!is_valid_utf8(text)) return {};
  return with_gitignore(text);
}

void PrunedNames::add(std::string pattern) {
  if (pattern.size() >= 2 && pattern[0] == '*' && pattern[1] == '.') {
    suffixes_.insert(pattern.substr(1));
  } else {
    exact_.insert(pattern);
  }
  patterns_.push_back(std::move(pattern));
}

bool PrunedNames::matches(std::string_view name) const {
  if (exact_.contains(name)) return true;
  if (suffixes_.empty()) return false;
  // Every ".ext" that the name ends with starts at one of its dots.
  for (std::size_t dot = name.find('.'); dot != std::string_view::npos;
       dot = name.find('.', dot + 1)) {
    if (suffixes_.contains(name.substr(dot))) return true;
  }
  return false;
}

}  // namespace local_ide
