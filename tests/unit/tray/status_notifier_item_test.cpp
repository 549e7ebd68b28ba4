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

#include "glib/owned.h"
#include "platform/gtk/tray/status_notifier_item.h"

namespace platform::gtk {
namespace {

// Introspection data for the watcher's single registration method, which takes the item's service
// name; Host publishes it.
constexpr char kWatcherXml[] = R"(<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
</interface></node>)";

// Iterates the default main context until done() holds, or gives up after 5 seconds and returns
// false. A non-blocking iteration returns false when nothing was ready, and the 2 ms sleep then
// keeps the loop from busy-spinning while another thread is working.
bool spin_until(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    if (!g_main_context_iteration(nullptr, FALSE))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

glib::Owned<GDBusConnection> connect(GTestDBus* bus) {
  // Each connection joins the private test bus as a message-bus client; on failure the wrapper is
  // empty, which SetUp asserts against.
  return glib::Owned<GDBusConnection>(g_dbus_connection_new_for_address_sync(
      g_test_dbus_get_bus_address(bus),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
}

std::string printed(const glib::Owned<GVariant>& value) {
  // Printing without type annotations gives the compact form the checks compare against; the GLib
  // string is freed once copied into the std::string.
  return glib::Owned<gchar>(g_variant_print(value.get(), FALSE)).get();
}

// The tray host's side: owns the watcher name and records every registration.
class Host {
 public:
  explicit Host(GDBusConnection* connection) : connection_(connection) {
    // The node info and vtable are static: they are parsed and built once, shared by every Host,
    // and outlive each registration that points at them.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        +[](GDBusConnection*, const char*, const char*, const char*, const char*,
            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
          const char* service = nullptr;
          // The "&s" form borrows the string from the parameters, so it is copied into registered
          // before the call is answered with an empty reply.
          g_variant_get(parameters, "(&s)", &service);
          static_cast<Host*>(self)->registered.emplace_back(service);
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    // The object is registered at construction, but the watcher name is only owned by start(), so
    // each test decides when the host appears.
    registration_ =
        g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher",
                                          node->interfaces[0], &vtable, this, nullptr, nullptr);
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  ~Host() {
    // The name is released before the object is unregistered.
    stop();
    g_dbus_connection_unregister_object(connection_, registration_);
  }

  void start() {
    // Owning the watcher name is what the item watches for; each time the name appears, the item
    // registers once more.
    owner_ = g_bus_own_name_on_connection(connection_, "org.kde.StatusNotifierWatcher",
                                          G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr,
                                          nullptr);
  }
  void stop() {
    // Zeroing the owner id makes a second stop, including the one in the destructor, do nothing.
    if (owner_ != 0) g_bus_unown_name(owner_);
    owner_ = 0;
  }

  // Calls the item from another thread, as a host in another process would, while this thread
  // runs the item's handlers.
  glib::Owned<GVariant> call(const std::string& item, const char* path, const char* interface,
                             const char* method, GVariant* parameters) {
    glib::Owned<GVariant> reply;
    glib::Owned<GError> error;
    std::atomic<bool> done{false};
    // Sinking takes ownership of a floating parameters value, so the caller can pass a freshly
    // built variant and it is released when the call returns.
    const glib::Owned<GVariant> sunk(g_variant_ref_sink(parameters));
    // The blocking call runs on another thread because the item's handlers are dispatched from
    // this thread's default context; spin_until keeps that context running until the reply arrives
    // or the 2000 ms call timeout ends it.
    std::thread caller([&] {
      reply.reset(g_dbus_connection_call_sync(connection_, item.c_str(), path, interface, method,
                                              sunk.get(), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
                                              nullptr, error.out()));
      done = true;
    });
    spin_until([&] { return done.load(); });
    caller.join();
    // A failed call is reported as a test failure and returns an empty reply.
    if (error) ADD_FAILURE() << method << ": " << error->message;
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
    // A private bus daemon is started per test, so items and hosts from other tests never see each
    // other.
    bus_.reset(g_test_dbus_new(G_TEST_DBUS_NONE));
    g_test_dbus_up(bus_.get());
    // The item and the host each get their own connection, so each has its own unique name on the
    // bus.
    item_connection_ = connect(bus_.get());
    host_connection_ = connect(bus_.get());
    ASSERT_TRUE(item_connection_);
    ASSERT_TRUE(host_connection_);
  }
  void TearDown() override {
    // The item and host go first, then the connections they use, and the bus daemon last.
    item_.reset();
    host_.reset();
    item_connection_.reset();
    host_connection_.reset();
    g_test_dbus_down(bus_.get());
  }

  void make_item(TrayDefinition definition) {
    auto item = StatusNotifierItem::create(item_connection_.get(), std::move(definition));
    ASSERT_TRUE(item) << item.error();
    item_ = std::move(item).value();
  }

  glib::Owned<GTestDBus> bus_;
  glib::Owned<GDBusConnection> item_connection_;
  glib::Owned<GDBusConnection> host_connection_;
  std::unique_ptr<Host> host_;
  std::unique_ptr<StatusNotifierItem> item_;
};

TEST_F(TrayTest, RegistersWithEveryHostThatAppearsAndAnswersItsCalls) {
  int activations = 0;
  std::vector<std::string> selected;
  // A one-pixel icon; its four bytes come back reordered in the IconPixmap check below.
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
  host_ = std::make_unique<Host>(host_connection_.get());
  // Two registrations must arrive in total: one when the host first appears, another after it
  // stops and starts again.
  host_->start();
  ASSERT_TRUE(spin_until([&] { return host_->registered.size() == 1; }));
  // The item registers under its own bus name.
  EXPECT_EQ(host_->registered[0], item_->bus_name());
  host_->stop();
  host_->start();
  ASSERT_TRUE(spin_until([&] { return host_->registered.size() == 2; }));

  const std::string name = item_->bus_name();
  // The reply is dropped, and one extra main-loop pass lets any work the call queued run before
  // the checks.
  const auto item_call = [&](const char* method, GVariant* parameters) {
    host_->call(name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", method, parameters);
    spin_until([] { return true; });
  };
  // Reads one property through the standard Properties.Get call and unwraps its "(v)" reply; the
  // result is empty when the call failed.
  const auto property = [&](const char* path, const char* interface, const char* property_name) {
    const glib::Owned<GVariant> reply =
        host_->call(name, path, "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", interface, property_name));
    glib::Owned<GVariant> value;
    if (reply) g_variant_get(reply.get(), "(v)", value.out());
    return value;
  };

  // Only a left click (Activate) acts; the menu click and scrolling do nothing by themselves.
  item_call("ContextMenu", g_variant_new("(ii)", 0, 0));
  // Neither the secondary activation nor scrolling reaches the activation callback.
  item_call("SecondaryActivate", g_variant_new("(ii)", 0, 0));
  item_call("Scroll", g_variant_new("(is)", 1, "vertical"));
  EXPECT_EQ(activations, 0);
  item_call("Activate", g_variant_new("(ii)", 0, 0));
  EXPECT_EQ(activations, 1);

  const auto id = property("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Id");
  EXPECT_STREQ(g_variant_get_string(id.get(), nullptr), "quevra-tray");
  const auto is_menu = property("/StatusNotifierItem", "org.kde.StatusNotifierItem", "ItemIsMenu");
  EXPECT_FALSE(g_variant_get_boolean(is_menu.get()));
  const auto pixmaps = property("/StatusNotifierItem", "org.kde.StatusNotifierItem", "IconPixmap");
  // The pixel comes back with alpha first and in big-endian order, as the tray icon format
  // expects.
  EXPECT_EQ(printed(pixmaps), "[(1, 1, [0x80, 0xff, 0x00, 0x00])]");  // ARGB, big-endian

  // Parent 0 and depth −1 ask for the whole menu tree with no property filter; the checks then
  // find the first label and show it comes before Quit.
  const auto layout = host_->call(name, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                  g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  ASSERT_TRUE(layout);
  const std::string layout_text = printed(layout);
  EXPECT_NE(layout_text.find("'label': <'Show QUEVRA'>"), std::string::npos) << layout_text;
  EXPECT_LT(layout_text.find("Show QUEVRA"), layout_text.find("'Quit'"));

  GVariantBuilder events;
  g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
  // Id 2 is only hovered, id 1 is clicked, and id 9 names no item; the reply must list only 9 as
  // unknown.
  g_variant_builder_add(&events, "(isvu)", 2, "hovered", g_variant_new_int32(0), 0U);
  g_variant_builder_add(&events, "(isvu)", 1, "clicked", g_variant_new_int32(0), 0U);
  g_variant_builder_add(&events, "(isvu)", 9, "clicked", g_variant_new_int32(0), 0U);
  const auto errors = host_->call(name, "/MenuBar", "com.canonical.dbusmenu", "EventGroup",
                                  g_variant_new("(@a(isvu))", g_variant_builder_end(&events)));
  ASSERT_TRUE(errors);
  EXPECT_EQ(printed(errors), "([9],)");
  // One more main-loop pass lets the click's callback run; only the clicked item's id is
  // delivered, so the hover did nothing.
  spin_until([] { return true; });
  EXPECT_EQ(selected, std::vector<std::string>{"tray-show"});
}

}  // namespace
}  // namespace platform::gtk
