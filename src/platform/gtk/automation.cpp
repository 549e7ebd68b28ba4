/*
 * Lets WebDriver sessions drive the program. Automation is switched on for a web context, and each
 * session that starts is told the product's name and version and asks the caller's function for
 * its web view. One heap-allocated Sessions record per context carries the identity and that
 * function to both callbacks. It is deleted by the signal's destroy notify.
 */
#include "platform/gtk/automation.h"

#include <array>

#include "glib/owned.h"

template <>
struct glib::Release<WebKitApplicationInfo> : glib::ReleaseWith<webkit_application_info_unref> {};

namespace platform::gtk {
namespace {

struct Sessions {
  // Held by reference, so the identity must outlive the context's automation signals.
  const config::Identity& identity;
  std::function<WebKitWebView*()> web_view_for_session;
};

WebKitWebView* create_web_view_cb(WebKitAutomationSession*, gpointer data) {
  return static_cast<Sessions*>(data)->web_view_for_session();
}

void automation_started_cb(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  const config::Identity& identity = static_cast<Sessions*>(data)->identity;
  // The driver checks a session's browserName against this name.
  const glib::Owned<WebKitApplicationInfo> info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), identity.product_name.c_str());
  // "major.minor.micro"; a missing or unreadable part counts as 0.
  std::array<guint64, 3> parts{};
  const glib::Owned<gchar*> fields(g_strsplit(identity.version.c_str(), ".", 3));
  for (std::size_t i = 0; i < parts.size() && fields.get()[i] != nullptr; ++i) {
    parts.at(i) = g_ascii_strtoull(fields.get()[i], nullptr, 10);
  }
  webkit_application_info_set_version(info.get(), parts[0], parts[1], parts[2]);
  webkit_automation_session_set_application_info(session, info.get());
  // Every session gets the same data pointer, so each one asks the same function for its view.
  g_signal_connect(session, "create-web-view", G_CALLBACK(create_web_view_cb), data);
}

}  // namespace

void allow_automation(WebKitWebContext* context, const config::Identity& identity,
                      std::function<WebKitWebView*()> web_view_for_session) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  // The sessions' data lives as long as the context, which outlives every session.
  g_signal_connect_data(
      context, "automation-started", G_CALLBACK(automation_started_cb),
      new Sessions{identity, std::move(web_view_for_session)},
      [](gpointer data, GClosure*) { delete static_cast<Sessions*>(data); }, GConnectFlags(0));
}

}  // namespace platform::gtk
