// The workspace settings: local-ide.json for the gateway base URL, the secret store for the key.
#include "local_ide/settings.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/config_folder.h"
#include "base/files.h"
#include "base/json.h"
#include "base/os_error.h"
#include "base/unique_fd.h"
#include "local_ide/unicode_text.h"
#include "local_ide/utf8.h"

namespace local_ide {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFileName = "local-ide.json";
// Far above any file this program writes; a larger file is read no further and counts as damaged,
// so a huge file cannot make every settings call slow.
constexpr std::size_t kSettingsFileLimit = 65536;

std::string error_code_text(const std::error_code& error) {
  if (error.category() == std::generic_category() || error.category() == std::system_category()) {
    return base::os_error_text(error.value());
  }
  return error.message();
}

// ---- Reading --------------------------------------------------------------------------------

// Takes the two settings out of the event stream without building the document, refusing a
// duplicated key at any depth and any other type for the two settings.
class SettingsReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  WorkspaceSettings settings;

  bool null() override { return scalar(nullptr, true); }
  bool boolean(bool) override { return scalar(nullptr, false); }
  bool number_integer(number_integer_t) override { return scalar(nullptr, false); }
  bool number_unsigned(number_unsigned_t) override { return scalar(nullptr, false); }
  bool number_float(number_float_t, const string_t&) override { return scalar(nullptr, false); }
  bool string(string_t& value) override { return scalar(&value, false); }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override {
    if (levels_.empty() ? seen_root_ : !nested_value_allowed()) return false;
    seen_root_ = true;
    levels_.push_back(Level{true, {}});
    return true;
  }
  bool end_object() override { return close(); }

  bool start_array(std::size_t) override {
    // The document itself must be an object.
    if (levels_.empty() || !nested_value_allowed()) return false;
    levels_.push_back(Level{false, {}});
    return true;
  }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    if (levels_.empty() || !levels_.back().object) return false;
    if (!levels_.back().keys.insert(name).second) return false;
    if (levels_.size() == 1) {
      pending_ = name == "api_key"    ? &settings.api_key
                 : name == "base_url" ? &settings.base_url
                                      : nullptr;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  struct Level {
    bool object;
    std::set<std::string> keys;
  };

  // A member value that is an object or an array: fine for other keys, not for the settings.
  bool nested_value_allowed() {
    if (levels_.size() != 1) return true;
    return std::exchange(pending_, nullptr) == nullptr;
  }

  bool scalar(std::string* text, bool is_null) {
    if (levels_.empty()) return false;
    if (levels_.size() != 1) return true;
    std::optional<std::string>* target = std::exchange(pending_, nullptr);
    if (target == nullptr) return true;
    if (text != nullptr) {
      *target = std::move(*text);
      return true;
    }
    return is_null;
  }

  bool close() {
    if (levels_.empty()) return false;
    levels_.pop_back();
    return true;
  }

  std::vector<Level> levels_;
  bool seen_root_ = false;
  std::optional<std::string>* pending_ = nullptr;
};

// What the file holds; nothing when it is missing, unreadable or not in the settings format.
WorkspaceSettings read_settings_file(const fs::path& path);

std::optional<std::string> non_empty(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

}  // namespace

std::optional<WorkspaceSettings> parse_workspace_settings(std::string_view text) {
  SettingsReader reader;
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &reader)) return std::nullopt;
  return std::move(reader.settings);
}

std::string render_workspace_settings(const std::optional<std::string>& base_url) {
  std::string text = "{\n  \"api_key\": null,\n  \"base_url\": ";
  if (base_url) {
    // Bytes that are not UTF-8 become U+FFFD, as everywhere the workspace shows text.
    text += base::to_json_text(base::Json(utf8_lossy(*base_url)));
  } else {
    text += "null";
  }
  text += "\n}";
  return text;
}

namespace {

WorkspaceSettings read_settings_file(const fs::path& path) {
  const auto text = base::read_small_file(AT_FDCWD, path, kSettingsFileLimit, /*follow_link=*/true);
  if (!text) return {};
  return parse_workspace_settings(*text).value_or(WorkspaceSettings{});
}

}  // namespace

SettingsStore::SettingsStore(ConfigBaseLocator locate_base, std::string app_id,
                             SecretStore& secrets)
    : locate_base_(std::move(locate_base)), app_id_(std::move(app_id)), secrets_(secrets) {}

base::Result<fs::path> SettingsStore::locate_file() {
  base::Result<fs::path> base =
      locate_base_ ? locate_base_()
                   : base::Result<fs::path>(base::fail("no locator for the folder"));
  if (!base) return base::fail("no config dir: " + base.error());
  fs::path folder = base::app_folder(*base, app_id_);
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return base::fail("cannot create config dir: " + error_code_text(error));
  return folder / kFileName;
}

WorkspaceSettings SettingsStore::load() {
  base::Result<fs::path> file = locate_file();
  if (!file) return {};
  WorkspaceSettings settings = read_settings_file(*file);
  // A key left in the file in clear text serves only until the store has one.
  if (std::optional<std::string> stored = secrets_.lookup()) settings.api_key = std::move(stored);
  return settings;
}

SettingsSummary SettingsStore::get_settings() {
  WorkspaceSettings settings = load();
  return SettingsSummary{settings.api_key && !settings.api_key->empty(),
                         std::move(settings.base_url)};
}

std::optional<std::string> SettingsStore::get_api_key() {
  WorkspaceSettings settings = load();
  if (!settings.api_key || settings.api_key->empty()) return std::nullopt;
  return std::move(settings.api_key);
}

base::Status SettingsStore::set_api_key(const std::string& api_key,
                                        const std::optional<std::string>& base_url) {
  base::Result<fs::path> file = locate_file();
  if (!file) return file.failure();

  // Only the base URL is carried over, so the old key is not looked up.
  std::optional<std::string> new_base_url =
      base_url ? non_empty(trim_white_space(*base_url)) : read_settings_file(*file).base_url;
  std::string new_key(trim_white_space(api_key));

  base::Status stored = new_key.empty() ? secrets_.clear() : secrets_.store(new_key);
  if (!stored) return base::fail("cannot save settings: " + stored.error());

  base::Status written =
      base::write_file_atomically(*file, render_workspace_settings(new_base_url));
  if (!written) return base::fail("cannot save settings: " + written.error());
  return base::ok();
}

}  // namespace local_ide
