// Page paths confined to the opened folder. A small tree, made once per process, holds links that
// stay inside, links that lead out (relative, absolute, dangling into the outside folder, through
// a parent) and a loop. For every path: whatever resolve_in_root opens lies in the folder, the
// kernel's resolution and the walk agree, and a write creates or changes nothing outside.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "fuzz_check.h"
#include "local_ide/beneath.h"
#include "local_ide/file_io.h"
#include "local_ide/project_root.h"
#include "local_ide/resolve.h"

namespace {

namespace fs = std::filesystem;
using local_ide::Resolution;

// Everything beneath a folder, links not followed: path → file content ("" for folders and links,
// the target for links).
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::path& path = it->path();
    std::string value;
    if (it->is_symlink()) {
      value = "-> " + fs::read_symlink(path).string();
    } else if (it->is_regular_file()) {
      std::ifstream in(path, std::ios::binary);
      value.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else if (it->is_directory()) {
      value = "/";
    }
    // Not fs::relative, which follows links (and throws on a loop).
    entries[path.string().substr(folder.string().size() + 1)] = value;
  }
  return entries;
}

struct Tree {
  fs::path base;     // holds root/ and outside/
  fs::path root;     // the opened project folder
  fs::path outside;  // what no page path may reach
  local_ide::ProjectRoot project;
  std::shared_ptr<const local_ide::OpenedRoot> opened;
  std::map<std::string, std::string> base_before;  // the whole tree as made

  Tree() {
    std::string pattern = (fs::temp_directory_path() / "quevra-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fuzz::broken("mkdtemp failed");
    base = fs::canonical(pattern);
    root = base / "root";
    outside = base / "outside";
    fs::create_directories(root / "sub" / "deeper");
    fs::create_directories(outside);
    std::ofstream(outside / "secret.txt") << "secret";
    std::ofstream(root / "file.txt") << "inside";
    std::ofstream(root / "sub" / "inner.txt") << "inner";
    fs::create_directory_symlink("sub", root / "inside");
    fs::create_directory_symlink("..", root / "sub" / "up");
    fs::create_directory_symlink("../..", root / "sub" / "escape");
    fs::create_directory_symlink("../outside", root / "out");
    fs::create_directory_symlink(outside, root / "abs");
    fs::create_symlink("../outside/new.txt", root / "dangling_out");
    fs::create_symlink("../outside/secret.txt", root / "secret_link");
    fs::create_symlink("sub/new.txt", root / "dangling_in");
    fs::create_symlink("loop", root / "loop");
    fs::create_directory_symlink(".", root / "self");
    base_before = snapshot(base);

    auto root_fd = local_ide::OpenedRoot::open(root.string());
    if (!root_fd) fuzz::broken("cannot open the root", root_fd.error());
    opened = *root_fd;
    if (!project.replace(opened)) fuzz::broken("cannot store the root");
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  ~Tree() {
    std::error_code ignored;
    fs::remove_all(base, ignored);
  }

  // Puts the folder back as it was made: what a write added goes, what it changed is restored.
  void restore(const std::map<std::string, std::string>& now) {
    for (const auto& [path, value] : now) {
      const auto before = base_before.find(path);
      std::error_code ignored;
      if (before == base_before.end()) {
        fs::remove_all(base / path, ignored);
      } else if (before->second != value && value != "/" && value.rfind("-> ", 0) != 0) {
        std::ofstream(base / path, std::ios::binary | std::ios::trunc) << before->second;
      }
    }
  }
};

Tree& tree() {
  static Tree made;
  return made;
}

// The path that an open descriptor names.
std::string path_of(int fd) {
  return fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
}

bool is_within(const std::string& path, const fs::path& folder) {
  const std::string prefix = folder.string();
  return path == prefix || path.rfind(prefix + "/", 0) == 0;
}

struct Opened {
  bool ok = false;
  dev_t device = 0;
  ino_t inode = 0;
};

Opened resolve_with(Resolution how, std::string_view page_path) {
  local_ide::force_resolution_for_testing(how);
  const auto fd = local_ide::resolve_in_root(*tree().opened, page_path);
  local_ide::force_resolution_for_testing(std::nullopt);
  if (!fd) {
    const std::string& error = fd.error();
    fuzz::check(error.rfind("path escapes project root: ", 0) == 0 ||
                    error.rfind("path not found: ", 0) == 0 ||
                    error.rfind("invalid path: ", 0) == 0,
                "an unexpected failure message", error);
    return {};
  }
  const std::string where = path_of(fd->get());
  fuzz::check(is_within(where, tree().root), "a path resolved outside the root", where);
  struct stat info {};
  fuzz::check(::fstat(fd->get(), &info) == 0, "fstat of a resolved path failed");
  return {true, info.st_dev, info.st_ino};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  const std::string_view page_path = fuzz::as_text(data + 1, size - 1);
  Tree& made = tree();

  if ((mode & 1U) == 0) {
    // Resolving only: the kernel's resolution and the walk open the same thing, or both fail.
    const Opened kernel = resolve_with(Resolution::kKernel, page_path);
    const Opened walk = resolve_with(Resolution::kWalk, page_path);
    fuzz::check(kernel.ok == walk.ok, "the kernel and the walk disagree on whether it resolves",
                page_path);
    fuzz::check(!kernel.ok || (kernel.device == walk.device && kernel.inode == walk.inode),
                "the kernel and the walk opened different files", page_path);
    return 0;
  }

  // Writing: through either resolution, nothing outside the root is created or changed.
  local_ide::force_resolution_for_testing((mode & 2U) != 0 ? Resolution::kWalk
                                                           : Resolution::kKernel);
  const auto written = local_ide::write_file(made.project, page_path, "x", nullptr);
  local_ide::force_resolution_for_testing(std::nullopt);
  const auto now = snapshot(made.base);
  for (const auto& [path, value] : now) {
    const bool in_root = path == "root" || path.rfind("root/", 0) == 0;
    if (in_root) continue;
    const auto before = made.base_before.find(path);
    fuzz::check(before != made.base_before.end(), "a write created something outside the root",
                path);
    fuzz::check(before->second == value, "a write changed something outside the root", path);
  }
  for (const auto& [path, value] : made.base_before) {
    fuzz::check(now.contains(path), "a write removed something", path);
  }
  if (written) {
    // What was written is there to be read back beneath the root.
    const auto back = local_ide::read_file(made.project, page_path);
    fuzz::check(back && *back == "x", "a written file does not read back", page_path);
  }
  made.restore(now);
  return 0;
}
