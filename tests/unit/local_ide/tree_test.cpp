// The project tree: pruning, order, depth and size limits, and what it passes over in silence.
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <dirent.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.h"
#include "local_ide/pruned_names.h"
#include "local_ide/tree.h"

namespace local_ide::testing {
namespace {

// Creates `count` empty files named 00000..., which sort in creation order.
void put_empty_files(const fs::path& folder, std::size_t count) {
  fs::create_directories(folder);
  for (std::size_t i = 0; i < count; ++i) {
    // The name is zero-padded to five digits, so up to 99,999 files the byte order of the names
    // equals their order of creation.
    std::array<char, 24> name{};
    (void)std::snprintf(name.data(), name.size(), "%05zu", i);
    const int fd = ::open((folder / name.data()).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    // An ASSERT in a void helper only returns from the helper. The calling test keeps running,
    // with fewer files than it asked for.
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
}

// Every path in the listing, in display order (the root excluded).
std::vector<std::string> listed_paths(const TreeNode& node) {
  std::vector<std::string> paths;
  // Each child is visited before its own children, so a folder's path comes just before its
  // contents, for example src and then src/main.c.
  const std::function<void(const TreeNode&)> visit = [&](const TreeNode& parent) {
    for (const auto& child : parent.children) {
      paths.push_back(child.path);
      visit(child);
    }
  };
  visit(node);
  return paths;
}

// Checks the node itself before its children, so the root is found by its empty path. It returns
// the first match in depth-first order, or nullptr when no node has the path.
const TreeNode* find_node(const TreeNode& node, const std::string& path) {
  if (node.path == path) return &node;
  for (const auto& child : node.children) {
    if (const TreeNode* found = find_node(child, path)) return found;
  }
  return nullptr;
}

// Counts every node below the given one but not the node itself: a root holding src, with
// src/main.c inside, gives 2.
std::size_t count_entries(const TreeNode& node) {
  std::size_t count = node.children.size();
  for (const auto& child : node.children) count += count_entries(child);
  return count;
}

// Calls list_dir directly on the workspace root instead of going through the JSON call. A failure
// is reported with EXPECT and an empty TreeNode is returned, so the test's later comparisons fail
// instead of reading a missing value.
TreeNode list(Workspace& workspace) {
  const auto tree = list_dir(workspace.root);
  EXPECT_TRUE(tree.ok()) << tree.error();
  return tree.ok() ? tree.value() : TreeNode{};
}

TEST(ListDir, EmptyProjectIsARootWithoutChildren) {
  Workspace workspace;
  workspace.open();
  const auto result = workspace.call("list_dir");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value().dump(), R"({"name":"project","path":"","is_dir":true,"size":0})");
}

TEST(ListDir, NodesCarryTheirKeysInOrderAndOmitEmptyOnes) {
  Workspace workspace;
  put_file(workspace.project / "src/main.ts", "12345");
  fs::create_directories(workspace.project / "empty");
  workspace.open();
  const auto result = workspace.call("list_dir");
  ASSERT_TRUE(result.ok()) << result.error();
  // Keys appear in the order name, path, is_dir, size, children. The empty folder has no children
  // key, folders have size 0, and main.ts has size 5, the byte count of its content.
  EXPECT_EQ(result.value().dump(),
            R"({"name":"project","path":"","is_dir":true,"size":0,"children":[)"
            R"({"name":"empty","path":"empty","is_dir":true,"size":0},)"
            R"({"name":"src","path":"src","is_dir":true,"size":0,"children":[)"
            R"({"name":"main.ts","path":"src/main.ts","is_dir":false,"size":5}]}]})");
}

struct PruneCase {
  std::string name;
  // In the read-limit case, *.log and its newline take 6 bytes and the filler and its newline take
  // L-10, so cut starts at offset L-4 and the limit L falls after the first byte of é. Only lines
  // ending by offset L-5 are read, so a.log is pruned while cut, cut with é, and after all stay. A
  // .gitignore that is not valid UTF-8 is dropped whole, so even its valid *.log line prunes
  // nothing.
  std::optional<std::string> gitignore;  // bytes of the project's .gitignore, if any
  std::vector<std::string> files;        // files to create ("/" makes folders)
  std::vector<std::string> folders;      // empty folders to create
  std::vector<std::string> expected;     // listed paths, in display order
};

std::ostream& operator<<(std::ostream& out, const PruneCase& c) { return out << c.name; }

class Pruning : public ::testing::TestWithParam<PruneCase> {};

// Built-in names prune files as well as folders, at any depth. src/build is a file, and
// deep/er/.git sits two levels down, which leaves deep/er listed but empty. The names match only
// exactly, so Build, builds and dist.txt stay.
TEST_P(Pruning, ListsOnlyWhatIsNotPruned) {
  const auto& c = GetParam();
  Workspace workspace;
  if (c.gitignore) put_file(workspace.project / ".gitignore", *c.gitignore);
  for (const auto& file : c.files) put_file(workspace.project / file, "x");
  for (const auto& folder : c.folders) fs::create_directories(workspace.project / folder);
  workspace.open();
  EXPECT_EQ(listed_paths(list(workspace)), c.expected);
}

// In the gitignore case, three lines are dropped: the one with an inner slash (docs/api), the
// negation (!keep.log) and the comment. So keep.log is still pruned by *.log, while docs/api and a
// file named # note stay. tmp loses its blanks and \r and prunes src/tmp too. Matching keeps
// letter case, so app.LOG stays, and ? is literal, so a.tx? is pruned and notes.txt is not. Suffix
// patterns match from any dot, so i.b.c.tar.gz and .tar.gz go but tar.gz stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, Pruning,
    ::testing::Values(
        PruneCase{"BuiltInNamesAtEveryDepthForFilesAndFolders",
                  std::nullopt,
                  {"build/out.o", "src/build", "src/main.c", "node_modules/a/index.js", ".git/HEAD",
                   "target/x", "dist/x", ".next/x", ".turbo/x", ".cache/x", "vendor/x",
                   "__pycache__/x.pyc", ".venv/x", "deep/er/.git/x"},
                  {},
                  {"deep", "deep/er", "src", "src/main.c"}},
        PruneCase{"BuiltInNamesMatchExactlyWithLetterCase",
                  std::nullopt,
                  {"Build/x", "builds/x", "dist.txt"},
                  {},
                  {"Build", "Build/x", "builds", "builds/x", "dist.txt"}},
        PruneCase{"GitignorePlainNamesAndExtensionPatterns",
                  "/dist/\n*.log\n!keep.log\n# note\ndocs/api\n  tmp  \r\n/out\n\n*.tx?\n",
                  {"dist/bundle.js", "app.log", ".log", "keep.log", "docs/api/x.md", "tmp",
                   "src/tmp/x", "out/y", "app.LOG", "notes.txt", "a.tx?", "# note", "api"},
                  {},
                  {"docs", "docs/api", "docs/api/x.md", "src", "# note", ".gitignore", "api",
                   "app.LOG", "notes.txt"}},
        PruneCase{"GitignoreSuffixPatternsMatchFromAnyDotOfTheName",
                  "*.tar.gz\n*.\n*..x\n*.d.ts\n",
                  {"a.tar.gz", "b.gz", "tar.gz", ".tar.gz", "c.", "d..x", "e.x", "f.d.ts", "g.ts",
                   "h.tar.gz.bak", "i.b.c.tar.gz"},
                  {},
                  {".gitignore", "b.gz", "e.x", "g.ts", "h.tar.gz.bak", "tar.gz"}},
        PruneCase{"GitignoreIsReadOnlyUpToTheLastWholeLineWithinTheLimit",
                  // "*.log" first, filler up to the limit, then a pattern that the limit cuts
                  // through (its last byte in the middle of "é") and one past the limit.
                  "*.log\n" + std::string(kGitignoreReadLimit - 11, '#') + "\ncut\u00e9\nafter\n",
                  {"a.log", "cut\u00e9", "cut", "after"},
                  {},
                  {".gitignore", "after", "cut", "cut\u00e9"}},
        PruneCase{"GitignoreThatIsNotUtf8IsIgnored",
                  std::string("*.log\n\xff\xfe\n"),
                  {"app.log"},
                  {},
                  {".gitignore", "app.log"}}),
    [](const auto& info) { return info.param.name; });

// A .gitignore in a subfolder is not read. Both sub/secret and the root's secret stay listed, with
// sub first because it is a folder.
TEST(ListDir, OnlyTheProjectsOwnGitignoreCounts) {
  Workspace workspace;
  put_file(workspace.project / "sub/.gitignore", "secret\n");
  put_file(workspace.project / "sub/secret", "x");
  put_file(workspace.project / "secret", "x");
  workspace.open();
  EXPECT_EQ(listed_paths(list(workspace)),
            (std::vector<std::string>{"sub", "sub/.gitignore", "sub/secret", "secret"}));
}

TEST(ListDir, GitignoreThatIsALinkOrAFifoIsPassedOver) {
  Workspace workspace;
  put_file(workspace.outside / "patterns", "*.log\n");
  put_file(workspace.project / "app.log", "x");
  // The link is neither read for patterns nor listed, so only app.log shows.
  fs::create_symlink("../outside/patterns", workspace.project / ".gitignore");
  workspace.open();
  EXPECT_EQ(listed_paths(list(workspace)), (std::vector<std::string>{"app.log"}));

  // A FIFO that no one writes to would block a plain open for reading forever.
  fs::remove(workspace.project / ".gitignore");
  // The FIFO is listed as an entry but not read for patterns, so app.log stays. fs::remove above
  // deleted only the link, not outside/patterns.
  ASSERT_EQ(::mkfifo((workspace.project / ".gitignore").c_str(), 0644), 0);
  EXPECT_EQ(listed_paths(list(workspace)), (std::vector<std::string>{".gitignore", "app.log"}));
}

TEST(GitignorePatterns, KeepOnlyPlainNamesWithoutSurroundingSlashes) {
  // Each line is trimmed of blanks and \r, then its leading and trailing slashes are removed.
  // Lines that still hold a slash, that start with ! or #, or that are left empty, as // is, are
  // dropped.
  EXPECT_EQ(gitignore_patterns("/dist/\n*.log\n!keep.log\n# note\ndocs/api\n \t/build\t \r\n//\n"),
            (std::vector<std::string>{"dist", "*.log", "build"}));
}

TEST(ListDir, LinksAreNeitherListedNorFollowed) {
  Workspace workspace;
  put_file(workspace.project / "real/file.txt", "x");
  put_file(workspace.outside / "far.txt", "x");
  fs::create_directory_symlink("real", workspace.project / "dir_link");
  fs::create_symlink("real/file.txt", workspace.project / "file_link");
  fs::create_directory_symlink("../outside", workspace.project / "out_link");
  fs::create_symlink("nowhere", workspace.project / "dangling");
  workspace.open();
  // None of the four links shows up: not the one to a folder, to a file, to a place outside, nor
  // the dangling one. real/file.txt appears once, so dir_link was not followed.
  EXPECT_EQ(listed_paths(list(workspace)), (std::vector<std::string>{"real", "real/file.txt"}));
}

TEST(ListDir, FoldersFirstThenNamesWithoutRegardToCase) {
  Workspace workspace;
  for (const char* name : {"B", "a", "D"}) put_file(workspace.project / name, "");
  fs::create_directories(workspace.project / "z");
  workspace.open();
  // z is a folder, so it comes first although it sorts last by name. The files then sort as a, B,
  // D, ignoring case.
  EXPECT_EQ(listed_paths(list(workspace)), (std::vector<std::string>{"z", "a", "B", "D"}));
}

TEST(ListDir, NonAsciiNamesSortByTheirUnicodeLowerCase) {
  Workspace workspace;
  // Sorted by the UTF-8 bytes of the lower-case names: a ab b z äpfel ébène éclair σofia.
  for (const char* name :
       {"b", "A", "\u00C9clair", "\u00E9b\u00E8ne", "\u00E4pfel", "Z", "ab", "\u03A3OFIA"}) {
    put_file(workspace.project / name, "");
  }
  workspace.open();
  // After lowering, É and é compare equal, so ébène and Éclair are ordered by b before c. ä
  // (U+00E4) comes before é (U+00E9), σ (U+03C3) comes after both, and all of them follow the
  // ASCII names.
  EXPECT_EQ(listed_paths(list(workspace)),
            (std::vector<std::string>{"A", "ab", "b", "Z", "\u00E4pfel", "\u00E9b\u00E8ne",
                                      "\u00C9clair", "\u03A3OFIA"}));
}

TEST(ListDir, NamesThatAreNotUtf8ShowReplacementCharacters) {
  Workspace workspace;
  put_file(workspace.project / "bad\xff.txt", "abc");
  workspace.open();
  const TreeNode tree = list(workspace);
  ASSERT_EQ(tree.children.size(), 1U);
  // Both name and path carry the lossy form, yet the size of 3 bytes comes from the real file
  // behind the raw name.
  EXPECT_EQ(tree.children[0].name, "bad\uFFFD.txt");
  EXPECT_EQ(tree.children[0].path, "bad\uFFFD.txt");
  EXPECT_EQ(tree.children[0].size, 3U);
}

TEST(ListDir, FolderAtTheThirteenthLevelIsListedButNotOpened) {
  Workspace workspace;
  fs::path chain = workspace.project;
  std::vector<std::string> levels;
  std::string relative;
  // Builds d1/d2/.../d14. levels[i] holds the path of level i+1, so levels[11] is the twelfth
  // folder and levels[12] the thirteenth.
  for (int level = 1; level <= 14; ++level) {
    const std::string name = "d" + std::to_string(level);
    chain /= name;
    relative += (relative.empty() ? "" : "/") + name;
    levels.push_back(relative);
  }
  fs::create_directories(chain);
  put_file(chain / "deepest.txt", "x");
  workspace.open();
  const TreeNode tree = list(workspace);

  const TreeNode* twelfth = find_node(tree, levels[11]);
  ASSERT_NE(twelfth, nullptr);
  EXPECT_FALSE(twelfth->truncated);
  const TreeNode* thirteenth = find_node(tree, levels[12]);
  ASSERT_NE(thirteenth, nullptr);
  // The thirteenth folder is listed but marked truncated, with no children, so d14 and deepest.txt
  // never appear and the count is 13, d1 through d13. The root stays untruncated, because the
  // depth cut marks only that folder.
  EXPECT_TRUE(thirteenth->truncated);
  EXPECT_TRUE(thirteenth->children.empty());
  EXPECT_EQ(find_node(tree, levels[13]), nullptr);
  EXPECT_FALSE(tree.truncated);
  EXPECT_EQ(count_entries(tree), 13U);
}

// The entry limit, with the tree: a/ (files inside), b/ (one file inside), z.txt.
struct LimitCase {
  std::string name;
  std::size_t files_in_a;
  std::size_t expected_entries;
  bool root_truncated;
  bool a_truncated;
  bool b_listed;
  bool b_truncated;
  bool b_opened;
  bool z_listed;
};

std::ostream& operator<<(std::ostream& out, const LimitCase& c) { return out << c.name; }

class EntryLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(EntryLimit, StopsAtTwentyThousandEntries) {
  const auto& c = GetParam();
  Workspace workspace;
  put_empty_files(workspace.project / "a", c.files_in_a);
  put_file(workspace.project / "b/inner.txt", "x");
  put_file(workspace.project / "z.txt", "x");
  workspace.open();
  const TreeNode tree = list(workspace);

  EXPECT_EQ(count_entries(tree), c.expected_entries);
  EXPECT_EQ(tree.truncated, c.root_truncated);
  const TreeNode* a = find_node(tree, "a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->truncated, c.a_truncated);
  const TreeNode* b = find_node(tree, "b");
  EXPECT_EQ(b != nullptr, c.b_listed);
  if (b != nullptr) {
    EXPECT_EQ(b->truncated, c.b_truncated);
    EXPECT_EQ(!b->children.empty(), c.b_opened);
  }
  EXPECT_EQ(find_node(tree, "z.txt") != nullptr, c.z_listed);
}

// In the last case, a and 19,999 of its files reach 20,000, so a and the root are both truncated
// and neither b nor z.txt is listed.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryLimit,
    ::testing::Values(
        // a + 19,995 + b + inner + z = 19,999: nothing is cut.
        LimitCase{"OneBelowTheLimit", 19995, 19999, false, false, true, false, true, true},
        // a + 19,996 + b + inner + z = exactly 20,000: all listed, and the root says truncated.
        LimitCase{"ExactlyTheLimit", 19996, 20000, true, false, true, false, true, true},
        // a + 19,998 = 19,999, so b is the 20,000th entry: listed, not opened, truncated.
        LimitCase{"FolderIsTheLastEntry", 19998, 20000, true, false, true, true, false, false},
        // The limit is reached inside a: a and the root are truncated, nothing follows.
        LimitCase{"MoreThanTheLimit", 20050, 20000, true, true, false, false, false, false}),
    [](const auto& info) { return info.param.name; });

TEST(ListDir, UnreadableFolderIsListedEmptyWithoutTruncated) {
  Workspace workspace;
  put_file(workspace.project / "locked/hidden.txt", "x");
  put_file(workspace.project / "open/seen.txt", "x");
  fs::permissions(workspace.project / "locked", fs::perms::none);
  workspace.open();

  const WithoutReadOverride no_override;
  // The probe runs while no_override is alive, under the same conditions as list(). If it can
  // still open the folder, the locked state cannot be produced, so the test is skipped.
  if (DIR* probe = ::opendir((workspace.project / "locked").c_str())) {
    ::closedir(probe);
    GTEST_SKIP() << "this process can read a folder without permission";
  }
  const TreeNode tree = list(workspace);
  EXPECT_EQ(listed_paths(tree), (std::vector<std::string>{"locked", "open", "open/seen.txt"}));
  const TreeNode* locked = find_node(tree, "locked");
  ASSERT_NE(locked, nullptr);
  EXPECT_TRUE(locked->is_dir);
  EXPECT_FALSE(locked->truncated);
}

}  // namespace
}  // namespace local_ide::testing
