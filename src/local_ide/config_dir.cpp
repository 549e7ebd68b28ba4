/*
 * Supplies the settings store's config base as base::user_config_base.
 */
#include "base/config_folder.h"
#include "local_ide/settings.h"

namespace local_ide {

ConfigBaseLocator xdg_config_base() { return base::user_config_base; }

}  // namespace local_ide
