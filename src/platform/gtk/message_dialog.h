// The native replacements of a page's alert and confirm: a message box, or a yes/no question,
// modal to the page's window.
#pragma once

#include <functional>
#include <string>

#include <gtk/gtk.h>

namespace platform::gtk {

// Shows the message (with Yes and No when `ask`) over `parent` and returns at once; no nested
// event loop runs for it. `answered` runs exactly once on the event-loop thread: true only for
// Yes (or OK); closing the box, Escape, or the box going because its window closed answer false.
void show_message_dialog(GtkWindow* parent, const std::string& title, const std::string& message,
                         bool ask, std::function<void(bool yes)> answered);

}  // namespace platform::gtk
