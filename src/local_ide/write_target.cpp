#include "local_ide/write_target.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <deque>
#include <vector>

#include "base/unique_fd.h"
#include "local_ide/beneath.h"
#include "local_ide/resolve.h"

namespace local_ide {
namespace {

// The number of links one resolution may follow, as the kernel allows (MAXSYMLINKS).
constexpr int kMaxLinks = 40;

std::string joined(const std::vector<std::string>& names) {
  std::string path;
  for (const auto& name : names) {
    if (!path.empty()) path += '/';
    path += name;
  }
  return path;
}

}  // namespace

base::Result<WriteTarget> write_target(const ProjectRoot& root, std::string_view page_path) {
  const auto opened = available_root(root);
  if (!opened) return opened.failure();
  const auto components = page_path_components(page_path);
  if (!components) return components.failure();

  WriteTarget result;
  result.path = joined(*components);

  // The real names from the project folder down, each with the folder opened for it; a name that
  // does not exist (yet) has no descriptor, and nothing beneath it is looked at.
  std::vector<std::string> names;
  std::vector<base::UniqueFd> folders;
  const auto current = [&]() -> int {
    if (folders.empty()) return (*opened)->fd();
    return folders.back().get();
  };
  std::deque<std::string> pending(components->begin(), components->end());
  int links = 0;
  while (!pending.empty()) {
    std::string name = std::move(pending.front());
    pending.pop_front();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // Only a link's text brings a ".." here.
      if (names.empty()) return path_escapes(page_path);
      names.pop_back();
      folders.pop_back();
      continue;
    }
    const int at = current();
    struct stat info {};
    if (at < 0 || ::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      // Missing, or beneath something missing or not a folder: write_file creates it or fails.
      names.push_back(std::move(name));
      folders.emplace_back();
      continue;
    }
    if (S_ISLNK(info.st_mode)) {
      const auto link = read_link(at, name);
      if (!link || link->empty()) {
        names.push_back(std::move(name));
        folders.emplace_back();
        continue;
      }
      const std::string& text = *link;
      if (++links > kMaxLinks) return base::fail("too many links: " + std::string(page_path));
      if (text.front() == '/') return path_escapes(page_path);
      result.through_link = true;
      std::vector<std::string> parts;
      std::size_t start = 0;
      while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
      }
      pending.insert(pending.begin(), parts.begin(), parts.end());
      continue;
    }
    base::UniqueFd folder;
    if (S_ISDIR(info.st_mode)) {
      folder.reset(::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    names.push_back(std::move(name));
    folders.push_back(std::move(folder));
  }
  result.target = joined(names);
  return result;
}

}  // namespace local_ide
