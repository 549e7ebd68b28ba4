// The command surface of the workspace: one table of the commands that the Local Projects page
// calls through the bridge, and the harness calls from the command line.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/args.h"
#include "base/json.h"
#include "base/result.h"
#include "local_ide/file_io.h"
#include "local_ide/journal.h"
#include "local_ide/project_root.h"
#include "local_ide/settings.h"

namespace local_ide {

using base::ArgsJson;
using base::Json;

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

struct Command {
  std::string_view name;
  // The command begins with the user choosing a folder (pick_folder): a caller with a window shows
  // its chooser first and hands the answer over as chosen_folder.
  bool asks_for_folder;
  // Runs the command to completion on arguments already known to be one object (or null).
  base::Result<Json> (*run)(const base::ArgReader& args, CommandContext& ctx);
};

// Every command, each once, in the order the harness lists them.
std::span<const Command> commands();

// The command of this name, matched exactly and case-sensitively, or nothing.
const Command* find_command(std::string_view name);
bool is_command(std::string_view name);

// Runs `command` to completion with the arguments of one JSON object: the command's JSON value or
// its failure message. A missing or mistyped required argument fails before the command runs.
base::Result<Json> run(const Command& command, const ArgsJson& args, CommandContext& ctx);

// `run` for the command of this name; nothing for a name that is not a command, so the caller
// can refuse it.
std::optional<base::Result<Json>> dispatch(std::string_view name, const ArgsJson& args,
                                           CommandContext& ctx);

}  // namespace local_ide
