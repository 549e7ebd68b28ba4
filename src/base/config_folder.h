// The per-user configuration folder: $XDG_CONFIG_HOME, or .config in the home folder. Everything
// the program keeps on disk (local-ide.json, .window-state.json) goes in the application's folder
// below it, found the same way by every part of the program.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace base {

// Found afresh on every call, so that a changed environment is seen at once. A relative
// XDG_CONFIG_HOME is ignored, as the base directory rules require. Fails with "the home folder of
// the user is unknown".
Result<std::filesystem::path> user_config_base();

// The application's own folder below a base folder (the configuration or the state base): the
// folder named by the application identifier, for every part of the program alike.
std::filesystem::path app_folder(const std::filesystem::path& base, std::string_view app_id);

// app_folder() of user_config_base().
Result<std::filesystem::path> app_config_folder(std::string_view app_id);

// The per-user state folder: $XDG_STATE_HOME, or .local/state in the home folder; for what the
// program keeps between runs that is neither a setting nor a cache (the record of approved
// changes). Found like user_config_base(), with the same failure.
Result<std::filesystem::path> user_state_base();

}  // namespace base
