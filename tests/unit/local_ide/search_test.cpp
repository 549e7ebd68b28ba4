// search_files: what it finds and in which order, what it passes over, and where it may look.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.h"

namespace local_ide::testing {
namespace {

// A small project: two files with matches, one in a pruned folder, one too large, one not UTF-8.
void put_project(const fs::path& project) {
  // Lines end in "\r\n", and the expected match texts carry no "\r", so the carriage return is
  // dropped from each reported line.
  put_file(project / "src" / "app.py",
           "import os\r\nraise ValueError(x)\r\n    raise KeyError(y)  # KeyError\r\n");
  put_file(project / "README.md", "ValueError is raised\nValueErrorX\n");
  put_file(project / "node_modules" / "lib.js", "ValueError(1)\n");
  put_file(project / "big.txt", std::string(2097153, 'a'));
  // A lone 0xE9 byte is not valid UTF-8, so this file is also passed over even though it contains
  // the query.
  put_file(project / "latin1.txt", "ValueError \xE9\n");
}

// The matches as "path:line:text" lines.
std::vector<std::string> match_lines(const Json& result) {
  // Flattens each match to one string so that a whole result can be compared against a case's
  // expected list.
  std::vector<std::string> lines;
  for (const auto& match : result["matches"]) {
    lines.push_back(match["path"].get<std::string>() + ":" +
                    std::to_string(match["line"].get<int>()) + ":" +
                    match["text"].get<std::string>());
  }
  return lines;
}

// A case checks its failure when the failure text is not empty, and its matches otherwise; its
// name becomes the gtest test name.
struct SearchCase {
  std::string name;
  Json args;
  std::vector<std::string> matches;  // when the search succeeds
  std::string failure;               // otherwise
};

std::ostream& operator<<(std::ostream& out, const SearchCase& c) { return out << c.name; }

class Search : public ::testing::TestWithParam<SearchCase> {};

TEST_P(Search, FindsLinesInListingOrder) {
  const auto& c = GetParam();
  Workspace workspace;
  put_project(workspace.project);
  workspace.open();
  const auto result = workspace.call("search_files", c.args);
  if (!c.failure.empty()) {
    EXPECT_EQ(failure_of(result), c.failure);
    return;
  }
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(match_lines(result.value()), c.matches);
  // No case here reaches the cap on returned matches, so the total equals the number of matches
  // returned and nothing is truncated.
  EXPECT_EQ(result.value()["total"], c.matches.size());
  EXPECT_EQ(result.value()["truncated"], false);
}

// The name lambda turns each case's name into the test's suffix, so names must stay letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(
    Cases, Search,
    ::testing::Values(
        // Folders first (src before README.md), a line once however often it matches, no "\r".
        SearchCase{
            "Literal",
            {{"query", "Error("}},
            {"src/app.py:2:raise ValueError(x)", "src/app.py:3:    raise KeyError(y)  # KeyError"},
            ""},
        SearchCase{"LiteralTakesRegexCharactersAsWritten",
                   {{"query", "\\w+Error\\("}, {"regex", false}},
                   {},
                   ""},
        SearchCase{
            "Regex",
            {{"query", "\\w+Error\\("}, {"regex", true}},
            {"src/app.py:2:raise ValueError(x)", "src/app.py:3:    raise KeyError(y)  # KeyError"},
            ""},
        SearchCase{"RegexAnchorsMarkEachLine",
                   {{"query", "^ValueError\\w*$"}, {"regex", true}},
                   {"README.md:2:ValueErrorX"},
                   ""},
        SearchCase{"WithinAFolder",
                   {{"query", "ValueError"}, {"path", "src"}},
                   {"src/app.py:2:raise ValueError(x)"},
                   ""},
        SearchCase{"WithinAFile",
                   {{"query", "ValueError"}, {"path", "./README.md"}},
                   {"README.md:1:ValueError is raised", "README.md:2:ValueErrorX"},
                   ""},
        SearchCase{"BadRegex",
                   {{"query", "(a"}, {"regex", true}},
                   {},
                   "invalid regular expression: missing ): (a"},
        SearchCase{"EmptyQuery", {{"query", ""}}, {}, "empty search query"},
        SearchCase{"PathOutside",
                   {{"query", "x"}, {"path", "../outside"}},
                   {},
                   "path escapes project root: ../outside"},
        SearchCase{"MissingQuery",
                   Json::object(),
                   {},
                   "invalid args `query` for command `search_files`: missing required key query"}),
    [](const auto& info) { return info.param.name; });

TEST(SearchFiles, CountsTheFilesItPassesOver) {
  Workspace workspace;
  put_project(workspace.project);
  workspace.open();
  const auto result = workspace.call("search_files", {{"query", "a"}});
  ASSERT_TRUE(result.ok()) << result.error();
  // The query "a" would match both files, so skipped counts files refused for size or encoding,
  // not files without matches.
  EXPECT_EQ(result.value()["skipped"], 2);  // big.txt and latin1.txt; node_modules is not listed
}

TEST(SearchFiles, ReturnsTheFirst200MatchesAndCountsThemAll) {
  Workspace workspace;
  std::string text;
  // 250 matching lines here, plus one in long.txt, gives the total of 251.
  for (int i = 0; i < 250; ++i) text += "hit " + std::to_string(i) + "\n";
  put_file(workspace.project / "a.txt", text);
  put_file(workspace.project / "long.txt", "hit " + std::string(1000, 'x') + "\u00e9tail");
  workspace.open();
  const auto result = workspace.call("search_files", {{"query", "hit"}});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value()["matches"].size(), 200U);
  EXPECT_EQ(result.value()["total"], 251);
  EXPECT_EQ(result.value()["truncated"], true);
  EXPECT_EQ(result.value()["matches"][199]["line"], 200);

  const auto long_line = workspace.call("search_files", {{"query", "hit"}, {"path", "long.txt"}});
  ASSERT_TRUE(long_line.ok());
  // The line text is cut to 300 characters: "hit " (4) plus 296 x's, well before the é further
  // along the line.
  EXPECT_EQ(long_line.value()["matches"][0]["text"], "hit " + std::string(296, 'x'));
}

TEST(SearchFiles, KeepsListingOrderAcrossManyFiles) {
  // Enough files for the work to be shared out; the result must not depend on who took what.
  Workspace workspace;
  for (int i = 0; i < 150; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.txt", i);
    // Each file has two matching lines (2 and 3), so 150 files give 300 matches, and the first 200
    // cover f000 to f099.
    put_file(workspace.project / "d" / name, "x\nhit\nhit " + std::to_string(i) + "\n");
  }
  // The 0xFF byte makes this file invalid UTF-8, so it adds one to skipped and nothing to total.
  put_file(workspace.project / "d" / "f075.bin", "hit \xFF\n");
  workspace.open();
  const auto result = workspace.call("search_files", {{"query", "hit"}});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value()["total"], 300);
  EXPECT_EQ(result.value()["skipped"], 1);
  const auto lines = match_lines(result.value());
  ASSERT_EQ(lines.size(), 200U);
  EXPECT_EQ(lines[0], "d/f000.txt:2:hit");
  EXPECT_EQ(lines[1], "d/f000.txt:3:hit 0");
  // Match 199 is the second hit of the hundredth file, as 100 files times 2 hits fill the 200
  // returned.
  EXPECT_EQ(lines[199], "d/f099.txt:3:hit 99");
}

TEST(SearchFiles, APathologicalPatternOnLongRunsStillAnswers) {
  Workspace workspace;
  put_file(workspace.project / "a.txt", std::string(200000, 'a') + "b\n" + std::string(1000, 'a'));
  workspace.open();
  const auto result = workspace.call("search_files", {{"query", "(a+)+$"}, {"regex", true}});
  ASSERT_TRUE(result.ok()) << result.error();
  // The test requires only that a result comes back; the matching line is cut to 300 characters
  // like any other.
  EXPECT_EQ(match_lines(result.value()),
            std::vector<std::string>{"a.txt:2:" + std::string(300, 'a')});
}

TEST(SearchFiles, DoesNotFollowALinkOutOfTheProject) {
  Workspace workspace;
  put_file(workspace.outside / "secret.txt", "needle\n");
  fs::create_directory_symlink(workspace.outside, workspace.project / "out");
  workspace.open();
  // Naming the link directly is refused as an escape, judged by where the link leads.
  EXPECT_EQ(failure_of(workspace.call("search_files", {{"query", "needle"}, {"path", "out"}})),
            "path escapes project root: out");
  const auto all = workspace.call("search_files", {{"query", "needle"}});
  ASSERT_TRUE(all.ok());
  // A total of 0 shows the walk of the whole project did not enter the link either.
  EXPECT_EQ(all.value()["total"], 0);
}

}  // namespace
}  // namespace local_ide::testing
