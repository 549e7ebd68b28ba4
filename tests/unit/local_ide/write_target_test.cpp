// Where a write really lands: the answer the write card shows must name the very file that
// write_file then writes, links followed, and refuse what write_file refuses.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fixture.h"

namespace local_ide::testing {
namespace {

// project/
//   README.md
//   .git/config
//   docs/notes.md -> ../.git/config     a link into the repository's own folder
//   link_in -> docs
//   src/chain -> ../link_in/notes.md    two links on the way
//   link_out -> ../outside
//   absolute -> /tmp
//   loop_a -> loop_b, loop_b -> loop_a
class TargetFixture : public Workspace {
 public:
  // Builds the layout drawn above before open(), so every link is in place when the folder is
  // opened.
  TargetFixture() {
    put_file(project / "README.md", "readme");
    put_file(project / ".git/config", "[core]\n");
    fs::create_directories(project / "docs");
    fs::create_directories(project / "src");
    fs::create_symlink("../.git/config", project / "docs/notes.md");
    fs::create_directory_symlink("docs", project / "link_in");
    fs::create_symlink("../link_in/notes.md", project / "src/chain");
    fs::create_directory_symlink("../outside", project / "link_out");
    fs::create_directory_symlink("/tmp", project / "absolute");
    fs::create_symlink("loop_b", project / "loop_a");
    fs::create_symlink("loop_a", project / "loop_b");
    open();
  }
};

struct TargetCase {
  std::string path;
  std::string expected;  // the JSON answer, or the failure message
  bool written;          // whether write_file then writes the target
};

std::ostream& operator<<(std::ostream& out, const TargetCase& c) {
  // Only the first 60 characters are printed, since one path repeats ./ three hundred times.
  return out << '"' << c.path.substr(0, 60) << '"';
}

class WriteTargets : public ::testing::TestWithParam<TargetCase> {};

TEST_P(WriteTargets, NameWhatWriteFileWrites) {
  const auto& c = GetParam();
  TargetFixture workspace;
  const auto answer = workspace.call("write_target", {{"path", c.path}});
  // The answer is compared as its JSON dump, or as the error text when it failed. ASSERT ends the
  // case on a wrong answer, before write_file runs.
  ASSERT_EQ(answer.ok() ? answer.value().dump() : answer.error(), c.expected);
  const auto written = workspace.call("write_file", {{"path", c.path}, {"content", "planted"}});
  EXPECT_EQ(written.ok(), c.written) << (written.ok() ? "" : written.error());
  // When both calls succeed, the target named in the answer, read relative to the project, must
  // now hold the written bytes. For src/chain that file is .git/config.
  if (answer.ok() && c.written) {
    const auto target = answer.value()["target"].get<std::string>();
    EXPECT_EQ(file_bytes(workspace.project / target), "planted");
  }
}

std::string repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// The answer's path is normalized: ./ pieces vanish, backslashes act as separators, and doubled
// separators collapse. through_link is true when a link lies anywhere on the way. A missing tail
// after a link is appended to the link's target, so link_in/new/deep.txt lands in docs/new, whose
// folders write_file creates. README.md/x and the empty path get an answer, but the write is
// refused. Escapes through a link, through an absolute link or through .., and link loops, are
// refused by both calls, and the message repeats the path as given.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteTargets,
    ::testing::Values(
        TargetCase{"README.md", R"({"path":"README.md","target":"README.md","through_link":false})",
                   true},
        TargetCase{
            repeated("./", 300) + ".git/hooks/pre-commit",
            R"({"path":".git/hooks/pre-commit","target":".git/hooks/pre-commit","through_link":false})",
            true},
        TargetCase{"\\docs\\\\notes.md",
                   R"({"path":"docs/notes.md","target":".git/config","through_link":true})", true},
        TargetCase{"link_in/./notes.md",
                   R"({"path":"link_in/notes.md","target":".git/config","through_link":true})",
                   true},
        TargetCase{"src/chain",
                   R"({"path":"src/chain","target":".git/config","through_link":true})", true},
        TargetCase{
            "link_in/new/deep.txt",
            R"({"path":"link_in/new/deep.txt","target":"docs/new/deep.txt","through_link":true})",
            true},
        TargetCase{"new/deep.txt",
                   R"({"path":"new/deep.txt","target":"new/deep.txt","through_link":false})", true},
        TargetCase{"README.md/x",
                   R"({"path":"README.md/x","target":"README.md/x","through_link":false})", false},
        TargetCase{"", R"({"path":"","target":"","through_link":false})", false},
        TargetCase{"link_out/x", "path escapes project root: link_out/x", false},
        TargetCase{"absolute/x", "path escapes project root: absolute/x", false},
        TargetCase{"docs/../../x", "path escapes project root: docs/../../x", false},
        TargetCase{"loop_a", "too many links: loop_a", false}));

TEST(WriteTarget, NeedsAnOpenFolder) {
  Workspace workspace;
  const auto answer = workspace.call("write_target", {{"path", "a"}});
  // The Workspace is never opened here, so write_target fails before it looks at the path.
  EXPECT_EQ(answer.ok() ? answer.value().dump() : answer.error(), "no project folder is open");
}

}  // namespace
}  // namespace local_ide::testing
