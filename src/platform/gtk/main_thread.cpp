#include "platform/gtk/main_thread.h"

#include <utility>

#include <glib.h>

namespace platform::gtk {
namespace {

struct Posted {
  std::weak_ptr<const void> owner;
  std::function<void()> task;
};

}  // namespace

void post_to_main(std::weak_ptr<const void> owner, std::function<void()> task) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* posted = static_cast<Posted*>(data);
        // The owner can only go away on this thread, so it cannot go while the task runs.
        if (!posted->owner.expired()) posted->task();
        return G_SOURCE_REMOVE;
      },
      new Posted{std::move(owner), std::move(task)},
      [](gpointer data) { delete static_cast<Posted*>(data); });
}

}  // namespace platform::gtk
