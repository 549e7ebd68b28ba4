// The JSON form of the commands' result records, with their keys in the documented order.
#pragma once

#include <vector>

#include "local_ide/changes.h"
#include "local_ide/commands.h"
#include "local_ide/pick_folder.h"
#include "local_ide/runner.h"
#include "local_ide/search.h"
#include "local_ide/settings.h"
#include "local_ide/tree.h"
#include "local_ide/write_target.h"

namespace local_ide {

// {"root", "name"}
Json to_json(const ProjectInfo& project);

// {"name", "path", "is_dir", "size", "children", "truncated"}: "children" only when there are
// any, "truncated" only when true. Takes the tree apart to move its strings instead of copying.
Json to_json(TreeNode&& node);

// {"code", "stdout", "stderr", "timed_out"}
Json to_json(RunResult&& run);

// {"path", "target", "through_link"}
Json to_json(WriteTarget&& target);

// {"id", "path", "time", "created", "undoable"}
Json to_json(const ChangeRecord& change);
// A list of those.
Json to_json(std::vector<ChangeRecord>&& changes);

// {"matches": [{"path", "line", "text"}...], "total", "truncated", "skipped"}
Json to_json(SearchResult&& result);

// {"has_key", "base_url"}, base_url null when none is set.
Json to_json(const SettingsSummary& summary);

}  // namespace local_ide
