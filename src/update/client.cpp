#include "update/client.h"

#include <fcntl.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/os_error.h"
#include "base/unique_fd.h"
#include "glib/owned.h"
#include "update/release_comment.h"

namespace update {
namespace {

using base::fail;
using base::ok;
using base::os_error_text;
using base::UniqueFd;

// Cancels the request when it has waited longer than its limit for the next thing to arrive:
// the answer, or the next chunk of the body. A stalled server ends the flow, never hangs it.
class Watchdog {
 public:
  Watchdog(GCancellable* cancellable, std::chrono::milliseconds limit)
      : cancellable_(cancellable), limit_(limit), thread_([this] { watch(); }) {}
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  // Something arrived: the wait starts again.
  void poke() {
    {
      const std::lock_guard lock(mutex_);
      poked_ = true;
    }
    wake_.notify_one();
  }
  bool fired() const {
    const std::lock_guard lock(mutex_);
    return fired_;
  }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    while (!done_) {
      poked_ = false;
      if (wake_.wait_for(lock, limit_, [this] { return done_ || poked_; })) continue;
      fired_ = true;
      g_cancellable_cancel(cancellable_);
      return;
    }
  }

  GCancellable* cancellable_;
  std::chrono::milliseconds limit_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  bool poked_ = false;
  bool fired_ = false;
  std::thread thread_;
};

glib::Owned<SoupSession> new_session(const CheckOptions& options) {
  glib::Owned<SoupSession> session(soup_session_new());
  if (options.proxy && !options.proxy->empty()) {
    const glib::Owned<GProxyResolver> resolver(
        g_simple_proxy_resolver_new(options.proxy->c_str(), nullptr));
    soup_session_set_proxy_resolver(session.get(), resolver.get());
  }
  return session;
}

// One GET on its way: the answer's headers have arrived and its body can be read.
struct Exchange {
  glib::Owned<SoupMessage> message;
  glib::Owned<GInputStream> body;
};

// Redirects followed before a request gives up.
constexpr int kRedirectLimit = 10;

bool is_redirect(guint status) {
  return status == SOUP_STATUS_MOVED_PERMANENTLY || status == SOUP_STATUS_FOUND ||
         status == SOUP_STATUS_SEE_OTHER || status == SOUP_STATUS_TEMPORARY_REDIRECT ||
         status == SOUP_STATUS_PERMANENT_REDIRECT;
}

// The refusal of an address: the first one asked for, or one a redirect leads to.
base::Failure refuse_address(const std::string& what, const std::string& url, bool redirected) {
  if (!redirected) return fail(what + ": " + url + " is not an https address");
  return fail(what + ": redirected to " + url + ", not an https address");
}

base::Failure invalid_address(const std::string& what, const std::string& url) {
  return fail(what + ": " + url + " is not a valid address");
}

// Sends a GET and waits for the answer's headers. Redirects are followed here, one hop at a time,
// and every address on the way must be allowed, not just the first and the last: a hop through
// a plain-text address elsewhere would let anyone on the way answer for the server. `what` words
// transport failures ("update check failed" or "update download failed").
base::Result<Exchange> send(SoupSession* session, const std::string& first_url,
                            const CheckOptions& options, GCancellable* cancellable,
                            Watchdog& watchdog, const std::string& what) {
  std::string url = first_url;
  for (int hop = 0;; ++hop) {
    if (!allowed_transport(url)) return refuse_address(what, url, hop > 0);
    glib::Owned<SoupMessage> message(soup_message_new("GET", url.c_str()));
    if (!message) return invalid_address(what, url);
    soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
    for (const auto& [name, value] : options.headers) {
      soup_message_headers_replace(headers, name.c_str(), value.c_str());
    }
    glib::Owned<GError> error;
    glib::Owned<GInputStream> body(
        soup_session_send(session, message.get(), cancellable, error.out()));
    if (watchdog.fired()) return fail("update timed out");
    if (!body) return fail(what + ": " + (error ? error->message : "no answer"));
    const guint status = soup_message_get_status(message.get());
    const char* location =
        soup_message_headers_get_one(soup_message_get_response_headers(message.get()), "Location");
    if (!is_redirect(status) || location == nullptr) {
      return Exchange{std::move(message), std::move(body)};
    }
    if (hop == kRedirectLimit) return fail(what + ": too many redirects");
    watchdog.poke();
    const glib::Owned<GUri> next(g_uri_parse_relative(soup_message_get_uri(message.get()), location,
                                                      GUriFlags(SOUP_HTTP_URI_FLAGS), nullptr));
    if (!next) return fail(what + ": redirected to an invalid address");
    url = glib::Owned<gchar>(g_uri_to_string(next.get())).get();
  }
}

bool is_success(guint status) { return status >= 200 && status < 300; }

base::Failure answered(guint status) {
  return fail("update server answered " + std::to_string(status));
}

// Reads at most `limit` bytes of the body, each chunk as it arrives. False with the failure set
// when reading failed, timed out, was cancelled or went past the limit (`too_long` then words it).
struct Reader {
  GInputStream* body;
  GCancellable* cancellable;
  Watchdog& watchdog;
  const std::atomic<bool>* cancelled;
  std::string what;

  template <class Chunk>
  base::Status read_all(std::uint64_t limit,
                        const std::function<base::Failure(std::uint64_t)>& too_long,
                        Chunk&& on_chunk) {
    std::array<std::uint8_t, 65536> buffer{};
    std::uint64_t total = 0;
    for (;;) {
      if (cancelled != nullptr && cancelled->load()) return fail(what + ": cancelled");
      glib::Owned<GError> error;
      const gssize n =
          g_input_stream_read(body, buffer.data(), buffer.size(), cancellable, error.out());
      if (watchdog.fired()) return fail("update timed out");
      if (n < 0) return fail(what + ": " + (error ? error->message : "read failed"));
      if (n == 0) return ok();
      watchdog.poke();
      total += static_cast<std::uint64_t>(n);
      if (total > limit) return too_long(total);
      if (auto done = on_chunk(std::span<const std::uint8_t>(buffer.data(), n)); !done) {
        return done;
      }
    }
  }
};

std::chrono::milliseconds limit_of(const CheckOptions& options) {
  return options.timeout.value_or(kDefaultTimeout);
}

std::string platform_of(const CheckOptions& options) {
  return options.target ? *options.target + "-" + kArch : std::string(kPlatform);
}

// A file name for the package: the last part of its URL when it is a plain .deb name.
std::string package_file_name(const std::string& url) {
  std::string fallback = "update.deb";
  const glib::Owned<GUri> parsed(g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!parsed) return fallback;
  const glib::Owned<gchar> base(g_path_get_basename(g_uri_get_path(parsed.get())));
  std::string name = base ? base.get() : "";
  if (name.size() <= 4 || name.substr(name.size() - 4) != ".deb" || name.front() == '.') {
    return fallback;
  }
  for (const char c : name) {
    const bool safe =
        g_ascii_isalnum(c) || c == '.' || c == '_' || c == '-' || c == '+' || c == '~';
    if (!safe) return fallback;
  }
  return name;
}

// Whether the package is still what download() verified: its bytes, read again through the
// descriptor held since the download, verify; and its path still names that very file, so a
// file put in its place is not what the installer gets.
base::Status still_as_verified(const UpdaterConfig& config, const DownloadedPackage& package) {
  const base::Failure changed = fail("update package changed after its download");
  const auto key = parse_release_key(config.release_key);
  if (!key) return fail("update signature is not by the release key");
  const int fd = package.descriptor();
  if (fd < 0) return changed;
  Verifier verifier(*key, package.signature());
  std::array<std::uint8_t, 65536> buffer{};
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(total));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("update install failed: " + base::os_error_text(errno));
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > kPackageLimit) return changed;
    verifier.update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
  }
  if (!verifier.finish()) return changed;
  struct stat held {};
  struct stat named {};
  if (::fstat(fd, &held) != 0 || ::lstat(package.file().c_str(), &named) != 0 ||
      !S_ISREG(named.st_mode) || held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
    return changed;
  }
  return ok();
}

}  // namespace

DownloadedPackage::~DownloadedPackage() {
  if (folder_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

base::Result<std::optional<Offer>> check(const UpdaterConfig& config, const CheckOptions& options) {
  const std::string target = options.target.value_or(kTarget);
  const std::string url = fill_endpoint(config.endpoint, config.current_version, target);
  const auto current = Version::parse(config.current_version);
  if (!current) return fail("update check failed: this program's version is not a version");

  auto session = new_session(options);
  const glib::Owned<GCancellable> cancellable(g_cancellable_new());
  Watchdog watchdog(cancellable.get(), limit_of(options));
  auto exchange =
      send(session.get(), url, options, cancellable.get(), watchdog, "update check failed");
  if (!exchange) return exchange.failure();
  const guint status = soup_message_get_status(exchange->message.get());
  if (status == SOUP_STATUS_NO_CONTENT) return std::optional<Offer>();
  if (!is_success(status)) return answered(status);

  std::string text;
  Reader reader{exchange->body.get(), cancellable.get(), watchdog, nullptr, "update check failed"};
  const auto read = reader.read_all(
      kManifestLimit,
      [](std::uint64_t) {
        return fail("update manifest is invalid: it is larger than 1048576 bytes");
      },
      [&](std::span<const std::uint8_t> chunk) {
        text.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        return base::Status(ok());
      });
  if (!read) return read.failure();

  const std::string platform = platform_of(options);
  auto manifest = parse_manifest(text, platform);
  if (!manifest) return fail("update manifest is invalid: " + manifest.error());
  const int order = compare(manifest->version, *current);
  if (order == 0 || (order < 0 && !options.allow_downgrades)) return std::optional<Offer>();
  if (!manifest->package) return fail("no update package for " + platform);
  Package package = *manifest->package;
  return std::optional<Offer>(Offer{std::move(*manifest), std::move(package)});
}

base::Result<DownloadedPackage> download(const UpdaterConfig& config, const Offer& offer,
                                         const CheckOptions& options, const DownloadEvents& events,
                                         const std::atomic<bool>* cancelled) {
  const auto key = parse_release_key(config.release_key);
  if (!key) return fail("update signature is not by the release key");
  auto signature = parse_signature(offer.package.minisig);
  if (!signature) return fail("update manifest is invalid: " + signature.error());

  const glib::Owned<gchar> folder_name(g_dir_make_tmp("quevra-update-XXXXXX", nullptr));
  if (!folder_name) return fail("update download failed: " + base::os_error_text(errno));
  DownloadedPackage package(folder_name.get(), std::filesystem::path(folder_name.get()) /
                                                   package_file_name(offer.package.url));
  // Read and write: the same descriptor is read again just before the installer gets the file.
  base::UniqueFd file(
      ::open(package.file().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!file) return fail("update download failed: " + base::os_error_text(errno));

  auto session = new_session(options);
  const glib::Owned<GCancellable> cancellable(g_cancellable_new());
  Watchdog watchdog(cancellable.get(), limit_of(options));
  auto exchange = send(session.get(), offer.package.url, options, cancellable.get(), watchdog,
                       "update download failed");
  if (!exchange) return exchange.failure();
  const guint status = soup_message_get_status(exchange->message.get());
  if (!is_success(status)) return answered(status);

  const auto too_large = [](std::uint64_t size) {
    return fail("update package too large (" + std::to_string(size) + " bytes; limit " +
                std::to_string(kPackageLimit) + " bytes)");
  };
  std::optional<std::uint64_t> length;
  SoupMessageHeaders* headers = soup_message_get_response_headers(exchange->message.get());
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
    length = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
    if (*length > kPackageLimit) return too_large(*length);
  }
  if (events.started) events.started(length);

  Verifier verifier(*key, *signature);
  Reader reader{exchange->body.get(), cancellable.get(), watchdog, cancelled,
                "update download failed"};
  const auto read =
      reader.read_all(kPackageLimit, too_large, [&](std::span<const std::uint8_t> chunk) {
        verifier.update(chunk);
        for (std::size_t done = 0; done < chunk.size();) {
          const ssize_t n = ::write(file.get(), chunk.data() + done, chunk.size() - done);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0)
            return base::Status(fail("update download failed: " + base::os_error_text(errno)));
          done += static_cast<std::size_t>(n);
        }
        if (events.progress) events.progress(chunk.size());
        return base::Status(ok());
      });
  if (!read) return read.failure();
  // The descriptor stays open; a write error that only showed at close shows here.
  if (::fsync(file.get()) != 0) {
    return fail("update download failed: " + base::os_error_text(errno));
  }
  if (auto verified = verifier.finish(); !verified) return verified.failure();
  const std::string platform = platform_of(options);
  if (!comment_names_release(signature->trusted_comment, offer.manifest.version_text, platform)) {
    return fail("update signature is not for version " + offer.manifest.version_text + " on " +
                platform);
  }
  (void)::fchmod(file.get(), 0400);
  package.hold(std::move(file), std::move(*signature));
  if (events.finished) events.finished();
  return package;
}

base::Status install(const UpdaterConfig& config, DownloadedPackage& package) {
  if (auto same = still_as_verified(config, package); !same) return same;
  gint argc = 0;
  glib::Owned<gchar*> parsed;
  glib::Owned<GError> error;
  if (!g_shell_parse_argv(config.installer.c_str(), &argc, parsed.out(), error.out())) {
    return fail("update install failed: " + std::string(error->message));
  }
  std::vector<char*> argv(parsed.get(), parsed.get() + argc);
  std::string path = package.file().string();
  argv.push_back(path.data());
  argv.push_back(nullptr);
  // Without G_SPAWN_DO_NOT_REAP_CHILD the installer is started through an intermediate process,
  // so it is nobody's child here and outlives this program.
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                     error.out())) {
    return fail("update install failed: " + std::string(error->message));
  }
  package.keep();
  return ok();
}

}  // namespace update
