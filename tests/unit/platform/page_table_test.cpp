/*
 * Checks how PageTable maps request paths to stored pages, first on a key-only fixture, then on
 * the built-in pages. lookup returns a pointer into the table's entries, or nullptr when no rule
 * and no index page apply. content_type depends only on the path's extension. For the built-in
 * pages, decompress must reproduce the bundled source files under QUEVRA_PAGES_DIST, each page
 * must carry its matching .csp policy, and any altered byte stream must be refused with one
 * message naming the page.
 */
#include "platform/core/page_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace platform {
namespace {

// Lookup looks at keys only, so the fixture's pages need no real bytes.
constexpr std::uint8_t kNoBytes[] = {0};
// Every entry has size 0 and a one-byte placeholder, which is enough because lookup only compares
// keys.
constexpr CompressedPage kFixture[] = {
    {"/index.html", kNoBytes, 0},
    {"/error.html", kNoBytes, 0},
    {"/local.html", kNoBytes, 0},
    {"/docs/index.html", kNoBytes, 0},
};

struct LookupCase {
  std::string_view path;
  std::string_view served;
};

// Lets gtest name each parameterized case as path -> served page instead of printing raw bytes.
void PrintTo(const LookupCase& c, std::ostream* os) {
  *os << '"' << c.path << "\" -> " << c.served;
}

class PageLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(PageLookup, AnswersWithThePageTheRulesName) {
  const PageTable table(kFixture);
  const CompressedPage* page = table.lookup(GetParam().path);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->path, GetParam().served);
}

// Exact keys match with or without a leading "/", ".html" may be left off, a folder answers with
// its index.html, and anything else, including a different case, a doubled slash or a trailing
// slash after a file, falls back to /index.html.
INSTANTIATE_TEST_SUITE_P(
    Paths, PageLookup,
    ::testing::Values(
        // The bare origin and its root.
        LookupCase{"", "/index.html"}, LookupCase{"/", "/index.html"},
        // Exact keys, with or without the leading "/".
        LookupCase{"/error.html", "/error.html"}, LookupCase{"error.html", "/error.html"},
        LookupCase{"/index.html", "/index.html"},
        // Without the extension.
        LookupCase{"error", "/error.html"}, LookupCase{"/error", "/error.html"},
        LookupCase{"/local", "/local.html"},
        // A folder's index page.
        LookupCase{"/docs", "/docs/index.html"}, LookupCase{"docs/", "/docs/index.html"},
        LookupCase{"/docs/", "/docs/index.html"},
        // Everything else is the splash.
        LookupCase{"/missing", "/index.html"}, LookupCase{"/missing/", "/index.html"},
        LookupCase{"/missing.html", "/index.html"}, LookupCase{"/error.html/", "/index.html"},
        LookupCase{"/ERROR.html", "/index.html"}, LookupCase{"//error.html", "/index.html"},
        LookupCase{"/docs/missing", "/index.html"}));

// The fallback is /index.html itself; when it is missing, misses return nullptr while exact and
// extensionless lookups still succeed.
TEST(PageTable, WithoutAnIndexPageAMissFindsNothing) {
  constexpr CompressedPage kOnlyError[] = {{"/error.html", kNoBytes, 0}};
  const PageTable table(kOnlyError);
  EXPECT_EQ(table.lookup(""), nullptr);
  EXPECT_EQ(table.lookup("/local.html"), nullptr);
  ASSERT_NE(table.lookup("error"), nullptr);
}

TEST(PageTable, ContentTypeFollowsTheExtension) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/error.html", "text/html; charset=utf-8"},
      {"/app.js", "text/javascript; charset=utf-8"},
      {"/look.css", "text/css; charset=utf-8"},
      {"/mark.svg", "image/svg+xml"},
      {"/icon.png", "image/png"},
      {"/data.json", "application/json"},
      {"/html", "application/octet-stream"},
      {"/archive.bin", "application/octet-stream"},
  };
  // The type follows the extension after the dot: "/html" has no ".html" extension and gets
  // application/octet-stream.
  for (const auto& [path, type] : cases) EXPECT_EQ(PageTable::content_type(path), type) << path;
}

// Reads the file at QUEVRA_PAGES_DIST followed by the key, in binary so the comparison is byte for
// byte; nullopt if it cannot be opened.
std::optional<std::string> read_bundled_page(std::string_view key) {
  std::ifstream in(std::string(QUEVRA_PAGES_DIST) + std::string(key), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(BuiltInPages, AreTheThreePagesOfTheProgram) {
  std::set<std::string_view> keys;
  for (const CompressedPage& page : built_in_pages()) keys.insert(page.path);
  EXPECT_EQ(keys, (std::set<std::string_view>{"/error.html", "/index.html", "/local.html"}));
}

TEST(BuiltInPages, EveryServedPageIsItsBundledSource) {
  const PageTable table(built_in_pages());
  for (const CompressedPage& stored : built_in_pages()) {
    const CompressedPage* page = table.lookup(stored.path);
    // Lookup must return the very entry stored, not a copy, so comparing addresses is enough.
    ASSERT_EQ(page, &stored) << stored.path;
    const auto served = PageTable::decompress(*page);
    const auto source = read_bundled_page(stored.path);
    ASSERT_TRUE(source.has_value()) << "no bundled " << stored.path << " in " << QUEVRA_PAGES_DIST;
    ASSERT_TRUE(served) << served.error();
    EXPECT_EQ(*served, *source) << stored.path;
    // Stored compressed: script and style text shrink to well under half.
    EXPECT_LT(page->size * 2, served->size()) << stored.path << " is stored compressed";
  }
}

TEST(BuiltInPages, CarryThePolicyTheBuildMadeForThem) {
  for (const CompressedPage& page : built_in_pages()) {
    const std::string key(page.path);
    // Swaps the five characters of ".html" for ".csp", e.g. "/local.html" reads "/local.csp".
    const auto policy = read_bundled_page(key.substr(0, key.size() - 5) + ".csp");
    ASSERT_TRUE(policy.has_value()) << page.path;
    EXPECT_EQ(page.content_security_policy, *policy) << page.path;
  }
  const PageTable table(built_in_pages());
  EXPECT_TRUE(
      table.lookup("/local.html")->content_security_policy.starts_with("default-src 'none';"));
  // The splash page carries an empty policy, while the local page's starts by denying everything.
  EXPECT_TRUE(table.lookup("/index.html")->content_security_policy.empty());
}

TEST(BuiltInPages, TheBareOriginServesTheSplash) {
  const PageTable table(built_in_pages());
  const CompressedPage* page = table.lookup("");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->path, "/index.html");
  const auto served = PageTable::decompress(*page);
  ASSERT_TRUE(served) << served.error();
  EXPECT_EQ(*served, read_bundled_page("/index.html"));
}

TEST(BuiltInPages, ADamagedStreamIsRefused) {
  const PageTable table(built_in_pages());
  const CompressedPage& error = *table.lookup("/error.html");
  const std::vector<std::uint8_t> bytes(error.data, error.data + error.size);

  std::vector<std::uint8_t> corrupted = bytes;
  // XORs sixteen bytes starting a third of the way in, so the stream's middle is damaged while its
  // start is intact.
  for (std::size_t i = corrupted.size() / 3; i < corrupted.size() / 3 + 16; ++i)
    corrupted[i] ^= 0x5a;
  std::vector<std::uint8_t> trailing = bytes;
  trailing.push_back(0);
  // sizeof includes the terminating NUL, hence the minus one for the page's size.
  const std::uint8_t kNotBrotli[] = "<!doctype html>";

  const std::pair<const char*, CompressedPage> cases[] = {
      {"cut short", {"/error.html", bytes.data(), bytes.size() / 2}},
      {"bytes changed", {"/error.html", corrupted.data(), corrupted.size()}},
      {"bytes after the end", {"/error.html", trailing.data(), trailing.size()}},
      {"not compressed", {"/error.html", kNotBrotli, sizeof kNotBrotli - 1}},
      {"empty", {"/error.html", bytes.data(), 0}},
  };
  // Every damage, including an empty stream, gets the same message naming the stored path.
  for (const auto& [name, page] : cases) {
    const auto served = PageTable::decompress(page);
    ASSERT_FALSE(served) << name;
    EXPECT_EQ(served.error(), "stored page /error.html is damaged") << name;
  }
}

}  // namespace
}  // namespace platform
