// Placeholder until the settings store lands: reads nothing, saves nothing.
#include "settings.h"

namespace local_ide {

SettingsStore::SettingsStore(ConfigBaseLocator locate_base, std::string app_id,
                             SecretStore& secrets)
    : locate_base_(std::move(locate_base)), app_id_(std::move(app_id)), secrets_(secrets) {}

SettingsSummary SettingsStore::get_settings() { return {}; }
std::optional<std::string> SettingsStore::get_api_key() { return std::nullopt; }
Status SettingsStore::set_api_key(const std::string&, const std::optional<std::string>&) {
  return fail("cannot save settings: not available");
}

ConfigBaseLocator xdg_config_base() {
  return []() -> Result<std::filesystem::path> { return fail("not available"); };
}

std::unique_ptr<SecretStore> make_secret_service_store(const std::string&) { return nullptr; }

}  // namespace local_ide
