#include "commands.h"

#include <array>

#include "file_io.h"
#include "pick_folder.h"
#include "records_json.h"
#include "runner.h"
#include "tree.h"

namespace local_ide {
namespace {

constexpr std::array<std::string_view, 8> kCommandNames = {
    "pick_folder", "list_dir",     "read_file",   "write_file",
    "run_command", "get_settings", "get_api_key", "set_api_key"};

// Reads the page's arguments for one command. Every refusal names the key as the page spells it
// and the command, so a caller can tell exactly what to fix.
class Arguments {
 public:
  Arguments(std::string_view command, const Json& args) : command_(command), args_(args) {}

  // Arguments come as one object; a call without any (null) is an empty object.
  Status check_object() const {
    if (args_.is_null() || args_.is_object()) return ok();
    return fail("invalid args for command `" + std::string(command_) + "`: expected a JSON object");
  }

  Result<std::string> string(const char* key) const {
    const Json* value = find(key);
    if (value == nullptr) return missing(key);
    if (!value->is_string()) return refuse(key, "expected a string");
    return value->get<std::string>();
  }

  Result<std::vector<std::string>> string_list(const char* key) const {
    const Json* value = find(key);
    if (value == nullptr) return missing(key);
    const auto not_list = [&] { return refuse(key, "expected a list of strings"); };
    if (!value->is_array()) return not_list();
    std::vector<std::string> list;
    list.reserve(value->size());
    for (const auto& item : *value) {
      if (!item.is_string()) return not_list();
      list.push_back(item.get<std::string>());
    }
    return list;
  }

  // Absent and null both mean "no value".
  Result<std::optional<std::string>> optional_string(const char* key) const {
    const Json* value = find(key);
    if (value == nullptr || value->is_null()) return std::optional<std::string>();
    if (!value->is_string()) return refuse(key, "expected a string or null");
    return std::optional<std::string>(value->get<std::string>());
  }

 private:
  const Json* find(const char* key) const {
    if (!args_.is_object()) return nullptr;
    const auto found = args_.find(key);
    return found == args_.end() ? nullptr : &*found;
  }

  Failure refuse(const char* key, const std::string& reason) const {
    return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
                "`: " + reason);
  }
  Failure missing(const char* key) const {
    return refuse(key, "missing required key " + std::string(key));
  }

  std::string_view command_;
  const Json& args_;
};

template <class T>
Result<Json> as_json(Result<T>&& result) {
  if (!result) return result.failure();
  return to_json(std::move(result).value());
}

Result<Json> run(std::string_view name, const Arguments& args, CommandContext& ctx) {
  if (name == "pick_folder") {
    const std::optional<std::string> chosen =
        ctx.pick_folder_dialog ? ctx.pick_folder_dialog() : std::nullopt;
    auto project = pick_folder(ctx.root, chosen);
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
    const auto written = write_file(ctx.root, *path, *content);
    if (!written) return written.failure();
    return Json(true);
  }
  if (name == "run_command") {
    const auto program = args.string("program");
    if (!program) return program.failure();
    const auto arguments = args.string_list("args");
    if (!arguments) return arguments.failure();
    return as_json(run_command(ctx.root, *program, *arguments));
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

std::optional<Result<Json>> dispatch(std::string_view name, const Json& args, CommandContext& ctx) {
  if (!is_command(name)) return std::nullopt;
  const Arguments arguments(name, args);
  if (const auto checked = arguments.check_object(); !checked) {
    return Result<Json>(checked.failure());
  }
  return run(name, arguments, ctx);
}

}  // namespace local_ide
