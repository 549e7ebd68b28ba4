// The one way work reaches the event-loop thread (platform::PostToMain over GLib).
#pragma once

#include <functional>
#include <memory>

namespace platform::gtk {

// Queues `task` on the default main context. It runs there only if `owner` still lives; the
// closure is freed with its source, whether or not it ran.
void post_to_main(std::weak_ptr<const void> owner, std::function<void()> task);

}  // namespace platform::gtk
