// quevra-ide --root DIR COMMAND [ARGS_JSON]
//
// Runs one workspace command through the dispatcher that serves the Local Projects page. --root
// stands in for the folder chooser: the folder is opened as pick_folder opens a chosen one, and a
// pick_folder command "chooses" it again. Without --root no folder is open, as at start-up.
//
// Exit status: 0 with the command's JSON result on one line of standard output; 1 with the
// command's failure message alone on standard error; 2 for a usage error (unknown option or
// command, ARGS_JSON that is not JSON).
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "build_settings.h"
#include "commands.h"
#include "pick_folder.h"
#include "settings.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr std::string_view kUsageText =
    "usage: quevra-ide [--root DIR] COMMAND [ARGS_JSON]\n"
    "  COMMAND: pick_folder, list_dir, read_file, write_file, run_command, get_settings,\n"
    "           get_api_key, set_api_key\n"
    "  ARGS_JSON: one JSON object, e.g. '{\"path\":\"src/main.cpp\"}'\n";

// Stands in for the protected store when the platform offers none, so that the settings commands
// still answer: nothing is stored and nothing can be.
class UnavailableSecretStore final : public local_ide::SecretStore {
 public:
  std::optional<std::string> lookup() override { return std::nullopt; }
  local_ide::Status store(const std::string& /*key*/) override {
    return local_ide::fail("no protected store is available");
  }
  local_ide::Status clear() override { return local_ide::fail("no protected store is available"); }
};

struct Invocation {
  std::optional<std::string> root;
  std::string command;
  std::string args_text;
};

int usage_error(std::string_view message) {
  std::cerr << "quevra-ide: " << message << '\n' << kUsageText;
  return kUsage;
}

bool is_settings_command(std::string_view command) {
  return command == "get_settings" || command == "get_api_key" || command == "set_api_key";
}

int run(int argc, char** argv) {
  Invocation call;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsageText;
      return 0;
    }
    if (arg == "--root") {
      if (i + 1 >= argc) return usage_error("--root needs a folder");
      call.root = argv[++i];
      continue;
    }
    if (arg.starts_with("--")) return usage_error("unknown option " + std::string(arg));
    break;
  }
  if (i >= argc) return usage_error("no command given");
  call.command = argv[i++];
  if (i < argc) call.args_text = argv[i++];
  if (i < argc) return usage_error("too many arguments");

  local_ide::Json args;  // null: no arguments
  if (!call.args_text.empty()) {
    args = local_ide::Json::parse(call.args_text, nullptr, /*allow_exceptions=*/false);
    if (args.is_discarded()) return usage_error("ARGS_JSON is not valid JSON");
  }
  if (!local_ide::is_command(call.command)) return usage_error("unknown command " + call.command);

  local_ide::ProjectRoot root;
  if (call.root) {
    const auto opened = local_ide::open_folder(root, *call.root);
    if (!opened) {
      std::cerr << opened.error() << '\n';
      return kFailed;
    }
  }

  // The Secret Service is reached only by the settings commands, so the file commands never
  // touch the session bus.
  std::unique_ptr<local_ide::SecretStore> secrets;
  if (is_settings_command(call.command)) {
    secrets = local_ide::make_secret_service_store(config::build::kAppId);
  }
  if (!secrets) secrets = std::make_unique<UnavailableSecretStore>();
  local_ide::SettingsStore settings(local_ide::xdg_config_base(), config::build::kAppId, *secrets);

  local_ide::CommandContext context{
      .root = root,
      .pick_folder_dialog = [&call] { return call.root; },
      .settings = settings,
  };
  const auto result = local_ide::dispatch(call.command, args, context);
  if (!result) return usage_error("unknown command " + call.command);
  if (!*result) {
    std::cerr << result->error() << '\n';
    return kFailed;
  }
  std::cout << result->value().dump(-1, ' ', false, local_ide::Json::error_handler_t::replace)
            << '\n';
  std::cout.flush();
  return std::cout ? 0 : kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "quevra-ide: " << error.what() << '\n';
    return kUsage;
  }
}
