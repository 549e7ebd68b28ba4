// The tray icon of the menu model, shown as a StatusNotifierItem on the session bus.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "platform/app.h"
#include "platform/gtk/tray/status_notifier_item.h"
#include "platform/menu.h"

namespace platform::gtk {

// Exports the icon and its menu; the handlers get `app`. The failure says what could not be
// made. A left click is reported as the left button's release; the host opens the menu itself.
base::Result<std::unique_ptr<StatusNotifierItem>> build_tray_icon(App& app,
                                                                  TrayIconDefinition definition,
                                                                  const std::string& icon_name);

}  // namespace platform::gtk
