// Searching the text files of the opened project for a literal or a regular expression.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "local_ide/project_root.h"

namespace local_ide {

// At most this many matches are returned; all of them are counted.
inline constexpr std::size_t kSearchMatchLimit = 200;
// A matching line is returned cut to this many characters.
inline constexpr std::size_t kSearchLineLimit = 300;

struct SearchMatch {
  std::string path;        // as the listing gives it
  std::uint64_t line = 0;  // counted from 1
  std::string text;        // the line, without its line end, cut to kSearchLineLimit characters
};

struct SearchResult {
  std::vector<SearchMatch> matches;  // in listing order, then by line
  std::uint64_t total = 0;           // every matching line found
  bool truncated = false;            // matches holds fewer than total
  std::uint64_t skipped = 0;         // files passed over: too large, not UTF-8, or unreadable
};

struct SearchQuery {
  std::string text;
  bool regex = false;               // a regular expression (RE2 syntax) instead of a literal
  std::optional<std::string> path;  // a folder or file of the project to search in; all when none
};

// Searches the files that the listing shows (the same pruning and limits), each line at most once;
// large projects are searched on up to four threads, which end before it returns.
// Regular expressions run in time linear in the input, whatever the pattern. Failures: the root
// messages, those of resolve_in_root for `path`, "empty search query", and
// "invalid regular expression: {}" with the engine's message.
base::Result<SearchResult> search_files(const ProjectRoot& root, const SearchQuery& query);

}  // namespace local_ide
