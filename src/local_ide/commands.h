// The command surface of the workspace: one dispatcher for the commands that the Local Projects
// page calls through the bridge, and the harness calls from the command line.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "local_ide/file_io.h"
#include "local_ide/journal.h"
#include "local_ide/project_root.h"
#include "local_ide/result.h"
#include "local_ide/settings.h"

namespace local_ide {

using base::ArgsJson;
using base::Json;

// write_target answers where a write of a path would land, for the write's approval card.
inline constexpr std::array<std::string_view, 12> kCommandNames = {
    "pick_folder",  "list_dir",    "read_file",   "write_file",  "write_target", "run_command",
    "get_settings", "get_api_key", "set_api_key", "list_writes", "undo_write",   "search_files"};

// The longest argument text, in bytes, that a caller should accept for one command: a little
// above the largest legal call, write_file's whole content (whose bytes JSON may spell with up to
// six characters each, "\u0001") plus its path.
inline constexpr std::size_t kArgumentTextLimit = 6 * kWriteLimit + std::size_t{64} * 1024;

// What a command may take from its caller besides the page's arguments.
struct CommandContext {
  ProjectRoot& root;
  // The folder chooser's answer, read by pick_folder only: nothing when the user cancelled (or no
  // chooser was shown), otherwise the chosen item as a local path or a file:// URI.
  const std::optional<std::string>& chosen_folder;
  SettingsStore& settings;
  const ChangeJournal& journal;  // where write_file records each change, for undo_write
};

// True for the command names, matched exactly and case-sensitively.
bool is_command(std::string_view name);

// True for the commands that begin with the user choosing a folder (pick_folder): a caller with
// a window shows its chooser first and hands the answer over as chosen_folder.
bool asks_for_folder(std::string_view name);

// Runs the named command to completion with the arguments of one JSON object. Returns nothing for
// a name that is not a command, so the caller can refuse it; otherwise the command's JSON
// value or its failure message. A missing or mistyped required argument fails before the command
// runs.
std::optional<Result<Json>> dispatch(std::string_view name, const ArgsJson& args,
                                     CommandContext& ctx);

}  // namespace local_ide
