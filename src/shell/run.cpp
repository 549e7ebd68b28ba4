#include "shell/run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <pthread.h>

#include "base/os_error.h"
#include "config/app_config.h"
#include "local_ide/project_root.h"
#include "platform/builder.h"
#include "shell/app_context.h"
#include "shell/menu.h"
#include "shell/operations.h"
#include "shell/probe.h"
#include "shell/setup.h"
#include "shell/single_instance.h"

namespace shell {
namespace {

// The context is built with a stack of its own, as large as a Linux main thread's, whatever the
// system gives the main thread (1 MiB on Windows): decoding the compiled-in tables then has the
// same room everywhere.
constexpr std::size_t kContextStackBytes = std::size_t{8} * 1024 * 1024;

// 101 tells whatever launched the program that it could not start, apart from an ordinary end
// (0, also after Quit).
constexpr int kStartFailed = 101;

[[noreturn]] void fatal(const std::string& message) {
  (void)std::fprintf(stderr, "%s\n", message.c_str());
  (void)std::fflush(stderr);
  std::exit(kStartFailed);
}

struct ContextJob {
  std::optional<base::Result<platform::Context>> context;
};

// Builds the application context on a thread of its own with an 8 MiB stack and waits for it.
platform::Context build_context_on_own_thread() {
  ContextJob job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int rc = pthread_attr_setstacksize(&attributes, kContextStackBytes);
  pthread_t thread{};
  if (rc == 0) {
    rc = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
          auto* j = static_cast<ContextJob*>(data);
          j->context.emplace(build_app_context());
          return nullptr;
        },
        &job);
  }
  pthread_attr_destroy(&attributes);
  if (rc != 0) {
    fatal("unable to create thread with 8MiB stack: " + base::os_error_text(rc));
  }
  pthread_join(thread, nullptr);
  if (!job.context || !*job.context) {
    fatal("the application context failed during its creation: " +
          (job.context ? job.context->error() : std::string("no context was made")));
  }
  return std::move(**job.context);
}

}  // namespace

int run(int argc, char** argv) {
  platform::Builder builder;
  builder.single_instance(on_second_instance)
      .window_state(".window-state.json")
      .opener()
      .notification()
      .dialog();

  // Every run starts with no folder open; the commands share nothing else.
  auto root = std::make_shared<local_ide::ProjectRoot>();
  builder.operations(program_operations(root, config::app_config()));

  builder.setup(setup_shell);
  builder.on_menu_event(handle_menu_event);
  builder.on_load_failed(show_offline_page_for_failed_load);

  platform::Context context = build_context_on_own_thread();
  auto exit_code = std::move(builder).run(std::move(context), argc, argv);
  if (!exit_code) fatal("error while running QUEVRA desktop application: " + exit_code.error());
  return *exit_code;
}

}  // namespace shell
