// Signatures made by the real minisign program: what verifies, and every way one must not.
#include <cstdlib>

#include <gtest/gtest.h>

#include "release_fixture.h"
#include "update/manifest.h"
#include "update/minisign.h"
#include "update/release_comment.h"

namespace update::testing {
namespace {

// Parses the key and then the signature, returning the first failure unchanged; only when both
// parse does a Verifier see the bytes, and its finish() result is the verdict, so a test can tell
// a parse error from a failed check by its text.
base::Status verify(const std::string& release_key, const std::string& minisig,
                    const std::string& bytes) {
  const auto key = parse_release_key(release_key);
  if (!key) return key.failure();
  auto signature = parse_signature(minisig);
  if (!signature) return signature.failure();
  Verifier verifier(*key, std::move(*signature));
  // Fed in uneven pieces, as a download delivers them.
  for (std::size_t at = 0; at < bytes.size(); at += 7) {
    // The last piece is shorter whenever the size is not a multiple of 7: the 100018-byte package
    // ends with a 2-byte piece, so the Verifier must keep state across uneven calls.
    const auto piece = std::string_view(bytes).substr(at, 7);
    verifier.update({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()});
  }
  // Nothing is decided before finish(), which is why a byte appended at the end still changes the
  // outcome.
  return verifier.finish();
}

// Folds success and every failure into one string, so each table row compares a single expected
// text.
std::string outcome(const base::Status& status) { return status ? "verified" : status.error(); }

// Two keys are made so that one signature is well-formed but by the wrong key, which must give its
// own message rather than the general one.
TEST(Minisign, OnlyTheReleaseKeysSignatureOverTheExactBytesVerifies) {
  ReleaseFolder folder;
  folder.make_key("release");
  folder.make_key("other");
  const auto package = folder.path() / "package.deb";
  const std::string bytes = "a package's bytes\n" + std::string(100000, 'x');
  put_text(package, bytes);
  const std::string key = folder.release_key("release");
  // release_key base64-encodes the whole public key file, so this length pins that file's size.
  EXPECT_EQ(key.size(), 152U);

  const std::string good = folder.sign("release", package);
  const std::string by_other = folder.sign("other", package);
  // The -l flag makes minisign sign the raw file instead of a prehash; the table expects the
  // Verifier to refuse it.
  const std::string legacy = folder.sign("release", package, /*legacy=*/true);
  std::string edited_comment = good;
  // Only the trusted comment changes, with no new signature; "version:0.2.0" is 13 characters, so
  // the replacement keeps the length and only the signed comment text differs.
  edited_comment.replace(edited_comment.find("version:0.2.0"), 13, "version:0.3.0");

  struct Case {
    const char* what;
    std::string minisig;
    std::string bytes;
    std::string expected;
  };
  std::string flipped = bytes;
  // Byte 5000 lies in the run of 'x' that starts at index 18; flipping its lowest bit turns it
  // into 'y', one bit in the middle of the payload.
  flipped[5000] ^= 1;
  for (const Case& c : {
           Case{"good", good, bytes, "verified"},
           Case{"another key", by_other, bytes, "update signature is not by the release key"},
           Case{"a flipped byte", good, flipped, "update signature does not verify"},
           Case{"a byte more", good, bytes + "\n", "update signature does not verify"},
           Case{"an edited trusted comment", edited_comment, bytes,
                "update signature does not verify"},
           Case{"a legacy signature", legacy, bytes, "update signature does not verify"},
       }) {
    // The case name is printed on failure, since every row shares this one line.
    EXPECT_EQ(outcome(verify(key, c.minisig, c.bytes)), c.expected) << c.what;
  }
}

// The other direction: a signature from our sign() must pass the real minisign, where -H demands a
// prehashed signature.
TEST(Minisign, OurSignaturesVerifyWithMinisign) {
  ReleaseFolder folder;
  folder.make_key("release");
  const auto package = folder.path() / "package.deb";
  put_text(package, "payload");
  // Readable without a password because make_key passes -W.
  const auto secret = parse_secret_key_file(file_text(folder.path() / "release.key"));
  ASSERT_TRUE(secret) << secret.error();
  const std::string bytes = "payload";
  // minisign -V looks for the signature at the file name plus ".minisig" when none is given, so it
  // is written there.
  put_text(package.string() + ".minisig",
           sign(*secret, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                "timestamp:1 file:package.deb hashed"));
  EXPECT_TRUE(run_quietly({"minisign", "-V", "-H", "-p", (folder.path() / "release.pub").string(),
                           "-m", package.string()}));
}

// Each text is damaged differently: empty, a comment with no data line, a line that is not base64,
// and base64 far too short; none may parse as a key or as a signature.
TEST(Minisign, DamagedKeysAndSignaturesAreRefusedWithAReason) {
  for (const std::string text :
       {"", "untrusted comment: x\n", "untrusted comment: x\nnot base64!\n",
        "untrusted comment: x\nRWQ=\n"}) {
    EXPECT_FALSE(parse_public_key_file(text)) << text;
    EXPECT_FALSE(parse_signature(text)) << text;
  }
  // Not base64 at all, so the release key is refused before any key file is read.
  EXPECT_FALSE(parse_release_key("%%%"));
}

}  // namespace
}  // namespace update::testing

namespace update::testing {
namespace {

// The release tool signs with the secret key and writes a manifest that the updater accepts and
// minisign verifies.
TEST(ReleaseTool, WritesAManifestWhosePackageVerifies) {
  ReleaseFolder folder;
  folder.make_key("release");
  const auto package = folder.path() / "quevra-desktop_0.2.0_amd64.deb";
  put_text(package, "the package");
  const auto manifest_path = folder.path() / "manifest.json";
  // The manifest is the tool's standard output, captured through the shell redirect.
  const std::string command =
      std::string(QUEVRA_RELEASE_BINARY) + " --package " + package.string() +
      " --url https://releases.example/p.deb --version 0.2.0 --notes Notes" + " --secret-key " +
      (folder.path() / "release.key").string() + " --public-key " +
      (folder.path() / "release.pub").string() + " > " + manifest_path.string();
  ASSERT_EQ(std::system(command.c_str()), 0);

  const auto manifest = parse_manifest(file_text(manifest_path));
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->version_text, "0.2.0");
  EXPECT_EQ(manifest->notes, "Notes");
  ASSERT_TRUE(manifest->package);
  // Writes the manifest's signature beside the package so minisign checks exactly what the updater
  // would.
  put_text(package.string() + ".minisig", manifest->package->minisig);
  EXPECT_TRUE(run_quietly({"minisign", "-V", "-H", "-p", (folder.path() / "release.pub").string(),
                           "-m", package.string()}));
  const auto signature = parse_signature(manifest->package->minisig);
  ASSERT_TRUE(signature);
  // The tool itself must write a comment naming the release and this target.
  EXPECT_TRUE(comment_names_release(signature->trusted_comment, "0.2.0", "linux-x86_64"))
      << signature->trusted_comment;
}

// A signature made elsewhere (--minisig) goes into the manifest only when its trusted comment
// names the release.
TEST(ReleaseTool, TakesAReadySignatureOnlyForTheReleaseItNames) {
  ReleaseFolder folder;
  folder.make_key("release");
  const auto package = folder.path() / "quevra-desktop_0.2.0_amd64.deb";
  put_text(package, "the package");
  // Each run signs with a chosen trusted comment and passes it through --minisig with no secret
  // key, returning the shell's exit status with all output discarded.
  const auto run_tool = [&](const std::string& comment) {
    const auto minisig_path = folder.path() / "ready.minisig";
    put_text(minisig_path, folder.sign("release", package, false, comment));
    const std::string command = std::string(QUEVRA_RELEASE_BINARY) + " --package " +
                                package.string() +
                                " --url https://releases.example/p.deb --version 0.2.0" +
                                " --minisig " + minisig_path.string() + " > /dev/null 2>&1";
    return std::system(command.c_str());
  };
  EXPECT_EQ(run_tool("version:0.2.0\ttarget:linux-x86_64"), 0);
  // A version other than the one given with --version must make the tool fail.
  EXPECT_NE(run_tool("version:0.1.0\ttarget:linux-x86_64"), 0);
  // A comment without version and target fields is refused as well.
  EXPECT_NE(run_tool("a release"), 0);
}

}  // namespace
}  // namespace update::testing
