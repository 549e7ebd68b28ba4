// The names that the tree listing passes over: bulky or generated folders, and the plain names of
// the project's own .gitignore.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace local_ide {

class PrunedNames {
 public:
  // The built-in names alone.
  PrunedNames();

  // The built-in names and the patterns of the .gitignore text.
  static PrunedNames with_gitignore(std::string_view gitignore_text);

  // The built-in names and the patterns of the .gitignore file in the folder `root_fd`; the
  // built-in names alone when that file is missing, unreadable, not a regular file or not UTF-8.
  static PrunedNames for_project(int root_fd);

  // A "*.ext" pattern matches every name ending in ".ext" (".ext" itself included); any other
  // pattern matches only the name written exactly the same, letter case included.
  bool matches(const std::string& name) const;

  // The patterns in the order they were added, for tests and diagnostics.
  const std::vector<std::string>& patterns() const { return patterns_; }

 private:
  void add(std::string pattern);

  std::vector<std::string> patterns_;
  std::unordered_set<std::string> exact_;
  std::vector<std::string> suffixes_;  // ".ext" of each "*.ext"
};

// The patterns that a .gitignore text contributes. Only plain names are used: comments, negations
// and paths are left out, and surrounding slashes are dropped (/dist/ becomes dist).
std::vector<std::string> gitignore_patterns(std::string_view text);

}  // namespace local_ide
