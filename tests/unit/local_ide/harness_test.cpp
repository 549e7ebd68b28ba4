// The command-line harness from the outside: what it prints where, and its exit status.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.h"
#include "local_ide/runner.h"

#ifndef QUEVRA_IDE_BINARY
#error "QUEVRA_IDE_BINARY must name the built quevra-ide"
#endif

namespace local_ide::testing {
namespace {

// The harness records each write in the user's state folder: these tests give it one of their own.
class PrivateStateFolder : public ::testing::Environment {
 public:
  // Runs once before any test; the final argument 1 replaces any XDG_STATE_HOME already set, for
  // the rest of the test program.
  void SetUp() override { ::setenv("XDG_STATE_HOME", folder_.path().c_str(), 1); }

 private:
  // The folder lives as long as the environment object, which gtest owns after
  // AddGlobalTestEnvironment and deletes once all tests are done.
  TempDir folder_;
};
// Registering in a namespace-scope initializer makes the environment take part without any code in
// main; the pointer is kept only so the call has somewhere to go.
[[maybe_unused]] const auto* const kPrivateState =
    ::testing::AddGlobalTestEnvironment(new PrivateStateFolder);

struct HarnessCase {
  std::string name;
  std::vector<std::string> args;  // "{P}" stands for the project folder, "{T}" for the temp folder
  int code;
  std::string stdout_text;
  std::string stderr_prefix;  // the whole of standard error, or its start when it ends in "..."
};

std::ostream& operator<<(std::ostream& out, const HarnessCase& c) { return out << c.name; }

// Replaces every occurrence of each marker, e.g. "{T}/missing" becomes the temp folder's path
// followed by "/missing".
std::string substitute(std::string text, const Workspace& workspace) {
  for (const auto& [marker, value] :
       {std::pair<std::string, std::string>{"{P}", workspace.project.string()},
        {"{T}", workspace.temp.path().string()}}) {
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker)) {
      text.replace(at, marker.size(), value);
    }
  }
  return text;
}

class Harness : public ::testing::TestWithParam<HarnessCase> {};

TEST_P(Harness, PrintsTheResultOrTheFailureAlone) {
  const auto& c = GetParam();
  Workspace workspace;
  put_file(workspace.project / "src/a.txt", "hello\n");
  std::vector<std::string> args;
  // Markers are replaced in each argument separately, after the Workspace exists, because the
  // folder paths are only known then.
  for (const auto& arg : c.args) args.push_back(substitute(arg, workspace));

  // Runs the built binary as a child, with the temp folder as its working folder and the default
  // limits.
  const auto run =
      run_program(workspace.temp.path().string(), QUEVRA_IDE_BINARY, args, RunLimits{});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->code, c.code);
  EXPECT_EQ(run->stdout_text, substitute(c.stdout_text, workspace));
  const std::string expected_stderr = substitute(c.stderr_prefix, workspace);
  // An expected text ending in "..." is matched by its start alone, for the usage messages whose
  // rest is not checked here.
  if (expected_stderr.ends_with("...")) {
    EXPECT_TRUE(run->stderr_text.starts_with(expected_stderr.substr(0, expected_stderr.size() - 3)))
        << run->stderr_text;
  } else {
    EXPECT_EQ(run->stderr_text, expected_stderr);
  }
}

// Status 0 covers every success, including run_command, whose child's own exit code 3 is part of
// the JSON result; 1 is a command failure printed alone on standard error; 2 is a usage error
// prefixed with the program name. The ReadFile argument holds an escaped backslash, so the path
// "src\a.txt" must reach src/a.txt.
INSTANTIATE_TEST_SUITE_P(
    Cases, Harness,
    ::testing::Values(
        HarnessCase{"ListDir",
                    {"--root", "{P}", "list_dir"},
                    0,
                    R"({"name":"project","path":"","is_dir":true,"size":0,"children":[)"
                    R"({"name":"src","path":"src","is_dir":true,"size":0,"children":[)"
                    R"({"name":"a.txt","path":"src/a.txt","is_dir":false,"size":6}]}]})"
                    "\n",
                    ""},
        HarnessCase{"ReadFile",
                    {"--root", "{P}", "read_file", R"({"path":"src\\a.txt"})"},
                    0,
                    "\"hello\\n\"\n",
                    ""},
        HarnessCase{"WriteFile",
                    {"--root", "{P}", "write_file", R"({"path":"new/b.txt","content":"x"})"},
                    0,
                    "true\n",
                    ""},
        HarnessCase{"RunCommand",
                    {"--root", "{P}", "run_command", R"({"program":"sh","args":["-c","exit 3"]})"},
                    0,
                    R"({"code":3,"stdout":"","stderr":"","timed_out":false})"
                    "\n",
                    ""},
        HarnessCase{"PickFolderOfTheRoot",
                    {"--root", "{P}", "pick_folder"},
                    0,
                    R"({"root":"{P}","name":"project"})"
                    "\n",
                    ""},
        HarnessCase{"PickFolderWithoutRootIsCancelled", {"pick_folder"}, 0, "null\n", ""},
        HarnessCase{"CommandFailure",
                    {"--root", "{P}", "read_file", R"({"path":"../x"})"},
                    1,
                    "",
                    "path escapes project root: ../x\n"},
        HarnessCase{"NoRootMeansNoFolderOpen", {"list_dir"}, 1, "", "no project folder is open\n"},
        HarnessCase{"RootThatCannotBeOpened",
                    {"--root", "{T}/missing", "list_dir"},
                    1,
                    "",
                    "cannot open folder: No such file or directory (os error 2)\n"},
        HarnessCase{"RootThatIsAFile",
                    {"--root", "{P}/src/a.txt", "list_dir"},
                    1,
                    "",
                    "selected path is not a folder\n"},
        HarnessCase{"ArgumentRefusal",
                    {"--root", "{P}", "read_file"},
                    1,
                    "",
                    "invalid args `path` for command `read_file`: missing required key path\n"},
        HarnessCase{"UnknownCommand",
                    {"--root", "{P}", "List_dir"},
                    2,
                    "",
                    "quevra-ide: unknown command List_dir..."},
        HarnessCase{"ArgumentsThatAreNotJson",
                    {"--root", "{P}", "read_file", "{path:"},
                    2,
                    "",
                    "quevra-ide: ARGS_JSON is not valid JSON..."},
        HarnessCase{"NoCommand", {"--root", "{P}"}, 2, "", "quevra-ide: no command given..."}),
    [](const auto& info) { return info.param.name; });

TEST(HarnessWrite, LandsInTheProject) {
  Workspace workspace;
  // The JSON escape and the CRLF must reach the file as their UTF-8 bytes, and the two missing
  // folders are created.
  const auto run = run_program(workspace.temp.path().string(), QUEVRA_IDE_BINARY,
                               {"--root", workspace.project.string(), "write_file",
                                R"({"path":"deep/er/file.txt","content":"\u00e9\r\n"})"},
                               RunLimits{});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->code, 0) << run->stderr_text;
  EXPECT_EQ(file_bytes(workspace.project / "deep/er/file.txt"), "\u00E9\r\n");
}

// One argument on a command line holds at most 128 KiB: a larger write goes through standard input.
TEST(HarnessWrite, ReadsItsArgumentsFromStandardInput) {
  Workspace workspace;
  std::string content;
  // More than 200 KiB of lines with quotes, tabs and a control byte, so the dumped JSON needs
  // escapes and is larger than one command-line argument may be.
  for (int i = 0; content.size() < 200 * 1024; ++i)
    content += "line \"" + std::to_string(i) + "\"\t\x01\n";
  const fs::path args = workspace.temp.path() / "args.json";
  put_file(args, Json{{"path", "big.txt"}, {"content", content}}.dump());

  // The shell's redirection puts the JSON file on standard input and "-" stands in the ARGS_JSON
  // place; $0, $1 and $2 take the three words after the script, and exec makes the shell's exit
  // status the binary's own.
  const auto run = run_program(workspace.temp.path().string(), "sh",
                               {"-c", R"(exec "$0" --root "$1" write_file - < "$2")",
                                QUEVRA_IDE_BINARY, workspace.project.string(), args.string()},
                               RunLimits{});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->code, 0) << run->stderr_text;
  EXPECT_EQ(run->stdout_text, "true\n");
  EXPECT_EQ(file_bytes(workspace.project / "big.txt"), content);
}

}  // namespace
}  // namespace local_ide::testing
