#include "shell/workspace_commands.h"

#include "commands.h"
#include "settings.h"
#include "shell/window_ops.h"

namespace shell {
namespace {

// Reads nothing and saves nothing: stands in when no Secret Service library is available.
class NoSecretStore final : public local_ide::SecretStore {
 public:
  std::optional<std::string> lookup() override { return std::nullopt; }
  local_ide::Status store(const std::string&) override {
    return local_ide::fail("no secret store is available");
  }
  local_ide::Status clear() override { return local_ide::fail("no secret store is available"); }
};

struct Workspace {
  std::shared_ptr<local_ide::ProjectRoot> root;
  std::unique_ptr<local_ide::SecretStore> secrets;
  std::unique_ptr<local_ide::SettingsStore> settings;
};

}  // namespace

platform::CommandHandler workspace_command_handler(std::shared_ptr<local_ide::ProjectRoot> root,
                                                   const std::string& app_id) {
  auto workspace = std::make_shared<Workspace>();
  workspace->root = std::move(root);
  workspace->secrets = local_ide::make_secret_service_store(app_id);
  if (!workspace->secrets) workspace->secrets = std::make_unique<NoSecretStore>();
  workspace->settings = std::make_unique<local_ide::SettingsStore>(local_ide::xdg_config_base(),
                                                                   app_id, *workspace->secrets);

  platform::CommandHandler handler;
  handler.handles = [](std::string_view name) { return local_ide::is_command(name); };
  handler.run = [workspace](platform::App& app, std::string_view name,
                            const platform::Json& args) -> platform::CommandResult {
    local_ide::CommandContext context{
        *workspace->root,
        [&app] { return app.pick_folder(kMainWindow); },
        *workspace->settings,
    };
    auto result = local_ide::dispatch(name, args, context);
    if (!result) return platform::CommandResult::failure("unknown command " + std::string(name));
    if (!result->ok()) return platform::CommandResult::failure(result->error());
    return platform::CommandResult::value(std::move(*result).value());
  };
  return handler;
}

}  // namespace shell
