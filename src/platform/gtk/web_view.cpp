/*
 * Builds one web view on the shared context with its own settings and user-content manager,
 * attaches the bridge to that manager, and removes file drop when the definition does not allow
 * it.
 */
#include "platform/gtk/web_view.h"

#include "glib/owned.h"

namespace platform::gtk {

WebKitWebView* create_web_view(WebKitWebContext* context,
                               const config::WindowDefinition& definition, Bridge& bridge,
                               bool automation) {
  glib::Owned<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_user_agent(settings.get(), definition.user_agent.c_str());
  webkit_settings_set_enable_javascript(settings.get(), TRUE);

  // A fresh manager per view keeps what the bridge attaches to it on this view alone.
  glib::Owned<WebKitUserContentManager> manager(webkit_user_content_manager_new());
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings.get(),
      "user-content-manager", manager.get(), "is-controlled-by-automation", automation, nullptr));
  bridge.attach(manager.get(), definition.label, view);
  // The engine accepts dropped files by default; a definition without file drop takes that away.
  if (!definition.file_drop) gtk_drag_dest_unset(GTK_WIDGET(view));
  return view;
}

}  // namespace platform::gtk
