// The workspace settings: the gateway base URL in local-ide.json in the per-user configuration
// folder, the gateway key in the user's protected secret store. Nothing is cached: every call
// loads afresh.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace local_ide {

// The per-user store for the one secret this program keeps.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The stored key, or nothing when there is no entry or it cannot be read.
  virtual std::optional<std::string> lookup() = 0;
  // Replaces the entry. The failure carries the store's own error text.
  virtual base::Status store(const std::string& key) = 0;
  // Removes the entry; removing a missing entry succeeds.
  virtual base::Status clear() = 0;
};

// The Secret Service entry of this application, through libsecret. Blocking: never call it on
// the main thread.
std::unique_ptr<SecretStore> make_secret_service_store(const std::string& app_id);

// Names the per-user configuration base folder: base::user_config_base ($XDG_CONFIG_HOME or
// ~/.config), or a folder of a test's own. The failure text is what goes after "no config dir: ".
using ConfigBaseLocator = std::function<base::Result<std::filesystem::path>()>;

// The content of local-ide.json: each setting a string, or nothing (null or absent).
struct WorkspaceSettings {
  std::optional<std::string> api_key;
  std::optional<std::string> base_url;
};

// Reads the text of local-ide.json: nothing when it is not a JSON object, holds a key twice, or
// gives either setting a type other than string or null.
std::optional<WorkspaceSettings> parse_workspace_settings(std::string_view text);

// The text of local-ide.json as it is written: api_key null and the given base URL.
std::string render_workspace_settings(const std::optional<std::string>& base_url);

struct SettingsSummary {
  bool has_key = false;
  std::optional<std::string> base_url;
};

class SettingsStore {
 public:
  SettingsStore(ConfigBaseLocator locate_base, std::string app_id, SecretStore& secrets);

  SettingsSummary get_settings();
  std::optional<std::string> get_api_key();
  // base_url: nothing keeps the stored URL; white space alone clears it.
  base::Status set_api_key(const std::string& api_key, const std::optional<std::string>& base_url);

 private:
  // The path of local-ide.json, creating its folder: "no config dir: {}",
  // "cannot create config dir: {}".
  base::Result<std::filesystem::path> locate_file();
  // The stored settings; anything unreadable counts as not set.
  WorkspaceSettings load();

  ConfigBaseLocator locate_base_;
  std::string app_id_;
  SecretStore& secrets_;
};

}  // namespace local_ide
