// The engine's end of the bridge: injects the page-side interface into every page of a web view
// and hands each message to the router with what the engine knows about its sender.
#pragma once

#include <string>

#include <webkit2/webkit2.h>

#include "platform/core/router.h"

namespace platform::gtk {

class Bridge {
 public:
  // `router` and `local_origin` (e.g. "quevra://localhost/") must outlive the bridge.
  Bridge(Router& router, const std::string& local_origin)
      : router_(router), local_origin_(local_origin) {}
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;
  ~Bridge() = default;

  // Injects the page interface into every page of the content manager and answers its calls.
  // `label` names the window whose web view `view` uses `manager`; the view is asked for its
  // address when a message arrives.
  void attach(WebKitUserContentManager* manager, const std::string& label, WebKitWebView* view);

 private:
  struct Attachment;
  static gboolean message_cb(WebKitUserContentManager* manager, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer attachment);

  Router& router_;
  const std::string& local_origin_;
};

}  // namespace platform::gtk
