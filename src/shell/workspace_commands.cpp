/*
 * Turns each workspace command into a platform operation. All the operations share one Workspace:
 * the project root, a secret store, a settings store and a change journal, each keyed by the
 * application id. Commands that ask for a folder open the folder chooser first, with a start
 * folder computed from the root at call time.
 */
#include "shell/workspace_commands.h"

#include "base/config_folder.h"
#include "local_ide/commands.h"
#include "local_ide/journal.h"
#include "local_ide/pick_folder.h"
#include "local_ide/settings.h"

namespace shell {
namespace {

// Held through a shared_ptr captured by every operation, so the stores live as long as any
// registered operation.
struct Workspace {
  std::shared_ptr<local_ide::ProjectRoot> root;
  std::unique_ptr<local_ide::SecretStore> secrets;
  std::unique_ptr<local_ide::SettingsStore> settings;
  std::unique_ptr<local_ide::ChangeJournal> journal;
};

}  // namespace

void add_workspace_commands(platform::Operations& operations,
                            std::shared_ptr<local_ide::ProjectRoot> root,
                            const std::string& app_id) {
  auto workspace = std::make_shared<Workspace>();
  workspace->root = std::move(root);
  workspace->secrets = local_ide::make_secret_service_store(app_id);
  // The settings store receives the secret store by reference, so the secret store is made first
  // and both live together in the Workspace.
  workspace->settings = std::make_unique<local_ide::SettingsStore>(base::user_config_base, app_id,
                                                                   *workspace->secrets);
  workspace->journal = std::make_unique<local_ide::ChangeJournal>(base::user_state_base, app_id);

  // The argument limit is set once, for the whole operation set.
  operations.set_argument_limit(local_ide::kArgumentTextLimit);
  for (const local_ide::Command& command : local_ide::commands()) {
    platform::Operation operation;
    operation.name = command.name;
    operation.called_by = platform::CalledBy::kBuiltInPages;
    operation.runs_on = command.asks_for_folder ? platform::RunsOn::kFolderChooserThenWorker
                                                : platform::RunsOn::kWorker;
    // The command is held by reference into the list from commands(), so that list must live as
    // long as the operations.
    operation.on_worker = [workspace, &command](const platform::Call& call) {
      // A fresh context is built for each call; chosen_folder carries the chooser's answer for
      // commands that ask for a folder.
      local_ide::CommandContext context{
          *workspace->root,
          call.chosen_folder,
          *workspace->settings,
          *workspace->journal,
      };
      return local_ide::run(command, call.args, context);
    };
    if (command.asks_for_folder) {
      // The question is built at call time, so the chooser starts from whatever the root is then.
      operation.folder_question = [root = workspace->root] {
        return platform::Dialogs::FolderQuestion{local_ide::kChooserTitle,
                                                 local_ide::chooser_start_folder(*root)};
      };
    }
    operations.add(std::move(operation));
  }
}

}  // namespace shell
