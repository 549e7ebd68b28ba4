// The update flow against a loopback update server: check, download, verify, install.
#include <glib.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "release_fixture.h"
#include "update/client.h"
#include "update/service.h"
#include "update_server.h"

namespace update::testing {
namespace {

using namespace std::chrono_literals;

// The endpoint path once its target, arch and current-version placeholders are filled for version
// 0.1.0.
constexpr char kEndpointPath[] = "/desktop/updates/linux/x86_64/0.1.0";

// Each test process downloads into a temporary folder of its own (set before GLib first reads
// TMPDIR), so that tests running at the same time never see each other's update folders.
class PrivateTemporaryFolder {
 public:
  PrivateTemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "quevra-client-test-XXXXXX").string();
    // mkdtemp fills the X's in place, which is why the pattern's buffer is passed; on failure
    // path_ stays empty, TMPDIR is left alone and the destructor removes nothing.
    if (::mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    ::setenv("TMPDIR", path_.c_str(), 1);
  }
  PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
  PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;
  ~PrivateTemporaryFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }

 private:
  fs::path path_;
};
// A namespace-scope object, constructed before main and so before any test asks GLib for the
// temporary folder.
const PrivateTemporaryFolder kTemporaryFolder;

std::string manifest(const std::string& version, const std::string& package_url,
                     const std::string& minisig) {
  // One package entry is keyed by the target this build asks for, holding the package's address
  // and its signature.
  nlohmann::json json = {
      {"version", version},
      {"date", "2026-12-15T10:00:00Z"},
      {"notes", "Faster, with fewer faults."},
      {"packages", {{"linux-x86_64", {{"url", package_url}, {"minisig", minisig}}}}}};
  return json.dump();
}

// The update folders in the temporary folder: none may stay behind after a failure.
std::set<std::string> update_folders() {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(g_get_tmp_dir())) {
    const std::string name = entry.path().filename().string();
    // rfind at position 0 is a prefix test: only names beginning with the update prefix are
    // collected.
    if (name.rfind("quevra-update-", 0) == 0) names.insert(name);
  }
  return names;
}

class UpdateFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two keys are made: "release" becomes the trusted key in the config, while "other" signs
    // packages that must be refused.
    folder_.make_key("release");
    folder_.make_key("other");
    package_ = folder_.path() / "quevra-desktop_0.2.0_amd64.deb";
    put_text(package_, bytes_);
    config_.endpoint =
        server_.origin() + "/desktop/updates/{{target}}/{{arch}}/{{current_version}}";
    config_.release_key = folder_.release_key("release");
    config_.current_version = "0.1.0";
    // A snapshot of the update folders before the test, which every check for leftovers compares
    // against.
    before_ = update_folders();
  }

  // Serves a manifest offering `version` whose package is `package_bytes` signed as `minisig`.
  void offer(const std::string& version, const std::string& minisig,
             const UpdateServer::Answer& package) {
    // The manifest points the package at this server's own package path, so both requests reach
    // the loopback server.
    server_.answer(
        kEndpointPath,
        UpdateServer::status(200, manifest(version, server_.origin() + "/p/pkg.deb", minisig)));
    server_.answer("/p/pkg.deb", package);
  }

  // Turns a check into one string: its error, or a fixed marker when it succeeds.
  std::string check_failure(const CheckOptions& options = {}) {
    const auto result = check(config_, options);
    return result ? "(no failure)" : result.error();
  }

  // The prefixes separate a failed check and a check that offered nothing from a failed download,
  // so a single expected string shows which step failed.
  std::string download_failure(const CheckOptions& options = {}) {
    const auto offered = check(config_, options);
    if (!offered) return "check: " + offered.error();
    if (!*offered) return "check: no update";
    const auto got = download(config_, **offered, options, {});
    return got ? "(downloaded)" : got.error();
  }

  ReleaseFolder folder_;
  UpdateServer server_;
  UpdaterConfig config_;
  fs::path package_;
  const std::string bytes_ = "!<arch>\n" + std::string(300000, 'p');
  std::set<std::string> before_;
};

TEST_F(UpdateFlow, OffersOnlyNewerVersionsUnlessDowngradesAreAllowed) {
  // A 204 answer means no update: the check succeeds but holds no offer.
  server_.answer(kEndpointPath, UpdateServer::status(204));
  auto none = check(config_, {});
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(*none);

  const std::string minisig = folder_.sign("release", package_);
  // An equal version is never offered, an older one only when downgrades are allowed, and a
  // pre-release of a higher version counts as newer.
  for (const auto& [version, allow, offered] :
       {std::tuple{"0.1.0", false, false}, std::tuple{"0.0.9", false, false},
        std::tuple{"0.0.9", true, true}, std::tuple{"0.2.0-rc.1", false, true},
        std::tuple{"0.2.0", false, true}}) {
    offer(version, minisig, UpdateServer::status(200, bytes_));
    CheckOptions options;
    options.allow_downgrades = allow;
    const auto result = check(config_, options);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->has_value(), offered) << version << (allow ? " with downgrades" : "");
    if (*result) {
      EXPECT_EQ((*result)->manifest.version_text, version);
      EXPECT_EQ((*result)->manifest.notes, "Faster, with fewer faults.");
      EXPECT_EQ((*result)->manifest.date, "2026-12-15T10:00:00Z");
    }
  }
  // Every check asked for the path with its placeholders filled.
  for (const auto& path : server_.asked()) EXPECT_EQ(path, kEndpointPath);

  // Percent-encoded braces are filled the same way.
  config_.endpoint =
      server_.origin() + "/desktop/updates/%7B%7Btarget%7D%7D/{{arch}}/%7b%7bcurrent_version%7d%7d";
  ASSERT_TRUE(check(config_, {}));
  EXPECT_EQ(server_.asked().back(), kEndpointPath);
}

TEST_F(UpdateFlow, CheckFailuresNameTheirCause) {
  server_.answer(kEndpointPath, UpdateServer::status(503));
  EXPECT_EQ(check_failure(), "update server answered 503");

  server_.answer(kEndpointPath, UpdateServer::status(200, "{\"version\": \"0.2.0\"}"));
  // A manifest without a packages object is refused, naming the missing field.
  EXPECT_EQ(check_failure(), "update manifest is invalid: \"packages\" is missing");

  server_.answer(
      kEndpointPath,
      UpdateServer::status(200, R"({"version": "0.2.0", "packages": {"windows-x86_64": {}}})"));
  EXPECT_EQ(check_failure(), "no update package for linux-x86_64");

  // The header announces 90 bytes but only one follows, so reading the body can only end with the
  // 300 ms timeout.
  server_.answer(kEndpointPath,
                 UpdateServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 90\r\n\r\n{", 60});
  CheckOptions quick;
  quick.timeout = 300ms;
  EXPECT_EQ(check_failure(quick), "update timed out");

  // Nothing listens on loopback port 1, so the connection fails; only the prefix is checked
  // because the rest of the message comes from the system.
  config_.endpoint = "http://127.0.0.1:1/desktop/updates/{{target}}/{{arch}}/{{current_version}}";
  EXPECT_EQ(check_failure().rfind("update check failed: ", 0), 0U) << check_failure();
  // Plain http is refused for a non-loopback host before any connection, while the loopback test
  // server is allowed over http.
  config_.endpoint = "http://updates.example/x";
  EXPECT_EQ(check_failure(),
            "update check failed: http://updates.example/x is not an https address");
}

TEST_F(UpdateFlow, DownloadDeliversTheVerifiedPackageWithProgress) {
  offer("0.2.0", folder_.sign("release", package_), UpdateServer::status(200, bytes_));
  const auto offered = check(config_, {});
  ASSERT_TRUE(offered && *offered);

  std::optional<std::uint64_t> announced;
  std::uint64_t received = 0;
  bool finished = false;
  // The three events report the announced length, each chunk's size, and the end of the download.
  DownloadEvents events{[&](std::optional<std::uint64_t> length) { announced = length; },
                        [&](std::size_t chunk) { received += chunk; }, [&] { finished = true; }};
  {
    auto package = download(config_, **offered, {}, events);
    ASSERT_TRUE(package) << package.error();
    EXPECT_EQ(file_text(package->file()), bytes_);
    EXPECT_EQ(package->file().filename(), "pkg.deb");
    // The folder holding the package is open to its owner only.
    EXPECT_EQ(fs::status(package->file().parent_path()).permissions() & fs::perms::all,
              fs::perms::owner_all);
    EXPECT_EQ(announced, bytes_.size());
    EXPECT_EQ(received, bytes_.size());
    EXPECT_TRUE(finished);
  }
  // The package object owned its folder: once it leaves the scope above, no update folder is left
  // behind.
  EXPECT_EQ(update_folders(), before_);
}

TEST_F(UpdateFlow, EveryBadPackageIsRefusedAndLeavesNothingBehind) {
  std::string flipped = bytes_;
  // One byte of the package is altered, so the signature that is otherwise good no longer matches.
  flipped[1000] ^= 1;
  // A comment edited to name another version, so that the package passes for it.
  std::string edited = folder_.sign("release", package_);
  // 13 is the length of "version:0.2.0", so exactly that field is replaced in the signed comment.
  edited.replace(edited.find("version:0.2.0"), 13, "version:0.3.0");
  const std::string good = folder_.sign("release", package_);
  const std::string by_other = folder_.sign("other", package_);
  const std::string legacy = folder_.sign("release", package_, /*legacy=*/true);
  // The short timeout keeps the stalling-server case quick.
  CheckOptions quick;
  quick.timeout = 300ms;

  struct Case {
    const char* what;
    std::string minisig;
    UpdateServer::Answer package;
    std::string expected;
  };
  for (const Case& c : {
           Case{"another key", by_other, UpdateServer::status(200, bytes_),
                "update signature is not by the release key"},
           Case{"a flipped byte", good, UpdateServer::status(200, flipped),
                "update signature does not verify"},
           Case{"an edited trusted comment", edited, UpdateServer::status(200, bytes_),
                "update signature does not verify"},
           Case{"a legacy signature", legacy, UpdateServer::status(200, bytes_),
                "update signature does not verify"},
           Case{"a missing package", good, UpdateServer::status(404), "update server answered 404"},
           Case{"a package over the limit", good,
                UpdateServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 600000000\r\n\r\nxx", 48},
                "update package too large (600000000 bytes; limit 536870912 bytes)"},
           Case{"a server that stalls mid-body", good,
                UpdateServer::Answer{UpdateServer::status(200, bytes_).bytes, 5000},
                "update timed out"},
       }) {
    offer("0.2.0", c.minisig, c.package);
    EXPECT_EQ(download_failure(quick), c.expected) << c.what;
    // Every refusal, whatever its cause, must remove the update folder it made.
    EXPECT_EQ(update_folders(), before_) << c.what;
  }
}

TEST_F(UpdateFlow, InstallHandsThePackageToTheInstaller) {
  offer("0.2.0", folder_.sign("release", package_), UpdateServer::status(200, bytes_));
  const fs::path received = folder_.path() / "installed.deb";
  const fs::path script = folder_.path() / "installer.sh";
  // The script copies its second argument to a .part file and then renames it, so the loop below
  // never sees a half-written copy.
  put_text(script, "#!/bin/sh\ncp \"$2\" \"" + received.string() + ".part\" && mv \"" +
                       received.string() + ".part\" \"" + received.string() + "\"\n");
  // With "--yes" as the first argument, the package path that install adds lands in $2.
  config_.installer = "/bin/sh " + script.string() + " --yes";
  const auto offered = check(config_, {});
  ASSERT_TRUE(offered && *offered);
  auto package = download(config_, **offered, {}, {});
  ASSERT_TRUE(package) << package.error();
  ASSERT_TRUE(install(config_, *package)) << "installer did not start";
  // The installer runs on its own, so the test waits up to 100 × 50 ms = 5 s for the copy to
  // appear.
  for (int i = 0; i < 100 && !fs::exists(received); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(file_text(received), bytes_);
}

TEST_F(UpdateFlow, TheSignatureMustNameTheOfferedReleaseInItsTrustedComment) {
  struct Case {
    const char* what;
    std::string comment;
    std::string version;  // offered by the manifest
    std::string expected;
  };
  // A trusted comment with four tab-separated fields, naming version 0.2.0 for the linux-x86_64
  // target.
  const std::string for_020 = "timestamp:1\tfile:p.deb\tversion:0.2.0\ttarget:linux-x86_64";
  const std::string refused = "update signature is not for version 0.3.0 on linux-x86_64";
  // The offered version and the target must each appear exactly once as whole tab-separated
  // fields; field order is free, while a repeated version, a version that only begins alike, or
  // fields separated by spaces are refused.
  for (const Case& c : {
           Case{"the release it names", for_020, "0.2.0", "(downloaded)"},
           Case{"fields in another order", "target:linux-x86_64\tversion:0.3.0", "0.3.0",
                "(downloaded)"},
           Case{"an older release offered as a newer one", for_020, "0.3.0", refused},
           Case{"another target", "version:0.3.0\ttarget:windows-x86_64", "0.3.0", refused},
           Case{"no release named", "test release", "0.3.0", refused},
           Case{"the version named twice", "version:0.3.0\tversion:0.1.0\ttarget:linux-x86_64",
                "0.3.0", refused},
           Case{"a version that only begins alike", "version:0.3.0-rc.1\ttarget:linux-x86_64",
                "0.3.0", refused},
           Case{"fields run together with spaces", "version:0.3.0 target:linux-x86_64", "0.3.0",
                refused},
       }) {
    offer(c.version, folder_.sign("release", package_, false, c.comment),
          UpdateServer::status(200, bytes_));
    EXPECT_EQ(download_failure(), c.expected) << c.what;
    // A signature refused for its comment must also leave no update folder behind.
    EXPECT_EQ(update_folders(), before_) << c.what;
  }
}

TEST_F(UpdateFlow, EveryRedirectHopMustBeAllowed) {
  const std::string minisig = folder_.sign("release", package_);
  const std::string manifest_text = manifest("0.2.0", server_.origin() + "/p/pkg.deb", minisig);
  // A 307 answer with only a Location header, for building each redirect hop.
  const auto redirect = [](const std::string& to) {
    return UpdateServer::status(307, "", "Location: " + to + "\r\n");
  };
  server_.answer("/p/pkg.deb", UpdateServer::status(200, bytes_));
  server_.answer("/m", UpdateServer::status(200, manifest_text));
  server_.answer("/loop", redirect("/loop"));
  struct Case {
    const char* what;
    UpdateServer::Answer first;
    std::string expected;
  };
  for (const Case& c : {
           // A relative hop within loopback succeeds, a hop to plain http elsewhere is refused
           // even if it would lead back, a file address is refused, and a path that redirects to
           // itself ends at the redirect limit.
           Case{"loopback to loopback, relative", redirect("/m"), "(no failure)"},
           Case{"loopback, plain text elsewhere, back to loopback",
                redirect("http://updates.example/bounce?to=" + server_.origin() + "/m"),
                "update check failed: redirected to http://updates.example/bounce?to=" +
                    server_.origin() + "/m, not an https address"},
           Case{"to a file", redirect("file:///etc/passwd"),
                "update check failed: redirected to file:///etc/passwd, not an https address"},
           Case{"without end", redirect("/loop"), "update check failed: too many redirects"},
       }) {
    server_.answer(kEndpointPath, c.first);
    EXPECT_EQ(check_failure(), c.expected) << c.what;
  }
  // The elsewhere address was never asked for: the hop was refused before any request.
  for (const auto& path : server_.asked()) EXPECT_EQ(path.find("bounce"), std::string::npos);

  // The package's own address is held to the same rule.
  server_.answer(kEndpointPath,
                 UpdateServer::status(200, manifest("0.2.0", server_.origin() + "/r", minisig)));
  // The package address redirects to plain http on another host, and the download refuses that hop
  // the same way the check does.
  server_.answer("/r", redirect("http://10.0.0.1/pkg.deb"));
  EXPECT_EQ(download_failure(),
            "update download failed: redirected to http://10.0.0.1/pkg.deb, not an https address");
}

// What a file put in the package's place between download() and install() leads to: the
// installer never sees it.
TEST_F(UpdateFlow, InstallHandsOverOnlyThePackageAsItWasVerified) {
  offer("0.2.0", folder_.sign("release", package_), UpdateServer::status(200, bytes_));
  const fs::path log = folder_.path() / "installer.log";
  const fs::path script = folder_.path() / "installer.sh";
  // The script appends the bytes of its last argument to the log, so the log records exactly what
  // each run of the installer received, and how many times it ran.
  put_text(script, "#!/bin/sh\nfor last; do :; done\ncat \"$last\" >> \"" + log.string() + "\"\n");
  config_.installer = "/bin/sh " + script.string();
  const std::string signed_bytes = bytes_;
  std::string tampered = bytes_;
  tampered[5000] ^= 1;

  struct Case {
    const char* what;
    std::function<void(const fs::path& file)> meddle;
    std::string expected;
  };
  for (const Case& c : {
           Case{"another file renamed over it",
                [&](const fs::path& file) {
                  // A file with one changed byte is written beside the package and renamed over
                  // it.
                  put_text(file.string() + ".new", tampered);
                  fs::rename(file.string() + ".new", file);
                },
                "update package changed after its download"},
           Case{"its bytes changed in place",
                [&](const fs::path& file) {
                  // Owner write is added before the file is opened, so the byte can be changed in
                  // place.
                  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
                  std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
                  out.seekp(5000);
                  out.put(static_cast<char>(signed_bytes[5000] ^ 1));
                },
                "update package changed after its download"},
           Case{"a link to a signed copy put in its place",
                [&](const fs::path& file) {
                  const fs::path copy = folder_.path() / "copy.deb";
                  put_text(copy, signed_bytes);
                  fs::remove(file);
                  // The symlink leads to a copy with the very bytes that were signed, and is still
                  // refused.
                  fs::create_symlink(copy, file);
                },
                "update package changed after its download"},
           Case{"removed", [](const fs::path& file) { fs::remove(file); },
                "update package changed after its download"},
           Case{"left alone", [](const fs::path&) {}, "(installed)"},
       }) {
    const auto offered = check(config_, {});
    ASSERT_TRUE(offered && *offered);
    auto package = download(config_, **offered, {}, {});
    ASSERT_TRUE(package) << package.error();
    // The change is made between download and install, after the package has been verified.
    c.meddle(package->file());
    const auto installed = install(config_, *package);
    EXPECT_EQ(installed ? "(installed)" : installed.error(), c.expected) << c.what;
  }
  // Only the untouched package reached the installer, once.
  for (int i = 0; i < 100 && file_text(log).size() < bytes_.size(); ++i) {
    std::this_thread::sleep_for(50ms);
  }
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(file_text(log), bytes_);
}

TEST_F(UpdateFlow, UpdatesRunOneAtATimeAndTheInstallerStartsOnce) {
  UpdateServer::Answer slow = UpdateServer::status(200, bytes_);
  // The 500 ms delay keeps the first download running when the second call comes at 150 ms.
  slow.delay = 500ms;  // the second call comes while the first downloads
  offer("0.2.0", folder_.sign("release", package_), slow);
  const fs::path log = folder_.path() / "installer.log";
  put_text(folder_.path() / "installer.sh", "#!/bin/sh\necho run >> \"" + log.string() + "\"\n");
  config_.installer = "/bin/sh " + (folder_.path() / "installer.sh").string();
  UpdaterService service(config_);
  const auto checked = service.check(nlohmann::json::object());
  ASSERT_TRUE(checked && checked->is_object());
  // The check's result carries an id, and every later call refers to the offer through it.
  const nlohmann::json rid = {{"rid", (*checked)["rid"].get<std::uint32_t>()}};

  const auto outcome = [](const base::Result<UpdaterService::Json>& result) {
    return result ? std::string("(installed)") : result.error();
  };
  std::string first;
  std::thread racing([&] { first = outcome(service.download_and_install(rid, {})); });
  std::this_thread::sleep_for(150ms);
  // While the first update runs, both a second download-and-install and a bare install are
  // refused.
  EXPECT_EQ(outcome(service.download_and_install(rid, {})), "update is already in progress");
  EXPECT_EQ(outcome(service.install(rid)), "update is already in progress");
  racing.join();
  EXPECT_EQ(first, "(installed)");
  // Once the installer has started, a later request for the same offer is refused with a message
  // of its own.
  EXPECT_EQ(outcome(service.download_and_install(rid, {})), "update installer has already started");

  for (int i = 0; i < 100 && file_text(log).empty(); ++i) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(200ms);
  // A single "run" line shows the installer started only once.
  EXPECT_EQ(file_text(log), "run\n");
}

}  // namespace
}  // namespace update::testing
