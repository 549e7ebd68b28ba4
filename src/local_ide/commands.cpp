#include "local_ide/commands.h"

#include <algorithm>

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

template <class T>
Result<Json> as_json(Result<T>&& result) {
  if (!result) return result.failure();
  return to_json(std::move(result).value());
}

Result<Json> run(std::string_view name, const ArgReader& args, CommandContext& ctx) {
  if (name == "pick_folder") {
    auto project = pick_folder(ctx.root, ctx.chosen_folder);
    if (!project) return project.failure();
    return *project ? to_json(**project) : Json(nullptr);
  }
  if (name == "list_dir") return as_json(list_dir(ctx.root));
  if (name == "read_file") {
    const auto path = args.string("path");
    if (!path) return path.failure();
    auto text = read_file(ctx.root, *path);
    if (!text) return text.failure();
    return Json(std::move(text).value());
  }
  if (name == "write_file") {
    const auto path = args.string("path");
    if (!path) return path.failure();
    const auto content = args.string("content");
    if (!content) return content.failure();
    const auto written = write_file(ctx.root, *path, *content, &ctx.journal);
    if (!written) return written.failure();
    return Json(true);
  }
  if (name == "write_target") {
    const auto path = args.string("path");
    if (!path) return path.failure();
    return as_json(write_target(ctx.root, *path));
  }
  if (name == "run_command") {
    const auto program = args.string("program");
    if (!program) return program.failure();
    const auto arguments = args.string_list("args");
    if (!arguments) return arguments.failure();
    return as_json(run_command(ctx.root, *program, *arguments));
  }
  if (name == "list_writes") return as_json(list_writes(ctx.root, ctx.journal));
  if (name == "undo_write") {
    const auto id = args.string("id");
    if (!id) return id.failure();
    return as_json(undo_write(ctx.root, ctx.journal, *id));
  }
  if (name == "search_files") {
    SearchQuery query;
    auto text = args.string("query");
    if (!text) return text.failure();
    query.text = std::move(*text);
    const auto regex = args.optional_boolean("regex");
    if (!regex) return regex.failure();
    query.regex = regex->value_or(false);
    auto within = args.optional_string("path");
    if (!within) return within.failure();
    query.path = std::move(*within);
    return as_json(search_files(ctx.root, query));
  }
  if (name == "get_settings") return to_json(ctx.settings.get_settings());
  if (name == "get_api_key") {
    const auto key = ctx.settings.get_api_key();
    return key ? Json(*key) : Json(nullptr);
  }
  // set_api_key: the page's apiKey and baseUrl bind to api_key and base_url.
  const auto api_key = args.string("apiKey");
  if (!api_key) return api_key.failure();
  const auto base_url = args.optional_string("baseUrl");
  if (!base_url) return base_url.failure();
  const auto saved = ctx.settings.set_api_key(*api_key, *base_url);
  if (!saved) return saved.failure();
  return Json(true);
}

}  // namespace

bool is_command(std::string_view name) {
  return std::find(kCommandNames.begin(), kCommandNames.end(), name) != kCommandNames.end();
}

bool asks_for_folder(std::string_view name) { return name == "pick_folder"; }

std::optional<Result<Json>> dispatch(std::string_view name, const ArgsJson& args,
                                     CommandContext& ctx) {
  if (!is_command(name)) return std::nullopt;
  const ArgReader arguments(name, args);
  if (const auto checked = arguments.check_object(); !checked) {
    return Result<Json>(checked.failure());
  }
  return run(name, arguments, ctx);
}

}  // namespace local_ide
