/*
 * Builds the four-submenu menu bar and dispatches clicks on its custom items. build_menu creates
 * each custom item before the submenu that holds it and returns the first creation failure.
 * handle_menu_event later receives the string ids given here, so the ids in both functions must
 * stay identical. The About metadata comes from the configuration, with the website host cut out
 * of the service origin.
 */
#include "shell/menu.h"

#include <utility>

#include "shell/window_ops.h"

namespace shell {
namespace {

using platform::MenuItem;

// The host of an origin: its text without the scheme prefix, cut before the first '/'.
std::string host_of(std::string_view origin) {
  const auto scheme_end = origin.find("://");
  if (scheme_end != std::string_view::npos) origin.remove_prefix(scheme_end + 3);
  return std::string(origin.substr(0, origin.find('/')));
}

}  // namespace

platform::AboutMetadata about_metadata(const config::AppConfig& config) {
  return platform::AboutMetadata{
      "QUEVRA",
      config.identity.version,
      "QUEVRA desktop, the desktop client of the QUEVRA service",
      config.service_origin,
      host_of(config.service_origin),
  };
}

base::Result<platform::MenuBar> build_menu(platform::App& app) {
  const config::AppConfig& config = *app.context().config;

  // custom_item can fail, so each item is made and checked before its submenu is built; the first
  // failure ends the whole build.
  auto quit = platform::custom_item("Quit", "app-quit", "CmdOrCtrl+Q");
  if (!quit) return quit.failure();
  platform::Submenu file{"File",
                         {platform::about_item("About QUEVRA", about_metadata(config)),
                          platform::separator(), std::move(*quit)}};

  platform::Submenu edit{
      "Edit",
      {platform::standard_item(MenuItem::Kind::kCut, "Cut"),
       platform::standard_item(MenuItem::Kind::kCopy, "Copy"),
       platform::standard_item(MenuItem::Kind::kPaste, "Paste"), platform::separator(),
       platform::standard_item(MenuItem::Kind::kSelectAll, "Select All")}};

  auto reload = platform::custom_item("Reload", "view-reload", "CmdOrCtrl+R");
  if (!reload) return reload.failure();
  auto fullscreen = platform::custom_item("Toggle Full Screen", "view-fullscreen", "F11");
  if (!fullscreen) return fullscreen.failure();
  auto open_app = platform::custom_item("Open App", "view-open-app", "CmdOrCtrl+Home");
  if (!open_app) return open_app.failure();
  auto local = platform::custom_item("Local Projects", "view-local-projects", "CmdOrCtrl+L");
  if (!local) return local.failure();
  platform::Submenu view{"View",
                         {std::move(*open_app), std::move(*local), std::move(*reload),
                          platform::separator(), std::move(*fullscreen)}};

  auto website = platform::custom_item("QUEVRA Website", "help-website", "");
  if (!website) return website.failure();
  platform::Submenu help{"Help",
                         {std::move(*website), platform::separator(),
                          platform::about_item("About QUEVRA", about_metadata(config))}};

  return platform::MenuBar{{std::move(file), std::move(edit), std::move(view), std::move(help)}};
}

void handle_menu_event(platform::App& app, std::string_view id) {
  const config::AppConfig& config = *app.context().config;
  if (id == "app-quit") {
    app.exit(0);
  } else if (id == "view-reload") {
    // Reload and full screen do nothing when no window labelled main exists.
    if (platform::Window* window = app.window(kMainWindow)) reload_main_window(*window);
  } else if (id == "view-fullscreen") {
    if (platform::Window* window = app.window(kMainWindow)) toggle_fullscreen(*window);
  } else if (id == "view-open-app") {
    navigate_main_window(app, config.web_app_url());
  } else if (id == "view-local-projects") {
    // This is plain concatenation, so local_origin must end with '/' for the result to name a page
    // under it.
    navigate_main_window(app, config.local_origin + "local.html");
  } else if (id == "help-website") {
    // The website goes through the opener facility; when no opener is registered nothing happens,
    // and the result of open_url is dropped.
    if (platform::Opener* opener = app.opener()) (void)opener->open_url(config.service_origin);
  }
}

}  // namespace shell
