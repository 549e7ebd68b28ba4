// The names that the tree listing passes over: bulky or generated folders, and the plain names of
// the project's own .gitignore.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace local_ide {

// How much of a project's .gitignore is read: 2 MiB of names is far more than any real project
// lists, and a huge or hostile file cannot slow every listing down. Lines past this are ignored
// (and the line the limit cuts through).
inline constexpr std::size_t kGitignoreReadLimit = std::size_t{2} << 20U;

class PrunedNames {
 public:
  // The built-in names alone.
  PrunedNames();

  // The built-in names and the patterns of the .gitignore text.
  static PrunedNames with_gitignore(std::string_view gitignore_text);

  // The built-in names and the patterns of the .gitignore file in the folder `root_fd`; the
  // built-in names alone when that file is missing, unreadable, not a regular file or not UTF-8.
  // Only its first kGitignoreReadLimit bytes are read, up to the last whole line in them.
  static PrunedNames for_project(int root_fd);

  // A "*.ext" pattern matches every name ending in ".ext" (".ext" itself included); any other
  // pattern matches only the name written exactly the same, letter case included. Costs one
  // hash lookup for the name and one for each "." in it, however many patterns there are.
  bool matches(std::string_view name) const;

  // How many distinct patterns there are.
  std::size_t size() const { return exact_.size() + suffixes_.size(); }

 private:
  void add(std::string_view pattern);

  // Looked up by std::string_view without making a string.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };
  using NameSet = std::unordered_set<std::string, Hash, std::equal_to<>>;

  NameSet exact_;
  NameSet suffixes_;  // ".ext" of each "*.ext"
};

// The patterns that a .gitignore text contributes. Only plain names are used: comments, negations
// and paths are left out, and surrounding slashes are dropped (/dist/ becomes dist).
std::vector<std::string> gitignore_patterns(std::string_view text);

// Hands each of those patterns, in order, to `take`, as a view into `text`.
void for_each_gitignore_pattern(std::string_view text,
                                const std::function<void(std::string_view pattern)>& take);

}  // namespace local_ide
