// quevra-ide --root DIR COMMAND [ARGS_JSON | -]
//
// Runs one workspace command through the dispatcher that serves the Local Projects page. --root
// stands in for the folder chooser: the folder is opened as pick_folder opens a chosen one, and a
// pick_folder command "chooses" it again. Without --root no folder is open, as at start-up.
// ARGS_JSON "-" reads the arguments from standard input: one argument on the command line is
// limited to 128 KiB, far below the largest write_file.
//
// Exit status: 0 with the command's JSON result on one line of standard output; 1 with the
// command's failure message alone on standard error; 2 for a usage error (unknown option or
// command, ARGS_JSON that is not JSON or longer than the bridge accepts).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/config_folder.h"
#include "base/os_error.h"
#include "config/build_settings.h"
#include "local_ide/commands.h"
#include "local_ide/journal.h"
#include "local_ide/pick_folder.h"
#include "local_ide/settings.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

std::string usage_text() {
  std::string text =
      "usage: quevra-ide [--root DIR] COMMAND [ARGS_JSON | -]\n"
      "  COMMAND:";
  for (const local_ide::Command& command : local_ide::commands()) {
    text += ' ';
    text += command.name;
  }
  text +=
      "\n"
      "  ARGS_JSON: one JSON object, e.g. '{\"path\":\"src/main.cpp\"}';\n"
      "             - reads it from standard input\n";
  return text;
}

struct Invocation {
  std::optional<std::string> root;
  std::string command;
  std::optional<std::string> args_text;
};

int usage_error(std::string_view message) {
  std::cerr << "quevra-ide: " << message << '\n' << usage_text();
  return kUsage;
}

std::string too_large() {
  return "ARGS_JSON is longer than the limit of " + std::to_string(local_ide::kArgumentTextLimit) +
         " bytes";
}

// Standard input up to one byte past the limit, which is enough to refuse it.
base::Result<std::string> read_standard_input() {
  std::string text;
  std::string buffer(std::size_t{1} << 16, '\0');
  while (text.size() <= local_ide::kArgumentTextLimit) {
    const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::fail("cannot read standard input: " + base::os_error_text(errno));
    }
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return text;
}

int run(int argc, char** argv) {
  Invocation call;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << usage_text();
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

  local_ide::ArgsJson args;  // null: no arguments
  if (call.args_text == "-") {
    auto input = read_standard_input();
    if (!input) return usage_error(input.error());
    call.args_text = std::move(*input);
  }
  if (call.args_text && !call.args_text->empty()) {
    if (call.args_text->size() > local_ide::kArgumentTextLimit) {
      return usage_error(too_large());
    }
    auto parsed = base::parse_args_json(*call.args_text);
    if (!parsed) return usage_error("ARGS_JSON is not valid JSON");
    args = std::move(*parsed);
  }
  const local_ide::Command* command = local_ide::find_command(call.command);
  if (command == nullptr) return usage_error("unknown command " + call.command);

  local_ide::ProjectRoot root;
  if (call.root) {
    const auto opened = local_ide::open_folder(root, *call.root);
    if (!opened) {
      std::cerr << opened.error() << '\n';
      return kFailed;
    }
  }

  // The store reaches the Secret Service only when a settings command asks it something, so the
  // file commands never touch the session bus.
  const auto secrets = local_ide::make_secret_service_store(config::build::kAppId);
  local_ide::SettingsStore settings(base::user_config_base, config::build::kAppId, *secrets);

  const local_ide::ChangeJournal journal(base::user_state_base, config::build::kAppId);

  local_ide::CommandContext context{
      .root = root,
      .chosen_folder = call.root,
      .settings = settings,
      .journal = journal,
  };
  const auto result = local_ide::run(*command, args, context);
  if (!result) {
    std::cerr << result.error() << '\n';
    return kFailed;
  }
  std::cout << base::to_json_text(*result) << '\n';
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
