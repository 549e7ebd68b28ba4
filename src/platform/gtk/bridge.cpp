#include "platform/gtk/bridge.h"

#include <optional>
#include <string>

#include "glib/owned.h"
#include "platform/core/page_interface.h"

template <>
struct glib::Release<WebKitUserScript> : glib::ReleaseWith<webkit_user_script_unref> {};
template <>
struct glib::Release<WebKitScriptMessageReply>
    : glib::ReleaseWith<webkit_script_message_reply_unref> {};

namespace platform::gtk {
namespace {

constexpr char kChannel[] = "quevra";
constexpr char kTransport[] =
    "((handlers) => handlers && handlers.quevra ? (message) => handlers.quevra.postMessage(message)"
    " : null)(window.webkit && window.webkit.messageHandlers)";

void add_script(WebKitUserContentManager* manager, const std::string& source,
                WebKitUserContentInjectedFrames frames, const char* const* allow) {
  const glib::Owned<WebKitUserScript> script(webkit_user_script_new(
      source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
}

}  // namespace

struct Bridge::Attachment {
  Bridge* bridge;
  std::string label;
  WebKitWebView* view;  // weak: the view owns the content manager that owns this attachment
};

void Bridge::attach(WebKitUserContentManager* manager, const std::string& label,
                    WebKitWebView* view) {
  add_script(manager, page_interface_script(kTransport, std::nullopt),
             WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, nullptr);
  // Built-in pages in the top frame only: a frame of another origin inside a built-in page, and
  // a built-in page inside a frame of another origin, never see the pass.
  const std::string local_pattern = local_origin_ + "*";
  const char* allow[] = {local_pattern.c_str(), nullptr};
  add_script(manager, page_interface_script(kTransport, router_.pass()),
             WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, allow);

  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kChannel,
                                                                         nullptr);
  g_signal_connect_data(
      manager, "script-message-with-reply-received::quevra", G_CALLBACK(message_cb),
      new Attachment{this, label, view},
      [](gpointer data, GClosure*) { delete static_cast<Attachment*>(data); }, GConnectFlags(0));
}

gboolean Bridge::message_cb(WebKitUserContentManager*, JSCValue* message,
                            WebKitScriptMessageReply* reply, gpointer attachment) {
  auto* from = static_cast<Attachment*>(attachment);
  // The address is read first and synchronously: a page that calls and then navigates is still
  // judged by its own address.
  Message call;
  call.window_label = from->label;
  const char* uri = from->view != nullptr ? webkit_web_view_get_uri(from->view) : nullptr;
  call.page_url = uri != nullptr ? uri : "";
  // Anything but the page interface's one string is no call; the router refuses it.
  const glib::Owned<gchar> text(jsc_value_is_string(message) ? jsc_value_to_string(message)
                                                             : nullptr);
  const std::optional<CallText> parts =
      text ? split_call_text(text.get()) : std::optional<CallText>();
  if (parts) {
    call.command = std::string(parts->command);
    if (!parts->pass.empty()) call.pass = std::string(parts->pass);
  }

  // The reply is made in the message's own context. (A context of our own would also register
  // with the engine's remote inspector, which then stops serving automation sessions.)
  auto answer = [context = std::make_shared<glib::Owned<JSCContext>>(
                     glib::ref_object(jsc_value_get_context(message))),
                 reply = std::make_shared<glib::Owned<WebKitScriptMessageReply>>(
                     webkit_script_message_reply_ref(reply))](const std::string& envelope) {
    const glib::Owned<JSCValue> value(jsc_value_new_string(context->get(), envelope.c_str()));
    webkit_script_message_reply_return_value(reply->get(), value.get());
  };
  from->bridge->router_.receive(
      call,
      [&parts]() -> std::optional<std::string> {
        return parts ? std::optional<std::string>(parts->args) : std::nullopt;
      },
      std::move(answer));
  return TRUE;
}

}  // namespace platform::gtk
