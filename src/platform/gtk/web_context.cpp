/*
 * Creates the context shared by every web view: a website data manager chosen by the
 * private-browsing flag, then the context on that manager, with the local asset scheme registered.
 */
#include "platform/gtk/web_context.h"

#include "platform/gtk/asset_scheme.h"

namespace platform::gtk {

glib::Owned<WebKitWebContext> create_web_context(const config::AppConfig& config,
                                                 const PageTable& pages) {
  glib::Owned<WebKitWebsiteDataManager> manager;
  if (config.window.private_browsing) {
    // An ephemeral manager keeps website data in memory only, so nothing survives the session.
    manager = glib::Owned<WebKitWebsiteDataManager>(webkit_website_data_manager_new_ephemeral());
  } else {
    const std::string& id = config.identity.app_id;
    // Data and cache go into folders named by the app id under the user's data and cache folders.
    glib::Owned<gchar> data_dir(g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr));
    glib::Owned<gchar> cache_dir(g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr));
    manager = glib::Owned<WebKitWebsiteDataManager>(webkit_website_data_manager_new(
        "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
  }
  glib::Owned<WebKitWebContext> context(
      webkit_web_context_new_with_website_data_manager(manager.get()));
  register_asset_scheme(context.get(), config.local_scheme, pages);
  return context;
}

}  // namespace platform::gtk
