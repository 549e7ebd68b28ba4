// The menu bar and the tray as the shell describes them, and what their events do, on an
// application without a display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../platform/fake_app.h"
#include "shell/menu.h"
#include "shell/probe.h"
#include "shell/tray.h"

namespace shell {
namespace {

using platform::MenuItem;
using platform::testing::FakeApp;

// One line per item: "Label|id|accelerator" for custom items, the kind's name for the others.
std::vector<std::string> describe(const platform::Submenu& submenu) {
  // The submenu's own label opens its lines in brackets, so once every submenu is flattened into
  // one list each heading marks where that submenu's items begin.
  std::vector<std::string> lines{"[" + submenu.label + "]"};
  for (const MenuItem& item : submenu.items) {
    switch (item.kind) {
      case MenuItem::Kind::kSeparator:
        lines.emplace_back("---");
        break;
      case MenuItem::Kind::kCustom: {
        std::string accel;
        // A primary modifier prints as "Ctrl+"; a key without one, such as F11, prints bare, and
        // an item with no accelerator ends in an empty field after its second bar.
        if (item.accelerator) {
          accel = (item.accelerator->primary ? "Ctrl+" : "") + item.accelerator->key;
        }
        lines.push_back(item.label + "|" + item.id + "|" + accel);
        break;
      }
      // All four about fields are printed in a fixed order (name, version, website, website
      // label), so one expected line checks every piece of the about metadata.
      case MenuItem::Kind::kAbout:
        lines.push_back(item.label + " (about " + item.about->name + " " + item.about->version +
                        ", " + item.about->website + ", " + item.about->website_label + ")");
        break;
      // Every remaining kind prints only its label and "(standard)", so the test checks the label
      // and that the item is not custom, but not which standard action it is.
      default:
        lines.push_back(item.label + " (standard)");
    }
  }
  return lines;
}

// Flattening all submenus into one list lets a single comparison check the order of menus, the
// order of items, and each custom item's id and accelerator together; the about line is expected
// twice, in the first menu and in the last.
TEST(BuildMenu, HasTheFourMenusWithTheirItemsInOrder) {
  FakeApp app;
  auto menu = build_menu(app);
  // The later lines dereference the result, so the test stops here on an error and prints its
  // message.
  ASSERT_TRUE(menu) << menu.error();
  std::vector<std::string> all;
  for (const auto& submenu : menu->submenus) {
    for (auto& line : describe(submenu)) all.push_back(line);
  }
  const std::string about =
      "About QUEVRA (about QUEVRA 0.1.0, http://127.0.0.1:47811, 127.0.0.1:47811)";
  EXPECT_EQ(all, (std::vector<std::string>{"[File]",
                                           about,
                                           "---",
                                           "Quit|app-quit|Ctrl+Q",
                                           "[Edit]",
                                           "Cut (standard)",
                                           "Copy (standard)",
                                           "Paste (standard)",
                                           "---",
                                           "Select All (standard)",
                                           "[View]",
                                           "Open App|view-open-app|Ctrl+Home",
                                           "Local Projects|view-local-projects|Ctrl+L",
                                           "Reload|view-reload|Ctrl+R",
                                           "---",
                                           "Toggle Full Screen|view-fullscreen|F11",
                                           "[Help]",
                                           "QUEVRA Website|help-website|",
                                           "---",
                                           about}));
}

TEST(AboutMetadata, ShowsTheVersionOfTheBuild) {
  // Only the version of a copy of the shipped config changes, which shows about_metadata reads the
  // version from the config it is given.
  config::AppConfig other = config::app_config();
  other.identity.version = "2.7.1";
  EXPECT_EQ(about_metadata(other).version, "2.7.1");
}

TEST(HandleMenuEvent, DoesTheActionOfExactlyMatchingIds) {
  FakeApp app;
  auto& window = app.main_window;
  // Each id is sent once, in this order; the navigated list below therefore follows the order of
  // the local-projects and open-app events.
  handle_menu_event(app, "view-local-projects");
  handle_menu_event(app, "view-open-app");
  handle_menu_event(app, "view-reload");
  handle_menu_event(app, "view-fullscreen");
  handle_menu_event(app, "help-website");
  // Reload goes through script evaluation rather than navigation, and the website opens through
  // the opener facility rather than in the window, so each action is seen in its own record.
  EXPECT_EQ(window.navigated, (std::vector<std::string>{"quevra://localhost/local.html",
                                                        "http://127.0.0.1:47811/chat"}));
  EXPECT_EQ(window.evaluated, std::vector<std::string>{"window.location.reload();"});
  EXPECT_TRUE(window.fullscreen);
  EXPECT_EQ(app.opener_facility.opened, std::vector<std::string>{"http://127.0.0.1:47811"});
  // No exit code has been set yet: none of the ids above asks to quit.
  EXPECT_FALSE(app.exit_code);

  // Ids that differ only in case, ids that belong to the tray menu, and the empty id must all do
  // nothing: matching is exact and the tray's ids are not menu-bar ids.
  for (const char* id : {"APP-QUIT", "View-Reload", "tray-show", "tray-quit", ""}) {
    handle_menu_event(app, id);
  }
  // The counts are unchanged from the first block, so none of these ids navigated or evaluated
  // anything.
  EXPECT_EQ(window.navigated.size(), 2U);
  EXPECT_EQ(window.evaluated.size(), 1U);
  EXPECT_FALSE(app.exit_code);
  EXPECT_FALSE(window.focused);

  // Only the exact lowercase quit id sets the exit code, and it sets it to 0.
  handle_menu_event(app, "app-quit");
  EXPECT_EQ(app.exit_code, 0);
}

TEST(HandleMenuEvent, WithoutTheWindowOnlyQuitAndTheWebsiteAct) {
  FakeApp app;
  // With the window closed, the view actions are skipped without touching main_window, while the
  // website still opens because it never needs the window.
  app.window_open = false;
  for (const char* id :
       {"view-local-projects", "view-open-app", "view-reload", "view-fullscreen"}) {
    handle_menu_event(app, id);
  }
  EXPECT_TRUE(app.main_window.navigated.empty());
  EXPECT_FALSE(app.main_window.fullscreen);
  handle_menu_event(app, "help-website");
  EXPECT_EQ(app.opener_facility.opened.size(), 1U);
}

TEST(Tray, IsBuiltWithItsIdTooltipMenuAndIcon) {
  FakeApp app;
  const auto built = build_tray(app);
  ASSERT_TRUE(built) << built.error();
  // build_tray stores the icon on the app, so the checks below read it from there.
  ASSERT_TRUE(app.tray_icon);
  const auto& tray = *app.tray_icon;
  EXPECT_EQ(tray.id, "quevra-tray");
  EXPECT_EQ(tray.tooltip, "QUEVRA");
  // The menu does not open on a left click, which leaves left clicks free for the show-or-hide
  // toggle tested next.
  EXPECT_FALSE(tray.menu_on_left_click);
  ASSERT_EQ(tray.menu.size(), 2U);
  EXPECT_EQ(tray.menu[0].label + "|" + tray.menu[0].id, "Show QUEVRA|tray-show");
  EXPECT_EQ(tray.menu[1].label + "|" + tray.menu[1].id, "Quit|tray-quit");
  // An icon is attached exactly when the context's default icon has a nonzero size.
  EXPECT_EQ(tray.icon.has_value(), app.context().default_icon.size > 0);
}

TEST(Tray, OnlyTheLeftButtonsReleaseTogglesTheWindow) {
  using platform::TrayIconEvent;
  using K = TrayIconEvent::Kind;
  using B = TrayIconEvent::Button;
  using S = TrayIconEvent::State;
  FakeApp app;
  auto& window = app.main_window;
  // A left press, right and middle releases, a left double click, and enter, move and leave events
  // all leave the window as it was.
  for (const TrayIconEvent& e :
       {TrayIconEvent{K::kClick, B::kLeft, S::kDown}, TrayIconEvent{K::kClick, B::kRight, S::kUp},
        TrayIconEvent{K::kClick, B::kMiddle, S::kUp},
        TrayIconEvent{K::kDoubleClick, B::kLeft, S::kUp},
        TrayIconEvent{K::kEnter, B::kLeft, S::kUp}, TrayIconEvent{K::kMove, B::kLeft, S::kUp},
        TrayIconEvent{K::kLeave, B::kLeft, S::kUp}}) {
    handle_tray_icon_event(app, e);
  }
  // The window starts visible, and nothing above changed that.
  EXPECT_TRUE(window.visible);

  // Minimized counts as visible: the first click hides.
  handle_tray_icon_event(app, {K::kClick, B::kLeft, S::kUp});
  EXPECT_FALSE(window.visible);
  // The second left release shows the window again and also gives it focus.
  handle_tray_icon_event(app, {K::kClick, B::kLeft, S::kUp});
  EXPECT_TRUE(window.visible);
  EXPECT_TRUE(window.focused);
}

TEST(Tray, MenuShowsTheWindowOrQuits) {
  FakeApp app;
  auto& window = app.main_window;
  window.visible = false;
  // Ids that differ in case, and menu-bar ids, are ignored by the tray menu handler.
  for (const char* id : {"Tray-Show", "app-quit", "view-reload"}) handle_tray_menu_event(app, id);
  EXPECT_FALSE(window.visible);
  EXPECT_FALSE(app.exit_code);

  handle_tray_menu_event(app, "tray-show");
  EXPECT_TRUE(window.visible);
  // Showing from the tray also brings the window out of the minimized state before focusing it.
  EXPECT_FALSE(window.minimized);
  EXPECT_TRUE(window.focused);
  handle_tray_menu_event(app, "tray-quit");
  EXPECT_EQ(app.exit_code, 0);
}

TEST(ShowOfflinePage, NavigatesMainToTheOfflinePageOnce) {
  FakeApp app;
  show_offline_page(app);
  // The offline page is a built-in page, so it is reached through the app's own local scheme
  // rather than the service address.
  EXPECT_EQ(app.main_window.navigated, std::vector<std::string>{"quevra://localhost/error.html"});
  // Already there (a failed load of the web app put it there): not loaded over again.
  show_offline_page(app);
  EXPECT_EQ(app.main_window.navigated, std::vector<std::string>{"quevra://localhost/error.html"});
}

}  // namespace
}  // namespace shell
