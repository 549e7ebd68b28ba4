// The journal of approved changes and the two commands on it: what undo may and may not do once
// the file, the folder or the journal itself has changed under it.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.h"
#include "local_ide/journal.h"

namespace local_ide::testing {
namespace {

// Stands for a missing file, as a text no case writes into the file.
constexpr const char* kAbsent = "(no file)";

// symlink_status makes a dangling link count as present; only a name with nothing at all there
// gives kAbsent.
std::string file_state(const fs::path& path) {
  return fs::exists(fs::symlink_status(path)) ? file_bytes(path) : kAbsent;
}

// One step of a case: the agent's approved write, the user's own edit or removal on disk, or an
// undo of the change made by the given earlier step.
struct Action {
  enum Kind { kWrite, kUserEdit, kUserRemove, kUndo };
  Kind kind;
  std::string text;        // what a write or an edit puts into the file
  // An index into the ids of earlier steps, so it must be smaller than this step's own index.
  int of_step = -1;        // for an undo: the step whose change it undoes
  std::string failure;     // the expected failure; empty when the step succeeds
  // Checked after every step, failed ones included, so a refused undo is seen to leave the file as
  // it was.
  std::string file_after;  // what the file holds after the step, or kAbsent
};

struct UndoCase {
  std::string name;
  // nullopt means the file does not exist before the first step, so the first write creates it.
  std::optional<std::string> original;  // what the file holds before the first step
  std::vector<Action> actions;
};

std::ostream& operator<<(std::ostream& out, const UndoCase& c) { return out << c.name; }

class Undo : public ::testing::TestWithParam<UndoCase> {};

// The one refusal message of this suite, since every case works on dir/a.txt.
const std::string kChanged = "file changed since the change was applied: dir/a.txt";

TEST_P(Undo, RestoresOnlyWhatTheChangeLeft) {
  const auto& c = GetParam();
  Workspace workspace;
  const fs::path file = workspace.project / "dir" / "a.txt";
  if (c.original) put_file(file, *c.original);
  workspace.open();

  // Gets exactly one entry per step, empty for user steps and failed calls, so an of_step index
  // lines up with the step it names.
  std::vector<std::string> ids;  // the change id each step made, if any
  for (std::size_t i = 0; i < c.actions.size(); ++i) {
    const Action& action = c.actions[i];
    std::string id;
    // Starts as success, so the user steps, which call no command, pass the success check.
    base::Result<Json> result = Json(true);
    switch (action.kind) {
      case Action::kWrite:
        result = workspace.call("write_file", {{"path", "dir/a.txt"}, {"content", action.text}});
        if (result.ok()) {
          const auto list = workspace.call("list_writes");
          ASSERT_TRUE(list.ok()) << list.error();
          // The first entry of list_writes is the newest, so it is the change this write just
          // recorded.
          id = list.value()[0]["id"].get<std::string>();
        }
        break;
      case Action::kUserEdit:
        put_file(file, action.text);
        break;
      case Action::kUserRemove:
        fs::remove(file);
        break;
      case Action::kUndo:
        result = workspace.call("undo_write", {{"id", ids.at(action.of_step)}});
        // A successful undo returns the id of the change the undo itself recorded, which later
        // steps can undo in turn.
        if (result.ok()) id = result.value()["id"].get<std::string>();
        break;
    }
    if (action.failure.empty()) {
      EXPECT_TRUE(result.ok()) << "step " << i << ": " << failure_of(result);
    } else {
      EXPECT_EQ(failure_of(result), action.failure) << "step " << i;
    }
    EXPECT_EQ(file_state(file), action.file_after) << "step " << i;
    ids.push_back(id);
  }
  // Folders made for a write stay, whatever was undone.
  EXPECT_TRUE(fs::is_directory(workspace.project / "dir"));
}

// A refused undo never touches the file. In TwoChangesAreUndoneNewestFirst, undoing step 0 is
// refused while B is on disk, and goes through once undoing step 1 has put A back. In
// AnUndoIsUndoneInTurn, step 3 undoes the undo made at step 1 and brings A back. In
// EditsSharingHeadAndTail the contents share leading and trailing lines, and each undo must still
// give back the whole earlier content.
INSTANTIATE_TEST_SUITE_P(
    Cases, Undo,
    ::testing::Values(
        UndoCase{"AWriteIsUndone",
                 "O",
                 {{Action::kWrite, "A", -1, "", "A"}, {Action::kUndo, "", 0, "", "O"}}},
        UndoCase{"ACreatedFileIsRemoved",
                 std::nullopt,
                 {{Action::kWrite, "A", -1, "", "A"}, {Action::kUndo, "", 0, "", kAbsent}}},
        UndoCase{"AFileEditedSinceIsRefusedAndKept",
                 "O",
                 {{Action::kWrite, "A", -1, "", "A"},
                  {Action::kUserEdit, "U", -1, "", "U"},
                  {Action::kUndo, "", 0, kChanged, "U"}}},
        UndoCase{"ACreatedFileRemovedSinceIsRefused",
                 std::nullopt,
                 {{Action::kWrite, "A", -1, "", "A"},
                  {Action::kUserRemove, "", -1, "", kAbsent},
                  {Action::kUndo, "", 0, kChanged, kAbsent}}},
        UndoCase{"TwoChangesAreUndoneNewestFirst",
                 "O",
                 {{Action::kWrite, "A", -1, "", "A"},
                  {Action::kWrite, "B", -1, "", "B"},
                  {Action::kUndo, "", 0, kChanged, "B"},
                  {Action::kUndo, "", 1, "", "A"},
                  {Action::kUndo, "", 0, "", "O"}}},
        UndoCase{"AnUndoIsUndoneInTurn",
                 "O",
                 {{Action::kWrite, "A", -1, "", "A"},
                  {Action::kUndo, "", 0, "", "O"},
                  {Action::kUndo, "", 0, kChanged, "O"},
                  {Action::kUndo, "", 1, "", "A"}}},
        UndoCase{"ARemovedCreationComesBack",
                 std::nullopt,
                 {{Action::kWrite, "A", -1, "", "A"},
                  {Action::kUndo, "", 0, "", kAbsent},
                  {Action::kUndo, "", 1, "", "A"}}},
        UndoCase{"EditsSharingHeadAndTailComeBackWhole",
                 "one\ntwo\nthree\n",
                 {{Action::kWrite, "one\n2\nthree\n", -1, "", "one\n2\nthree\n"},
                  {Action::kWrite, "one\n2\nthree\none\n2\n", -1, "", "one\n2\nthree\none\n2\n"},
                  {Action::kWrite, "one\n", -1, "", "one\n"},
                  {Action::kUndo, "", 2, "", "one\n2\nthree\none\n2\n"},
                  {Action::kUndo, "", 1, "", "one\n2\nthree\n"},
                  {Action::kUndo, "", 0, "", "one\ntwo\nthree\n"}}},
        UndoCase{"AFileMadeAgainByTheUserIsNotRemoved",
                 std::nullopt,
                 {{Action::kWrite, "A", -1, "", "A"},
                  {Action::kUndo, "", 0, "", kAbsent},
                  {Action::kUserEdit, "U", -1, "", "U"},
                  {Action::kUndo, "", 1, kChanged, "U"}}}),
    [](const auto& info) { return info.param.name; });

TEST(ListWrites, NewestFirstWithWhetherEachCanStillBeUndone) {
  Workspace workspace;
  put_file(workspace.project / "old.txt", "O");
  workspace.open();
  ASSERT_TRUE(workspace.call("write_file", {{"path", "old.txt"}, {"content", "A"}}).ok());
  // The "./" prefix and the backslash are normalized away: the entry's path is listed as
  // "sub/new.txt".
  ASSERT_TRUE(workspace.call("write_file", {{"path", "./sub\\new.txt"}, {"content", "N"}}).ok());
  ASSERT_TRUE(workspace.call("write_file", {{"path", "old.txt"}, {"content", "B"}}).ok());

  const auto list = workspace.call("list_writes");
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list.value().size(), 3U);
  const auto& newest = list.value()[0];
  EXPECT_EQ(newest.size(), 5U);  // id, path, time, created, undoable, in that order
  EXPECT_EQ(newest.begin().key(), "id");
  // Newest first: the last write of old.txt can be undone; sub/new.txt was created and can be
  // undone; the first write of old.txt cannot, since the file holds B now, not the A that write
  // left.
  const std::vector<std::tuple<std::string, bool, bool>> expected = {
      {"old.txt", false, true}, {"sub/new.txt", true, true}, {"old.txt", false, false}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& record = list.value()[i];
    EXPECT_EQ(record["path"], std::get<0>(expected[i])) << i;
    EXPECT_EQ(record["created"], std::get<1>(expected[i])) << i;
    EXPECT_EQ(record["undoable"], std::get<2>(expected[i])) << i;
    EXPECT_TRUE(record["time"].is_number_integer());
    // Ids parse as decimal numbers that fall from each entry to the next, older one.
    if (i > 0) {
      EXPECT_GT(std::stoull(list.value()[i - 1]["id"].get<std::string>()),
                std::stoull(record["id"].get<std::string>()));
    }
  }
}

TEST(ListWrites, AnEntryWhoseWriteNeverLandedClaimsNothing) {
  // A crash between recording a change and writing it leaves an entry and the file as it was.
  Workspace workspace;
  put_file(workspace.project / "a.txt", "O");
  workspace.open();
  {
    auto folder = workspace.journal.open(workspace.project.string());
    ASSERT_TRUE(folder.ok()) << folder.error();
    // Entries are recorded straight into the journal and no file is written, as after a crash
    // between the two; the inner block ends before any command runs.
    ASSERT_TRUE(folder->record("a.txt", 1, std::string_view("O"), std::string_view("A")).ok());
    // b.txt is recorded without earlier content and never exists on disk.
    ASSERT_TRUE(folder->record("b.txt", 1, std::nullopt, std::string_view("B")).ok());
  }
  const auto list = workspace.call("list_writes");
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list.value().size(), 2U);
  // a.txt still holds O rather than the recorded A, and b.txt is absent, so neither entry can be
  // undone.
  for (const auto& record : list.value()) EXPECT_EQ(record["undoable"], false) << record["path"];
  // Index 1 is the older entry, the one for a.txt.
  EXPECT_EQ(failure_of(workspace.call("undo_write", {{"id", list.value()[1]["id"]}})),
            "file changed since the change was applied: a.txt");
  EXPECT_EQ(file_bytes(workspace.project / "a.txt"), "O");
}

TEST(Journal, AWriteIsRefusedWhenItsChangeCannotBeRecorded) {
  Workspace workspace;
  put_file(workspace.project / "a.txt", "O");
  // A regular file where the state folder belongs keeps the journal from being created.
  put_file(workspace.temp.path() / "state", "a file where the state folder should be");
  workspace.open();
  const auto result = workspace.call("write_file", {{"path", "a.txt"}, {"content", "A"}});
  // rfind with position 0 returning 0 checks that the failure begins with the given prefix.
  EXPECT_EQ(failure_of(result).rfind("cannot record the change for undo: ", 0), 0U)
      << failure_of(result);
  // The content is not written when its change cannot be recorded first.
  EXPECT_EQ(file_bytes(workspace.project / "a.txt"), "O");
  EXPECT_EQ(failure_of(workspace.call("list_writes")).rfind("cannot open the change journal: ", 0),
            0U);
}

TEST(Journal, AWriteOverAFileTooLargeToKeepIsRefused) {
  Workspace workspace;
  put_file(workspace.project / "big.bin", "");
  fs::resize_file(workspace.project / "big.bin", kJournalByteLimit + 1);  // sparse: no disk used
  workspace.open();
  const auto result = workspace.call("write_file", {{"path", "big.bin"}, {"content", "A"}});
  EXPECT_EQ(failure_of(result), "cannot record the change for undo: file too large to keep (" +
                                    std::to_string(kJournalByteLimit + 1) + " bytes; limit " +
                                    std::to_string(kJournalByteLimit) + " bytes)");
  // The file keeps its full size: nothing was written.
  EXPECT_EQ(fs::file_size(workspace.project / "big.bin"), kJournalByteLimit + 1);
}

TEST(Journal, FollowsTheRootRulesOfTheOtherCommands) {
  Workspace workspace;
  put_file(workspace.project / "a.txt", "O");
  workspace.open();
  ASSERT_TRUE(workspace.call("write_file", {{"path", "a.txt"}, {"content", "A"}}).ok());
  const std::string id = workspace.call("list_writes").value()[0]["id"];

  // The folder renamed, and another put in its place holding the same file name.
  fs::rename(workspace.project, workspace.temp.path() / "renamed");
  put_file(workspace.project / "a.txt", "A");
  for (const auto& [command, args] : {std::pair<std::string, Json>{"list_writes", Json::object()},
                                      {"undo_write", {{"id", id}}}}) {
    const auto result = workspace.call(command, args);
    // Both commands refuse instead of acting on the new folder.
    EXPECT_EQ(failure_of(result).rfind("project root unavailable: ", 0), 0U)
        << command << ": " << failure_of(result);
  }
  EXPECT_EQ(file_bytes(workspace.project / "a.txt"), "A");
  // The undo changed neither the new folder's file nor the renamed original.
  EXPECT_EQ(file_bytes(workspace.temp.path() / "renamed" / "a.txt"), "A");

  // Another folder opened: it has a journal of its own.
  Workspace other;
  other.open();
  const auto list = other.call("list_writes");
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_TRUE(list.value().empty());
}

TEST(Journal, RefusesIdsItDidNotGive) {
  Workspace workspace;
  workspace.open();
  // None of these were given by the journal, including a path-like text, an entry file name and a
  // leading zero, and each fails with the same message.
  for (const char* id : {"42", "", "../lock", "1.entry", "01"}) {
    EXPECT_EQ(failure_of(workspace.call("undo_write", {{"id", id}})),
              std::string("no such change: ") + id);
  }
  EXPECT_EQ(failure_of(workspace.call("undo_write", Json::object())),
            "invalid args `id` for command `undo_write`: missing required key id");
}

TEST(Journal, KeepsTheNewest200Entries) {
  Workspace workspace;
  workspace.open();
  std::string first_id;
  // Writes 201 changes to one file, one over the bound, and keeps the id of the first.
  for (int i = 0; i <= 200; ++i) {
    ASSERT_TRUE(
        workspace.call("write_file", {{"path", "a.txt"}, {"content", std::to_string(i)}}).ok());
    if (i == 0) first_id = workspace.call("list_writes").value()[0]["id"];
  }
  const auto list = workspace.call("list_writes");
  ASSERT_EQ(list.value().size(), 200U);
  // The first change was dropped from the journal, so undoing it reports an unknown id.
  EXPECT_EQ(failure_of(workspace.call("undo_write", {{"id", first_id}})),
            "no such change: " + first_id);
  EXPECT_EQ(list.value()[0]["undoable"], true);
}

// Sums every regular file under the state folder, which is what the journal keeps on disk.
std::uintmax_t journal_bytes(const Workspace& workspace) {
  std::uintmax_t bytes = 0;
  for (const auto& item : fs::recursive_directory_iterator(workspace.temp.path() / "state")) {
    if (item.is_regular_file()) bytes += item.file_size();
  }
  return bytes;
}

TEST(Journal, AnEditKeepsOnlyTheBytesItChanged) {
  Workspace workspace;
  // A file of kWriteLimit bytes with one byte changed in the middle; a journal under 4096 bytes
  // shows the entry holds the difference rather than the whole earlier file.
  std::string text(kWriteLimit, 'x');
  put_file(workspace.project / "big.txt", text);
  workspace.open();
  text[text.size() / 2] = 'y';
  ASSERT_TRUE(workspace.call("write_file", {{"path", "big.txt"}, {"content", text}}).ok());
  EXPECT_LT(journal_bytes(workspace), 4096U);
  ASSERT_TRUE(
      workspace.call("undo_write", {{"id", workspace.call("list_writes").value()[0]["id"]}}).ok());
  // Undo rebuilds the full earlier content from that small entry.
  EXPECT_EQ(file_bytes(workspace.project / "big.txt"), std::string(kWriteLimit, 'x'));
}

TEST(Journal, AnEntryCutShortByACrashIsNoChange) {
  Workspace workspace;
  put_file(workspace.project / "a.txt", "earlier");
  workspace.open();
  ASSERT_TRUE(workspace.call("write_file", {{"path", "a.txt"}, {"content", "A"}}).ok());
  const std::string id = workspace.call("list_writes").value()[0]["id"];
  for (const auto& item : fs::recursive_directory_iterator(workspace.temp.path() / "state")) {
    // Cuts the last byte off this change's entry file; the undo then treats the id as unknown and
    // leaves the file holding A.
    if (item.path().filename() == id + ".entry") fs::resize_file(item.path(), item.file_size() - 1);
  }
  EXPECT_EQ(failure_of(workspace.call("undo_write", {{"id", id}})), "no such change: " + id);
  EXPECT_EQ(file_bytes(workspace.project / "a.txt"), "A");
}

TEST(Journal, KeepsAtMost64MiBOfEarlierContent) {
  Workspace workspace;
  workspace.open();
  // Two contents in turn, so that every write changes every byte and keeps all of the earlier one.
  for (int i = 0; i < 10; ++i) {
    // Alternating x and y means every write changes every byte of the file.
    const std::string big(kWriteLimit, i % 2 == 0 ? 'x' : 'y');
    ASSERT_TRUE(workspace.call("write_file", {{"path", "big.txt"}, {"content", big}}).ok()) << i;
  }
  // The 4096 bytes over kJournalByteLimit leave room for the entries' heads.
  EXPECT_LE(journal_bytes(workspace), kJournalByteLimit + 4096);
  const auto list = workspace.call("list_writes");
  // Eight earlier contents of 8 MiB and their heads would be over the bound: seven are kept, and
  // the entry of the first write, which created the file, went first.
  EXPECT_EQ(list.value().size(), 7U);
  // Undoing the newest still gives back the whole earlier content.
  ASSERT_TRUE(workspace.call("undo_write", {{"id", list.value()[0]["id"]}}).ok());
  // The restored file has its full earlier size of kWriteLimit bytes.
  EXPECT_EQ(fs::file_size(workspace.project / "big.txt"), kWriteLimit);
}

}  // namespace
}  // namespace local_ide::testing
