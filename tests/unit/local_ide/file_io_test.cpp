// Reading and writing project files: size limits, exact bytes, and writes that must not leave the
// project.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "fixture.h"
#include "local_ide/file_io.h"

namespace local_ide::testing {
namespace {

// A file of `size` NUL bytes, made without writing them.
void put_sized_file(const fs::path& path, std::uintmax_t size) {
  // put_file makes the parent folders and the empty file first, because resize_file needs an
  // existing file to extend.
  put_file(path, "");
  fs::resize_file(path, size);
}

// Gives back the read text on success and a "(failed: ...)" string otherwise, so an EXPECT_EQ
// against expected text prints the command's error instead of failing on value() of a failed
// result.
std::string read_text(Workspace& workspace, const std::string& path) {
  const auto result = workspace.call("read_file", {{"path", path}});
  return result.ok() ? result.value().get<std::string>() : "(failed: " + result.error() + ")";
}

// One size for ReadLimit, with the message expected for it; the message quotes both the file's
// size and the limit.
struct ReadSizeCase {
  std::uintmax_t size;
  std::string expected_failure;  // empty: the file is read
};

// Lets gtest print a parameter as its byte count in failure output and test names, rather than as
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const ReadSizeCase& c) {
  return out << c.size << " bytes";
}

class ReadLimit : public ::testing::TestWithParam<ReadSizeCase> {};

// A file read in full must come back as exactly c.size NUL characters, which also shows that
// reading does not stop at the first NUL.
TEST_P(ReadLimit, AppliesToTheSizeInBytes) {
  const auto& c = GetParam();
  Workspace workspace;
  put_sized_file(workspace.project / "big.bin", c.size);
  workspace.open();
  const auto result = workspace.call("read_file", {{"path", "big.bin"}});
  // An empty expected_failure marks a size at or under the limit.
  if (c.expected_failure.empty()) {
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value().get<std::string>(), std::string(c.size, '\0'));
  } else {
    EXPECT_EQ(failure_of(result), c.expected_failure);
  }
}

// The cases sit on the read limit of 2097152 bytes: exactly the limit is read, one byte more is
// refused, and a size well over it shows that the message reports the real size, not the limit
// plus one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadLimit,
    ::testing::Values(
        ReadSizeCase{2097152, ""},
        ReadSizeCase{2097153, "file too large to open (2097153 bytes; limit 2097152 bytes)"},
        ReadSizeCase{3000000, "file too large to open (3000000 bytes; limit 2097152 bytes)"}));

// One WriteLimit case; `name` becomes the test name through the generator passed to
// INSTANTIATE_TEST_SUITE_P.
struct WriteSizeCase {
  std::string name;
  std::string unit;  // the content is this text repeated `repeat` times, made by the test itself
  std::size_t repeat;
  std::string expected_failure;  // empty: the content is written
};

// Printing only the name keeps failure output short; the content itself can run to millions of
// bytes.
std::ostream& operator<<(std::ostream& out, const WriteSizeCase& c) { return out << c.name; }

class WriteLimit : public ::testing::TestWithParam<WriteSizeCase> {};

// The content is built here from unit and repeat so the parameter list holds short strings;
// reserve sizes the buffer once for the multi-megabyte results.
TEST_P(WriteLimit, AppliesToTheUtf8LengthInBytes) {
  const auto& c = GetParam();
  std::string content;
  content.reserve(c.unit.size() * c.repeat);
  for (std::size_t i = 0; i < c.repeat; ++i) content += c.unit;
  Workspace workspace;
  workspace.open();
  const auto result = workspace.call("write_file", {{"path", "out.txt"}, {"content", content}});
  if (c.expected_failure.empty()) {
    ASSERT_TRUE(result.ok()) << result.error();
    // The file's size must equal content.size(), the UTF-8 byte count, which for the two-byte
    // letter is twice the letter count.
    EXPECT_EQ(fs::file_size(workspace.project / "out.txt"), content.size());
  } else {
    EXPECT_EQ(failure_of(result), c.expected_failure);
    // A refused write must leave no file behind, so the size check has to come before anything is
    // created on disk.
    EXPECT_FALSE(fs::exists(workspace.project / "out.txt"));
  }
}

// The lambda turns each case name into its test name, so names must be unique and contain only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteLimit,
    ::testing::Values(
        WriteSizeCase{"ExactlyTheLimit", "a", 8388608, ""},
        WriteSizeCase{"OneByteOver", "a", 8388609,
                      "content too large to write (8388609 bytes; limit 8388608 bytes)"},
        // 4,200,000 letters are fewer than the limit, their 8,400,000 bytes are not.
        WriteSizeCase{"TwoByteLettersCountAsBytes", "\u0436", 4200000,
                      "content too large to write (8400000 bytes; limit 8388608 bytes)"}),
    [](const auto& info) { return info.param.name; });

// open() is never called here, yet the failure is the size message: an oversized write is refused
// before the command asks for an open project folder.
TEST(WriteFile, SizeIsCheckedBeforeAnyFolderIsNeeded) {
  Workspace workspace;  // no folder open
  const auto result =
      workspace.call("write_file", {{"path", "x.txt"}, {"content", std::string(8388609, 'a')}});
  EXPECT_EQ(failure_of(result), "content too large to write (8388609 bytes; limit 8388608 bytes)");
}

// The three files cover a leading byte order mark with CRLF and LF line ends, an embedded NUL, and
// an empty file; each must come back unchanged.
TEST(ReadFile, ReturnsTheBytesUnchanged) {
  Workspace workspace;
  const std::string bom_text = "\xEF\xBB\xBFline one\r\nline two\n";
  // The length argument is needed because the const char* constructor would stop at the NUL and
  // keep only "a".
  const std::string with_nul("a\0b\n", 4);
  put_file(workspace.project / "bom.txt", bom_text);
  put_file(workspace.project / "nul.txt", with_nul);
  put_file(workspace.project / "empty.txt", "");
  workspace.open();
  const std::string bom_read = read_text(workspace, "bom.txt");
  EXPECT_EQ(bom_read, bom_text);
  // Checks that the mark is still at the start of the returned text, so reading neither strips nor
  // re-encodes it.
  EXPECT_TRUE(bom_read.starts_with("\uFEFF"));
  EXPECT_EQ(read_text(workspace, "nul.txt"), with_nul);
  EXPECT_EQ(read_text(workspace, "empty.txt"), "");
}

// The text goes out through read_file and back in through write_file; the copy must equal the
// original bytes, so neither step adds, drops or converts the mark or the CRLF.
TEST(WriteFile, ByteOrderMarkTextRoundTripsByteForByte) {
  Workspace workspace;
  const std::string original = "\xEF\xBB\xBF\xD0\x9F\xD1\x80\xD0\xB8\r\nend";
  put_file(workspace.project / "original.txt", original);
  workspace.open();
  const std::string text = read_text(workspace, "original.txt");
  ASSERT_TRUE(workspace.call("write_file", {{"path", "copy.txt"}, {"content", text}}).ok());
  EXPECT_EQ(file_bytes(workspace.project / "copy.txt"), original);
}

class NotUtf8 : public ::testing::TestWithParam<std::string> {};

// Each parameter places invalid UTF-8 somewhere in the file, and the whole read fails with one
// message instead of returning the valid part or a replaced text.
TEST_P(NotUtf8, IsRefusedWhole) {
  Workspace workspace;
  put_file(workspace.project / "data.bin", GetParam());
  workspace.open();
  EXPECT_EQ(failure_of(workspace.call("read_file", {{"path", "data.bin"}})),
            "file is not valid UTF-8 text");
}

// The first case shows that a single bad byte after valid text is enough to refuse the file.
INSTANTIATE_TEST_SUITE_P(Cases, NotUtf8,
                         ::testing::Values(std::string("ok\xff"),
                                           std::string("\xFF\xFEh\0i\0", 6),  // UTF-16 with BOM
                                           std::string("\xC0\xAF"),           // overlong "/"
                                           std::string("\xED\xA0\x80"),       // a surrogate
                                           std::string("\xF4\x90\x80\x80"),   // above U+10FFFF
                                           std::string("cut \xE2\x82")));     // cut short

// A folder and a missing name fail with different messages; the missing-file one carries the
// requested relative path and the system's error text with its number.
TEST(ReadFile, FolderAndMissingFile) {
  Workspace workspace;
  fs::create_directories(workspace.project / "docs");
  workspace.open();
  EXPECT_EQ(failure_of(workspace.call("read_file", {{"path", "docs"}})), "path is a directory");
  EXPECT_EQ(failure_of(workspace.call("read_file", {{"path", "nope.txt"}})),
            "path not found: nope.txt (No such file or directory (os error 2))");
}

TEST(ReadFile, FifoDoesNotBlock) {
  Workspace workspace;
  // The named pipe is made before open() and has no writer; the ASSERT stops the test if it cannot
  // be made.
  ASSERT_EQ(::mkfifo((workspace.project / "pipe").c_str(), 0644), 0);
  workspace.open();
  // No writer: reading gives end of file at once instead of waiting for one.
  EXPECT_EQ(read_text(workspace, "pipe"), "");
}

TEST(ReadFile, UnreadableFileGivesTheSystemError) {
  Workspace workspace;
  put_file(workspace.project / "locked.txt", "x");
  // perms::none clears every permission bit, so an ordinary user cannot open the file for reading.
  fs::permissions(workspace.project / "locked.txt", fs::perms::none);
  workspace.open();
  // Stays alive to the end of the test, so the command below runs without the capabilities that
  // let root ignore the permission bits.
  const WithoutReadOverride no_override;
  // A plain open probes whether the file can still be read, for example when the capabilities
  // could not be dropped; then the expected error cannot happen and the test is skipped rather
  // than failed.
  if (const int fd = ::open((workspace.project / "locked.txt").c_str(), O_RDONLY); fd >= 0) {
    ::close(fd);
    GTEST_SKIP() << "this process can read a file without permission";
  }
  EXPECT_EQ(failure_of(workspace.call("read_file", {{"path", "locked.txt"}})),
            "cannot read file: Permission denied (os error 13)");
}

// project/ README.md, docs/notes.txt, link_in -> docs, file_link_in -> docs/notes.txt,
// link_out -> ../outside, file_link_out -> ../outside/secret.txt, dangling -> ../outside/gone,
// dangling_dir -> ../outside/gone_dir
struct WriteCase {
  std::string path;
  std::string expected;    // "" for success, else the failure message
  std::string written_at;  // on success: where the content landed, relative to the temp dir
};

// Quotes the path so the empty-path case is visible in failure output.
std::ostream& operator<<(std::ostream& out, const WriteCase& c) {
  return out << '"' << c.path << '"';
}

class WritePaths : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WritePaths, WriteOnlyInsideTheProject) {
  // Every case runs once per resolution with a fresh Workspace each time; PinnedResolution resets
  // the forced choice when the iteration ends, before the next one pins its own.
  for (const Resolution resolution : kResolutions) {
    const PinnedResolution pinned(resolution);
    // Adds the pinned resolution's name to any failure raised in this iteration.
    SCOPED_TRACE(pinned);
    const auto& c = GetParam();
    Workspace workspace;
    put_file(workspace.project / "README.md", "readme");
    put_file(workspace.project / "docs/notes.txt", "notes");
    put_file(workspace.outside / "secret.txt", "secret");
    // Link targets are relative to the folder holding the link, so "../outside" leads from project
    // to its sibling outside folder.
    fs::create_directory_symlink("docs", workspace.project / "link_in");
    fs::create_symlink("docs/notes.txt", workspace.project / "file_link_in");
    fs::create_directory_symlink("../outside", workspace.project / "link_out");
    fs::create_symlink("../outside/secret.txt", workspace.project / "file_link_out");
    fs::create_symlink("../outside/gone", workspace.project / "dangling");
    fs::create_symlink("../outside/gone_dir", workspace.project / "dangling_dir");
    workspace.open();

    // Every case writes the same three bytes, so any file found holding "NEW" shows where a write
    // landed.
    const auto result = workspace.call("write_file", {{"path", c.path}, {"content", "NEW"}});
    if (c.expected.empty()) {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(result.value(), Json(true));
      // written_at is relative to the temp folder, so a link case proves the real landing place,
      // e.g. file_link_in puts the bytes in project/docs/notes.txt.
      EXPECT_EQ(file_bytes(workspace.temp.path() / c.written_at), "NEW");
    } else {
      EXPECT_EQ(failure_of(result), c.expected);
    }
    // Nothing outside the project changes, whatever happened inside.
    std::vector<std::string> outside;
    // The outside folder must still hold only secret.txt with its old content: no file and no
    // folder created through a link, whether the write succeeded or failed.
    for (const auto& entry : fs::recursive_directory_iterator(workspace.outside)) {
      outside.push_back(entry.path().lexically_relative(workspace.outside).string());
    }
    EXPECT_EQ(outside, std::vector<std::string>{"secret.txt"});
    EXPECT_EQ(file_bytes(workspace.outside / "secret.txt"), "secret");
  }
}

// Accepted paths include backslash separators, nested new folders and links whose targets stay
// inside; refused ones are links or ".." steps that leave the project, even dangling ones, a
// regular file used as a folder, and the empty path or "docs", which name folders.
INSTANTIATE_TEST_SUITE_P(
    Cases, WritePaths,
    ::testing::Values(
        WriteCase{"new.txt", "", "project/new.txt"},
        WriteCase{"README.md", "", "project/README.md"},
        WriteCase{"a/b/c/new.txt", "", "project/a/b/c/new.txt"},
        WriteCase{"\\win\\style.txt", "", "project/win/style.txt"},
        WriteCase{"link_in/new.txt", "", "project/docs/new.txt"},
        WriteCase{"link_in/sub/new.txt", "", "project/docs/sub/new.txt"},
        WriteCase{"file_link_in", "", "project/docs/notes.txt"},
        WriteCase{"README.md/x.txt", "cannot create parent folder: File exists (os error 17)", ""},
        WriteCase{"README.md/sub/x.txt",
                  "cannot create parent folder: Not a directory (os error 20)", ""},
        WriteCase{"dangling_dir/x.txt", "path escapes project root: dangling_dir/x.txt", ""},
        WriteCase{"link_out/new/x.txt", "path escapes project root: link_out/new/x.txt", ""},
        WriteCase{"link_out/x.txt", "path escapes project root: link_out/x.txt", ""},
        WriteCase{"file_link_out", "path escapes project root: file_link_out", ""},
        WriteCase{"dangling", "path escapes project root: dangling", ""},
        WriteCase{"../outside/x.txt", "path escapes project root: ../outside/x.txt", ""},
        WriteCase{"a/../../x.txt", "path escapes project root: a/../../x.txt", ""},
        WriteCase{"", "cannot write file: Is a directory (os error 21)", ""},
        WriteCase{"docs", "cannot write file: Is a directory (os error 21)", ""}));

// The path needs two new folders under a link that points outside the project, and the write is
// refused before either is made.
TEST(WriteFile, EscapeThroughALinkCreatesNoFolderAnywhere) {
  Workspace workspace;
  fs::create_directory_symlink("../outside", workspace.project / "lib");
  workspace.open();
  EXPECT_EQ(failure_of(
                workspace.call("write_file", {{"path", "lib/new/deeper/x.txt"}, {"content", "x"}})),
            "path escapes project root: lib/new/deeper/x.txt");
  EXPECT_TRUE(fs::is_empty(workspace.outside));
  // The project folder holds only the lib link itself, so no folder was started inside the project
  // either.
  EXPECT_EQ(std::distance(fs::directory_iterator(workspace.project), fs::directory_iterator()), 1);
}

TEST(WriteFile, LinkAtTheLastStepStaysALink) {
  Workspace workspace;
  put_file(workspace.project / "docs/notes.txt", "notes");
  fs::create_symlink("docs/notes.txt", workspace.project / "alias");
  workspace.open();
  ASSERT_TRUE(workspace.call("write_file", {{"path", "alias"}, {"content", "changed"}}).ok());
  // The name stays a symbolic link and its target gets the content: the write goes through the
  // link instead of replacing it with a regular file.
  EXPECT_TRUE(fs::is_symlink(workspace.project / "alias"));
  EXPECT_EQ(file_bytes(workspace.project / "docs/notes.txt"), "changed");
}

// The old content is longer than the new one, so a leftover tail would show; the file must also
// keep the mode bits it had, not take those of a new file.
TEST(WriteFile, ReplacesInPlaceKeepingPermissions) {
  Workspace workspace;
  put_file(workspace.project / "run.sh", "#!/bin/sh\necho a long first version\n");
  fs::permissions(workspace.project / "run.sh", fs::perms::owner_all | fs::perms::group_read);
  workspace.open();
  ASSERT_TRUE(workspace.call("write_file", {{"path", "run.sh"}, {"content", "short"}}).ok());
  EXPECT_EQ(file_bytes(workspace.project / "run.sh"), "short");
  EXPECT_EQ(fs::status(workspace.project / "run.sh").permissions(),
            fs::perms::owner_all | fs::perms::group_read);
}

// Covers both cases of empty content: an existing file cut to zero length and a new file created
// empty.
TEST(WriteFile, EmptyContentLeavesAnEmptyFile) {
  Workspace workspace;
  put_file(workspace.project / "old.txt", "old content");
  workspace.open();
  ASSERT_TRUE(workspace.call("write_file", {{"path", "old.txt"}, {"content", ""}}).ok());
  ASSERT_TRUE(workspace.call("write_file", {{"path", "fresh.txt"}, {"content", ""}}).ok());
  EXPECT_EQ(fs::file_size(workspace.project / "old.txt"), 0U);
  EXPECT_EQ(fs::file_size(workspace.project / "fresh.txt"), 0U);
}

TEST(WriteFile, FifoWithoutReaderFailsInsteadOfBlocking) {
  Workspace workspace;
  ASSERT_EQ(::mkfifo((workspace.project / "pipe").c_str(), 0644), 0);
  workspace.open();
  // Opening a FIFO for writing without blocking, when no reader has it open, fails with ENXIO; the
  // command reports that error instead of waiting for a reader.
  EXPECT_EQ(failure_of(workspace.call("write_file", {{"path", "pipe"}, {"content", "x"}})),
            "cannot write file: No such device or address (os error 6)");
}

}  // namespace
}  // namespace local_ide::testing
