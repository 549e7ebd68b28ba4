// The record of approved changes that makes each one undoable: for every write, what the file held
// before (its bytes, or that it did not exist) and a hash of what the write put there. One folder
// of entries per project, under the user's state folder, keyed by the project's canonical path.
// The earlier bytes are kept as their difference from what the change wrote: the run between the
// head and the tail both contents share. An edit of a few lines in a large file keeps (and syncs)
// a few lines, and undo rebuilds the rest from the file, which it only touches while the file
// still holds exactly what the change wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"

namespace local_ide {

// A project's journal keeps at most this many entries and this many bytes; the oldest go first.
inline constexpr std::size_t kJournalEntryLimit = 200;
inline constexpr std::uint64_t kJournalByteLimit = 64ULL * 1024 * 1024;

// Names the per-user state base folder: base::user_state_base ($XDG_STATE_HOME or
// ~/.local/state), or a folder of a test's own.
using StateBaseLocator = std::function<base::Result<std::filesystem::path>()>;

// A file's path in the project as the journal names it: its plain names joined with "/".
std::string journal_path(const std::vector<std::string>& components);

// Seconds since the epoch, the time an entry carries.
std::int64_t unix_time_now();

// The hash of a file's content as the journal keeps it (XXH3-128, in hex). It tells whether a file
// still holds what a change wrote; nothing here needs it to withstand a forger, and the write path
// hashes every byte it writes, so it is the fast kind.
std::string content_hash(std::string_view bytes);

// One recorded change, as its entry's head says.
struct JournalEntry {
  std::string id;         // decimal, larger for later changes
  std::string path;       // the file's path in the project, its names joined with "/"
  std::int64_t time = 0;  // seconds since the epoch
  bool created = false;   // the file did not exist before the change
  bool removes = false;   // the change removed the file (an undone creation)
  std::string new_hash;   // content_hash of what the change wrote; empty when it removes
};

// An entry with what it kept of the file's earlier content: the bytes between the `head` and the
// `tail` that the earlier content shares with what the change wrote (all of it when the change
// removed the file; nothing when it created the file).
struct JournalRecord {
  JournalEntry entry;
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  std::string middle;

  // The earlier content, given what the change wrote; nothing when `after` is not what it wrote
  // (too short for the shared head and tail).
  std::optional<std::string> before(std::string_view after) const;
};

// The journal of one project, locked for as long as this object lives, so that recording a change
// and the write it records, or an undo, never interleave with another.
class JournalFolder {
 public:
  JournalFolder(std::filesystem::path folder, std::string root, base::UniqueFd lock);

  // Records a change of `path` before it is made: `before` is what the file holds (nothing when it
  // does not exist), `after` what the change will leave (nothing when it removes the file). The
  // entry is on disk, synced, when this returns; the oldest entries make room for it. Fails with
  // "cannot record the change for undo: {}".
  base::Result<JournalEntry> record(const std::string& path, std::int64_t time,
                                    const std::optional<std::string_view>& before,
                                    const std::optional<std::string_view>& after);

  // The project's entries, newest first. Entries that cannot be read, or that belong to another
  // folder, are passed over.
  std::vector<JournalEntry> entries() const;

  // The entry `id` with the content it kept: "no such change: {}" when there is none.
  base::Result<JournalRecord> read(std::string_view id) const;

  // Removes the entry `id`, for a change that failed after it was recorded.
  void drop(std::string_view id) const;

 private:
  struct Stored {
    std::uint64_t number;
    std::uint64_t bytes;
  };
  std::vector<Stored> stored() const;
  std::filesystem::path entry_path(std::string_view id) const;

  std::filesystem::path folder_;
  std::string root_;
  base::UniqueFd lock_;
};

class ChangeJournal {
 public:
  ChangeJournal(StateBaseLocator locate_base, std::string app_id);

  // The journal of the project whose canonical path is `root`, created when missing and locked.
  // The failure is the bare reason (a system error), for the caller's own sentence.
  base::Result<JournalFolder> open(const std::string& root) const;

 private:
  StateBaseLocator locate_base_;
  std::string app_id_;
};

}  // namespace local_ide
