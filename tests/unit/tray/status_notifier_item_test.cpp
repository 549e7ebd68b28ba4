// The tray item on a private session bus, with the test playing the tray host: registration (and
// again when the host restarts), a left click, the menu's layout and its clicks.
#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gtk/tray/status_notifier_item.h"

namespace platform::gtk {
namespace {

constexpr char kWatcherXml[] = R"(<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
</interface></node>)";

bool spin_until(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    if (!g_main_context_iteration(nullptr, FALSE))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

GDBusConnection* connect(GTestDBus* bus) {
  return g_dbus_connection_new_for_address_sync(
      g_test_dbus_get_bus_address(bus),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// The tray host's side: owns the watcher name and records every registration.
class Host {
 public:
  explicit Host(GDBusConnection* connection) : connection_(connection) {
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        +[](GDBusConnection*, const char*, const char*, const char*, const char*,
            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
          const char* service = nullptr;
          g_variant_get(parameters, "(&s)", &service);
          static_cast<Host*>(self)->registered.emplace_back(service);
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    registration_ =
        g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher",
                                          node->interfaces[0], &vtable, this, nullptr, nullptr);
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  ~Host() {
    stop();
    g_dbus_connection_unregister_object(connection_, registration_);
  }

  void start() {
    owner_ = g_bus_own_name_on_connection(connection_, "org.kde.StatusNotifierWatcher",
                                          G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr,
                                          nullptr);
  }
  void stop() {
    if (owner_ != 0) g_bus_unown_name(owner_);
    owner_ = 0;
  }

  // Calls the item from another thread, as a host in another process would, while this thread
  // runs the item's handlers.
  GVariant* call(const std::string& item, const char* path, const char* interface,
                 const char* method, GVariant* parameters) {
    GVariant* reply = nullptr;
    GError* error = nullptr;
    std::atomic<bool> done{false};
    g_variant_ref_sink(parameters);
    std::thread caller([&] {
      reply = g_dbus_connection_call_sync(connection_, item.c_str(), path, interface, method,
                                          parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
                                          nullptr, &error);
      done = true;
    });
    spin_until([&] { return done.load(); });
    caller.join();
    g_variant_unref(parameters);
    if (error != nullptr) {
      ADD_FAILURE() << method << ": " << error->message;
      g_error_free(error);
    }
    return reply;
  }

  std::vector<std::string> registered;

 private:
  GDBusConnection* connection_;
  guint registration_ = 0;
  guint owner_ = 0;
};

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    item_connection_ = connect(bus_);
    host_connection_ = connect(bus_);
    ASSERT_NE(item_connection_, nullptr);
    ASSERT_NE(host_connection_, nullptr);
  }
  void TearDown() override {
    item_.reset();
    host_.reset();
    g_clear_object(&item_connection_);
    g_clear_object(&host_connection_);
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  void make_item(TrayDefinition definition) {
    auto item = StatusNotifierItem::create(item_connection_, std::move(definition));
    ASSERT_TRUE(item) << item.error();
    item_ = std::move(item).value();
  }

  GTestDBus* bus_ = nullptr;
  GDBusConnection* item_connection_ = nullptr;
  GDBusConnection* host_connection_ = nullptr;
  std::unique_ptr<Host> host_;
  std::unique_ptr<StatusNotifierItem> item_;
};

TEST_F(TrayTest, RegistersWithEveryHostThatAppearsAndAnswersItsCalls) {
  int activations = 0;
  std::vector<std::string> selected;
  const std::vector<std::uint8_t> red_pixel = {255, 0, 0, 128};
  make_item(TrayDefinition{"quevra-tray",
                           "QUEVRA",
                           "",
                           1,
                           red_pixel,
                           {{"tray-show", "Show QUEVRA"}, {"tray-quit", "Quit"}},
                           [&] { ++activations; },
                           [&](std::string_view id) { selected.emplace_back(id); }});

  // A host that starts after the item still gets it, and again after it restarts.
  host_ = std::make_unique<Host>(host_connection_);
  host_->start();
  ASSERT_TRUE(spin_until([&] { return host_->registered.size() == 1; }));
  EXPECT_EQ(host_->registered[0], item_->bus_name());
  host_->stop();
  host_->start();
  ASSERT_TRUE(spin_until([&] { return host_->registered.size() == 2; }));

  const std::string name = item_->bus_name();
  const auto item_call = [&](const char* method, GVariant* parameters) {
    GVariant* reply =
        host_->call(name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", method, parameters);
    if (reply != nullptr) g_variant_unref(reply);
    spin_until([] { return true; });
  };
  const auto property = [&](const char* path, const char* interface, const char* property_name) {
    GVariant* reply = host_->call(name, path, "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", interface, property_name));
    GVariant* value = nullptr;
    if (reply != nullptr) {
      g_variant_get(reply, "(v)", &value);
      g_variant_unref(reply);
    }
    return value;
  };

  // Only a left click (Activate) acts; the menu click and scrolling do nothing by themselves.
  item_call("ContextMenu", g_variant_new("(ii)", 0, 0));
  item_call("SecondaryActivate", g_variant_new("(ii)", 0, 0));
  item_call("Scroll", g_variant_new("(is)", 1, "vertical"));
  EXPECT_EQ(activations, 0);
  item_call("Activate", g_variant_new("(ii)", 0, 0));
  EXPECT_EQ(activations, 1);

  GVariant* id = property("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Id");
  EXPECT_STREQ(g_variant_get_string(id, nullptr), "quevra-tray");
  g_variant_unref(id);
  GVariant* is_menu = property("/StatusNotifierItem", "org.kde.StatusNotifierItem", "ItemIsMenu");
  EXPECT_FALSE(g_variant_get_boolean(is_menu));
  g_variant_unref(is_menu);
  GVariant* pixmaps = property("/StatusNotifierItem", "org.kde.StatusNotifierItem", "IconPixmap");
  g_autofree char* printed = g_variant_print(pixmaps, FALSE);
  EXPECT_STREQ(printed, "[(1, 1, [0x80, 0xff, 0x00, 0x00])]");  // ARGB, big-endian
  g_variant_unref(pixmaps);

  GVariant* layout = host_->call(name, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                 g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  ASSERT_NE(layout, nullptr);
  g_autofree char* layout_text = g_variant_print(layout, FALSE);
  EXPECT_NE(std::string(layout_text).find("'label': <'Show QUEVRA'>"), std::string::npos)
      << layout_text;
  EXPECT_LT(std::string(layout_text).find("Show QUEVRA"), std::string(layout_text).find("'Quit'"));
  g_variant_unref(layout);

  GVariantBuilder events;
  g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
  g_variant_builder_add(&events, "(isvu)", 2, "hovered", g_variant_new_int32(0), 0U);
  g_variant_builder_add(&events, "(isvu)", 1, "clicked", g_variant_new_int32(0), 0U);
  g_variant_builder_add(&events, "(isvu)", 9, "clicked", g_variant_new_int32(0), 0U);
  GVariant* errors = host_->call(name, "/MenuBar", "com.canonical.dbusmenu", "EventGroup",
                                 g_variant_new("(@a(isvu))", g_variant_builder_end(&events)));
  ASSERT_NE(errors, nullptr);
  g_autofree char* errors_text = g_variant_print(errors, FALSE);
  EXPECT_STREQ(errors_text, "([9],)");
  g_variant_unref(errors);
  spin_until([] { return true; });
  EXPECT_EQ(selected, std::vector<std::string>{"tray-show"});
}

}  // namespace
}  // namespace platform::gtk
