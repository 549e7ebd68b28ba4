// Confinement of the page's paths to the opened project folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"
#include "local_ide/project_root.h"

namespace local_ide {

// The plain names that a page path names, in order. Backslashes count as slashes, leading slashes
// are dropped, and empty and "." components name nothing. Fails with
// "path escapes project root: {}" for any ".." component and with "invalid path: {}" for a NUL
// byte, which the system calls would silently cut the path at. Drive designators mean nothing on
// this system and are taken as ordinary names.
base::Result<std::vector<std::string>> page_path_components(std::string_view page_path);

// "path escapes project root: {}" with the path as the page sent it.
base::Failure path_escapes(std::string_view page_path);

// The failure for a page path that open_beneath could not open beneath the root with `failure`:
// "path escapes project root: {}" when the path leads out of the project (through a link),
// otherwise "path not found: {} ({})" with the system error.
base::Failure not_resolved(std::string_view page_path, const base::Failure& failure);

// Confines `page_path` to the opened folder `root` and opens what it names, as an O_PATH
// descriptor for looking at it. Every step is taken relative to the folder's descriptor, so a
// folder on the way that is swapped for a link cannot lead out, and links are followed only while
// they stay inside. Page paths appear in the failure messages exactly as sent.
base::Result<base::UniqueFd> resolve_in_root(const OpenedRoot& root, std::string_view page_path);

}  // namespace local_ide
