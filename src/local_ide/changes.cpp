/*
 * Serves the page's change list and undo from the journal opened for the project folder. Each
 * journal entry is compared with what its file holds now to decide whether it can still be undone:
 * by hash for a write, or by absence for a removal. undo_write repeats that check for one entry.
 * It then records the undo in the journal before touching the file, and only then restores the
 * earlier content or removes a file the change created. If the restore fails, it drops that record
 * again.
 */
#include "local_ide/changes.h"

#include <map>
#include <optional>
#include <utility>

#include "local_ide/file_io.h"
#include "local_ide/resolve.h"

namespace local_ide {
namespace {

base::Failure journal_unavailable(const std::string& reason) {
  return base::fail("cannot open the change journal: " + reason);
}

// Whether the file holds exactly what the change left: the same content, or no file when the
// change removed it.
bool still_applied(const JournalEntry& entry, const FileNow& now) {
  if (entry.removes) return now.kind == FileNow::Kind::kMissing;
  return now.kind == FileNow::Kind::kFile && content_hash(now.bytes) == entry.new_hash;
}

ChangeRecord record_of(const JournalEntry& entry, bool undoable) {
  return {entry.id, entry.path, entry.time, entry.created, undoable};
}

}  // namespace

base::Result<std::vector<ChangeRecord>> list_writes(const ProjectRoot& root,
                                                    const ChangeJournal& journal) {
  const auto opened = available_root(root);
  if (!opened) return opened.failure();
  const auto folder = journal.open((*opened)->path());
  if (!folder) return journal_unavailable(folder.error());

  // Each file is looked at once, however many entries name it.
  std::map<std::string, std::optional<FileNow>> files;
  std::vector<ChangeRecord> records;
  for (const JournalEntry& entry : folder->entries()) {
    // The first entry for a path inserts an empty slot and reads the file. Later entries for the
    // same path reuse the slot. A file that cannot be read, leads out of the project or is too
    // large leaves the slot empty, so its entries count as not undoable instead of failing the
    // whole list.
    auto [at, fresh] = files.try_emplace(entry.path);
    if (fresh) {
      const auto components = page_path_components(entry.path);
      if (components) {
        auto now = file_now(**opened, *components, entry.path, kJournalByteLimit);
        if (now) at->second = std::move(*now);
      }
    }
    records.push_back(record_of(entry, at->second && still_applied(entry, *at->second)));
  }
  return records;
}

base::Result<ChangeRecord> undo_write(const ProjectRoot& root, const ChangeJournal& journal,
                                      std::string_view id) {
  const auto opened = available_root(root);
  if (!opened) return opened.failure();
  auto folder = journal.open((*opened)->path());
  if (!folder) return journal_unavailable(folder.error());
  const auto change = folder->read(id);
  if (!change) return change.failure();
  const JournalEntry& entry = change->entry;
  const auto components = page_path_components(entry.path);
  if (!components) return components.failure();

  const auto now = file_now(**opened, *components, entry.path, kJournalByteLimit);
  // A failed look at the file, such as one too large to keep, is reported as a changed file too.
  if (!now || !still_applied(entry, *now)) {
    return base::fail("file changed since the change was applied: " + entry.path);
  }

  // The undo is a change of its own: recorded first, like a write.
  const std::optional<std::string_view> current = now->kind == FileNow::Kind::kFile
                                                      ? std::optional<std::string_view>(now->bytes)
                                                      : std::nullopt;
  // What the file held is rebuilt from what it holds now, which is exactly what the change wrote.
  std::optional<std::string> before;
  if (!entry.created) {
    // A created file has nothing to rebuild, since undoing it removes the file. Any other change
    // rebuilds its earlier content from the current content, and a failure there is reported as an
    // unknown change.
    before = change->before(current.value_or(std::string_view()));
    if (!before) return base::fail("no such change: " + entry.id);
  }
  const std::optional<std::string_view> earlier =
      before ? std::optional<std::string_view>(*before) : std::nullopt;
  // Follows write_file's order of record(path, time, before, after). Here what the file holds now
  // is the before, and the content being restored is the after. The after is nothing when the file
  // will be removed.
  const auto undo = folder->record(entry.path, unix_time_now(), current, earlier);
  if (!undo) return undo.failure();

  const base::Status restored = entry.created
                                    ? remove_beneath(**opened, *components, entry.path)
                                    : write_beneath(**opened, *components, entry.path, *before);
  if (!restored) {
    // Without this drop the journal would keep an undo that never reached the file.
    folder->drop(undo->id);
    return restored.failure();
  }
  // The file now holds exactly what the undo left, so the new record is undoable.
  return record_of(*undo, true);
}

}  // namespace local_ide
