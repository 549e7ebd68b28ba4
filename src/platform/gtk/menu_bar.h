// The menu model drawn as a GtkMenuBar, its accelerators in the window's accelerator group so
// that they win over the web view's own key handling.
#pragma once

#include <functional>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/menu.h"

namespace platform::gtk {

struct MenuBarActions {
  std::function<void(std::string_view id)> on_custom;  // a custom item or its accelerator
  WebKitWebView* web_view = nullptr;                   // where Cut, Copy, Paste and Select All act
  GtkWindow* window = nullptr;                         // the About box's parent
};

// Builds the widget (floating) and adds the accelerators to `accelerators`.
GtkWidget* build_menu_bar(const MenuBar& model, GtkAccelGroup* accelerators,
                          MenuBarActions actions);

}  // namespace platform::gtk
