/*
 * Publishes a tray icon over D-Bus as a StatusNotifierItem, with a flat dbusmenu holding the
 * entries of a TrayDefinition. create exports both objects on the session connection and then owns
 * a per-process bus name. Once the name is owned, the item watches for the watcher service and
 * registers with it each time it appears. Property getters build their answers from the definition
 * on each call. Menu clicks are collected and answered before the definition's on_select callback
 * runs, and a left click on the icon calls on_activate. The destructor tears this down in reverse
 * and cancels any pending registration call.
 */
#include "platform/gtk/tray/status_notifier_item.h"

#include <unistd.h>

namespace platform::gtk {
namespace {

// Object paths for the item and its menu; the item's Menu property points at kMenuPath.
constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
// The layout never changes, so it has one revision for the life of the item.
constexpr guint32 kLayoutRevision = 1;

// Introspection data for the item interface; export_objects takes its first (and only) interface.
constexpr char kItemXml[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Introspection data for the menu interface; GetLayout's answer must match the (ia{sv}av) shape
// built by menu_layout.
constexpr char kMenuXml[] = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  </interface>
</node>)xml";

// Returns a new floating empty array, for pixmap properties that have no image.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

// The bus name embeds the process id, so a process with pid 4242 gets
// "org.kde.StatusNotifierItem-4242-1".
StatusNotifierItem::StatusNotifierItem(GDBusConnection* connection, TrayDefinition definition)
    : connection_(glib::ref_object(connection)),
      definition_(std::move(definition)),
      bus_name_("org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1"),
      cancellable_(g_cancellable_new()) {}

// Cancelling first stops a RegisterStatusNotifierItem call still in flight; the name watch and
// ownership then go before the objects are unregistered.
StatusNotifierItem::~StatusNotifierItem() {
  g_cancellable_cancel(cancellable_.get());
  if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
  if (owner_id_ != 0) g_bus_unown_name(owner_id_);
  if (menu_registration_ != 0) {
    g_dbus_connection_unregister_object(connection_.get(), menu_registration_);
  }
  if (item_registration_ != 0) {
    g_dbus_connection_unregister_object(connection_.get(), item_registration_);
  }
}

// A null connection fails before anything is built.
base::Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::create(
    GDBusConnection* connection, TrayDefinition definition) {
  if (connection == nullptr) return base::fail("no session bus");
  std::unique_ptr<StatusNotifierItem> item(
      new StatusNotifierItem(connection, std::move(definition)));
  // On failure the item is destroyed here, and its destructor unregisters whatever was already
  // exported.
  if (auto exported = item->export_objects(); !exported) return exported.failure();
  return item;
}

base::Status StatusNotifierItem::export_objects() {
  // Parsed once and kept for the life of the process, as GDBus expects.
  static GDBusNodeInfo* const item_node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  static GDBusNodeInfo* const menu_node = g_dbus_node_info_new_for_xml(kMenuXml, nullptr);
  GDBusInterfaceInfo* const item_info = item_node->interfaces[0];
  GDBusInterfaceInfo* const menu_info = menu_node->interfaces[0];
  // The vtables are static because GDBus keeps pointers to them for as long as the objects stay
  // registered.
  static const GDBusInterfaceVTable item_vtable = {item_method_cb, item_property_cb, nullptr, {}};
  static const GDBusInterfaceVTable menu_vtable = {menu_method_cb, menu_property_cb, nullptr, {}};

  glib::Owned<GError> failure;
  item_registration_ = g_dbus_connection_register_object(
      connection_.get(), kItemPath, item_info, &item_vtable, this, nullptr, failure.out());
  // The menu is registered only if the item succeeded, so a single check of `failure` covers both
  // calls.
  if (item_registration_ != 0) {
    menu_registration_ = g_dbus_connection_register_object(
        connection_.get(), kMenuPath, menu_info, &menu_vtable, this, nullptr, failure.out());
  }
  if (failure) return base::fail(failure->message);
  // The host is told about the item only once its name is owned, and again whenever a host
  // appears: a tray that starts after the program still gets the icon.
  owner_id_ = g_bus_own_name_on_connection(
      connection_.get(), bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection*, const char*, gpointer self) {
        auto* item = static_cast<StatusNotifierItem*>(self);
        // The name-acquired callback can run more than once; the guard keeps a single watch.
        if (item->watch_id_ == 0) {
          item->watch_id_ = g_bus_watch_name_on_connection(
              item->connection_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
              watcher_appeared_cb, nullptr, item, nullptr);
        }
      },
      nullptr, this, nullptr);
  return base::ok();
}

// Runs whenever the watcher appears, including right away if it is already on the bus, so every
// new watcher gets a registration.
void StatusNotifierItem::watcher_appeared_cb(GDBusConnection*, const char*, const char*,
                                             gpointer self) {
  static_cast<StatusNotifierItem*>(self)->register_with_watcher();
}

void StatusNotifierItem::register_with_watcher() {
  // No reply handler is given, so failure is not reported; the call is tied to cancellable_.
  g_dbus_connection_call(connection_.get(), kWatcherName, kWatcherPath, kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(), nullptr, nullptr);
}

// Returns a new floating value for each known property, built from the definition; any other name
// gets nullptr.
GVariant* StatusNotifierItem::item_property(std::string_view name) const {
  const TrayDefinition& d = definition_;
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(d.id.c_str());
  if (name == "Title") return g_variant_new_string(d.tooltip.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconName") return g_variant_new_string(d.icon_name.c_str());
  if (name == "IconPixmap") {
    if (d.icon_size <= 0) return empty_pixmaps();
    // ARGB32 in network byte order, as the protocol has it.
    const std::size_t pixels = static_cast<std::size_t>(d.icon_size) * d.icon_size;
    // The output is value-initialized, so pixels beyond the end of a short icon_rgba stay zero.
    std::vector<std::uint8_t> argb(pixels * 4);
    // Each RGBA pixel is rotated to ARGB: alpha moves to the first byte, then red, green and blue.
    // A 2×2 icon has 4 pixels and 16 bytes.
    for (std::size_t i = 0; i < pixels && i * 4 + 3 < d.icon_rgba.size(); ++i) {
      argb[i * 4] = d.icon_rgba[i * 4 + 3];
      argb[i * 4 + 1] = d.icon_rgba[i * 4];
      argb[i * 4 + 2] = d.icon_rgba[i * 4 + 1];
      argb[i * 4 + 3] = d.icon_rgba[i * 4 + 2];
    }
    // The bytes are copied into the variant here, so the local vector can go when the function
    // returns.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    GVariant* pixmap = g_variant_new("(ii@ay)", d.icon_size, d.icon_size, bytes);
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &pixmap, 1);
  }
  if (name == "OverlayIconName" || name == "AttentionIconName" || name == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return empty_pixmaps();
  if (name == "ToolTip") {
    // The tooltip is an icon name, an empty pixmap list, a title taken from the definition's
    // tooltip, and an empty description.
    return g_variant_new("(s@a(iiay)ss)", d.icon_name.c_str(), empty_pixmaps(), d.tooltip.c_str(),
                         "");
  }
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "Menu") return g_variant_new_object_path(kMenuPath);
  return nullptr;
}

void StatusNotifierItem::item_method_cb(GDBusConnection*, const char*, const char*, const char*,
                                        const char* method, GVariant*,
                                        GDBusMethodInvocation* invocation, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  // Every item method gets an empty reply at once, so ContextMenu, SecondaryActivate and Scroll
  // are accepted and do nothing.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // Only a left click acts; the host opens the menu itself on a right click.
  if (g_strcmp0(method, "Activate") == 0 && item->definition_.on_activate) {
    item->definition_.on_activate();
  }
}

GVariant* StatusNotifierItem::item_property_cb(GDBusConnection*, const char*, const char*,
                                               const char*, const char* property, GError**,
                                               gpointer self) {
  return static_cast<StatusNotifierItem*>(self)->item_property(property);
}

// Entry i of the menu has the dbusmenu id i + 1; 0 is the root.
GVariant* StatusNotifierItem::menu_entry_properties(int index) const {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  if (index < 0) {
    g_variant_builder_add(&properties, "{sv}", "children-display", g_variant_new_string("submenu"));
  } else {
    const auto& entry = definition_.menu[static_cast<std::size_t>(index)];
    g_variant_builder_add(&properties, "{sv}", "type", g_variant_new_string("standard"));
    g_variant_builder_add(&properties, "{sv}", "label", g_variant_new_string(entry.label.c_str()));
    g_variant_builder_add(&properties, "{sv}", "enabled", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&properties, "{sv}", "visible", g_variant_new_boolean(TRUE));
  }
  return g_variant_builder_end(&properties);
}

// The whole flat tree is returned whatever parentId, depth or property names the host asks for: a
// root with id 0 and one childless entry per definition item.
GVariant* StatusNotifierItem::menu_layout() const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  for (std::size_t i = 0; i < definition_.menu.size(); ++i) {
    GVariant* child = g_variant_new("(i@a{sv}@av)", static_cast<gint32>(i + 1),
                                    menu_entry_properties(static_cast<int>(i)),
                                    g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0));
    g_variant_builder_add(&children, "v", child);
  }
  return g_variant_new("(u(i@a{sv}@av))", kLayoutRevision, 0, menu_entry_properties(-1),
                       g_variant_builder_end(&children));
}

void StatusNotifierItem::menu_method_cb(GDBusConnection* connection, const char*, const char*,
                                        const char*, const char* method, GVariant* parameters,
                                        GDBusMethodInvocation* invocation, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  // Valid ids run from 0 (the root) to the number of entries, so with 3 entries the ids 0–3 are
  // known and 4 is not.
  const auto known = [&](gint32 id) {
    return id >= 0 && static_cast<std::size_t>(id) <= item->definition_.menu.size();
  };
  const std::string_view name(method);
  if (name == "GetLayout") {
    g_dbus_method_invocation_return_value(invocation, item->menu_layout());
  } else if (name == "GetGroupProperties") {
    glib::Owned<GVariantIter> ids;
    // The property-name list is skipped, so every entry comes back with all its properties.
    g_variant_get(parameters, "(ai@as)", ids.out(), nullptr);
    GVariantBuilder result;
    g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
    gint32 id = 0;
    while (g_variant_iter_next(ids.get(), "i", &id)) {
      if (known(id)) {
        // An id of 0 maps to index -1, so the root's properties come back for it. Unknown ids are
        // left out of the result.
        g_variant_builder_add(&result, "(i@a{sv})", id, item->menu_entry_properties(id - 1));
      }
    }
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&result)));
  } else if (name == "GetProperty") {
    gint32 id = 0;
    const char* property = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &property);
    glib::Owned<GVariant> value;
    if (known(id)) {
      // The properties are built floating; sinking them lets Owned release them after the lookup.
      const glib::Owned<GVariant> all(g_variant_ref_sink(item->menu_entry_properties(id - 1)));
      // The lookup returns a new reference, or null when the entry has no such property.
      value.reset(g_variant_lookup_value(all.get(), property, nullptr));
    }
    if (!value) {
      g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error",
                                                 "no such menu entry or property");
    } else {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value.get()));
    }
  } else if (name == "Event" || name == "EventGroup") {
    // Real hosts send clicks as EventGroup; both are taken alike.
    std::vector<gint32> clicked;
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    const auto take = [&](gint32 id, const char* event) {
      // The root (id 0) cannot be clicked, so it is reported as an error along with unknown ids.
      // Other events on valid ids are accepted and ignored.
      if (!known(id) || id == 0) {
        g_variant_builder_add(&errors, "i", id);
      } else if (g_strcmp0(event, "clicked") == 0) {
        clicked.push_back(id);
      }
    };
    if (name == "Event") {
      gint32 id = 0;
      const char* event = nullptr;
      // The data and timestamp are skipped; only the id and the event name are used.
      g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
      take(id, event);
      // Event's reply has no error list, so the errors collected are discarded.
      g_variant_builder_clear(&errors);
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      glib::Owned<GVariantIter> events;
      g_variant_get(parameters, "(a(isvu))", events.out());
      gint32 id = 0;
      const char* event = nullptr;
      glib::Owned<GVariant> data;
      guint32 timestamp = 0;
      while (g_variant_iter_next(events.get(), "(i&svu)", &id, &event, data.out(), &timestamp)) {
        take(id, event);
      }
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(@ai)", g_variant_builder_end(&errors)));
    }
    // The host gets its answer before the action runs: "Quit" ends the program.
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    // Clicks are only collected during parsing, so every reply is complete before any on_select
    // runs. Id n maps to entry n − 1.
    for (const gint32 id : clicked) {
      if (item->definition_.on_select) {
        item->definition_.on_select(item->definition_.menu[static_cast<std::size_t>(id - 1)].id);
      }
    }
  } else if (name == "AboutToShow") {
    // False tells the host the menu needs no refresh, since the layout revision never changes.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (name == "AboutToShowGroup") {
    // No entries need an update and none are reported as errors.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                  g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
  } else {
    // A method the interface does not declare gets the standard unknown-method error, with its
    // name as the message.
    g_dbus_method_invocation_return_dbus_error(invocation,
                                               "org.freedesktop.DBus.Error.UnknownMethod", method);
  }
}

GVariant* StatusNotifierItem::menu_property_cb(GDBusConnection*, const char*, const char*,
                                               const char*, const char* property, GError**,
                                               gpointer) {
  const std::string_view name(property);
  // Fixed menu-wide properties: protocol version 3, left-to-right text, normal status and no extra
  // icon theme paths. Any other name gets nullptr.
  if (name == "Version") return g_variant_new_uint32(3);
  if (name == "TextDirection") return g_variant_new_string("ltr");
  if (name == "Status") return g_variant_new_string("normal");
  if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  return nullptr;
}

}  // namespace platform::gtk
