// Opening a project folder: the chosen item becomes the stored, canonical project root.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "local_ide/project_root.h"

namespace local_ide {

struct ProjectInfo {
  std::string root;  // the canonical folder path as text
  std::string name;  // its last component, or the whole root text when it has none
};

// Turns the item that the folder chooser returned (a path, or a file:// URI) into the canonical
// folder, stores it in `root` and describes it. A failure leaves the stored folder as it was.
base::Result<ProjectInfo> open_folder(ProjectRoot& root, const std::string& chosen);

// The title of pick_folder's chooser: what the Local Projects page's button says.
inline constexpr char kChooserTitle[] = "Открыть папку";

// Where pick_folder's chooser opens: the parent of the open folder, so that a neighbouring
// project is one step away; the home folder while none is open, or when that parent is gone.
std::string chooser_start_folder(const ProjectRoot& root);

// The command: nothing when the user cancelled the chooser (the stored folder stays), otherwise
// open_folder of the chosen item.
base::Result<std::optional<ProjectInfo>> pick_folder(ProjectRoot& root,
                                                     const std::optional<std::string>& chosen);

}  // namespace local_ide
