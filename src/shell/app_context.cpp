/*
 * Builds the per-process application context in one pass: it points at the static configuration,
 * turns the compiled-in capability JSON into a grant table, loads the built-in page table and
 * attaches the default window icon. Any failing step returns a described failure, never a partial
 * context.
 */
#include "shell/app_context.h"

#include <memory>

#include "config/app_config.h"
#include "config/capability.h"
#include "icons/default_icon.h"
#include "platform/core/gate.h"
#include "platform/core/page_table.h"

namespace shell {

base::Result<platform::Context> build_app_context() {
  platform::Context context;
  context.config = &config::app_config();

  const auto capability =
      base::Json::parse(config::kCapabilityJson, nullptr, /*allow_exceptions=*/false);
  auto grants = platform::GrantTable::from_capability(capability);
  if (!grants) return base::fail("the capability is invalid: " + grants.error());
  context.grants = std::make_shared<const platform::GrantTable>(std::move(*grants));

  context.pages = std::make_shared<const platform::PageTable>(platform::built_in_pages());
  // The page under the empty path must exist, so an empty or broken built-in table stops the
  // start.
  if (context.pages->lookup("") == nullptr) return base::fail("the built-in pages are missing");
  context.default_icon = platform::Icon{icons::kDefaultIconSize, icons::default_window_icon_rgba()};
  return context;
}

}  // namespace shell
