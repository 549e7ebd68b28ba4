// The one way work from other threads reaches the event-loop thread.
#pragma once

#include <functional>
#include <utility>

#include <glib.h>

namespace platform::gtk {

// Queues `task` to run once on the default main context. The closure is owned by the source and
// freed with it, whether or not it ran.
inline void post_to_main(std::function<void()> task) {
  auto* owned = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace platform::gtk
