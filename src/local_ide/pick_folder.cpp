#include "local_ide/pick_folder.h"

#include <glib.h>

#include <filesystem>

#include "glib/owned.h"
#include "local_ide/canonical_path.h"
#include "local_ide/utf8.h"

namespace local_ide {
namespace {

// A chooser hands over a URI when the folder came through the desktop portal. An absolute path
// never looks like one, so a path holding "://" further on is still taken as a path.
bool looks_like_uri(const std::string& item) {
  if (item.empty() || item.front() == '/') return false;
  return static_cast<bool>(glib::Owned<gchar>(g_uri_parse_scheme(item.c_str())));
}

base::Result<std::string> to_local_path(const std::string& chosen) {
  if (!looks_like_uri(chosen)) return chosen;
  glib::Owned<GError> error;
  glib::Owned<gchar> hostname;
  const glib::Owned<gchar> path(g_filename_from_uri(chosen.c_str(), hostname.out(), error.out()));
  if (!path) return base::fail("invalid folder: " + std::string(error->message));
  // This system reaches a network share only through a local mount point, so a URI naming
  // another host has no path here.
  if (hostname && g_strcmp0(hostname.get(), "localhost") != 0) {
    return base::fail("invalid folder: the URI names the remote host " +
                      std::string(hostname.get()));
  }
  return std::string(path.get());
}

}  // namespace

base::Result<ProjectInfo> open_folder(ProjectRoot& root, const std::string& chosen) {
  const auto path = to_local_path(chosen);
  if (!path) return path.failure();

  auto canonical = canonical_path(*path);
  if (!canonical) return base::fail("cannot open folder: " + canonical.error());

  ProjectInfo project;
  project.root = utf8_lossy(*canonical);
  const auto split = split_last(*canonical);
  project.name = split ? utf8_lossy(split->name) : project.root;

  // The folder is held open from here on: commands act through this descriptor, not the path.
  auto opened = OpenedRoot::open(std::move(*canonical));
  if (!opened) {
    if (opened.kind() == base::FailureKind::kNotAFolder)
      return base::fail("selected path is not a folder");
    return base::fail("cannot open folder: " + opened.error());
  }

  const auto stored = root.replace(std::move(*opened));
  if (!stored) return stored.failure();
  return project;
}

std::string chooser_start_folder(const ProjectRoot& root) {
  if (const auto opened = current_root(root)) {
    std::string parent = std::filesystem::path((*opened)->path()).parent_path().string();
    if (g_file_test(parent.c_str(), G_FILE_TEST_IS_DIR)) return parent;
  }
  return g_get_home_dir();
}

base::Result<std::optional<ProjectInfo>> pick_folder(ProjectRoot& root,
                                                     const std::optional<std::string>& chosen) {
  if (!chosen) return std::optional<ProjectInfo>();
  auto project = open_folder(root, *chosen);
  if (!project) return project.failure();
  return std::optional<ProjectInfo>(std::move(*project));
}

}  // namespace local_ide
