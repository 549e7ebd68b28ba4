// The approved changes of the opened project as the page sees them: the list of recent writes, and
// undoing one of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "local_ide/journal.h"
#include "local_ide/project_root.h"

namespace local_ide {

struct ChangeRecord {
  std::string id;
  std::string path;
  std::int64_t time = 0;  // seconds since the epoch
  bool created = false;   // the file did not exist before the change
  bool undoable = false;  // the file holds exactly what the change left
};

// The project's recorded changes, newest first. A change counts as undoable only while the file
// holds exactly what it wrote (compared by hash), so an entry whose write never landed (a crash
// between the record and the write) or was overtaken later never claims it.
base::Result<std::vector<ChangeRecord>> list_writes(const ProjectRoot& root,
                                                    const ChangeJournal& journal);

// Puts back what the file held before change `id`, only while the file still holds exactly what
// the change wrote; otherwise "file changed since the change was applied: {}" and nothing is
// touched. A file the change created is removed; folders made for it stay. The undo is recorded
// like a write, so it can be undone in turn; its record is returned.
base::Result<ChangeRecord> undo_write(const ProjectRoot& root, const ChangeJournal& journal,
                                      std::string_view id);

}  // namespace local_ide
