// The command surface of the workspace: one dispatcher for the eight commands that the Local
// Projects page calls through the bridge, and the harness calls from the command line.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "project_root.h"
#include "result.h"
#include "settings.h"

namespace local_ide {

// Keys keep the order in which they are inserted, so records serialise in their documented order.
using Json = nlohmann::ordered_json;

// What the folder chooser gave back: nothing when the user cancelled, otherwise the chosen item as
// a local path or a file:// URI.
using FolderPicker = std::function<std::optional<std::string>()>;

// What a command may take from its caller besides the page's arguments.
struct CommandContext {
  ProjectRoot& root;
  FolderPicker pick_folder_dialog;  // blocks until the chooser closes
  SettingsStore& settings;
};

// True for the eight command names, matched exactly and case-sensitively.
bool is_command(std::string_view name);

// Runs the named command to completion with the arguments of one JSON object. Returns nothing for
// a name that is not one of the eight, so the caller can refuse it; otherwise the command's JSON
// value or its failure message. A missing or mistyped required argument fails before the command
// runs.
std::optional<Result<Json>> dispatch(std::string_view name, const Json& args, CommandContext& ctx);

}  // namespace local_ide
