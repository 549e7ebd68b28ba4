// The command surface: name matching, argument checks, the folder state, and the JSON records.
#include <glib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.h"
#include "glib/owned.h"

namespace local_ide::testing {
namespace {

// The nine names are the whole accepted set. The near misses differ only by letter case, a space
// at either end, a missing underscore or a trailing newline, or are empty or unrelated. For these,
// dispatch gives no result at all, not a failure result.
TEST(Dispatch, MatchesTheNamesExactly) {
  for (const char* name : {"pick_folder", "list_dir", "read_file", "write_file", "write_target",
                           "run_command", "get_settings", "get_api_key", "set_api_key"}) {
    EXPECT_TRUE(is_command(name)) << name;
  }
  // The workspace is needed only for the context that dispatch takes; no folder is opened.
  Workspace workspace;
  for (const char* name :
       {"List_dir", "LIST_DIR", "list_dir ", " list_dir", "listdir", "", "open", "read_file\n"}) {
    EXPECT_FALSE(is_command(name)) << '"' << name << '"';
    EXPECT_FALSE(dispatch(name, Json::object(), workspace.context).has_value()) << name;
  }
}

// One refusal case: a command, the arguments sent, and the exact message it must fail with.
struct ArgsCase {
  std::string command;
  Json args;
  std::string expected;
};

// Lets gtest print a failing case as the command name followed by its arguments as JSON.
std::ostream& operator<<(std::ostream& out, const ArgsCase& c) {
  return out << c.command << ' ' << c.args.dump();
}

class BadArguments : public ::testing::TestWithParam<ArgsCase> {};

// No folder is open, so any message but the argument refusal would show that the command ran.
TEST_P(BadArguments, AreRefusedBeforeTheCommandRuns) {
  const auto& c = GetParam();
  Workspace workspace;
  EXPECT_EQ(failure_of(workspace.call(c.command, c.args)), c.expected);
  // Several cases are set_api_key calls, so an empty key store shows that the refusal came before
  // anything was saved.
  EXPECT_FALSE(workspace.secrets.key.has_value());
}

// A wrong or missing key is named in backticks. Arguments that are not an object give a message
// with no key name. Key names match case-sensitively, so "Path" and "api_key" count as missing.
// Null is not a string for path, although baseUrl takes null. When only one of two required keys
// is given, the message names the missing one.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadArguments,
    ::testing::Values(
        ArgsCase{"read_file", Json::object(),
                 "invalid args `path` for command `read_file`: missing required key path"},
        ArgsCase{"read_file",
                 {{"path", 5}},
                 "invalid args `path` for command `read_file`: expected a string"},
        ArgsCase{"read_file",
                 {{"path", nullptr}},
                 "invalid args `path` for command `read_file`: expected a string"},
        ArgsCase{"read_file",
                 {{"Path", "a.txt"}},
                 "invalid args `path` for command `read_file`: missing required key path"},
        ArgsCase{"read_file", Json::array({"a.txt"}),
                 "invalid args for command `read_file`: expected a JSON object"},
        ArgsCase{"write_target", Json::object(),
                 "invalid args `path` for command `write_target`: missing required key path"},
        ArgsCase{"list_dir", Json("x"),
                 "invalid args for command `list_dir`: expected a JSON object"},
        ArgsCase{"write_file",
                 {{"path", "a.txt"}},
                 "invalid args `content` for command `write_file`: missing required key content"},
        ArgsCase{"write_file",
                 {{"content", "x"}},
                 "invalid args `path` for command `write_file`: missing required key path"},
        ArgsCase{"write_file",
                 {{"path", "a.txt"}, {"content", Json::array()}},
                 "invalid args `content` for command `write_file`: expected a string"},
        ArgsCase{"run_command",
                 {{"program", "true"}},
                 "invalid args `args` for command `run_command`: missing required key args"},
        ArgsCase{"run_command",
                 {{"program", "true"}, {"args", "-v"}},
                 "invalid args `args` for command `run_command`: expected a list of strings"},
        ArgsCase{"run_command",
                 {{"program", "true"}, {"args", {"-v", 2}}},
                 "invalid args `args` for command `run_command`: expected a list of strings"},
        ArgsCase{"run_command",
                 {{"args", Json::array()}},
                 "invalid args `program` for command `run_command`: missing required key "
                 "program"},
        ArgsCase{"set_api_key", Json::object(),
                 "invalid args `apiKey` for command `set_api_key`: missing required key apiKey"},
        ArgsCase{"set_api_key",
                 {{"api_key", "k"}},
                 "invalid args `apiKey` for command `set_api_key`: missing required key apiKey"},
        ArgsCase{"set_api_key",
                 {{"apiKey", "k"}, {"baseUrl", 1}},
                 "invalid args `baseUrl` for command `set_api_key`: expected a string or null"}));

// The content is 8388609 bytes, one past 8 × 1024 × 1024, so that it would fail write_file's own
// size check if that check ran. The refusal must still be the missing path.
TEST(Dispatch, ArgumentsAreCheckedBeforeTheCommandsOwnFirstCheck) {
  Workspace workspace;
  // write_file tests the content size before anything else; a missing path still comes first.
  EXPECT_EQ(failure_of(workspace.call("write_file", {{"content", std::string(8388609, 'a')}})),
            "invalid args `path` for command `write_file`: missing required key path");
}

struct NoFolderCase {
  std::string command;
  Json args;
};

std::ostream& operator<<(std::ostream& out, const NoFolderCase& c) { return out << c.command; }

class WithoutFolder : public ::testing::TestWithParam<NoFolderCase> {};

// A fresh workspace has no folder open. The arguments hold "../x" and an empty program so that a
// path or program check running first would give a different message.
TEST_P(WithoutFolder, CommandsThatNeedOneSaySoFirst) {
  Workspace workspace;
  EXPECT_EQ(failure_of(workspace.call(GetParam().command, GetParam().args)),
            "no project folder is open");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WithoutFolder,
    ::testing::Values(NoFolderCase{"list_dir", Json::object()},
                      NoFolderCase{"read_file", {{"path", "../x"}}},
                      NoFolderCase{"write_file", {{"path", "../x"}, {"content", "x"}}},
                      NoFolderCase{"run_command", {{"program", ""}, {"args", Json::array()}}}));

class RootGone : public ::testing::TestWithParam<bool> {};

// The parameter is true when the project folder is renamed away and false when it is deleted. Both
// must give the same ENOENT message, so a renamed folder counts as gone even though its files
// still exist elsewhere.
TEST_P(RootGone, EveryCommandThatNeedsTheRootSaysItIsUnavailable) {
  const bool moved = GetParam();
  Workspace workspace;
  put_file(workspace.project / "a.txt", "a");
  workspace.open();
  if (moved) {
    fs::rename(workspace.project, workspace.temp.path() / "moved");
  } else {
    fs::remove_all(workspace.project);
  }
  const std::string unavailable =
      "project root unavailable: No such file or directory (os error 2)";
  EXPECT_EQ(failure_of(workspace.call("list_dir")), unavailable);
  EXPECT_EQ(failure_of(workspace.call("read_file", {{"path", "a.txt"}})), unavailable);
  EXPECT_EQ(failure_of(workspace.call("write_file", {{"path", "a.txt"}, {"content", "x"}})),
            unavailable);
  EXPECT_EQ(
      failure_of(workspace.call("run_command", {{"program", "true"}, {"args", Json::array()}})),
      unavailable);
  // Until another folder is picked.
  workspace.chosen = workspace.outside.string();
  // Picking an existing folder replaces the lost root, and list_dir then works again.
  ASSERT_TRUE(workspace.call("pick_folder").ok());
  EXPECT_TRUE(workspace.call("list_dir").ok());
}

INSTANTIATE_TEST_SUITE_P(MovedOrDeleted, RootGone, ::testing::Bool());

// The glib string is copied into the returned std::string before the Owned temporary ends with the
// statement.
std::string file_uri(const fs::path& path) {
  return glib::Owned<gchar>(g_filename_to_uri(path.c_str(), nullptr, nullptr)).get();
}

TEST(PickFolder, PathsAndFileUrisOpenTheCanonicalFolder) {
  Workspace workspace;
  // A space and a non-ASCII letter make the URI forms differ from the plain path, so they must be
  // decoded to match.
  const fs::path spaced = workspace.temp.path() / "my project \u00E9";
  fs::create_directories(spaced);
  fs::create_directory_symlink(spaced, workspace.temp.path() / "alias");

  // The six spellings are: the path, its file URI, a link to it, that link's URI, the path with
  // "/./" appended, and a URI with host localhost. Each must open the canonical path and be named
  // by its last component.
  for (const std::string& chosen :
       {spaced.string(), file_uri(spaced), (workspace.temp.path() / "alias").string(),
        file_uri(workspace.temp.path() / "alias"), spaced.string() + "/./",
        "file://localhost" + spaced.string()}) {
    workspace.chosen = chosen;
    const auto result = workspace.call("pick_folder");
    ASSERT_TRUE(result.ok()) << chosen << ": " << result.error();
    EXPECT_EQ(result.value().dump(),
              Json({{"root", spaced.string()}, {"name", "my project \u00E9"}}).dump())
        << chosen;
  }
}

TEST(PickFolder, FailuresAndCancelLeaveThePreviousFolderOpen) {
  Workspace workspace;
  put_file(workspace.project / "kept.txt", "still here");
  put_file(workspace.outside / "file.txt", "x");
  workspace.chosen = workspace.project.string();
  ASSERT_TRUE(workspace.call("pick_folder").ok());

  // Cancel is a null choice, which succeeds with a null value rather than failing. The other
  // attempts are a regular file, a missing path, an empty string (reported like a missing path)
  // and a URI naming a remote host.
  const std::vector<std::pair<std::optional<std::string>, std::string>> attempts = {
      {std::nullopt, "(succeeded: null)"},
      {(workspace.outside / "file.txt").string(), "selected path is not a folder"},
      {(workspace.outside / "gone").string(),
       "cannot open folder: No such file or directory (os error 2)"},
      {"", "cannot open folder: No such file or directory (os error 2)"},
      {"file://server/share/x", "invalid folder: the URI names the remote host server"},
  };
  for (const auto& [chosen, expected] : attempts) {
    workspace.chosen = chosen;
    EXPECT_EQ(failure_of(workspace.call("pick_folder")), expected);
    // Reading kept.txt after each attempt shows that the earlier folder is still the open one.
    EXPECT_EQ(workspace.call("read_file", {{"path", "kept.txt"}}).value(), Json("still here"));
  }
  // A URI of another scheme cannot become a path; the message is the converter's own.
  workspace.chosen = "https://example.com/x";
  EXPECT_TRUE(failure_of(workspace.call("pick_folder")).starts_with("invalid folder: "));
}

TEST(PickFolder, TheChooserStartsInTheHomeFolderThenBesideTheOpenFolder) {
  Workspace workspace;
  // With nothing open, the chooser starts in the home folder. Once a folder is open, it starts in
  // that folder's parent; here that is the temporary folder holding the project.
  EXPECT_EQ(chooser_start_folder(workspace.root), g_get_home_dir()) << "no folder open";
  workspace.open();
  EXPECT_EQ(chooser_start_folder(workspace.root), workspace.temp.path().string());
  workspace.chosen = "/";
  ASSERT_TRUE(workspace.call("pick_folder").ok());
  // "/" is its own parent, so the chooser starts at "/" again.
  EXPECT_EQ(chooser_start_folder(workspace.root), "/");

  // A parent that is gone since gives the home folder again.
  const fs::path nested = workspace.outside / "a" / "b";
  fs::create_directories(nested);
  ASSERT_TRUE(open_folder(workspace.root, nested.string()).ok());
  // Moving b out and removing a leaves the open folder's recorded parent missing.
  fs::rename(nested, workspace.outside / "b");
  fs::remove(workspace.outside / "a");
  EXPECT_EQ(chooser_start_folder(workspace.root), g_get_home_dir()) << "parent gone";
}

// "/" has no last component, so the name is the whole path.
TEST(PickFolder, FileSystemRootIsNamedByItsWholePath) {
  Workspace workspace;
  workspace.chosen = "/";
  const auto result = workspace.call("pick_folder");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value().dump(), R"({"root":"/","name":"/"})");
}

// Arguments are camelCase (apiKey, baseUrl), while the records use snake_case keys (has_key,
// base_url). Before any key is set, get_api_key gives null and has_key is false.
TEST(SettingsCommands, BindCamelCaseArgumentsAndGiveTheirRecords) {
  Workspace workspace;
  EXPECT_EQ(workspace.call("get_settings").value().dump(), R"({"has_key":false,"base_url":null})");
  EXPECT_EQ(workspace.call("get_api_key").value(), Json(nullptr));

  const auto saved =
      workspace.call("set_api_key", {{"apiKey", "key-1"}, {"baseUrl", "https://gw/"}});
  ASSERT_TRUE(saved.ok()) << saved.error();
  // A successful save answers with a bare true.
  EXPECT_EQ(saved.value(), Json(true));
  EXPECT_EQ(workspace.call("get_settings").value().dump(),
            R"({"has_key":true,"base_url":"https://gw/"})");
  EXPECT_EQ(workspace.call("get_api_key").value(), Json("key-1"));

  // baseUrl absent or null: no value, so the stored base URL stays.
  ASSERT_TRUE(workspace.call("set_api_key", {{"apiKey", "key-2"}}).ok());
  ASSERT_TRUE(workspace.call("set_api_key", {{"apiKey", "key-3"}, {"baseUrl", nullptr}}).ok());
  EXPECT_EQ(workspace.call("get_settings").value().dump(),
            R"({"has_key":true,"base_url":"https://gw/"})");
  // Each call still replaces the key, while the base URL stays as it was.
  EXPECT_EQ(workspace.call("get_api_key").value(), Json("key-3"));
}

}  // namespace
}  // namespace local_ide::testing
