// Downloads that pages start (a link or an answer with "Content-Disposition: attachment"): saved
// as a browser saves them, into the user's download folder under a name that overwrites nothing,
// and the user is told with a notification naming the file.
#pragma once

#include <functional>
#include <string>

#include <webkit2/webkit2.h>

namespace platform::gtk {

// Shows one notification: a title and a body.
using DownloadNotice = std::function<void(const std::string& title, const std::string& body)>;

// Handles every download of `context` from now on. `notice` runs on the event-loop thread when a
// download has finished or failed.
void handle_downloads(WebKitWebContext* context, DownloadNotice notice);

}  // namespace platform::gtk
