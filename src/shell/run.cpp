#include "shell/run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <pthread.h>

#include "app_config.h"
#include "os_error.h"
#include "platform/app.h"
#include "project_root.h"
#include "shell/app_context.h"
#include "shell/setup.h"
#include "shell/single_instance.h"
#include "shell/workspace_commands.h"

namespace shell {
namespace {

constexpr std::size_t kContextStackBytes = std::size_t{8} * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
  (void)std::fprintf(stderr, "%s\n", message.c_str());
  (void)std::fflush(stderr);
  std::exit(101);
}

struct ContextJob {
  std::optional<platform::Context> context;
  std::string error;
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
          j->context = build_app_context(&j->error);
          return nullptr;
        },
        &job);
  }
  pthread_attr_destroy(&attributes);
  if (rc != 0) {
    fatal("unable to create thread with 8MiB stack: " + local_ide::os_error_text(rc));
  }
  pthread_join(thread, nullptr);
  if (!job.context) fatal("the application context failed during its creation: " + job.error);
  return std::move(*job.context);
}

}  // namespace

int run(int argc, char** argv) {
  const config::AppConfig& config = config::app_config();

  platform::Builder builder;
  builder.single_instance(on_second_instance)
      .window_state(".window-state.json")
      .opener()
      .notification()
      .updater()
      .dialog();

  auto root = std::make_shared<local_ide::ProjectRoot>();
  builder.manage(root);
  builder.commands(workspace_command_handler(root, config.identity.app_id));
  builder.setup(setup_shell);

  platform::Context context = build_context_on_own_thread();
  auto outcome = std::move(builder).run(std::move(context), argc, argv);
  if (outcome.error) fatal("error while running QUEVRA desktop application: " + *outcome.error);
  return outcome.exit_code;
}

}  // namespace shell
