// Confinement of the page's paths to the opened project folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace local_ide {

// The plain names that a page path names, in order. Backslashes count as slashes, leading slashes
// are dropped, and empty and "." components name nothing. Fails with
// "path escapes project root: {}" for any ".." component and with "invalid path: {}" for a NUL
// byte, which the system calls would silently cut the path at. Drive designators mean nothing on
// this system and are taken as ordinary names.
Result<std::vector<std::string>> page_path_components(std::string_view page_path);

// The canonical root followed by the given plain names.
std::string join_components(const std::string& canonical_root,
                            const std::vector<std::string>& components);

// Confines `page_path` to the project folder `root` and returns the absolute path it names, which
// is the canonical root itself or lies beneath it.
//
// With `must_exist` the whole path is canonicalised, so every link on it is followed and judged by
// its destination. Without it only the parent folder must exist; a final name that is a symbolic
// link is replaced by its destination, so a write through a link is judged by where it leads.
//
// Failures: "path escapes project root: {}", "project root unavailable: {}",
// "path not found: {} ({})", "invalid path: {}", "parent folder not found for {}: {}"; page paths
// appear in them exactly as sent.
Result<std::filesystem::path> resolve_in_root(const std::filesystem::path& root,
                                              std::string_view page_path, bool must_exist);

}  // namespace local_ide
