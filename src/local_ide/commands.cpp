/*
 * Maps each page command name to a handler. The handler reads its arguments through an ArgReader,
 * calls the workspace function and turns the result into JSON. dispatch finds the command in
 * kCommands by exact name, and run wraps the raw arguments in an ArgReader named for that command.
 * run checks that the arguments form an object before the handler runs. Each handler returns the
 * first argument failure it meets before it touches the project. Handlers share only the
 * CommandContext their caller supplies.
 */
#include "local_ide/commands.h"

#include <algorithm>
#include <array>

#include "base/args.h"
#include "local_ide/changes.h"
#include "local_ide/pick_folder.h"
#include "local_ide/records_json.h"
#include "local_ide/runner.h"
#include "local_ide/search.h"
#include "local_ide/tree.h"
#include "local_ide/write_target.h"

namespace local_ide {
namespace {

using base::ArgReader;

// Passes a failure through unchanged; otherwise the value is moved into its to_json overload.
template <class T>
base::Result<Json> as_json(base::Result<T>&& result) {
  if (!result) return result.failure();
  return to_json(std::move(result).value());
}

base::Result<Json> pick_folder_command(const ArgReader& /*args*/, CommandContext& ctx) {
  auto project = pick_folder(ctx.root, ctx.chosen_folder);
  if (!project) return project.failure();
  // The outer result fails on an error; an empty inner value means no folder was chosen and
  // becomes JSON null.
  return *project ? to_json(**project) : Json(nullptr);
}

base::Result<Json> list_dir_command(const ArgReader& /*args*/, CommandContext& ctx) {
  return as_json(list_dir(ctx.root));
}

base::Result<Json> read_file_command(const ArgReader& args, CommandContext& ctx) {
  const auto path = args.string("path");
  if (!path) return path.failure();
  auto text = read_file(ctx.root, *path);
  if (!text) return text.failure();
  // The file's text, already checked to be UTF-8, is returned as a plain JSON string.
  return Json(std::move(text).value());
}

base::Result<Json> write_file_command(const ArgReader& args, CommandContext& ctx) {
  const auto path = args.string("path");
  if (!path) return path.failure();
  const auto content = args.string("content");
  if (!content) return content.failure();
  // The context's journal is passed, so each write is recorded for list_writes and undo_write;
  // success is answered with just true.
  const auto written = write_file(ctx.root, *path, *content, &ctx.journal);
  if (!written) return written.failure();
  return Json(true);
}

// write_target answers where a write of a path would land, for the write's approval card.
base::Result<Json> write_target_command(const ArgReader& args, CommandContext& ctx) {
  const auto path = args.string("path");
  if (!path) return path.failure();
  return as_json(write_target(ctx.root, *path));
}

base::Result<Json> run_command_command(const ArgReader& args, CommandContext& ctx) {
  const auto program = args.string("program");
  if (!program) return program.failure();
  // The program and its arguments stay separate strings, so run_command receives them without any
  // joining or splitting.
  const auto arguments = args.string_list("args");
  if (!arguments) return arguments.failure();
  return as_json(run_command(ctx.root, *program, *arguments));
}

base::Result<Json> get_settings_command(const ArgReader& /*args*/, CommandContext& ctx) {
  return to_json(ctx.settings.get_settings());
}

base::Result<Json> get_api_key_command(const ArgReader& /*args*/, CommandContext& ctx) {
  const auto key = ctx.settings.get_api_key();
  // A missing key is answered with null, not a failure.
  return key ? Json(*key) : Json(nullptr);
}

// The page's apiKey and baseUrl bind to api_key and base_url.
base::Result<Json> set_api_key_command(const ArgReader& args, CommandContext& ctx) {
  const auto api_key = args.string("apiKey");
  if (!api_key) return api_key.failure();
  // An absent baseUrl is an empty optional passed on as is; only a mistyped one fails.
  const auto base_url = args.optional_string("baseUrl");
  if (!base_url) return base_url.failure();
  const auto saved = ctx.settings.set_api_key(*api_key, *base_url);
  if (!saved) return saved.failure();
  return Json(true);
}

base::Result<Json> list_writes_command(const ArgReader& /*args*/, CommandContext& ctx) {
  return as_json(list_writes(ctx.root, ctx.journal));
}

base::Result<Json> undo_write_command(const ArgReader& args, CommandContext& ctx) {
  const auto id = args.string("id");
  if (!id) return id.failure();
  return as_json(undo_write(ctx.root, ctx.journal, *id));
}

base::Result<Json> search_files_command(const ArgReader& args, CommandContext& ctx) {
  SearchQuery query;
  auto text = args.string("query");
  if (!text) return text.failure();
  query.text = std::move(*text);
  const auto regex = args.optional_boolean("regex");
  if (!regex) return regex.failure();
  // A missing regex flag means plain text search, and a missing path leaves the query's path
  // empty.
  query.regex = regex->value_or(false);
  auto within = args.optional_string("path");
  if (!within) return within.failure();
  query.path = std::move(*within);
  return as_json(search_files(ctx.root, query));
}

// Every workspace command, by name: the one table the shell registers and the harness runs.
constexpr std::array<Command, 12> kCommands = {{
    {"pick_folder", true, pick_folder_command},
    {"list_dir", false, list_dir_command},
    {"read_file", false, read_file_command},
    {"write_file", false, write_file_command},
    {"write_target", false, write_target_command},
    {"run_command", false, run_command_command},
    {"get_settings", false, get_settings_command},
    {"get_api_key", false, get_api_key_command},
    {"set_api_key", false, set_api_key_command},
    {"list_writes", false, list_writes_command},
    {"undo_write", false, undo_write_command},
    {"search_files", false, search_files_command},
}};

}  // namespace

// The span views the static table, so it stays valid for the whole program.
std::span<const Command> commands() { return kCommands; }

const Command* find_command(std::string_view name) {
  // A linear scan over the table that returns the first exact match.
  const auto* found = std::find_if(kCommands.begin(), kCommands.end(),
                                   [name](const Command& command) { return command.name == name; });
  return found == kCommands.end() ? nullptr : found;
}

bool is_command(std::string_view name) { return find_command(name) != nullptr; }

base::Result<Json> run(const Command& command, const ArgsJson& args, CommandContext& ctx) {
  const ArgReader arguments(command.name, args);
  // Arguments that are not one object (or null) fail here, before any handler runs.
  if (const auto checked = arguments.check_object(); !checked) return checked.failure();
  return command.run(arguments, ctx);
}

std::optional<base::Result<Json>> dispatch(std::string_view name, const ArgsJson& args,
                                           CommandContext& ctx) {
  const Command* command = find_command(name);
  if (command == nullptr) return std::nullopt;
  // An unknown name gives nothing, which is distinct from a command that ran and failed.
  return run(*command, args, ctx);
}

}  // namespace local_ide
