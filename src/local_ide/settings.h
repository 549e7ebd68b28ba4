// The workspace settings: the gateway base URL in local-ide.json in the per-user configuration
// folder, the gateway key in the user's protected secret store. Nothing is cached: every call
// loads afresh.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "result.h"

namespace local_ide {

// The per-user store for the one secret this program keeps.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The stored key, or nothing when there is no entry or it cannot be read.
  virtual std::optional<std::string> lookup() = 0;
  // Replaces the entry. The failure carries the store's own error text.
  virtual Status store(const std::string& key) = 0;
  // Removes the entry; removing a missing entry succeeds.
  virtual Status clear() = 0;
};

// The Secret Service entry of this application, through libsecret. Blocking: never call it on
// the main thread.
std::unique_ptr<SecretStore> make_secret_service_store(const std::string& app_id);

// Names the per-user configuration base folder ($XDG_CONFIG_HOME or ~/.config); the failure text
// is what goes after "no config dir: ".
using ConfigBaseLocator = std::function<Result<std::filesystem::path>()>;
ConfigBaseLocator xdg_config_base();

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
  Status set_api_key(const std::string& api_key, const std::optional<std::string>& base_url);

 private:
  ConfigBaseLocator locate_base_;
  std::string app_id_;
  SecretStore& secrets_;
};

}  // namespace local_ide
