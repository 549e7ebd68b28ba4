#include "local_ide/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <memory>
#include <system_error>
#include <utility>

#include "base/config_folder.h"
#include "base/files.h"
#include "base/json.h"
#include "base/os_error.h"

namespace local_ide {
namespace {

// An entry is one file "<id>.entry": a line of JSON (the head), then the earlier content's bytes.
constexpr std::string_view kEntrySuffix = ".entry";
// A head longer than this is not one the journal wrote.
constexpr std::size_t kHeadLimit = std::size_t{64} * 1024;

std::string hex(const unsigned char* bytes, std::size_t size) {
  static constexpr std::string_view kDigits = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    text.push_back(kDigits[bytes[i] >> 4U]);
    text.push_back(kDigits[bytes[i] & 0xFU]);
  }
  return text;
}

std::string blake2b_hex(std::string_view bytes, std::size_t size) {
  static const int initialised = sodium_init();  // picks the fastest implementation, once
  (void)initialised;
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash(digest.data(), size, reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size(), nullptr, 0);
  return hex(digest.data(), size);
}

// The number of an entry's file name, or nothing for any other name.
std::optional<std::uint64_t> entry_number(std::string_view name) {
  if (!name.ends_with(kEntrySuffix)) return std::nullopt;
  const std::string_view digits = name.substr(0, name.size() - kEntrySuffix.size());
  if (digits.empty() || digits.size() > 19 || digits.front() == '0') return std::nullopt;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

std::string render_head(const JournalEntry& entry, const std::string& root) {
  base::Json head = base::Json::object();
  head["id"] = entry.id;
  head["root"] = root;
  head["path"] = entry.path;
  head["time"] = entry.time;
  head["created"] = entry.created;
  head["removes"] = entry.removes;
  head["new_hash"] = entry.new_hash;
  return base::to_json_text(head);
}

// The head of an entry of the project `root`, or nothing when it is not one.
std::optional<JournalEntry> parse_head(std::string_view text, const std::string& root) {
  const auto parsed = base::parse_args_json(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto& head = *parsed;
  const auto string_at = [&](const char* key) -> const std::string* {
    const auto it = head.find(key);
    return it != head.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  const auto* id = string_at("id");
  const auto* entry_root = string_at("root");
  const auto* path = string_at("path");
  const auto* new_hash = string_at("new_hash");
  const auto time = head.find("time");
  const auto created = head.find("created");
  const auto removes = head.find("removes");
  if (id == nullptr || entry_root == nullptr || path == nullptr || new_hash == nullptr ||
      time == head.end() || !time->is_number_integer() || created == head.end() ||
      !created->is_boolean() || removes == head.end() || !removes->is_boolean()) {
    return std::nullopt;
  }
  if (*entry_root != root) return std::nullopt;
  JournalEntry entry;
  entry.id = *id;
  entry.path = *path;
  entry.time = time->get<std::int64_t>();
  entry.created = created->get<bool>();
  entry.removes = removes->get<bool>();
  entry.new_hash = *new_hash;
  return entry;
}

// Reads the whole file `path` when `whole`, else up to its first line feed; nothing when it
// cannot be read.
std::optional<std::string> read_entry_file(const std::filesystem::path& path, bool whole) {
  const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
  if (!fd) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string bytes;
  const std::size_t want =
      whole ? static_cast<std::size_t>(info.st_size)
            : std::min<std::size_t>(static_cast<std::size_t>(info.st_size), kHeadLimit);
  bytes.resize(want);
  std::size_t filled = 0;
  while (filled < want) {
    const ssize_t n = ::read(fd.get(), bytes.data() + filled, want - filled);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(n);
    if (!whole && bytes.find('\n') < filled) break;
  }
  bytes.resize(filled);
  return bytes;
}

Failure cannot_record(std::string_view reason) {
  return fail("cannot record the change for undo: " + std::string(reason));
}

}  // namespace

std::string journal_path(const std::vector<std::string>& components) {
  std::string path;
  for (const auto& name : components) {
    if (!path.empty()) path.push_back('/');
    path += name;
  }
  return path;
}

std::int64_t unix_time_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string content_hash(std::string_view bytes) { return blake2b_hex(bytes, 32); }

JournalFolder::JournalFolder(std::filesystem::path folder, std::string root, base::UniqueFd lock)
    : folder_(std::move(folder)), root_(std::move(root)), lock_(std::move(lock)) {}

std::filesystem::path JournalFolder::entry_path(std::string_view id) const {
  return folder_ / (std::string(id) + std::string(kEntrySuffix));
}

std::vector<JournalFolder::Stored> JournalFolder::stored() const {
  std::vector<Stored> found;
  base::UniqueFd fd(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return found;
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(fd.get()), ::closedir);
  if (!listing) return found;
  const int dir_fd = fd.release();  // the DIR stream owns the descriptor now
  while (const dirent* item = ::readdir(listing.get())) {
    const auto number = entry_number(item->d_name);
    if (!number) continue;
    struct stat info {};
    if (::fstatat(dir_fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    found.push_back({*number, static_cast<std::uint64_t>(info.st_size)});
  }
  std::sort(found.begin(), found.end(),
            [](const Stored& a, const Stored& b) { return a.number < b.number; });
  return found;
}

Result<JournalEntry> JournalFolder::record(const std::string& path, std::int64_t time,
                                           const std::optional<std::string_view>& before,
                                           const std::optional<std::string_view>& after) {
  std::vector<Stored> kept = stored();

  // Ids grow with time and never repeat, even once every entry has gone: an id that a page still
  // holds can never name a later change.
  const auto now_us =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
  const std::uint64_t number = std::max(kept.empty() ? 1 : kept.back().number + 1, now_us);

  JournalEntry entry;
  entry.id = std::to_string(number);
  entry.path = path;
  entry.time = time;
  entry.created = !before.has_value();
  entry.removes = !after.has_value();
  entry.new_hash = after ? content_hash(*after) : std::string();
  std::string text = render_head(entry, root_);
  text.push_back('\n');
  if (before) text.append(*before);
  if (text.size() > kJournalByteLimit) {
    return cannot_record("the file's earlier content is too large to keep (" +
                         std::to_string(before ? before->size() : 0) + " bytes; limit " +
                         std::to_string(kJournalByteLimit) + " bytes)");
  }

  // The oldest entries make room: the new one counts among the 200 and the 64 MiB.
  std::uint64_t total = text.size();
  for (const Stored& s : kept) total += s.bytes;
  std::size_t count = kept.size() + 1;
  for (const Stored& s : kept) {
    if (count <= kJournalEntryLimit && total <= kJournalByteLimit) break;
    ::unlink(entry_path(std::to_string(s.number)).c_str());
    --count;
    total -= s.bytes;
  }

  const auto written = base::write_file_atomically(entry_path(entry.id), text);
  if (!written) return cannot_record(written.error());
  return entry;
}

std::vector<JournalEntry> JournalFolder::entries() const {
  std::vector<JournalEntry> list;
  const std::vector<Stored> kept = stored();
  for (std::size_t i = kept.size(); i-- > 0;) {  // newest first
    const Stored& stored_entry = kept[i];
    const auto text = read_entry_file(entry_path(std::to_string(stored_entry.number)), false);
    if (!text) continue;
    const auto line_end = text->find('\n');
    if (line_end == std::string::npos) continue;
    auto entry = parse_head(std::string_view(*text).substr(0, line_end), root_);
    if (entry && entry->id == std::to_string(stored_entry.number)) {
      list.push_back(std::move(*entry));
    }
  }
  return list;
}

Result<JournalRecord> JournalFolder::read(std::string_view id) const {
  const Failure missing = fail("no such change: " + std::string(id));
  if (!entry_number(std::string(id) + std::string(kEntrySuffix))) return missing;
  auto text = read_entry_file(entry_path(id), true);
  if (!text) return missing;
  const auto line_end = text->find('\n');
  if (line_end == std::string::npos) return missing;
  auto entry = parse_head(std::string_view(*text).substr(0, line_end), root_);
  if (!entry || entry->id != id) return missing;
  JournalRecord record{std::move(*entry), text->substr(line_end + 1)};
  return record;
}

void JournalFolder::drop(std::string_view id) const { ::unlink(entry_path(id).c_str()); }

ChangeJournal::ChangeJournal(StateBaseLocator locate_base, std::string app_id)
    : locate_base_(std::move(locate_base)), app_id_(std::move(app_id)) {}

Result<JournalFolder> ChangeJournal::open(const std::string& root) const {
  auto base = locate_base_();
  if (!base) return base.failure();
  // One folder per project, named by a hash of its canonical path; every entry also names the
  // path itself, so two paths can never share entries.
  const std::filesystem::path folder =
      base::app_folder(*base, app_id_) / "changes" / blake2b_hex(root, 16);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(error.message() + " (os error " + std::to_string(error.value()) + ")");
  base::UniqueFd lock(
      ::open((folder / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return fail(base::os_error_text(errno));
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return fail(base::os_error_text(errno));
  }
  return JournalFolder(folder, root, std::move(lock));
}

}  // namespace local_ide
