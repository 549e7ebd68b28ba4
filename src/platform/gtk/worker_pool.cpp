#include "platform/gtk/worker_pool.h"

namespace platform::gtk {
namespace {

// Enough for a page's bursts of small calls to run side by side, while a handful of programs
// that run for minutes still leave threads for the rest.
constexpr int kMaxThreads = 16;

using Task = std::function<void()>;

}  // namespace

WorkerPool::WorkerPool()
    : pool_(g_thread_pool_new_full(
          [](gpointer task, gpointer) {
            (*static_cast<Task*>(task))();
            delete static_cast<Task*>(task);
          },
          nullptr, [](gpointer task) { delete static_cast<Task*>(task); }, kMaxThreads, FALSE,
          nullptr)) {}

WorkerPool::~WorkerPool() { g_thread_pool_free(pool_, TRUE, FALSE); }

void WorkerPool::run(std::function<void()> task) {
  g_thread_pool_push(pool_, new Task(std::move(task)), nullptr);
}

}  // namespace platform::gtk
