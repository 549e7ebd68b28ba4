#include "shell/app_context.h"

#include "app_config.h"
#include "capability.h"
#include "icons/default_icon.h"

namespace shell {

std::optional<platform::Context> build_app_context(std::string* error) {
  platform::Context context;
  context.config = &config::app_config();

  const auto capability =
      platform::Json::parse(config::kCapabilityJson, nullptr, /*allow_exceptions=*/false);
  auto grants = platform::GrantTable::from_capability(capability, error);
  if (!grants) {
    *error = "the capability is invalid: " + *error;
    return std::nullopt;
  }
  context.grants = std::move(*grants);

  context.pages = platform::PageTable(platform::built_in_pages());
  if (context.pages.lookup("") == nullptr) {
    *error = "the built-in pages are missing";
    return std::nullopt;
  }
  context.default_icon = platform::Icon{icons::kDefaultIconSize, icons::default_window_icon_rgba()};
  return context;
}

}  // namespace shell
