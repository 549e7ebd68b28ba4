// The worker threads that the program's own commands and argument parsing run on.
#pragma once

#include <functional>

#include <glib.h>

namespace platform::gtk {

class WorkerPool {
 public:
  WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Drops the tasks that have not started; those running finish on their own.
  ~WorkerPool();

  void run(std::function<void()> task);

 private:
  GThreadPool* pool_;
};

}  // namespace platform::gtk
