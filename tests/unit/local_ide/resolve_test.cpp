// Confinement of page paths: the forms the page may send, and every way out of the project.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.h"
#include "local_ide/beneath.h"
#include "local_ide/resolve.h"

namespace local_ide::testing {
namespace {

// project/
//   README.md            "readme"
//   docs/notes.txt       "notes"
//   link_in -> docs      a link that stays inside
//   file_link_in -> docs/notes.txt
//   link_out -> ../outside
//   file_link_out -> ../outside/secret.txt
//   dangling -> ../outside/nowhere
// outside/secret.txt     "secret"
class ResolveFixture : public Workspace {
 public:
  ResolveFixture() {
    put_file(project / "README.md", "readme");
    put_file(project / "docs/notes.txt", "notes");
    put_file(outside / "secret.txt", "secret");
    fs::create_directory_symlink("docs", project / "link_in");
    fs::create_symlink("docs/notes.txt", project / "file_link_in");
    fs::create_directory_symlink("../outside", project / "link_out");
    fs::create_symlink("../outside/secret.txt", project / "file_link_out");
    fs::create_symlink("../outside/nowhere", project / "dangling");
    open();
  }
};

struct ReadCase {
  std::string path;
  std::string expected;  // the text read, or the failure message
};

std::ostream& operator<<(std::ostream& out, const ReadCase& c) {
  return out << '"' << c.path << '"';
}

class ReadPaths : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadPaths, ResolveAsDocumented) {
  for (const Resolution resolution : kResolutions) {
    const PinnedResolution pinned(resolution);
    ResolveFixture workspace;
    const auto& c = GetParam();
    const auto result = workspace.call("read_file", {{"path", c.path}});
    const std::string got = result.ok() ? result.value().get<std::string>() : result.error();
    EXPECT_EQ(got, c.expected) << pinned;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadPaths,
    ::testing::Values(
        // The forms the page may send all name docs/notes.txt.
        ReadCase{"docs/notes.txt", "notes"}, ReadCase{"docs\\notes.txt", "notes"},
        ReadCase{"/docs/notes.txt", "notes"}, ReadCase{"//docs//notes.txt", "notes"},
        ReadCase{"\\\\docs\\notes.txt", "notes"}, ReadCase{"./docs/./notes.txt", "notes"},
        ReadCase{"./README.md", "readme"}, ReadCase{"link_in/notes.txt", "notes"},
        ReadCase{"file_link_in", "notes"},
        // The empty path and "." name the project folder itself.
        ReadCase{"", "path is a directory"}, ReadCase{".", "path is a directory"},
        ReadCase{"/", "path is a directory"},
        // ".." anywhere escapes, even when the named file exists and stays inside.
        ReadCase{"../outside/secret.txt", "path escapes project root: ../outside/secret.txt"},
        ReadCase{"docs/../README.md", "path escapes project root: docs/../README.md"},
        ReadCase{"src/../../x", "path escapes project root: src/../../x"},
        ReadCase{"..", "path escapes project root: .."},
        ReadCase{"docs\\..\\README.md", "path escapes project root: docs\\..\\README.md"},
        // Links that lead out are judged by their destination, whether or not it exists.
        ReadCase{"link_out/secret.txt", "path escapes project root: link_out/secret.txt"},
        ReadCase{"file_link_out", "path escapes project root: file_link_out"},
        ReadCase{"dangling", "path escapes project root: dangling"},
        // Names that merely look special are plain names here.
        ReadCase{"...", "path not found: ... (No such file or directory (os error 2))"},
        ReadCase{"D:/data/x", "path not found: D:/data/x (No such file or directory (os error 2))"},
        ReadCase{"README.md/x", "path not found: README.md/x (Not a directory (os error 20))"},
        // A NUL would cut the path short at the system call and name README.md.
        ReadCase{std::string("README.md\0x", 11), std::string("invalid path: README.md\0x", 25)}));

TEST(PagePathComponents, DropEmptyAndDotComponents) {
  const auto components = page_path_components("/a\\\\./b//c/.");
  ASSERT_TRUE(components.ok()) << components.error();
  EXPECT_EQ(components.value(), (std::vector<std::string>{"a", "b", "c"}));
}

// What open_beneath itself reports, the kinds that its callers act on, alike for both ways of
// resolving; a mode given without a flag that creates is ignored, as open(2) ignores it.
struct OpenCase {
  std::vector<std::string> components;
  int flags;
  mode_t mode;
  std::optional<base::FailureKind> kind;  // nothing: opens
  std::string message;
};

TEST(OpenBeneath, ReportsTheKindsCallersActOnForBothResolutions) {
  const std::vector<OpenCase> cases = {
      {{"docs"}, O_RDONLY | O_DIRECTORY, 0644, std::nullopt, ""},
      {{"docs"}, O_PATH | O_DIRECTORY, 0, std::nullopt, ""},
      {{"link_in", "notes.txt"}, O_RDONLY, 0644, std::nullopt, ""},
      {{"missing"},
       O_RDONLY,
       0,
       base::FailureKind::kNotFound,
       "No such file or directory (os error 2)"},
      {{"docs", "missing"},
       O_PATH | O_DIRECTORY,
       0,
       base::FailureKind::kNotFound,
       "No such file or directory (os error 2)"},
      {{"link_out", "secret.txt"},
       O_RDONLY,
       0,
       base::FailureKind::kEscapesRoot,
       "Invalid cross-device link (os error 18)"},
      {{"dangling"},
       O_WRONLY | O_CREAT,
       0644,
       base::FailureKind::kEscapesRoot,
       "Invalid cross-device link (os error 18)"},
      {{"README.md", "x"},
       O_PATH | O_DIRECTORY,
       0,
       base::FailureKind::kNotAFolder,
       "Not a directory (os error 20)"},
      {{"socket"},
       O_RDONLY | O_NONBLOCK,
       0,
       base::FailureKind::kSpecialFile,
       "No such device or address (os error 6)"},
      {{"loop"},
       O_RDONLY,
       0,
       base::FailureKind::kOther,
       "Too many levels of symbolic links (os error 40)"},
  };
  ResolveFixture workspace;
  fs::create_symlink("loop", workspace.project / "loop");
  const base::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (workspace.project / "socket").string();
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const base::UniqueFd project(::open(workspace.project.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(project);

  for (const Resolution resolution : kResolutions) {
    const PinnedResolution pinned(resolution);
    for (const auto& c : cases) {
      std::string path;
      for (const auto& name : c.components) path += (path.empty() ? "" : "/") + name;
      const auto opened = open_beneath(project.get(), c.components, c.flags, c.mode);
      if (!c.kind) {
        EXPECT_TRUE(opened.ok()) << pinned << ' ' << path << ": " << opened.error();
        continue;
      }
      ASSERT_FALSE(opened.ok()) << pinned << ' ' << path;
      EXPECT_EQ(opened.kind(), *c.kind) << pinned << ' ' << path;
      EXPECT_EQ(opened.error(), c.message) << pinned << ' ' << path;
    }
  }
  // Nothing was created through the link that leads out.
  EXPECT_FALSE(fs::exists(workspace.outside / "nowhere"));
}

}  // namespace
}  // namespace local_ide::testing
