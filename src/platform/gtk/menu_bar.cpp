/*
 * Draws a MenuBar model as GTK menus. Each top-level submenu becomes a menu item with its own
 * drop-down, and every item's accelerator goes into the given group. All items of one bar share a
 * single MenuBarActions through a shared_ptr held in each item's handler data. That data lives
 * until the handler is freed with its widget. Activation either calls the custom callback, shows
 * an About dialog, or runs a WebKit editing command on the configured view.
 */
#include "platform/gtk/menu_bar.h"

#include <memory>
#include <string>
#include <utility>

namespace platform::gtk {
namespace {

// Shared by every item of one menu bar; freed with the menu bar widget.
struct Shared {
  MenuBarActions actions;
};

// Per-item handler data; the item is copied so the widget does not depend on the model's lifetime.
struct ItemData {
  std::shared_ptr<Shared> shared;
  MenuItem item;
};

void free_item_data_cb(gpointer data, GClosure*) { delete static_cast<ItemData*>(data); }

// A single character is lowercased and mapped through Unicode, so "X" gives the keyval for 'x'.
// Longer keys are looked up by GDK key name, as with "F5".
guint key_value(const std::string& key) {
  if (key.size() == 1) return gdk_unicode_to_keyval(static_cast<guint32>(g_ascii_tolower(key[0])));
  return gdk_keyval_from_name(key.c_str());
}

void show_about(const AboutMetadata& about, GtkWindow* parent) {
  GtkWidget* dialog = gtk_about_dialog_new();
  auto* box = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(box, about.name.c_str());
  gtk_about_dialog_set_version(box, about.version.c_str());
  gtk_about_dialog_set_copyright(box, about.copyright.c_str());
  gtk_about_dialog_set_website(box, about.website.c_str());
  gtk_about_dialog_set_website_label(box, about.website_label.c_str());
  // A null logo icon name keeps the dialog from showing a themed logo.
  gtk_about_dialog_set_logo_icon_name(box, nullptr);
  if (parent != nullptr) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // Any response, including closing the dialog, destroys it.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

void item_activated_cb(GtkMenuItem*, gpointer data) {
  const auto* d = static_cast<ItemData*>(data);
  const MenuBarActions& actions = d->shared->actions;
  const char* command = nullptr;
  // Custom and About items return early; the four edit kinds fall through to run their editing
  // command on the view, if one is set.
  switch (d->item.kind) {
    case MenuItem::Kind::kCustom:
      if (actions.on_custom) actions.on_custom(d->item.id);
      return;
    case MenuItem::Kind::kAbout:
      // An About item without metadata does nothing.
      if (d->item.about) show_about(*d->item.about, actions.window);
      return;
    case MenuItem::Kind::kCut:
      command = WEBKIT_EDITING_COMMAND_CUT;
      break;
    case MenuItem::Kind::kCopy:
      command = WEBKIT_EDITING_COMMAND_COPY;
      break;
    case MenuItem::Kind::kPaste:
      command = WEBKIT_EDITING_COMMAND_PASTE;
      break;
    case MenuItem::Kind::kSelectAll:
      command = WEBKIT_EDITING_COMMAND_SELECT_ALL;
      break;
    case MenuItem::Kind::kSeparator:
      return;
  }
  if (actions.web_view != nullptr)
    webkit_web_view_execute_editing_command(actions.web_view, command);
}

// The standard shortcuts of the edit items, as every program on this system has them.
std::optional<Accelerator> standard_accelerator(MenuItem::Kind kind) {
  // "true" is the primary modifier, which build_item maps to Control, so Cut becomes Control+X.
  switch (kind) {
    case MenuItem::Kind::kCut:
      return Accelerator{true, false, false, "X"};
    case MenuItem::Kind::kCopy:
      return Accelerator{true, false, false, "C"};
    case MenuItem::Kind::kPaste:
      return Accelerator{true, false, false, "V"};
    case MenuItem::Kind::kSelectAll:
      return Accelerator{true, false, false, "A"};
    default:
      return std::nullopt;
  }
}

GtkWidget* build_item(const std::shared_ptr<Shared>& shared, const MenuItem& item,
                      GtkAccelGroup* accelerators) {
  // Separators get no handler or accelerator.
  if (item.kind == MenuItem::Kind::kSeparator) return gtk_separator_menu_item_new();
  GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
  g_signal_connect_data(widget, "activate", G_CALLBACK(item_activated_cb),
                        new ItemData{shared, item}, free_item_data_cb, GConnectFlags(0));
  const std::optional<Accelerator> accelerator =
      item.accelerator ? item.accelerator : standard_accelerator(item.kind);
  if (accelerator) {
    guint mods = 0;
    if (accelerator->primary) mods |= GDK_CONTROL_MASK;
    if (accelerator->shift) mods |= GDK_SHIFT_MASK;
    if (accelerator->alt) mods |= GDK_MOD1_MASK;
    gtk_widget_add_accelerator(widget, "activate", accelerators, key_value(accelerator->key),
                               GdkModifierType(mods), GTK_ACCEL_VISIBLE);
  }
  return widget;
}

}  // namespace

GtkWidget* build_menu_bar(const MenuBar& model, GtkAccelGroup* accelerators,
                          MenuBarActions actions) {
  // One Shared for the whole bar; it is freed when the last item's handler data goes.
  auto shared = std::make_shared<Shared>(Shared{std::move(actions)});
  GtkWidget* bar = gtk_menu_bar_new();
  for (const Submenu& submenu : model.submenus) {
    GtkWidget* top = gtk_menu_item_new_with_label(submenu.label.c_str());
    GtkWidget* menu = gtk_menu_new();
    // Each drop-down uses the same accelerator group, so its items show their shortcuts and the
    // window handles them.
    gtk_menu_set_accel_group(GTK_MENU(menu), accelerators);
    for (const MenuItem& item : submenu.items) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_item(shared, item, accelerators));
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  // Shows every menu and item at once so the caller only has to pack the bar.
  gtk_widget_show_all(bar);
  return bar;
}

}  // namespace platform::gtk
