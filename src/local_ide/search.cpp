#include "local_ide/search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include <re2/re2.h>

#include "base/unique_fd.h"
#include "local_ide/beneath.h"
#include "local_ide/file_io.h"
#include "local_ide/resolve.h"
#include "local_ide/tree.h"
#include "local_ide/utf8.h"

namespace local_ide {
namespace {

// Finds the next match at or after `from` in `text`; returns its start, or npos.
class Matcher {
 public:
  virtual ~Matcher() = default;
  virtual std::size_t find(std::string_view text, std::size_t from) const = 0;
};

class LiteralMatcher final : public Matcher {
 public:
  explicit LiteralMatcher(std::string needle) : needle_(std::move(needle)) {}
  std::size_t find(std::string_view text, std::size_t from) const override {
    if (from > text.size()) return std::string_view::npos;
    const void* at =
        ::memmem(text.data() + from, text.size() - from, needle_.data(), needle_.size());
    return at == nullptr ? std::string_view::npos
                         : static_cast<std::size_t>(static_cast<const char*>(at) - text.data());
  }

 private:
  std::string needle_;
};

class RegexMatcher final : public Matcher {
 public:
  explicit RegexMatcher(std::unique_ptr<RE2> re) : re_(std::move(re)) {}
  std::size_t find(std::string_view text, std::size_t from) const override {
    re2::StringPiece match;
    if (!re_->Match(re2::StringPiece(text.data(), text.size()), from, text.size(), RE2::UNANCHORED,
                    &match, 1)) {
      return std::string_view::npos;
    }
    return static_cast<std::size_t>(match.data() - text.data());
  }

 private:
  std::unique_ptr<RE2> re_;
};

RE2::Options regex_options() {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_never_nl(true);  // a match never runs across a line end
  options.set_max_mem(std::int64_t{64} << 20);
  return options;
}

base::Result<std::unique_ptr<Matcher>> make_matcher(const SearchQuery& query) {
  if (query.text.empty()) return base::fail("empty search query");
  std::unique_ptr<Matcher> matcher;
  if (!query.regex) {
    matcher = std::make_unique<LiteralMatcher>(query.text);
    return matcher;
  }
  // The pattern is judged as written, so the engine's message names what the user wrote; it then
  // runs in multi-line mode, where ^ and $ mark the ends of each line.
  const RE2 as_written(query.text, regex_options());
  if (!as_written.ok()) return base::fail("invalid regular expression: " + as_written.error());
  auto re = std::make_unique<RE2>("(?m)" + query.text, regex_options());
  if (!re->ok()) return base::fail("invalid regular expression: " + re->error());
  matcher = std::make_unique<RegexMatcher>(std::move(re));
  return matcher;
}

// The first `limit` characters of a valid UTF-8 line.
std::string cut_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::size_t characters = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0U) == 0x80U) continue;
    if (characters++ == kSearchLineLimit) return std::string(line.substr(0, i));
  }
  return std::string(line);
}

std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    names.emplace_back(path.substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return names;
}

// The files of the tree that lie within `within` (a path of the project; "" for all), in listing
// order.
void collect_files(const TreeNode& node, const std::string& within,
                   std::vector<const TreeNode*>& files) {
  for (const TreeNode& child : node.children) {
    const bool inside = within.empty() || child.path == within ||
                        (child.path.size() > within.size() && child.path.starts_with(within) &&
                         child.path[within.size()] == '/');
    // A folder on the way to `within` is entered without being searched itself.
    const bool on_the_way = !inside && within.starts_with(child.path) &&
                            within.size() > child.path.size() && within[child.path.size()] == '/';
    if (child.is_dir) {
      if (inside || on_the_way) collect_files(child, within, files);
    } else if (inside) {
      files.push_back(&child);
    }
  }
}

// What one file gave: its first matches (no more than the whole result can hold), how many lines
// matched, and whether it was passed over.
struct FileMatches {
  std::vector<SearchMatch> matches;
  std::uint64_t total = 0;
  bool skipped = false;
};

// Searches files one at a time with a buffer of its own; several run side by side.
class FileSearcher {
 public:
  FileSearcher(const OpenedRoot& root, const Matcher& matcher) : root_(root), matcher_(matcher) {}

  FileMatches search(const TreeNode& file) {
    FileMatches found;
    if (file.size > kReadLimit || !read(file) || !is_valid_utf8(buffer_)) {
      found.skipped = true;
      return found;
    }
    const std::string_view text(buffer_);
    std::size_t counted_to = 0;  // newlines before this offset are counted in `line`
    std::uint64_t line = 1;
    for (std::size_t at = matcher_.find(text, 0); at != std::string_view::npos;) {
      // An empty match after the last line end is on no line.
      if (at >= text.size() && (at == 0 || text[at - 1] == '\n')) break;
      const std::size_t line_start = at == 0 ? 0 : text.rfind('\n', at - 1) + 1;
      line += static_cast<std::uint64_t>(
          std::count(text.begin() + static_cast<std::ptrdiff_t>(counted_to),
                     text.begin() + static_cast<std::ptrdiff_t>(line_start), '\n'));
      counted_to = line_start;
      std::size_t line_end = text.find('\n', at);
      if (line_end == std::string_view::npos) line_end = text.size();
      ++found.total;
      if (found.matches.size() < kSearchMatchLimit) {
        found.matches.push_back(
            {file.path, line, cut_line(text.substr(line_start, line_end - line_start))});
      }
      if (line_end >= text.size()) break;
      at = matcher_.find(text, line_end + 1);
    }
    return found;
  }

 private:
  // Reads the file into the buffer; false when it cannot be opened or read, or is no longer a
  // regular file within the read limit.
  bool read(const TreeNode& file) {
    const auto opened = open_beneath(root_.fd(), split_path(file.path),
                                     O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0);
    if (!opened) return false;
    const base::UniqueFd& fd = *opened;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > kReadLimit) {
      return false;
    }
    buffer_.resize(static_cast<std::size_t>(info.st_size));
    std::size_t filled = 0;
    while (filled < buffer_.size()) {
      const ssize_t n = ::read(fd.get(), buffer_.data() + filled, buffer_.size() - filled);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      filled += static_cast<std::size_t>(n);
    }
    buffer_.resize(filled);
    return true;
  }

  const OpenedRoot& root_;
  const Matcher& matcher_;
  std::string buffer_;
};

// Files are handed out in runs of this many, so that the workers rarely meet at the counter.
constexpr std::size_t kFilesPerTake = 32;
constexpr unsigned kMaxWorkers = 4;

// Searches the files, on as many threads as there are processors (at most four), each taking the
// next run of files; the results are put together in listing order.
SearchResult search_in(const OpenedRoot& root, const Matcher& matcher,
                       const std::vector<const TreeNode*>& files) {
  std::vector<FileMatches> per_file(files.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    FileSearcher searcher(root, matcher);
    for (;;) {
      const std::size_t first = next.fetch_add(kFilesPerTake);
      if (first >= files.size()) return;
      const std::size_t last = std::min(files.size(), first + kFilesPerTake);
      for (std::size_t i = first; i < last; ++i) per_file[i] = searcher.search(*files[i]);
    }
  };
  const unsigned processors = std::max(1U, std::thread::hardware_concurrency());
  const auto helpers = static_cast<std::size_t>(std::min(processors, kMaxWorkers) - 1);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < helpers && (i + 1) * kFilesPerTake < files.size(); ++i) {
    threads.emplace_back(work);
  }
  work();
  for (auto& thread : threads) thread.join();

  SearchResult result;
  for (auto& found : per_file) {
    if (found.skipped) ++result.skipped;
    result.total += found.total;
    for (auto& match : found.matches) {
      if (result.matches.size() == kSearchMatchLimit) break;
      result.matches.push_back(std::move(match));
    }
  }
  result.truncated = result.total > result.matches.size();
  return result;
}

}  // namespace

base::Result<SearchResult> search_files(const ProjectRoot& root, const SearchQuery& query) {
  const auto opened = available_root(root);
  if (!opened) return opened.failure();
  const auto matcher = make_matcher(query);
  if (!matcher) return matcher.failure();

  std::string within;
  if (query.path) {
    // Confined as a read is: the path must exist inside the project.
    const auto target = resolve_in_root(**opened, *query.path);
    if (!target) return target.failure();
    const auto components = page_path_components(*query.path);
    if (!components) return components.failure();
    for (const auto& name : *components) {
      if (!within.empty()) within.push_back('/');
      within += name;
    }
  }

  const TreeNode tree = list_tree(**opened);
  std::vector<const TreeNode*> files;
  collect_files(tree, within, files);
  return search_in(**opened, **matcher, files);
}

}  // namespace local_ide
