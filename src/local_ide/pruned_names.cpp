#include "local_ide/pruned_names.h"

#include <algorithm>
#include <array>

#include "base/files.h"
#include "base/lines.h"
#include "local_ide/unicode_text.h"
#include "local_ide/utf8.h"

namespace local_ide {
namespace {

constexpr std::array<std::string_view, 11> kBuiltInNames = {
    ".git",   "node_modules", "target", "dist",        "build", ".next",
    ".turbo", ".cache",       "vendor", "__pycache__", ".venv"};

}  // namespace

void for_each_gitignore_pattern(std::string_view text,
                                const std::function<void(std::string_view pattern)>& take) {
  base::for_each_line(text, [&take](std::string_view line) {
    if (line.empty()) return;
    // Most lines begin and end with a plain ASCII character that is not white space; only the
    // others need the Unicode-aware trim.
    const auto plain_end = [](char c) {
      const auto byte = static_cast<unsigned char>(c);
      return byte > 0x20 && byte < 0x7F;
    };
    if (!plain_end(line.front()) || !plain_end(line.back())) line = trim_white_space(line);
    if (line.empty() || line.front() == '#' || line.front() == '!') return;
    while (!line.empty() && line.front() == '/') line.remove_prefix(1);
    while (!line.empty() && line.back() == '/') line.remove_suffix(1);
    if (line.empty() || line.find('/') != std::string_view::npos) return;
    take(line);
  });
}

std::vector<std::string> gitignore_patterns(std::string_view text) {
  std::vector<std::string> patterns;
  for_each_gitignore_pattern(text,
                             [&](std::string_view pattern) { patterns.emplace_back(pattern); });
  return patterns;
}

PrunedNames::PrunedNames() {
  for (const auto name : kBuiltInNames) add(name);
}

PrunedNames PrunedNames::with_gitignore(std::string_view gitignore_text) {
  PrunedNames names;
  // At most one pattern a line: the sets never grow again while they fill.
  const auto lines =
      static_cast<std::size_t>(std::count(gitignore_text.begin(), gitignore_text.end(), '\n') + 1);
  names.exact_.reserve(lines);
  names.suffixes_.reserve(lines);
  for_each_gitignore_pattern(gitignore_text, [&](std::string_view pattern) { names.add(pattern); });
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

void PrunedNames::add(std::string_view pattern) {
  if (pattern.size() >= 2 && pattern[0] == '*' && pattern[1] == '.') {
    suffixes_.emplace(pattern.substr(1));
  } else {
    exact_.emplace(pattern);
  }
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
