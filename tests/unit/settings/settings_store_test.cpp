// The settings store against the Secret Service of the session bus (a private, unlocked
// gnome-keyring in the test run) and a temporary configuration base folder per test.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/config_folder.h"
#include "local_ide/settings.h"

namespace local_ide {
namespace {

namespace fs = std::filesystem;
using std::nullopt;
using std::optional;
using std::string;

// Base of the per-test app ids; the tests outside the fixture use it as it stands.
constexpr char kAppId[] = "ai.quevra.settings-test";

// Owns a fresh folder made by mkdtemp and removes it, with everything inside, when destroyed;
// copying is deleted so only one object removes the folder.
class TempDir {
 public:
  TempDir() {
    string pattern = (fs::temp_directory_path() / "quevra-settings-XXXXXX").string();
    // mkdtemp overwrites the six X's in the buffer with the name it chose, which is why the path
    // is taken from pattern afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error(std::strerror(errno));
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing if removal fails.
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Gives nullopt when the file cannot be opened, so a missing file is told apart from an empty one;
// binary mode keeps the bytes exact.
optional<string> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullopt;
  return string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& path, const string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Every file under the folder whose bytes contain the text.
std::vector<fs::path> files_containing(const fs::path& folder, const string& text) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    // A file that cannot be read counts as empty text and so never matches.
    if (read_bytes(entry.path()).value_or("").find(text) != string::npos) {
      found.push_back(entry.path());
    }
  }
  return found;
}

// nullopt means unset, which restore_env must tell apart from an empty value.
optional<string> env(const char* name) {
  const char* value = std::getenv(name);
  return value ? optional<string>(value) : nullopt;
}

void restore_env(const char* name, const optional<string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

// The exact bytes each save is expected to write: four lines, no final line break, and api_key
// always null, so only the URL varies.
string expected_file(const string& base_url_json) {
  return "{\n  \"api_key\": null,\n  \"base_url\": " + base_url_json + "\n}";
}

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts with no keyring entry, and the test stops here if the Secret Service cannot
    // be used.
    base::Status cleared = secrets_->clear();
    ASSERT_TRUE(cleared) << "no usable Secret Service: " << cleared.error();
  }
  void TearDown() override { (void)secrets_->clear(); }

  fs::path folder() const { return base_.path() / app_id_; }
  fs::path file() const { return folder() / "local-ide.json"; }

  TempDir base_;
  // An entry of each test's own, so that tests running side by side do not meet in the keyring.
  const string app_id_ =
      string(kAppId) + "." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // Members are built in declaration order: base_ and app_id_ exist before secrets_ is made from
  // app_id_, and store_ comes last because it takes both, plus a locator returning base_'s path.
  std::unique_ptr<SecretStore> secrets_ = make_secret_service_store(app_id_);
  SettingsStore store_{[this]() -> base::Result<fs::path> { return base_.path(); }, app_id_,
                       *secrets_};
};

TEST_F(SettingsStoreTest, NothingStoredReadsAsNothingAndCreatesTheFolder) {
  // Reading with nothing stored makes the app folder but no settings file.
  SettingsSummary summary = store_.get_settings();
  EXPECT_FALSE(summary.has_key);
  EXPECT_EQ(summary.base_url, nullopt);
  EXPECT_EQ(store_.get_api_key(), nullopt);
  EXPECT_TRUE(fs::is_directory(folder()));
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SettingsStoreTest, SaveStoresTheTrimmedKeyAndWritesOnlyTheUrl) {
  const string key = "sk-\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87-123";
  // White space on both sides of the key and the URL is trimmed, including the multi-byte sequence
  // after the key, as the expected values below show.
  ASSERT_TRUE(store_.set_api_key(" \t" + key + "\xE3\x80\x80\n", "  https://gw.example/v1/ "));

  EXPECT_EQ(store_.get_api_key(), key);
  // Reading the keyring directly shows that the key went there.
  EXPECT_EQ(secrets_->lookup(), key);
  SettingsSummary summary = store_.get_settings();
  EXPECT_TRUE(summary.has_key);
  EXPECT_EQ(summary.base_url, "https://gw.example/v1/");
  EXPECT_EQ(read_bytes(file()), expected_file("\"https://gw.example/v1/\""));
  // Masking with perms::all compares only the permission bits: the file is readable and writable
  // by its owner alone.
  EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SettingsStoreTest, SavedFileHasTheExactLayout) {
  const string url = "https://\xD0\xBF\xD1\x80\xD0\xB8/a\"b\\c\td\x01";
  ASSERT_TRUE(store_.set_api_key("k", url));
  EXPECT_EQ(read_bytes(file()),
            expected_file("\"https://\xD0\xBF\xD1\x80\xD0\xB8/a\\\"b\\\\c\\td\\u0001\""));
  EXPECT_EQ(store_.get_settings().base_url, url);
}

TEST_F(SettingsStoreTest, BrokenFileReadsAsNothingAndIsReplacedByTheNextSave) {
  write_bytes(file(), "{\"api_key\": \"sk-half");
  EXPECT_FALSE(store_.get_settings().has_key);
  EXPECT_EQ(store_.get_settings().base_url, nullopt);

  // A nullopt URL keeps the stored URL, but the broken file held none, so the rewritten file holds
  // null.
  ASSERT_TRUE(store_.set_api_key("k", nullopt));
  EXPECT_EQ(read_bytes(file()), expected_file("null"));
  EXPECT_EQ(store_.get_api_key(), "k");
}

TEST_F(SettingsStoreTest, RejectedFilesHoldNeitherSetting) {
  // The file's clear-text key is what would show through if the file were accepted.
  const string rejected[] = {
      R"({"api_key":"sk-file","base_url":"u","api_key":"sk-file"})",
      R"({"api_key":"sk-file","base_url":7})",
      R"(["sk-file","u"])",
  };
  for (const string& text : rejected) {
    write_bytes(file(), text);
    SettingsSummary summary = store_.get_settings();
    EXPECT_FALSE(summary.has_key) << text;
    EXPECT_EQ(summary.base_url, nullopt) << text;
    // The keyring is empty after SetUp, so a rejected file leaves no key from any source.
    EXPECT_EQ(store_.get_api_key(), nullopt) << text;
  }
}

// A settings file is read no further than 64 KiB: a huge one would otherwise be read whole on every
// call. Past the cap it counts as damaged, however well-formed.
TEST_F(SettingsStoreTest, FileLargerThanTheCapReadsAsNothing) {
  const string head = R"({"api_key":"sk-file","base_url":"u")";
  const auto padded = [&](std::size_t size) {
    // Builds text of exactly size bytes: the 35-byte head, size minus 36 spaces, and the closing
    // brace; for 65536 that is 35 + 65500 + 1.
    return head + string(size - head.size() - 1, ' ') + "}";
  };

  write_bytes(file(), padded(65536));
  // Exactly 64 KiB is still read, so the cap includes its own limit.
  EXPECT_EQ(store_.get_api_key(), "sk-file");

  write_bytes(file(), padded(65537));
  EXPECT_EQ(store_.get_api_key(), nullopt);

  // 100 MiB, far past the cap.
  write_bytes(file(), padded(std::size_t{100} << 20U));
  SettingsSummary summary = store_.get_settings();
  EXPECT_FALSE(summary.has_key);
  EXPECT_EQ(summary.base_url, nullopt);
}

TEST_F(SettingsStoreTest, SettingsFileThatIsNotARegularFileReadsAsNothing) {
  // Makes the settings file's path a folder.
  fs::create_directories(file());
  EXPECT_FALSE(store_.get_settings().has_key);
  EXPECT_EQ(store_.get_settings().base_url, nullopt);
}

TEST_F(SettingsStoreTest, WhiteSpaceKeyRemovesTheEntryAndSucceeds) {
  ASSERT_TRUE(store_.set_api_key("sk-old", "https://gw"));
  ASSERT_TRUE(store_.get_settings().has_key);

  base::Status saved = store_.set_api_key(" \t\n\xC2\xA0", nullopt);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(secrets_->lookup(), nullopt);
  EXPECT_FALSE(store_.get_settings().has_key);
  EXPECT_EQ(store_.get_api_key(), nullopt);
  // The nullopt URL passed with the removal leaves the saved URL in place.
  EXPECT_EQ(store_.get_settings().base_url, "https://gw");

  // Removing a missing entry succeeds too.
  EXPECT_TRUE(store_.set_api_key("", nullopt));
}

TEST_F(SettingsStoreTest, NullBaseUrlKeepsTheStoredOneAndWhiteSpaceClearsIt) {
  ASSERT_TRUE(store_.set_api_key("k1", "https://one.example/"));
  ASSERT_TRUE(store_.set_api_key("k2", nullopt));
  EXPECT_EQ(store_.get_settings().base_url, "https://one.example/");
  EXPECT_EQ(read_bytes(file()), expected_file("\"https://one.example/\""));
  EXPECT_EQ(store_.get_api_key(), "k2");

  // A URL of only white space clears the stored URL, and the file then holds null.
  ASSERT_TRUE(store_.set_api_key("k3", " \t\xE3\x80\x80"));
  EXPECT_EQ(store_.get_settings().base_url, nullopt);
  EXPECT_EQ(read_bytes(file()), expected_file("null"));
}

TEST_F(SettingsStoreTest, ClearTextKeyIsServedUntilTheNextSaveMovesItToTheStore) {
  write_bytes(file(), R"({"api_key": "sk-clear-text", "base_url": "https://gw"})");
  EXPECT_TRUE(store_.get_settings().has_key);
  EXPECT_EQ(store_.get_api_key(), "sk-clear-text");

  // Saving the same key moves it into the keyring and rewrites the file with api_key null.
  ASSERT_TRUE(store_.set_api_key("sk-clear-text", nullopt));
  EXPECT_EQ(read_bytes(file()), expected_file("\"https://gw\""));
  EXPECT_EQ(secrets_->lookup(), "sk-clear-text");
  EXPECT_EQ(store_.get_api_key(), "sk-clear-text");
  // No file under the base folder still holds the key text.
  EXPECT_EQ(files_containing(base_.path(), "sk-clear-text"), std::vector<fs::path>{});
}

TEST_F(SettingsStoreTest, StoredKeyWinsOverTheFilesKey) {
  ASSERT_TRUE(secrets_->store("sk-stored"));
  write_bytes(file(), R"({"api_key": "sk-file", "base_url": null})");
  // When both the keyring and the file hold a key, the keyring's key is served.
  EXPECT_EQ(store_.get_api_key(), "sk-stored");
}

TEST_F(SettingsStoreTest, EmptyClearTextKeyIsNoKey) {
  write_bytes(file(), R"({"api_key": "", "base_url": "u"})");
  // An empty key in the file counts as no key, while the file's URL is still read.
  EXPECT_FALSE(store_.get_settings().has_key);
  EXPECT_EQ(store_.get_api_key(), nullopt);
  EXPECT_EQ(store_.get_settings().base_url, "u");
}

TEST_F(SettingsStoreTest, ExtraKeysAreReadAndDroppedOnSave) {
  write_bytes(file(), R"({"theme": "dark", "base_url": "https://gw", "recent": [1, 2]})");
  EXPECT_EQ(store_.get_settings().base_url, "https://gw");

  ASSERT_TRUE(store_.set_api_key("k", nullopt));
  // Only api_key and base_url are written back, so the other keys are gone.
  EXPECT_EQ(read_bytes(file()), expected_file("\"https://gw\""));
}

TEST_F(SettingsStoreTest, NoSaveLeavesKeyTextInTheConfigurationFolder) {
  const string key = "sk-must-not-reach-the-disk-41";
  // A second file in the folder lets the count below check that nothing beyond the settings file
  // was added.
  write_bytes(folder() / ".window-state.json", "{}");
  ASSERT_TRUE(store_.set_api_key(key, "https://gw"));
  ASSERT_TRUE(store_.set_api_key(key, nullopt));
  // The padded key is trimmed back to the same key, and the single-space URL clears the URL.
  ASSERT_TRUE(store_.set_api_key("  " + key + "  ", " "));
  EXPECT_EQ(store_.get_api_key(), key);
  EXPECT_EQ(files_containing(base_.path(), key), std::vector<fs::path>{});
  // Only the settings file and the other program file: no temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 2);
}

TEST_F(SettingsStoreTest, FolderAndAncestorsAreCreatedByReading) {
  SettingsStore nested([this]() -> base::Result<fs::path> { return base_.path() / "a" / "b"; },
                       app_id_, *secrets_);
  EXPECT_FALSE(nested.get_settings().has_key);
  // Both missing ancestors, a and b, are created on the way to the app folder.
  EXPECT_TRUE(fs::is_directory(base_.path() / "a" / "b" / app_id_));
}

TEST_F(SettingsStoreTest, UnnamedBaseFolderFailsTheSaveAndReadsAsNothing) {
  ASSERT_TRUE(secrets_->store("sk-stored"));
  SettingsStore nowhere([]() -> base::Result<fs::path> { return base::fail("HOME is not set"); },
                        app_id_, *secrets_);

  base::Status saved = nowhere.set_api_key("sk-new", "https://gw");
  // The locator's error is passed on behind a prefix.
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "no config dir: HOME is not set");
  // The keyring entry is unchanged, so the save stopped before reaching the keyring.
  EXPECT_EQ(secrets_->lookup(), "sk-stored");
  // Without a base folder nothing is read, not even the key that the keyring holds.
  EXPECT_FALSE(nowhere.get_settings().has_key);
  EXPECT_EQ(nowhere.get_api_key(), nullopt);
}

TEST_F(SettingsStoreTest, FolderThatCannotBeCreatedFailsBeforeTheStoreChanges) {
  ASSERT_TRUE(secrets_->store("sk-stored"));
  write_bytes(base_.path() / "plain-file", "");
  // The base path is a regular file, so the app folder cannot be made under it.
  SettingsStore blocked([this]() -> base::Result<fs::path> { return base_.path() / "plain-file"; },
                        app_id_, *secrets_);

  base::Status saved = blocked.set_api_key("sk-new", "https://gw");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "cannot create config dir: Not a directory (os error 20)");
  // The keyring still holds the old key, because the folder is made before the keyring is touched.
  EXPECT_EQ(secrets_->lookup(), "sk-stored");
  EXPECT_FALSE(blocked.get_settings().has_key);
}

TEST_F(SettingsStoreTest, FailedFileWriteReportsTheSystemErrorAndLeavesNoTemporaryFile) {
  fs::create_directories(file());  // rename() cannot put a file over a folder
  base::Status saved = store_.set_api_key("k", "https://gw");
  ASSERT_FALSE(saved);
  // The system's message and error number follow the save prefix.
  EXPECT_EQ(saved.error(), "cannot save settings: Is a directory (os error 21)");
  // Only the folder named like the settings file remains, so no temporary file was left.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
}

TEST_F(SettingsStoreTest, ReadsThroughTheXdgLocator) {
  optional<string> saved_env = env("XDG_CONFIG_HOME");
  // user_config_base reads XDG_CONFIG_HOME when it is called, so pointing the variable at base_
  // makes the store use the same folder as file().
  setenv("XDG_CONFIG_HOME", base_.path().c_str(), 1);
  SettingsStore from_env(base::user_config_base, app_id_, *secrets_);
  base::Status saved = from_env.set_api_key("k", "https://gw");
  // The environment is restored before the assertion, so a failure does not leave it changed for
  // later tests.
  restore_env("XDG_CONFIG_HOME", saved_env);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(read_bytes(file()), expected_file("\"https://gw\""));
}

// A store that refuses every change, as a locked or absent Secret Service does.
class RefusingSecrets final : public SecretStore {
 public:
  std::optional<std::string> lookup() override { return nullopt; }
  // Refusing both store and clear makes both a non-empty key and a white-space key fail.
  base::Status store(const std::string&) override { return base::fail("the collection is locked"); }
  base::Status clear() override { return base::fail("the collection is locked"); }
};

TEST(SettingsStoreFailures, StoreFailureStopsBeforeTheFileIsWritten) {
  TempDir base;
  RefusingSecrets secrets;
  SettingsStore store([&]() -> base::Result<fs::path> { return base.path(); }, kAppId, secrets);
  const fs::path file = base.path() / kAppId / "local-ide.json";
  const string old = R"({"api_key": "sk-old", "base_url": "https://old"})";
  write_bytes(file, old);

  // The white-space key takes the removal path, which the refusing store also fails.
  for (const string& key : {string("sk-new"), string("  ")}) {
    base::Status saved = store.set_api_key(key, "https://new");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "cannot save settings: the collection is locked");
    // The old file is untouched, so the keyring step runs before the file is written.
    EXPECT_EQ(read_bytes(file), old);
  }
}

// libsecret keeps its connection to the service for the life of the process, so this runs in a
// process of its own whose first call on the session bus meets no bus at all.
void check_without_secret_service() {
  // Points the session bus at a socket path that does not exist, so connecting fails.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quevra-no-bus", 1);
  int failures = 0;
  // Failures are printed and counted rather than asserted, because only this process's exit code
  // and stderr reach the parent test.
  auto check = [&](bool held, const string& what) {
    if (!held) {
      std::fprintf(stderr, "FAILED: %s\n", what.c_str());
      ++failures;
    }
  };
  {
    TempDir base;
    std::unique_ptr<SecretStore> secrets = make_secret_service_store(kAppId);
    SettingsStore store([&]() -> base::Result<fs::path> { return base.path(); }, kAppId, *secrets);
    const fs::path file = base.path() / kAppId / "local-ide.json";

    check(!store.get_settings().has_key, "nothing stored: no key");
    check(store.get_api_key() == nullopt, "nothing stored: get_api_key null");

    const string old = R"({"api_key": "sk-clear-text", "base_url": "https://gw"})";
    write_bytes(file, old);
    SettingsSummary summary = store.get_settings();
    // With no Secret Service, the file's key and URL are still read.
    check(summary.has_key && summary.base_url == "https://gw", "clear-text file is read");
    check(store.get_api_key() == "sk-clear-text", "clear-text key is served");

    for (const string& key : {string("sk-new"), string(" ")}) {
      base::Status saved = store.set_api_key(key, "https://new");
      const string prefix = "cannot save settings: ";
      check(!saved, "saving '" + key + "' fails");
      if (!saved) {
        std::fprintf(stderr, "set_api_key: %s\n", saved.error().c_str());
        // The message must start with the prefix and carry the store's own text after it.
        check(saved.error().rfind(prefix, 0) == 0 && saved.error().size() > prefix.size(),
              "the store's error is reported");
      }
      check(read_bytes(file) == old, "the file is not written");
    }
  }
  std::fprintf(stderr, "checked without a Secret Service\n");
  // _Exit skips atexit handlers and static destructors; the exit code is 0 only when every check
  // held.
  std::_Exit(failures == 0 ? 0 : 1);
}

TEST(SettingsWithoutSecretService, ReadsTheFileAndRefusesToSave) {
  // The threadsafe style starts the test binary anew to run just this test, so the child process
  // has made no earlier call on the bus.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Passes only if the child exits with 0 and its stderr matches the final message it prints.
  EXPECT_EXIT(check_without_secret_service(), ::testing::ExitedWithCode(0),
              "checked without a Secret Service");
}

// One locator input: XDG_CONFIG_HOME (nullopt for unset), HOME, and the path expected back.
struct LocatorCase {
  const char* name;
  optional<string> xdg_config_home;
  string home;
  string expected;
};

// Lets gtest print a case by its name.
void PrintTo(const LocatorCase& c, std::ostream* out) { *out << c.name; }

class XdgConfigBase : public ::testing::TestWithParam<LocatorCase> {};

TEST_P(XdgConfigBase, PrefersAnAbsoluteXdgConfigHome) {
  const LocatorCase& c = GetParam();
  optional<string> saved_xdg = env("XDG_CONFIG_HOME");
  optional<string> saved_home = env("HOME");
  ConfigBaseLocator locate = base::user_config_base;

  if (c.xdg_config_home) {
    setenv("XDG_CONFIG_HOME", c.xdg_config_home->c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  setenv("HOME", c.home.c_str(), 1);
  base::Result<fs::path> base = locate();  // read afresh, after the locator was made

  // Both variables are put back before the assertions, which could otherwise return with them
  // still changed.
  restore_env("XDG_CONFIG_HOME", saved_xdg);
  restore_env("HOME", saved_home);
  ASSERT_TRUE(base) << base.error();
  EXPECT_EQ(*base, fs::path(c.expected));
}

// Only an absolute XDG_CONFIG_HOME is used; unset, empty and relative values fall back to HOME
// with .config appended.
INSTANTIATE_TEST_SUITE_P(
    Cases, XdgConfigBase,
    ::testing::Values(LocatorCase{"Absolute", "/srv/cfg", "/home/u", "/srv/cfg"},
                      LocatorCase{"Unset", nullopt, "/home/u", "/home/u/.config"},
                      LocatorCase{"Empty", "", "/home/u", "/home/u/.config"},
                      LocatorCase{"Relative", "cfg", "/home/u", "/home/u/.config"}),
    [](const auto& info) { return string(info.param.name); });

}  // namespace
}  // namespace local_ide
