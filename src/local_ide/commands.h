// The command surface of the workspace: one dispatcher for the commands that the Local Projects
// page calls through the bridge, and the harness calls from the command line.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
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

// What the folder chooser gave: nothing when the user cancelled, otherwise the chosen item as a
// local path or a file:// URI.
using FolderPicker = std::function<std::optional<std::string>()>;

// What a command may take from its caller besides the page's arguments.
struct CommandContext {
  ProjectRoot& root;
  FolderPicker pick_folder_dialog;  // the chooser's answer, asked for by pick_folder only
  SettingsStore& settings;
  const ChangeJournal& journal;  // where write_file records each change, for undo_write
};

// True for the command names, matched exactly and case-sensitively.
bool is_command(std::string_view name);

// True for the commands that begin with the user choosing a folder (pick_folder): a caller with
// a window shows its chooser first and hands the answer over through pick_folder_dialog.
bool asks_for_folder(std::string_view name);

// Runs the named command to completion with the arguments of one JSON object. Returns nothing for
// a name that is not a command, so the caller can refuse it; otherwise the command's JSON
// value or its failure message. A missing or mistyped required argument fails before the command
// runs.
std::optional<Result<Json>> dispatch(std::string_view name, const ArgsJson& args,
                                     CommandContext& ctx);

}  // namespace local_ide
