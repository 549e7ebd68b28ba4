#include "local_ide/records_json.h"

namespace local_ide {
namespace {

// Builds an object from its members in order. ordered_json keeps its members in a vector; filling
// that vector directly skips the key look-up that operator[] does for every member, which counts
// for a tree of twenty thousand nodes.
class ObjectBuilder {
 public:
  explicit ObjectBuilder(std::size_t members) { object_.reserve(members); }
  ObjectBuilder& add(const char* key, Json value) {
    object_.emplace_back(key, std::move(value));
    return *this;
  }
  // Not "return {object_}": for a JSON value that braced form means a one-element array.
  Json build() { return Json(std::move(object_)); }  // NOLINT(modernize-return-braced-init-list)

 private:
  Json::object_t object_;
};

}  // namespace

Json to_json(const ProjectInfo& project) {
  return ObjectBuilder(2).add("root", project.root).add("name", project.name).build();
}

Json to_json(TreeNode&& node) {
  ObjectBuilder object(6);
  object.add("name", std::move(node.name))
      .add("path", std::move(node.path))
      .add("is_dir", node.is_dir)
      .add("size", node.size);
  if (!node.children.empty()) {
    Json::array_t children;
    children.reserve(node.children.size());
    for (auto& child : node.children) children.push_back(to_json(std::move(child)));
    object.add("children", Json(std::move(children)));
  }
  if (node.truncated) object.add("truncated", true);
  return object.build();
}

Json to_json(RunResult&& run) {
  return ObjectBuilder(4)
      .add("code", run.code)
      .add("stdout", std::move(run.stdout_text))
      .add("stderr", std::move(run.stderr_text))
      .add("timed_out", run.timed_out)
      .build();
}

Json to_json(WriteTarget&& target) {
  return ObjectBuilder(3)
      .add("path", std::move(target.path))
      .add("target", std::move(target.target))
      .add("through_link", target.through_link)
      .build();
}

Json to_json(const ChangeRecord& change) {
  return ObjectBuilder(5)
      .add("id", change.id)
      .add("path", change.path)
      .add("time", change.time)
      .add("created", change.created)
      .add("undoable", change.undoable)
      .build();
}

Json to_json(std::vector<ChangeRecord>&& changes) {
  Json::array_t list;
  list.reserve(changes.size());
  for (const auto& change : changes) list.push_back(to_json(change));
  return Json(std::move(list));  // NOLINT(modernize-return-braced-init-list): {} is an array
}

Json to_json(SearchResult&& result) {
  Json::array_t matches;
  matches.reserve(result.matches.size());
  for (auto& match : result.matches) {
    matches.push_back(ObjectBuilder(3)
                          .add("path", std::move(match.path))
                          .add("line", match.line)
                          .add("text", std::move(match.text))
                          .build());
  }
  return ObjectBuilder(4)
      .add("matches", Json(std::move(matches)))
      .add("total", result.total)
      .add("truncated", result.truncated)
      .add("skipped", result.skipped)
      .build();
}

Json to_json(const SettingsSummary& summary) {
  return ObjectBuilder(2)
      .add("has_key", summary.has_key)
      .add("base_url", summary.base_url ? Json(*summary.base_url) : Json(nullptr))
      .build();
}

}  // namespace local_ide
