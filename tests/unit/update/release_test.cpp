// Versions, endpoints and manifests: the plain rules an update check stands on.
#include <gtest/gtest.h>

#include "update/manifest.h"
#include "update/release_comment.h"
#include "update/version.h"

namespace update::testing {
namespace {

// The order follows semantic versioning: a prerelease is older than its release, a shorter
// prerelease is older than a longer one with the same start (alpha before alpha.1), numeric
// identifiers compare as numbers (beta.2 before beta.11, 0.2.0 before 0.10.0), and numeric comes
// before alphanumeric (alpha.1 before alpha.beta).
TEST(Version, OrdersByPrecedence) {
  // Each is older than the next.
  const char* ascending[] = {"0.1.0-alpha",  "0.1.0-alpha.1", "0.1.0-alpha.beta", "0.1.0-beta",
                             "0.1.0-beta.2", "0.1.0-beta.11", "0.1.0-rc.1",       "0.1.0",
                             "0.1.1",        "0.2.0",         "0.10.0",           "1.0.0"};
  // Writing i + 1 < size keeps the bound from wrapping; each neighbouring pair is checked both
  // ways.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const auto older = Version::parse(ascending[i]);
    const auto newer = Version::parse(ascending[i + 1]);
    ASSERT_TRUE(older && newer) << ascending[i] << " " << ascending[i + 1];
    EXPECT_LT(compare(*older, *newer), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(compare(*newer, *older), 0) << ascending[i + 1] << " > " << ascending[i];
  }
  // A leading v and build metadata are accepted, and build metadata plays no part in the order.
  EXPECT_EQ(compare(*Version::parse("v1.2.3+build.5"), *Version::parse("1.2.3")), 0);
  // Refused: missing or extra parts, leading zeros in a number or numeric prerelease identifier,
  // letters in the core, empty prerelease identifiers and an empty build.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01",
                          "1.2.3-a..b", "1.2.3+"}) {
    EXPECT_FALSE(Version::parse(bad)) << bad;
  }
}

TEST(Endpoint, PlaceholdersAreFilledPlainOrPercentEncoded) {
  // On this platform target fills as linux and arch as x86_64.
  EXPECT_EQ(
      fill_endpoint("https://gw/desktop/updates/{{target}}/{{arch}}/{{current_version}}", "0.1.0"),
      "https://gw/desktop/updates/linux/x86_64/0.1.0");
  // Percent-encoded braces are also filled, whether the hex is upper or lower case, while an
  // unknown placeholder stays as written.
  EXPECT_EQ(fill_endpoint("https://gw/u/%7B%7Btarget%7D%7D/%7b%7barch%7d%7d/"
                          "%7B%7Bcurrent_version%7D%7D?x={{unknown}}",
                          "0.1.0"),
            "https://gw/u/linux/x86_64/0.1.0?x={{unknown}}");
}

// HTTPS goes anywhere; plain http only to a loopback host, any 127.x address included, and every
// other scheme is refused.
TEST(Endpoint, PlainHttpOnlyToLoopback) {
  for (const char* allowed : {"https://api.example/x", "http://127.0.0.1:47812/x",
                              "http://127.5.0.1/x", "http://localhost:1/x", "http://[::1]:8/x"}) {
    EXPECT_TRUE(allowed_transport(allowed)) << allowed;
  }
  for (const char* refused : {"http://api.example/x", "http://10.0.0.1/x", "ftp://127.0.0.1/x",
                              "file:///etc/passwd", "not a url", "http:///x"}) {
    // An http URL with an empty host is refused along with unparseable text.
    EXPECT_FALSE(allowed_transport(refused)) << refused;
  }
}

// Only the linux-x86_64 entry becomes the package; unknown fields stay readable through raw.
TEST(Manifest, ReadsThisPlatformsPackage) {
  const auto manifest = parse_manifest(R"({"version": "0.2.0", "date": "2026-12-15T10:00:00Z",
      "notes": "Fixes.", "extra": 1,
      "packages": {"linux-x86_64": {"url": "https://r/p.deb", "minisig": "sig"},
                   "windows-x86_64": {"url": "https://r/p.msi", "minisig": "sig2"}}})");
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->version_text, "0.2.0");
  EXPECT_EQ(manifest->date, "2026-12-15T10:00:00Z");
  EXPECT_EQ(manifest->notes, "Fixes.");
  ASSERT_TRUE(manifest->package);
  EXPECT_EQ(manifest->package->url, "https://r/p.deb");
  EXPECT_EQ(manifest->raw["extra"], 1);

  // An empty packages object is valid and simply gives no package; date is optional.
  const auto other = parse_manifest(R"({"version": "0.2.0", "packages": {}})");
  ASSERT_TRUE(other) << other.error();
  EXPECT_FALSE(other->package);
  EXPECT_FALSE(other->date);
}

// A text of only spaces would not be JSON, so its expected reason shows that the size check comes
// before parsing.
TEST(Manifest, RefusesWhatItCannotUse) {
  struct Case {
    std::string text;
    std::string reason;
  };
  for (const Case& c : {
           Case{"nope", "it is not JSON"},
           Case{"[]", "it is not a JSON object"},
           Case{R"({"packages": {}})", "\"version\" is missing"},
           Case{R"({"version": "2", "packages": {}})", "\"version\" is not a semantic version: 2"},
           Case{R"({"version": "0.2.0"})", "\"packages\" is missing"},
           Case{R"({"version": "0.2.0", "date": "yesterday", "packages": {}})",
                "\"date\" is not an RFC 3339 date"},
           Case{R"({"version": "0.2.0", "packages": {"linux-x86_64": {"url": "u"}}})",
                "the \"linux-x86_64\" package needs a \"url\" and a \"minisig\""},
           Case{std::string(kManifestLimit + 1, ' '), "it is larger than 1048576 bytes"},
       }) {
    const auto manifest = parse_manifest(c.text);
    // "(accepted)" turns an unexpected success into a visible mismatch; the 60-character prefix
    // keeps the oversized case readable.
    EXPECT_EQ(manifest ? "(accepted)" : manifest.error(), c.reason) << c.text.substr(0, 60);
  }
}

// Fields are tab-separated, and a match needs exactly the given version and target.
TEST(ReleaseComment, NamesTheVersionAndTargetThatTheUpdaterAsksFor) {
  const std::string written =
      release_comment("0.2.0", "linux-x86_64", "quevra-desktop_0.2.0_amd64.deb", 1765790000);
  EXPECT_EQ(written,
            "timestamp:1765790000\tfile:quevra-desktop_0.2.0_amd64.deb\tversion:0.2.0\t"
            "target:linux-x86_64");
  EXPECT_TRUE(comment_names_release(written, "0.2.0", "linux-x86_64"));
  for (const auto& [version, target] :
       {std::pair{"0.2.1", "linux-x86_64"}, std::pair{"0.2", "linux-x86_64"},
        std::pair{"0.2.0", "linux"}, std::pair{"", ""}}) {
    EXPECT_FALSE(comment_names_release(written, version, target)) << version << " " << target;
  }
  // A file name cannot pose as a field: fields are split at tabs only.
  EXPECT_FALSE(comment_names_release("file:x version:0.2.0\tversion:0.1.0\ttarget:linux-x86_64",
                                     "0.2.0", "linux-x86_64"));
}

}  // namespace
}  // namespace update::testing
