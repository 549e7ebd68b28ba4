#include "platform/gtk/downloads.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

#include "glib/owned.h"
#include "platform/core/download_name.h"

namespace platform::gtk {
namespace {

// Numbered names tried before a download gives up.
constexpr int kNameAttempts = 1000;

// What the context's handler shares with each of its downloads.
struct Watch {
  DownloadNotice notice;
};

// What one download carries from the choice of its file to its end.
struct OneDownload {
  std::shared_ptr<Watch> watch;
  std::string path;  // the reserved file; empty until one is chosen
  bool failed = false;
};

// The user's download folder, or the home folder when the desktop names none.
std::string download_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return folder != nullptr ? folder : g_get_home_dir();
}

// Creates the first free file among the numbered forms of `name` in `folder`; the empty file
// holds the name until the download writes into it. Nothing when none could be created.
std::optional<std::string> reserve_file(const std::string& folder, const std::string& name) {
  for (int number = 0; number < kNameAttempts; ++number) {
    glib::Owned<gchar> path(
        g_build_filename(folder.c_str(), numbered_download_name(name, number).c_str(), nullptr));
    const int fd = ::open(path.get(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      ::close(fd);
      return std::string(path.get());
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

std::string base_name(const std::string& path) {
  glib::Owned<gchar> name(g_path_get_basename(path.c_str()));
  return name.get();
}

gboolean decide_destination_cb(WebKitDownload* download, const gchar* suggested, gpointer data) {
  auto* one = static_cast<OneDownload*>(data);
  const std::string folder = download_folder();
  (void)g_mkdir_with_parents(folder.c_str(), 0755);
  const auto path = reserve_file(folder, safe_download_name(suggested != nullptr ? suggested : ""));
  if (!path) {
    webkit_download_cancel(download);
    return TRUE;
  }
  one->path = *path;
  glib::Owned<gchar> uri(g_filename_to_uri(path->c_str(), nullptr, nullptr));
  // The reserved empty file is this download's own.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri.get());
  return TRUE;
}

void failed_cb(WebKitDownload*, GError* error, gpointer data) {
  auto* one = static_cast<OneDownload*>(data);
  one->failed = true;
  if (one->path.empty()) return;
  // What was received is of no use; the name is free again.
  (void)::unlink(one->path.c_str());
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    return;
  }
  one->watch->notice("Download failed",
                     base_name(one->path) + ": " + (error != nullptr ? error->message : "failed"));
}

void finished_cb(WebKitDownload*, gpointer data) {
  auto* one = static_cast<OneDownload*>(data);
  if (one->failed || one->path.empty()) return;
  glib::Owned<gchar> folder(g_path_get_dirname(one->path.c_str()));
  one->watch->notice("Download finished",
                     base_name(one->path) + " was saved in " + std::string(folder.get()));
}

void download_started_cb(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* one = new OneDownload{*static_cast<std::shared_ptr<Watch>*>(data), {}};
  // Freed with the last of the three handlers, that is with the download.
  g_signal_connect_data(
      download, "decide-destination", G_CALLBACK(decide_destination_cb), one,
      [](gpointer p, GClosure*) { delete static_cast<OneDownload*>(p); }, GConnectFlags(0));
  g_signal_connect(download, "failed", G_CALLBACK(failed_cb), one);
  g_signal_connect(download, "finished", G_CALLBACK(finished_cb), one);
}

}  // namespace

void handle_downloads(WebKitWebContext* context, DownloadNotice notice) {
  g_signal_connect_data(
      context, "download-started", G_CALLBACK(download_started_cb),
      new std::shared_ptr<Watch>(std::make_shared<Watch>(Watch{std::move(notice)})),
      [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<Watch>*>(p); },
      GConnectFlags(0));
}

}  // namespace platform::gtk
