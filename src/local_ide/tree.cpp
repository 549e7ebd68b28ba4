#include "local_ide/tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/unique_fd.h"
#include "local_ide/canonical_path.h"
#include "local_ide/pruned_names.h"
#include "local_ide/unicode_text.h"
#include "local_ide/utf8.h"

namespace local_ide {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

// One name of a folder that survived pruning, with what the listing needs to sort and show it.
struct Entry {
  std::string raw;   // the name as stored, for the system calls
  std::string text;  // the name as UTF-8 text
  std::string key;   // the sort key: the text in lower case
  bool is_dir = false;
  bool have_size = false;
  std::uint64_t size = 0;
};

class Walker {
 public:
  explicit Walker(const PrunedNames& pruned) : pruned_(pruned) {}

  std::size_t listed() const { return counter_; }

  // Lists the folder open on `dir` (taking ownership); `prefix` is its path relative to the root.
  std::vector<TreeNode> walk(base::UniqueFd dir, int depth, const std::string& prefix) {
    if (depth > kMaxTreeDepth || counter_ >= kMaxTreeEntries) return {};
    const int dir_fd = dir.get();
    const UniqueDir listing(::fdopendir(dir_fd));
    if (!listing) return {};
    dir.release();  // the DIR stream owns the descriptor now

    std::vector<Entry> entries = read_entries(listing.get(), dir_fd);
    std::vector<std::uint32_t> order(entries.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // Links and pruned names were dropped while reading; dropping them before a stable sort
    // leaves the same order as sorting first and skipping them afterwards.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      if (entries[a].is_dir != entries[b].is_dir) return entries[a].is_dir;
      return entries[a].key < entries[b].key;  // byte order of UTF-8, shorter prefix first
    });

    std::vector<TreeNode> nodes;
    nodes.reserve(entries.size());
    for (const std::uint32_t index : order) {
      if (counter_ >= kMaxTreeEntries) break;
      Entry& entry = entries[index];
      if (!entry.is_dir && !entry.have_size) {
        const auto size = size_of(dir_fd, entry.raw);
        if (!size) continue;
        entry.size = *size;
        entry.have_size = true;
      }
      const std::size_t before = counter_++;

      TreeNode node;
      node.path = prefix.empty() ? entry.text : prefix + '/' + entry.text;
      node.name = std::move(entry.text);
      node.is_dir = entry.is_dir;
      if (entry.is_dir) {
        if (depth >= kMaxTreeDepth || before + 1 == kMaxTreeEntries) {
          node.truncated = true;
        } else {
          base::UniqueFd child(
              ::openat(dir_fd, entry.raw.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
          if (child) node.children = walk(std::move(child), depth + 1, node.path);
          node.truncated = counter_ >= kMaxTreeEntries;
        }
      } else {
        node.size = entry.size;
      }
      nodes.push_back(std::move(node));
    }
    return nodes;
  }

 private:
  std::vector<Entry> read_entries(DIR* listing, int dir_fd) const {
    std::vector<Entry> entries;
    // readdir() ends with nullptr both at the end and on an error; either way the entries read
    // so far are what the folder lists.
    while (const dirent* item = ::readdir(listing)) {
      const std::string_view raw(item->d_name);
      if (raw == "." || raw == "..") continue;
      Entry entry;
      entry.raw = raw;
      unsigned char type = item->d_type;
      if (type == DT_UNKNOWN) {
        // Some file systems leave the kind out of the listing; only then is the entry examined.
        struct stat info {};
        if (::fstatat(dir_fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISLNK(info.st_mode) ? DT_LNK : S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
        entry.have_size = true;
        entry.size = static_cast<std::uint64_t>(info.st_size);
      }
      if (type == DT_LNK) continue;  // links are neither listed nor followed
      entry.text = is_valid_utf8(raw) ? entry.raw : utf8_lossy(raw);
      if (pruned_.matches(entry.text)) continue;
      entry.is_dir = type == DT_DIR;
      if (entry.is_dir) entry.have_size = true;  // folders show size 0
      entry.key = to_lower(entry.text);
      entries.push_back(std::move(entry));
    }
    return entries;
  }

  // The size of a listed non-folder entry, taken relative to its folder and without following a
  // link. Nothing when the entry is gone or has turned into a link since it was listed.
  static std::optional<std::uint64_t> size_of(int dir_fd, const std::string& raw) {
    struct stat info {};
    if (::fstatat(dir_fd, raw.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (S_ISLNK(info.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
  }

  const PrunedNames& pruned_;
  std::size_t counter_ = 0;
};

}  // namespace

TreeNode list_tree(const OpenedRoot& root) {
  TreeNode node;
  if (const auto split = split_last(root.path())) node.name = utf8_lossy(split->name);
  node.is_dir = true;

  // The folder is read through its own descriptor, never through its path.
  base::UniqueFd root_fd(::openat(root.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root_fd) return node;  // an unreadable folder lists as an empty one
  const PrunedNames pruned = PrunedNames::for_project(root_fd.get());
  Walker walker(pruned);
  node.children = walker.walk(std::move(root_fd), 0, "");
  node.truncated = walker.listed() >= kMaxTreeEntries;
  return node;
}

base::Result<TreeNode> list_dir(const ProjectRoot& root) {
  const auto opened = available_root(root);
  if (!opened) return opened.failure();
  return list_tree(**opened);
}

}  // namespace local_ide
