#include "shell/workspace_commands.h"

#include "base/config_folder.h"
#include "local_ide/commands.h"
#include "local_ide/journal.h"
#include "local_ide/pick_folder.h"
#include "local_ide/settings.h"

namespace shell {
namespace {

struct Workspace {
  std::shared_ptr<local_ide::ProjectRoot> root;
  std::unique_ptr<local_ide::SecretStore> secrets;
  std::unique_ptr<local_ide::SettingsStore> settings;
  std::unique_ptr<local_ide::ChangeJournal> journal;
};

}  // namespace

platform::CommandHandler workspace_command_handler(std::shared_ptr<local_ide::ProjectRoot> root,
                                                   const std::string& app_id) {
  auto workspace = std::make_shared<Workspace>();
  workspace->root = std::move(root);
  workspace->secrets = local_ide::make_secret_service_store(app_id);
  workspace->settings = std::make_unique<local_ide::SettingsStore>(base::user_config_base, app_id,
                                                                   *workspace->secrets);
  workspace->journal = std::make_unique<local_ide::ChangeJournal>(base::user_state_base, app_id);

  platform::CommandHandler handler;
  handler.handles = local_ide::is_command;
  handler.asks_for_folder = local_ide::asks_for_folder;
  handler.folder_question = [root = workspace->root] {
    return platform::Dialogs::FolderQuestion{local_ide::kChooserTitle,
                                             local_ide::chooser_start_folder(*root)};
  };
  handler.argument_limit = local_ide::kArgumentTextLimit;
  handler.run = [workspace](
                    std::string_view name, const base::ArgsJson& args,
                    const std::optional<std::string>& chosen_folder) -> base::Result<base::Json> {
    local_ide::CommandContext context{
        *workspace->root,
        chosen_folder,
        *workspace->settings,
        *workspace->journal,
    };
    auto result = local_ide::dispatch(name, args, context);
    if (!result) return base::fail("unknown command " + std::string(name));
    return std::move(*result);
  };
  return handler;
}

}  // namespace shell
