#include "local_ide/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>

#include "base/config_folder.h"
#include "base/files.h"
#include "base/json.h"
#include "base/os_error.h"

namespace local_ide {
namespace {

// An entry is one file "<id>.entry": a line of JSON (the head), then the bytes it kept of the
// earlier content. The head gives their number, so an entry cut short by a crash is known as such.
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

// The lengths of the run at the start and the run at the end that `a` and `b` share, never
// overlapping in either. Whole blocks are compared first, at memcmp's speed.
std::pair<std::size_t, std::size_t> shared_ends(std::string_view a, std::string_view b) {
  constexpr std::size_t kBlock = 4096;
  const std::size_t shorter = std::min(a.size(), b.size());
  std::size_t head = 0;
  while (head + kBlock <= shorter && std::memcmp(a.data() + head, b.data() + head, kBlock) == 0) {
    head += kBlock;
  }
  while (head < shorter && a[head] == b[head]) ++head;
  const std::size_t room = shorter - head;
  const char* a_end = a.data() + a.size();
  const char* b_end = b.data() + b.size();
  std::size_t tail = 0;
  while (tail + kBlock <= room &&
         std::memcmp(a_end - tail - kBlock, b_end - tail - kBlock, kBlock) == 0) {
    tail += kBlock;
  }
  while (tail < room && a_end[-1 - static_cast<std::ptrdiff_t>(tail)] ==
                            b_end[-1 - static_cast<std::ptrdiff_t>(tail)]) {
    ++tail;
  }
  return {head, tail};
}

struct Kept {
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  std::uint64_t size = 0;  // of the middle
};

std::string render_head(const JournalEntry& entry, const std::string& root, const Kept& kept) {
  base::Json head = base::Json::object();
  head["id"] = entry.id;
  head["root"] = root;
  head["path"] = entry.path;
  head["time"] = entry.time;
  head["created"] = entry.created;
  head["removes"] = entry.removes;
  head["new_hash"] = entry.new_hash;
  head["head"] = kept.head;
  head["tail"] = kept.tail;
  head["kept"] = kept.size;
  return base::to_json_text(head);
}

// The head of an entry of the project `root`, or nothing when it is not one.
std::optional<std::pair<JournalEntry, Kept>> parse_head(std::string_view text,
                                                        const std::string& root) {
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
  const auto count_at = [&](const char* key) -> std::optional<std::uint64_t> {
    const auto it = head.find(key);
    if (it == head.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
  };
  const auto kept_head = count_at("head");
  const auto kept_tail = count_at("tail");
  const auto kept_size = count_at("kept");
  if (!kept_head || !kept_tail || !kept_size) return std::nullopt;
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
  return std::pair{std::move(entry), Kept{*kept_head, *kept_tail, *kept_size}};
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

base::Failure cannot_record(std::string_view reason) {
  return base::fail("cannot record the change for undo: " + std::string(reason));
}

// Writes a new entry under a name no other has and syncs it, with its folder. A crash on the way
// leaves at most an entry shorter than its head says, which is never read as one.
base::Status write_new_entry(const std::filesystem::path& path, std::string_view text) {
  base::UniqueFd file(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
  if (!file) return base::fail(base::os_error_text(errno));
  const auto give_up = [&](std::string reason) {
    ::unlink(path.c_str());
    return base::fail(std::move(reason));
  };
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t count = ::write(file.get(), text.data() + done, text.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return give_up(base::os_error_text(errno));
    done += static_cast<std::size_t>(count);
  }
  if (::fsync(file.get()) != 0) return give_up(base::os_error_text(errno));
  if (auto closed = file.close(); !closed) return give_up(closed.error());
  // The new name in its folder; on most file systems the file's own sync has made it lasting.
  const base::UniqueFd folder(
      ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder || ::fsync(folder.get()) != 0) return give_up(base::os_error_text(errno));
  return base::ok();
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

std::string content_hash(std::string_view bytes) {
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, XXH3_128bits(bytes.data(), bytes.size()));
  return hex(canonical.digest, sizeof canonical.digest);
}

std::optional<std::string> JournalRecord::before(std::string_view after) const {
  if (head > after.size() || tail > after.size() - head) return std::nullopt;
  std::string text;
  text.reserve(head + middle.size() + tail);
  text.append(after.substr(0, head));
  text.append(middle);
  text.append(after.substr(after.size() - tail));
  return text;
}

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

base::Result<JournalEntry> JournalFolder::record(const std::string& path, std::int64_t time,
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
  Kept shared;
  std::string_view middle;
  if (before) {
    middle = *before;
    if (after) {
      const auto [head, tail] = shared_ends(*before, *after);
      shared.head = head;
      shared.tail = tail;
      middle = middle.substr(head, middle.size() - head - tail);
    }
    shared.size = middle.size();
  }
  std::string text = render_head(entry, root_, shared);
  text.push_back('\n');
  text.append(middle);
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

  const auto written = write_new_entry(entry_path(entry.id), text);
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
    auto parsed = parse_head(std::string_view(*text).substr(0, line_end), root_);
    if (parsed && parsed->first.id == std::to_string(stored_entry.number)) {
      list.push_back(std::move(parsed->first));
    }
  }
  return list;
}

base::Result<JournalRecord> JournalFolder::read(std::string_view id) const {
  const base::Failure missing = base::fail("no such change: " + std::string(id));
  if (!entry_number(std::string(id) + std::string(kEntrySuffix))) return missing;
  auto text = read_entry_file(entry_path(id), true);
  if (!text) return missing;
  const auto line_end = text->find('\n');
  if (line_end == std::string::npos) return missing;
  auto parsed = parse_head(std::string_view(*text).substr(0, line_end), root_);
  if (!parsed || parsed->first.id != id) return missing;
  const Kept& kept = parsed->second;
  if (text->size() - line_end - 1 != kept.size) return missing;  // cut short by a crash
  JournalRecord record{std::move(parsed->first), kept.head, kept.tail, text->substr(line_end + 1)};
  return record;
}

void JournalFolder::drop(std::string_view id) const { ::unlink(entry_path(id).c_str()); }

ChangeJournal::ChangeJournal(StateBaseLocator locate_base, std::string app_id)
    : locate_base_(std::move(locate_base)), app_id_(std::move(app_id)) {}

base::Result<JournalFolder> ChangeJournal::open(const std::string& root) const {
  auto base = locate_base_();
  if (!base) return base.failure();
  // One folder per project, named by a hash of its canonical path; every entry also names the
  // path itself, so two paths can never share entries.
  const std::filesystem::path folder =
      base::app_folder(*base, app_id_) / "changes" / blake2b_hex(root, 16);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error)
    return base::fail(error.message() + " (os error " + std::to_string(error.value()) + ")");
  base::UniqueFd lock(
      ::open((folder / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return base::fail(base::os_error_text(errno));
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return base::fail(base::os_error_text(errno));
  }
  return JournalFolder(folder, root, std::move(lock));
}

}  // namespace local_ide
